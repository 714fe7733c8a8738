#pragma once
// The program's one JSON reader. Every JSON text from outside the process (API request bodies,
// the store file once decrypted, backups, the embedded catalog) is parsed here, under limits:
//   - depth: at most `maxDepth` nested objects and lists (default 256; the store's own data is
//     fewer than 10 deep, a request fewer than 6), so hostile nesting cannot exhaust the stack
//     or memory of the parser;
//   - size: at most `maxBytes` bytes of text (default 64 MiB; callers with a larger legitimate
//     document pass their own bound).
// Errors carry `limits.kind` (invalidInput unless the caller says the text is stored data, which
// makes them `corrupt`) and a message of this program's wording followed by the parser's
// description of the fault; no library-internal identifier ever appears in it. Never throws.
// Thread-safe.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace halvane::util {

struct JsonLimits {
  std::size_t maxDepth = 256;
  std::size_t maxBytes = 64u * 1024u * 1024u;
  ErrorKind kind = ErrorKind::invalidInput;
};

// The whole text must be one JSON value; white space may surround it.
Result<nlohmann::json> parseJson(std::string_view text, JsonLimits limits = {});
// The same, keeping object members in the order of the text (records that are written back).
Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, JsonLimits limits = {});

// The first JSON value of the text; what follows it is not parsed. `followedByContent` tells
// whether anything but white space comes after the value (for requests that refuse a second one).
struct LeadingJson {
  nlohmann::json value;
  bool followedByContent = false;
};
Result<LeadingJson> parseLeadingJson(std::string_view text, JsonLimits limits = {});

// The parser's description of an exception without the library's identifier, cut to its first
// 160 code points (an unterminated string would otherwise echo the whole rest of the input) and
// made valid UTF-8. For decoders that drive the parser's SAX interface themselves.
std::string describeParseError(const std::exception& ex);

}  // namespace halvane::util
