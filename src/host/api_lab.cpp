#include "host/api_lab.h"

#include "lab/download.h"
#include "lab/ledger.h"

namespace halvane::host {

namespace {

// A body over the action's limit fails the way every other JSON action reports it.
std::optional<Error> oversized(const ApiBody& body) {
  if (!body.tooLarge) return std::nullopt;
  auto read = readValue(body);
  return read ? Error{"request body too large"} : read.error();
}

}  // namespace

Reply lifecycleLabAction(const Application& app, const ApiBody& body) {
  if (auto e = oversized(body)) return failure(e->message);
  nlohmann::ordered_json answer = lab::labProcess(app.store, body.bytes);
  Reply reply;
  for (auto& [key, value] : answer.items()) reply[key] = std::move(value);
  return reply;
}

HttpResponse lifecycleDownloadAction(const Application& app, const HttpRequest& request) {
  const ApiBody body{request.body, request.bodyTooLarge};
  if (auto e = oversized(body)) return jsonResponse(failure(e->message));
  auto file = lab::labDownload(app.store, body.bytes);
  if (!file) return jsonResponse(failure(file.error().message));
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
