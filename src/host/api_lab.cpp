// The lifecycle lab actions: lifecycle_lab and lifecycle_download.
#include "host/api_handlers.h"
#include "lab/download.h"
#include "lab/ledger.h"

namespace halvane::host {

// Both rows read the body raw (Body::none): the lab decodes its request strictly itself, refusing
// unknown members and anything after the first value.

ActionReply lifecycleLabAction(const ActionContext& ctx) {
  if (ctx.body.tooLarge) return failure(decodeJsonBody(ctx.body).error());
  nlohmann::ordered_json answer = lab::labProcess(ctx.app.store, ctx.body.bytes);
  Reply reply;
  for (auto& [key, value] : answer.items()) reply[key] = std::move(value);
  return reply;
}

ActionReply lifecycleDownloadAction(const ActionContext& ctx) {
  if (ctx.body.tooLarge) return failure(decodeJsonBody(ctx.body).error());
  auto file = lab::labDownload(ctx.app.store, ctx.body.bytes);
  if (!file) return failure(file.error());
  HttpResponse response;
  response.status = 200;
  // The names are built from fixed words, digits and reason codes only, so they need no quoting.
  response.headers = {{"Content-Type", file->contentType},
                      {"Content-Disposition", "attachment; filename=\"" + file->name + "\""},
                      {"X-OASIS-Submission-Allowed", "false"}};
  response.body = std::move(file->bytes);
  return response;
}

}  // namespace halvane::host
