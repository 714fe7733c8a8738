/*
 * Matches two package dictionaries by tag and sorts the tags into added, removed, changed and
 * unchanged. Two entries count as equal when comparableDefinition gives the same string for both.
 * The counts cover the whole union of tags, while the list of entries leaves out unchanged ones
 * and has a size limit.
 */
#include "spec/spec_compare.h"

#include <chrono>
#include <map>
#include <set>

#include "util/json_writer.h"
#include "util/text.h"
#include "util/time.h"

namespace halvane::spec {

std::string comparableDefinition(const SpecDictionaryEntry& entry) {
  nlohmann::ordered_json key = nlohmann::ordered_json::object();
  key["type"] = std::string(util::trimSpace(entry.type));
  key["description"] = std::string(util::trimSpace(entry.description));
  // Missing constraints give null and a constraints object without facets gives {}, so the two
  // count as different.
  key["constraints"] = entry.constraints ? toJson(*entry.constraints) : nlohmann::ordered_json(nullptr);
  return util::writeJson(key);
}

std::optional<SpecComparison> compareSpecPackages(const SpecPackage* previous, const SpecPackage* current) {
  if (!previous || !current) return std::nullopt;
  SpecComparison out;
  out.previousSHA256 = previous->sha256;
  out.currentSHA256 = current->sha256;
  out.comparedAt = util::rfc3339Seconds(std::chrono::system_clock::now());
  out.summary =
      "Developer-only comparison of identifiers extracted from two user-selected ZIPs. Neither package is "
      "authenticated as CMS-issued.";

  // A tag listed twice keeps its first entry, as a lookup by tag would.
  auto index = [](const SpecPackage& p) {
    // The map points into p.dictionary, so the package must outlive it.
    std::map<std::string, const SpecDictionaryEntry*> byTag;
    for (const auto& e : p.dictionary) byTag.emplace(e.tag, &e);
    return byTag;
  };
  const auto before = index(*previous);
  const auto after = index(*current);
  // The set visits a tag found in both packages once, and its byte order becomes the order of the
  // entries.
  std::set<std::string> tags;
  for (const auto& [tag, e] : before) tags.insert(tag);
  for (const auto& [tag, e] : after) tags.insert(tag);

  for (const std::string& tag : tags) {
    auto b = before.find(tag);
    auto a = after.find(tag);
    SpecChange change;
    change.tag = tag;
    if (b == before.end()) {
      ++out.added;
      change.status = "added";
      change.detail = "Identifier not found in preceding imported package";
    } else if (a == after.end()) {
      ++out.removed;
      change.status = "removed";
      change.detail = "Identifier absent from the newly imported package";
    } else if (comparableDefinition(*b->second) != comparableDefinition(*a->second)) {
      ++out.changed;
      change.status = "changed";
      change.detail = "Extracted description/type or simple XSD constraints differ";
    } else {
      ++out.unchanged;
      continue;
    }
    if (b != before.end()) change.previousSource = b->second->source;
    if (a != after.end()) change.currentSource = a->second->source;
    // Counting has already happened here, so it goes on past the limit: 501 added tags give added
    // = 501, 500 entries and truncated = true.
    if (out.entries.size() >= kComparisonEntriesMax) {
      out.truncated = true;
    } else {
      out.entries.push_back(std::move(change));
    }
  }
  // Only the summary is replaced; the counts and entries stay as computed.
  if (out.previousSHA256 == out.currentSHA256) {
    out.summary = "Same ZIP fingerprint re-imported. No archive change. This does not authenticate the source.";
  }
  return out;
}

}  // namespace halvane::spec
