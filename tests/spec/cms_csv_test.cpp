/*
 * Checks the reading of CMS tables in three steps. The cms1252 tests cover turning code page bytes
 * into UTF-8, the cmsReadCSV tests cover splitting text into rows keyed by header name within size
 * limits, and the parseCMSCSV tests cover joining an item table and a values table into dictionary
 * entries. Small tables built from the two headers and masterRow exercise the rules, and the last
 * test reads the real tables from disk. Error messages are compared in full, so their wording and
 * positions are fixed here.
 */
#include "spec/cms_csv.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "support/inputs.h"
#include "util/csv.h"

namespace halvane::spec {
namespace {

// The order must match what masterRow writes: six descriptive columns, then nine isc_ columns, one
// for each reason.
const std::string kMasterHeader =
    "itm_id,itm_db_id,itm_shrt_label,itm_sect_label,itm_type_cd,fixed_rec_lngth,isc_01,isc_03,isc_04,isc_05,isc_06,"
    "isc_07,isc_08,isc_09,isc_XX\r\n";
const std::string kValuesHeader = "itm_id,val_id,val_txt\r\n";

// The flags text fills all nine isc_ cells, so it needs eight commas; the default marks isc_01
// alone. Nothing is quoted, so a comma in another argument would shift the columns.
std::string masterRow(const std::string& id, const std::string& type, const std::string& length = "2",
                      const std::string& flags = "x,,,,,,,,") {
  return id + ",DB_" + id + ",Label " + id + ",A," + type + "," + length + "," + flags + "\r\n";
}

TEST(Cms1252, DecodesTheCodePageByteByByte) {
  EXPECT_EQ(cms1252("plain ASCII"), "plain ASCII");
  // Bytes 0x80 to 0x9F are where this code page departs from Latin-1: 0x92 is the curly apostrophe
  // U+2019, three bytes in UTF-8.
  EXPECT_EQ(cms1252("it\x92s"), "it\u2019s");
  // Windows-1252 assigns no character to 0x81, so it passes through as the control character with
  // the same number.
  EXPECT_EQ(cms1252("\x81"), "\u0081");
  EXPECT_EQ(cms1252("caf\xE9"), "caf\u00E9");
  EXPECT_EQ(cms1252("\x80\x9F\xA0\xFF"), "\u20AC\u0178\u00A0\u00FF");
  // No UTF-8 detection: an accented letter written as UTF-8 becomes two characters.
  EXPECT_EQ(cms1252("caf\xC3\xA9"), "caf\u00C3\u00A9");
}

TEST(CmsReadCsv, LimitsSizeAndLength) {
  // A header alone is refused; at least one data row is needed.
  EXPECT_EQ(cmsReadCSV("itm_id\r\n").error().message, "invalid CMS CSV length");
  EXPECT_TRUE(cmsReadCSV("itm_id\r\nA0810\r\n"));

  std::string exact = "itm_id\n";
  // One long cell fills the text up to the limit, with one byte held back for the final newline.
  exact += std::string(kCmsCsvMaxBytes - exact.size() - 1, 'A') + "\n";
  ASSERT_EQ(exact.size(), kCmsCsvMaxBytes);
  EXPECT_TRUE(cmsReadCSV(exact));
  EXPECT_EQ(cmsReadCSV(exact + "B").error().message, "CMS CSV too large");

  std::string rows = "itm_id\n";
  // Starting at 1 adds 19,999 rows, which makes 20,000 with the header. The next row is refused.
  for (int i = 1; i < 20000; ++i) rows += "A\n";
  EXPECT_TRUE(cmsReadCSV(rows));  // 19,999 data rows
  EXPECT_EQ(cmsReadCSV(rows + "A\n").error().message, "invalid CMS CSV length");
}

TEST(CmsReadCsv, MapsCellsByHeaderAndDropsTheByteOrderMark) {
  const std::string_view columns[] = {"itm_id", "label"};
  auto plain = cmsReadCSV("itm_id,label,label\r\n  a1 , first ,second,extra\r\nb2\r\n", columns);
  // The three leading bytes are the UTF-8 byte order mark. Left in place, they would become part
  // of the first header name, and itm_id would not be found. The spaces around a1 and first show
  // that cells are trimmed.
  auto marked = cmsReadCSV("\xEF\xBB\xBFitm_id,label,label\r\n  a1 , first ,second,extra\r\nb2\r\n", columns);
  ASSERT_TRUE(plain && marked);
  EXPECT_EQ(*plain, *marked);
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[0].at("itm_id"), "a1");
  EXPECT_EQ((*plain)[0].at("label"), "second");  // the later column of the same name wins
  EXPECT_EQ((*plain)[0].size(), 2u);             // cells beyond the header are ignored
  EXPECT_FALSE((*plain)[1].contains("label"));   // a short row lacks the later columns
  auto shortRow = cmsReadCSV("itm_id,label,label\r\na1,first\r\n", columns);
  EXPECT_EQ((*shortRow)[0].at("label"), "first");  // the later column is not reached

  // Only the columns asked for are kept: by default, those the CMS parser reads.
  std::string wide = "itm_id,itm_type_cd";
  std::string row = "A0810,Code";
  // With the two real columns this makes 902 fields, which stays below the limit of 1000 per
  // record.
  for (int i = 0; i < 900; ++i) {
    wide += ",unused_" + std::to_string(i);
    row += ",";
  }
  auto kept = cmsReadCSV(wide + "\r\n" + row + "\r\n" + row + "\r\n");
  ASSERT_TRUE(kept) << kept.error().message;
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[1], (CmsRow{{"itm_id", "A0810"}, {"itm_type_cd", "Code"}}));
  // A record of more fields than any table has is refused.
  auto tooWide = cmsReadCSV("itm_id\r\nA0810" + std::string(util::kCsvFieldsMax, ',') + "\r\n");
  ASSERT_FALSE(tooWide);
  // A0810 takes columns 1 to 5, so the 1000th comma, which opens field 1001, stands in column
  // 1005.
  EXPECT_EQ(tooWide.error().message, "CSV line 2, column 1005: more than 1000 fields in one record");
}

TEST(CmsReadCsv, ReportsMalformedCsvWithLineAndColumn) {
  const std::string_view columns[] = {"itm_id", "label"};
  struct Case { const char* text; const char* message; };
  // Columns count from 1, so in the first row the stray quote after A0810,ab is in column 9. An
  // unclosed quote is reported where it opened, not where the text ends. A space before a quote
  // makes the field unquoted, so the quote itself is then the error.
  const Case cases[] = {
      {"itm_id,label\r\nA0810,ab\"c\r\n", "CSV line 2, column 9: bare \" in unquoted field"},
      {"itm_id,label\r\nA0810,\"ab\"c\r\n", "CSV line 2, column 10: extraneous \" in quoted field"},
      {"itm_id,label\r\nA0810,\"open\r\nstill open\r\n", "CSV line 2, column 7: quoted field is never closed"},
      {"itm_id,label\r\nA0810, \"x\"\r\n", "CSV line 2, column 8: bare \" in unquoted field"},
  };
  for (const auto& c : cases) {
    auto r = cmsReadCSV(c.text, columns);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message);
  }
  // Inside quotes a comma and a line break belong to the cell, a doubled quote stands for one, and
  // CRLF comes out as a single newline. The blank line before B0200 yields no row.
  auto quoted = cmsReadCSV("itm_id,label\r\nA0810,\"a, \"\"b\"\"\r\nc\"\r\n\r\nB0200,x\r\n", columns);
  ASSERT_TRUE(quoted);
  ASSERT_EQ(quoted->size(), 2u);
  EXPECT_EQ((*quoted)[0].at("label"), "a, \"b\"\nc");
}

TEST(ParseCmsCsv, BuildsEntriesWithReasonsAndChoices) {
  // Four of the seven rows yield no entry: the two of type Filler, the one without an id and the
  // one with an id of 91 characters. The lower-case filler type is not treated as Filler, so that
  // row stays. Repeated Filler rows raise no duplicate error because they are skipped.
  const std::string master = kMasterHeader + masterRow("M0100_ASSMT_REASON", "Code", "2", "X,x,,,,,,,x") +
                             masterRow("FILLER_1", "Filler") + masterRow("FILLER_1", "Filler") +
                             masterRow("lower_filler", "filler") + masterRow("", "Code") +
                             masterRow(std::string(91, 'A'), "Code") + masterRow("A1005", "Checklist", "abc", ",,,,,,,,");
  // The first id is in lower case and still joins its item, since ids are matched in upper case.
  // The last two rows belong to no entry and are dropped, but they still count in valueRows.
  std::string values = kValuesHeader + "m0100_assmt_reason,01,Start of care\r\nM0100_ASSMT_REASON,03,Resumption\r\n"
                       "NOT_IN_MASTER,1,x\r\nFILLER_1,1,x\r\n";
  // 250 rows exceed the 200 choices kept for one item, so codes 0 to 199 survive.
  for (int i = 0; i < 250; ++i) values += "A1005," + std::to_string(i) + ",v\r\n";

  auto parsed = parseCMSCSV(master, values, "Official CMS CSV package");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->masterRows, 7);
  EXPECT_EQ(parsed->valueRows, 254);
  ASSERT_EQ(parsed->entries.size(), 3u);  // M0100_ASSMT_REASON, LOWER_FILLER, A1005

  const SpecDictionaryEntry& reason = parsed->entries.at("M0100_ASSMT_REASON");
  EXPECT_EQ(reason.source, "Official CMS CSV package / itm_mstr.csv");
  EXPECT_EQ(reason.evidenceKind, "cms-item-master");
  EXPECT_EQ(reason.description, "Label M0100_ASSMT_REASON");
  // The table's type code is stored as cms->kind, and the entry's own type stays empty.
  EXPECT_TRUE(reason.type.empty());
  EXPECT_FALSE(reason.constraints);
  EXPECT_EQ(reason.cms->dbId, "DB_M0100_ASSMT_REASON");
  EXPECT_EQ(reason.cms->length, 2);
  // An upper or lower case x marks a reason, and the code is what follows isc_ in the column name,
  // so isc_XX gives XX.
  EXPECT_EQ(reason.cms->rfas, (std::vector<std::string>{"01", "03", "XX"}));
  ASSERT_EQ(reason.cms->choices.size(), 2u);
  EXPECT_EQ(reason.cms->choices[0].code, "01");
  EXPECT_EQ(reason.cms->choices[0].label, "Start of care");

  const SpecDictionaryEntry& checklist = parsed->entries.at("A1005");
  EXPECT_EQ(checklist.cms->length, 0);  // "abc" is no number
  EXPECT_TRUE(checklist.cms->rfas.empty());
  ASSERT_EQ(checklist.cms->choices.size(), 200u);
  EXPECT_EQ(checklist.cms->choices.back().code, "199");
  EXPECT_EQ(parsed->entries.at("LOWER_FILLER").cms->kind, "filler");

  // Comparing the whole text fixes the member order and shows that the empty type and the unset
  // constraints are left out.
  EXPECT_EQ(toJson(reason).dump(),
            R"({"cms":{"dbId":"DB_M0100_ASSMT_REASON","section":"A","kind":"Code","length":2,"rfas":["01","03","XX"],)"
            R"("choices":[{"code":"01","label":"Start of care"},{"code":"03","label":"Resumption"}]},)"
            R"("evidenceKind":"cms-item-master","tag":"M0100_ASSMT_REASON","description":"Label M0100_ASSMT_REASON",)"
            R"("source":"Official CMS CSV package / itm_mstr.csv"})");
}

TEST(ParseCmsCsv, RefusesBadTables) {
  struct Case { std::string master, values, message; };
  // Ids that differ only in case are duplicates. A length must lie between 0 and 10000, and one
  // too large for an integer is refused, whereas text such as abc is read as 0. A missing id
  // column in either table is a header error.
  const Case cases[] = {
      {kMasterHeader + masterRow("m0100_assmt_reason", "Code") + masterRow("M0100_ASSMT_REASON", "Code"), kValuesHeader + "X,1,a\r\n",
       "duplicate CMS item M0100_ASSMT_REASON"},
      {kMasterHeader + masterRow("A0810", "Code", "10001"), kValuesHeader + "X,1,a\r\n", "invalid CMS field length"},
      {kMasterHeader + masterRow("A0810", "Code", "-1"), kValuesHeader + "X,1,a\r\n", "invalid CMS field length"},
      {kMasterHeader + masterRow("A0810", "Code", "99999999999999999999"), kValuesHeader + "X,1,a\r\n", "invalid CMS field length"},
      {"id,itm_type_cd\r\nA0810,Code\r\n", kValuesHeader + "X,1,a\r\n", "CMS item/values CSV headers not recognized"},
      {kMasterHeader + masterRow("A0810", "Code"), "val_id,val_txt\r\n1,a\r\n", "CMS item/values CSV headers not recognized"},
      {kMasterHeader, kValuesHeader + "X,1,a\r\n", "invalid CMS CSV length"},
  };
  for (const auto& c : cases) {
    auto r = parseCMSCSV(c.master, c.values, "src");
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, c.message);
  }
  // 10000 is the largest length accepted. The values row has no id, so it adds no choice, but it
  // meets the need for one data row.
  auto tenThousand = parseCMSCSV(kMasterHeader + masterRow("A0810", "Code", "10000"), kValuesHeader + ",1,a\r\n", "src");
  ASSERT_TRUE(tenThousand);
  EXPECT_EQ(tenThousand->entries.at("A0810").cms->length, 10000);
}

TEST(ParseCmsCsv, ReadsTheRealCmsTables) {
  const std::string masterPath = testing::sharedCmsPath("itm_mstr.csv"), valuesPath = testing::sharedCmsPath("itm_val.csv");
  HALVANE_REQUIRE_INPUT(masterPath);
  HALVANE_REQUIRE_INPUT(valuesPath);
  // A missing table throws, so it cannot pass for an empty one.
  EXPECT_THROW(testing::sharedCmsFile("no-such-table.csv"), std::runtime_error);
  auto parsed = parseCMSCSV(testing::sharedCmsFile("itm_mstr.csv"), testing::sharedCmsFile("itm_val.csv"), "pkg");
  ASSERT_TRUE(parsed) << parsed.error().message;
  // The counts are tied to these exact tables and have to be updated together with them. Of 733
  // item rows, 441 become entries.
  EXPECT_EQ(parsed->entries.size(), 441u);
  EXPECT_EQ(parsed->masterRows, 733);
  EXPECT_EQ(parsed->valueRows, 2121);
  const auto& reason = parsed->entries.at("M0100_ASSMT_REASON");
  EXPECT_EQ(reason.cms->dbId, "RSN_FOR_ASMT_CD");
  EXPECT_EQ(reason.cms->kind, "Code");
  EXPECT_EQ(reason.cms->length, 2);
  // The values table is Windows-1252: its curly quotes arrive as the right characters.
  bool curly = false;
  // One label containing the opening curly quote is enough; the search is for its UTF-8 bytes.
  for (const auto& c : parsed->entries.at("C0400A").cms->choices) curly = curly || c.label.find("\u201C") != std::string::npos;
  EXPECT_TRUE(curly);
}

}  // namespace
}  // namespace halvane::spec
