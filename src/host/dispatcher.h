#pragma once
// The API behind /api/<action>: authenticates each call, checks its form, bounds its body and
// hands it to the operation that does the work. Transport refusals are plain-text responses with
// their own status; everything that fails inside an action is a JSON failure with status 200.
//
// Adding an action means adding one entry to the route table in dispatcher.cpp: a JSON action
// (returns the reply object, written by writeJSON) or a raw action (writes its own response).
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/application.h"
#include "host/http_server.h"
#include "util/error.h"

namespace halvane::host {

inline constexpr std::string_view kApiPrefix = "/api/";
inline constexpr std::string_view kSessionHeader = "X-OASIS-Session";
inline constexpr std::size_t kJsonBodyLimit = 1'048'576;        // 1 MiB
inline constexpr std::size_t kRestoreBodyLimit = 35'651'584;    // 34 MiB
inline constexpr std::size_t kImportSpecsBodyLimit = 26'214'401;  // 25 MiB and one byte
inline constexpr std::size_t kInspectZipBodyLimit = 5'242'881;    // 5 MiB and one byte
inline constexpr std::string_view kCatalogVersion = "OASIS-E2-v3.4.2-preview";
inline constexpr std::string_view kValidationNotice = "Preview checks only; no official CMS edit rules.";
inline constexpr std::string_view kUnsupported = "Unsupported operation";

// Every JSON value the API writes: records keep their declared member order.
using Json = nlohmann::ordered_json;

// The object answered by a JSON action: member name -> value, written in ascending key order.
using Reply = std::map<std::string, Json, std::less<>>;

Reply success();                       // {"ok": true}
Reply failure(std::string_view text);  // {"ok": false, "error": text}

// Writes `value` as the response: compact JSON and one newline, map keys ascending, <, > and &
// escaped, Content-Type application/json, status 200.
void writeJSON(HttpResponse& response, const Json& value);
void writeJSON(HttpResponse& response, const Reply& reply);
HttpResponse jsonResponse(const Reply& reply);

// The body of an API call as the server read it under the action's limit.
struct ApiBody {
  std::string_view bytes;
  bool tooLarge = false;  // the client sent more than the limit: reading it fails
};

// --- request decoding --------------------------------------------------------------------------
// All errors carry the text that reaches the client as the failure's `error`.

// One JSON value from the start of the body; whatever follows it is not parsed. When
// `followedByContent` is given it tells whether anything but white space comes after the value
// (for requests that refuse a second value).
Result<nlohmann::json> readValue(const ApiBody& body, bool* followedByContent = nullptr);
// A body that must be one JSON text.
Result<std::string> readText(const ApiBody& body);
// A body that must be one JSON object.
Result<nlohmann::json> readObject(const ApiBody& body);
// The text member `name` of `object`: absent or null reads as empty; any other type is an error.
Result<std::string> textMember(const nlohmann::json& object, std::string_view name);
// For requests that refuse members they do not know.
Status refuseUnknownMembers(const nlohmann::json& object, const std::vector<std::string_view>& known);

// The decoded export_pdf request.
struct PrintFindingInput {
  std::string code;
  std::string editId;
  std::string severity;
  std::string message;
};
struct PrintRequest {
  std::string id;
  std::string mode;  // one of full, blank, missing, summary, validation
  std::optional<std::vector<PrintFindingInput>> findings;  // absent stays absent
};
// Errors: "Invalid print request", "Invalid assessment ID", "Assessment ID required".
Result<PrintRequest> decodePrintRequest(const ApiBody& body);

// --- actions -------------------------------------------------------------------------------------
using JsonAction = std::function<Reply(const Application&, const ApiBody&)>;
using RawAction = std::function<HttpResponse(const Application&, const HttpRequest&)>;
using PdfAction = std::function<HttpResponse(const Application&, const PrintRequest&)>;

class Dispatcher {
 public:
  explicit Dispatcher(const Application& app);
  // Its routes refer back to it, so it stays where it was built.
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // How many body bytes the server should read for this request; 0 when the request is refused
  // before its body matters or the action never reads one. `path` is the decoded request path.
  std::size_t bodyLimit(const HttpRequestHead& head, std::string_view path) const;

  // Answers one request under /api/.
  HttpResponse dispatch(const HttpRequest& request, std::string_view path) const;

  // The plain JSON actions: the reply object for `action` with this body.
  Reply process(std::string_view action, const ApiBody& body) const;

 private:
  struct Route {
    std::size_t limit = 0;  // 0: the action never reads its body
    JsonAction json;        // written with writeJSON
    RawAction raw;          // writes its own response
  };

  // The transport refusal for this request head, if any (method, Origin, session, content type).
  std::optional<HttpResponse> refusal(const HttpRequestHead& head, std::string_view action) const;
  const Route* route(std::string_view action) const;

  const Application& app_;
  Json catalogItems_;  // built once; the catalog never changes after start-up
  Json sections_;
  std::map<std::string, Route, std::less<>> routes_;
  std::map<std::string, Route, std::less<>> zipRoutes_;  // before the JSON content-type check
  PdfAction exportPdf_;
};

}  // namespace halvane::host
