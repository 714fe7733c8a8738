/*
 * Converts the package types to and from the JSON kept in the store, and decides which strings
 * count as item identifiers. The writers leave out many empty values and the readers fill in
 * defaults for missing or mistyped members, so an omitted value comes back as the same empty
 * value. Reading is lenient: bad members are skipped instead of reported. The JSON for constraints
 * also feeds the package comparison, so a change to its form affects which entries count as
 * changed.
 */
#include "spec/spec_model.h"

namespace halvane::spec {
namespace {

using OJ = nlohmann::ordered_json;

void putText(OJ& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}
// Tests presence, not value, so a minLength of 0 is written and stays distinct from no minLength.
void putInt(OJ& j, const char* key, const std::optional<int>& value) {
  if (value) j[key] = *value;
}
void putList(OJ& j, const char* key, const std::vector<std::string>& values) {
  if (!values.empty()) j[key] = values;
}

// A missing member and one of another type both give an empty text, which spares callers an
// exception from get().
std::string textOf(const OJ& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
std::int64_t intOf(const OJ& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}
// A number outside the int range counts as absent: 3000000000 gives no value where a plain cast
// would give a wrong one.
std::optional<int> optIntOf(const OJ& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}
// Elements that are not texts are dropped and the rest keep their order, so the result can be
// shorter than the array.
std::vector<std::string> textsOf(const OJ& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& el : *it) {
    if (el.is_string()) out.push_back(el.get<std::string>());
  }
  return out;
}

std::vector<SpecArchiveEntry> listingOf(const OJ& j, const char* key) {
  std::vector<SpecArchiveEntry> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& el : *it) {
    if (!el.is_object()) continue;
    SpecArchiveEntry e;
    e.name = textOf(el, "name");
    auto size = el.find("size");
    // A negative or fractional size fails this test and leaves the entry's default size.
    if (size != el.end() && size->is_number_unsigned()) e.size = size->get<std::uint64_t>();
    e.kind = textOf(el, "kind");
    out.push_back(std::move(e));
  }
  return out;
}

bool upperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// "" or one or more groups of "_" followed by at least one letter or digit.
bool underscoreSuffixes(std::string_view rest) {
  // A pass of the loop consumes one group. "_A_12" passes with two groups; "_A_" fails because its
  // last group is empty, and "A" because it lacks the underscore.
  std::size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] != '_') return false;
    ++i;
    const std::size_t start = i;
    while (i < rest.size() && upperOrDigit(rest[i])) ++i;
    if (i == start) return false;
  }
  return true;
}

}  // namespace

// Changes ASCII letters alone, whatever the locale. The bytes of multi-byte UTF-8 characters stay
// as they are, so the length does not change.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Accepts three forms: four fixed names, a known prefix with a tail, and the item-number shape.
// Lower-case letters do not match, so callers must convert first, as candidateTag in the import
// does.
bool isItemIdentifier(std::string_view s) {
  for (std::string_view fixed : {"SPEC_VRSN_CD", "ITM_SET_VRSN_CD", "ACY_DOC_CD", "ASMT_EFF_DATE"}) {
    if (s == fixed) return true;
  }
  for (std::string_view prefix : {"HHA_", "SFW_"}) {
    // The prefix needs something after it, so "HHA_" alone fails. Unlike the suffixes of the
    // item-number form, this tail may hold underscores in a row.
    if (s.size() > prefix.size() && s.starts_with(prefix)) {
      bool all = true;
      for (char c : s.substr(prefix.size())) all = all && (upperOrDigit(c) || c == '_');
      if (all) return true;
    }
  }
  // A letter, three or four digits, an optional letter, then "_" suffixes. (The M-number form
  // is the same shape with four digits.) Greedy digits are exact here: a fifth character that
  // is a digit can be neither the optional letter nor an underscore.
  if (s.empty() || s[0] < 'A' || s[0] > 'Z') return false;
  // Traced for "M0100_ASSMT_REASON": i stops at 5, digits is 4, no letter follows, and the rest
  // "_ASSMT_REASON" is two valid groups. "J1800A" uses the optional letter and leaves an empty
  // rest, which passes. "A12" has too few digits, and "M01000" fails on its leftover "0".
  std::size_t i = 1;
  while (i < s.size() && i <= 4 && digit(s[i])) ++i;
  const std::size_t digits = i - 1;
  if (digits < 3) return false;
  if (i < s.size() && s[i] >= 'A' && s[i] <= 'Z') ++i;
  return underscoreSuffixes(s.substr(i));
}

// The database id and section are left out when empty; the other members are written even when
// empty or zero.
OJ toJson(const SpecCMSDetails& d) {
  OJ j = OJ::object();
  putText(j, "dbId", d.dbId);
  putText(j, "section", d.section);
  j["kind"] = d.kind;
  j["length"] = d.length;
  j["rfas"] = d.rfas;
  OJ choices = OJ::array();
  // A braced list of pairs that begin with a text becomes a JSON object, not an array of arrays.
  for (const auto& c : d.choices) choices.push_back(OJ{{"code", c.code}, {"label", c.label}});
  j["choices"] = std::move(choices);
  return j;
}

// comparableDefinition serialises this object, so member order and list order are part of the
// comparison: the same enumerations in another order count as a change. Leaving out unset facets
// makes a reloaded entry give the same text as a fresh one.
OJ toJson(const SpecXSDConstraints& c) {
  OJ j = OJ::object();
  putText(j, "base", c.base);
  putList(j, "enumerations", c.enumerations);
  putInt(j, "minLength", c.minLength);
  putInt(j, "maxLength", c.maxLength);
  putInt(j, "length", c.length);
  putText(j, "minInclusive", c.minInclusive);
  putText(j, "maxInclusive", c.maxInclusive);
  putText(j, "minExclusive", c.minExclusive);
  putText(j, "maxExclusive", c.maxExclusive);
  putInt(j, "totalDigits", c.totalDigits);
  putInt(j, "fractionDigits", c.fractionDigits);
  putText(j, "whiteSpace", c.whiteSpace);
  putList(j, "patterns", c.patterns);
  return j;
}

OJ toJson(const SpecDictionaryEntry& e) {
  OJ j = OJ::object();
  if (e.cms) j["cms"] = toJson(*e.cms);
  if (e.constraints) j["constraints"] = toJson(*e.constraints);
  putText(j, "type", e.type);
  putText(j, "evidenceKind", e.evidenceKind);
  j["tag"] = e.tag;
  j["description"] = e.description;
  j["source"] = e.source;
  return j;
}

OJ toJson(const SpecArchiveEntry& e) { return OJ{{"name", e.name}, {"size", e.size}, {"kind", e.kind}}; }

OJ toJson(const SpecPackage& p) {
  OJ j = OJ::object();
  // Zero counts are left out, and intOf reads a missing member back as 0.
  if (p.cmsMasterRows) j["cmsMasterRows"] = p.cmsMasterRows;
  if (p.cmsValueRows) j["cmsValueRows"] = p.cmsValueRows;
  if (p.cmsFields) j["cmsFields"] = p.cmsFields;
  j["importedAt"] = p.importedAt;
  j["filename"] = p.filename;
  j["sha256"] = p.sha256;
  j["entries"] = p.entries;
  OJ types = OJ::object();
  for (const auto& [ext, n] : p.types) types[ext] = n;  // std::map: ascending keys
  j["types"] = std::move(types);
  OJ listing = OJ::array();
  for (const auto& e : p.listing) listing.push_back(toJson(e));
  j["listing"] = std::move(listing);
  j["embeddedZips"] = p.embeddedZips;
  // null records that no listing was made. The reader sets nestedListing for an array alone, so
  // the distinction survives storage.
  if (p.nestedListing) {
    OJ nested = OJ::array();
    for (const auto& e : *p.nestedListing) nested.push_back(toJson(e));
    j["nestedListing"] = std::move(nested);
  } else {
    j["nestedListing"] = nullptr;
  }
  j["claim"] = p.claim;
  j["dictionaryFiles"] = p.dictionaryFiles;
  j["schemaFiles"] = p.schemaFiles;
  if (!p.dictionary.empty()) {
    OJ dict = OJ::array();
    for (const auto& e : p.dictionary) dict.push_back(toJson(e));
    j["dictionary"] = std::move(dict);
  }
  putList(j, "dictionaryNotes", p.dictionaryNotes);
  return j;
}

OJ toJson(const SpecChange& c) {
  OJ j = OJ::object();
  j["tag"] = c.tag;
  j["status"] = c.status;
  putText(j, "previousSource", c.previousSource);
  putText(j, "currentSource", c.currentSource);
  j["detail"] = c.detail;
  return j;
}

OJ toJson(const SpecComparison& c) {
  OJ j = OJ::object();
  j["previousSHA256"] = c.previousSHA256;
  j["currentSHA256"] = c.currentSHA256;
  j["comparedAt"] = c.comparedAt;
  j["added"] = c.added;
  j["removed"] = c.removed;
  j["changed"] = c.changed;
  j["unchanged"] = c.unchanged;
  OJ entries = OJ::array();
  for (const auto& e : c.entries) entries.push_back(toJson(e));
  j["entries"] = std::move(entries);
  j["truncated"] = c.truncated;
  j["summary"] = c.summary;
  j["officialValidation"] = c.officialValidation;
  return j;
}

// The inclusive and exclusive bounds stay texts, so a bound such as "0.50" keeps its exact
// spelling and does not look changed after a reload.
SpecXSDConstraints constraintsFromJson(const OJ& j) {
  SpecXSDConstraints c;
  if (!j.is_object()) return c;
  c.base = textOf(j, "base");
  c.enumerations = textsOf(j, "enumerations");
  c.minLength = optIntOf(j, "minLength");
  c.maxLength = optIntOf(j, "maxLength");
  c.length = optIntOf(j, "length");
  c.minInclusive = textOf(j, "minInclusive");
  c.maxInclusive = textOf(j, "maxInclusive");
  c.minExclusive = textOf(j, "minExclusive");
  c.maxExclusive = textOf(j, "maxExclusive");
  c.totalDigits = optIntOf(j, "totalDigits");
  c.fractionDigits = optIntOf(j, "fractionDigits");
  c.whiteSpace = textOf(j, "whiteSpace");
  c.patterns = textsOf(j, "patterns");
  return c;
}

// Anything but an object gives a default package. Compared with a new import, its empty dictionary
// makes all the new tags appear as added.
SpecPackage specPackageFromJson(const OJ& j) {
  SpecPackage p;
  if (!j.is_object()) return p;
  p.cmsMasterRows = intOf(j, "cmsMasterRows");
  p.cmsValueRows = intOf(j, "cmsValueRows");
  p.cmsFields = intOf(j, "cmsFields");
  p.importedAt = textOf(j, "importedAt");
  p.filename = textOf(j, "filename");
  p.sha256 = textOf(j, "sha256");
  p.entries = intOf(j, "entries");
  if (auto it = j.find("types"); it != j.end() && it->is_object()) {
    for (auto t = it->begin(); t != it->end(); ++t) {
      if (t->is_number_integer()) p.types[t.key()] = t->get<std::int64_t>();
    }
  }
  p.listing = listingOf(j, "listing");
  p.embeddedZips = intOf(j, "embeddedZips");
  if (auto it = j.find("nestedListing"); it != j.end() && it->is_array()) p.nestedListing = listingOf(j, "nestedListing");
  p.claim = textOf(j, "claim");
  p.dictionaryFiles = intOf(j, "dictionaryFiles");
  p.schemaFiles = intOf(j, "schemaFiles");
  if (auto it = j.find("dictionary"); it != j.end() && it->is_array()) {
    for (const auto& el : *it) {
      if (!el.is_object()) continue;
      SpecDictionaryEntry e;
      // The optional is set for an object alone, so entries without CMS details stay without them
      // after a reload.
      if (auto cms = el.find("cms"); cms != el.end() && cms->is_object()) {
        SpecCMSDetails d;
        d.dbId = textOf(*cms, "dbId");
        d.section = textOf(*cms, "section");
        d.kind = textOf(*cms, "kind");
        // A missing or out-of-range length becomes 0, the same as a stored 0.
        d.length = static_cast<int>(optIntOf(*cms, "length").value_or(0));
        d.rfas = textsOf(*cms, "rfas");
        if (auto ch = cms->find("choices"); ch != cms->end() && ch->is_array()) {
          for (const auto& c : *ch) {
            if (c.is_object()) d.choices.push_back({textOf(c, "code"), textOf(c, "label")});
          }
        }
        e.cms = std::move(d);
      }
      // An empty object still sets the constraints. Dropping it would turn {} into null in
      // comparableDefinition and report an unchanged entry as changed.
      if (auto c = el.find("constraints"); c != el.end() && c->is_object()) e.constraints = constraintsFromJson(*c);
      e.type = textOf(el, "type");
      e.evidenceKind = textOf(el, "evidenceKind");
      e.tag = textOf(el, "tag");
      e.description = textOf(el, "description");
      e.source = textOf(el, "source");
      // Entries keep their stored order, which matters if a tag occurs twice, since the comparison
      // uses the first.
      p.dictionary.push_back(std::move(e));
    }
  }
  p.dictionaryNotes = textsOf(j, "dictionaryNotes");
  return p;
}

}  // namespace halvane::spec
