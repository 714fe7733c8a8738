#pragma once
// Developer mapping reviews: for an item of the program's own catalog, the CMS field of the
// imported specification package it is believed to correspond to, with notes. A developer's
// candidate, never a verified mapping; each review is tied to the package it was made against
// by that package's SHA-256.
#include <string>

#include "rules/catalog.h"
#include "store/store.h"
#include "util/error.h"

namespace halvane::spec {

inline constexpr std::size_t kMappingBodyMax = 10'000;  // bytes of the request read
inline constexpr std::size_t kMappingCodeMax = 90;      // bytes
inline constexpr std::size_t kMappingTagMax = 100;      // bytes
inline constexpr std::size_t kMappingNotesMax = 300;    // code points
inline constexpr std::string_view kMappingNotice =
    "Developer candidate review saved. This is not CMS mapping verification.";

struct MappingReviewInput {
  std::string localCode;
  std::string candidateTag;  // empty: clear the review of localCode
  std::string sourceSHA256;
  std::string notes;
};

// Decodes the request body (its first 10,000 bytes): an object whose members localCode,
// candidateTag, sourceSHA256 and notes are texts when present. Error: the parser's message.
Result<MappingReviewInput> mappingReviewFromBody(std::string_view body);

// Saves or clears one review with its audit entry ("mapping_candidate_reviewed" or
// "mapping_review_cleared", id the local code). Errors: "Invalid mapping length", "Local code not
// in current assessment catalog", "Cannot map legacy draft notes", "Reference ZIP has changed;
// refresh review before saving", "Chosen candidate does not exist in imported reference",
// "Candidate already assigned to %s; investigate duplicate before proceeding", the store's.
Status saveMappingReview(store::Store& store, const rules::Catalog& catalog, const MappingReviewInput& input);

}  // namespace halvane::spec
