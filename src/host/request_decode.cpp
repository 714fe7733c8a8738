/*
 * Turns the bytes of an API request body into JSON values and typed request data, or into an
 * error. decodeJsonBody comes first: it refuses an oversized body, repairs lone surrogate escapes
 * on a copy, then parses. The member readers pull texts out of the parsed value and word type
 * mismatches through typeError. decodePrintRequest chains decoding and shape checking, with fixed
 * messages in place of the parser's own.
 */
#include "host/request_decode.h"

#include <utility>

#include "util/json_read.h"
#include "util/text.h"

namespace halvane::host {
namespace {

using nlohmann::json;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view s, std::size_t at) {
  // The length test comes first, so an `at` near or past the end gives -1 and callers may probe
  // ahead without checking.
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

// The -1 of a failed escapedUnit lies outside both ranges, so it counts as neither half.
bool isHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with every lone surrogate escape inside a string replaced by "\ufffd", or nothing when
// it has none (the common case: no copy is made).
std::optional<std::string> withoutLoneSurrogates(std::string_view s) {
  std::optional<std::string> out;
  std::size_t copied = 0;  // s[0, copied) is already in *out
  // Appends the untouched run since the last replacement, then the marker, and moves `copied` past
  // the escape.
  const auto replace = [&](std::size_t at, std::size_t length) {
    if (!out) {
      out.emplace();
      out->reserve(s.size());
    }
    out->append(s.substr(copied, at - copied)).append("\\ufffd");
    copied = at + length;
  };
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (!inString || c != '\\' || i + 1 >= s.size()) continue;
    const int unit = escapedUnit(s, i);
    // A pair spans 12 characters: 11 here and one from the loop's own step.
    if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(s, i + 6))) {
      i += 11;  // a real pair stays
    } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
      replace(i, 6);
      i += 5;
    } else {
      ++i;  // any other escape: skip the escaped character (an escaped quote or backslash)
    }
  }
  if (out) out->append(s.substr(copied));
  return out;
}

// "a text", "an object", "null": the type in the words of a request error.
std::string typeName(const json& v) {
  if (v.is_null()) return "null";
  return (v.is_object() ? "an " : "a ") + util::jsonTypeName(v);
}

char firstNonSpace(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  }
  return '\0';
}

}  // namespace

// A parse failure on bytes that are not valid UTF-8 keeps its message but becomes
// ErrorKind::corrupt, which unreadablePrintRequest relies on.
Result<util::LeadingJson> decodeJsonBody(const ApiBody& body) {
  if (body.tooLarge) return fail("request body too large", ErrorKind::refused);
  std::optional<std::string> repaired = withoutLoneSurrogates(body.bytes);
  auto value = util::parseLeadingJson(repaired ? std::string_view(*repaired) : body.bytes);
  if (!value && !util::isValidUtf8(body.bytes)) return fail(value.error().message, ErrorKind::corrupt);
  return value;
}

// An empty `what` reads as "the request"; with "id", a null and "a text" the result is "id must be
// a text, not null".
Error typeError(std::string_view what, const json& got, std::string_view expected) {
  std::string m(what.empty() ? std::string_view("the request") : what);
  m.append(" must be ").append(expected).append(", not ").append(typeName(got));
  return makeError(std::move(m));
}

Result<std::string> textValue(const json& value) {
  if (!value.is_string()) return fail(typeError("", value, "a text"));
  return value.get<std::string>();
}

// A missing member and a null one both give an empty text. The view points into `object`, which
// must outlive it unchanged.
Result<std::string_view> textMemberView(const json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string_view();
  if (!it->is_string()) return fail(typeError(name, *it, "a text"));
  return std::string_view(it->get_ref<const std::string&>());
}

Result<std::string> textMember(const json& object, std::string_view name) {
  auto text = textMemberView(object, name);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

// Accepts a bare text as the id, with mode "full", or an object with id, mode and findings.
Result<PrintRequest> printRequestFromJson(const json& value) {
  const auto invalid = [] { return fail("Invalid print request"); };
  PrintRequest request;
  if (value.is_string()) {
    request.id = value.get<std::string>();
    request.mode = "full";
  } else if (value.is_object()) {
    auto id = textMember(value, "id");
    auto mode = textMember(value, "mode");
    if (!id || !mode) return invalid();
    request.id = std::move(*id);
    request.mode = std::move(*mode);
    // Absent or null leaves request.findings as constructed; an empty array assigns an empty list.
    if (auto it = value.find("findings"); it != value.end() && !it->is_null()) {
      if (!it->is_array()) return invalid();
      std::vector<PrintFindingInput> findings;
      findings.reserve(it->size());
      for (const auto& f : *it) {
        if (f.is_null()) {
          // A null entry becomes a default finding, so later ones keep their positions.
          findings.emplace_back();
          continue;
        }
        if (!f.is_object()) return invalid();
        auto code = textMember(f, "code");
        auto editId = textMember(f, "editId");
        auto severity = textMember(f, "severity");
        auto message = textMember(f, "message");
        if (!code || !editId || !severity || !message) return invalid();
        findings.push_back({std::move(*code), std::move(*editId), std::move(*severity), std::move(*message)});
      }
      request.findings = std::move(findings);
    }
    static constexpr std::string_view kModes[] = {"full", "blank", "missing", "summary", "validation"};
    bool known = false;
    for (auto m : kModes) known = known || request.mode == m;
    // A missing mode arrives as "" and falls back to "full", as an unknown one does.
    if (!known) request.mode = "full";
  } else {
    return invalid();
  }
  // Checked last, so a malformed shape is reported before a missing id; `{}` and `""` both end
  // here.
  if (request.id.empty()) return fail("Assessment ID required");
  return request;
}

Error unreadablePrintRequest(const ApiBody& body, const Error& cause) {
  // A text whose content cannot be decoded is a bad id rather than a bad request shape.
  if (cause.kind == ErrorKind::corrupt && firstNonSpace(body.bytes) == '"') return makeError("Invalid assessment ID");
  return makeError("Invalid print request");
}

Result<PrintRequest> decodePrintRequest(const ApiBody& body) {
  auto value = decodeJsonBody(body);
  if (!value) return fail(unreadablePrintRequest(body, value.error()));
  return printRequestFromJson(value->value);
}

}  // namespace halvane::host
