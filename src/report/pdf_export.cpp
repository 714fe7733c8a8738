#include "report/pdf_export.h"

#include <algorithm>
#include <utility>

#include "report/report_layout.h"

namespace halvane::report {
namespace {

// The one place that touches the store: one transaction holds its lock from the read through
// `build` to the audit write. `build` sees the stored data and returns the download or the
// failure to answer; only a successful build is recorded, and a failed audit write withholds the
// PDF. A read failure comes back as the store words it.
template <class Build>
Result<PdfDownload> buildAndRecord(store::Store& store, std::string_view id, Build build) {
  bool built = false;
  Result<PdfDownload> result = store.update([&](store::Transaction& tx) -> Result<PdfDownload> {
    Result<PdfDownload> download = build(std::as_const(tx.data));
    if (!download) return download;
    built = true;
    tx.audit(kExportAuditAction, id);
    return download;
  });
  if (!result && built) return fail("Cannot record PDF export audit event", ErrorKind::io);
  return result;
}

}  // namespace

std::string_view pdfFileName(std::string_view mode) {
  const std::string_view normal = normalizeMode(mode);
  if (normal == "summary") return "OASIS-E2-Assessment-Summary.pdf";
  if (normal == "missing") return "OASIS-E2-Unanswered-Items.pdf";
  if (normal == "blank") return "OASIS-E2-Blank-Assessment.pdf";
  if (normal == "validation") return "OASIS-E2-Validation-Report.pdf";
  return "OASIS-E2-Full-Assessment.pdf";
}

Result<PdfDownload> exportPDF(store::Store& store, const rules::Catalog& catalog, const ExportRequest& request) {
  if (request.id.empty()) return fail("Assessment ID required");
  const std::string_view mode = normalizeMode(request.mode);

  return buildAndRecord(store, request.id, [&](const store::Data& data) -> Result<PdfDownload> {
    auto assessment = std::find_if(data.assessments.begin(), data.assessments.end(),
                                   [&](const store::Assessment& a) { return a.id == request.id; });
    if (assessment == data.assessments.end()) return fail("Assessment not found", ErrorKind::notFound);
    auto patient = std::find_if(data.patients.begin(), data.patients.end(),
                                [&](const store::Patient& p) { return p.id == assessment->patientId; });
    if (patient == data.patients.end()) return fail("Patient not found", ErrorKind::notFound);

    PdfDownload download;
    download.fileName = std::string(pdfFileName(mode));
    download.bytes = makeProfessionalPDF(*assessment, *patient, catalog, data.settings, mode, request.findings);
    download.headers = {
        {"Content-Type", "application/pdf"},
        {"Content-Disposition", "attachment; filename=\"" + download.fileName + "\""},
        {"Cache-Control", "no-store, private"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Length", std::to_string(download.bytes.size())},
    };
    return download;
  });
}

}  // namespace halvane::report
