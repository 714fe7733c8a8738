// The record actions wired end to end over HTTP: what the page sends, what the store keeps,
// what get_state gives back, and what a failure leaves behind.
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client.h"
#include "support/scale.h"

namespace halvane::testing_raw {
namespace {

using nlohmann::json;

// Drives the record actions of a freshly started program over HTTP and compares its answers with
// what get_state returns and with the bytes of the store file. Each test gets its own process from
// the fixture, sends a json value through call or exact body text through callText, then reads the
// state back. Tests about refusals look at the file itself: it must not exist yet, or must equal a
// snapshot taken before the request. The write-failure test switches the fault on and off through
// the process's command channel, and the concurrency test sends from many threads and checks the
// totals after joining them.
std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The type test comes first because get<std::string>() throws on a value that is not a string.
// Upper-case hex digits and dashes fail, so an id is exactly 32 characters from 0-9 and a-f.
bool isId(const json& v) {
  return v.is_string() && v.get<std::string>().size() == 32 &&
         v.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Keeps the order of the audit array, so a caller can compare the whole sequence. The state must
// be a successful get_state answer: operator[] on a const json value requires the key to exist.
std::vector<std::string> auditActions(const json& state) {
  std::vector<std::string> out;
  for (const auto& e : state["data"]["audit"]) out.push_back(e["action"]);
  return out;
}

// GoogleTest builds a new fixture object for every TEST_F, so no test sees records that another
// one saved, and a fresh test starts without a store file.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<Headless>();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test talks to a process
    // that did not start.
    ASSERT_TRUE(app_->started()) << app_->startError();
  }
  json call(const std::string& action, const json& body) { return api(*app_, action, body); }
  // Takes the body as text, which lets a test send broken JSON, trailing garbage or invalid UTF-8
  // that a json value could not express. A bare id has to be quoted first, hence the
  // json(id).dump() at the call sites.
  json callText(const std::string& action, const std::string& body) { return api(*app_, action, body); }
  json state() { return call("get_state", json::object()); }
  std::string newPatient(const std::string& first = "Ada", const std::string& last = "Test") {
    json r = call("save_patient", {{"first", first}, {"last", last}, {"patient_id", "SYN-1"}, {"dob", "1940-01-02"}});
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions that
    // return void. After a failed save the caller gets an empty id.
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r.value("id", "");
  }
  std::unique_ptr<Headless> app_;
};

// Checks the raw text before parsing it, since a parsed object would no longer show member order
// or the trailing newline.
TEST_F(Records, FreshStateHasTheWholeCatalog) {
  RawResponse raw = apiRaw(*app_, "get_state", "");
  ASSERT_EQ(raw.status, 200);
  // Map members in ascending order, the stored record in its declared order, one newline.
  EXPECT_EQ(raw.body.rfind("{\"catalog\":[", 0), 0u) << raw.body.substr(0, 80);
  EXPECT_NE(raw.body.find("\"data\":{\"patients\":[],\"assessments\":[],\"settings\":{\"agency\":\"\",\"ccn\":\"\"},"
                          "\"audit\":[]}"),
            std::string::npos);
  ASSERT_FALSE(raw.body.empty());
  EXPECT_EQ(raw.body.back(), '\n');
  // Together with the check above this pins exactly one newline at the end: the last byte is one,
  // the byte before it is not.
  EXPECT_NE(raw.body[raw.body.size() - 2], '\n');
  json s = json::parse(raw.body);
  EXPECT_EQ(s["ok"], true);
  // Exact counts, so adding or removing a catalog item or a section has to be matched here.
  EXPECT_EQ(s["catalog"].size(), 564u);
  EXPECT_EQ(s["sections"].size(), 30u);
  EXPECT_EQ(s["catalogVersion"], "OASIS-E2-v3.4.2-preview");
  EXPECT_FALSE(std::filesystem::exists(app_->storeFile())) << "reading must not create the store";
}

// Follows one patient and one assessment from saving to deletion. The input is wrong on purpose in
// several places, and the state read back shows which values the server replaces, drops or trims.
TEST_F(Records, PatientAndAssessmentRoundTripAndDeleteOrder) {
  std::string pid = newPatient("  Ada  ", "Lovelace");
  ASSERT_TRUE(isId(pid));
  // Four values probe the filter: M0100 is valid, M0040_FIRST contradicts the patient record,
  // NOT_A_CODE is unknown, and M0080 is a number instead of a text. The dropped M0080 is why the
  // issues below still report it as required.
  json saved = call("save_assessment", {{"patientId", pid},
                                        {"status", "Final"},
                                        {"values", {{"M0100", "1"}, {"M0040_FIRST", "Someone Else"},
                                                    {"NOT_A_CODE", "x"}, {"M0080", 3}}}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  ASSERT_TRUE(isId(saved["id"]));
  // The server validation of the assessment as saved comes back with the save.
  EXPECT_EQ(saved["issues"], json::array({"M0080 is required for this preview.", "M0090 is required for this preview.",
                                          "M0010 is required for the SOC preview.",
                                          "M0030 is required for the SOC preview."}));
  const std::string aid = saved["id"];

  json s = state();
  ASSERT_EQ(s["data"]["patients"].size(), 1u);
  const json& p = s["data"]["patients"][0];
  EXPECT_EQ(p["id"], pid);
  // The name was sent as "  Ada  "; the blanks around it are gone in the stored record.
  EXPECT_EQ(p["first"], "Ada");
  EXPECT_EQ(p["patient_id"], "SYN-1");
  ASSERT_EQ(s["data"]["assessments"].size(), 1u);
  const json& a = s["data"]["assessments"][0];
  EXPECT_EQ(a["id"], aid);
  EXPECT_EQ(a["patientId"], pid);
  // The request asked for "Final", but the status a client sends does not decide what is stored.
  EXPECT_EQ(a["status"], "Draft");
  EXPECT_EQ(a["values"]["M0100"], "1");
  // Taken from the patient record, not from the "Someone Else" in the request. M0020 was not sent
  // at all and is filled from patient_id in the same way.
  EXPECT_EQ(a["values"]["M0040_FIRST"], "Ada");
  EXPECT_EQ(a["values"]["M0020"], "SYN-1");
  EXPECT_FALSE(a["values"].contains("NOT_A_CODE"));
  EXPECT_FALSE(a["values"].contains("M0080"));

  // validate_assessment repeats the save's findings and says what they are.
  json v = callText("validate_assessment", json(aid).dump());
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["issues"], saved["issues"]);
  EXPECT_EQ(v["notice"], "Preview checks only; no official CMS edit rules.");

  // The patient cannot go while an assessment refers to it.
  json refused = callText("delete_patient", json(pid).dump());
  EXPECT_EQ(refused, json({{"ok", false}, {"error", "Remove associated draft assessments before deleting this patient."}}));
  EXPECT_EQ(state()["data"]["patients"].size(), 1u);

  // The assessment has to go first; the same delete_patient request that was refused above then
  // succeeds.
  EXPECT_EQ(callText("delete_assessment", json(aid).dump()), json({{"ok", true}}));
  EXPECT_EQ(callText("delete_patient", json(pid).dump()), json({{"ok", true}}));
  s = state();
  EXPECT_TRUE(s["data"]["patients"].empty());
  EXPECT_TRUE(s["data"]["assessments"].empty());
  // Four entries, oldest first. The refused delete and the validation in between left no trace, so
  // only changes that took effect are recorded here.
  EXPECT_EQ(auditActions(s), (std::vector<std::string>{"patient_saved", "assessment_saved", "assessment_deleted",
                                                       "patient_deleted"}));
  EXPECT_EQ(callText("validate_assessment", json(aid).dump()),
            json({{"ok", false}, {"error", "Assessment not found."}}));
}

// Starts without a store file, so the file's mere absence proves that none of the refused requests
// wrote anything.
TEST_F(Records, OrphansAndNamesAreRefusedWithoutWriting) {
  json orphan = call("save_assessment", {{"patientId", "0123456789abcdef0123456789abcdef"}, {"values", json::object()}});
  EXPECT_EQ(orphan, json({{"ok", false}, {"error", "Choose an existing patient before saving the assessment"}}));
  // A name made only of blanks, tabs or newlines counts as missing, just like an absent member,
  // and all four bodies get the same message.
  for (const json& body : {json{{"first", "   "}, {"last", "Test"}}, json{{"first", "Ada"}}, json::object(),
                           json{{"first", "\t\n"}, {"last", " "}}}) {
    EXPECT_EQ(call("save_patient", body), json({{"ok", false}, {"error", "First and last names are required."}}))
        << body.dump();
  }
  EXPECT_FALSE(std::filesystem::exists(app_->storeFile())) << "a refused save must not write";
  // Both names are valid here, so the unknown id alone causes the refusal: a save with an id
  // updates an existing patient and never creates one under that id.
  json update = call("save_patient", {{"id", "0123456789abcdef0123456789abcdef"}, {"first", "A"}, {"last", "B"}});
  EXPECT_EQ(update, json({{"ok", false}, {"error", "Patient to update was not found"}}));
  EXPECT_FALSE(std::filesystem::exists(app_->storeFile()));
}

// Overlong fields are shortened rather than refused. The limits seen here are 60 code points for a
// first name, 40 for patient_id, 10 for dob, 100 for agency and 20 for ccn.
TEST_F(Records, FieldsAreTrimmedAndCutInCodePoints) {
  std::string longFirst;
  for (int i = 0; i < 70; ++i) longFirst += "\xC3\xA9";  // é, two bytes each
  std::string pid = newPatient("  " + longFirst + "  ", std::string(80, 'L'));
  json r = call("save_patient", {{"id", pid},
                                 {"first", longFirst},
                                 {"last", "L"},
                                 {"patient_id", std::string(45, '9')},
                                 {"dob", " 1940-01-02-extra "},
                                 {"updated", "ignored"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  const json s = state();
  const json& p = s["data"]["patients"][0];
  std::string expectedFirst;
  // 60 code points are 120 bytes here. A cut at 60 bytes would leave only 30 of these letters, and
  // a cut at an odd byte count would split one.
  for (int i = 0; i < 60; ++i) expectedFirst += "\xC3\xA9";
  EXPECT_EQ(p["first"], expectedFirst);
  EXPECT_EQ(p["patient_id"], std::string(40, '9'));
  // Trimming comes before cutting: " 1940-01-02-extra " loses its blanks and then keeps 10
  // characters. The other order would give "1940-01-0".
  EXPECT_EQ(p["dob"], "1940-01-02");
  // The server sets this field itself; the value from the request is not stored.
  EXPECT_NE(p["updated"], "ignored");

  // An extra member is tolerated as long as its value is a text. The malformed-body test sends an
  // extra member holding true, and that is refused.
  EXPECT_EQ(call("save_settings", {{"agency", "  " + std::string(120, 'A') + " "}, {"ccn", std::string(25, '7')},
                                   {"other", "kept as text"}}),
            json({{"ok", true}}));
  json settings = state()["data"]["settings"];
  EXPECT_EQ(settings["agency"], std::string(100, 'A'));
  EXPECT_EQ(settings["ccn"], std::string(20, '7'));
}

// Saves a patient first so that a store file exists, then requires every refused body to leave it
// byte for byte the same.
TEST_F(Records, MalformedBodiesAreParseErrorsAndChangeNothing) {
  std::string pid = newPatient();
  const std::string before = fileBytes(app_->storeFile());
  struct Case {
    std::string action;
    std::string body;
  };
  // Covers empty and blank bodies, wrong top-level types, wrong member types, an unclosed object,
  // an invalid UTF-8 byte and 20,000 nested arrays. Where the real patient id is used, the
  // reference is good and only the JSON shape can cause the refusal.
  const std::vector<Case> cases = {
      {"save_patient", ""},
      {"save_patient", "\"just a text\""},
      {"save_patient", "[]"},
      {"save_patient", "null"},
      {"save_patient", "{\"first\":5,\"last\":\"B\"}"},
      {"save_patient", "{\"first\":\"A\",\"last\":[\"B\"]}"},
      {"save_patient", "{\"first\":\"A\",\"last\":\"B\""},
      {"save_patient", "{\"first\":\"A\xff\",\"last\":\"B\"}"},
      {"save_assessment", "{\"patientId\":\"" + pid + "\",\"values\":[]}"},
      {"save_assessment", "{\"patientId\":7}"},
      {"save_assessment", "{\"id\":{},\"patientId\":\"" + pid + "\"}"},
      {"save_settings", "{\"agency\":\"A\",\"ccn\":12}"},
      {"save_settings", "{\"agency\":\"A\",\"unused\":true}"},
      {"save_settings", "[\"agency\"]"},
      {"delete_patient", ""},
      {"delete_patient", "{\"id\":\"" + pid + "\"}"},
      {"delete_patient", "null"},
      {"delete_assessment", "42"},
      {"validate_assessment", "  "},
      {"validate_assessment", "[\"x\"]"},
      {"save_patient", std::string(20'000, '[')},
  };
  for (const Case& c : cases) {
    json r = callText(c.action, c.body);
    EXPECT_EQ(r["ok"], false) << c.action << " " << c.body.substr(0, 60);
    // Must hold before the next line, because get<std::string>() throws on any other type.
    ASSERT_TRUE(r["error"].is_string()) << r.dump();
    EXPECT_FALSE(r["error"].get<std::string>().empty());
    // Only "ok" and "error" may be present, so a refused save cannot also report an id or issues.
    EXPECT_EQ(r.size(), 2u) << r.dump();
  }
  EXPECT_TRUE(fileBytes(app_->storeFile()) == before) << "a refused request changed the store";
}

// Parsing stops after the first complete value, and whatever follows is ignored even when it is
// not JSON. An unclosed first value is still an error, as the malformed-body test shows.
TEST_F(Records, OnlyTheFirstJsonValueIsRead) {
  json r = callText("save_patient", "{\"first\":\"Ada\",\"last\":\"Test\"} {\"garbage\" trailing");
  EXPECT_EQ(r["ok"], true) << r.dump();
  std::string id = r["id"];
  // "Assessment not found." instead of a parse error shows that "nope" was read as the id and 123
  // was ignored.
  EXPECT_EQ(callText("validate_assessment", "\"nope\" 123"), json({{"ok", false}, {"error", "Assessment not found."}}));
  EXPECT_EQ(callText("delete_patient", "\"" + id + "\"}}}"), json({{"ok", true}}));
}

TEST_F(Records, OutputEscapesMarkupCharacters) {
  newPatient("<b>&amp;", "O'Brien</script>");
  RawResponse raw = apiRaw(*app_, "get_state", "");
  EXPECT_NE(raw.body.find("\"first\":\"\\u003cb\\u003e\\u0026amp;\""), std::string::npos);
  EXPECT_NE(raw.body.find("O'Brien\\u003c/script\\u003e"), std::string::npos);
  json s = json::parse(raw.body);
  EXPECT_EQ(s["data"]["patients"][0]["first"], "<b>&amp;");
  // Only the catalog and stored texts could carry them; the raw answer must hold none.
  EXPECT_EQ(raw.body.find_first_of("<>&"), std::string::npos);
}

// No assessment is saved, because each of these bodies fails before a record matters. Three
// messages are told apart: a readable request without an id, a request of the wrong shape, and a
// bare id that is not valid UTF-8.
TEST_F(Records, PrintRequestDecoding) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"\"\"", "Assessment ID required"},
      {"{\"id\":\"\",\"mode\":\"preview\"}", "Assessment ID required"},
      {"{}", "Assessment ID required"},
      {"", "Invalid print request"},
      {"[1]", "Invalid print request"},
      {"12", "Invalid print request"},
      {"{\"id\":5}", "Invalid print request"},
      {"{\"id\":\"a\",\"findings\":{}}", "Invalid print request"},
      {"{\"id\":\"a\",\"findings\":[{\"code\":1}]}", "Invalid print request"},
      {"{\"id\":\"a\"", "Invalid print request"},
      {"\"\xff\"", "Invalid assessment ID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(callText("export_pdf", c.body), json({{"ok", false}, {"error", c.error}})) << c.body;
  }
}

TEST_F(Records, FailedWriteIsAFailureAndLeavesTheFileAlone) {
  std::string pid = newPatient();
  const std::string before = fileBytes(app_->storeFile());
  // A missing reply becomes an empty string through value_or and fails the comparison, so the test
  // does not go on with the fault switched off.
  ASSERT_EQ(app_->command("fail-writes on").value_or(""), "ok");
  json r = call("save_patient", {{"first", "Changed"}, {"last", "Name"}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty()) << r.dump();
  json a = call("save_assessment", {{"patientId", pid}, {"values", {{"M0100", "1"}}}});
  EXPECT_EQ(a["ok"], false);
  EXPECT_FALSE(a.contains("id")) << "a failed save must not report an id";
  // The patient has no assessment, since the save above failed, so the failing write is what stops
  // this delete and not the reference check.
  EXPECT_EQ(callText("delete_patient", json(pid).dump())["ok"], false);
  EXPECT_TRUE(fileBytes(app_->storeFile()) == before);
  // A failed write must not leave its temporary file behind in the data folder.
  for (const auto& entry : std::filesystem::directory_iterator(app_->dataDir())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
  ASSERT_EQ(app_->command("fail-writes off").value_or(""), "ok");
  EXPECT_EQ(call("save_patient", {{"first", "After"}, {"last", "Recovery"}})["ok"], true);
  // One patient from the start plus the one saved after recovery. A third would mean that
  // "Changed" had stayed in memory although its write failed.
  EXPECT_EQ(state()["data"]["patients"].size(), 2u);
}

// Each client creates one patient and then keeps updating it, while all clients write to the same
// store. A lost update would show up as a missing audit entry, a missing patient or an old last
// name.
TEST_F(Records, ConcurrentClientsLoseNoUpdate) {
  constexpr int kClients = 32;
  constexpr int kSaves = testing::scaledCount(50, 15);
  // Sized before the threads start and never resized; each thread touches only its own element, so
  // no lock is needed.
  std::vector<std::string> ids(kClients);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      for (int n = 0; n < kSaves; ++n) {
        json body = {{"first", "Client" + std::to_string(c)}, {"last", "Save" + std::to_string(n)}};
        // The first save sends no id and creates the patient; later saves carry the returned id
        // and update the same record.
        if (!ids[c].empty()) body["id"] = ids[c];
        auto r = rawExchange(app_->port(), buildRequest(app_->port(), {.target = "/api/save_patient",
                                                                       .body = body.dump(),
                                                                       .headers = apiHeaders(*app_)}));
        // With exceptions turned off, a bad body yields a discarded value, which is not an object
        // and counts as a failure below. An exception leaving the thread function would end the
        // whole test program.
        json j = r ? json::parse(r->body, nullptr, false) : json();
        if (!j.is_object() || j.value("ok", false) != true) {
          ++failures;
          continue;
        }
        ids[c] = j["id"];
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures.load(), 0);
  json s = state();
  // Every save adds one entry: with 50 saves per client that makes 32 * 50 = 1600.
  EXPECT_EQ(s["data"]["audit"].size(), static_cast<std::size_t>(kClients * kSaves));
  ASSERT_EQ(s["data"]["patients"].size(), static_cast<std::size_t>(kClients));
  std::set<std::string> seen;
  for (const auto& p : s["data"]["patients"]) {
    // A client sends its next save only after the previous answer, so its last one must win:
    // "Save49" for 50 saves.
    EXPECT_EQ(p["last"], "Save" + std::to_string(kSaves - 1)) << p.dump();
    seen.insert(p["first"]);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients));
}

}  // namespace
}  // namespace halvane::testing_raw
