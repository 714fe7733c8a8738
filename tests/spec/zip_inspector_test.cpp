/*
 * Runs inspectSyntheticZIP over archives built in memory and compares the findings, their order
 * and the per-file figures with exact expectations. The cases follow the inspection inwards: first
 * the archive and its name, then each entry's name, size and data, then the XML text, and last the
 * record's items against the field index. A fault at an outer level keeps the inner checks from
 * running, so a case must be valid up to the level it tests. Most cases therefore start from a
 * passing record and change one thing.
 */
#include "spec/zip_inspector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "util/json_writer.h"
#include "util/zip_reader.h"
#include "zip_builder.h"

namespace halvane::spec {
namespace {

using testing::assessmentXml;
using testing::buildZip;
using testing::Items;
using testing::ZipEntry;

// The lab's fictional start-of-care record, in record order.
Items labFixture(const std::string& rfa) {
  // The file is opened through the source directory macro, so the working directory does not
  // matter. If it cannot be read, the text is empty and the JSON parser throws, which fails the
  // test.
  std::ifstream in(HALVANE_SOURCE_DIR "/web/pass3_fixtures.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto fixtures = nlohmann::json::parse(text.str());
  auto index = cmsFieldIndex();
  Items items;
  // The order comes from the field index and not from the JSON object, because the inspector
  // reports items that are out of order. Fields without a fixture value are skipped.
  for (const CmsFieldMeta* f : fieldsInOrder(*index, rfa)) {
    auto it = fixtures.at(rfa).find(f->tag);
    if (it != fixtures.at(rfa).end()) items.emplace_back(f->tag, it->get<std::string>());
  }
  return items;
}

// Keeps the report's order and repeats, so comparing the result with a list checks which findings
// came, how many and in what sequence.
std::vector<std::string> codes(const ZipInspection& r) {
  std::vector<std::string> out;
  for (const auto& i : r.issues) out.push_back(i.code);
  return out;
}

// The archive name and the default entry name satisfy the outer checks, so the findings come from
// the XML alone.
ZipInspection inspectOne(const std::string& xml, const std::string& name = "SYN-1.xml") {
  return inspectSyntheticZIP(buildZip({{.name = name, .data = xml, .deflate = true}}), "SYN-test.zip");
}

TEST(ZipInspector, LabFixturePassesEveryShapeCheck) {
  const Items items = labFixture("01");
  ASSERT_EQ(items.size(), 292u);
  // The two entries also cover both storage forms, deflated and stored, and both letter cases of
  // the extension. The archive name syn-test.ZIP shows that its prefix and extension are matched
  // without regard to case.
  const std::string zip = buildZip({{.name = "SYN-01.xml", .data = assessmentXml(items), .deflate = true},
                                    {.name = "SYN-02.XML", .data = assessmentXml(testing::passingItems("03"))}});
  const ZipInspection r = inspectSyntheticZIP(zip, "syn-test.ZIP");
  EXPECT_EQ(codes(r), std::vector<std::string>{});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, "SHAPE_CHECKS_PASSED_NOT_IQIES");
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_EQ(r.files[0].itemCount, 292);
  EXPECT_EQ(r.files[0].expectedActive, 292);
  EXPECT_EQ(r.files[0].missingActive, 0);
  EXPECT_EQ(r.files[0].rfa, "01");
  // The expected count depends on each record's own reason for assessment: 292 fields for 01 but
  // 268 for 03.
  EXPECT_EQ(r.files[1].expectedActive, 268);

  const std::string json = util::writeJson(toJson(r));
  // The text is matched in two pieces because the size and the file list between them depend on
  // the archive. The tail pins cmsReady to false even though ok is true.
  EXPECT_TRUE(json.starts_with(R"({"ok":true,"status":"SHAPE_CHECKS_PASSED_NOT_IQIES","size":)")) << json;
  EXPECT_NE(json.find(R"("issues":[],"cmsReady":false,"noSubmission":true,"reference":"CMS OASIS-E2 v3.02.0 ZIP/XML overview §9 and item/values CSVs","note":"Synthetic-only engineering audit; does not evaluate all CMS edit rules, file acceptance, patient data, or iQIES transmission."})"),
            std::string::npos);
}

TEST(ZipInspector, ArchiveChecks) {
  const std::string good = buildZip({{.name = "SYN-1.xml", .data = assessmentXml(testing::passingItems())}});
  std::vector<ZipEntry> tooMany;
  // One entry above the limit of 200. The entries are empty, yet the count is the only finding, so
  // it is checked before any entry is read.
  for (int i = 0; i < 201; ++i) tooMany.push_back({.name = "SYN-" + std::to_string(i) + ".xml"});
  struct Case { const char* label; std::string zip, name, code, message; };
  // In the 261-byte name, the prefix takes 4 bytes, the letters 253 and the extension 4. The
  // truncated directory loses its last 10 bytes while the end record still states the full size,
  // which makes the two disagree.
  const Case cases[] = {
      {"empty", "", "SYN-a.zip", "ZIP_SIZE", "ZIP must be nonempty and no more than 5 MiB for this local test."},
      {"too large", std::string(kTestZipMaxBytes + 1, '\0'), "SYN-a.zip", "ZIP_SIZE", "ZIP must be nonempty and no more than 5 MiB for this local test."},
      {"no SYN- prefix", good, "TEST.zip", "SYNTHETIC_ONLY", "Test filename must begin SYN-, use .zip, contain no path and be at most 260 characters."},
      {"a path", good, "SYN-a/b.zip", "SYNTHETIC_ONLY", "Test filename must begin SYN-, use .zip, contain no path and be at most 260 characters."},
      {"backslash", good, "SYN-a\\b.zip", "SYNTHETIC_ONLY", "Test filename must begin SYN-, use .zip, contain no path and be at most 260 characters."},
      {"not .zip", good, "SYN-a.xml", "SYNTHETIC_ONLY", "Test filename must begin SYN-, use .zip, contain no path and be at most 260 characters."},
      {"261 bytes", good, "SYN-" + std::string(253, 'a') + ".zip", "SYNTHETIC_ONLY", "Test filename must begin SYN-, use .zip, contain no path and be at most 260 characters."},
      {"not a zip", "PK garbage", "SYN-a.zip", "ZIP_PARSE", "not a ZIP archive (no end of central directory record)"},
      {"truncated directory", buildZip({{.name = "SYN-1.xml", .data = "x"}, {.name = "SYN-2.xml", .data = "y"}}, {.cutCentralDirectory = 10}),
       "SYN-a.zip", "ZIP_PARSE", "damaged ZIP archive: its central directory is inconsistent"},
      {"no entries", buildZip({}), "SYN-a.zip", "ZIP_FILES", "ZIP must contain 1 to 200 XML files."},
      {"201 entries", buildZip(tooMany), "SYN-a.zip", "ZIP_FILES", "ZIP must contain 1 to 200 XML files."},
  };
  // An archive-level fault gives exactly one finding, filed under the archive's own name, and no
  // file results. The size is still reported, even for the empty input.
  for (const auto& c : cases) {
    const ZipInspection r = inspectSyntheticZIP(c.zip, c.name);
    ASSERT_EQ(r.issues.size(), 1u) << c.label;
    EXPECT_EQ(r.issues[0].code, c.code) << c.label;
    EXPECT_EQ(r.issues[0].message, c.message) << c.label;
    EXPECT_EQ(r.issues[0].file, c.name) << c.label;
    EXPECT_EQ(r.issues[0].severity, "error");
    EXPECT_EQ(r.status, "BLOCKED");
    EXPECT_TRUE(r.files.empty());
    EXPECT_EQ(r.size, static_cast<std::int64_t>(c.zip.size()));
  }
  EXPECT_TRUE(inspectSyntheticZIP(good, "SYN-" + std::string(252, 'a') + ".zip").ok);  // 260 bytes
  // The third argument replaces the field index with a failed load. The report gives a fixed
  // message and does not pass on the text of the underlying error.
  const ZipInspection noIndex = inspectSyntheticZIP(good, "SYN-a.zip", std::unexpected(makeError("gone")));
  EXPECT_EQ(codes(noIndex), std::vector<std::string>{"SOURCE"});
  EXPECT_EQ(noIndex.issues[0].message, "Bundled official item reference missing or unreadable.");
}

TEST(ZipInspector, HostileArchivesAnswerWithoutInflatingThem) {
  std::uint32_t crc = 0;
  // The matching checksum is kept so that a case built on this stream cannot fail merely because
  // its CRC is wrong.
  const std::string bomb = testing::deflatedZeros(1024, &crc);  // about 1 MiB inflating to 1 GiB
  const std::string xml = assessmentXml(testing::passingItems());
  // 65,535 directory entries with no data behind them.
  std::vector<ZipEntry> many;
  // 65,535 is the largest count the 16-bit field of the end record can hold. The directory alone
  // takes about 3.3 MB; local headers would bring the archive to about 5.6 MB, over the 5 MiB
  // limit, and ZIP_SIZE would be reported instead of ZIP_FILES. That is why this archive is
  // written with centralOnly.
  for (int i = 0; i < 65535; ++i) many.push_back({.name = std::to_string(i)});
  struct Case { const char* label; std::string zip; std::vector<std::string> codes; };
  // The same stream is refused in two ways: a declared size of 1 GiB is rejected as a size, while
  // a declared 1024 bytes passes that check and fails when the data turns out longer. Data shorter
  // than declared fails in reading too. The NUL name passes its length of 10 explicitly, since
  // otherwise the string would end at SYN-1.
  const Case cases[] = {
      {"bomb declared", buildZip({{.name = "SYN-bomb.xml", .method = 8, .declaredSize = 1u << 30, .rawData = bomb, .crc = crc}}), {"XML_SIZE"}},
      {"bomb declared small", buildZip({{.name = "SYN-bomb.xml", .method = 8, .declaredSize = 1024, .rawData = bomb, .crc = crc}}), {"XML_READ"}},
      {"declared larger than the data", buildZip({{.name = "SYN-1.xml", .data = xml, .deflate = true, .declaredSize = static_cast<std::uint32_t>(xml.size() + 10)}}), {"XML_READ"}},
      {"65,535 entries", buildZip(many, {.centralOnly = true}), {"ZIP_FILES"}},
      {"dot-dot", buildZip({{.name = "../SYN-1.xml", .data = xml}}), {"XML_NAME"}},
      {"absolute", buildZip({{.name = "/SYN-1.xml", .data = xml}}), {"XML_NAME"}},
      {"NUL", buildZip({{.name = std::string("SYN-1\0.xml", 10), .data = xml}}), {"XML_NAME"}},
      {"symlink", buildZip({{.name = "SYN-1.xml", .data = "/etc/passwd", .unixMode = 0120777}}), {"ZIP_METHOD"}},
      {"unsupported method", buildZip({{.name = "SYN-1.xml", .data = xml, .method = 14}}), {"ZIP_METHOD"}},
      {"nested zip", buildZip({{.name = "SYN-inner.zip", .data = buildZip({{.name = "SYN-1.xml", .data = xml}})}}), {"XML_NAME"}},
      {"bad CRC", buildZip({{.name = "SYN-1.xml", .data = xml, .crc = 7}}), {"XML_READ"}},
      // A second directory in the comment must not lend the checks a name the data does not have.
      {"hidden directory", testing::buildZipWithHiddenDirectory({{.name = "evil/../SYN-1.xml", .data = xml}}, {"SYN-1.xml"}), {"ZIP_PARSE"}},
  };
  for (const auto& c : cases) {
    const ZipInspection r = inspectSyntheticZIP(c.zip, "SYN-hostile.zip");
    EXPECT_EQ(codes(r), c.codes) << c.label;
    EXPECT_FALSE(r.ok) << c.label;
  }
  // The same hidden directory naming the entries as they are changes nothing.
  EXPECT_TRUE(inspectSyntheticZIP(testing::buildZipWithHiddenDirectory({{.name = "SYN-1.xml", .data = xml}}, {"SYN-1.xml"}),
                                  "SYN-hostile.zip").ok);
  EXPECT_EQ(inspectSyntheticZIP(testing::buildZipWithHiddenDirectory({{.name = "../SYN-1.xml", .data = xml}}, {"SYN-1.xml"}),
                                "SYN-hostile.zip").issues[0].message,
            util::kAmbiguousZip);
  // Here the deflated data is an ordinary record and only the declared size of 10 is wrong, so the
  // size mismatch alone is enough to stop the read.
  const std::string smaller = buildZip({{.name = "SYN-1.xml", .data = xml, .deflate = true, .declaredSize = 10}});
  const ZipInspection r = inspectSyntheticZIP(smaller, "SYN-hostile.zip");
  EXPECT_EQ(codes(r), std::vector<std::string>{"XML_READ"});
  EXPECT_EQ(r.issues[0].message, "Unable to read bounded XML fixture.");
}

// A file that repeats one unknown item: every repeat is an unknown tag and, after the first, a
// repeated item.
std::string repeatedItems(std::size_t count) {
  // The root is the right one and the elements are empty, so the repeated element is the only
  // source of findings.
  std::string xml = "<ASSESSMENT>";
  for (std::size_t i = 0; i < count; ++i) xml += "<X/>";
  return xml + "</ASSESSMENT>";
}

TEST(ZipInspector, RepeatedFaultsAreCountedNotListed) {
  // Each file lists the first findings of each code, then one finding that counts the rest.
  std::vector<ZipEntry> two;
  for (const char* name : {"SYN-1.xml", "SYN-2.xml"}) two.push_back({.name = name, .data = repeatedItems(3000), .deflate = true});
  const ZipInspection perFile = inspectSyntheticZIP(buildZip(two), "SYN-repeats.zip");
  // 3000 elements give 3000 unknown tags and 2999 repeats. With 50 of each listed, 2950 and 2949
  // remain for the two counting findings, so each file contributes 102 and the report holds 204.
  ASSERT_EQ(perFile.issues.size(), 2 * (2 * kFindingsPerCodeMax + 2));
  for (std::size_t file = 0; file < 2; ++file) {
    const ZipIssue* first = &perFile.issues[file * (2 * kFindingsPerCodeMax + 2)];
    // The first element can only be unknown. The second is both repeated and unknown, and its
    // repeat is reported first, so the two codes alternate from the start.
    EXPECT_EQ(first[0].code, "UNKNOWN_TAG");
    EXPECT_EQ(first[1].code, "DUPLICATE_TAG");
    // The counting findings follow the 100 listed ones, at positions 100 and 101 of the file's
    // block, in the order in which their codes first appeared.
    const ZipIssue& unknownMore = first[2 * kFindingsPerCodeMax];
    const ZipIssue& repeatedMore = first[2 * kFindingsPerCodeMax + 1];
    EXPECT_EQ(unknownMore.file, two[file].name);
    EXPECT_EQ(unknownMore.code, "UNKNOWN_TAG");
    EXPECT_EQ(unknownMore.message, "\u2026 and 2950 more findings of this kind in this file.");
    EXPECT_EQ(repeatedMore.code, "DUPLICATE_TAG");
    EXPECT_EQ(repeatedMore.message, "\u2026 and 2949 more findings of this kind in this file.");
  }
  EXPECT_FALSE(perFile.ok);
  EXPECT_EQ(perFile.files.size(), 2u);

  // The report as a whole stops listing at its cap and ends with one finding for the rest.
  // Sixty files of 1999 findings each, 102 listed per file: 49 files and two findings of the
  // fiftieth fill the 5000, leaving 1997 + 10 * 1999 findings.
  std::vector<ZipEntry> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back({.name = "SYN-" + std::to_string(i) + ".xml", .data = repeatedItems(1000), .deflate = true});
  const ZipInspection capped = inspectSyntheticZIP(buildZip(sixty), "SYN-repeats.zip");
  // The extra one is the closing finding, which comes on top of the cap. The counting findings of
  // the first 49 files use up places under the cap, and what they stand for is not counted again
  // in the final 21987.
  ASSERT_EQ(capped.issues.size(), kFindingsReportMax + 1);
  EXPECT_EQ(capped.issues.back().file, "SYN-repeats.zip");
  EXPECT_EQ(capped.issues.back().code, "MORE_FINDINGS");
  EXPECT_EQ(capped.issues.back().message, "\u2026 and 21987 more findings; the first 5000 are listed.");
  // Reaching the cap stops the listing but not the inspection, so all sixty files still have their
  // results.
  EXPECT_EQ(capped.files.size(), 60u);
  EXPECT_LT(util::writeJson(toJson(capped)).size(), 1'000'000u);

  // Different entries of the same name are capped each on its own.
  std::vector<ZipEntry> badNames(120, ZipEntry{.name = "bad.txt", .data = "x"});
  // If the cap went by file name, these 120 entries would share one allowance and shrink to 50
  // findings and a count.
  const ZipInspection names = inspectSyntheticZIP(buildZip(badNames), "SYN-names.zip");
  EXPECT_EQ(names.issues.size(), 120u);
}

TEST(ZipInspector, EntryChecks) {
  const std::string xml = assessmentXml(testing::passingItems());
  // Exactly 1 MiB, the largest size an entry may have; SYN-big.xml declares one byte more and is
  // refused.
  const std::string mib(1 << 20, ' ');
  // The total counts the entries that were accepted. SYN-1.xml and four blank files stay under 5
  // MiB, and the fifth blank file goes over it by the size of SYN-1.xml. Had SYN-big.xml been
  // counted, the limit would already have been passed at SYN-d.xml.
  const std::string zip = buildZip({
      {.name = "folder/SYN-1.xml", .data = xml},
      {.name = "SYN-X.xml/"},
      {.name = ".SYN-1.xml", .data = xml},
      {.name = "SYN-1.txt", .data = xml},
      {.name = "SYN-1.xml", .data = xml},
      {.name = "syn-1.XML", .data = xml},
      {.name = "SYN-big.xml", .data = "", .declaredSize = (1u << 20) + 1},
      {.name = "SYN-a.xml", .data = mib, .deflate = true},
      {.name = "SYN-b.xml", .data = mib, .deflate = true},
      {.name = "SYN-c.xml", .data = mib, .deflate = true},
      {.name = "SYN-d.xml", .data = mib, .deflate = true},
      {.name = "SYN-e.xml", .data = mib, .deflate = true},  // the running total passes 5 MiB here
      {.name = "SYN-never.xml", .data = "never examined"},
  });
  const ZipInspection r = inspectSyntheticZIP(zip, "SYN-entries.zip");
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& i : r.issues) {
    // The blank files are not XML and raise these two codes. They are filtered out because this
    // test is about the entries, not their content.
    if (i.code != "MALFORMED_XML" && i.code != "STRUCTURE") got.emplace_back(i.file, i.code);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"folder/SYN-1.xml", "XML_NAME"}, {"SYN-X.xml/", "XML_NAME"}, {".SYN-1.xml", "XML_NAME"},
                     {"SYN-1.txt", "XML_NAME"}, {"syn-1.XML", "DUPLICATE_FILE"}, {"SYN-big.xml", "XML_SIZE"},
                     {"SYN-e.xml", "TOTAL_SIZE"}}));
  // Passing the total ends the loop over the entries, so the last one gets neither a finding nor a
  // file result.
  for (const auto& i : r.issues) EXPECT_NE(i.file, "SYN-never.xml");
  // Entries refused by name, as duplicates or by size get no file result. syn-1.XML counts as a
  // duplicate because names are compared without regard to case, whereas folder/SYN-1.xml was
  // refused earlier and does not block SYN-1.xml.
  ASSERT_EQ(r.files.size(), 5u);  // SYN-1.xml and the four blank files that fit under the total
  EXPECT_EQ(r.files[0].filename, "SYN-1.xml");
  EXPECT_EQ(r.files[0].expectedActive, 292);
}

TEST(ZipInspector, XmlScanFindings) {
  const Items base = testing::passingItems();
  // For faults in a value: the change is made to a copy of the items, so base stays intact for the
  // next case.
  auto withItem = [&base](const std::string& tag, const std::string& value) {
    Items items = base;
    testing::setItem(items, tag, value);
    return assessmentXml(items);
  };
  // For faults in the markup that a list of items cannot express. Only the first occurrence is
  // changed, and from must occur in the text, since replace throws when find has returned npos.
  auto replaced = [&base](const std::string& from, const std::string& to) {
    std::string xml = assessmentXml(base);
    xml.replace(xml.find(from), from.size(), to);
    return xml;
  };
  struct Case { const char* label; std::string xml; std::vector<std::string> codes; };
  // The lower-case root needs both tags changed. The closing tag is 13 characters long and starts
  // 14 from the end, before one last character; the offset from the unchanged text still fits
  // because both spellings are equally long. A value of 101 characters breaks both the general cap
  // and the item's own length, while 21 breaks only the latter. Blanks count towards the length,
  // so " 1 " is reported as too long and not as a wrong code.
  const Case cases[] = {
      {"undeclared entity", replaced("<B0200>", "<B0200>&nbsp;"), {"MALFORMED_XML", "STRUCTURE"}},
      {"latin-1", replaced("US-ASCII", "ISO-8859-1"), {"MALFORMED_XML", "STRUCTURE"}},
      {"doctype", replaced("<ASSESSMENT>", "<!DOCTYPE ASSESSMENT><ASSESSMENT>"), {"DTD"}},
      {"root namespace", replaced("<ASSESSMENT>", "<ASSESSMENT xmlns:x=\"urn:x\">"), {"ROOT"}},
      {"root attribute", replaced("<ASSESSMENT>", "<ASSESSMENT id=\"1\">"), {"ROOT"}},
      {"lower-case root", replaced("<ASSESSMENT>", "<assessment>").replace(assessmentXml(base).size() - 14, 13, "</assessment>"), {"ROOT"}},
      {"LOINC attributes", replaced("<B0200>", "<B0200 LOINC_ITEM=\"1\" LOINC_RESP=\"2\">"), {}},
      {"other attribute", replaced("<B0200>", "<B0200 x=\"1\" y=\"2\">"), {"ATTR", "ATTR"}},
      {"nested element", replaced("<B0200>", "<B0200><X/>"), {"NESTING"}},
      {"stray text", replaced("<B0200>", "stray<B0200>"), {"TEXT"}},
      {"two roots", assessmentXml(base) + "<ASSESSMENT><B0200>0</B0200></ASSESSMENT>", {"DUPLICATE_TAG", "STRUCTURE"}},
      {"lower-case tag", replaced("<B0200>0</B0200>", "<b0200>0</b0200>"), {"TAG", "UNKNOWN_TAG"}},
      {"duplicate tag", replaced("<B0200>", "<B0200>0</B0200><B0200>"), {"DUPLICATE_TAG"}},
      {"value cap", withItem("M0020_PAT_ID", std::string(101, 'x')), {"VALUE_LEN", "ITEM_LEN"}},
      {"unknown tag", replaced("<B0200>", "<ZZZ_NOT_A_FIELD>1</ZZZ_NOT_A_FIELD><B0200>"), {"UNKNOWN_TAG"}},
      {"too long", withItem("M0020_PAT_ID", std::string(21, 'x')), {"ITEM_LEN"}},
      {"not a code", withItem("B0200", "7"), {"ITEM_CODE"}},
      {"blanks around a code", withItem("B0200", " 1 "), {"ITEM_LEN"}},
      {"empty", "<ASSESSMENT></ASSESSMENT>", {"STRUCTURE"}},
  };
  for (const auto& c : cases) {
    const ZipInspection r = inspectOne(c.xml);
    EXPECT_EQ(codes(r), c.codes) << c.label;
    ASSERT_EQ(r.files.size(), 1u) << c.label;
    // A finding from the XML scan stops the record checks, so the item count stays 0. The LOINC
    // attributes are allowed and leave no finding, which is why that case is exempt.
    if (!c.codes.empty()) {
      EXPECT_EQ(r.files[0].itemCount, 0) << c.label;
    }
  }
  const ZipInspection latin = inspectOne(replaced("US-ASCII", "ISO-8859-1"));
  EXPECT_NE(latin.issues[0].message.find("unsupported XML charset ISO-8859-1"), std::string::npos);
  // The accented letter is two bytes in UTF-8. This finding, unlike those in the table, does not
  // stop the record from being measured.
  const ZipInspection accented = inspectOne(withItem("M0020_PAT_ID", "Jos\u00e9"));
  EXPECT_EQ(codes(accented), std::vector<std::string>{"ASCII"});
  EXPECT_EQ(accented.files[0].itemCount, 292);  // still measured by the XML checks
}

TEST(ZipInspector, RecordChecks) {
  const Items base = testing::passingItems();
  auto with = [&base](std::initializer_list<std::pair<std::string, std::string>> changes) {
    Items items = base;
    for (const auto& [tag, value] : changes) testing::setItem(items, tag, value);
    return items;
  };
  Items missingFive = base;
  for (const char* tag : {"B0200", "C0100", "A1005A", "A1010A", "B1000"}) testing::removeItem(missingFive, tag);
  Items reordered = base;
  // Two neighbours trade places, and the record gets one ORDER finding, not one for each item
  // moved.
  std::swap(reordered[20], reordered[21]);
  Items noReason = base;
  testing::removeItem(noReason, "M0100_ASSMT_REASON");

  struct Case { const char* label; Items items; std::vector<std::string> codes; std::string rfa; };
  // The expected reason is empty in two cases: where the item is absent, and where " 01 " fails
  // the length check before the record is measured. The later faults leave the reason readable, so
  // it is still reported.
  const Case cases[] = {
      {"no reason", noReason, {"RFA_MISSING"}, ""},
      {"reason with blanks", with({{"M0100_ASSMT_REASON", " 01 "}}), {"ITEM_LEN"}, ""},
      {"version", with({{"SPEC_VRSN_CD", "3.01"}}), {"VERSION"}, "01"},
      {"subset", with({{"ITM_SBST_CD", "03"}}), {"SUBSET", "TRANSACTION"}, "01"},
      {"correction on a new record", with({{"CORRECTION_NUM", "01"}}), {"TRANSACTION"}, "01"},
      {"one-digit correction", with({{"CORRECTION_NUM", "0"}}), {}, "01"},
      {"order", reordered, {"ORDER"}, "01"},
      {"missing five", missingFive, {"MISSING_ACTIVE", "MISSING_ACTIVE", "MISSING_ACTIVE", "MISSING_ACTIVE_SUMMARY"}, "01"},
  };
  for (const auto& c : cases) {
    const ZipInspection r = inspectOne(assessmentXml(c.items));
    EXPECT_EQ(codes(r), c.codes) << c.label;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].rfa, c.rfa) << c.label;
  }
  // Three missing items are named and the fourth finding gives the total. The file's figures are
  // not cut short: 5 are missing and 292 - 5 = 287 are present.
  const ZipInspection five = inspectOne(assessmentXml(missingFive));
  EXPECT_EQ(five.issues[3].message, "5 active CMS items missing in total; first three listed.");
  EXPECT_EQ(five.files[0].missingActive, 5);
  EXPECT_EQ(five.files[0].itemCount, 287);
  EXPECT_EQ(five.issues[0].message.rfind("Active CMS tag absent: ", 0), 0u);

  // The shipped index already refuses every other reason code; an index without codes for the
  // reason shows the reason check itself, which names the value and stops before measuring.
  EXPECT_EQ(codes(inspectOne(assessmentXml(with({{"M0100_ASSMT_REASON", "02"}})))), std::vector<std::string>{"ITEM_CODE"});
  CmsFieldIndex small;
  // With no choices the value 02 passes the item check, and with no rfas the index has no fields
  // for that reason. Only the reason check is left to object.
  small["M0100_ASSMT_REASON"] = CmsFieldMeta{.tag = "M0100_ASSMT_REASON", .kind = "Text", .length = 2, .order = 1, .rfas = {}, .choices = {}};
  std::vector<ZipIssue> issues;
  // Findings are added to the vector given here, so it must outlive this object. Calling the XML
  // inspection directly also bypasses the archive checks.
  ZipFindings findings(issues);
  const ZipRecord record = inspectAssessmentXML("<ASSESSMENT><M0100_ASSMT_REASON>02</M0100_ASSMT_REASON></ASSESSMENT>",
                                                "SYN-1.xml", small, findings);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].code, "RFA_INVALID");
  EXPECT_EQ(issues[0].message, "Unsupported synthetic assessment type.");
  // The refused reason is kept in the result and the single item is counted, but no fields are
  // expected because the inspection stops there.
  EXPECT_EQ(record.rfa, "02");
  EXPECT_EQ(record.itemCount, 1);
  EXPECT_EQ(record.expectedActive, 0);
}

TEST(ZipInspector, InactivationIsMeasuredAgainstTheInactivationFields) {
  // The items are laid out for the inactivation set, XX, and then given a real reason, 01.
  // Transaction type 3 makes the inspector expect the 27 inactivation fields instead of the 292 of
  // reason 01.
  Items items = testing::passingItems("XX");
  testing::setItem(items, "TRANS_TYPE_CD", "3");
  testing::setItem(items, "CORRECTION_NUM", "01");
  testing::setItem(items, "M0100_ASSMT_REASON", "01");
  testing::setItem(items, "M0906_DC_TRAN_DTH_DT", "^");
  const ZipInspection clean = inspectOne(assessmentXml(items));
  EXPECT_EQ(codes(clean), std::vector<std::string>{});
  EXPECT_EQ(clean.files[0].expectedActive, 27);

  Items extra = items;
  // The item goes in just before the last one. B0200 belongs to an ordinary 01 record but not to
  // an inactivation, and the message names the record's own reason, 01, not XX. Only the first
  // finding is checked, so others may follow it.
  extra.emplace(extra.end() - 1, "B0200", "0");
  const ZipInspection inactive = inspectOne(assessmentXml(extra));
  ASSERT_FALSE(inactive.issues.empty());
  EXPECT_EQ(inactive.issues[0].code, "INACTIVE");
  EXPECT_EQ(inactive.issues[0].message, "Item B0200 is inactive for RFA 01");
}

}  // namespace
}  // namespace halvane::spec
