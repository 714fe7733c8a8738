#include "util/json_writer.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "util/text.h"

namespace halvane::util {
namespace {

constexpr char kHex[] = "0123456789abcdef";

template <class Json>
void write(std::string& out, const Json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
    case nlohmann::json::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.template get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: {
      double d = v.template get<double>();
      // JSON has no NaN or infinity; a value that cannot be written becomes null rather than
      // producing a document nobody can read back.
      if (d != d || d == HUGE_VAL || d == -HUGE_VAL) {
        out += "null";
      } else {
        out += v.dump();  // nlohmann writes the shortest text that reads back to the same double
      }
      return;
    }
    case nlohmann::json::value_t::string:
      appendJsonString(out, v.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::binary:
      out += "null";
      return;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& el : v) {
        if (!first) out += ',';
        first = false;
        write(out, el);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, it.key());
        out += ':';
        write(out, it.value());
      }
      out += '}';
      return;
    }
  }
}

// Bytes written as they are: printable ASCII other than the quote, the backslash and the three
// HTML-significant characters.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) t[c] = false;
  return t;
}();

char* put(char* at, std::string_view s) {
  for (char c : s) *at++ = c;
  return at;
}

}  // namespace

char* writeJsonString(char* at, std::string_view text) {
  *at++ = '"';
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (kPlain[c]) {
      // A run of bytes that need no escape goes over in one copy.
      std::size_t end = i + 1;
      while (end < n && kPlain[static_cast<unsigned char>(text[end])]) ++end;
      std::memcpy(at, text.data() + i, end - i);
      at += end - i;
      i = end;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"': at = put(at, "\\\""); break;
        case '\\': at = put(at, "\\\\"); break;
        case '\n': at = put(at, "\\n"); break;
        case '\r': at = put(at, "\\r"); break;
        case '\t': at = put(at, "\\t"); break;
        case '<': at = put(at, "\\u003c"); break;
        case '>': at = put(at, "\\u003e"); break;
        case '&': at = put(at, "\\u0026"); break;
        default:  // the other control characters
          at = put(at, "\\u00");
          *at++ = kHex[c >> 4];
          *at++ = kHex[c & 0xF];
      }
      ++i;
      continue;
    }
    std::size_t len = utf8SequenceLength(text.substr(i));
    if (len == 0) {
      at = put(at, "\\ufffd");
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in a script; escaping them keeps the text safe to embed.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      at = put(at, static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
    } else {
      at = put(at, text.substr(i, len));
    }
    i += len;
  }
  *at++ = '"';
  return at;
}

void appendJsonString(std::string& out, std::string_view text) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + jsonStringBound(text.size()),
                           [&](char* p, std::size_t) { return static_cast<std::size_t>(writeJsonString(p + old, text) - p); });
}

std::string writeJson(const nlohmann::json& value) {
  std::string out;
  write(out, value);
  return out;
}

std::string writeJson(const nlohmann::ordered_json& value) {
  std::string out;
  write(out, value);
  return out;
}

void appendJson(std::string& out, const nlohmann::json& value) { write(out, value); }
void appendJson(std::string& out, const nlohmann::ordered_json& value) { write(out, value); }

}  // namespace halvane::util
