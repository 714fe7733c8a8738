#pragma once
// The review reports print an assessment in the shape of the CMS data set rather than the shape
// of the editor: one row per CMS field that the assessment's reason makes active, labelled from
// the embedded print reference (web/cms_print_reference_v302.json), with the answer projected
// from wherever the editor stored it (a local item, a sub-field of one, a check-list answer, or
// the CMS field itself). Answers that conflict, fall outside the published codes or have no
// place in the report come back as print mapping findings.
//
// Everything here is a pure function of its arguments (the embedded files never change).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rules/catalog.h"
#include "spec/field_index.h"
#include "store/model.h"
#include "util/error.h"

namespace halvane::report {

using Option = std::pair<std::string, std::string>;  // [code, label]

struct PrintReferenceItem {
  std::string section;  // "A" .. "Q", "GG"
  int order = 0;        // print position within the section
  std::string label;    // short dictionary caption
  std::vector<Option> options;  // published values, including "^" and range pairs
};

struct PrintReference {
  std::string source;
  std::map<std::string, PrintReferenceItem, std::less<>> items;
};

// Decodes a print reference document. A text that is not JSON, or has no `items` object, gives
// an empty reference; an item or member of the wrong shape is skipped (never an error): a damaged
// reference prints fewer rows rather than no report. Option entries with fewer than two texts are
// dropped.
PrintReference decodePrintReference(std::string_view jsonText);
// The embedded print reference (decoded once per process; empty when the file is missing).
const PrintReference& clinicalRef();

struct PrintFinding {
  std::string code;      // `code`: field tag or stored key
  std::string editId;    // `editId`: empty for mapping findings
  std::string severity;  // `severity`: "warning", "review" or "error"
  std::string message;   // `message`
  bool operator==(const PrintFinding&) const = default;
};

struct ProfessionalRow {
  std::string tag;
  std::string group;    // first 6 characters of a long GG tag, else the first 5
  std::string section;  // print reference section letter
  std::string label;    // print reference label (+ " (range min-max)" for number fields)
  std::string kind;     // field kind from the field index
  std::string value;    // the answer in CMS coding; may be empty
  std::vector<Option> options;  // the choices to print
  int order = 0;
};

struct ProfessionalRows {
  std::vector<ProfessionalRow> rows;       // in print order
  std::vector<PrintFinding> findings;      // sorted by code, then message
};

// The first of `keys` whose answer is a text that is non-empty after trimming and not "^",
// trimmed; else empty.
std::string reportField(const store::Values& values, std::initializer_list<std::string_view> keys);

// "Start of Care (SOC)" ... "Discharge", or "Unspecified / needs review".
std::string_view reasonCaption(std::string_view reason);
// The reason caption of an assessment's answers (M0100, then M0100_ASSMT_REASON).
std::string_view assessmentReason(const store::Values& values);

// The patient's "first last"; when that is empty or "-", the name answered in the assessment.
std::string effectivePatient(const store::Patient& patient, const store::Values& values);

// An answer as printable text: a text unchanged, a list joined with ", ", anything else empty.
std::string displayValue(const nlohmann::json& answer);

// An answer in the CMS coding of a field: published choices stay; YYYY-MM-DD dates lose their
// hyphens; a one-character code gains a leading "0" when that is a published choice.
std::string codeForPrint(std::string_view answer, const spec::CmsFieldMeta& field);

// "Section A - Administrative Information" and so on; "Section X" for an unknown letter.
std::string sectionTitle(std::string_view section);
// The fixed title of a group of rows, or nothing (the layout then uses the first row's label).
std::optional<std::string_view> groupTitle(std::string_view group);
// The grouping key of a tag.
std::string groupOf(std::string_view tag);

// The rows and findings of an assessment with a given field index (a failed index gives no rows
// and one "error" finding), and the same with the embedded index (decoded once per process).
ProfessionalRows professionalRows(const store::Assessment& assessment, const rules::Catalog& catalog,
                                  const PrintReference& reference, const Result<spec::CmsFieldIndex>& index);
ProfessionalRows professionalRows(const store::Assessment& assessment, const rules::Catalog& catalog,
                                  const PrintReference& reference);

}  // namespace halvane::report
