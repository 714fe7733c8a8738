/*
 * Checks the import of a reference ZIP, from raw bytes to the stored record. The first tests call
 * inspectSpecArchive, which lists the files, reads tables, schemas and the CMS item files, looks
 * one level into an embedded ZIP, and returns a package with its dictionary and notes; many of the
 * inputs are built to hit a limit or be refused. The SpecStore tests then run importSpecPackage,
 * which also saves the package, compares it with the one stored before and writes an audit record.
 */
#include "spec/spec_import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fixtures.h"
#include "support/fault_injection.h"
#include "spec/cms_csv.h"
#include "util/json_writer.h"
#include "util/zip_reader.h"
#include "zip_builder.h"
#include "support/isolated_config.h"

namespace halvane::spec {
namespace {

namespace fs = std::filesystem;
using testing::buildZip;
using testing::ZipEntry;

// The store's protection key lives under the user's configuration folder: these tests use their
// own key in a private folder removed when the program ends.
const bool kIsolatedConfig = testing::isolateConfigFolder("halvane-spec-config");

std::vector<std::string> notes(const SpecPackage& p) { return p.dictionaryNotes; }

// The pointer leads into the package's own dictionary, so it is good only while that package
// lives; a missing tag gives null, which the tests also use to show that a tag was left out.
const SpecDictionaryEntry* find(const SpecPackage& p, const std::string& tag) {
  for (const auto& e : p.dictionary) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

TEST(SpecImport, RealisticPackage) {
  const std::string zip = testing::realisticPackage();
  auto p = inspectSpecArchive(zip, "C:\\Users\\dev\\Downloads\\oasis-e2-specs.zip");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->filename, "oasis-e2-specs.zip");
  EXPECT_EQ(p->sha256.size(), 64u);
  // The package is built from five entries, but docs/ is a folder and is not counted. Extensions
  // are counted in lower case, so Data_Dictionary.CSV falls under .csv.
  EXPECT_EQ(p->entries, 4);
  EXPECT_EQ(p->types, (std::map<std::string, std::int64_t>{{".csv", 1}, {".txt", 1}, {".xsd", 1}, {".zip", 1}}));
  EXPECT_EQ(p->embeddedZips, 1);
  EXPECT_EQ(p->cmsFields, 441);
  EXPECT_EQ(p->cmsMasterRows, 733);
  EXPECT_EQ(p->cmsValueRows, 2121);
  // The count covers Data_Dictionary.CSV; the CMS tables in the embedded ZIP are counted by their
  // rows above instead.
  EXPECT_EQ(p->dictionaryFiles, 1);
  EXPECT_EQ(p->schemaFiles, 1);
  ASSERT_EQ(p->listing.size(), 4u);
  // The entry was written with a backslash; the listing shows names with forward slashes.
  EXPECT_EQ(p->listing[0].name, "docs/README.txt");
  EXPECT_EQ(p->listing[0].kind, ".txt");
  ASSERT_TRUE(p->nestedListing);
  ASSERT_EQ(p->nestedListing->size(), 4u);  // the folder entry is not listed
  EXPECT_EQ((*p->nestedListing)[0].name, "oasis-e2-data-specs-v3.02.0.zip / tables/itm_mstr.csv");
  // A ZIP inside the embedded ZIP is listed but not opened: its deeper.xsd is not among the four
  // names and adds nothing to schemaFiles.
  EXPECT_EQ((*p->nestedListing)[3].name, "oasis-e2-data-specs-v3.02.0.zip / inner.zip");
  EXPECT_EQ((*p->nestedListing)[3].kind, ".zip");
  EXPECT_EQ(notes(*p),
            (std::vector<std::string>{
                "Parsed CMS itm_mstr.csv and itm_val.csv, including RFA flags and response codes. Full edits and "
                "iQIES XML are not validated."}));

  // CMS entries replace the table's and schema's candidates of the same tag (without constraints);
  // other candidates stay, merged with the schema's facets.
  const auto* cms = find(*p, "M0102_PHYSN_ORDRD_SOCROC_DT");
  ASSERT_TRUE(cms && cms->cms);
  EXPECT_FALSE(cms->constraints);
  EXPECT_EQ(cms->source, "Official CMS CSV package / itm_mstr.csv");
  // Both the table and the schema name J9999. The description comes from the table, while type,
  // source and evidence kind come from the schema.
  const auto* merged = find(*p, "J9999");
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->description, "A test item");
  EXPECT_EQ(merged->evidenceKind, "xsd-facets");
  EXPECT_EQ(merged->source, "schema/oasis.xsd");
  EXPECT_EQ(merged->type, "YesNo");
  EXPECT_EQ(find(*p, "J9998")->source, "Data_Dictionary.CSV");
  EXPECT_FALSE(find(*p, "ZZ_NOT_AN_ITEM"));
  // 441 CMS fields plus J9998 and J9999, which have no CMS entry.
  EXPECT_EQ(p->dictionary.size(), 443u);
  // Strictly ascending, so the dictionary is sorted and holds no tag twice.
  for (std::size_t i = 1; i < p->dictionary.size(); ++i) EXPECT_LT(p->dictionary[i - 1].tag, p->dictionary[i].tag);

  const auto j = toJson(*p);
  EXPECT_EQ(j.begin().key(), "cmsMasterRows");
  EXPECT_EQ(j["claim"], std::string(kSpecClaim));
}

TEST(SpecImport, ArchiveRefusals) {
  std::vector<ZipEntry> tooMany;
  for (int i = 0; i < 2001; ++i) tooMany.push_back({.name = "f" + std::to_string(i)});
  std::uint32_t crc = 0;
  // The argument counts MiB, so the data inflates to 1 GiB, the same size the bomb entry below
  // declares with 1u << 30.
  const std::string bomb = testing::deflatedZeros(1024, &crc);
  struct Case { const char* label; std::string zip; std::string message; };
  // One bad name refuses the whole archive, even beside a good file such as ok.csv. The NUL case
  // passes a length of 6 because a plain literal would end at the zero byte and leave the harmless
  // name "a". Method 8 is deflate in the ZIP format.
  const Case cases[] = {
      {"empty", "", "reference ZIP must be between 1 byte and 25 MB"},
      {"too large", std::string(kSpecArchiveMaxBytes + 1, 'x'), "reference ZIP must be between 1 byte and 25 MB"},
      {"not a zip", "hello", "invalid ZIP: not a ZIP archive (no end of central directory record)"},
      {"truncated directory", buildZip({{.name = "a.csv", .data = "x"}, {.name = "b.csv", .data = "y"}}, {.cutCentralDirectory = 20}),
       "invalid ZIP: damaged ZIP archive: its central directory is inconsistent"},
      {"no entries", buildZip({}), "ZIP contains an unsupported number of entries"},
      {"2001 entries", buildZip(tooMany), "ZIP contains an unsupported number of entries"},
      {"only folders", buildZip({{.name = "a/"}, {.name = "a/b/"}}), "ZIP contains no files"},
      {"dot-dot", buildZip({{.name = "ok.csv", .data = "x"}, {.name = "a/../b.csv", .data = "x"}}), "unsafe file path in ZIP"},
      {"backslash dot-dot", buildZip({{.name = "..\\b.csv", .data = "x"}}), "unsafe file path in ZIP"},
      {"absolute", buildZip({{.name = "/etc/passwd", .data = "x"}}), "unsafe file path in ZIP"},
      {"NUL", buildZip({{.name = std::string("a\0.csv", 6), .data = "x"}}), "unsafe file path in ZIP"},
      {"hidden directory", testing::buildZipWithHiddenDirectory({{.name = "ok.csv", .data = "x"}, {.name = "../evil.csv", .data = "x"}},
                                                                {"ok.csv", "evil.csv"}),
       "invalid ZIP: " + std::string(util::kAmbiguousZip)},
      {"bomb", buildZip({{.name = "bomb.csv", .method = 8, .declaredSize = 1u << 30, .rawData = bomb, .crc = crc}}),
       "ZIP uncompressed size exceeds safe inventory limit"},
  };
  for (const auto& c : cases) {
    auto r = inspectSpecArchive(c.zip, "x.zip");
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.message) << c.label;
  }
}

TEST(SpecImport, HostileEntriesAreListedButNotRead) {
  std::uint32_t crc = 0;
  const std::string bomb = testing::deflatedZeros(64, &crc);
  const std::string innerNested = buildZip({{.name = "itm_mstr.csv", .data = "x"}});
  // The second table holds 14 bytes but declares 1000, and it is left out of the dictionary
  // without failing the import. In the third, the octal mode 0120777 marks a symbolic link.
  const std::string zip = buildZip({
      // A table whose directory claims 100 bytes but inflates to 64 MiB: read no further than 101.
      {.name = "lying.csv", .method = 8, .declaredSize = 100, .rawData = bomb, .crc = crc},
      {.name = "short.csv", .data = "Item ID\nA0810\n", .declaredSize = 1000},
      {.name = "link.csv", .data = "Item\nA0810\n", .unixMode = 0120777},
      {.name = "packed.zip", .data = buildZip({{.name = "../evil.csv", .data = "Item\nB0200\n"},
                                               {.name = "nested.zip", .data = innerNested},
                                               {.name = "itm_mstr.csv", .data = "itm_id,itm_type_cd\nA,Code\n"}})},
  });
  auto p = inspectSpecArchive(zip, "");
  ASSERT_TRUE(p) << p.error().message;
  // An empty upload name is replaced by this fixed one.
  EXPECT_EQ(p->filename, "cms-reference.zip");
  EXPECT_EQ(p->entries, 4);
  // The listed size is the one the directory declares, not what the data inflates to.
  EXPECT_EQ(p->listing[0].size, 100u);
  // The symbolic link's text is only data: its table is read like any other.
  EXPECT_EQ(p->dictionaryFiles, 1);
  // Both lying.csv and short.csv are absent, and so is B0200 from ../evil.csv: an entry passed
  // over for its name is not read either. In the outer archive such a name would refuse the
  // import.
  ASSERT_EQ(p->dictionary.size(), 1u);
  EXPECT_EQ(p->dictionary[0].source, "link.csv");
  ASSERT_TRUE(p->nestedListing);
  ASSERT_EQ(p->nestedListing->size(), 2u);  // the unsafe inner name is passed over without a word
  EXPECT_EQ((*p->nestedListing)[0].name, "packed.zip / nested.zip");
  EXPECT_EQ(p->cmsFields, 0);  // an item master without a values table is not parsed
  EXPECT_TRUE(notes(*p).empty());  // that item master's header names no item column for the table reader
}

TEST(SpecImport, TableCandidates) {
  // The quotes around the first identifier are dropped and it is put in capitals. GG0130A1 starts
  // with two letters and D0150A1 has a digit in its suffix, so neither counts as an item.
  std::string late = "OASIS data dictionary\r\nrelease notes\r\nItem ID,Notes,Item Description\r\n"
                     "'m0100_assmt_reason', x ,  Reason for assessment  \r\nm0100,,lower case\r\nGG0130A1,,two letters\r\n"
                     "D0150A1,,digit suffix\r\n\"A0810\",,\"quoted, with comma\"\r\n";
  std::string noHeader;
  // 31 rows come first, which makes the header the 32nd record, and it is no longer looked for
  // there.
  for (int i = 0; i < 31; ++i) noHeader += "row " + std::to_string(i) + "\r\n";
  noHeader += "Item ID,Description\r\nA0810,x\r\n";
  // Both headers could name the item column. The first holds two identifiers, A0810 and A1005, and
  // the second three, so the second is used.
  const std::string twoColumns = "Item,XML element\r\nA0810,B0200\r\nnone,B0300\r\nA1005,B0400\r\n";
  const std::string tie = "Item,XML element\r\nA0810,B0200\r\n";
  // The 50 rows after the header choose the column, whatever the rows after them hold.
  std::string window = "Item,XML element\r\nA1000,none\r\n";
  for (int i = 1; i < 50; ++i) window += "none,none\r\n";
  for (int i = 0; i < 60; ++i) window += "none,B" + std::to_string(2000 + i) + "\r\n";
  window += "A1001,none\r\n";
  // 1000 commas make a record of 1001 fields. The whole table is then dropped, including A0810
  // from the row before.
  const std::string tooWide = "Item\r\nA0810\r\nA1000" + std::string(1000, ',') + "\r\n";
  // Rows 1 to 5999 repeat A1000 and B6000 is the first tag after them, so reading even one record
  // too many would add a second tag.
  std::string seven = "Item\r\n";
  for (int i = 1; i < 7000; ++i) seven += (i < 6000 ? "A1000" : "B" + std::to_string(i)) + "\r\n";

  struct Case { const char* label; std::string csv; std::vector<std::string> tags; std::vector<std::string> notes; };
  const Case cases[] = {
      {"header on the third row", late, {"A0810", "M0100", "M0100_ASSMT_REASON"}, {}},
      {"no header in 31 rows", noHeader, {}, {"No recognized data-dictionary CSV or XSD element candidates found; this is an archive inventory only."}},
      {"more matches win", twoColumns, {"B0200", "B0300", "B0400"}, {}},
      {"leftmost on a tie", tie, {"A0810"}, {}},
      {"the first 50 rows choose", window, {"A1000", "A1001"}, {}},
      {"a record of too many fields", tooWide, {}, {"No recognized data-dictionary CSV or XSD element candidates found; this is an archive inventory only."}},
      {"no identifiers", "Item\r\nnothing\r\n", {}, {"No recognized data-dictionary CSV or XSD element candidates found; this is an archive inventory only."}},
  };
  for (const auto& c : cases) {
    auto p = inspectSpecArchive(buildZip({{.name = "t.csv", .data = c.csv}}), "t.zip");
    ASSERT_TRUE(p) << c.label;
    std::vector<std::string> tags;
    for (const auto& e : p->dictionary) tags.push_back(e.tag);
    EXPECT_EQ(tags, c.tags) << c.label;
    EXPECT_EQ(p->dictionaryNotes, c.notes) << c.label;
  }
  auto p = inspectSpecArchive(buildZip({{.name = "t.csv", .data = late}}), "t.zip");
  EXPECT_EQ(find(*p, "M0100_ASSMT_REASON")->description, "Reason for assessment");
  EXPECT_EQ(find(*p, "A0810")->description, "quoted, with comma");
  EXPECT_EQ(find(*p, "A0810")->evidenceKind, "csv-header");

  auto big = inspectSpecArchive(buildZip({{.name = "big.csv", .data = seven, .deflate = true}}), "t.zip");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->dictionary.size(), 1u);  // 6000 records are read: the header and 5999 rows
  EXPECT_EQ(big->dictionary[0].tag, "A1000");
}

TEST(SpecImport, CandidateCapStopsTablesAndSchemasButNotCmsEntries) {
  std::string thousand = "Item\r\n";
  // 1200 different tags, of which the dictionary takes 1000. The cap is then full, so b.csv and
  // c.xsd are not read at all and do not show in the file counts.
  for (int i = 0; i < 1200; ++i) thousand += "A" + std::to_string(1000 + i) + "\r\n";
  const std::string master = "itm_id,itm_type_cd,fixed_rec_lngth\r\nZ9999,Code,1\r\n";
  const std::string zip = buildZip({
      {.name = "a.csv", .data = thousand},
      {.name = "b.csv", .data = "Item\r\nB0200\r\n"},
      {.name = "c.xsd", .data = R"(<s xmlns="http://www.w3.org/2001/XMLSchema"><element name="B0300"/></s>)"},
      {.name = "cms.zip", .data = buildZip({{.name = "itm_mstr.csv", .data = master}, {.name = "itm_val.csv", .data = "itm_id,val_id\r\nZ9999,1\r\n"}})},
  });
  auto p = inspectSpecArchive(zip, "t.zip");
  ASSERT_TRUE(p);
  // The 1000 capped candidates and Z9999, which comes from the CMS tables and is added in spite of
  // the cap.
  EXPECT_EQ(p->dictionary.size(), 1001u);
  EXPECT_FALSE(find(*p, "B0200"));
  EXPECT_FALSE(find(*p, "B0300"));
  EXPECT_TRUE(find(*p, "Z9999"));
  EXPECT_EQ(p->dictionaryFiles, 1);
  EXPECT_EQ(p->schemaFiles, 0);
}

TEST(SpecImport, SchemaNotesAndCmsFailures) {
  // The second schema is well formed but declares an encoding the reader does not take. TOTAL in
  // the third does not look like an item. In the CMS master, a0810 and A0810 are the same item
  // once put in capitals.
  const std::string zip = buildZip({
      {.name = "bad.xsd", .data = "<not closed>"},
      {.name = "latin.xsd", .data = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><s/>"},
      {.name = "empty.xsd", .data = R"(<s xmlns="http://www.w3.org/2001/XMLSchema"><element name="TOTAL"/></s>)"},
      {.name = "cms.zip", .data = buildZip({{.name = "itm_mstr.csv", .data = "itm_id,itm_type_cd\r\nA0810,Code\r\na0810,Code\r\n"},
                                            {.name = "itm_val.csv", .data = "itm_id,val_id\r\nA0810,1\r\n"}})},
  });
  auto p = inspectSpecArchive(zip, "t.zip");
  ASSERT_TRUE(p);
  // Only empty.xsd counts, since it could be parsed even though it added nothing. None of these
  // faults fails the import; they end up as notes, with the CMS one last.
  EXPECT_EQ(p->schemaFiles, 1);
  EXPECT_EQ(notes(*p), (std::vector<std::string>{
                           "Malformed/unsupported XSD: bad.xsd", "Malformed/unsupported XSD: latin.xsd",
                           "XSD had no new recognized element identifiers in empty.xsd",
                           "CMS item master/values parsing failed: duplicate CMS item A0810"}));
}

TEST(SpecImport, EmbeddedEntriesAndNotesAreBounded) {
  // 2100 tables in one embedded ZIP, each naming the same item: the first adds it, the next 1999
  // examined get a note each, and the last 100 are not examined; a second embedded ZIP is not
  // opened at all.
  std::vector<ZipEntry> tables;
  for (int i = 0; i < 2100; ++i) tables.push_back({.name = "t" + std::to_string(i) + ".csv", .data = "Item\r\nA0810\r\n"});
  const std::string zip = buildZip({
      {.name = "many.zip", .data = buildZip(tables), .deflate = true},
      {.name = "later.zip", .data = buildZip({{.name = "b.csv", .data = "Item\r\nB0200\r\n"}})},
  });
  auto p = inspectSpecArchive(zip, "t.zip");
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(p->embeddedZips, 2);
  EXPECT_EQ(p->dictionaryFiles, 2000);
  ASSERT_EQ(p->dictionary.size(), 1u);
  EXPECT_EQ(p->dictionary[0].tag, "A0810");
  // Of the 1999 notes on single files the first kSpecFileNotesMax are kept and 1899 are summed up
  // in one line, which makes the limit 100. The other extra line tells that entries were not
  // examined.
  ASSERT_EQ(p->dictionaryNotes.size(), kSpecFileNotesMax + 2);
  EXPECT_EQ(p->dictionaryNotes[0], "Recognized CSV header but no new item identifiers in many.zip / t1.csv");
  EXPECT_EQ(p->dictionaryNotes[kSpecFileNotesMax], "\u2026 and 1899 more notes on single files.");
  EXPECT_EQ(p->dictionaryNotes[kSpecFileNotesMax + 1], "Entries inside embedded ZIPs beyond the first 2000 were not examined.");
  EXPECT_EQ(p->nestedListing->size(), kSpecNestedListingMax);
  // The number of notes left out is told in the text of a note and is not written as a member of
  // its own.
  EXPECT_FALSE(toJson(*p).contains("notesLeftOut"));
}

TEST(SpecImport, FileNames) {
  // The limit is 150 bytes. 149 letters and a two-byte letter make 151, and a cut at 150 would
  // split the last one, so it is dropped whole and 149 bytes remain.
  const std::pair<std::string, std::string> cases[] = {
      {"", "cms-reference.zip"},         {"  specs.zip  ", "specs.zip"},
      {"C:\\Users\\x\\specs.zip", "specs.zip"}, {"C:specs.zip", "specs.zip"},
      {"dir/sub/", "sub"},               {".", "cms-reference.zip"},
      {std::string(200, 'a'), std::string(150, 'a')},
      {std::string(149, 'a') + "\u00e9", std::string(149, 'a')},  // never half a character
  };
  for (const auto& [given, stored] : cases) EXPECT_EQ(specFilename(given), stored) << given;
}

class SpecStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kIsolatedConfig);
    dir_ = fs::temp_directory_path() / ("halvane-spec-store-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    auto s = store::newStore(dir_, faults_);
    ASSERT_TRUE(s);
    store_ = std::move(*s);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  // Declared before store_, so it is destroyed after the store that was opened on it.
  platform::FaultInjectingPlatform faults_{platform::defaultPlatform()};
  std::unique_ptr<store::Store> store_;
};

TEST_F(SpecStore, ImportTwiceComparesAsUnchanged) {
  const std::string zip = testing::realisticPackage();
  auto first = importSpecPackage(*store_, zip, "specs.zip");
  ASSERT_TRUE(first) << first.error().message;
  auto data = store_->read();
  ASSERT_TRUE(data);
  EXPECT_FALSE(data->specComparison);
  EXPECT_EQ(data->audit.back().action, "cms_reference_inventory_saved");
  // The audit record names the package by the first 12 digits of its hash.
  EXPECT_EQ(data->audit.back().id, first->sha256.substr(0, 12));
  EXPECT_EQ(util::writeJson(*data->specPackage), util::writeJson(toJson(*first)));

  auto second = importSpecPackage(*store_, zip, "specs.zip");
  ASSERT_TRUE(second);
  data = store_->read();
  const auto& c = *data->specComparison;
  EXPECT_EQ(c["added"], 0);
  EXPECT_EQ(c["removed"], 0);
  EXPECT_EQ(c["changed"], 0);
  EXPECT_EQ(c["unchanged"], 443);
  EXPECT_TRUE(c["entries"].empty());
  EXPECT_EQ(c["summary"], "Same ZIP fingerprint re-imported. No archive change. This does not authenticate the source.");

  // A failed import changes nothing.
  EXPECT_FALSE(importSpecPackage(*store_, "junk", "x.zip"));
  auto after = store_->read();
  EXPECT_EQ(after->audit.size(), data->audit.size());

  // Another package: the comparison is against the one stored just before.
  auto other = importSpecPackage(*store_, buildZip({{.name = "t.csv", .data = "Item\r\nA0810\r\n"}}), "other.zip");
  ASSERT_TRUE(other);
  data = store_->read();
  EXPECT_EQ((*data->specComparison)["added"], 0);
  EXPECT_EQ((*data->specComparison)["removed"], 442);
  EXPECT_EQ((*data->specComparison)["truncated"], false);
}

TEST_F(SpecStore, StoreFailureIsReportedAndNothingChanges) {
  // Set after SetUp has opened the store, so the fault hits the save made by the import and not
  // the opening.
  faults_.failNext(platform::Fault::rename);
  auto r = importSpecPackage(*store_, buildZip({{.name = "t.csv", .data = "Item\r\nA0810\r\n"}}), "t.zip");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Unable to record inventory metadata: save encrypted data: ")) << r.error().message;
  // No data file exists afterwards: the save failed before the file got its final name, so a later
  // start finds no half-made record.
  EXPECT_FALSE(fs::exists(dir_ / "assessment_data.bin"));
}

}  // namespace
}  // namespace halvane::spec
