#include "host/router.h"

#include <memory>

#include "host/dispatcher.h"
#include "host/security.h"
#include "host/web_assets.h"

namespace halvane::host {

Router makeRouter(const Application& app) {
  auto dispatcher = std::make_shared<const Dispatcher>(app);
  Router router;
  router.bodyLimit = [&app, dispatcher](const HttpRequestHead& head) -> std::size_t {
    // Refused requests get no body read at all: an unauthenticated client cannot make us buffer
    // megabytes before hearing "no".
    if (!hostAllowed(head, app.port)) return 0;
    std::string path = requestPath(head.target);
    if (path.empty()) return 0;
    return dispatcher->bodyLimit(head, path);
  };
  // The page's own calls carry the session token; the server keeps room for them when full.
  router.trusted = [&app](const HttpRequestHead& head) {
    auto session = head.headers.get(kSessionHeader);
    return session && secretsEqual(*session, app.token);
  };
  router.handle = [&app, dispatcher](const HttpRequest& request) -> HttpResponse {
    HttpResponse response = securityHeaders(app.port, request, [&](const HttpRequest& req) -> HttpResponse {
      std::string path = requestPath(req.target);
      if (path.empty()) return plainText(400, "Bad Request");
      if (path.starts_with(kApiPrefix)) return dispatcher->dispatch(req, path);
      return serveWeb(req, path);
    });
    // The rest of an oversized body is still on the wire; the connection cannot be reused.
    if (request.bodyTooLarge) response.close = true;
    return response;
  };
  return router;
}

}  // namespace halvane::host
