/*
 * Runs the save and delete operations for patients, assessments and settings against a store file
 * in a temporary folder, then checks what a fresh read returns. The fixture gives each test its
 * own folder and store, built on a platform wrapper that can be told to fail a chosen step. Tests
 * call the operations directly, read the result back through the fixture, and compare records,
 * their order and the audit trail. Where an operation must be refused or fails, the raw bytes of
 * the store file are compared before and after, which also covers the audit trail.
 */
#include "store/records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "store/store.h"
#include "support/fault_injection.h"
#include "support/isolated_config.h"
#include "support/scale.h"

namespace halvane::store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The protection key lives under the user's configuration folder: the tests use a key of their
// own in a private folder that is removed when the program ends.
const bool kIsolatedConfig = testing::isolateConfigFolder("halvane-records-config");

// Returns nullopt when the file cannot be opened, so a missing file never compares equal to an
// empty one. An empty file makes the stream insertion set a fail flag, but str() still gives an
// empty string.
std::optional<std::string> fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts units, not bytes: repeat("é", 60) is 60 code points but 120 bytes in UTF-8. The length
// tests depend on that difference.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Drops the value and keeps the error, so operations with different result types fit in one table
// of functions returning Status.
template <class T>
Status toStatus(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// regex_match must match the whole string, so an id with 31 or 33 digits, or with capital letters,
// is refused.
bool isRecordId(const std::string& id) { return std::regex_match(id, std::regex("[0-9a-f]{32}")); }

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here ends the setup before a store is created, so no test runs against the
    // user's own key folder.
    ASSERT_TRUE(kIsolatedConfig);
    // The process id separates test programs running at the same time, and the counter separates
    // tests within one program.
    dir_ = fs::temp_directory_path() /
           ("halvane-records-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    // Process ids are reused, so a folder left by an earlier run that was cut short could have the
    // same name.
    fs::remove_all(dir_);
    auto made = newStore(dir_, faults_);
    ASSERT_TRUE(made) << made.error().message;
    store_ = std::move(*made);
  }
  void TearDown() override {
    // The store goes first, so that it is destroyed while its folder still exists.
    store_.reset();
    fs::remove_all(dir_);
  }

  // Reads through the store on each call, so a test sees what was saved and not a copy held from
  // before. A failed read is reported without stopping the test and gives empty Data, so callers
  // check sizes with ASSERT before indexing.
  Data data() {
    auto d = store_->read();
    EXPECT_TRUE(d) << d.error().message;
    return d ? *d : Data{};
  }

  // The empty first field is the record id, which asks for a new patient. On failure the test is
  // marked failed and an empty id comes back.
  std::string addPatient(std::string first = "Ada", std::string last = "Lane", std::string pid = "P-7",
                         std::string dob = "1950-02-03") {
    auto id = savePatient(*store_, {"", first, last, pid, dob});
    EXPECT_TRUE(id) << id.error().message;
    return id ? *id : std::string();
  }

  // The codes these tests answer; the host gives the store the catalog's.
  static const AnswerCodes& codes() {
    static const AnswerCodes some{"A1010", "M0010", "M0020", "M0030", "M0032", "M0040_FIRST", "M0040_LAST",
                                  "M0064", "M0066", "M0080", "M0090", "M0100", "M2401"};
    return some;
  }

  // Saves a new assessment, since the id is empty, and returns the saved record along with its
  // patient.
  AssessmentRecord addAssessment(const std::string& patient, json values = json::object()) {
    auto saved = saveAssessment(*store_, codes(), {"", patient, std::move(values)});
    EXPECT_TRUE(saved) << saved.error().message;
    return saved ? *saved : AssessmentRecord{};
  }

  fs::path storeFile() const { return dir_ / std::string(kStoreFileName); }

  // GoogleTest builds a new fixture object for each test, so a plain member would restart at 0 and
  // each test would get the same folder name.
  inline static int counter_ = 0;
  fs::path dir_;
  // Declared before store_, which is built on it, so it is destroyed after the store. Faults armed
  // here reach the store's later writes.
  platform::FaultInjectingPlatform faults_{platform::defaultPlatform()};
  std::unique_ptr<Store> store_;
};

TEST_F(Records, PatientCreateAndUpdate) {
  const std::string a = addPatient();
  const std::string b = addPatient("Bo", "Berg", "", "");
  EXPECT_TRUE(isRecordId(a)) << a;
  EXPECT_NE(a, b);

  // A non-empty id selects an update. Outer spaces are trimmed from the name and patient id, while
  // the space inside "Ada Maria" stays.
  auto updated = savePatient(*store_, {a, "  Ada Maria  ", "Lane-Smith", " P-8 ", "1950-02-04"});
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(*updated, a);

  const Data d = data();
  ASSERT_EQ(d.patients.size(), 2u);
  EXPECT_EQ(d.patients[0].id, a);  // updated in place, position kept
  EXPECT_EQ(d.patients[0].first, "Ada Maria");
  EXPECT_EQ(d.patients[0].last, "Lane-Smith");
  EXPECT_EQ(d.patients[0].patientId, "P-8");
  EXPECT_EQ(d.patients[0].dob, "1950-02-04");
  EXPECT_TRUE(std::regex_match(d.patients[0].updated, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << d.patients[0].updated;
  EXPECT_EQ(d.patients[1].id, b);

  // Two creations and one update give three entries in call order: an update adds an entry and
  // does not replace the earlier one.
  ASSERT_EQ(d.audit.size(), 3u);
  for (const auto& entry : d.audit) EXPECT_EQ(entry.action, "patient_saved");
  EXPECT_EQ(d.audit[0].id, a);
  EXPECT_EQ(d.audit[1].id, b);
  EXPECT_EQ(d.audit[2].id, a);
}

TEST_F(Records, PatientFieldsAreTrimmedAndCutByCodePoints) {
  // The limits are 60 code points for names, 40 for the patient id and 10 for the date. Seventy
  // "é" (140 bytes) become 60 "é" (120 bytes); a cut at 60 bytes would leave only 30. The second
  // case shows that a no-break space is trimmed too, and that a date in another form is kept as
  // typed. The id and updated members of expected are not compared.
  struct Case {
    PatientFields in;
    Patient expected;
  } cases[] = {
      {{"", repeat("é", 70), repeat("x", 61), repeat("9", 45), "1950-02-03T00:00"},
       {"", repeat("é", 60), repeat("x", 60), repeat("9", 40), "1950-02-03", ""}},
      {{"", "\t Ana\u00a0", " Ng ", "  ", " 01/02/1950 "}, {"", "Ana", "Ng", "", "01/02/1950", ""}},
  };
  for (const auto& c : cases) {
    auto id = savePatient(*store_, c.in);
    ASSERT_TRUE(id) << id.error().message;
    const Data d = data();
    // New patients are appended, so the last one is the one just saved. The reference points into
    // d, which must outlive it.
    const Patient& p = d.patients.back();
    EXPECT_EQ(p.first, c.expected.first);
    EXPECT_EQ(p.last, c.expected.last);
    EXPECT_EQ(p.patientId, c.expected.patientId);
    EXPECT_EQ(p.dob, c.expected.dob);
  }
}

TEST_F(Records, FailuresWriteNothing) {
  const std::string patient = addPatient();
  const std::string assessment = addAssessment(patient).assessment.id;
  const std::string other = addPatient("Bo", "Berg");
  // Taken after the setup saves, so any later difference comes from a refused operation, including
  // an added audit entry.
  const std::optional<std::string> before = fileBytes(storeFile());
  ASSERT_TRUE(before);

  // Ids such as 32 times 'a' have the right form but match no record, so the refusal comes from
  // the lookup. The last case uses an existing assessment and an existing patient, leaving the
  // change of owner as the only reason to refuse.
  struct Case {
    const char* name;
    std::function<Status()> op;
    const char* message;
  } cases[] = {
      {"update of an unknown patient",
       [&] { return toStatus(savePatient(*store_, {std::string(32, 'a'), "A", "B", "", ""})); },
       "Patient to update was not found"},
      {"delete of a patient with an assessment", [&] { return deletePatient(*store_, patient); },
       "Remove associated draft assessments before deleting this patient."},
      {"assessment for no patient",
       [&] { return toStatus(saveAssessment(*store_, codes(), {"", std::string(32, 'b'), {}})); },
       "Choose an existing patient before saving the assessment"},
      {"assessment for an empty patient id",
       [&] { return toStatus(saveAssessment(*store_, codes(), {"", "", {}})); },
       "Choose an existing patient before saving the assessment"},
      {"update of an unknown assessment",
       [&] { return toStatus(saveAssessment(*store_, codes(), {std::string(32, 'c'), patient, {}})); },
       "Assessment to update was not found"},
      {"moving an assessment to another patient",
       [&] { return toStatus(saveAssessment(*store_, codes(), {assessment, other, {}})); },
       "Cannot change patient for existing assessment"},
  };
  for (const auto& c : cases) {
    Status result = c.op();
    // Must be fatal: reading error() from a result that holds a value is undefined behaviour.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message, c.message) << c.name;
    EXPECT_EQ(fileBytes(storeFile()), before) << c.name;
  }
}

TEST_F(Records, DeletionOrderAndOrphanProtection) {
  const std::string a = addPatient("A", "One");
  const std::string b = addPatient("B", "Two");
  const std::string c = addPatient("C", "Three");
  const std::string assessment = addAssessment(b).assessment.id;

  // Refused because the assessment still refers to b. The same call succeeds two lines later, once
  // the assessment is gone.
  ASSERT_FALSE(deletePatient(*store_, b));
  ASSERT_TRUE(deleteAssessment(*store_, assessment));
  ASSERT_TRUE(deletePatient(*store_, b));
  // Ids that match nothing are fine and still leave a trace.
  ASSERT_TRUE(deletePatient(*store_, "nobody"));
  ASSERT_TRUE(deleteAssessment(*store_, "nothing"));

  const Data d = data();
  // The middle patient was removed, so this also shows that the others keep their order.
  ASSERT_EQ(d.patients.size(), 2u);
  EXPECT_EQ(d.patients[0].id, a);
  EXPECT_EQ(d.patients[1].id, c);
  EXPECT_TRUE(d.assessments.empty());
  // Three patient saves, one assessment save and four successful deletions make 8. The refused
  // deletion adds nothing.
  ASSERT_EQ(d.audit.size(), 8u);
  const std::vector<std::pair<std::string, std::string>> tail{
      {"assessment_deleted", assessment}, {"patient_deleted", b}, {"patient_deleted", "nobody"},
      {"assessment_deleted", "nothing"}};
  for (std::size_t i = 0; i < tail.size(); ++i) {
    // Index 4 skips the entries of the four saves.
    EXPECT_EQ(d.audit[4 + i].action, tail[i].first);
    EXPECT_EQ(d.audit[4 + i].id, tail[i].second);
  }
}

TEST_F(Records, AnswersAreCleanedToCatalogCodesTextsAndLists) {
  const std::string patient = addPatient();
  json texts30 = json::array();
  json texts40 = json::array();
  for (int i = 0; i < 40; ++i) {
    texts40.push_back("v" + std::to_string(i));
    if (i < 30) texts30.push_back("v" + std::to_string(i));
  }
  // Two numbers followed by 31 texts: entries that are not text are dropped before the limit of 30
  // is applied. Cutting first would leave only 28 texts.
  json skipped = json::array({1, 2});
  for (int i = 0; i < 31; ++i) skipped.push_back(" s ");

  // Texts are trimmed and then cut to 250 code points: two spaces and 260 "ß" give 250 "ß", where
  // cutting first would give 248. Lists keep their first 30 texts, each cut to 30 code points, and
  // a list with no texts is stored empty. Codes match by exact case, and numbers, booleans, null
  // and objects are not stored.
  struct Case {
    const char* code;
    json incoming;
    std::optional<json> stored;  // nullopt: the key is not stored
  } cases[] = {
      {"ZZ9999_MADE_UP", "kept?", std::nullopt},
      {"m0010", "case matters", std::nullopt},
      {"M0064", "  padded  ", "padded"},
      {"M0064", repeat("a", 300), repeat("a", 250)},
      {"M0064", "  " + repeat("ß", 260), repeat("ß", 250)},
      {"M0064", "", ""},
      {"A1010", texts40, texts30},
      {"A1010", json::array({1, 2, 3}), json::array()},
      {"A1010", json::array({1, " A ", nullptr, json::array({"B"}), "Z"}), json::array({"A", "Z"})},
      {"A1010", json::array({repeat("é", 40)}), json::array({repeat("é", 30)})},
      {"A1010", skipped, json(std::vector<std::string>(30, "s"))},
      {"M0064", 42, std::nullopt},
      {"M0064", true, std::nullopt},
      {"M0064", nullptr, std::nullopt},
      {"M0064", json::object({{"a", "b"}}), std::nullopt},
      {"M0080", json::array({"1"}), json::array({"1"})},  // the shape is kept; validation reports it
      {"M2401", "legacy notes stay", "legacy notes stay"},
  };
  for (const auto& c : cases) {
    auto saved = saveAssessment(*store_, codes(), {"", patient, json{{c.code, c.incoming}}});
    ASSERT_TRUE(saved) << saved.error().message;
    // The patient is shared by the cases, but each save has an empty id and appends an assessment,
    // so the last one belongs to this case.
    const Values values = data().assessments.back().values.unpack();
    auto it = values.find(c.code);
    if (!c.stored) {
      EXPECT_EQ(it, values.end()) << c.code << " " << c.incoming.dump();
    } else {
      ASSERT_NE(it, values.end()) << c.code << " " << c.incoming.dump();
      EXPECT_EQ(it->second, *c.stored) << c.code << " " << c.incoming.dump();
    }
  }
  // A body whose values are not an object saves an assessment holding only the identity items.
  auto saved = saveAssessment(*store_, codes(), {"", patient, json::array({"M0010"})});
  ASSERT_TRUE(saved);
  // M0010 is a known code, so a count of four also shows that the array's element was not taken as
  // an answer.
  EXPECT_EQ(data().assessments.back().values.unpack().size(), 4u);
}

TEST_F(Records, IdentityItemsComeFromThePatient) {
  const std::string patient = addPatient("Ada", "Lane", "P-7", "1950-02-03");
  // The two name items are taken from the patient whatever comes in. M0020 and M0066 keep an
  // incoming answer if it survives cleaning and is not blank: "ABC" and the list stay, while "", "
  // " and the number 19500203 give way to the patient's value.
  struct Case {
    json incoming;
    json expected;  // the four identity items as stored
  } cases[] = {
      {json::object(), {{"M0040_FIRST", "Ada"}, {"M0040_LAST", "Lane"}, {"M0020", "P-7"}, {"M0066", "1950-02-03"}}},
      {{{"M0040_FIRST", "Eve"}, {"M0040_LAST", json::array({"X"})}, {"M0020", ""}, {"M0066", "   "}},
       {{"M0040_FIRST", "Ada"}, {"M0040_LAST", "Lane"}, {"M0020", "P-7"}, {"M0066", "1950-02-03"}}},
      {{{"M0020", "ABC"}, {"M0066", "1949-01-01"}},
       {{"M0040_FIRST", "Ada"}, {"M0040_LAST", "Lane"}, {"M0020", "ABC"}, {"M0066", "1949-01-01"}}},
      {{{"M0020", json::array({"L"})}, {"M0066", 19500203}},
       {{"M0040_FIRST", "Ada"}, {"M0040_LAST", "Lane"}, {"M0020", json::array({"L"})}, {"M0066", "1950-02-03"}}},
  };
  for (const auto& c : cases) {
    addAssessment(patient, c.incoming);
    const Values values = data().assessments.back().values.unpack();
    for (const auto& [code, value] : c.expected.items()) {
      ASSERT_TRUE(values.contains(code)) << code;
      EXPECT_EQ(values.at(code), value) << code << " from " << c.incoming.dump();
    }
  }
}

TEST_F(Records, AssessmentUpdateInPlace) {
  const std::string patient = addPatient();
  const std::string first = addAssessment(patient, {{"M0100", "1"}, {"M0064", "x"}}).assessment.id;
  // A second assessment makes the position check meaningful: an update that removed and appended
  // the record would swap the two.
  const std::string second = addAssessment(patient).assessment.id;
  EXPECT_TRUE(isRecordId(first));
  auto again = saveAssessment(*store_, codes(),
                              {first, patient, {{"M0100", "3"}, {"M0080", "1"}, {"M0090", "2026-01-05"},
                                                   {"M0032", "2026-01-04"}}});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->assessment.id, first);
  EXPECT_EQ(again->patient.id, patient);

  const Data d = data();
  ASSERT_EQ(d.assessments.size(), 2u);
  EXPECT_EQ(d.assessments[0].id, first);
  EXPECT_EQ(d.assessments[1].id, second);
  EXPECT_EQ(d.assessments[0].status, "Draft");
  const Values values = d.assessments[0].values.unpack();
  EXPECT_EQ(values.at("M0100"), "3");
  EXPECT_FALSE(values.contains("M0064"));  // replaced whole, not merged
  // Joined into one string so that a single comparison covers both the action and the id.
  const std::string audits = d.audit.back().action + " " + d.audit.back().id;
  EXPECT_EQ(audits, "assessment_saved " + first);
}

TEST_F(Records, SettingsKeepOtherKeys) {
  // Writes the extra key through a transaction, as saveSettings takes only the agency and the ccn.
  ASSERT_TRUE(store_->update([](Transaction& tx) -> Status {
    tx.data.settings["theme"] = "dusk";
    return ok();
  }));
  ASSERT_TRUE(saveSettings(*store_, "  " + repeat("Ä", 120) + " ", " 123456789012345678901234 "));
  const Data d = data();
  // Trimmed before the cut: with the two leading spaces counted, only 98 letters would remain. The
  // ccn goes from 24 digits to 20 in the same way.
  EXPECT_EQ(d.settings.at("agency"), repeat("Ä", 100));
  EXPECT_EQ(d.settings.at("ccn"), "12345678901234567890");
  EXPECT_EQ(d.settings.at("theme"), "dusk");
  // The direct transaction above added no entry; the one here comes from saveSettings.
  ASSERT_EQ(d.audit.size(), 1u);
  EXPECT_EQ(d.audit[0].action, "settings_saved");
  EXPECT_EQ(d.audit[0].id, "local");
}

TEST_F(Records, AuditEntryShape) {
  addPatient();
  const Data d = data();
  ASSERT_EQ(d.audit.size(), 1u);
  EXPECT_EQ(d.audit[0].actor, faults_.currentUserId());
  EXPECT_FALSE(d.audit[0].actor.empty());
  // The fraction is optional, has at most nine digits and may not end in zero: "…:51Z" and
  // "…:51.5Z" match, "…:51.50Z" does not.
  EXPECT_TRUE(std::regex_match(d.audit[0].when, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z)")))
      << d.audit[0].when;
}

TEST_F(Records, FailedWriteLeavesTheFileAndReturnsTheStoreError) {
  const std::string patient = addPatient();
  const std::string assessment = addAssessment(patient).assessment.id;
  const std::optional<std::string> before = fileBytes(storeFile());
  ASSERT_TRUE(before);

  // Without a fault each of these would succeed, so the failure can only come from the write.
  // deletePatient uses an unknown id because the real patient has an assessment and would be
  // refused for that reason; an unknown id still writes an audit entry and so reaches the file.
  const std::vector<std::pair<const char*, std::function<Status()>>> ops{
      {"savePatient", [&] { return toStatus(savePatient(*store_, {patient, "X", "Y", "", ""})); }},
      {"savePatient new", [&] { return toStatus(savePatient(*store_, {"", "X", "Y", "", ""})); }},
      {"deletePatient", [&] { return deletePatient(*store_, "nobody"); }},
      {"saveAssessment",
       [&] { return toStatus(saveAssessment(*store_, codes(), {assessment, patient, {{"M0100", "1"}}})); }},
      {"deleteAssessment", [&] { return deleteAssessment(*store_, assessment); }},
      {"saveSettings", [&] { return saveSettings(*store_, "Agency", "123"); }},
  };
  const std::pair<platform::Fault, const char*> faults[] = {
      {platform::Fault::write, "write"}, {platform::Fault::flush, "flush"},
      {platform::Fault::rename, "rename"}, {platform::Fault::protect, "protect"}};
  // Four faults with six operations give 24 rounds. Since each must leave the file unchanged, the
  // same ids and the same earlier bytes serve all of them.
  for (const auto& [fault, faultName] : faults) {
    for (const auto& [name, op] : ops) {
      faults_.failNext(fault);
      Status result = op();
      ASSERT_FALSE(result) << name << " with failing " << faultName;
      EXPECT_FALSE(result.error().message.empty());
      EXPECT_EQ(fileBytes(storeFile()), before) << name << " with failing " << faultName;
      // Disarms whatever is left, so a fault cannot carry over into the next operation.
      faults_.clear();
    }
  }
  // Runs after all the failures, so a temporary file left behind by any of them is found here.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(Records, UnreadableStoreIsNeverOverwritten) {
  { std::ofstream(storeFile(), std::ios::binary | std::ios::trunc); }
  auto result = savePatient(*store_, {"", "A", "B", "", ""});
  ASSERT_FALSE(result);
  // Only the end is compared, which allows context in front of the underlying message.
  EXPECT_TRUE(result.error().message.ends_with("empty cryptographic input")) << result.error().message;
  // The optional must hold an empty string: a deleted file would give nullopt and fail the
  // comparison.
  EXPECT_EQ(fileBytes(storeFile()), std::string());
  EXPECT_FALSE(saveSettings(*store_, "A", "B"));
  // Deleting an unknown id succeeds on a readable store, so this failure comes from the store
  // itself.
  EXPECT_FALSE(deleteAssessment(*store_, "x"));
  EXPECT_EQ(fileBytes(storeFile()), std::string());
}

TEST_F(Records, ConcurrentSavesLoseNothing) {
  // Each thread creates its own patient and keeps renaming it. A save that read a stale copy
  // would drop another thread's patient, rename or trail entry.
  constexpr int kThreads = 32;
  constexpr int kSaves = testing::scaledCount(50, 15);
  std::atomic<int> failures{0};
  // Sized before the threads start and never resized, and each thread touches only its own
  // element, so no lock is needed. An empty id makes a thread's first save create the patient, and
  // the later ones update it.
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        auto id = savePatient(*store_, {ids[t], "T" + std::to_string(t), "N" + std::to_string(i), "", ""});
        if (!id) {
          ++failures;
          return;
        }
        ids[t] = *id;
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(failures.load(), 0);

  const Data d = data();
  // One entry for each save: with kSaves at 50 this is 32 * 50 = 1600. A lost update would show up
  // as a lower count.
  EXPECT_EQ(d.audit.size(), static_cast<std::size_t>(kThreads * kSaves));
  ASSERT_EQ(d.patients.size(), static_cast<std::size_t>(kThreads));
  std::set<std::string> firsts;
  for (const auto& p : d.patients) {
    firsts.insert(p.first);
    // The last rename of each thread must survive, for example "N49" when kSaves is 50.
    EXPECT_EQ(p.last, "N" + std::to_string(kSaves - 1)) << p.first;
  }
  // As many different first names as threads shows that no patient was stored twice in place of
  // another.
  EXPECT_EQ(firsts.size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
}  // namespace halvane::store
