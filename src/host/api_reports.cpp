// The report actions: export_pdf.
#include "host/api_handlers.h"

namespace halvane::host {

Error unreadablePrintBody(const ApiBody& body, const Error& cause) { return unreadablePrintRequest(body, cause); }

ActionReply exportPdfAction(const ActionContext& ctx) {
  auto print = printRequestFromJson(ctx.json);
  if (!print) return failure(print.error());
  return failure(kUnsupported);  // the report builder is not part of this build yet
}

}  // namespace halvane::host
