// Encrypted backup and restore through the real API of the program's own start-up: the round
// trip, every refusal the request can meet, and a store near the size limit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_env.h"
#include "client.h"
#include "platform/platform.h"
#include "store/model.h"
#include "util/base64.h"

namespace halvane::testing_raw {
namespace {

namespace fs = std::filesystem;

// Takes encrypted backups of a running program, restores them and judges the outcome by the
// answer, the store file's bytes and the number of pre-restore-*.oasbackup files in the data
// folder. The BackupApi tests share one program, so patients, audit entries and rollback copies
// carry over from test to test, and rollback counts are compared with one taken earlier in the
// same test. The large-store test starts its own program and can expect an exact count. A refused
// request must leave both file and count alone, while a restore that fails at its final write
// still adds a rollback copy.
std::size_t rollbackCount(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("pre-restore-") && name.ends_with(".oasbackup")) ++n;
  }
  return n;
}

// Binary mode keeps the encrypted bytes as they are for comparison. A file that cannot be opened
// reads as an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The default is the exact word the action demands; tests pass another one to provoke a refusal.
nlohmann::json restoreBody(const std::string& backup, const std::string& confirm = "RESTORE") {
  return {{"backup", backup}, {"confirm", confirm}};
}

class BackupApi : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so a test must not assume an empty store unless it comes first.
  static void SetUpTestSuite() {
    app_ = std::make_unique<Headless>();
    ASSERT_TRUE(app_->started()) << app_->startError();
  }
  static void TearDownTestSuite() { app_.reset(); }

  static std::string savePatient(const std::string& first) {
    auto r = api(*app_, "save_patient", nlohmann::json{{"first", first}, {"last", "Synthetic"}, {"patient_id", ""}, {"dob", ""}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r.value("id", "");
  }
  static nlohmann::json state() { return api(*app_, "get_state", std::string("{}"))["data"]; }
  static std::vector<std::string> firstNames() {
    std::vector<std::string> out;
    // The state is kept in a local because a loop over state()["patients"] would refer into a
    // temporary that is already destroyed.
    const nlohmann::json data = state();
    for (const auto& p : data["patients"]) out.push_back(p["first"]);
    return out;
  }
  static std::string createBackup() {
    auto r = api(*app_, "backup_create", std::string());
    EXPECT_EQ(r["ok"], true) << r.dump().substr(0, 300);
    // Yields an empty string when the answer has no backup, which callers can test for.
    return r.value("backup", "");
  }

  static std::unique_ptr<Headless> app_;
};
std::unique_ptr<Headless> BackupApi::app_;

TEST_F(BackupApi, BackupAndRestoreRoundTrip) {
  savePatient("Kept");
  const std::string backup = createBackup();
  ASSERT_FALSE(backup.empty());
  auto bytes = util::base64Decode(backup);
  ASSERT_TRUE(bytes) << "the backup is standard Base64";
  // The patient's name was saved just before the backup, so finding it in the decoded bytes would
  // mean that the text went out in the clear.
  EXPECT_EQ(bytes->find("Kept"), std::string::npos) << "the backup is encrypted";
  EXPECT_EQ(state()["audit"].back()["action"], "backup_created");

  savePatient("Added later");
  const std::size_t rollbacksBefore = rollbackCount(app_->dataDir());
  auto r = api(*app_, "backup_restore", restoreBody(backup));
  EXPECT_EQ(r, (nlohmann::json{{"ok", true}}));
  // The exact list holds because this test is the first of the suite to save patients. With an
  // earlier patient in the shared store, the backup would contain that one too.
  EXPECT_EQ(firstNames(), std::vector<std::string>{"Kept"});
  const auto trail = state()["audit"];
  // The trail ends with the restore itself, so this entry is added after the backup's own data are
  // in place.
  EXPECT_EQ(trail.back()["action"], "backup_restored");
  EXPECT_EQ(trail.back()["id"], "local");
  EXPECT_EQ(rollbackCount(app_->dataDir()), rollbacksBefore + 1);
}

TEST_F(BackupApi, RefusedRequestsChangeNothing) {
  savePatient("Unchanged");
  const std::string backup = createBackup();
  std::string randomBytes(96, '\0');
  // A fixed pattern gives the same bytes on every run: 7, 60, 113 and so on, wrapping at 256. It
  // encodes to valid Base64, so the refusal has to come from decryption.
  for (std::size_t i = 0; i < randomBytes.size(); ++i) randomBytes[i] = static_cast<char>(i * 53 + 7);
  // One character over 32 MiB (33,554,432). The request still fits the 34 MiB body limit, so the
  // action itself refuses it.
  const std::string overLong(33'554'433, 'A');

  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // Bodies that are not an object fail as a missing confirmation. The rows below those carry the
  // right word, so they reach the checks of encoding, size and decryption.
  const Case cases[] = {
      {"lower-case confirmation", restoreBody(backup, "restore").dump(), "Explicit restore confirmation required"},
      {"confirmation with spaces", restoreBody(backup, " RESTORE").dump(), "Explicit restore confirmation required"},
      {"no confirmation", nlohmann::json{{"backup", backup}}.dump(), "Explicit restore confirmation required"},
      {"confirmation not a text", nlohmann::json{{"backup", backup}, {"confirm", true}}.dump(),
       "Explicit restore confirmation required"},
      {"body not JSON", "RESTORE", "Explicit restore confirmation required"},
      {"body a list", "[]", "Explicit restore confirmation required"},
      {"backup not Base64", restoreBody("not base64!").dump(), "Invalid backup encoding"},
      {"Base64 with a line break", restoreBody(backup.substr(0, 76) + "\n" + backup.substr(76)).dump(),
       "Invalid backup encoding"},
      {"Base64 of random bytes", restoreBody(util::base64Encode(randomBytes)).dump(),
       std::string(platform::kBackupDecryptFailedMessage)},
      {"empty backup", restoreBody("").dump(), "Invalid encrypted backup size"},
      {"backup text over 32 MiB", restoreBody(overLong).dump(), "Backup exceeds preview size limit"},
  };
  // Taken after createBackup(), which adds an audit entry and so changes the store file.
  const std::string before = readAll(app_->storeFile());
  const std::size_t rollbacks = rollbackCount(app_->dataDir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = api(*app_, "backup_restore", std::string(c.body));
    EXPECT_EQ(r, (nlohmann::json{{"ok", false}, {"error", c.error}}));
  }
  // Identical bytes also show that a refusal leaves no audit entry.
  EXPECT_EQ(readAll(app_->storeFile()), before);
  EXPECT_EQ(rollbackCount(app_->dataDir()), rollbacks);

  // A request over the action's 34 MiB limit is refused while reading it.
  RequestSpec over{.target = "/api/backup_restore", .body = std::string(35'651'585, ' '), .headers = apiHeaders(*app_)};
  // The body is 34 MiB plus one byte. Even this refusal is JSON with status 200, and its exact
  // text is compared.
  RawResponse big = send(*app_, over);
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body, "{\"error\":\"request body too large\",\"ok\":false}\n");
  EXPECT_EQ(readAll(app_->storeFile()), before);
}

TEST_F(BackupApi, AFailedFinalWriteKeepsTheRollbackCopyAndTheStore) {
  savePatient("Before");
  const std::string backup = createBackup();
  // Makes the store differ from the backup, so a restore that went through would show in the file.
  savePatient("After");
  const std::string before = readAll(app_->storeFile());
  const std::size_t rollbacks = rollbackCount(app_->dataDir());

  ASSERT_EQ(app_->command("fail-renames on").value_or(""), "ok");
  auto r = api(*app_, "backup_restore", restoreBody(backup));
  // Switched off before the results are checked, because the program is shared and later tests
  // need renames to work.
  ASSERT_EQ(app_->command("fail-renames off").value_or(""), "ok");
  EXPECT_EQ(r["ok"], false);
  // The prefix alone is compared; what follows it is left open.
  EXPECT_TRUE(r.value("error", "").starts_with("Restore did not complete; encrypted rollback retained: ")) << r.dump();
  EXPECT_EQ(readAll(app_->storeFile()), before);
  // The rollback copy is made before the final write, so it exists although the restore failed.
  EXPECT_EQ(rollbackCount(app_->dataDir()), rollbacks + 1);
}

// A store close to the largest a backup may hold goes out and comes back within the request
// limits: written straight into the profile (protected with the profile's own key), then backed
// up and restored through the API.
TEST(BackupApiLargeStore, A24MiBStoreBacksUpAndRestores) {
  // A program of its own keeps the huge store away from the shared one.
  Headless app;
  ASSERT_TRUE(app.started()) << app.startError();
  // The first write makes the program create the profile's protection key.
  auto first = api(app, "save_settings", nlohmann::json{{"agency", "Large"}, {"ccn", "1"}});
  ASSERT_EQ(first["ok"], true);

  store::Data d = store::defaultData();
  const std::string answer(240, 'w');
  std::size_t size = 0;
  // Each round adds an estimated 300 * 260 + 400 = 78,400 bytes, so the loop ends after 327
  // patients. The estimate is rough; the real size is asserted below.
  for (int i = 0; size < 25'600'000; ++i) {
    // Room for 32 hex digits and the terminating zero.
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i + 1);
    d.patients.push_back({id, "Synthetic", "Patient " + std::to_string(i), "SYN", "1950-01-01", "2026-12-21T02:14:51Z"});
    store::Values values;
    for (int k = 0; k < 300; ++k) values["X" + std::to_string(k)] = answer;
    // The assessment reuses the patient's digits with the leading 0 replaced by "a", so the two
    // IDs differ.
    store::Assessment a{std::string(id).replace(0, 1, "a"), id, values, "Draft", "2026-12-21T02:14:51Z"};
    d.assessments.push_back(std::move(a));
    size += 300 * 260 + 400;
  }
  const std::string json = store::serialize(d);
  // Above 23 MiB, below the 24 MiB the envelope may hold with the trail entries still to come.
  ASSERT_GT(json.size(), 24'200'000u);
  // 24 MiB is 25,165,824 bytes, which leaves at least 165,824 for the trail entries.
  ASSERT_LT(json.size(), 25'000'000u);
  {
    testing::ScopedEnv env;
    // The key is found through the configuration folder. This process must point at the program's
    // own folder, or the program could not decrypt the file written here.
    env.set("XDG_CONFIG_HOME", (app.dataDir().parent_path().parent_path().parent_path() / "config").string());
    auto blob = platform::defaultPlatform().protect(json, platform::kStoreDescription);
    ASSERT_TRUE(blob) << blob.error().message;
    std::ofstream(app.storeFile(), std::ios::binary | std::ios::trunc) << *blob;
  }

  auto created = api(app, "backup_create", std::string());
  ASSERT_EQ(created["ok"], true) << created.dump().substr(0, 300);
  const std::string backup = created["backup"];
  // Base64 turns 3 bytes into 4, so 24.2 million bytes become more than 32.2 million characters. A
  // full 24 MiB would give exactly 32 MiB, the limit for the backup text.
  EXPECT_GT(backup.size(), 32'000'000u);

  // Removes one assessment so that the count below proves the restore brought it back.
  ASSERT_EQ(api(app, "delete_assessment", nlohmann::json(d.assessments[0].id).dump())["ok"], true);
  const std::string body = restoreBody(backup).dump();
  // 35,651,584 is 34 MiB, the body limit of the action.
  ASSERT_LT(body.size(), 35'651'584u);
  auto restored = api(app, "backup_restore", body);
  EXPECT_EQ(restored, (nlohmann::json{{"ok", true}})) << restored.dump().substr(0, 300);
  auto after = api(app, "get_state", std::string("{}"))["data"];
  EXPECT_EQ(after["patients"].size(), d.patients.size());
  EXPECT_EQ(after["assessments"].size(), d.assessments.size());
  EXPECT_EQ(after["audit"].back()["action"], "backup_restored");
  EXPECT_EQ(rollbackCount(app.dataDir()), 1u);
}

}  // namespace
}  // namespace halvane::testing_raw
