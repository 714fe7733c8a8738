#pragma once
// Exporting one stored assessment as a review PDF. Every export is recorded in the activity trail
// before the file is handed out, and the store lock is held from the read through building the
// report to the audit write, so the report and its audit entry see one state and no save can
// come between them. The PDF itself is never stored.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/print_reference.h"
#include "rules/catalog.h"
#include "store/store.h"
#include "util/error.h"

namespace halvane::report {

inline constexpr std::string_view kExportAuditAction = "review_pdf_requested";

// "OASIS-E2-Full-Assessment.pdf" and so on, by mode; any other mode gets the full report's name.
std::string_view pdfFileName(std::string_view mode);

struct PdfDownload {
  std::string fileName;
  std::string bytes;
  // Content-Type, Content-Disposition, Cache-Control, X-Content-Type-Options, Content-Length.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ExportRequest {
  std::string id;    // the assessment's store id
  std::string mode;  // normalised here again; anything unknown is "full"
  std::optional<std::vector<PrintFinding>> findings;  // only the validation report prints them
};

// Errors: "Assessment ID required", the store's read error unchanged, "Assessment not found",
// "Patient not found", "Cannot record PDF export audit event" (no PDF then).
Result<PdfDownload> exportPDF(store::Store& store, const rules::Catalog& catalog, const ExportRequest& request);

}  // namespace halvane::report
