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

inline std::string sharedCmsFile(const std::string& name) {
  // The public CMS tables sit beside the project's checkout (or beside its worktree folder).
  std::ifstream in;
  for (const char* root : {"/../shared/cms-source/", "/../../shared/cms-source/"}) {
    in.open(std::string(HALVANE_SOURCE_DIR) + root + name, std::ios::binary);
    if (in) break;
    in.clear();
  }
  if (!in) throw std::runtime_error("cannot read the shared CMS table " + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace halvane::testing
