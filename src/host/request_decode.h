#pragma once
// Decoding of API request bodies: the bounded JSON read every JSON action shares, the small
// member helpers the handlers use, and the export_pdf print request. All errors carry the text
// that reaches the client as the failure's `error`.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"
#include "util/json_parse.h"

namespace halvane::host {

// The body of an API call as the server read it under the action's limit.
struct ApiBody {
  std::string_view bytes;
  bool tooLarge = false;  // the client sent more than the limit: reading it fails
};

// One JSON value from the start of the body; whatever follows it is not parsed (its presence is
// reported in `followedByContent`). A page's JSON.stringify writes a lone surrogate (half of a
// pasted emoji, say) as a "\ud83d" escape, which is valid JSON but no code point: such escapes
// read as U+FFFD, as every other undecodable character does in this program, rather than
// refusing the user's whole save.
// Errors: "request body too large" (refused); the parser's message (invalidInput, or corrupt when
// the body is not UTF-8 at all).
Result<util::LeadingJson> decodeJsonBody(const ApiBody& body);

// "first must be a text, not a number"; an empty `what` names the request itself.
Error typeError(std::string_view what, const nlohmann::json& got, std::string_view expected);
// The request value as a text ("the request must be a text, not ...").
Result<std::string> textValue(const nlohmann::json& value);
// The text member `name` of `object`: absent or null reads as empty; any other type is an error.
Result<std::string> textMember(const nlohmann::json& object, std::string_view name);
// The same without a copy (for a text as large as the store); the view lives as long as `object`.
Result<std::string_view> textMemberView(const nlohmann::json& object, std::string_view name);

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
// A JSON text is the id (mode full, no findings); an object gives id, mode and findings, and a
// mode outside the five becomes full. Errors: "Invalid print request", "Assessment ID required".
Result<PrintRequest> printRequestFromJson(const nlohmann::json& value);
// The failure for a print request body that could not be read at all: "Invalid assessment ID"
// for a JSON text whose content cannot be decoded, otherwise "Invalid print request".
Error unreadablePrintRequest(const ApiBody& body, const Error& cause);
// Both steps: the whole decoding of an export_pdf body.
Result<PrintRequest> decodePrintRequest(const ApiBody& body);

}  // namespace halvane::host
