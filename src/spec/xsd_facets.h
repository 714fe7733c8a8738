#pragma once
// Candidate dictionary entries from one XML Schema file: one per declared element whose name is
// an item identifier, with the facets of its simple type when the scan can find them (a named
// simple type referred to by the element's `type`, or an anonymous one written inside it). A
// single streaming pass over the tags, not a schema compiler: no imports, includes, groups,
// derivation chains, lists or unions. Pure; thread-safe.
#include <string_view>
#include <vector>

#include "spec/spec_model.h"
#include "util/error.h"

namespace halvane::spec {

inline constexpr std::size_t kXsdElementsMax = 2500;
inline constexpr std::size_t kXsdEnumerationsMax = 256;
inline constexpr std::size_t kXsdPatternsMax = 5;
inline constexpr std::size_t kXsdFacetValueMax = 120;  // bytes

// Entries in document order (a name declared twice gives two entries); `description` and
// `source` are empty. Errors: the XML reader's message (the declaration must say 1.0 and UTF-8),
// "too many XSD elements".
Result<std::vector<SpecDictionaryEntry>> parseXSDFacets(std::string_view bytes);

}  // namespace halvane::spec
