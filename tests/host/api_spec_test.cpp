// The specification tool actions over HTTP: their own content types, size limits and file-name
// headers, and what they store, answer and download.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../spec/fixtures.h"
#include "client.h"

namespace halvane::testing_raw {
namespace {

using nlohmann::json;

// Drives the specification actions of a running program over HTTP and checks the answers, their
// headers and what get_state shows was stored. SetUp starts a new program for every test, so a
// test can assert that something has not been stored yet. ZIP bodies go through upload(), where
// the content type is chosen by hand, and then through parsed(), which insists on status 200 and
// JSON. A refusal by an action therefore arrives as ok:false with status 200, while a wrong
// content type or a missing session is answered with a 4xx status.
class SpecApi : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<Headless>();
    ASSERT_TRUE(app_->started()) << app_->startError();
  }

  // A raw upload with the session header and the given content type and extra headers.
  RawResponse upload(const std::string& action, const std::string& body, const std::string& type, Headers extra = {}) {
    Headers headers{{"X-OASIS-Session", app_->token()}, {"Origin", app_->base()}};
    // An empty type leaves the header out altogether, which is how the table below tests a request
    // without Content-Type.
    if (!type.empty()) headers.emplace_back("Content-Type", type);
    for (auto& h : extra) headers.push_back(std::move(h));
    return send(*app_, {.method = "POST", .target = "/api/" + action, .body = body, .headers = headers});
  }
  static json parsed(const RawResponse& r) {
    // EXPECT is used because ASSERT macros need a function that returns void. A wrong status is
    // recorded and the body is still parsed.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json; charset=utf-8");
    // With exceptions off, bad JSON comes back as a discarded value instead of a throw, so the
    // next check can print the body.
    auto j = json::parse(r.body, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << r.body;
    return j;
  }
  json state() { return api(*app_, "get_state", json::object()); }

  std::unique_ptr<Headless> app_;
};

TEST_F(SpecApi, UploadsNeedTheirOwnContentTypes) {
  // One well-formed archive serves all the cases, so the content type alone decides the outcome.
  const std::string zip = testing::buildZip({{.name = "SYN-1.xml", .data = "<ASSESSMENT/>"}});
  struct Case { const char* action; const char* type; int status; const char* body; };
  // import_specs takes the exact text application/zip: a parameter or a capital letter gives 415.
  // The inspector is more lenient, so "Application/ZIP; name=x" gets through. The last two rows
  // show that JSON actions refuse XML and ZIP types. A null body marks the accepted row, whose
  // JSON answer is not compared.
  const Case cases[] = {
      {"import_specs", "application/json", 415, "Expected a ZIP file\n"},
      {"import_specs", "application/zip; charset=binary", 415, "Expected a ZIP file\n"},
      {"import_specs", "Application/Zip", 415, "Expected a ZIP file\n"},
      {"import_specs", "", 415, "Expected a ZIP file\n"},
      {"inspect_synthetic_zip", "application/x-zip", 415, "Test ZIP content type required\n"},
      {"inspect_synthetic_zip", "", 415, "Test ZIP content type required\n"},
      {"inspect_synthetic_zip", "Application/ZIP; name=x", 200, nullptr},
      {"export_dev_xml", "application/xml", 415, "JSON required\n"},
      {"save_mapping_review", "application/zip", 415, "JSON required\n"},
  };
  for (const auto& c : cases) {
    RawResponse r = upload(c.action, zip, c.type, {{"X-Test-Zip-Name", "SYN-a.zip"}});
    EXPECT_EQ(r.status, c.status) << c.action << " " << c.type;
    if (c.body) {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
    }
  }
  // The session still comes first.
  RawResponse noSession = send(*app_, {.method = "POST", .target = "/api/import_specs", .body = zip,
                                       .headers = {{"Content-Type", "application/zip"}}});
  // Body and content type are valid here, so the 403 comes from the missing session header.
  EXPECT_EQ(noSession.status, 403);
}

TEST_F(SpecApi, InspectorSizeAndNameLimits) {
  const std::string passing = testing::buildZip({{.name = "SYN-1.xml", .data = testing::assessmentXml(testing::passingItems())}});
  json ok = parsed(upload("inspect_synthetic_zip", passing, "application/zip", {{"X-Test-Zip-Name", "SYN-pass.zip"}}));
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["result"]["status"], "SHAPE_CHECKS_PASSED_NOT_IQIES");
  EXPECT_EQ(ok["result"]["files"][0]["expectedActive"], 292);

  // 5 MiB is 5,242,880 bytes. One byte more still reaches the inspector, which answers ok:true and
  // reports a ZIP_SIZE issue. Two bytes more are refused before inspection with ok:false, so the
  // two limits must stay one byte apart.
  const std::string limitPlusOne(5'242'881, 'x');
  json atLimit = parsed(upload("inspect_synthetic_zip", limitPlusOne, "application/zip", {{"X-Test-Zip-Name", "SYN-a.zip"}}));
  EXPECT_EQ(atLimit["ok"], true);
  EXPECT_EQ(atLimit["result"]["issues"][0]["code"], "ZIP_SIZE");
  EXPECT_EQ(atLimit["result"]["size"], 5'242'881);
  json over = parsed(upload("inspect_synthetic_zip", limitPlusOne + "x", "application/zip", {{"X-Test-Zip-Name", "SYN-a.zip"}}));
  EXPECT_EQ(over, json({{"ok", false}, {"error", "Test ZIP exceeds local size limit"}}));

  json longName = parsed(upload("inspect_synthetic_zip", passing, "application/zip", {{"X-Test-Zip-Name", "SYN-" + std::string(276, 'a')}}));
  EXPECT_EQ(longName["result"]["issues"][0]["code"], "SYNTHETIC_ONLY");  // 280 bytes: inspected, refused by name
  // "SYN-" and 277 letters make 281 bytes, one over the name limit. The request is refused
  // outright, with no inspection result.
  json tooLong = parsed(upload("inspect_synthetic_zip", passing, "application/zip", {{"X-Test-Zip-Name", "SYN-" + std::string(277, 'a')}}));
  EXPECT_EQ(tooLong, json({{"ok", false}, {"error", "Invalid test ZIP filename"}}));
  // A missing name header is no request error: the archive is inspected and the name is reported
  // as an issue.
  json noName = parsed(upload("inspect_synthetic_zip", passing, "application/zip"));
  EXPECT_EQ(noName["result"]["issues"][0]["code"], "SYNTHETIC_ONLY");
}

TEST_F(SpecApi, ImportStoresThePackageAndComparesTheNextOne) {
  const std::string zip = testing::realisticPackage();
  // The name arrives as a full Windows path. The part after the last backslash is stored, on Linux
  // as well.
  json first = parsed(upload("import_specs", zip, "application/zip", {{"X-OASIS-Filename", "C:\\Users\\x\\specs.zip"}}));
  ASSERT_EQ(first["ok"], true) << first.dump().substr(0, 300);
  EXPECT_EQ(first["package"]["cmsFields"], 441);
  EXPECT_EQ(first["package"]["filename"], "specs.zip");
  json s = state();
  EXPECT_EQ(s["data"]["specPackage"], first["package"]);
  // The first import has nothing to be compared with, so the key must be absent, not empty.
  EXPECT_FALSE(s["data"].contains("specComparison"));
  EXPECT_EQ(s["data"]["audit"].back()["action"], "cms_reference_inventory_saved");

  // Without a filename header the package gets the default name cms-reference.zip.
  json second = parsed(upload("import_specs", zip, "application/zip"));
  EXPECT_EQ(second["package"]["filename"], "cms-reference.zip");
  const json comparison = state()["data"]["specComparison"];
  // The same archive was imported twice, so everything is unchanged and there are no entries. The
  // comparison counts 443 items, two more than the 441 in cmsFields.
  EXPECT_EQ(comparison["unchanged"], 443);
  EXPECT_EQ(comparison["added"], 0);
  EXPECT_EQ(comparison["entries"], json::array());
  EXPECT_EQ(comparison["officialValidation"], false);

  struct Case { std::string body; std::string error; };
  // 25 MiB is 26,214,400 bytes, so the second body is two bytes too long. An empty body gets the
  // same message. The last archive is readable but is refused for a member path that climbs out of
  // its folder.
  const Case cases[] = {
      {"", "reference ZIP must be between 1 byte and 25 MB"},
      {std::string(26'214'402, 'x'), "reference ZIP must be between 1 byte and 25 MB"},
      {"not a zip", "invalid ZIP: not a ZIP archive (no end of central directory record)"},
      {testing::buildZip({{.name = "../x.csv", .data = "x"}}), "unsafe file path in ZIP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(upload("import_specs", c.body, "application/zip")), json({{"ok", false}, {"error", c.error}}));
  }
  EXPECT_EQ(state()["data"]["specComparison"], comparison);  // failed imports change nothing
}

TEST_F(SpecApi, MappingReviewsAgainstTheImportedPackage) {
  json imported = parsed(upload("import_specs", testing::realisticPackage(), "application/zip"));
  // The hash returned by the import is what a review cites as its source.
  const std::string sha = imported["package"]["sha256"];
  json saved = api(*app_, "save_mapping_review",
                   json{{"localCode", " m0100 "}, {"candidateTag", "M0100_ASSMT_REASON"}, {"sourceSHA256", sha}, {"notes", "n"}});
  EXPECT_EQ(saved, json({{"ok", true}, {"notice", "Developer candidate review saved. This is not CMS mapping verification."}}));
  // The code was sent as " m0100 " and is found under M0100: it is trimmed and upper-cased before
  // it becomes the key.
  EXPECT_EQ(state()["data"]["mappingReviews"]["M0100"]["candidateTag"], "M0100_ASSMT_REASON");

  // A candidate tag can belong to one local code at a time. M0100 holds this one, so A0810 is
  // refused and the message names the holder.
  json taken = api(*app_, "save_mapping_review", json{{"localCode", "A0810"}, {"candidateTag", "M0100_ASSMT_REASON"}, {"sourceSHA256", sha}});
  EXPECT_EQ(taken["error"], "Candidate already assigned to M0100; investigate duplicate before proceeding");
  // The std::string overload sends this cut-off JSON as it stands. The json overload would turn it
  // into a valid quoted string.
  json badBody = api(*app_, "save_mapping_review", std::string("{\"localCode\":"));
  EXPECT_EQ(badBody["ok"], false);
  // An empty candidate tag removes the review. It was the last one, so the whole mappingReviews
  // member disappears from the state.
  json cleared = api(*app_, "save_mapping_review", json{{"localCode", "M0100"}, {"candidateTag", ""}, {"sourceSHA256", ""}});
  EXPECT_EQ(cleared["ok"], true);
  EXPECT_FALSE(state()["data"].contains("mappingReviews"));
}

TEST_F(SpecApi, DevelopmentXmlDownload) {
  json patient = api(*app_, "save_patient", json{{"first", "Ada"}, {"last", "Test"}, {"patient_id", "SYN-0001"}, {"dob", "1940-01-02"}});
  // The second patient's ID lacks the SYN- prefix; its assessment is needed for the last refusal
  // below.
  json real = api(*app_, "save_patient", json{{"first", "Bo"}, {"last", "Real"}, {"patient_id", "REAL-1"}, {"dob", "1940-01-02"}});
  json assessment = api(*app_, "save_assessment",
                        json{{"patientId", patient["id"]}, {"values", {{"M0090", "2026-04-15"}, {"M0100", "1"}, {"A0810", "2"}, {"A1005", {"1", "3"}}}}});
  json other = api(*app_, "save_assessment", json{{"patientId", real["id"]}, {"values", {{"M0090", "2026-04-15"}, {"M0100", "1"}}}});
  ASSERT_EQ(assessment["ok"], true);

  // The action takes a bare JSON string as its body, so dump() is needed to add the quotes.
  RawResponse r = apiRaw(*app_, "export_dev_xml", json(assessment["id"]).dump());
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/xml; charset=utf-8");
  EXPECT_EQ(r.header("Content-Disposition").value_or(""), "attachment; filename=\"OASIS_E2_DEVELOPMENT_NOT_FOR_IQIES.xml\"");
  EXPECT_EQ(r.header("X-OASIS-Submission-Allowed").value_or(""), "false");
  // A multiselect answer is written as one comma-joined text: the array "1", "3" becomes 1,3.
  EXPECT_NE(r.body.find("<LocalItem code=\"A1005\" input_type=\"multiselect\">1,3</LocalItem>"), std::string::npos);
  EXPECT_NE(r.body.find("<SyntheticPatientID>SYN-0001</SyntheticPatientID>"), std::string::npos);
  // Equal bytes on a second export mean that nothing in the file may depend on the time or on
  // chance.
  EXPECT_EQ(apiRaw(*app_, "export_dev_xml", json(assessment["id"]).dump()).body, r.body);  // byte-identical

#if !defined(_WIN32)  // xmllint is a Linux tool; the Linux run checks the same bytes
  // The process ID keeps test runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("halvane-devxml-http-" + std::to_string(::getpid()) + ".xml");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // xmllint opens it.
  std::ofstream(path, std::ios::binary) << r.body;
  EXPECT_EQ(std::system(("xmllint --noout " + path.string()).c_str()), 0);
  std::filesystem::remove(path);
#endif

  struct Case { std::string body; std::string error; };
  // An object, broken JSON and an empty body fail as IDs. "nope" is a valid JSON string, so it
  // passes that check and fails at the lookup.
  const Case cases[] = {
      {"{\"id\":1}", "Invalid assessment ID"},
      {"not json", "Invalid assessment ID"},
      {"", "Invalid assessment ID"},
      {"\"nope\"", "Assessment or patient not found"},
      {json(other["id"]).dump(), "DEVELOPMENT XML preview is restricted to patients whose test ID begins SYN-; do not use real patient data"},
  };
  for (const auto& c : cases) EXPECT_EQ(api(*app_, "export_dev_xml", c.body), json({{"ok", false}, {"error", c.error}})) << c.body;
}

}  // namespace
}  // namespace halvane::testing_raw
