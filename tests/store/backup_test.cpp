/*
 * Checks that a store's data survives the trip into an encrypted backup and back, and that a
 * failed attempt leaves the store file byte for byte as it was. The fixture opens a real store in
 * a temporary folder behind a platform that can be told to fail, while its decoding helpers use
 * the plain default platform. Tests write data with put, run a backup or restore, then compare
 * serialised text, file bytes and the list of rollback copies. The decoder is also compared with a
 * simple tree-based reference, envelope by envelope, for both results and errors.
 */
#include "store/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/fault_injection.h"
#include "support/temp_env.h"
#include "util/json_parse.h"
#include "util/json_read.h"
#include "util/json_writer.h"
#include "util/time.h"

namespace halvane::store {
namespace {

using platform::Fault;
using platform::FaultInjectingPlatform;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// Record ids are 32 lower-case hex digits; the refusal cases show that upper case and a short id
// are rejected. kP2 also serves as the missing owner in the orphan case.
const std::string kP1 = "0123456789abcdef0123456789abcdef";
const std::string kP2 = "fedcba9876543210fedcba9876543210";
const std::string kA1 = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// Binary mode keeps the bytes exact, since the results are compared as whole files and decrypted.
// A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A store with every kind of member a backup must carry: records, settings with an extra key,
// a trail, and the opaque members of the lab, the specification tools and the mapping reviews.
Data richData() {
  Data d = defaultData();
  d.patients.push_back({kP1, "Ada", "Lovelace", "SYN-1", "1815-12-10", "2026-12-21T02:14:51Z"});
  // Non-ASCII letters, angle brackets and empty fields must all come back unchanged. This patient
  // owns no assessment, so a test can drop it without orphaning anything.
  d.patients.push_back({kP2, "Émile", "<Zola>", "", "", "2026-12-21T02:14:52Z"});
  d.assessments.push_back(
      {kA1, kP1, {{"M0100", "1"}, {"A1005", nlohmann::json::array({"A", "X"})}}, "Draft", "2026-12-21T02:14:53Z"});
  d.settings = {{"agency", "KAVEL Test Home Health"}, {"ccn", "123456"}, {"extra", "kept"}};
  d.audit.push_back({"patient_saved", kP1, "2026-12-21T02:14:51.5Z", "S-1-22-1-1000"});
  d.audit.push_back({"assessment_saved", kA1, "2026-12-21T02:14:53Z", ""});
  // The keys are deliberately out of alphabetical order, z before a here and y before x below. A
  // reader or writer that sorted them would change the serialised text and fail the comparisons.
  d.syntheticLifecycleLab = nlohmann::ordered_json::parse(R"({"revisions":[{"z":1,"a":[true,null]}],"seq":3})");
  d.specPackage = nlohmann::ordered_json::parse(R"({"version":"3.02","fields":{"y":1,"x":2}})");
  d.specComparison = nlohmann::ordered_json::parse(R"({"added":[],"removed":["X"]})");
  d.mappingReviews["M0100"] = nlohmann::ordered_json::parse(R"({"status":"ok","note":"n"})");
  return d;
}

// Data without its trail, to compare every other member.
std::string withoutTrail(Data d) {
  // The parameter is a copy, so clearing the trail does not touch the caller's data.
  d.audit.clear();
  return serialize(d);
}

std::vector<std::string> actions(const Data& d) {
  std::vector<std::string> out;
  for (const auto& a : d.audit) out.push_back(a.action);
  return out;
}

class BackupTest : public ::testing::Test {
 protected:
  // The config folder is redirected before the store is opened, because outside Windows it decides
  // which key the default platform uses; the test with another user's key relies on that. The
  // store gets faults_, so a fault armed later hits the store's own file and protection calls.
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    auto s = newStore(tmp_ / "data", faults_);
    ASSERT_TRUE(s) << s.error().message;
    store_ = std::move(*s);
  }

  // Replaces the whole content in one transaction and adds no trail entry of its own. It also
  // accepts data that breaks the backup rules, which one test needs. A failed assertion in here
  // ends only this helper, not the calling test.
  void put(const Data& d) {
    ASSERT_TRUE(store_->update([&](Transaction& tx) -> Status {
      tx.data = d;
      return ok();
    }));
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the read
  // fails the test is marked failed and goes on with empty data.
  Data stored() {
    auto d = store_->read();
    EXPECT_TRUE(d) << d.error().message;
    return d ? *d : Data{};
  }

  // Matches on both prefix and suffix, so temporary files and the store itself are not counted.
  // Directory order is unspecified, which is why callers index the result only after asserting
  // that it holds exactly one file.
  std::vector<fs::path> rollbackFiles() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(store_->path.parent_path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("pre-restore-") && name.ends_with(".oasbackup")) out.push_back(e.path());
    }
    return out;
  }

  // An encrypted backup of arbitrary envelope text, as a crafted file would be.
  std::string sealed(std::string_view envelope) {
    auto blob = platform::defaultPlatform().protect(envelope, platform::kStoreDescription);
    EXPECT_TRUE(blob);
    return blob ? *blob : "";
  }

  // Opens the bytes with the default platform rather than faults_, so checking a file cannot use
  // up a fault that was armed for the code under test.
  Data decoded(std::string_view bytes) {
    auto d = decodeBackup(std::string(bytes), [](std::string_view b) { return platform::defaultPlatform().unprotect(b); });
    EXPECT_TRUE(d) << d.error().message;
    return d ? *d : Data{};
  }

  TempDir tmp_;
  ScopedEnv env_;
  FaultInjectingPlatform faults_{platform::defaultPlatform()};
  // Declared last so that it is destroyed first, while the platform, the environment and the
  // folder it works with still exist.
  std::unique_ptr<Store> store_;
};

TEST_F(BackupTest, RoundTripReproducesEveryMemberAndKeepsBothTrails) {
  const Data original = richData();
  put(original);
  auto backup = backupCreate(*store_);
  ASSERT_TRUE(backup) << backup.error().message;
  // The patient's name must not be findable in the raw store file, which shows that the content is
  // not kept as plain text.
  EXPECT_EQ(readAll(store_->path).find("Lovelace"), std::string::npos);
  // Creating a backup also writes to the store: the two original entries are followed by a third
  // one recording the backup.
  EXPECT_EQ(actions(stored()), (std::vector<std::string>{"patient_saved", "assessment_saved", "backup_created"}));

  // The backup holds the data as it was, with its own backup_created entry.
  const Data inside = decoded(*backup);
  EXPECT_EQ(withoutTrail(inside), withoutTrail(original));
  // The backup's own entry is in both places, so the text inside the backup and the store's
  // content after it are identical, trail included.
  EXPECT_EQ(serialize(inside), serialize(stored()));

  // Change everything, then restore.
  Data changed = stored();
  // Each kind of change is covered: a removed record, an emptied list, an overwritten setting, a
  // dropped optional member and one more trail entry. The restore must undo all of them except the
  // trail entry.
  changed.patients.pop_back();
  changed.assessments.clear();
  changed.settings["agency"] = "Changed";
  changed.syntheticLifecycleLab.reset();
  changed.mappingReviews.clear();
  changed.audit.push_back({"settings_saved", "local", "2026-12-22T00:00:00Z", "S-1-22-1-1000"});
  put(changed);

  ASSERT_TRUE(backupRestore(*store_, *backup));
  const Data after = stored();
  EXPECT_EQ(withoutTrail(after), withoutTrail(original));
  // The current trail has four entries and the backup three, all three already present, so the
  // merge adds none. The restore then appends its own entry, which makes five.
  EXPECT_EQ(actions(after), (std::vector<std::string>{"patient_saved", "assessment_saved", "backup_created",
                                                      "settings_saved", "backup_restored"}));
  EXPECT_EQ(after.audit.back().id, "local");

  // The rollback copy holds the data just before the restore, owner-only.
  auto rollbacks = rollbackFiles();
  ASSERT_EQ(rollbacks.size(), 1u);
#if !defined(_WIN32)  // Windows has no mode bits: the file takes its owner-only folder's access list
  struct stat st {};
  ASSERT_EQ(::stat(rollbacks[0].c_str(), &st), 0);
  // The mask keeps just the permission bits: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  // The copy equals the changed data exactly, so it must be taken before the restore adds its
  // entry to the trail.
  EXPECT_EQ(serialize(decoded(readAll(rollbacks[0]))), serialize(changed));

  // Restoring the same backup again adds only a second backup_restored and a second rollback copy.
  ASSERT_TRUE(backupRestore(*store_, *backup));
  // Starts from the five entries after the first restore. Merging the same backup again finds its
  // three entries present, so only the sixth, backup_restored, is new.
  std::vector<std::string> twice = actions(after);
  twice.push_back("backup_restored");
  EXPECT_EQ(actions(stored()), twice);
  EXPECT_EQ(rollbackFiles().size(), 2u);
}

TEST_F(BackupTest, TrailMergeKeepsEachEntryAsOftenAsTheSideWithMore) {
  const Audit a{"patient_saved", kP1, "2026-12-21T01:00:00Z", "S-1-22-1-1000"};
  const Audit b{"assessment_saved", kA1, "2026-12-21T02:00:00Z", ""};
  const Audit c{"settings_saved", "local", "2026-12-21T03:00:00Z", "S-1-22-1-1000"};
  // These two differ from a in a single field each, the actor or the time. A merge that compared
  // only action and id would wrongly treat them as duplicates.
  Audit aOtherActor = a;
  aOtherActor.actor = "S-1-22-1-1001";
  Audit aOtherTime = a;
  aOtherTime.when = "2026-12-21T01:00:00.5Z";

  struct Case {
    std::vector<Audit> current, restored, expected;
  };
  // Current entries come first in their own order, then those the backup has in excess, in backup
  // order. In the first case a occurs 2 and 1 times and b 1 and 2 times, so two of each remain,
  // and c is added once. The fourth case shows that nothing is sorted by time.
  const Case cases[] = {
      {{a, a, b}, {a, b, b, c}, {a, a, b, b, c}},
      {{}, {a, b}, {a, b}},
      {{a, b}, {}, {a, b}},
      {{b, a}, {a, b}, {b, a}},
      {{a}, {aOtherActor, aOtherTime, a}, {a, aOtherActor, aOtherTime}},  // compared whole
  };
  for (const auto& [current, restored, expected] : cases) {
    Data cur = defaultData();
    cur.audit = current;
    Data res = richData();
    res.audit = restored;
    // The merge itself adds no backup_restored entry, so the sizes must match exactly. The index
    // loop below depends on that check to stay in range.
    const Data out = restoredData(cur, res);
    ASSERT_EQ(out.audit.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(toJson(out.audit[i]), toJson(expected[i])) << i;
    // Everything except the trail comes from the restored side alone, with nothing mixed in from
    // the current data.
    EXPECT_EQ(withoutTrail(out), withoutTrail(res));
  }

  // Members the backup lacks are absent afterwards.
  Data bare = defaultData();
  EXPECT_EQ(withoutTrail(restoredData(richData(), bare)), withoutTrail(defaultData()));
}

TEST_F(BackupTest, RefusedBackupsChangeNothingAndLeaveNoRollbackCopy) {
  put(richData());
  // The raw file bytes are the reference, so even a write that changed only the trail would be
  // noticed.
  const std::string before = readAll(store_->path);
  const std::string envelopeStart = R"({"format":"KAVEL-OASIS-DPAPI-BACKUP-1","created":"2026-12-21T02:14:51Z","data":)";
  const std::string goodPatient = R"({"id":")" + kP1 + R"(","first":"A","last":"B"})";
  auto env = [&](const std::string& data) { return envelopeStart + data + "}"; };
  // Takes the two lists as raw JSON text, so a case can pass an object or null where a list
  // belongs.
  auto withLists = [&](const std::string& patients, const std::string& assessments) {
    return env(R"({"patients":)" + patients + R"(,"assessments":)" + assessments + R"(,"settings":{}})");
  };
  // The formula gives the same 300 bytes on every run, starting 11, 48, 85, and the cast keeps the
  // low eight bits of each value. A failure is therefore repeatable.
  std::string randomBytes(300, '\0');
  for (std::size_t i = 0; i < randomBytes.size(); ++i) randomBytes[i] = static_cast<char>(i * 37 + 11);

  // 200,000 levels are far beyond the 256 the parser accepts. The input has to be refused by that
  // limit, because a reader recursing once per level could run out of stack.
  const std::string deep = env(std::string(200'000, '[') + std::string(200'000, ']'));
  std::string longString = envelopeStart + R"({"patients":[],"assessments":[],"settings":{"agency":")";
  // Within the size limits once encrypted (a DPAPI blob adds a few hundred bytes), and never closed.
  longString.append(kBackupMaxBytes - longString.size() - 1024, 'x');

  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // the whole message, or its start when it ends with ": "
  };
  // The cases follow the checks from the outside in: size, decryption, format, timestamp,
  // collections, patients, assessments. Where an input breaks several rules the earlier check
  // decides: the "bad created" case also lacks two collections, yet the timestamp is reported.
  const Case cases[] = {
      {"empty", "", "Invalid encrypted backup size"},
      {"over the size limit", std::string(kBackupMaxBytes + 1, 'x'), "Invalid encrypted backup size"},
      {"random bytes", randomBytes, std::string(kCannotDecryptBackup)},
      {"not JSON", sealed("not json"), "Unsupported backup format: "},
      {"not an object", sealed(R"(["KAVEL-OASIS-DPAPI-BACKUP-1"])"), "Unsupported backup format: "},
      {"other format",
       sealed(R"({"format":"KAVEL-OASIS-DPAPI-BACKUP-2","created":"2026-12-21T02:14:51Z","data":{}})"),
       "Unsupported backup format"},
      {"format with spaces",
       sealed(R"({"format":" KAVEL-OASIS-DPAPI-BACKUP-1","created":"2026-12-21T02:14:51Z","data":{}})"),
       "Unsupported backup format"},
      {"no format", sealed(R"({"created":"2026-12-21T02:14:51Z","data":{}})"), "Unsupported backup format"},
      {"bad created",
       sealed(R"({"format":"KAVEL-OASIS-DPAPI-BACKUP-1","created":"21/12/2026","data":{"patients":[]}})"),
       "Invalid backup creation timestamp"},
      {"trailing text", sealed(env("{}") + "x"), "Unsupported backup format: "},
      {"wrongly typed member", sealed(withLists("{}", "[]")), "Unsupported backup format: "},
      {"no data", sealed(R"({"format":"KAVEL-OASIS-DPAPI-BACKUP-1","created":"2026-12-21T02:14:51Z"})"),
       "Backup is missing required collections"},
      {"no settings", sealed(env(R"({"patients":[],"assessments":[]})")), "Backup is missing required collections"},
      {"null patients", sealed(withLists("null", "[]")), "Backup is missing required collections"},
      {"patient id in upper case", sealed(withLists(R"([{"id":"0123456789ABCDEF0123456789ABCDEF","first":"A","last":"B"}])", "[]")),
       "Invalid or duplicate patient in backup"},
      {"duplicate patient", sealed(withLists("[" + goodPatient + "," + goodPatient + "]", "[]")),
       "Invalid or duplicate patient in backup"},
      {"patient without a last name", sealed(withLists(R"([{"id":")" + kP1 + R"(","first":"A"}])", "[]")),
       "Invalid or duplicate patient in backup"},
      {"orphan assessment",
       sealed(withLists("[" + goodPatient + "]", R"([{"id":")" + kA1 + R"(","patientId":")" + kP2 + R"(","values":{}}])")),
       "Invalid, duplicate or orphan assessment in backup"},
      {"assessment without answers",
       sealed(withLists("[" + goodPatient + "]", R"([{"id":")" + kA1 + R"(","patientId":")" + kP1 + R"(","values":null}])")),
       "Invalid, duplicate or orphan assessment in backup"},
      {"short assessment id",
       sealed(withLists("[" + goodPatient + "]", R"([{"id":"abc","patientId":")" + kP1 + R"(","values":{}}])")),
       "Invalid, duplicate or orphan assessment in backup"},
      {"nested 200,000 deep", sealed(deep), "Unsupported backup format: invalid JSON: nesting deeper than 256 levels"},
      {"24 MiB of one unterminated string", sealed(longString), "Unsupported backup format: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one store. That works because each must leave it untouched, which the end of
    // the loop checks before the next case starts.
    Status s = backupRestore(*store_, c.bytes);
    ASSERT_FALSE(s);
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(s.error().message.starts_with(c.message)) << s.error().message;
      // The reason must be in the program's own words, without the JSON library's exception
      // prefix.
      EXPECT_EQ(s.error().message.find("[json.exception"), std::string::npos) << s.error().message;
      EXPECT_LT(s.error().message.size(), 300u) << "the reason quotes only the start of the input";
    } else {
      EXPECT_EQ(s.error().message, c.message);
    }
    EXPECT_EQ(readAll(store_->path), before);
    EXPECT_TRUE(rollbackFiles().empty());
  }
}

// The tree-based reading the one-pass reader replaced: the whole envelope parsed, then its
// members looked at.
Result<Data> referenceDecodeText(std::string_view plain) {
  using OJ = nlohmann::ordered_json;
  // Without a reason the bare message is returned; with one, it follows after a colon and a space.
  // The second form is what the refusal cases match by its start.
  auto unsupported = [](const std::string& reason = {}) -> Result<Data> {
    return fail(std::string(kUnsupportedBackupFormat) + (reason.empty() ? "" : ": " + reason), ErrorKind::corrupt);
  };
  // The whole text is parsed before any member is looked at, so a syntax or nesting error wins
  // over a wrong format or timestamp anywhere in the envelope.
  Result<OJ> envelope = util::parseOrderedJson(plain, {.maxBytes = kBackupMaxBytes, .kind = ErrorKind::corrupt});
  if (!envelope) return unsupported(envelope.error().message);
  if (!envelope->is_object()) return unsupported("expected an object, found " + util::jsonTypeName(*envelope));
  // A null member counts as missing. So a number as format is reported with a reason, while a
  // missing, null or different format gets the bare message.
  const OJ* format = util::presentMember(*envelope, "format");
  if (format && !format->is_string()) return unsupported("member format: expected a text");
  if (!format || format->get_ref<const std::string&>() != kBackupFormat) return unsupported();
  const OJ* created = util::presentMember(*envelope, "created");
  if (created && !created->is_string()) return unsupported("member created: expected a text");
  if (!created || !util::isRfc3339(created->get_ref<const std::string&>())) {
    return fail(std::string(kInvalidBackupCreated), ErrorKind::corrupt);
  }
  const OJ* content = util::presentMember(*envelope, "data");
  if (content && !content->is_object()) return unsupported("member data: expected an object");
  // Both flags are gathered from the tree but reported only further down, because a decoding error
  // inside the data takes precedence over them.
  bool collections = content != nullptr;
  bool allValues = true;
  if (content) {
    for (const char* key : {"patients", "assessments", "settings"}) {
      if (!util::presentMember(*content, key)) collections = false;
    }
    // A list of the wrong type is skipped here and left for dataFromJson to judge. An entry that
    // is not an object, or whose values are missing or null, clears the flag.
    if (const OJ* list = util::presentMember(*content, "assessments"); list && list->is_array()) {
      for (const OJ& a : *list) allValues = allValues && a.is_object() && util::presentMember(a, "values");
    }
  }
  // With no data member, default data stands in so that control reaches the next checks, where
  // collections is false and the missing collections are reported.
  Result<Data> data = content ? dataFromJson(*content) : Result<Data>(defaultData());
  if (!data) return unsupported(data.error().message);
  if (!collections) return fail(std::string(kMissingCollections), ErrorKind::corrupt);
  Status valid = validateBackupData(*data);
  // A bad patient is reported before an assessment without answers, and that before the remaining
  // validation errors. Validation therefore runs once and its error is returned at one of two
  // points.
  if (!valid && valid.error().message == kInvalidPatient) return std::unexpected(valid.error());
  if (!allValues) return fail(std::string(kInvalidAssessment), ErrorKind::corrupt);
  if (!valid) return std::unexpected(valid.error());
  return data;
}

// Every envelope is read both ways: the same data (compared through its text) or the same error.
TEST(BackupDecode, ReadsEveryEnvelopeAsTheTreeReaderDoes) {
  // Passes the bytes through unchanged, so the envelope text itself is the input and neither
  // encryption nor a key plays a part.
  const auto plain = [](std::string_view b) -> Result<std::string> { return std::string(b); };
  const std::string rich = *encodeBackup(plain, richData());
  const std::string f = std::string("\"format\":\"") + std::string(kBackupFormat) + "\"";
  const std::string c = R"("created":"2026-12-21T02:14:51Z")";
  const std::string empty = R"({"patients":[],"assessments":[],"settings":{}})";
  const std::string p1 = R"({"id":")" + kP1 + R"(","first":"A","last":"B"})";
  const std::string a1 = R"({"id":")" + kA1 + R"(","patientId":")" + kP1 + R"(","values":{"M0100":"1"}})";
  // Lacks its values on purpose. The cases cut off the closing brace with substr and append
  // further members, which allows repeated keys such as values null followed by values {}; text is
  // used because a JSON object would keep just one of them.
  const std::string a1NoValues = R"({"id":")" + kA1 + R"(","patientId":")" + kP1 + R"("})";
  auto env = [&](const std::string& members) { return "{" + members + "}"; };
  auto withData = [&](const std::string& data) { return env(f + "," + c + ",\"data\":" + data); };
  auto lists = [&](const std::string& assessments) {
    return R"({"patients":[)" + p1 + R"(],"assessments":[)" + assessments + R"(],"settings":{}})";
  };
  // 300 levels exceed the limit of 256 by a small margin. The text is placed once under an unknown
  // member and once under patients, so skipped content must obey the limit as well.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "[";
  for (int i = 0; i < 300; ++i) deep += "]";
  // Each entry isolates one decision of the reader, chiefly what a repeated key overrides. In the
  // last one the byte C3 opens a two-byte UTF-8 sequence but a quote follows, so the text is not
  // valid UTF-8.
  const std::vector<std::string> envelopes = {
      rich, withData(empty), withData(lists(a1)),
      // the envelope itself and its members in any order, with members it does not know
      "[]", "null", "5", "\"x\"", "{}", env(c + ",\"data\":" + empty + "," + f),
      env(R"("other":{"deep":[1,{"x":null}]},)" + f + "," + c + R"(,"data":)" + empty + R"(,"more":[])"),
      // format and created: missing, null, not a text, wrong, repeated (the last one wins)
      env(c + ",\"data\":" + empty), env(R"("format":null,)" + c), env(R"("format":5,)" + c),
      env(R"("format":"OTHER",)" + c), env(R"("format":"OTHER",)" + f + "," + c + ",\"data\":" + empty),
      env(f + R"(,"format":"OTHER",)" + c), env(f), env(f + R"(,"created":null)"), env(f + R"(,"created":[])"),
      env(f + R"(,"created":"yesterday")"), env(f + R"(,"created":"bad",)" + c + ",\"data\":" + empty),
      // data: missing, null, not an object, repeated
      env(f + "," + c), withData("null"), withData("[]"), withData("\"text\""),
      env(f + "," + c + ",\"data\":" + empty + R"(,"data":null)"),
      env(f + "," + c + R"(,"data":null,"data":)" + empty), env(f + "," + c + R"(,"data":5,"data":)" + empty),
      env(f + "," + c + ",\"data\":" + lists(a1) + R"(,"data":{"patients":5})"),
      env(f + "," + c + R"(,"data":{"patients":5},"data":)" + lists(a1)),
      // nothing of a first data member outlives a second: its errors, its members, its collections
      env(f + "," + c + R"(,"data":{"patients":[],"assessments":[],"settings":{},"audit":5},"data":)" + empty),
      env(f + "," + c + ",\"data\":" + empty + R"(,"data":{"patients":[],"assessments":[]})"),
      env(f + "," + c + R"(,"data":{"patients":[],"assessments":[],"settings":{},"specPackage":{"a":1}},"data":)" +
          empty),
      // the collections must be there and not null, the last of two equal keys deciding
      withData(R"({"patients":[],"assessments":[]})"), withData(R"({"patients":null,"assessments":[],"settings":{}})"),
      withData(R"({"patients":[],"assessments":[],"settings":{},"patients":null})"),
      withData(R"({"patients":null,"assessments":[],"settings":{},"patients":[]})"),
      // each assessment needs its answers, not null, the last "values" deciding
      withData(lists(a1NoValues)), withData(lists(a1NoValues.substr(0, a1NoValues.size() - 1) + R"(,"values":null})")),
      withData(lists(a1.substr(0, a1.size() - 1) + R"(,"values":null})")),
      withData(lists(a1NoValues.substr(0, a1NoValues.size() - 1) + R"(,"values":null,"values":{}})")),
      withData(lists("null")), withData(lists("5")), withData(lists(a1 + "," + a1)),
      withData(R"({"patients":[)" + p1 + R"(],"assessments":[)" + a1NoValues + R"(],"assessments":[)" + a1 +
               R"(],"settings":{}})"),
      // decoding errors inside the data, and the rules of the data
      withData(R"({"patients":5,"assessments":[],"settings":{}})"), withData(R"({"settings":{"agency":1}})"),
      withData(R"({"patients":[{"id":"short","first":"A","last":"B"}],"assessments":[],"settings":{}})"),
      withData(R"({"patients":[)" + p1 + "," + p1 + R"(],"assessments":[],"settings":{}})"),
      // syntax, nesting and trailing content win over everything else
      " ", "{", env(f + "," + c + ",\"data\":" + empty) + " x", env(R"("format":5,"x":)" + deep),
      withData(R"({"patients":)" + deep + "}"), env(f + "," + c + ",\"data\":{\"patients\":[1,]}"),
      "{\"format\":\"\xC3\"}",
  };
  for (const std::string& text : envelopes) {
    SCOPED_TRACE(text.substr(0, 160));
    auto expected = referenceDecodeText(text);
    auto actual = decodeBackup(text, plain);
    // Stops the test if one reader accepts what the other refuses, since the lines below read a
    // value or an error from both. The message shows the error of whichever side failed.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << (actual ? "" : actual.error().message)
                                                        << (expected ? "" : expected.error().message);
    if (expected) {
      EXPECT_EQ(serialize(*actual), serialize(*expected));
    } else {
      EXPECT_EQ(actual.error().message, expected.error().message);
      EXPECT_EQ(actual.error().kind, expected.error().kind);
    }
  }
}

TEST(BackupDecode, DecryptedTextOverTheLimitIsRefused) {
  // Authenticated encryption never grows a text, so only a different protection could do this.
  auto d = decodeBackup("x", [](std::string_view) -> Result<std::string> { return std::string(kBackupMaxBytes + 1, ' '); });
  // The one-byte input passes the size check on encrypted bytes, and the text it opens to is one
  // byte over the limit. The message differs from the one for an oversized encrypted file, so it
  // shows which check fired.
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "Invalid backup size");
}

TEST_F(BackupTest, AnotherUsersKeyCannotOpenTheBackup) {
#if defined(_WIN32)
  GTEST_SKIP() << "DPAPI binds the backup to the Windows account; a test process has only one";
#endif
  put(richData());
  auto backup = backupCreate(*store_);
  ASSERT_TRUE(backup);
  ScopedEnv other;
  // Points the platform at a config folder without the key the backup was made with. The store and
  // the backup bytes stay the same, so the key is the only difference.
  other.set("XDG_CONFIG_HOME", (tmp_ / "other-user").string());
  auto d = decodeBackup(*backup, [](std::string_view b) { return platform::defaultPlatform().unprotect(b); });
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "Cannot decrypt backup with this user account");
}

TEST_F(BackupTest, CurrentDataBreakingTheRulesBlocksBackupAndRestore) {
  put(richData());
  // Made while the data is still valid, so the refused restore further down can only be due to the
  // store's current content.
  auto backup = backupCreate(*store_);
  ASSERT_TRUE(backup);

  // A patient removed by hand leaves its assessment orphaned.
  Data broken = stored();
  // The first patient is kP1, the owner of the only assessment. Removing the second one would
  // leave the data valid.
  broken.patients.erase(broken.patients.begin());
  put(broken);
  const std::string before = readAll(store_->path);

  auto again = backupCreate(*store_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Invalid, duplicate or orphan assessment in backup");
  // A restore checks the current data too, before it writes a rollback copy. The error text is the
  // same one used for a bad backup.
  Status restored = backupRestore(*store_, *backup);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "Invalid, duplicate or orphan assessment in backup");
  EXPECT_EQ(readAll(store_->path), before);
  EXPECT_TRUE(rollbackFiles().empty());
}

TEST_F(BackupTest, FailedWritesLeaveTheStoreAsItWas) {
  put(richData());
  auto backup = backupCreate(*store_);
  ASSERT_TRUE(backup);
  Data changed = stored();
  changed.settings["agency"] = "Changed";
  put(changed);
  const std::string before = readAll(store_->path);

  // The final replace fails after the rollback copy is complete: the copy stays, the store does not change.
  faults_.failNext(Fault::rename);
  // The armed fault is not spent on the rollback copy, which is put in place by a link rather than
  // a rename. It strikes when the store file is replaced, and so the copy is already complete.
  Status s = backupRestore(*store_, *backup);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("Restore did not complete; encrypted rollback retained: save encrypted data: "))
      << s.error().message;
  EXPECT_EQ(s.error().kind, ErrorKind::io);
  EXPECT_EQ(readAll(store_->path), before);
  auto rollbacks = rollbackFiles();
  ASSERT_EQ(rollbacks.size(), 1u);
  EXPECT_EQ(serialize(decoded(readAll(rollbacks[0]))), serialize(changed));

  // Writing the rollback copy itself fails: the partial copy is removed and nothing else changes.
  for (Fault f : {Fault::write, Fault::flush, Fault::link}) {
    // Arms one fault per round. The rollback copy is the first file a restore writes, so it meets
    // the fault before the store is touched, and the count stays at the one copy kept from the
    // failed replace above.
    faults_.failNext(f);
    s = backupRestore(*store_, *backup);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("injected fault"), std::string::npos) << s.error().message;
    EXPECT_EQ(readAll(store_->path), before);
    EXPECT_EQ(rollbackFiles().size(), 1u);
  }

  // Protection fails while creating a backup: its error comes back unchanged, no entry is kept.
  faults_.failNext(Fault::protect);
  auto failed = backupCreate(*store_);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message.starts_with(platform::kProtectionFailedPrefix)) << failed.error().message;
  // Unchanged bytes show that no backup_created entry was saved for a backup that was never
  // delivered.
  EXPECT_EQ(readAll(store_->path), before);

  // And once the faults are gone the same restore goes through.
  ASSERT_TRUE(backupRestore(*store_, *backup));
  EXPECT_EQ(stored().settings.at("agency"), "KAVEL Test Home Health");
  // One copy is left from the failed replace and one comes from this restore; the three failed
  // rounds added none.
  EXPECT_EQ(rollbackFiles().size(), 2u);
}

// A process killed while writing a file: the write stops half-way, and nothing is cleaned up
// after it (the removal of the partial file never happens).
class KilledWhileWritingPlatform : public FaultInjectingPlatform {
 public:
  using FaultInjectingPlatform::FaultInjectingPlatform;
  // Lets the base class create the real file, then wraps it so that its first append breaks off.
  // An error from the base is returned as it is.
  Result<std::unique_ptr<platform::WritableFile>> createTempFile(const fs::path& dir, std::string_view prefix,
                                                                 std::string_view suffix) override {
    auto inner = FaultInjectingPlatform::createTempFile(dir, prefix, suffix);
    if (!inner) return inner;
    return std::unique_ptr<platform::WritableFile>(std::make_unique<HalfFile>(std::move(*inner)));
  }
  // Reports success without deleting, so the clean-up after the failed write runs as usual but the
  // partial file stays on disk, as it would after a kill.
  Status removeFile(const fs::path&) override { return ok(); }

 private:
  // Owns the real file and forwards everything except append, so the partial content lands under
  // the real temporary name.
  struct HalfFile final : platform::WritableFile {
    explicit HalfFile(std::unique_ptr<platform::WritableFile> f) : inner(std::move(f)) {}
    const fs::path& path() const override { return inner->path(); }
    // Writes the first half, rounded down, then fails: 1001 bytes leave 500 on disk. The result of
    // the inner write is ignored because the call fails either way.
    Status append(std::string_view bytes) override {
      (void)inner->append(bytes.substr(0, bytes.size() / 2));
      return fail("killed");
    }
    Status sync() override { return inner->sync(); }
    Status close() override { return inner->close(); }
    std::unique_ptr<platform::WritableFile> inner;
  };
};

TEST_F(BackupTest, ARestoreKilledWhileWritingItsRollbackCopyLeavesNoTruncatedCopy) {
  put(richData());
  auto backup = backupCreate(*store_);
  ASSERT_TRUE(backup);
  const std::string before = readAll(store_->path);

  KilledWhileWritingPlatform killed(platform::defaultPlatform());
  // A second store on the same file, so only this restore runs on the dying platform. The clean-up
  // below goes through store_, whose platform really deletes.
  Store dying(store_->path, killed);
  ASSERT_FALSE(backupRestore(dying, *backup));
  EXPECT_TRUE(rollbackFiles().empty()) << "a partial copy must never carry a rollback copy's name";
  EXPECT_EQ(readAll(store_->path), before);

  // What is left is a temporary file, which the next start removes.
  EXPECT_EQ(removeStaleTemporaries(*store_), 1u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(store_->path.parent_path())) left.push_back(e.path().filename().string());
  // The store file must be the only thing left in the folder, with neither a temporary nor a
  // rollback copy beside it.
  EXPECT_EQ(left, std::vector<std::string>{store_->path.filename().string()});
}

TEST(BackupEncode, SizeLimitsApplyBeforeAndAfterProtection) {
  Data big = defaultData();
  // This one setting already fills the limit, so the text around it is certain to push the
  // envelope over.
  big.settings["agency"] = std::string(kBackupMaxBytes, 'x');
  bool called = false;
  auto r = encodeBackup([&](std::string_view p) -> Result<std::string> { called = true; return std::string(p); }, big);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Backup exceeds preview size limit");
  // The plain text is measured first, so oversized data never reaches the protection function.
  EXPECT_FALSE(called);

  // Default data passes the first check easily; only the protected result is too large, by one
  // byte, so the second check alone can refuse it.
  auto grown = encodeBackup([](std::string_view) -> Result<std::string> { return std::string(kBackupMaxBytes + 1, 'x'); },
                            defaultData());
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().message, "Encrypted backup exceeds preview size limit");

  // The envelope: format, creation time in whole seconds, the store's own serialisation.
  auto plain = encodeBackup([](std::string_view p) -> Result<std::string> { return std::string(p); }, richData());
  ASSERT_TRUE(plain);
  auto j = nlohmann::ordered_json::parse(*plain);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // An ordered object keeps the keys as written, so this checks their sequence as well as their
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "created", "data"}));
  EXPECT_EQ(j["format"], "KAVEL-OASIS-DPAPI-BACKUP-1");
  // A time such as 2026-12-21T02:14:51Z has 10 characters of date, 8 of time, the T and the Z, 20
  // in all. Fractions of a second would make it longer.
  EXPECT_EQ(j["created"].get<std::string>().size(), 20u);
  EXPECT_EQ(util::writeJson(j["data"]), serialize(richData()));
}

}  // namespace
}  // namespace halvane::store
