/*
 * Turns an assessment's saved answers into sorted report rows and a list of findings. The answers
 * are first flattened to text by stored key, then projected onto CMS tags in three passes:
 * aliases, performance columns and check-lists. A walk over the print reference builds one row per
 * active field, and a last pass reports answers that found no place. The passes share two
 * collections, the printable answers and the set of placed keys, so their order matters:
 * projections must finish before rows are built, and rows before leftovers are judged.
 */
#include "report/print_reference.h"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include "rules/applicability.h"
#include "util/embedded_files.h"
#include "util/text.h"

namespace halvane::report {
namespace {

using nlohmann::json;

constexpr std::string_view kPrintReferenceFile = "cms_print_reference_v302.json";
// Stands for a deliberate blank. reportField and the leftover pass treat it as no answer, and an
// option with this code is never offered as a choice.
constexpr std::string_view kBlankMarker = "^";
// Options labelled with these two texts carry the bounds of a number field in their code part.
// They end up in the row label as a range and not among its choices.
constexpr std::string_view kMinimum = "Minimum value";
constexpr std::string_view kMaximum = "Maximum value";

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// --- fixed tables ------------------------------------------------------------------------------

constexpr std::pair<std::string_view, std::string_view> kSectionTitles[] = {
    {"A", "Section A - Administrative Information"},
    {"B", "Section B - Hearing, Speech, and Vision"},
    {"C", "Section C - Cognitive Patterns"},
    {"D", "Section D - Mood"},
    {"E", "Section E - Behavior"},
    {"F", "Section F - Preferences"},
    {"G", "Section G - Functional Status"},
    {"GG", "Section GG - Functional Abilities and Goals"},
    {"H", "Section H - Bladder and Bowel"},
    {"I", "Section I - Diagnoses"},
    {"J", "Section J - Health Conditions"},
    {"K", "Section K - Swallowing and Nutrition"},
    {"M", "Section M - Skin Conditions"},
    {"N", "Section N - Medications"},
    {"O", "Section O - Special Treatments, Procedures, and Programs"},
    {"Q", "Section Q - Participation and Goal Setting"},
};

// Keys must have the form groupOf returns: six characters for GG items, five for the others. A
// longer key would never match.
constexpr std::pair<std::string_view, std::string_view> kGroupTitles[] = {
    {"A1110", "Language"},
    {"M0040", "Patient name"},
    {"M0018", "Attending physician NPI"},
    {"M0063", "Medicare number"},
    {"M0064", "Social Security number"},
    {"M0065", "Medicaid number"},
    {"A1005", "Ethnicity"},
    {"A1010", "Race"},
    {"M0150", "Payment sources"},
    {"M1000", "Recent inpatient facilities"},
    {"M1021", "Primary diagnosis"},
    {"M1023", "Other diagnoses"},
    {"M1028", "Active diagnoses"},
    {"M1033", "Hospitalization risks"},
    {"M1740", "Behavior symptoms"},
    {"D0150", "Mood interview"},
    {"N0415", "High-risk drug classes"},
    {"GG0130", "Self-care"},
    {"GG0170", "Mobility"},
    {"K0520", "Nutritional approaches"},
    {"M2310", "Reasons for emergency care"},
    {"J1900", "Falls and injury severity"},
    {"A2122", "Medication list transmission to provider"},
    {"A2124", "Medication list transmission to patient"},
};

// Codes are held without a leading zero, so a stored "01" has to be reduced to "1" before the
// lookup, as assessmentReason does.
constexpr std::pair<std::string_view, std::string_view> kReasonCaptions[] = {
    {"1", "Start of Care (SOC)"},
    {"3", "Resumption of Care (ROC)"},
    {"4", "Recertification Follow-up"},
    {"5", "Other Follow-up"},
    {"6", "Transfer - patient remains with agency"},
    {"7", "Transfer - discharged from agency"},
    {"8", "Death at Home"},
    {"9", "Discharge"},
};

// The position in this list is the sort key of a section. "A" has to stay at index 0, because the
// row sort applies the group order below only where the rank is 0.
constexpr std::string_view kSectionOrder[] = {"A", "B", "C", "D", "E", "F", "G", "GG",
                                              "H", "I", "J", "K", "M", "N", "O", "Q"};

// Print order of the groups in section A, which differs from tag order: M0018 comes before M0010.
// A group that is not listed follows the listed ones.
constexpr std::string_view kGroupOrderA[] = {
    "M0018", "M0010", "M0014", "M0016", "M0020", "M0030", "M0032", "M0040", "M0050", "M0060",
    "M0064", "M0063", "M0065", "A0810", "M0066", "A1005", "A1010", "M0150", "A1110", "M0080",
    "M0090", "M0100", "M0906", "M0102", "M0104", "A1255", "M1000", "M1005", "M2301", "M2310",
    "M2410", "M2420", "A2120", "A2121", "A2122", "A2123", "A2124",
};

// Local item code -> CMS field tag.
constexpr std::pair<std::string_view, std::string_view> kFixedAliases[] = {
    {"M0010", "M0010_CCN"},
    {"M0014", "M0014_BRANCH_STATE"},
    {"M0016", "M0016_BRANCH_ID"},
    {"M0018", "M0018_PHYSICIAN_ID"},
    {"M0020", "M0020_PAT_ID"},
    {"M0030", "M0030_START_CARE_DT"},
    {"M0032", "M0032_ROC_DT"},
    {"M0040_FIRST", "M0040_PAT_FNAME"},
    {"M0040_LAST", "M0040_PAT_LNAME"},
    {"M0040_MI", "M0040_PAT_MI"},
    {"M0040_SUFFIX", "M0040_PAT_SUFFIX"},
    {"M0050", "M0050_PAT_ST"},
    {"M0060", "M0060_PAT_ZIP"},
    {"M0063", "M0063_MEDICARE_NUM"},
    {"M0064", "M0064_SSN"},
    {"M0065", "M0065_MEDICAID_NUM"},
    {"M0066", "M0066_PAT_BIRTH_DT"},
    {"M0080", "M0080_ASSESSOR_DISCIPLINE"},
    {"M0090", "M0090_INFO_COMPLETED_DT"},
    {"M0100", "M0100_ASSMT_REASON"},
    {"M0102", "M0102_PHYSN_ORDRD_SOCROC_DT"},
    {"M0104", "M0104_PHYSN_RFRL_DT"},
    {"M0906", "M0906_DC_TRAN_DTH_DT"},
    {"B0200", "B0200_HEARING"},
    {"M1800", "M1800_CRNT_GROOMING"},
    {"M1810", "M1810_CRNT_DRESS_UPPER"},
    {"M1820", "M1820_CRNT_DRESS_LOWER"},
    {"M1830", "M1830_CRNT_BATHG"},
    {"M1840", "M1840_CRNT_TOILTG"},
    {"M1845", "M1845_CRNT_TOILTG_HYGN"},
    {"M1850", "M1850_CRNT_TRNSFRNG"},
    {"M1860", "M1860_CRNT_AMBLTN"},
    // The inpatient discharge date and the diagnosis sub-fields of the editor.
    {"M1005", "M1005_INP_DISCHARGE_DT"},
    {"M1021_A_CODE", "M1021_PRIMARY_DIAG_ICD"},
    {"M1021_A_CONTROL", "M1021_PRIMARY_DIAG_SEVERITY"},
    {"M1023_B_CODE", "M1023_OTH_DIAG1_ICD"},
    {"M1023_B_CONTROL", "M1023_OTH_DIAG1_SEVERITY"},
    {"M1023_C_CODE", "M1023_OTH_DIAG2_ICD"},
    {"M1023_C_CONTROL", "M1023_OTH_DIAG2_SEVERITY"},
    {"M1023_D_CODE", "M1023_OTH_DIAG3_ICD"},
    {"M1023_D_CONTROL", "M1023_OTH_DIAG3_SEVERITY"},
    {"M1023_E_CODE", "M1023_OTH_DIAG4_ICD"},
    {"M1023_E_CONTROL", "M1023_OTH_DIAG4_SEVERITY"},
    {"M1023_F_CODE", "M1023_OTH_DIAG5_ICD"},
    {"M1023_F_CONTROL", "M1023_OTH_DIAG5_SEVERITY"},
};

// Describes how one check-list answer, a list of option codes, spreads over several CMS fields
// that each hold "1" or "0". An exclusive code may not be chosen together with another code.
struct ChecklistMap {
  std::string item;
  std::vector<std::pair<std::string, std::string>> options;  // option code -> tag, in order
  std::vector<std::string> exclusive;
};

// A1005 and A1010 take their boxes from the print reference: every six-character tag with the
// item's prefix, keyed by its last character.
ChecklistMap referenceChecklist(std::string item, const PrintReference& reference, std::vector<std::string> exclusive) {
  // The item is copied, not moved, because the loop below still searches with it.
  ChecklistMap map{item, {}, std::move(exclusive)};
  // The map is sorted, so the tags sharing the prefix form one run that starts at lower_bound. The
  // loop can stop at the first tag without the prefix.
  for (auto it = reference.items.lower_bound(item); it != reference.items.end() && startsWith(it->first, item); ++it) {
    // For item A1005 a tag A1005B gives option code "B". The five-character tag itself and longer
    // tags are passed over.
    if (it->first.size() == 6) map.options.emplace_back(it->first.substr(5, 1), it->first);
  }
  return map;
}

std::vector<ChecklistMap> checklistMaps(const PrintReference& reference) {
  std::vector<ChecklistMap> maps;
  maps.push_back(referenceChecklist("A1005", reference, {"A", "X", "Y"}));
  maps.push_back(referenceChecklist("A1010", reference, {"X", "Y", "Z"}));

  // The option code is the position in kPayment, so reordering that array would change what saved
  // answers mean. Code "1" maps to M0150_CPAY_MCARE_FFS and "10" to M0150_CPAY_SELFPAY; "UK" has
  // no number and is added after the loop.
  ChecklistMap payment{"M0150", {}, {"0", "UK"}};
  constexpr std::string_view kPayment[] = {"NONE",     "MCARE_FFS", "MCARE_HMO", "MCAID_FFS",
                                           "MCAID_HMO", "WRKCOMP",  "TITLEPGMS", "OTH_GOVT",
                                           "PRIV_INS", "PRIV_HMO",  "SELFPAY",   "OTHER"};
  for (std::size_t i = 0; i < std::size(kPayment); ++i) {
    payment.options.emplace_back(std::to_string(i), "M0150_CPAY_" + std::string(kPayment[i]));
  }
  payment.options.emplace_back("UK", "M0150_CPAY_UK");
  maps.push_back(std::move(payment));

  maps.push_back({"M1000",
                  {{"1", "M1000_DC_LTC_14_DA"},
                   {"2", "M1000_DC_SNF_14_DA"},
                   {"3", "M1000_DC_IPPS_14_DA"},
                   {"4", "M1000_DC_LTCH_14_DA"},
                   {"5", "M1000_DC_IRF_14_DA"},
                   {"6", "M1000_DC_PSYCH_14_DA"},
                   {"7", "M1000_DC_OTH_14_DA"},
                   {"NA", "M1000_DC_NONE_14_DA"}},
                  {"NA"}});
  maps.push_back({"M1028",
                  {{"1", "M1028_ACTV_DIAG_PVD_PAD"}, {"2", "M1028_ACTV_DIAG_DM"}, {"3", "M1028_ACTV_DIAG_NOA"}},
                  {"3"}});
  maps.push_back({"M2310",
                  {{"1", "M2310_ECR_MEDICATION"},
                   {"10", "M2310_ECR_HYPOGLYC"},
                   {"19", "M2310_ECR_OTHER"},
                   {"UK", "M2310_ECR_UNKNOWN"}},
                  {}});
  return maps;
}

// The self-care and mobility items are answered once in the editor; the reason decides which
// performance column of the data set receives the answer.
std::optional<char> performanceColumn(std::string_view reason) {
  // Expects the two-digit reason that professionalRows prepares; a bare "1" would give no column.
  // Reasons other than these five also give none, and the self-care and mobility answers are then
  // not projected.
  if (reason == "01" || reason == "03") return '1';
  if (reason == "04" || reason == "05") return '4';
  if (reason == "09") return '3';
  return std::nullopt;
}

// The tag is the item code followed by the column digit: GG0130A in column 4 becomes GG0130A4.
// GG0170C in column 1 is the one exception, with a longer tag of its own.
std::string performanceTag(std::string_view code, char column) {
  if (code == "GG0170C" && column == '1') return "GG0170C_MOBILITY_SOCROC_PERF";
  return std::string(code) + column;
}

// A section that is not in the list gets the list's length, 16, and so sorts behind the known ones
// instead of failing.
std::size_t sectionRank(std::string_view section) {
  auto it = std::find(std::begin(kSectionOrder), std::end(kSectionOrder), section);
  return static_cast<std::size_t>(it - std::begin(kSectionOrder));
}

// An unlisted group gets rank 37, the length of the list. Several such groups share that rank and
// are then ordered by print position and tag.
std::size_t groupRankA(std::string_view group) {
  auto it = std::find(std::begin(kGroupOrderA), std::end(kGroupOrderA), group);
  return static_cast<std::size_t>(it - std::begin(kGroupOrderA));
}

// Texts are taken out directly because dump would wrap them in quotes and escape them. Numbers,
// booleans and the like print as their JSON form.
std::string jsonPlainText(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// --- decoding ----------------------------------------------------------------------------------

std::string textMember(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

PrintReferenceItem decodeItem(const json& j) {
  PrintReferenceItem item;
  item.section = textMember(j, "section");
  item.label = textMember(j, "label");
  // The number is read wide and checked before it is narrowed to int. A missing, fractional,
  // negative or too large order leaves the default 0, which puts the item at the front of its
  // section or group.
  if (auto it = j.find("order"); it != j.end() && it->is_number_integer()) {
    const auto n = it->get<long long>();
    if (n >= 0 && n <= 10'000'000) item.order = static_cast<int>(n);
  }
  if (auto it = j.find("options"); it != j.end() && it->is_array()) {
    for (const json& pair : *it) {
      // The size is tested before the two elements are indexed, since indexing past the end of a
      // const JSON array is undefined. Elements after the second are ignored.
      if (!pair.is_array() || pair.size() < 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
      item.options.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  return item;
}

// Works on length alone: "20240131" becomes "2024-01-31". Text of another length, such as a date
// that already has hyphens, comes back unchanged.
std::string showDate(const std::string& cmsDate) {
  if (cmsDate.size() != 8) return cmsDate;
  return cmsDate.substr(0, 4) + "-" + cmsDate.substr(4, 2) + "-" + cmsDate.substr(6, 2);
}

}  // namespace

PrintReference decodePrintReference(std::string_view jsonText) {
  PrintReference ref;
  // With exceptions turned off the parser returns a discarded value for bad input, which the next
  // line turns into an empty reference.
  json doc = json::parse(jsonText.begin(), jsonText.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return ref;
  auto items = doc.find("items");
  if (items == doc.end() || !items->is_object()) return ref;
  // Set only after `items` has proved usable, so a rejected document leaves every member of the
  // result empty.
  ref.source = textMember(doc, "source");
  for (const auto& [tag, item] : items->items()) {
    if (item.is_object()) ref.items.emplace(tag, decodeItem(item));
  }
  return ref;
}

// A function-local static is initialised once, even when several threads make the first call
// together. The returned reference stays valid until the process ends, and an empty fallback is
// kept just as long.
const PrintReference& clinicalRef() {
  static const PrintReference reference = [] {
    auto file = util::embeddedFile(kPrintReferenceFile);
    return file ? decodePrintReference(*file) : PrintReference{};
  }();
  return reference;
}

std::string reportField(const store::Values& values, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    auto it = values.find(std::string(key));
    if (it == values.end() || !it->second.is_string()) continue;
    std::string_view text = util::trimSpace(it->second.get_ref<const std::string&>());
    // A blank or "^" under one key does not end the search; the next key is tried. The view points
    // into the stored answer, so the result is returned as a copy.
    if (!text.empty() && text != kBlankMarker) return std::string(text);
  }
  return {};
}

std::string_view reasonCaption(std::string_view reason) {
  for (auto [code, caption] : kReasonCaptions) {
    if (code == reason) return caption;
  }
  return "Unspecified / needs review";
}

std::string_view assessmentReason(const store::Values& values) {
  std::string reason = reportField(values, {"M0100", "M0100_ASSMT_REASON"});
  // Only one leading zero is removed, so "01" and "1" both find "Start of Care (SOC)". With no
  // answer the text is empty, matches no code and gets the fallback caption.
  if (startsWith(reason, "0")) reason.erase(0, 1);
  return reasonCaption(reason);
}

std::string effectivePatient(const store::Patient& patient, const store::Values& values) {
  // The outer trim removes the joining space when one part is missing. A first name of "-" with no
  // last name therefore becomes exactly "-" and falls through to the answers.
  std::string name(util::trimSpace(patient.first + " " + patient.last));
  if (!name.empty() && name != "-") return name;
  const std::string first = reportField(values, {"M0040_FIRST", "M0040_PAT_FNAME"});
  const std::string last = reportField(values, {"M0040_LAST", "M0040_PAT_LNAME"});
  return std::string(util::trimSpace(first + " " + last));
}

std::string displayValue(const json& answer) {
  if (answer.is_string()) return answer.get<std::string>();
  if (!answer.is_array()) return {};
  std::string out;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (i > 0) out += ", ";
    // Elements need not be texts: ["1", 2] prints as "1, 2". An empty list gives an empty text.
    out += jsonPlainText(answer[i]);
  }
  return out;
}

std::string codeForPrint(std::string_view answer, const spec::CmsFieldMeta& field) {
  // This test has to come first: a value that already is a published choice must not be padded or
  // stripped. With the choices "1" and "01", "1" stays "1".
  if (contains(field.choices, answer)) return std::string(answer);
  // Only the length and the hyphen positions are checked. "2024-01-31" becomes "20240131", the
  // form that showDate later turns back for the reader.
  if (field.kind == "Date" && answer.size() == 10 && answer[4] == '-' && answer[7] == '-') {
    std::string out(answer);
    std::erase(out, '-');
    return out;
  }
  // Code points are counted, not bytes. The padded form is used only if published: "3" becomes
  // "03" where "03" is a choice and otherwise stays "3", to be reported when the row is built.
  if ((field.kind == "Code" || field.kind == "Checklist") && util::codePointCount(answer) == 1) {
    std::string padded = "0" + std::string(answer);
    if (contains(field.choices, padded)) return padded;
  }
  return std::string(answer);
}

std::string sectionTitle(std::string_view section) {
  for (auto [letter, title] : kSectionTitles) {
    if (letter == section) return std::string(title);
  }
  return "Section " + std::string(section);
}

std::optional<std::string_view> groupTitle(std::string_view group) {
  for (auto [key, title] : kGroupTitles) {
    if (key == group) return title;
  }
  return std::nullopt;
}

std::string groupOf(std::string_view tag) {
  // GG0170C1 belongs to GG0170 and M0040_PAT_FNAME to M0040. The length test keeps a GG tag of
  // five characters or fewer on the second rule, where substr clamps short texts.
  if (startsWith(tag, "GG") && tag.size() > 5) return std::string(tag.substr(0, 6));
  return std::string(tag.substr(0, 5));
}

ProfessionalRows professionalRows(const store::Assessment& assessment, const rules::Catalog& catalog,
                                  const PrintReference& reference) {
  // Loaded on the first call and kept for the life of the process. A failed load is kept as well,
  // so each later call reports the same error.
  static const Result<spec::CmsFieldIndex> index = spec::cmsFieldIndex();
  return professionalRows(assessment, catalog, reference, index);
}

ProfessionalRows professionalRows(const store::Assessment& assessment, const rules::Catalog& catalog,
                                  const PrintReference& reference, const Result<spec::CmsFieldIndex>& loaded) {
  ProfessionalRows out;
  if (!loaded) {
    out.findings.push_back({"", "", "error", "Bundled print reference unavailable."});
    return out;
  }
  const spec::CmsFieldIndex& index = *loaded;
  const store::Values values = assessment.values.unpack();

  std::string reason = reportField(values, {"M0100_ASSMT_REASON", "M0100"});
  // One-digit reasons are padded ("1" becomes "01") because performanceColumn and the
  // start-of-care test below compare against two digits.
  if (util::codePointCount(reason) == 1) reason = "0" + reason;

  // Printable answers by stored key; projected values join them under their CMS tags.
  std::map<std::string, std::string, std::less<>> printable;
  for (const auto& [key, answer] : values) {
    if (rules::answered(&answer)) printable.emplace(key, displayValue(answer));
  }
  // Keys that need no leftover finding: sources that were projected and tags that have a row. A
  // key missing here at the end is reported as not projected.
  std::set<std::string, std::less<>> placed;

  const auto metaOf = [&](std::string_view tag) -> const spec::CmsFieldMeta* {
    auto it = index.find(tag);
    return it == index.end() ? nullptr : &it->second;
  };

  // Moves one answer to a CMS tag. If the field is unknown or inactive it returns before marking
  // the source as placed, so the answer is left for the final pass.
  const auto project = [&](const std::string& source, const std::string& tag, const std::string& value) {
    const spec::CmsFieldMeta* meta = metaOf(tag);
    if (meta == nullptr || !meta->activeFor(reason)) return;
    const std::string converted = codeForPrint(value, *meta);
    if (auto held = printable.find(tag); held != printable.end()) {
      // Both sides are compared in CMS coding, so a saved "1" and "01" do not conflict where "01"
      // is the published choice. On a real difference the answer already under the tag wins and
      // the other one survives only in the warning.
      if (codeForPrint(held->second, *meta) != converted) {
        out.findings.push_back({tag, "", "warning",
                                "Conflicting saved response in " + source + ": " + converted +
                                    "; canonical response: " + held->second + ". Review before use."});
      }
    } else {
      printable.emplace(tag, converted);
    }
    // Marked after a conflict too, since the warning has already named this source and a leftover
    // finding would repeat it.
    placed.insert(source);
  };

  // Aliases: the fixed pairs, then every remaining five-character M item that names exactly one
  // field of the print reference by prefix (M1311 -> M1311_..., say).
  std::vector<std::pair<std::string, std::string>> aliases;
  std::set<std::string, std::less<>> aliased;
  for (auto [local, tag] : kFixedAliases) {
    aliases.emplace_back(local, tag);
    aliased.emplace(local);
  }
  for (const rules::Item& item : catalog.items) {
    if (item.legacy || aliased.contains(item.code)) continue;
    // An item whose own code is a labelled entry of the reference gets its row directly and needs
    // no alias.
    if (auto own = reference.items.find(item.code); own != reference.items.end() && !own->second.label.empty()) continue;
    if (item.code.size() != 5 || item.code[0] != 'M') continue;
    const std::string prefix = item.code + "_";
    std::string only;
    int matches = 0;
    for (auto it = reference.items.lower_bound(prefix); it != reference.items.end() && startsWith(it->first, prefix);
         ++it) {
      // Stops at the second match, because a prefix shared by several fields does not say which
      // one the answer belongs to. `only` is used just when the count is exactly one.
      if (++matches > 1) break;
      only = it->first;
    }
    if (matches == 1) {
      aliases.emplace_back(item.code, only);
      aliased.insert(item.code);
    }
  }
  for (const auto& [local, tag] : aliases) {
    if (auto v = printable.find(local); v != printable.end()) {
      const std::string value = v->second;  // projecting may add to the map
      project(local, tag, value);
    }
  }

  if (auto column = performanceColumn(reason)) {
    for (const rules::Item& item : catalog.items) {
      // Seven characters are a GG item with its letter, such as GG0130A. Tags that already end in
      // a column digit are longer and are not projected again.
      if (item.code.size() != 7 || !startsWith(item.code, "GG")) continue;
      if (auto v = printable.find(item.code); v != printable.end()) {
        const std::string value = v->second;
        project(item.code, performanceTag(item.code, *column), value);
      }
    }
  }

  for (const ChecklistMap& map : checklistMaps(reference)) {
    const json* answer = rules::answerOf(values, map.item);
    if (!rules::answered(answer) || !answer->is_array()) continue;
    // A check-list is projected completely or not at all. One option field that is unknown or
    // inactive for this reason holds back the whole answer, so the report cannot show part of it
    // as if it were complete.
    bool usable = std::all_of(map.options.begin(), map.options.end(), [&](const auto& option) {
      const spec::CmsFieldMeta* meta = metaOf(option.second);
      return meta != nullptr && meta->activeFor(reason);
    });
    std::set<std::string> chosen;
    for (const json& el : *answer) {
      const bool known = el.is_string() && std::any_of(map.options.begin(), map.options.end(), [&](const auto& o) {
                           return o.first == el.get_ref<const std::string&>();
                         });
      if (!known) {
        // A single element that is not a text or not a known code makes the whole answer unusable.
        // The item then stays unplaced and goes to the final pass.
        usable = false;
        break;
      }
      chosen.insert(el.get<std::string>());
    }
    if (!usable) continue;
    // `chosen` is a set, so a repeated code counts once: ["NA", "NA"] is a single choice, while
    // ["1", "NA"] for M1000 is a conflict.
    const bool exclusiveWithOther = chosen.size() > 1 && std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) {
                                      return contains(map.exclusive, c);
                                    });
    if (exclusiveWithOther) {
      out.findings.push_back({map.item, "", "review", "Conflicting exclusive checklist selections: " + displayValue(*answer)});
      // Nothing is projected and the item is not marked as placed, so the final pass can list it
      // in addition to this finding.
      continue;
    }
    // Boxes that were not chosen get an explicit "0", not a blank. Each box is also compared with
    // a value already saved under its own tag.
    for (const auto& [code, tag] : map.options) project(map.item, tag, chosen.contains(code) ? "1" : "0");
  }

  // The reference drives the rows: a field it lacks is not printed. A field without an answer
  // still gets a row with an empty value, which the layout uses for unanswered items.
  for (const auto& [tag, item] : reference.items) {
    const spec::CmsFieldMeta* meta = metaOf(tag);
    if (meta == nullptr || !meta->activeFor(reason)) continue;
    // The resumption date has no place in a start-of-care record.
    if (reason == "01" && startsWith(tag, "M0032")) continue;
    // Comes after both skips on purpose. An answer saved under an inactive field, or a resumption
    // date in a start-of-care record, stays unmarked and is reported at the end.
    placed.insert(tag);

    ProfessionalRow row;
    row.tag = tag;
    row.group = groupOf(tag);
    row.section = item.section;
    row.kind = meta->kind;
    row.order = item.order;
    if (auto v = printable.find(tag); v != printable.end()) row.value = v->second;
    const bool coded = row.kind == "Code" || row.kind == "Checklist";
    // The row keeps an unpublished value and a finding is added, so the reader still sees what was
    // saved. Only coded kinds have a choice list to check against.
    if (coded && !row.value.empty() && !contains(meta->choices, row.value)) {
      out.findings.push_back({tag, "", "review", "Recorded response is not in the published code list: " + row.value});
    }
    if (row.kind == "Date") row.value = showDate(row.value);

    row.label = item.label;
    const Option* minimum = nullptr;
    const Option* maximum = nullptr;
    for (const Option& option : item.options) {
      if (option.second == kMinimum && minimum == nullptr) minimum = &option;
      if (option.second == kMaximum && maximum == nullptr) maximum = &option;
    }
    // Both bounds are needed: "0" and "15" add " (range 0-15)" to the label. With only one of them
    // the label stays as it is.
    if (row.kind == "Number" && minimum != nullptr && maximum != nullptr) {
      row.label += " (range " + minimum->first + "-" + maximum->first + ")";
    }
    for (const Option& option : item.options) {
      if (option.first == kBlankMarker) continue;
      // Coded fields offer their published choices, while a number field offers only special codes
      // beside its bounds. Other kinds get no options, and the layout then prints a plain response
      // box.
      if (coded || (row.kind == "Number" && option.second != kMinimum && option.second != kMaximum)) {
        row.options.push_back(option);
      }
    }
    out.rows.push_back(std::move(row));
  }

  std::sort(out.rows.begin(), out.rows.end(), [](const ProfessionalRow& a, const ProfessionalRow& b) {
    const std::size_t sa = sectionRank(a.section);
    const std::size_t sb = sectionRank(b.section);
    // Group rank counts only in section A; elsewhere it is 0 on both sides and print order
    // decides. Tags are unique map keys, so the last comparison leaves no ties.
    const std::size_t ga = sa == 0 ? groupRankA(a.group) : 0;
    const std::size_t gb = sb == 0 ? groupRankA(b.group) : 0;
    return std::tie(sa, ga, a.order, a.tag) < std::tie(sb, gb, b.order, b.tag);
  });

  for (const auto& [key, value] : printable) {
    if (placed.contains(key) || value.empty() || value == kBlankMarker) continue;
    // A key that the field index knows but the print reference does not is left out without a
    // finding. Keys unknown to both, and reference fields that got no row, are reported.
    if (!reference.items.contains(key) && metaOf(key) != nullptr) continue;
    out.findings.push_back({key, "", "review", "Saved response not projected into this clinical worksheet: " + value});
  }

  std::sort(out.findings.begin(), out.findings.end(), [](const PrintFinding& a, const PrintFinding& b) {
    return std::tie(a.code, a.message) < std::tie(b.code, b.message);
  });
  return out;
}

}  // namespace halvane::report
