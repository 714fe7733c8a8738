#pragma once
// Test support for the specification tools: a synthetic assessment record that passes every
// shape check (built from the field index itself), its XML, and files of the shared CMS tables.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "spec/field_index.h"
#include "zip_builder.h"

namespace halvane::testing {

// Item tag and text in document order.
using Items = std::vector<std::pair<std::string, std::string>>;

// Every field active for `rfa` in record order, with values the index accepts.
inline Items passingItems(const std::string& rfa = "01") {
  auto index = spec::cmsFieldIndex();
  if (!index) throw std::runtime_error(index.error().message);
  Items items;
  for (const spec::CmsFieldMeta* f : spec::fieldsInOrder(*index, rfa)) {
    std::string value = "^";
    if (f->tag == "ASMT_SYS_CD") value = "OASIS";
    else if (f->tag == "TRANS_TYPE_CD") value = "1";
    else if (f->tag == "ITM_SBST_CD") value = rfa;
    else if (f->tag == "ITM_SET_VRSN_CD") value = "E2-042026";
    else if (f->tag == "SPEC_VRSN_CD") value = "3.02";
    else if (f->tag == "CORRECTION_NUM") value = "00";
    else if (f->tag == "M0100_ASSMT_REASON") value = rfa;
    else if ((f->kind == "Code" || f->kind == "Checklist") && !f->choices.empty()) value = f->choices.front();
    items.emplace_back(f->tag, value);
  }
  return items;
}

inline void setItem(Items& items, const std::string& tag, const std::string& value) {
  for (auto& [t, v] : items) {
    if (t == tag) {
      v = value;
      return;
    }
  }
  items.emplace_back(tag, value);
}

inline void removeItem(Items& items, const std::string& tag) {
  std::erase_if(items, [&tag](const auto& p) { return p.first == tag; });
}

inline std::string assessmentXml(const Items& items) {
  std::string out = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<ASSESSMENT>\n";
  for (const auto& [tag, value] : items) out += "  <" + tag + ">" + value + "</" + tag + ">\n";
  return out + "</ASSESSMENT>\n";
}

// The public CMS tables sit beside the project's checkout (or beside its worktree folder): the
// path of `name` in the first of those folders that has it, else in the first folder.
inline std::string sharedCmsPath(const std::string& name) {
  const std::string roots[] = {std::string(HALVANE_SOURCE_DIR) + "/../shared/cms-source/",
                               std::string(HALVANE_SOURCE_DIR) + "/../../shared/cms-source/"};
  for (const std::string& root : roots) {
    if (std::ifstream(root + name, std::ios::binary).is_open()) return root + name;
  }
  return roots[0] + name;
}

// The bytes of a shared CMS table; a table that cannot be read fails the test, never reads as "".
inline std::string sharedCmsFile(const std::string& name) {
  const std::string path = sharedCmsPath(name);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw std::runtime_error("cannot open the shared CMS table " + path);
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the shared CMS table " + path);
  return s.str();
}

// The realistic package: CMS distributes the item master and values tables (Windows-1252) in a
// ZIP inside the package ZIP, beside documents and, here, a small schema and data dictionary.
inline std::string realisticPackage() {
  const std::string inner = buildZip({
      {.name = "tables/", .data = ""},
      {.name = "tables/itm_mstr.csv", .data = testing::sharedCmsFile("itm_mstr.csv"), .deflate = true},
      {.name = "tables/ITM_VAL.CSV", .data = testing::sharedCmsFile("itm_val.csv"), .deflate = true},
      {.name = "tables/isc_mstr.csv", .data = testing::sharedCmsFile("isc_mstr.csv"), .deflate = true},
      {.name = "inner.zip", .data = buildZip({{.name = "deeper.xsd", .data = "<x/>"}})},
  });
  const std::string xsd = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:simpleType name="YesNo"><xs:restriction base="xs:string"><xs:enumeration value="0"/><xs:enumeration value="1"/></xs:restriction></xs:simpleType>
  <xs:element name="ZZ_NOT_AN_ITEM" type="xs:string"/>
  <xs:element name="J9999" type="YesNo"/>
  <xs:element name="M0102_PHYSN_ORDRD_SOCROC_DT" type="YesNo"/>
</xs:schema>)";
  return buildZip({
      {.name = "docs/", .data = ""},
      {.name = "docs\\README.txt", .data = "OASIS-E2 data specifications", .deflate = true},
      {.name = "Data_Dictionary.CSV", .data = "Item ID,Item Description\r\nJ9999,A test item\r\nJ9998,Another\r\n"},
      {.name = "schema/oasis.xsd", .data = xsd, .deflate = true},
      {.name = "oasis-e2-data-specs-v3.02.0.zip", .data = inner},
  });
}

}  // namespace halvane::testing
