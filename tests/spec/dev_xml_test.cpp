/*
 * Checks the development XML preview: its exact bytes, the inputs it refuses, and the lookup of an
 * assessment together with its patient. The helpers patient and assessment build a pair that
 * passes, linked by the id p1, and a test then changes just the part it is about. Error messages
 * are compared whole, and two of the accepted documents are also read by xmllint.
 */
#include "spec/dev_xml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../rules/real_catalog.h"

namespace halvane::spec {
namespace {

using nlohmann::json;

store::Patient patient(const std::string& testId = "SYN-0001") {
  store::Patient p;
  p.id = "p1";
  p.first = "Ann";
  p.last = "Lee";
  p.patientId = testId;
  return p;
}

// The caller's values are laid over a valid date and reason, so a case that sets M0100 to "02"
// still has a good M0090 and can fail for its reason alone.
store::Assessment assessment(store::Values values) {
  store::Values base{{"M0090", "2026-04-15"}, {"M0100", "1"}};
  for (auto& [k, v] : values) base[k] = v;
  store::Assessment a;
  a.id = "a1";
  a.patientId = "p1";
  a.values = base;
  return a;
}

// xmllint (libxml2) reads the document as any XML consumer would. It is a Linux tool: the
// Windows build writes the same bytes, which its Linux run checks.
bool xmllintAccepts(const std::string& xml) {
#if defined(_WIN32)
  (void)xml;
  return true;
#else
  const auto path = std::filesystem::temp_directory_path() / ("halvane-devxml-" + std::to_string(::getpid()) + ".xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path, std::ios::binary) << xml;
  // A shell that cannot find xmllint also returns a non-zero status, so a machine without the tool
  // fails the test instead of passing it.
  const int status = std::system(("xmllint --noout " + path.string() + " 2>/dev/null").c_str());
  std::filesystem::remove(path);
  return status == 0;
#endif
}

TEST(DevXml, WritesTheDocumentExactly) {
  // In the last value "\x01" and "bad" are separate literals because b, a and d are hex digits and
  // would otherwise be taken into the escape.
  const store::Assessment a = assessment({
      {"M0020", "SYN & <x> \"q\" 'a'\tz"},
      {"A1005", json::array({"1", "3"})},
      {"A0810", "2"},
      {"M0906", "2026-05-01"},       // not asked at the start of care
      {"M0040_FIRST", "Ann"},        // a local composite field
      {"M2401", "legacy note"},      // a legacy item
      {"A1110A", 5},                 // not a text: left out
      {"M0014", "   "},              // unanswered
      {"M0018", "\x01" "bad\xFF"},   // characters XML cannot hold
  });
  auto xml = developmentXML(a, patient(), testing::realCatalog());
  ASSERT_TRUE(xml) << xml.error().message;
  // Items come in the catalog's order, not sorted by code: A0810 follows M0020. The list answer is
  // joined as 1,3, and the bytes 01 and FF each turn into U+FFFD, written here as EF BF BD.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- NOT A CMS SUBMISSION FILE. DO NOT UPLOAD TO iQIES. -->\n"
      "<KAVEL_DEVELOPMENT_PREVIEW_NOT_FOR_IQIES xmlns=\"urn:kavel:oasis-e2:development-preview:0.7\">\n"
      "  <TargetItemSet>E2-042026</TargetItemSet>\n"
      "  <TargetSpecification>3.02</TargetSpecification>\n"
      "  <SubmissionAllowed>false</SubmissionAllowed>\n"
      "  <Warning>DEVELOPMENT-ONLY local fields; NOT CMS field tags; NOT iQIES upload XML; NO official specification "
      "validation performed.</Warning>\n"
      "  <SyntheticPatientID>SYN-0001</SyntheticPatientID>\n"
      "  <PreviewAssessmentReason>1</PreviewAssessmentReason>\n"
      "  <LocalItems>\n"
      "    <LocalItem code=\"M0018\" input_type=\"text\">\xEF\xBF\xBD" "bad\xEF\xBF\xBD</LocalItem>\n"
      "    <LocalItem code=\"M0020\" input_type=\"text\">SYN &amp; &lt;x&gt; &#34;q&#34; &#39;a&#39;&#x9;z</LocalItem>\n"
      "    <LocalItem code=\"A0810\" input_type=\"select\">2</LocalItem>\n"
      "    <LocalItem code=\"A1005\" input_type=\"multiselect\">1,3</LocalItem>\n"
      "    <LocalItem code=\"M0090\" input_type=\"date\">2026-04-15</LocalItem>\n"
      "    <LocalItem code=\"M0100\" input_type=\"select\">1</LocalItem>\n"
      "  </LocalItems>\n"
      "</KAVEL_DEVELOPMENT_PREVIEW_NOT_FOR_IQIES>";
  EXPECT_EQ(*xml, expected);
  // 38 bytes of declaration, 59 of comment and two newlines put the root element at offset 99.
  EXPECT_EQ(expected.find("<KAVEL"), 99u);  // the declaration and the comment line
  EXPECT_TRUE(xmllintAccepts(*xml));
  EXPECT_EQ(*developmentXML(a, patient(), testing::realCatalog()), *xml);  // byte-identical every time
}

TEST(DevXml, EmptyItemListAndReasonForms) {
  store::Assessment a = assessment({{"M0090", "2026-04-01"}, {"M0100", "01"}});
  // Only M0090 and M0100 are answered; drop them from the catalog walk by using a tiny catalog.
  rules::Catalog tiny;
  rules::Item item;
  item.code = "A0810";
  item.type = "select";
  tiny.items.push_back(item);
  // Leading blanks and lower case still pass the SYN- check, yet the ID is written out as it is
  // stored.
  auto xml = developmentXML(a, patient("  syn-lower"), tiny);
  ASSERT_TRUE(xml) << xml.error().message;
  EXPECT_NE(xml->find("  <SyntheticPatientID>  syn-lower</SyntheticPatientID>\n"), std::string::npos);
  // The reason keeps its stored form, 01 here and 1 in the test above, and an empty list closes on
  // the line it opens on.
  EXPECT_NE(xml->find("<PreviewAssessmentReason>01</PreviewAssessmentReason>\n  <LocalItems></LocalItems>\n</KAVEL"),
            std::string::npos);
  EXPECT_TRUE(xmllintAccepts(*xml));
}

TEST(DevXml, Refusals) {
  const std::string syn = "DEVELOPMENT XML preview is restricted to patients whose test ID begins SYN-; do not use real patient data";
  const std::string date = "E2 development XML requires a synthetic completion date on or after April 1, 2026";
  const std::string reason = "Choose a recognized preview reason for assessment before exporting";
  struct Case { const char* label; store::Values values; std::string testId; std::string message; };
  // The first case has a bad date too and still gets the patient message, so the patient is
  // checked before the date. The later cases keep the passing default for whichever of M0090 and
  // M0100 they do not set.
  const Case cases[] = {
      {"real patient before anything else", {{"M0090", "bad"}}, "REAL-123", syn},
      {"day before E2", {{"M0090", "2026-03-31"}}, "SYN-1", date},
      {"short form", {{"M0090", "2026-4-1"}}, "SYN-1", date},
      {"impossible day", {{"M0090", "2026-02-30"}}, "SYN-1", date},
      {"not a text", {{"M0090", 20260415}}, "SYN-1", date},
      {"reason 02", {{"M0100", "02"}}, "SYN-1", reason},
      {"reason 10", {{"M0100", "10"}}, "SYN-1", reason},
      {"reason 001", {{"M0100", "001"}}, "SYN-1", reason},
      {"reason empty", {{"M0100", ""}}, "SYN-1", reason},
      {"too long", {{"M0020", std::string(251, 'x')}}, "SYN-1", "preview item M0020 exceeds supported local answer length"},
  };
  for (const auto& c : cases) {
    auto r = developmentXML(assessment(c.values), patient(c.testId), testing::realCatalog());
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.message) << c.label;
  }
  store::Assessment other = assessment({});
  other.patientId = "p2";
  EXPECT_EQ(developmentXML(other, patient(), testing::realCatalog()).error().message,
            "Assessment patient does not match selected patient");
  // This letter takes two bytes in UTF-8, so 250 of them are 500 bytes and still fit, while the
  // 251 x above do not: the limit counts characters.
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "\u00e9";
  // 2028 is a leap year, so February 29 is a real day and passes where 2026-02-30 was refused.
  EXPECT_TRUE(developmentXML(assessment({{"M0020", wide}, {"M0090", "2028-02-29"}}), patient(), testing::realCatalog()));
}

TEST(DevXml, FindsTheAssessmentAndItsPatient) {
  store::Data data;
  data.patients.push_back(patient());
  store::Assessment orphan = assessment({});
  orphan.patientId = "missing";
  // The orphan goes in first, so a lookup that stopped at the first a1 would fail the second check
  // below.
  data.assessments.push_back(orphan);
  EXPECT_EQ(developmentXMLFor(data, "a1", testing::realCatalog()).error().message, "Assessment or patient not found");
  data.assessments.push_back(assessment({}));  // the same id, with its patient: this one is exported
  EXPECT_TRUE(developmentXMLFor(data, "a1", testing::realCatalog()));
  EXPECT_EQ(developmentXMLFor(data, "nope", testing::realCatalog()).error().message, "Assessment or patient not found");
}

}  // namespace
}  // namespace halvane::spec
