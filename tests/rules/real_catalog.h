/*
 * Parses web/catalog.json on first use and hands out references into that one copy, turning a
 * failed parse or an unknown code into an exception.
 */
#pragma once
// The shipped catalog, loaded once per test program.
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "rules/catalog.h"

namespace halvane::testing {

inline const rules::Catalog& realCatalog() {
  static const rules::Catalog catalog = [] {
    std::ifstream in(HALVANE_SOURCE_DIR "/web/catalog.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = rules::parseCatalog(text.str());
    if (!parsed) throw std::runtime_error(parsed.error().message);
    return *parsed;
  }();
  return catalog;
}

// Scans for the first item with this code; throwing spares callers a null check.
inline const rules::Item& itemOf(std::string_view code) {
  for (const auto& item : realCatalog().items) {
    if (item.code == code) return item;
  }
  throw std::runtime_error("no catalog item " + std::string(code));
}

}  // namespace halvane::testing
