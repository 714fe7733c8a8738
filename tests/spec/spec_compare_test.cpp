/*
 * Checks the comparison of two imported reference packages, the earlier one passed first. Entries
 * are paired by tag and sorted into added, removed, changed and unchanged; the first three kinds
 * also get a line in the entry list. The helpers entry and package build dictionaries whose
 * entries are equal unless a test alters them, so a difference in the result can be traced to one
 * altered field.
 */
#include "spec/spec_compare.h"

#include <gtest/gtest.h>

#include "util/json_writer.h"

namespace halvane::spec {
namespace {

SpecDictionaryEntry entry(const std::string& tag, const std::string& description = "d", const std::string& source = "a.csv") {
  SpecDictionaryEntry e;
  e.tag = tag;
  e.description = description;
  e.source = source;
  e.evidenceKind = "csv-header";
  return e;
}

SpecPackage package(const std::string& sha, std::vector<SpecDictionaryEntry> dictionary) {
  SpecPackage p;
  p.sha256 = sha;
  p.dictionary = std::move(dictionary);
  return p;
}

TEST(SpecCompare, NoComparisonWithoutBothPackages) {
  const SpecPackage p = package("a", {});
  EXPECT_FALSE(compareSpecPackages(nullptr, &p));
  EXPECT_FALSE(compareSpecPackages(&p, nullptr));
}

TEST(SpecCompare, ClassifiesEveryTag) {
  SpecXSDConstraints two;
  two.enumerations = {"01", "03"};
  SpecXSDConstraints three = two;
  three.enumerations.push_back("04");

  SpecDictionaryEntry withFacets = entry("B0200");
  withFacets.constraints = two;
  SpecDictionaryEntry moreFacets = withFacets;
  moreFacets.constraints = three;
  // Differs from its earlier counterpart in source and evidence kind, neither of which makes an
  // entry count as changed.
  SpecDictionaryEntry otherSource = entry("C0100", "d", "b.xsd");
  otherSource.evidenceKind = "xsd-element";
  SpecDictionaryEntry cmsChanged = entry("C0200");
  cmsChanged.cms = SpecCMSDetails{.kind = "Code", .length = 9};

  const SpecPackage before = package("old", {entry("A0810"), withFacets, entry("C0100"), entry("C0200"), entry("D0100", "text"),
                                             entry("E0100")});
  const SpecPackage after = package("new", {moreFacets, otherSource, cmsChanged, entry("D0100", "text "), entry("E0100", "other"),
                                            entry("F0100")});
  auto c = compareSpecPackages(&before, &after);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->added, 1);
  EXPECT_EQ(c->removed, 1);
  EXPECT_EQ(c->changed, 2);    // B0200 (new enumeration), E0100 (description)
  EXPECT_EQ(c->unchanged, 3);  // C0100 (source only), C0200 (CMS details only), D0100 (trailing blank)
  EXPECT_FALSE(c->truncated);
  EXPECT_FALSE(c->officialValidation);
  EXPECT_EQ(c->summary,
            "Developer-only comparison of identifiers extracted from two user-selected ZIPs. Neither package is "
            "authenticated as CMS-issued.");
  auto j = toJson(*c);
  // The time of the comparison differs from run to run and has to go before the text can be
  // compared exactly.
  j.erase("comparedAt");
  // The four entries are the one added, one removed and two changed; unchanged tags are counted
  // but not listed. A removed tag has no currentSource and an added one no previousSource.
  EXPECT_EQ(util::writeJson(j),
            R"({"previousSHA256":"old","currentSHA256":"new","added":1,"removed":1,"changed":2,"unchanged":3,"entries":[)"
            R"({"tag":"A0810","status":"removed","previousSource":"a.csv","detail":"Identifier absent from the newly imported package"},)"
            R"({"tag":"B0200","status":"changed","previousSource":"a.csv","currentSource":"a.csv","detail":"Extracted description/type or simple XSD constraints differ"},)"
            R"({"tag":"E0100","status":"changed","previousSource":"a.csv","currentSource":"a.csv","detail":"Extracted description/type or simple XSD constraints differ"},)"
            R"({"tag":"F0100","status":"added","currentSource":"a.csv","detail":"Identifier not found in preceding imported package"}],)"
            R"("truncated":false,"summary":"Developer-only comparison of identifiers extracted from two user-selected ZIPs. Neither package is authenticated as CMS-issued.","officialValidation":false})");
  // This text is what two entries are compared by. It holds type, description and constraints
  // alone, which is why a new source or new CMS details leave an entry unchanged.
  EXPECT_EQ(comparableDefinition(withFacets), R"({"type":"","description":"d","constraints":{"enumerations":["01","03"]}})");
  // The description loses its outer blanks, so D0100 above stays unchanged. The escape in the
  // argument is a plain less-than sign, but in the raw string it stays six characters: the sign is
  // written out escaped.
  EXPECT_EQ(comparableDefinition(entry("X", " a \u003c ")), R"({"type":"","description":"a \u003c","constraints":null})");
}

TEST(SpecCompare, SameFingerprintAndTruncation) {
  std::vector<SpecDictionaryEntry> tags;
  for (int i = 0; i < 600; ++i) tags.push_back(entry("A" + std::to_string(1000 + i)));
  const SpecPackage empty = package("same", {});
  // It shares its hash with the empty package, yet the second comparison finds 600 added tags: the
  // counts come from the dictionaries, not from the hashes.
  const SpecPackage full = package("same", tags);
  auto same = compareSpecPackages(&full, &full);
  EXPECT_EQ(same->unchanged, 600);
  EXPECT_TRUE(same->entries.empty());
  EXPECT_EQ(same->summary, "Same ZIP fingerprint re-imported. No archive change. This does not authenticate the source.");

  auto many = compareSpecPackages(&empty, &full);
  EXPECT_EQ(many->added, 600);
  // The list stops at 500 entries while the count stays at 600. Tags start at A1000, so the last
  // one listed is A1499.
  ASSERT_EQ(many->entries.size(), 500u);
  EXPECT_EQ(many->entries.back().tag, "A1499");
  EXPECT_TRUE(many->truncated);
}

}  // namespace
}  // namespace halvane::spec
