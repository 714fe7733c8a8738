// The review PDF export over HTTP: the file and its download headers by mode, the audit entry of
// every export, and the failures that answer JSON and record nothing.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client.h"
#include "store/store.h"
#include "support/temp_env.h"

namespace halvane::testing_raw {
namespace {

using nlohmann::json;

// Exports the review PDF of one stored assessment over HTTP and checks the download, its headers
// and the audit trail. The fixture saves a patient and an assessment and keeps the assessment's
// id; the tests then export by that id and count matching audit entries in get_state. Failures
// must answer JSON and leave the trail as it was. The last test goes without the fixture, because
// its record has to be on disk before the program starts.
std::size_t exportEntries(const json& state, const std::string& id) {
  std::size_t n = 0;
  for (const auto& e : state["data"]["audit"]) n += e["action"] == "review_pdf_requested" && e["id"] == id ? 1 : 0;
  return n;
}

// Saving the patient and the assessment already writes audit entries, so tests compare against a
// count taken first or count only the export entries of this id.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<Headless>();
    ASSERT_TRUE(app_->started()) << app_->startError();
    json p = api(*app_, "save_patient", json{{"first", "Avery"}, {"last", "Quinn"}, {"patient_id", "SYN-1001"}});
    ASSERT_EQ(p["ok"], true) << p.dump();
    json a = api(*app_, "save_assessment",
                 json{{"patientId", p["id"]}, {"values", {{"M0100", "1"}, {"M0090", "2026-10-03"}, {"M0080", "1"}}}});
    ASSERT_EQ(a["ok"], true) << a.dump();
    id_ = a["id"];
  }
  json state() { return api(*app_, "get_state", json::object()); }

  std::unique_ptr<Headless> app_;
  std::string id_;
};

// The mode picks the file name and the report. It is matched case-sensitively: "Summary", the
// unknown "draft", a missing mode and a bare id all fall back to the full report.
TEST_F(Reports, DownloadsThePdfNamedByItsMode) {
  struct Case {
    json body;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {json(id_), "OASIS-E2-Full-Assessment.pdf"},
      {{{"id", id_}, {"mode", "full"}}, "OASIS-E2-Full-Assessment.pdf"},
      {{{"id", id_}, {"mode", "summary"}}, "OASIS-E2-Assessment-Summary.pdf"},
      {{{"id", id_}, {"mode", "missing"}}, "OASIS-E2-Unanswered-Items.pdf"},
      {{{"id", id_}, {"mode", "blank"}}, "OASIS-E2-Blank-Assessment.pdf"},
      {{{"id", id_}, {"mode", "validation"}, {"findings", json::array()}}, "OASIS-E2-Validation-Report.pdf"},
      {{{"id", id_}, {"mode", "Summary"}}, "OASIS-E2-Full-Assessment.pdf"},
      {{{"id", id_}, {"mode", "draft"}}, "OASIS-E2-Full-Assessment.pdf"},
      {{{"id", id_}}, "OASIS-E2-Full-Assessment.pdf"},
  };
  // Holds the first full report. Later ones must match it byte for byte, so the PDF may contain
  // nothing that changes from one export to the next, such as the time of printing.
  std::string full;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    RawResponse r = apiRaw(*app_, "export_pdf", c.body.dump());
    // Prints the body on failure, because a failed export carries its reason there as JSON.
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/pdf");
    EXPECT_EQ(r.header("Content-Disposition").value_or(""), "attachment; filename=\"" + c.fileName + "\"");
    EXPECT_EQ(r.header("Cache-Control").value_or(""), "no-store, private");
    EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff");
    // A repeated length header would go unnoticed if only its value were compared, so the count is
    // checked too.
    EXPECT_EQ(r.headerCount("Content-Length"), 1);
    EXPECT_EQ(r.header("Content-Length").value_or(""), std::to_string(r.body.size()));
    EXPECT_TRUE(r.body.starts_with("%PDF-1.4\n")) << r.body.substr(0, 40);
    EXPECT_TRUE(r.body.ends_with("%%EOF\n"));
    if (c.fileName == "OASIS-E2-Full-Assessment.pdf") {
      if (full.empty()) full = r.body;
      EXPECT_EQ(r.body, full) << "every unknown mode prints the full report";
    }
  }
}

TEST_F(Reports, EveryExportIsRecordedOnce) {
  EXPECT_EQ(exportEntries(state(), id_), 0u);
  // The content type tells a real export from a failure, which answers JSON.
  ASSERT_EQ(apiRaw(*app_, "export_pdf", json(id_).dump()).header("Content-Type").value_or(""), "application/pdf");
  ASSERT_EQ(apiRaw(*app_, "export_pdf", json{{"id", id_}, {"mode", "blank"}}.dump()).status, 200);
  // One entry for the bare id and one for the blank form, so the mode makes no difference to
  // recording.
  EXPECT_EQ(exportEntries(state(), id_), 2u);
}

TEST_F(Reports, FailuresAnswerJsonAndRecordNothing) {
  // Taken as a baseline because the fixture's own saves are already in the trail.
  const std::size_t trail = state()["data"]["audit"].size();
  EXPECT_EQ(api(*app_, "export_pdf", json("0123456789abcdef0123456789abcdef")),
            json({{"ok", false}, {"error", "Assessment not found"}}));

  ASSERT_EQ(app_->command("fail-writes on").value_or(""), "ok");
  // The record exists and could be printed, but an export that cannot be recorded is refused and
  // no PDF is handed out.
  EXPECT_EQ(api(*app_, "export_pdf", json{{"id", id_}, {"mode", "summary"}}),
            json({{"ok", false}, {"error", "Cannot record PDF export audit event"}}));
  ASSERT_EQ(app_->command("fail-writes off").value_or(""), "ok");
  // Neither the unknown id nor the failed write left an entry, not even after writes work again.
  EXPECT_EQ(state()["data"]["audit"].size(), trail);
}

// Shows that a missing patient gets its own message, distinct from the one for a missing
// assessment.
TEST(ReportsOrphan, AnAssessmentWithoutItsPatientAnswersPatientNotFound) {
  // The page cannot make such a record (a patient with assessments cannot be deleted), so the
  // profile is prepared on disk before the program starts.
  testing::TempDir root;
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (root / "config").string());
  // This folder must be the one the started program uses for the same root. If the two differed,
  // the export below would answer "Assessment not found" instead.
  auto store = store::newStore(root / "appdata" / "KAVEL" / "Halvane-Preview", platform::defaultPlatform());
  ASSERT_TRUE(store) << store.error().message;
  auto written = (*store)->update([](store::Transaction& tx) -> Status {
    store::Assessment orphan;
    orphan.id = "a0000000000000000000000000000001";
    // Matches no patient, because the new store holds none. Writing through the store directly
    // avoids the check by which save_assessment refuses an unknown patient.
    orphan.patientId = "p0000000000000000000000000000404";
    orphan.values = {{"M0100", "1"}};
    tx.data.assessments.push_back(orphan);
    return ok();
  });
  ASSERT_TRUE(written) << written.error().message;

  // Started only after the store has been written, so the program finds the orphan when it reads
  // its profile.
  testing::HeadlessProcess::Options options;
  options.root = root.path();
  auto process = testing::HeadlessProcess::start(options);
  const std::string port = std::to_string(process.port());
  // Built here because the session token and the port are known only once the process runs. The
  // origin has to name that same port.
  const Headers headers = {{"Content-Type", "application/json"},
                           {"X-OASIS-Session", process.token()},
                           {"Origin", "http://127.0.0.1:" + port}};
  const auto call = [&](const std::string& action, const std::string& body) {
    // A failed exchange becomes an empty response whose body parses to a discarded value, so the
    // comparison below fails instead of the call throwing.
    RawResponse r = rawExchange(process.port(), buildRequest(process.port(), {.method = "POST",
                                                                              .target = "/api/" + action,
                                                                              .body = body,
                                                                              .headers = headers}))
                        .value_or(RawResponse{});
    return json::parse(r.body, nullptr, false);
  };
  EXPECT_EQ(call("export_pdf", json("a0000000000000000000000000000001").dump()),
            json({{"ok", false}, {"error", "Patient not found"}}));
  EXPECT_TRUE(call("get_state", "{}")["data"]["audit"].empty()) << "a failed export writes no audit entry";
}

}  // namespace
}  // namespace halvane::testing_raw
