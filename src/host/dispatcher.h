#pragma once
// The API behind /api/<action>: authenticates each call, checks its form, bounds its body,
// decodes it as the action's row says and hands it to the row's handler (routes.h). Transport
// refusals are plain-text responses with their own status; everything that fails inside an
// action is a JSON failure with status 200.
#include <cstddef>
#include <optional>
#include <string_view>

#include "host/application.h"
#include "host/http_server.h"
#include "host/routes.h"

namespace halvane::host {

// Writes `value` as the response: compact JSON and one newline, map keys ascending, <, > and &
// escaped, Content-Type application/json, status 200.
void writeJSON(HttpResponse& response, const Json& value);
void writeJSON(HttpResponse& response, const Reply& reply);
HttpResponse jsonResponse(const Reply& reply);

class Dispatcher {
 public:
  explicit Dispatcher(const Application& app);

  // How many body bytes the server should read for this request; 0 when the request is refused
  // before its body matters or the action never reads one. `path` is the decoded request path.
  std::size_t bodyLimit(const HttpRequestHead& head, std::string_view path) const;

  // Answers one request under /api/.
  HttpResponse dispatch(const HttpRequest& request, std::string_view path) const;

 private:
  // The transport refusal for this request head, if any (method, Origin, session, content type).
  std::optional<HttpResponse> refusal(const HttpRequestHead& head, const Route* route) const;
  HttpResponse run(const Route& route, const HttpRequest& request) const;

  const Application& app_;
  CatalogViews catalog_;  // built once; the catalog never changes after start-up
};

}  // namespace halvane::host
