#pragma once
// A fictional start-of-care assessment answered throughout, its patient and the agency settings:
// every local item that applies gets its first option, a short text or a date; then every report
// row still empty whose field the editor holds directly gets a value in the field's own coding
// (first published code, date as YYYYMMDD, the minimum of a number). The report tests and the PDF
// benchmark print it.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "rules/catalog.h"
#include "report/print_reference.h"
#include "rules/applicability.h"
#include "spec/field_index.h"
#include "store/model.h"

namespace halvane::testing {

struct SampleRecord {
  store::Patient patient;
  store::Assessment assessment;
  store::Values values;  // the assessment's answers, unpacked
  store::Settings settings;
};

// "M1600", "GG0130A": an assessment item rather than a submission control field.
inline bool isItemCode(const std::string& code) {
  return code.size() >= 5 && code[0] >= 'A' && code[0] <= 'Z' &&
         std::all_of(code.begin() + 1, code.begin() + 5, [](char c) { return c >= '0' && c <= '9'; });
}

// A free-text local item whose only CMS field is coded gets that field's first code.
inline std::string textAnswer(const std::string& code, const Result<spec::CmsFieldIndex>& index) {
  if (!index) return "Sample note";
  auto it = index->lower_bound(code + "_");
  if (it == index->end() || !it->first.starts_with(code + "_")) return "Sample note";
  const auto next = std::next(it);
  const bool only = next == index->end() || !next->first.starts_with(code + "_");
  if (only && it->second.kind == "Code" && !it->second.choices.empty()) return it->second.choices.front();
  return "Sample note";
}

inline SampleRecord fullStartOfCare(const rules::Catalog& catalog) {
  SampleRecord s;
  s.patient.id = "p0000000000000000000000000000001";
  s.patient.first = "Avery";
  s.patient.last = "Quinn";
  s.patient.patientId = "SYN-1001";
  s.patient.dob = "1941-05-17";
  s.settings = {{"agency", "KAVEL Test Home Health"}, {"ccn", "123456"}};

  store::Values& v = s.values;
  const auto index = spec::cmsFieldIndex();
  v["M0100"] = "1";
  for (const rules::Item& item : catalog.items) {
    if (item.legacy || !isItemCode(item.code) || (index && index->contains(item.code)) || !rules::applicable(v, item)) {
      continue;
    }
    if (item.type == "select" && !item.options.empty()) {
      v[item.code] = item.options.front().first;
    } else if (item.type == "multiselect" && !item.options.empty()) {
      v[item.code] = nlohmann::json::array({item.options.front().first});
    } else if (item.type == "date") {
      v[item.code] = "2026-10-03";
    } else if (item.type == "text") {
      v[item.code] = textAnswer(item.code, index);
    }
  }
  v["M0100_ASSMT_REASON"] = "01";
  v["M0010"] = "123456";
  v["M0014"] = "MA";
  v["M0050"] = "MA";
  v["M0060"] = "02139";
  v["M0020"] = "SYN-1001";
  v["M0040_FIRST"] = "Avery";
  v["M0040_LAST"] = "Quinn";
  v["M0066"] = "1941-05-17";
  v["M0090"] = "2026-10-03";
  v["M0090_INFO_COMPLETED_DT"] = "20261003";
  v["M0010_CCN"] = "123456";
  v["M0020_PAT_ID"] = "SYN-1001";
  v["M0032"] = "";
  s.assessment.id = "a0000000000000000000000000000001";
  s.assessment.patientId = s.patient.id;
  s.assessment.status = "Draft";

  s.assessment.values = v;
  const report::ProfessionalRows rows = report::professionalRows(s.assessment, catalog, report::clinicalRef());
  for (const report::ProfessionalRow& row : rows.rows) {
    if (!row.value.empty() || catalog.find(row.tag) == nullptr) continue;
    if (row.kind == "Date") {
      v[row.tag] = "20261003";
    } else if (row.kind == "ICD") {
      v[row.tag] = "E11.9";
    } else if (row.kind == "Text") {
      v[row.tag] = "Sample note";
    } else if (row.kind == "Number") {
      const auto& ref = report::clinicalRef().items.at(row.tag);
      v[row.tag] = ref.options.empty() ? "1" : ref.options.front().first;
    } else if (!row.options.empty()) {
      v[row.tag] = row.options.front().first;
    }
  }
  s.assessment.values = v;
  return s;
}

}  // namespace halvane::testing
