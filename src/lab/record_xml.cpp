/*
 * Loads fixture snapshots, reduces a snapshot to its inactivation form, and writes a snapshot as
 * XML once it has passed the record checks. The field index decides which tags belong to a subset,
 * their order, and their length and code limits. labXML runs the rules of the whole record first
 * and then checks each field as it writes it, returning no partial text on failure. appendRevision
 * in the ledger relies on this as its validation.
 */
#include "lab/record_xml.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "util/embedded_files.h"

namespace halvane::lab {

namespace {

constexpr std::string_view kFixtureFile = "pass3_fixtures.json";

// substr stops at the end of the text, so a value shorter than the prefix compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool printableAscii(std::string_view s) {
  // Reading bytes as unsigned puts those of multi-byte UTF-8 characters above 126, where they are
  // refused.
  for (unsigned char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

void appendEscaped(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Only records carrying the fictional markers may ever become XML.
bool syntheticIdentifiers(const FieldMap& f) {
  // All five markers must hold, and a missing field reads as empty text and so fails. The names
  // are compared by prefix, which leaves room for the changed last name of a replacement.
  return fieldText(f, "HHA_AGENCY_ID") == "SYNTHHATEST001" && fieldText(f, "M0064_SSN") == "^" &&
         fieldText(f, "M0064_SSN_UK") == "1" && startsWith(fieldText(f, "M0040_PAT_FNAME"), "TEST") &&
         startsWith(fieldText(f, "M0040_PAT_LNAME"), "EXAMPLE");
}

}  // namespace

// 7 becomes "07" and 12 stays "12". A number above 99 keeps its three digits and would fail in
// labNumber, so callers stay below 100.
std::string twoDigits(int n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

Result<FieldMap> labFixture(std::string_view rfa) {
  if (!isLabRfa(rfa)) return fail("unsupported RFA");
  auto file = util::embeddedFile(kFixtureFile);
  if (!file) return fail("read lab fixtures: embedded file pass3_fixtures.json is missing", ErrorKind::notFound);
  // With exceptions off, bad JSON comes back as a discarded value, which the next test turns into
  // an error.
  auto doc = nlohmann::json::parse(file->begin(), file->end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object())
    return fail("decode lab fixtures: the file is not a JSON object", ErrorKind::corrupt);
  auto member = doc.find(rfa);
  if (member == doc.end() || !member->is_object()) return fail("fixture missing", ErrorKind::notFound);
  FieldMap fields;
  for (const auto& [tag, value] : member->items()) {
    if (!value.is_string())
      return fail("decode lab fixtures: " + std::string(rfa) + "." + tag + ": expected a text", ErrorKind::corrupt);
    fields.emplace(tag, value.get<std::string>());
  }
  // Replaces whatever version the fixture holds, or adds the field. labXML counts fields, so the
  // tag must belong to the subset.
  fields["SFW_PROD_VRSN_CD"] = std::string(kLabProductVersion);
  return fields;
}

Result<std::string> labXML(const FieldMap& fields) {
  auto index = spec::cmsFieldIndex();
  if (!index) return fail(index.error());
  return labXML(fields, *index);
}

Result<std::string> labXML(const FieldMap& fields, const spec::CmsFieldIndex& index) {
  if (auto r = labTransaction(fields); !r) return fail(r.error());
  if (auto r = labDate(fields); !r) return fail(r.error());
  if (!syntheticIdentifiers(fields)) return fail("synthetic fixture identifiers required", ErrorKind::refused);

  auto active = spec::fieldsInOrder(index, fieldText(fields, "ITM_SBST_CD"));
  // Equal counts, together with the lookup of each active tag below, show that the snapshot has no
  // extra field. Without this test an extra one would be silently left out of the XML.
  if (active.size() != fields.size())
    return fail("active field count mismatch: " + std::to_string(fields.size()) + " vs " +
                std::to_string(active.size()));

  std::string out = "<?xml version=\"1.0\" encoding=\"US-ASCII\" standalone=\"yes\"?>\n<ASSESSMENT>\n";
  out.reserve(out.size() + active.size() * 48);
  for (const spec::CmsFieldMeta* meta : active) {
    auto it = fields.find(meta->tag);
    if (it == fields.end() || it->second.empty()) return fail("missing " + meta->tag);
    const std::string& value = it->second;
    if (!printableAscii(value)) return fail("non-ASCII or control value");
    // The limit applies to the raw value, before escaping: & counts as one character although
    // &amp; is written. A length of 0 means no limit is checked.
    if (meta->length > 0 && value.size() > static_cast<std::size_t>(meta->length)) return fail("length: " + meta->tag);
    // Codes are compared with the list only for these two kinds, and only when the index has
    // choices for the field.
    if ((meta->kind == "Code" || meta->kind == "Checklist") && !meta->choices.empty() &&
        std::find(meta->choices.begin(), meta->choices.end(), value) == meta->choices.end())
      return fail("invalid code: " + meta->tag);
    out += "  <";
    out += meta->tag;
    out += '>';
    appendEscaped(out, value);
    out += "</";
    out += meta->tag;
    out += ">\n";
  }
  out += "</ASSESSMENT>\n";
  return out;
}

Result<FieldMap> labInactivation(const FieldMap& fields, int correction) {
  auto index = spec::cmsFieldIndex();
  if (!index) return fail(index.error());
  FieldMap out;
  // A tag the source lacks is copied as empty text, which labXML later reports as missing, so the
  // gap is not hidden.
  for (const spec::CmsFieldMeta* meta : spec::fieldsInOrder(*index, "XX"))
    out[meta->tag] = std::string(fieldText(fields, meta->tag));
  // Set after the copy, which has just brought over the source's own type, subset and number.
  out["TRANS_TYPE_CD"] = "3";
  out["ITM_SBST_CD"] = "XX";
  out["CORRECTION_NUM"] = twoDigits(correction);
  // labTransaction demands the caret for RFA 01, 03, 04 and 05. A date already present is kept,
  // and at those reasons it makes the record fail.
  if (out["M0906_DC_TRAN_DTH_DT"].empty()) out["M0906_DC_TRAN_DTH_DT"] = "^";
  return out;
}

}  // namespace halvane::lab
