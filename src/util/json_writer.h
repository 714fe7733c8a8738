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

// Appends the JSON string literal for `text` (with the quotes) to `out`.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace halvane::util
