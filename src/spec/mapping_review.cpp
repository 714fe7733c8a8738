/*
 * Decodes a request into a MappingReviewInput and then saves or clears the review it describes.
 * mappingReviewFromBody checks only JSON shape; saveMappingReview normalises the texts and applies
 * the rules, first against the catalog and then, inside one store update, against the stored
 * package and the other reviews. Reviews are keyed by local code, so a code has at most one.
 */
#include "spec/mapping_review.h"

#include <chrono>

#include "spec/spec_model.h"
#include "util/json_read.h"
#include "util/json_parse.h"
#include "util/text.h"
#include "util/time.h"

namespace halvane::spec {

Result<MappingReviewInput> mappingReviewFromBody(std::string_view body) {
  // The cut comes before parsing, so a JSON value longer than the limit reaches the parser
  // incomplete.
  if (body.size() > kMappingBodyMax) body = body.substr(0, kMappingBodyMax);
  auto parsed = util::parseLeadingJson(body);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& j = parsed->value;
  if (!j.is_object()) {
    return std::unexpected(makeError("mapping review: expected an object, found " + util::jsonTypeName(j)));
  }
  MappingReviewInput in;
  // Pairing each key with the address of its field lets one loop decode all four. A skipped member
  // leaves its field empty, so a body without candidateTag later counts as a request to clear.
  for (auto [key, field] : {std::pair{"localCode", &in.localCode}, {"candidateTag", &in.candidateTag},
                            {"sourceSHA256", &in.sourceSHA256}, {"notes", &in.notes}}) {
    const nlohmann::json* v = util::presentMember(j, key);
    if (!v) continue;
    if (!v->is_string()) {
      return std::unexpected(makeError(std::string("mapping review: member ") + key + ": expected a text, found " +
                                       util::jsonTypeName(*v)));
    }
    *field = v->get<std::string>();
  }
  return in;
}

Status saveMappingReview(store::Store& store, const rules::Catalog& catalog, const MappingReviewInput& input) {
  // The comparisons below are exact, so case is settled here: "m0100" and "M0100" name the same
  // item. Overlong notes are shortened, while an overlong code or tag is refused.
  const std::string code = asciiUpper(util::trimSpace(input.localCode));
  const std::string tag = asciiUpper(util::trimSpace(input.candidateTag));
  const std::string sha = util::asciiLower(util::trimSpace(input.sourceSHA256));
  const std::string notes = util::trimAndCut(input.notes, kMappingNotesMax);
  if (code.size() > kMappingCodeMax || tag.size() > kMappingTagMax) return fail("Invalid mapping length");
  const rules::Item* item = catalog.find(code);
  if (!item) return fail("Local code not in current assessment catalog", ErrorKind::notFound);
  if (item->legacy) return fail("Cannot map legacy draft notes", ErrorKind::refused);

  return store.update([&](store::Transaction& tx) -> Status {
    store::Data& data = tx.data;
    // Clearing comes before the package checks, so it works with no package stored or with an
    // outdated hash. Erasing a code that has no review changes nothing but still leaves an audit
    // entry.
    if (tag.empty()) {
      data.mappingReviews.erase(code);
      tx.audit("mapping_review_cleared", code);
      return ok();
    }

    const nlohmann::ordered_json* package = data.specPackage ? &*data.specPackage : nullptr;
    const nlohmann::ordered_json* storedSha =
        package && package->is_object() ? util::presentMember(*package, "sha256") : nullptr;
    // Passing this test also proves that package is a non-null object, which the dictionary lookup
    // below relies on.
    if (!storedSha || !storedSha->is_string() || storedSha->get_ref<const std::string&>() != sha) {
      return fail("Reference ZIP has changed; refresh review before saving", ErrorKind::refused);
    }
    bool known = false;
    if (const auto* dictionary = util::presentMember(*package, "dictionary"); dictionary && dictionary->is_array()) {
      for (const auto& entry : *dictionary) {
        if (!entry.is_object()) continue;
        auto t = entry.find("tag");
        if (t != entry.end() && t->is_string() && t->get_ref<const std::string&>() == tag) {
          known = true;
          break;
        }
      }
    }
    if (!known) return fail("Chosen candidate does not exist in imported reference", ErrorKind::notFound);
    // Within one package a tag belongs to one local code. The code's own review is skipped so that
    // it can be saved again, and reviews made against another hash do not block the tag.
    for (const auto& [otherCode, review] : data.mappingReviews) {
      if (otherCode == code || !review.is_object()) continue;
      auto t = review.find("candidateTag");
      auto s = review.find("sourceSHA256");
      if (t != review.end() && s != review.end() && *t == tag && *s == sha) {
        return fail("Candidate already assigned to " + otherCode + "; investigate duplicate before proceeding",
                    ErrorKind::refused);
      }
    }
    nlohmann::ordered_json review = nlohmann::ordered_json::object();
    review["localCode"] = code;
    review["candidateTag"] = tag;
    review["sourceSHA256"] = sha;
    review["notes"] = notes;
    review["reviewedAt"] = util::rfc3339Seconds(std::chrono::system_clock::now());
    data.mappingReviews[code] = std::move(review);
    tx.audit("mapping_candidate_reviewed", code);
    return ok();
  });
}

}  // namespace halvane::spec
