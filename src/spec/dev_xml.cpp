/*
 * Puts an assessment and its patient through a series of checks and, if all pass, writes the
 * answered catalog items as XML text. The checks run in a fixed order (test ID, patient match,
 * completion date, reason), so the first that fails decides the error. The answers are unpacked
 * once and shared by the later checks and the item loop. developmentXMLFor only finds the two
 * records by id and hands them to developmentXML.
 */
#include "spec/dev_xml.h"

#include <set>

#include "rules/applicability.h"
#include "spec/spec_model.h"
#include "util/text.h"
#include "util/xml_writer.h"

namespace halvane::spec {
namespace {

// Missing and non-text answers both give an empty view, which the date and reason checks then
// refuse. The view points into values, which must outlive it.
std::string_view textValue(const store::Values& values, std::string_view code) {
  auto it = values.find(std::string(code));
  if (it == values.end() || !it->second.is_string()) return {};
  return it->second.get_ref<const std::string&>();
}

// 2000 and 2024 are leap years, 1900 is not.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Exactly YYYY-MM-DD naming a real calendar day.
bool calendarDate(std::string_view s) {
  // The size test comes first because the fixed positions read below depend on it.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  const int month = (s[5] - '0') * 10 + (s[6] - '0');
  const int day = (s[8] - '0') * 10 + (s[9] - '0');
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // For 2024-02-29 the last day is 28 + 1, so it passes; for 2023-02-29 it is 28, so it fails.
  const int last = kDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
  return day <= last;
}

// The answer as exported text; nothing for values that are neither a text nor a list.
std::optional<std::string> answerText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // A list is joined with commas and its non-text elements are skipped. A list without any text
  // gives an empty string, not nullopt.
  if (!value.is_array()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const auto& el : value) {
    if (!el.is_string()) continue;
    // The flag, not joined.empty(), decides on the comma, so a leading empty element still counts:
    // "" and "A" give ",A".
    if (!first) joined += ',';
    joined += el.get_ref<const std::string&>();
    first = false;
  }
  return joined;
}

}  // namespace

Result<std::string> developmentXML(const store::Assessment& assessment, const store::Patient& patient,
                                   const rules::Catalog& catalog) {
  // Trimming and upper-casing serve only this test: " syn-7" passes, and the ID is later exported
  // as stored.
  if (!asciiUpper(util::trimSpace(patient.patientId)).starts_with("SYN-")) {
    return std::unexpected(makeError(
        "DEVELOPMENT XML preview is restricted to patients whose test ID begins SYN-; do not use real patient data",
        ErrorKind::refused));
  }
  // Two different ids are involved: patientId of the patient was tested above, while the
  // assessment refers to the patient's id.
  if (assessment.patientId != patient.id) {
    return std::unexpected(makeError("Assessment patient does not match selected patient", ErrorKind::invalidInput));
  }
  // Kept in a local because completed and reason are views into it until the end of the function.
  const store::Values values = assessment.values.unpack();
  const std::string_view completed = textValue(values, "M0090");
  // Comparing as text gives date order only because calendarDate has already ensured fixed-width
  // digits.
  if (!calendarDate(completed) || completed < std::string_view("2026-04-01")) {
    return std::unexpected(makeError("E2 development XML requires a synthetic completion date on or after April 1, 2026",
                                     ErrorKind::invalidInput));
  }
  const std::string_view reason = textValue(values, "M0100");
  std::string_view shortReason = reason;
  // Just one zero is dropped, so "01" and "1" both pass, while "001" leaves "01" and is refused.
  if (shortReason.starts_with('0')) shortReason.remove_prefix(1);
  if (shortReason.size() != 1 || std::string_view("13456789").find(shortReason[0]) == std::string_view::npos) {
    return std::unexpected(makeError("Choose a recognized preview reason for assessment before exporting",
                                     ErrorKind::invalidInput));
  }

  util::XmlLines xml;
  xml.raw(R"(<?xml version="1.0" encoding="UTF-8"?>)");
  xml.raw("<!-- NOT A CMS SUBMISSION FILE. DO NOT UPLOAD TO iQIES. -->");
  xml.open("KAVEL_DEVELOPMENT_PREVIEW_NOT_FOR_IQIES", 0, {{"xmlns", "urn:kavel:oasis-e2:development-preview:0.7"}});
  xml.element("TargetItemSet", "E2-042026", 2);
  xml.element("TargetSpecification", "3.02", 2);
  xml.element("SubmissionAllowed", "false", 2);
  xml.element("Warning",
              "DEVELOPMENT-ONLY local fields; NOT CMS field tags; NOT iQIES upload XML; NO official specification "
              "validation performed.",
              2);
  xml.element("SyntheticPatientID", patient.patientId, 2);
  xml.element("PreviewAssessmentReason", reason, 2);

  // Items are collected apart because the form of the LocalItems element depends on whether at
  // least one was written.
  util::XmlLines items;
  bool anyItem = false;
  std::set<std::string_view> taken;
  for (const rules::Item& item : catalog.items) {
    if (item.legacy || item.code.find('_') != std::string::npos) continue;
    if (!rules::applicable(values, item)) continue;
    // Tested after applicability, so an inapplicable row does not block a later row with the same
    // code. The set holds views into the catalog's own strings.
    if (!taken.insert(item.code).second) continue;
    const nlohmann::json* value = rules::answerOf(values, item.code);
    if (!value || !rules::answered(value)) continue;
    auto text = answerText(*value);
    if (!text) continue;
    // Counts code points, not bytes, and includes the joining commas. One answer over the limit
    // fails the whole export; nothing is cut short.
    if (util::codePointCount(*text) > kDevAnswerMax) {
      return std::unexpected(makeError("preview item " + item.code + " exceeds supported local answer length",
                                       ErrorKind::invalidInput));
    }
    items.element("LocalItem", *text, 4, {{"code", item.code}, {"input_type", item.type}});
    anyItem = true;
  }
  if (anyItem) {
    xml.open("LocalItems", 2);
    // Inserted raw because the text is already finished XML from the other writer.
    xml.raw(items.text());
    xml.close("LocalItems", 2);
  } else {
    xml.raw("<LocalItems></LocalItems>", 2);
  }
  xml.close("KAVEL_DEVELOPMENT_PREVIEW_NOT_FOR_IQIES");
  return xml.text();
}

Result<std::string> developmentXMLFor(const store::Data& data, std::string_view assessmentId,
                                      const rules::Catalog& catalog) {
  for (const store::Assessment& assessment : data.assessments) {
    if (assessment.id != assessmentId) continue;
    for (const store::Patient& patient : data.patients) {
      // The first matching pair settles the result: an error from developmentXML is returned, and
      // no later assessment with the same id is tried.
      if (patient.id == assessment.patientId) return developmentXML(assessment, patient, catalog);
    }
  }
  return std::unexpected(makeError("Assessment or patient not found", ErrorKind::notFound));
}

}  // namespace halvane::spec
