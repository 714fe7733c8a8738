#pragma once
// The program's one JSON writer. Every byte of JSON the program produces (the store file, API
// answers, downloads) goes through here so the output rules hold in one place:
//   - compact: no white space between tokens, no trailing newline;
//   - objects are written in the order the value holds them: an ordered_json keeps the declared
//     member order of a record, a plain nlohmann::json (std::map) gives ascending byte order of
//     the keys, which is what every map of the program wants;
//   - "<", ">" and "&" are written as \u003c, \u003e, \u0026 (and U+2028, U+2029 as \u2028,
//     \u2029) so the text can be embedded in HTML or a script without changing its meaning;
//   - control characters are escaped (\n, \r, \t, others as \u00XX);
//   - bytes that are not valid UTF-8 are written as \ufffd, one per offending byte, so a damaged
//     string can never make the document itself invalid.
// Writing never fails and never throws; it is safe from any number of threads.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvane::util {

std::string writeJson(const nlohmann::json& value);
std::string writeJson(const nlohmann::ordered_json& value);

// The same, appended to `out` (for writers that assemble one large text).
void appendJson(std::string& out, const nlohmann::json& value);
void appendJson(std::string& out, const nlohmann::ordered_json& value);

// Appends the JSON string literal for `text` (with the quotes) to `out`.
void appendJsonString(std::string& out, std::string_view text);

// The most bytes the literal of an n-byte text can take (every byte written as a six-byte
// escape, and the quotes).
constexpr std::size_t jsonStringBound(std::size_t n) { return 6 * n + 2; }
// Writes the literal at `at`, which has room for jsonStringBound(text.size()) bytes, and returns
// its end: the same bytes appendJsonString appends, for writers that fill a buffer themselves.
char* writeJsonString(char* at, std::string_view text);

}  // namespace halvane::util
