#include "host/dispatcher.h"

#include <exception>
#include <utility>

#include "host/api_handlers.h"
#include "host/security.h"
#include "rules/catalog.h"
#include "util/json_writer.h"

namespace halvane::host {
namespace {

constexpr std::string_view kUnexpected = "Unexpected server error";

std::string_view actionOf(std::string_view path) { return path.substr(kApiPrefix.size()); }

// A route is "served before the JSON checks" when it checks its own content type (the raw ZIP
// uploads): such a request skips the content-type, path and ping steps of every other action.
const Route* ownTypeRoute(const Route* r) { return r && r->content == Content::handler ? r : nullptr; }

}  // namespace

ActionReply unsupportedAction(const ActionContext&) { return failure(kUnsupported); }

// -- writing --------------------------------------------------------------------------------------

void writeJSON(HttpResponse& response, const Json& value) {
  response.status = 200;
  setHeader(response, "Content-Type", "application/json; charset=utf-8");
  response.body = util::writeJson(value);
  response.body.push_back('\n');
}

void writeJSON(HttpResponse& response, const Reply& reply) {
  // Written member by member (the map iterates in ascending key order) so a large reply such as
  // get_state is not copied into one more document first.
  response.status = 200;
  setHeader(response, "Content-Type", "application/json; charset=utf-8");
  std::string& out = response.body;
  out.assign("{");
  bool first = true;
  for (const auto& [key, value] : reply) {
    if (!first) out.push_back(',');
    first = false;
    util::appendJsonString(out, key);
    out.push_back(':');
    util::appendJson(out, value);  // written in place: a member may be as large as the store
  }
  out.append("}\n");
}

HttpResponse jsonResponse(const Reply& reply) {
  HttpResponse response;
  writeJSON(response, reply);
  return response;
}

// -- the dispatcher -------------------------------------------------------------------------------

Dispatcher::Dispatcher(const Application& app) : app_(app) {
  catalog_.items = rules::itemsToJson(app.catalog);
  catalog_.sections = app.catalog.sections;
  catalog_.answerCodes = rules::answerCodes(app.catalog);
  // get_state's answer is the reply below with the store's text where the marker is: written by
  // the same writer, so the parts around the data are exactly what a whole reply would hold.
  static constexpr std::string_view kMarker = "\x7f stored data \x7f";
  Reply state = success();
  state["catalog"] = catalog_.items;
  state["sections"] = catalog_.sections;
  state["catalogVersion"] = kCatalogVersion;
  state["data"] = kMarker;
  const std::string whole = jsonResponse(state).body;
  const std::string quoted = "\"" + std::string(kMarker) + "\"";
  const std::size_t at = whole.find(quoted);
  catalog_.stateHead = whole.substr(0, at);
  catalog_.stateTail = whole.substr(at + quoted.size());
}

std::optional<HttpResponse> Dispatcher::refusal(const HttpRequestHead& head, const Route* route) const {
  if (head.method != "POST") return plainText(405, "POST required");
  // Two Origin fields cannot both be checked; a browser never sends more than one.
  if (head.headers.count("Origin") > 1) return plainText(403, "Origin denied");
  if (auto origin = head.headers.get("Origin"); origin && !origin->empty() && *origin != app_.base) {
    return plainText(403, "Origin denied");
  }
  auto session = head.headers.get(kSessionHeader);
  if (!session || !secretsEqual(*session, app_.token)) return plainText(403, "Session invalid");
  if (ownTypeRoute(route)) return std::nullopt;
  auto type = head.headers.get("Content-Type");
  if (!type || !type->starts_with("application/json")) return plainText(415, "JSON required");
  return std::nullopt;
}

std::size_t Dispatcher::bodyLimit(const HttpRequestHead& head, std::string_view path) const {
  if (!path.starts_with(kApiPrefix)) return 0;
  const Route* route = findRoute(actionOf(path));
  if (refusal(head, route)) return 0;
  return route ? route->limit : 0;  // unknown actions (and paths with a "/") never read their body
}

HttpResponse Dispatcher::dispatch(const HttpRequest& request, std::string_view path) const {
  const std::string_view action = actionOf(path);
  const Route* route = findRoute(action);
  if (auto refused = refusal(request, route)) return std::move(*refused);
  if (!ownTypeRoute(route) && action.find('/') != std::string_view::npos) {
    return plainText(404, "404 page not found");
  }
  if (!route) return jsonResponse(failure(kUnsupported));
  try {
    return run(*route, request);
  } catch (...) {
    // Nothing a handler throws may take the connection down or leak internals to the page.
    return jsonResponse(failure(kUnexpected));
  }
}

HttpResponse Dispatcher::run(const Route& route, const HttpRequest& request) const {
  const ApiBody body = route.limit == 0 ? ApiBody{} : ApiBody{request.body, request.bodyTooLarge};
  util::LeadingJson decoded;
  if (route.body == Body::jsonValue || route.body == Body::jsonObject) {
    auto value = decodeJsonBody(body);
    if (!value) return jsonResponse(failure(route.unreadable ? route.unreadable(body, value.error()) : value.error()));
    if (route.body == Body::jsonObject && !value->value.is_object()) {
      Error notObject = typeError("", value->value, "an object");
      return jsonResponse(failure(route.unreadable ? route.unreadable(body, notObject) : notObject));
    }
    decoded = std::move(*value);
  }
  const ActionContext ctx{app_, catalog_, request, body, decoded.value, decoded.followedByContent};
  ActionReply reply = route.handler(ctx);
  if (auto* json = std::get_if<Reply>(&reply)) return jsonResponse(*json);
  return std::get<HttpResponse>(std::move(reply));
}

}  // namespace halvane::host
