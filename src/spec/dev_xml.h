#pragma once
// A small development XML of one saved assessment of a fictional patient, unfit for submission:
// the locally entered answers under the program's own item codes (never CMS field tags), with a
// root that names itself as not for iQIES. Refused for anything that does not look like
// synthetic test data. The output is deterministic: the same assessment, patient and catalog
// always give the same bytes. Pure; thread-safe.
#include <string>
#include <string_view>

#include "rules/catalog.h"
#include "store/model.h"
#include "util/error.h"

namespace halvane::spec {

inline constexpr std::string_view kDevXmlFilename = "OASIS_E2_DEVELOPMENT_NOT_FOR_IQIES.xml";
inline constexpr std::size_t kDevAnswerMax = 250;  // code points

// Errors: "DEVELOPMENT XML preview is restricted to patients whose test ID begins SYN-; do not
// use real patient data", "Assessment patient does not match selected patient", "E2 development
// XML requires a synthetic completion date on or after April 1, 2026", "Choose a recognized
// preview reason for assessment before exporting", "preview item %s exceeds supported local
// answer length".
Result<std::string> developmentXML(const store::Assessment& assessment, const store::Patient& patient,
                                   const rules::Catalog& catalog);

// The document for the stored assessment with this id and its patient (the first assessment with
// that id whose patient exists). Error: "Assessment or patient not found", or developmentXML's.
Result<std::string> developmentXMLFor(const store::Data& data, std::string_view assessmentId,
                                      const rules::Catalog& catalog);

}  // namespace halvane::spec
