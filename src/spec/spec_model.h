#pragma once
// The records of an imported specification package and of the comparison of two packages, with
// their JSON forms (members in declared order, the left-out-when-empty rules of each record), and
// the item-identifier rule shared by the table and schema readers.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::spec {

struct SpecCMSValue {
  std::string code;   // `code`
  std::string label;  // `label`
};

struct SpecCMSDetails {
  std::string dbId{};                   // `dbId`, left out when empty
  std::string section{};                // `section`, left out when empty
  std::string kind{};                   // `kind`
  int length = 0;                       // `length`
  std::vector<std::string> rfas{};      // `rfas`, always written
  std::vector<SpecCMSValue> choices{};  // `choices`, always written
};

// Schema facets of one simple type. Every member is left out when empty or absent.
struct SpecXSDConstraints {
  std::string base;
  std::vector<std::string> enumerations;
  std::optional<int> minLength, maxLength, length;
  std::string minInclusive, maxInclusive, minExclusive, maxExclusive;
  std::optional<int> totalDigits, fractionDigits;
  std::string whiteSpace;
  std::vector<std::string> patterns;

  bool operator==(const SpecXSDConstraints&) const = default;
};

struct SpecDictionaryEntry {
  std::optional<SpecCMSDetails> cms;              // `cms`
  std::optional<SpecXSDConstraints> constraints;  // `constraints`
  std::string type;                               // `type`, left out when empty
  std::string evidenceKind;                       // `evidenceKind`, left out when empty
  std::string tag;                                // `tag`
  std::string description;                        // `description`
  std::string source;                             // `source`
};

struct SpecArchiveEntry {
  std::string name;
  std::uint64_t size = 0;
  std::string kind;
};

struct SpecPackage {
  std::int64_t cmsMasterRows = 0;  // left out when 0
  std::int64_t cmsValueRows = 0;   // left out when 0
  std::int64_t cmsFields = 0;      // left out when 0
  std::string importedAt;
  std::string filename;
  std::string sha256;
  std::int64_t entries = 0;
  std::map<std::string, std::int64_t> types;
  std::vector<SpecArchiveEntry> listing;
  std::int64_t embeddedZips = 0;
  std::optional<std::vector<SpecArchiveEntry>> nestedListing;  // null when nothing was listed
  std::string claim;
  std::int64_t dictionaryFiles = 0;
  std::int64_t schemaFiles = 0;
  std::vector<SpecDictionaryEntry> dictionary;  // left out when empty
  std::vector<std::string> dictionaryNotes;     // left out when empty
  // Notes on single files past the import's cap, counted while the package is built; not stored.
  std::int64_t notesLeftOut = 0;
};

struct SpecChange {
  std::string tag;
  std::string status;          // "added", "removed" or "changed"
  std::string previousSource;  // left out when empty
  std::string currentSource;   // left out when empty
  std::string detail;
};

struct SpecComparison {
  std::string previousSHA256;
  std::string currentSHA256;
  std::string comparedAt;
  std::int64_t added = 0, removed = 0, changed = 0, unchanged = 0;
  std::vector<SpecChange> entries;
  bool truncated = false;
  std::string summary;
  bool officialValidation = false;
};

nlohmann::ordered_json toJson(const SpecCMSDetails& d);
nlohmann::ordered_json toJson(const SpecXSDConstraints& c);
nlohmann::ordered_json toJson(const SpecDictionaryEntry& e);
nlohmann::ordered_json toJson(const SpecArchiveEntry& e);
nlohmann::ordered_json toJson(const SpecPackage& p);
nlohmann::ordered_json toJson(const SpecChange& c);
nlohmann::ordered_json toJson(const SpecComparison& c);

// Reads a stored package back. The stored form is the program's own, but a file written by
// another version or edited by hand must never block the next import: members of an unexpected
// type read as empty instead of failing.
SpecPackage specPackageFromJson(const nlohmann::ordered_json& j);
SpecXSDConstraints constraintsFromJson(const nlohmann::ordered_json& j);

// Whether the (already upper-cased) text is a CMS item identifier as tables and schemas name
// them: a letter, three or four digits, an optional letter and "_"-joined suffixes (A0810,
// A1110A, M0100_ASSMT_REASON), HHA_... and SFW_... header fields, and four control fields.
// Two-letter items (GG0130A1) and letter-digit suffixes without "_" (D0150A1) do not match.
bool isItemIdentifier(std::string_view upper);

// ASCII upper case (identifiers are ASCII; other bytes stay as they are).
std::string asciiUpper(std::string_view text);

}  // namespace halvane::spec
