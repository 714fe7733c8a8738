#include "util/json_parse.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "util/text.h"

namespace halvane::util {
namespace {

// Builds the document of one JSON value through nlohmann's public SAX interface, counting the
// depth as it goes. It records when the top-level value is complete, so that an error reported
// after that point can be told apart as "content after the value".
template <class J>
class DomBuilder {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  DomBuilder(J& root, std::size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& v) { return put(J(std::move(v))); }
  bool binary(binary_t& v) { return put(J::binary(std::move(v))); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) { return open(J::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const typename J::exception& ex) {
    if (complete_) {
      trailing_ = true;
    } else if (message_.empty()) {
      message_ = describeParseError(ex);
    }
    return false;
  }

  bool complete() const { return complete_; }
  bool trailing() const { return trailing_; }
  const std::string& message() const { return message_; }

 private:
  J* place(J&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      if (!root_.is_structured()) complete_ = true;
      return &root_;
    }
    J& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    J& slot = parent[key_];  // a repeated member keeps its last value, as the library's DOM does
    slot = std::move(value);
    return &slot;
  }
  bool put(J&& value) {
    place(std::move(value));
    return true;
  }

  bool open(J&& empty) {
    if (stack_.size() >= maxDepth_) {
      message_ = "nesting deeper than " + std::to_string(maxDepth_) + " levels";
      return false;
    }
    stack_.push_back(place(std::move(empty)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (stack_.empty()) complete_ = true;
    return true;
  }

  J& root_;
  std::size_t maxDepth_;
  std::vector<J*> stack_;
  string_t key_;
  bool complete_ = false;
  bool trailing_ = false;
  std::string message_;
};

struct Parsed {
  bool trailing = false;
};

template <class J>
Result<Parsed> parseInto(std::string_view text, const JsonLimits& limits, J& out, bool wholeText) {
  const auto failure = [&](std::string what) { return fail("invalid JSON: " + what, limits.kind); };
  if (text.size() > limits.maxBytes) {
    return failure("text longer than " + std::to_string(limits.maxBytes) + " bytes");
  }
  DomBuilder<J> dom(out, limits.maxDepth);
  bool parsed = false;
  try {
    parsed = J::sax_parse(text.begin(), text.end(), &dom, J::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& ex) {  // an allocation failure, say: never past this edge
    return failure(describeParseError(ex));
  }
  if (parsed) return Parsed{false};
  if (dom.complete() && dom.trailing()) {
    if (!wholeText) return Parsed{true};
    return failure("unexpected content after the value");
  }
  return failure(dom.message().empty() ? std::string("unreadable text") : dom.message());
}

}  // namespace

// The parser's own text without its exception identifier ("[json.exception.parse_error.101] ").
// It ends with the token last read, which for an unterminated string is the whole rest of the
// input (megabytes of an upload): only its start is kept, so an error never echoes the input.
constexpr std::size_t kDescriptionMaxCodePoints = 160;
std::string describeParseError(const std::exception& ex) {
  std::string_view what = ex.what();
  if (what.starts_with("[json.exception.")) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  std::string_view shown = cut(what, kDescriptionMaxCodePoints);
  std::string out = toValidUtf8(shown);
  if (shown.size() < what.size()) out += "\u2026";
  return out;
}

Result<nlohmann::json> parseJson(std::string_view text, JsonLimits limits) {
  nlohmann::json out;
  auto parsed = parseInto(text, limits, out, true);
  if (!parsed) return std::unexpected(parsed.error());
  return out;
}

Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, JsonLimits limits) {
  nlohmann::ordered_json out;
  auto parsed = parseInto(text, limits, out, true);
  if (!parsed) return std::unexpected(parsed.error());
  return out;
}

Result<LeadingJson> parseLeadingJson(std::string_view text, JsonLimits limits) {
  LeadingJson out;
  auto parsed = parseInto(text, limits, out.value, false);
  if (!parsed) return std::unexpected(parsed.error());
  out.followedByContent = parsed->trailing;
  return out;
}

}  // namespace halvane::util
