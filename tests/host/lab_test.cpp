// The lifecycle lab over HTTP: the page's calls, the stored ledger and the test downloads.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client.h"

namespace halvane::testing_raw {
namespace {

using nlohmann::json;

// Each test gets a fresh Headless of its own, so the ledger starts empty and revision ids start at
// 1. The literal ids and whole-ledger comparisons in the tests depend on that.
class LabApi : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<Headless>();
    // A fatal failure in SetUp makes gtest skip the test body, so no call is made to an app that
    // failed to start.
    ASSERT_TRUE(app_->started()) << app_->startError();
  }
  json lab(const json& body) { return api(*app_, "lifecycle_lab", body); }
  // Kept raw because a successful answer is XML or a zip whose headers matter too; only refusals
  // come back as JSON.
  RawResponse download(const std::string& body) { return apiRaw(*app_, "lifecycle_download", body); }
  std::unique_ptr<Headless> app_;
};

TEST_F(LabApi, LifecycleActionsChangeTheStoredLedger) {
  json listed = lab({{"action", "list"}});
  // Comparing the dumped text pins null for both lists, where an empty array would be a different
  // answer.
  EXPECT_EQ(listed.dump(), R"({"lab":{"events":null,"revisions":null},"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(app_->storeFile())) << "listing an empty lab stores nothing";

  json created = lab({{"action", "new"}, {"rfa", "01"}, {"id", 0}});
  ASSERT_EQ(created["ok"], true) << created.dump();
  EXPECT_EQ(created["id"], 1);
  EXPECT_EQ(created["lab"]["revisions"][0]["values"]["SFW_PROD_VRSN_CD"], "3.1.0");
  EXPECT_EQ(lab({{"action", "accept"}, {"id", 1}})["lab"]["revisions"][0]["status"], "simulated accepted");
  // The change is appended as a new revision: id 2 sits at index 1 and points back to parent 1.
  json modified = lab({{"action", "modify"}, {"id", 1}, {"rfa", "01"}});
  EXPECT_EQ(modified["id"], 2);
  EXPECT_EQ(modified["lab"]["revisions"][1]["parent"], 1);

  // get_state carries the same ledger, in its stored member order.
  json state = api(*app_, "get_state", std::string("{}"));
  EXPECT_EQ(state["data"]["syntheticLifecycleLab"], modified["lab"]);

  struct Case { std::string body; std::string error; };
  // The cases rely on the ledger left by the steps above: RFA 01 already has its original, and
  // revision 1 is no longer pending. The last body holds two JSON values in a row, which are
  // refused together.
  const Case cases[] = {
      {R"({"action":"new","rfa":"02"})", "unsupported RFA"},
      {R"({"action":"new","rfa":"01"})", "duplicate original fixture"},
      {R"({"action":"accept","id":1})", "only pending revision can receive simulated outcome"},
      {R"({"action":"xml","id":1})", "use dedicated download endpoint"},
      {R"({"action":"list","note":"x"})", "unknown member \"note\""},
      {R"({"action":"list"}{"action":"list"})", "unexpected request content"},
  };
  for (const auto& c : cases) {
    json r = api(*app_, "lifecycle_lab", c.body);
    EXPECT_EQ(r.dump(), json({{"error", c.error}, {"ok", false}}).dump()) << c.body;
  }
  // Still equal to the ledger returned by modify, so none of the refused actions left a partial
  // change.
  EXPECT_EQ(api(*app_, "get_state", std::string("{}"))["data"]["syntheticLifecycleLab"], modified["lab"]);
}

TEST_F(LabApi, DownloadsAreMarkedNotForSubmission) {
  // A refused download also answers 200, so a test has to look at the body or the content type to
  // tell it from a file.
  RawResponse none = download(R"({"action":"xml","id":1})");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "{\"error\":\"no lab history\",\"ok\":false}\n");

  // Builds the history the downloads need: new creates revision 1, accept changes it in place, and
  // inactivate adds revision 2. ASSERT stops here because a missed step would make the later
  // failures misleading.
  for (const json& step : {json{{"action", "new"}, {"rfa", "06"}}, json{{"action", "accept"}, {"id", 1}},
                           json{{"action", "inactivate"}, {"id", 1}}})
    ASSERT_EQ(lab(step)["ok"], true) << step.dump();

  RawResponse xml = download(R"({"action":"xml","id":2})");
  ASSERT_EQ(xml.status, 200);
  EXPECT_EQ(xml.header("Content-Type").value_or(""), "application/xml");
  EXPECT_EQ(xml.header("Content-Disposition").value_or(""),
            "attachment; filename=\"SYN-P3-002-RFA06-inactivation-01-VUT-TEST-ONLY.xml\"");
  EXPECT_EQ(xml.header("X-OASIS-Submission-Allowed").value_or(""), "false");
  EXPECT_EQ(xml.body.rfind("<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n<ASSESSMENT>\n", 0), 0u);
  EXPECT_NE(xml.body.find("  <ITM_SBST_CD>XX</ITM_SBST_CD>\n"), std::string::npos);

  RawResponse zip = download(R"({"action":"zip","ids":[1,2]})");
  ASSERT_EQ(zip.status, 200);
  EXPECT_EQ(zip.header("Content-Type").value_or(""), "application/zip");
  EXPECT_EQ(zip.header("Content-Disposition").value_or(""), "attachment; filename=\"SYN-P3-LIFECYCLE-VUT-TEST-ONLY.zip\"");
  EXPECT_EQ(zip.header("X-OASIS-Submission-Allowed").value_or(""), "false");
  // These four bytes open a zip's first local file header; an archive without entries would start
  // differently.
  EXPECT_EQ(zip.body.substr(0, 4), std::string("PK\x03\x04", 4));

  for (auto [body, error] : std::initializer_list<std::pair<const char*, const char*>>{
           {R"({"action":"zip","ids":[]})", "select 1–64 test revisions"},
           {R"({"action":"zip","ids":[1,1]})", "unknown or duplicate revision"},
           {R"({"action":"list"})", "unknown download action"},
           {R"({"action":"xml","id":1,"rfa":"01","extra":1})", "unknown member \"extra\""}}) {
    RawResponse r = download(body);
    EXPECT_EQ(r.status, 200) << body;
    // With exceptions off, a body that is not JSON parses to a discarded value and fails the
    // comparison instead of throwing.
    EXPECT_EQ(json::parse(r.body, nullptr, false), json({{"error", error}, {"ok", false}})) << body;
  }
}

}  // namespace
}  // namespace halvane::testing_raw
