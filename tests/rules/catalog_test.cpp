/*
 * Checks that catalog JSON decodes into items and sections, that an item encodes back to an exact
 * text, and that a decoding failure names the member at fault. One fixture string serves the
 * normal path from parsing through lookup to writing, and a table of bad documents serves the
 * failures. The remaining tests use the files built into the program: the catalog among them must
 * parse, and each file must equal its copy under the source directory, so the source tree has to
 * be present at run time.
 */
#include "rules/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "util/embedded_files.h"
#include "util/json_writer.h"

namespace halvane::rules {
namespace {

// Two items covering every member the server holds, plus members it must ignore.
constexpr const char* kFixture = R"({
  "version": "2.0.0", "instrument": "x", "rfaMap": {"1": "SOC"}, "catalogStatus": "s",
  "sections": ["Agency", "CMS v3.02 · A"],
  "items": [
    {"code": "M2310", "label": "Reason", "section": "Agency", "type": "multiselect",
     "options": [["1", "One"], ["UK", "Unknown"]], "note": "", "required": true,
     "timepoints": ["TRN", "DC"], "validationRequired": true, "legacy": false,
     "showIf": {"field": "M2301", "values": ["1", "2"], "notValues": [], "empty": false, "notEmpty": true},
     "cmsReferenceRFA": ["06", "07"], "coding": "coded-preview", "subcomponentOf": "N0415"},
    {"code": "A0100A", "label": "NPI", "section": "CMS v3.02 · A", "type": "text", "options": [],
     "note": "CMS itm_mstr.csv", "required": false, "timepoints": [], "cmsRFAs": [],
     "officialCMS": true, "cmsKind": "Text", "cmsLength": 10}
  ]
})";

TEST(Catalog, DecodesServerMembersAndWritesThemBackInOrder) {
  auto c = parseCatalog(kFixture);
  ASSERT_TRUE(c) << c.error().message;
  ASSERT_EQ(c->items.size(), 2u);
  EXPECT_EQ(c->sections, (std::vector<std::string>{"Agency", "CMS v3.02 · A"}));
  const Item& m = c->items[0];
  EXPECT_EQ(m.options[1], (std::pair<std::string, std::string>{"UK", "Unknown"}));
  ASSERT_TRUE(m.showIf);
  EXPECT_TRUE(m.showIf->notEmpty);
  // Comparing addresses proves that find returns a pointer into c's own item list and not to a
  // copy, so the pointer must not outlive c.
  EXPECT_EQ(c->find("A0100A"), &c->items[1]);
  EXPECT_EQ(c->find("nope"), nullptr);

  // Whole strings are compared, so member order counts. The empty note is still written, while
  // inside showIf the empty notValues list and the false empty flag are dropped.
  EXPECT_EQ(util::writeJson(toJson(m)),
            R"({"code":"M2310","label":"Reason","section":"Agency","type":"multiselect",)"
            R"("options":[["1","One"],["UK","Unknown"]],"note":"","required":true,"timepoints":["TRN","DC"],)"
            R"("validationRequired":true,"showIf":{"field":"M2301","values":["1","2"],"notEmpty":true},)"
            R"("cmsReferenceRFA":["06","07"],"coding":"coded-preview"})");
  // Optional members appear only when true or non-empty; document-only members never.
  EXPECT_EQ(util::writeJson(toJson(c->items[1])),
            R"({"code":"A0100A","label":"NPI","section":"CMS v3.02 · A","type":"text","options":[],)"
            R"("note":"CMS itm_mstr.csv","required":false,"timepoints":[]})");
}

TEST(Catalog, DecodingErrorsNameTheMember) {
  struct Case {
    const char* doc;
    // Matched as a substring, so a row can give the full message or just the path to the bad
    // member.
    const char* part;
  } cases[] = {
      {"not json", "parse"},
      {"[]", "catalog: expected an object"},
      {R"({"items": {}})", "items: expected a list"},
      {R"({"items": [{"code": 5}]})", "items[0].code: expected a text"},
      {R"({"items": [{"options": [["a"]]}]})", "items[0].options[0]: expected a pair of texts"},
      {R"({"items": [{"options": [["a", 1]]}]})", "items[0].options[0]"},
      {R"({"items": [{"required": "yes"}]})", "items[0].required: expected a boolean"},
      {R"({"items": [{"showIf": {"values": "1"}}]})", "items[0].showIf.values"},
      {R"({"sections": [1]})", "sections[0]"},
  };
  for (const auto& c : cases) {
    auto r = parseCatalog(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_NE(r.error().message.find(c.part), std::string::npos) << r.error().message;
  }
  // Missing and null members keep their defaults.
  auto r = parseCatalog(R"({"items": [{"code": "X", "showIf": null, "options": null}], "sections": null})");
  // A null showIf leaves the optional unset, and null in place of a list passes, although {} in
  // place of a list is an error above.
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->items[0].showIf);
}

TEST(Catalog, EmbeddedCatalogLoads) {
  // Names are relative to web/ and leave that prefix out.
  auto text = util::embeddedFile("catalog.json");
  ASSERT_TRUE(text) << "web/catalog.json is not embedded";
  auto c = parseCatalog(*text);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_FALSE(c->items.empty());
  EXPECT_FALSE(c->sections.empty());
}

TEST(EmbeddedFiles, LookupIsExactAndNamesAreSorted) {
  auto names = util::embeddedFileNames();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (auto name : names) {
    // Byte for byte what web/ holds (images included).
    std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/web/" + std::string(name), std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration.
    std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto bytes = util::embeddedFile(name);
    ASSERT_TRUE(bytes) << name;
    // A plain boolean check prints just the file name on a mismatch, where EXPECT_EQ would print
    // the bytes of both sides.
    EXPECT_TRUE(*bytes == disk) << name;
  }
  // A path that climbs out of web/ finds nothing, and letter case matters: index.html is found and
  // INDEX.HTML is not.
  EXPECT_FALSE(util::embeddedFile("../CMakeLists.txt"));
  EXPECT_FALSE(util::embeddedFile(""));
  EXPECT_TRUE(util::embeddedFile("index.html"));
  EXPECT_FALSE(util::embeddedFile("INDEX.HTML"));
}

}  // namespace
}  // namespace halvane::rules
