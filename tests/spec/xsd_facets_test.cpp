/*
 * Checks what parseXSDFacets extracts from the text of an XML Schema, and which inputs it refuses
 * with an error. Two helpers serve the tests: one wraps a fragment in a schema root, the other
 * looks up an entry by tag in the parsed list. Each test builds its document in memory, asserts
 * that parsing succeeded or failed, and only then reads the entries or the message, because the
 * result holds one or the other.
 */
#include "spec/xsd_facets.h"

#include <gtest/gtest.h>

namespace halvane::spec {
namespace {

// The declaration goes in front with nothing before it, since XML allows it only at the very start
// of a document. An empty decl gives a schema without one. The root binds both xs and tns, so a
// fragment can use either prefix.
std::string schema(const std::string& body, const std::string& decl = R"(<?xml version="1.0" encoding="UTF-8"?>)") {
  return decl + R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="urn:t">)" + body + "</xs:schema>";
}

// The returned pointer refers into the caller's vector, so the parsed result has to outlive it.
// Null means that no entry has the tag.
const SpecDictionaryEntry* find(const std::vector<SpecDictionaryEntry>& entries, const std::string& tag) {
  for (const auto& e : entries) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

TEST(XsdFacets, NamedAndAnonymousSimpleTypes) {
  const std::string body = R"(
    <xs:simpleType name="ReasonType"><xs:restriction base="xs:string">
      <xs:enumeration value="01"/><xs:enumeration value="03"/><xs:enumeration value=" 04 "/>
    </xs:restriction></xs:simpleType>
    <xs:element name="M0100_ASSMT_REASON" type="tns:ReasonType"/>
    <xs:element name="m0090_info_completed_dt">
      <xs:simpleType><xs:restriction base="xs:date"><xs:maxLength value="0"/><xs:pattern value="\d{8}"/></xs:restriction></xs:simpleType>
    </xs:element>
    <xs:element name="ASSESSMENT" type="xs:string"/>
    <xs:element name="A0810" type="tns:Undefined"/>
    <xs:element name="GG0130A1" type="xs:string"/>
    <xs:element ref="tns:A0810"/>)";
  // Six element declarations give three entries: ASSESSMENT, GG0130A1 and the ref, which has no
  // name of its own, are left out.
  auto r = parseXSDFacets(schema(body));
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 3u);

  const auto* reason = find(*r, "M0100_ASSMT_REASON");
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->type, "tns:ReasonType");
  EXPECT_EQ(reason->evidenceKind, "xsd-facets");
  // The blanks around 04 are trimmed, and the reference tns:ReasonType finds the type declared as
  // plain ReasonType.
  EXPECT_EQ(toJson(*reason->constraints).dump(), R"({"base":"xs:string","enumerations":["01","03","04"]})");

  // The schema writes this name in lower case, while the entry's tag is in upper case.
  const auto* date = find(*r, "M0090_INFO_COMPLETED_DT");
  ASSERT_TRUE(date);
  EXPECT_EQ(date->type, "xs:date");  // no type attribute: the restriction's base
  // A maxLength of 0 is a stated limit and must not be confused with an absent one. The doubled
  // backslash is only JSON escaping of \d{8}.
  EXPECT_EQ(toJson(*date->constraints).dump(), R"({"base":"xs:date","maxLength":0,"patterns":["\\d{8}"]})");

  // tns:Undefined matches no simple type in the schema, so the element is still listed, but
  // without constraints and with the evidence kind xsd-element.
  const auto* plain = find(*r, "A0810");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->evidenceKind, "xsd-element");
  EXPECT_FALSE(plain->constraints);
  EXPECT_EQ(r->front().tag, "M0100_ASSMT_REASON");  // document order
}

TEST(XsdFacets, FacetLimitsAndPlaces) {
  std::string enums, patterns;
  // v0 to v256 are 257 values, one more than is kept, so v255 must end the list. The six patterns
  // overrun their limit of five in the same way.
  for (int i = 0; i < 257; ++i) enums += R"(<xs:enumeration value="v)" + std::to_string(i) + R"("/>)";
  for (int i = 0; i < 6; ++i) patterns += R"(<xs:pattern value="p)" + std::to_string(i) + R"("/>)";
  const std::string body = R"(<xs:simpleType name="Many"><xs:restriction base="xs:string">)" + enums + patterns +
                           R"(<xs:maxLength value="20000"/><xs:minLength value="abc"/><xs:length value="7"/>
      <xs:totalDigits value="3"/><xs:fractionDigits value="1"/><xs:minInclusive value="-1"/><xs:maxExclusive value="9.5"/>
      <xs:whiteSpace value="preserve"/><xs:whiteSpace value="collapse"/>
      <xs:enumeration value=")" + std::string(121, 'x') + R"("/>
    </xs:restriction></xs:simpleType>
    <xs:element name="B0200" type="Many"/>
    <xs:element name="B1000"><xs:complexType><xs:complexContent><xs:restriction base="xs:anyType">
      <xs:enumeration value="stray"/></xs:restriction></xs:complexContent></xs:complexType></xs:element>
    <xs:element name="B1300"><xs:simpleType><xs:list itemType="xs:string"/></xs:simpleType></xs:element>
    <xs:simpleType name="Outer"><xs:enumeration value="outside"/><xs:restriction base="xs:int"/></xs:simpleType>
    <xs:element name="C0100" type="Outer"/>)";
  auto r = parseXSDFacets(schema(body));
  ASSERT_TRUE(r) << r.error().message;
  const auto* many = find(*r, "B0200");
  ASSERT_TRUE(many && many->constraints);
  const SpecXSDConstraints& c = *many->constraints;
  EXPECT_EQ(c.enumerations.size(), 256u);
  EXPECT_EQ(c.enumerations.back(), "v255");
  EXPECT_EQ(c.patterns.size(), 5u);
  // The values 20000 and abc are dropped without failing the parse or losing the other facets of
  // the restriction.
  EXPECT_FALSE(c.maxLength);
  EXPECT_FALSE(c.minLength);
  EXPECT_EQ(c.length, 7);
  EXPECT_EQ(c.totalDigits, 3);
  EXPECT_EQ(c.fractionDigits, 1);
  EXPECT_EQ(c.minInclusive, "-1");
  EXPECT_EQ(c.maxExclusive, "9.5");
  // whiteSpace is given twice and the later value wins.
  EXPECT_EQ(c.whiteSpace, "collapse");
  // A restriction outside a simple type, a list type, and a facet outside any restriction add nothing.
  EXPECT_FALSE(find(*r, "B1000")->constraints);
  EXPECT_FALSE(find(*r, "B1300")->constraints);
  EXPECT_EQ(toJson(*find(*r, "C0100")->constraints).dump(), R"({"base":"xs:int"})");
}

TEST(XsdFacets, OtherPrefixesDefaultNamespaceAndForeignTags) {
  // Matching goes by namespace, not by prefix: x:element has the right local name but belongs to
  // urn:other, while the unprefixed element is in the schema namespace by default.
  const std::string doc = R"(<schema xmlns="http://www.w3.org/2001/XMLSchema" xmlns:x="urn:other">
      <x:element name="A1005"/><element name="A1010"/></schema>)";
  auto r = parseXSDFacets(doc);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ(r->front().tag, "A1010");
}

TEST(XsdFacets, ElementLimit) {
  std::string ok, over;
  // The names run from A1000 to A3499, all distinct. 2500 elements are accepted, and the one added
  // below makes the whole parse fail instead of shortening the list.
  for (int i = 0; i < 2500; ++i) ok += R"(<xs:element name="A)" + std::to_string(1000 + i % 9000) + R"("/>)";
  auto r = parseXSDFacets(schema(ok));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->size(), 2500u);
  auto tooMany = parseXSDFacets(schema(ok + R"(<xs:element name="A0001"/>)"));
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message, "too many XSD elements");
}

TEST(XsdFacets, ReadingErrors) {
  struct Case { std::string doc, message; };
  // Columns count from 1. In the mismatched case the declaration takes 38 characters, the root tag
  // 73 and the element 25, so the closing tag starts at 137 and its name at 139. The unclosed root
  // is 55 characters long, so its end is reported at 56.
  const Case cases[] = {
      {schema("", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"), "unsupported XML charset ISO-8859-1"},
      {schema("", R"(<?xml version="1.0" encoding="windows-1252"?>)"), "unsupported XML charset windows-1252"},
      {schema("", R"(<?xml version="1.1" encoding="UTF-8"?>)"), "unsupported XML version \"1.1\""},
      {schema("<xs:element name=\"A0810\">"), "XML line 1, column 139: mismatched tag"},
      {"<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">", "XML line 1, column 56: no element found"},
      {"<!DOCTYPE s [<!ENTITY e \"x\">]><s>&e;</s>", "XML entity declarations are not allowed"},
      {"<!DOCTYPE s SYSTEM \"http://example.invalid/s.dtd\"><s>&e;</s>", "undeclared XML entity e"},
  };
  for (const auto& c : cases) {
    auto r = parseXSDFacets(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message, c.message);
  }
  // The charset name is matched without regard to case, and the declaration may be absent
  // altogether.
  EXPECT_TRUE(parseXSDFacets(schema("", R"(<?xml version="1.0" encoding="utf-8"?>)")));
  EXPECT_TRUE(parseXSDFacets(schema("", "")));
}

}  // namespace
}  // namespace halvane::spec
