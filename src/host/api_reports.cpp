// The report actions: export_pdf. The answer is the PDF file itself on success and the usual JSON
// failure otherwise; the page tells the two apart by the content type.
#include "host/api_handlers.h"
#include "report/pdf_export.h"

namespace halvane::host {

Error unreadablePrintBody(const ApiBody& body, const Error& cause) { return unreadablePrintRequest(body, cause); }

ActionReply exportPdfAction(const ActionContext& ctx) {
  auto print = printRequestFromJson(ctx.json);
  if (!print) return failure(print.error());

  report::ExportRequest request{print->id, print->mode, std::nullopt};
  if (print->findings) {
    request.findings.emplace();
    request.findings->reserve(print->findings->size());
    for (const PrintFindingInput& f : *print->findings) {
      request.findings->push_back({f.code, f.editId, f.severity, f.message});
    }
  }
  auto download = report::exportPDF(ctx.app.store, ctx.app.catalog, request);
  if (!download) return failure(download.error());

  HttpResponse response;
  response.headers = std::move(download->headers);
  response.body = std::move(download->bytes);
  return response;
}

}  // namespace halvane::host
