/*
 * Drives labFixture, labXML and labInactivation from outside and pins their results to exact
 * counts, texts and error messages. A test builds the field map for one assessment reason, may
 * edit it, and passes it to labXML, which returns either the XML text or an error. Inactivation
 * records are derived from such a map and go through the same labXML checks. The maps are plain
 * values, so an edit to a copy never reaches the map it came from. The CMS field index supplies
 * the expected order of the XML lines.
 */
#include "lab/record_xml.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace halvane::lab {
namespace {

// A failed lookup is reported but does not stop the test, so the caller then works on an empty
// map. The message after << is evaluated on failure alone, which is why error() may be named
// there.
FieldMap fixture(std::string_view rfa) {
  auto f = labFixture(rfa);
  EXPECT_TRUE(f) << rfa << ": " << f.error().message;
  return f ? *f : FieldMap{};
}

// getline drops the newline and makes no extra entry for a final one: "a\nb\n" gives two lines,
// not three.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(LabRecordXml, EveryFixtureHoldsItsActiveFieldsAndPassesTheRecordChecks) {
  auto index = spec::cmsFieldIndex();
  ASSERT_TRUE(index);
  const std::pair<const char*, std::size_t> counts[] = {{"01", 292}, {"03", 268}, {"04", 87}, {"05", 87},
                                                        {"06", 78},  {"07", 78},  {"08", 59}, {"09", 251}};
  for (auto [rfa, count] : counts) {
    FieldMap f = fixture(rfa);
    // The size is checked before the lookups below, because operator[] adds a missing key and
    // would change the count.
    EXPECT_EQ(f.size(), count) << rfa;
    EXPECT_EQ(f["SFW_PROD_VRSN_CD"], "3.1.0") << rfa;
    EXPECT_EQ(f["M0100_ASSMT_REASON"], rfa);
    auto xml = labXML(f, *index);
    EXPECT_TRUE(xml) << rfa << ": " << xml.error().message;
    // Its inactivation is a complete record of the inactivation subset too.
    auto inactivation = labInactivation(f, 1);
    ASSERT_TRUE(inactivation);
    // The subset has the same size whatever the source: 292 fields for reason 01 and 59 for 08
    // both come down to 27.
    EXPECT_EQ(inactivation->size(), 27u);
    EXPECT_EQ(labLoc(*inactivation), labLoc(f)) << rfa;
    EXPECT_TRUE(labXML(*inactivation, *index)) << rfa;
  }
  // The code must match in full: "1" is refused although "01" exists, and empty text gets the same
  // error.
  for (const char* bad : {"02", "1", "XX", ""}) EXPECT_EQ(labFixture(bad).error().message, "unsupported RFA") << bad;
}

TEST(LabRecordXml, StartOfCareXmlListsItsFieldsInLayoutOrderAndIsWellFormed) {
  FieldMap f = fixture("01");
  f["SFW_NAME"] = "A&B <\"lab\"> 'x'";  // every escape on one line (within the field's 30)
  auto xml = labXML(f);
  ASSERT_TRUE(xml) << xml.error().message;
  auto all = lines(*xml);
  // 292 field lines plus the declaration, the opening tag and the closing tag make 295.
  ASSERT_EQ(all.size(), 292u + 3);
  EXPECT_EQ(all.front(), R"(<?xml version="1.0" encoding="US-ASCII" standalone="yes"?>)");
  EXPECT_EQ(all[1], "<ASSESSMENT>");
  EXPECT_EQ(all.back(), "</ASSESSMENT>");
  EXPECT_EQ(xml->back(), '\n');
  EXPECT_EQ(xml->find("\n\n"), std::string::npos);
  EXPECT_EQ(xml->find('\r'), std::string::npos);

  auto index = spec::cmsFieldIndex();
  ASSERT_TRUE(index);
  auto order = spec::fieldsInOrder(*index, "01");
  // Field i stands on line i + 2, after the declaration and the opening tag. The expected text
  // includes the ">", so a tag that merely starts with the right name does not pass, and the first
  // mismatch ends the test rather than reporting each shifted line after it.
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& tag = order[i]->tag;
    std::string expected = "  <" + tag + ">";
    ASSERT_EQ(all[i + 2].substr(0, expected.size()), expected) << i;
  }
  EXPECT_NE(xml->find("  <SFW_PROD_VRSN_CD>3.1.0</SFW_PROD_VRSN_CD>\n"), std::string::npos);
  EXPECT_NE(xml->find("  <SFW_NAME>A&amp;B &lt;&#34;lab&#34;&gt; &#39;x&#39;</SFW_NAME>\n"), std::string::npos);
  for (unsigned char c : *xml) ASSERT_TRUE(c == '\n' || (c >= 32 && c <= 126));

  // A standard XML parser accepts it.
  auto file = std::filesystem::temp_directory_path() / ("halvane-lab-" + std::to_string(getpid()) + ".xml");
  // The unnamed stream is closed at the end of this statement, so the whole text is on disk before
  // xmllint opens it.
  std::ofstream(file, std::ios::binary) << *xml;
  // Needs xmllint on the path: a command the shell cannot find also gives a nonzero result and
  // fails the test.
  int rc = std::system(("xmllint --noout " + file.string() + " 2>&1").c_str());
  std::filesystem::remove(file);
  EXPECT_EQ(rc, 0);
}

TEST(LabRecordXml, RecordChecksRefuseInTheirOrder) {
  struct Case {
    const char* what;
    std::function<void(FieldMap&)> change;
    const char* error;
  };
  // A row makes a valid start of care record wrong and names the exact error expected. Where a
  // change could trip more than one check, the row shows which comes first: dropping B0200 leaves
  // 291 fields and stops at the count, while dropping it and adding M2420_DSCHRG_DISP keeps 292,
  // so the search for missing fields is reached.
  const Case cases[] = {
      {"one-digit correction", [](FieldMap& f) { f["CORRECTION_NUM"] = "1"; }, "invalid correction number"},
      {"reason 02", [](FieldMap& f) { f["M0100_ASSMT_REASON"] = "02"; }, "invalid RFA"},
      {"original with 01", [](FieldMap& f) { f["CORRECTION_NUM"] = "01"; }, "3340: new record requires 00 and matching subset"},
      {"bad start date", [](FieldMap& f) { f["M0030_START_CARE_DT"] = "20260931"; }, "9060: invalid assessment target date"},
      {"completed before E2", [](FieldMap& f) { f["M0090_INFO_COMPLETED_DT"] = "20260331"; },
       "5460: E2 completion date must be on or after 2026-04-01"},
      {"real first name", [](FieldMap& f) { f["M0040_PAT_FNAME"] = "MARY"; }, "synthetic fixture identifiers required"},
      {"real last name", [](FieldMap& f) { f["M0040_PAT_LNAME"] = "SMITH"; }, "synthetic fixture identifiers required"},
      {"agency", [](FieldMap& f) { f["HHA_AGENCY_ID"] = "HHA0001"; }, "synthetic fixture identifiers required"},
      {"SSN", [](FieldMap& f) { f["M0064_SSN"] = "123456789"; }, "synthetic fixture identifiers required"},
      {"SSN known", [](FieldMap& f) { f["M0064_SSN_UK"] = "0"; }, "synthetic fixture identifiers required"},
      {"extra field", [](FieldMap& f) { f["M0906_DC_TRAN_DTH_DT"] = "^"; }, "active field count mismatch: 293 vs 292"},
      {"field dropped", [](FieldMap& f) { f.erase("B0200"); }, "active field count mismatch: 291 vs 292"},
      {"field swapped", [](FieldMap& f) { f.erase("B0200"); f["M2420_DSCHRG_DISP"] = "01"; }, "missing B0200"},
      {"empty value", [](FieldMap& f) { f["B0200"] = ""; }, "missing B0200"},
      {"tab", [](FieldMap& f) { f["SFW_NAME"] = "KAVEL\tLAB"; }, "non-ASCII or control value"},
      {"non-ASCII", [](FieldMap& f) { f["SFW_NAME"] = "K\xC3\x84VEL"; }, "non-ASCII or control value"},
      {"too long", [](FieldMap& f) { f["M0010_CCN"] = "5270012"; }, "length: M0010_CCN"},
      {"not a code", [](FieldMap& f) { f["B0200"] = "9"; }, "invalid code: B0200"},
      {"not a checklist code", [](FieldMap& f) { f["A1005B"] = "^"; }, "invalid code: A1005B"},
  };
  const FieldMap base = fixture("01");
  for (const auto& c : cases) {
    // A fresh copy per row keeps one row's damage out of the next.
    FieldMap f = base;
    c.change(f);
    auto xml = labXML(f);
    ASSERT_FALSE(xml) << c.what;
    EXPECT_EQ(xml.error().message, c.error) << c.what;
  }
  // Text fields take any printable value within their length; the kinds without codes are not checked.
  FieldMap f = base;
  // Includes & and <, which are accepted as values because the XML escapes them.
  f["M0020_PAT_ID"] = "~!@#$%^&*()_+{}|:<";
  f["M1060_HEIGHT_A"] = "99";
  EXPECT_TRUE(labXML(f));
}

TEST(LabRecordXml, InactivationKeepsTheLocatorAndOnlyTheInactivationFields) {
  FieldMap soc = fixture("01");
  auto x = labInactivation(soc, 7);
  ASSERT_TRUE(x);
  EXPECT_EQ((*x)["TRANS_TYPE_CD"], "3");
  EXPECT_EQ((*x)["ITM_SBST_CD"], "XX");
  // The number 7 is padded to the two digits that the correction number check demands.
  EXPECT_EQ((*x)["CORRECTION_NUM"], "07");
  EXPECT_EQ((*x)["M0906_DC_TRAN_DTH_DT"], "^");  // a start of care has no such date
  EXPECT_EQ((*x)["M0100_ASSMT_REASON"], "01");
  EXPECT_EQ((*x)["M0040_PAT_FNAME"], "TESTSOC");
  // count() looks without inserting, where operator[] would add the field it is meant to find
  // absent.
  EXPECT_EQ(x->count("B0200"), 0u);

  FieldMap wrong = *x;
  wrong["M0906_DC_TRAN_DTH_DT"] = "20261016";
  // The date itself is a real one; it is refused because reason 01 takes a caret here.
  EXPECT_EQ(labXML(wrong).error().message, "5300: inactivation requires caret for M0906 at this RFA");

  // A record lacking a field of the subset keeps it as empty text, which the XML then refuses.
  soc.erase("SFW_NAME");
  auto partial = labInactivation(soc, 1);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->at("SFW_NAME"), "");
  EXPECT_EQ(labXML(*partial).error().message, "missing SFW_NAME");
}

}  // namespace
}  // namespace halvane::lab
