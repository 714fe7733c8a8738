#pragma once
// The API's route table: every action under /api/ is one row of kRoutes (routes.cpp).
//
// A row says, for one action name:
//   limit    how many body bytes the server reads (0: the body is never read);
//   body     what the dispatcher decodes before the handler runs:
//              Body::none        nothing (ctx.json is null);
//              Body::jsonValue   one JSON value from the start of the body (ctx.json);
//              Body::jsonObject  the same, and it must be an object;
//              Body::rawZip      nothing: the handler reads ctx.body.bytes itself;
//            a body that cannot be decoded is answered {"ok":false,"error":<why>} and the
//            handler never runs (unless the row names its own `unreadable` answer);
//   content  the content-type rule: Content::json (must begin with "application/json", else
//            415 "JSON required") or Content::handler (the handler checks its own type; such
//            rows are also served before the path and content-type checks of the JSON actions);
//   handler  the function that does the work.
//
// How to add an action:
//   1. Write the handler in the api_*.cpp of its feature area (api_records.cpp: records, state,
//      settings, validation, ping; api_reports.cpp: export_pdf; api_spec.cpp: specification tools;
//      api_lab.cpp: lifecycle lab; api_backup.cpp: backup and restore), with the signature
//          ActionReply myAction(const ActionContext& ctx);
//      and declare it in api_handlers.h. Return a Reply (success()/failure(text) plus members;
//      written as JSON by the dispatcher) or an HttpResponse for a file download with its own
//      headers. Work on the store goes through store.update / store.read.
//   2. Add its row to kRoutes in routes.cpp, e.g.
//          {"lifecycle_lab", kJsonBodyLimit, Body::jsonObject, Content::json, labAction},
//      (or point the existing "Unsupported operation" row at the new handler).
// Nothing else changes: limits, refusals, decoding and error answers follow from the row.
//
// Handlers run concurrently on the connections' threads; the context is theirs alone. An
// exception escaping a handler is answered "Unexpected server error" and goes no further.
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/application.h"
#include "host/http_server.h"
#include "host/request_decode.h"
#include "store/records.h"

namespace halvane::host {

inline constexpr std::string_view kApiPrefix = "/api/";
inline constexpr std::string_view kSessionHeader = "X-OASIS-Session";
inline constexpr std::size_t kJsonBodyLimit = 1'048'576;           // 1 MiB
inline constexpr std::size_t kRestoreBodyLimit = 35'651'584;       // 34 MiB
inline constexpr std::size_t kImportSpecsBodyLimit = 26'214'401;   // 25 MiB and one byte
inline constexpr std::size_t kInspectZipBodyLimit = 5'242'881;     // 5 MiB and one byte
inline constexpr std::string_view kCatalogVersion = "OASIS-E2-v3.4.2-preview";
inline constexpr std::string_view kValidationNotice = "Preview checks only; no official CMS edit rules.";
inline constexpr std::string_view kUnsupported = "Unsupported operation";

// Every JSON value the API writes: records keep their declared member order.
using Json = nlohmann::ordered_json;

// The object answered by a JSON action: member name -> value, written in ascending key order.
using Reply = std::map<std::string, Json, std::less<>>;
Reply success();                       // {"ok": true}
Reply failure(std::string_view text);  // {"ok": false, "error": text}
inline Reply failure(const Error& error) { return failure(error.message); }

// What a handler answers: a JSON reply, or a whole response of its own (a PDF, XML or ZIP file).
using ActionReply = std::variant<Reply, HttpResponse>;

// Read-only views of the catalog every request may need, built once when the dispatcher starts.
struct CatalogViews {
  Json items;                       // the catalog items as get_state sends them
  Json sections;                    // the section names
  store::AnswerCodes answerCodes;   // the item codes an assessment may store
  // get_state's answer around the stored data, written once: everything before the data's text
  // ({"catalog":...,"data":) and everything after it (,"ok":true,"sections":...}\n).
  std::string stateHead;
  std::string stateTail;
};

// Everything a handler gets.
struct ActionContext {
  const Application& app;
  const CatalogViews& catalog;
  const HttpRequest& request;     // method, target and headers as received
  ApiBody body;                   // the body read under the row's limit
  const nlohmann::json& json;     // the decoded body (Body::jsonValue / jsonObject), else null
  bool followedByContent = false; // something other than white space follows the decoded value
};

enum class Body { none, jsonValue, jsonObject, rawZip };
enum class Content { json, handler };

using Handler = ActionReply (*)(const ActionContext&);
// The failure text for a body that cannot be decoded, where the action words it itself.
using UnreadableBody = Error (*)(const ApiBody& body, const Error& cause);

struct Route {
  std::string_view action;
  std::size_t limit;
  Body body;
  Content content;
  Handler handler;
  UnreadableBody unreadable = nullptr;  // nullptr: the decoder's message
};

// The table, in no particular order; names are unique.
std::span<const Route> routes();
// The row of an action, or nullptr (unknown actions answer "Unsupported operation").
const Route* findRoute(std::string_view action);

}  // namespace halvane::host
