// The one JSON reader: its limits, its two modes (whole text, leading value) and its messages.
#include <string>

#include <gtest/gtest.h>

#include "util/json_parse.h"

namespace halvane::util {
namespace {

// parseLeadingJson reads one value and reports whether anything but white space follows. In the
// first case the brackets and the escaped quote inside the string must not end the value early.
// "01" is the value 0 followed by more text, since a JSON number can't go on after a leading zero.
TEST(JsonParse, LeadingValueTellsWhetherContentFollows) {
  struct Case {
    const char* text;
    bool more;
  };
  for (const Case& c : {Case{"{\"a\":[1,{\"b\":\"}]\\\"\"}]}  \r\n", false}, Case{"{} {}", true},
                        Case{"\"x\\\"y\" ", false}, Case{"\"x\"z", true}, Case{"[[]]]", true},
                        Case{"true", false}, Case{"truex", true}, Case{"null\t", false}, Case{"false,", true},
                        Case{"-0.5e+3", false}, Case{"01", true}, Case{"12 3", true}, Case{"1.5E2x", true},
                        Case{"{\"a\":1} \xff", true}}) {
    auto v = parseLeadingJson(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->followedByContent, c.more) << c.text;
    // The whole-text reader accepts exactly the texts with nothing after the value.
    EXPECT_EQ(parseJson(c.text).has_value(), !c.more) << c.text;
  }
  // Trailing text doesn't spoil the value: it is returned complete and can be used.
  EXPECT_EQ(parseLeadingJson("{\"a\":[1,2]} junk")->value["a"][1], 2);
}

TEST(JsonParse, ErrorsAreWordedByTheProgramWithTheCallersKind) {
  // The bad texts cover empty and blank input, cut-off values, wrong punctuation and a byte that
  // is not UTF-8 inside a string.
  for (const char* bad : {"", "   ", "{\"a\":", "[1,]", "\"unterminated", "{\"a\" 1}", "\"\xff\"", "nul"}) {
    auto v = parseLeadingJson(bad);
    ASSERT_FALSE(v.has_value()) << bad;
    EXPECT_TRUE(v.error().message.starts_with("invalid JSON: ")) << v.error().message;
    // The parsing library's own exception tag must not leak into the message.
    EXPECT_EQ(v.error().message.find("[json.exception"), std::string::npos) << v.error().message;
    EXPECT_EQ(v.error().kind, ErrorKind::invalidInput);
  }
  // The kind is the caller's choice, so the same syntax error can be reported as corrupt data;
  // without the option it is invalidInput, as checked above.
  EXPECT_EQ(parseJson("{", {.kind = ErrorKind::corrupt}).error().kind, ErrorKind::corrupt);
  // An unterminated string of a megabyte is not quoted back whole in the message.
  auto open = parseJson("{\"a\":\"" + std::string(1'000'000, 'x'));
  // The text is 1,000,006 bytes long, while the message must stay under 300 and end in an ellipsis
  // to show that it was cut.
  ASSERT_FALSE(open.has_value());
  EXPECT_LT(open.error().message.size(), 300u);
  EXPECT_TRUE(open.error().message.ends_with("\u2026")) << open.error().message;
}

TEST(JsonParse, DepthAndSizeLimits) {
  // Builds well-formed arrays, so a refusal can only come from the depth: nested(3) is [[[]]].
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parseJson(nested(256)).has_value());
  auto deep = parseJson(nested(257));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "invalid JSON: nesting deeper than 256 levels");
  EXPECT_FALSE(parseLeadingJson(std::string(1'000'000, '{')).has_value());  // no stack blow-up
  // The limit is inclusive and can be set for each call: depth 3 passes with maxDepth 3, depth 4
  // does not.
  EXPECT_TRUE(parseJson(nested(3), {.maxDepth = 3}).has_value());
  EXPECT_FALSE(parseJson(nested(4), {.maxDepth = 3}).has_value());

  EXPECT_TRUE(parseJson("[1, 2]", {.maxBytes = 6}).has_value());
  // "[1, 2]" is exactly six bytes. The added space makes seven and is refused, although white
  // space after a value is otherwise harmless: the limit applies to the text, not to the value.
  EXPECT_EQ(parseJson("[1, 2] ", {.maxBytes = 6}).error().message, "invalid JSON: text longer than 6 bytes");
}

TEST(JsonParse, OrderedKeepsMemberOrderAndRepeatedMembersKeepTheLast) {
  auto ordered = parseOrderedJson(R"({"z":1,"a":{"y":[true,null,"s"],"b":2.5},"z":3})");
  ASSERT_TRUE(ordered.has_value()) << ordered.error().message;
  // The repeated z keeps its first position but takes the last value, 3.
  EXPECT_EQ(ordered->dump(), R"({"z":3,"a":{"y":[true,null,"s"],"b":2.5}})");
  // The large number is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold
  // exactly, so it must be kept as unsigned.
  auto sorted = parseJson(R"({"z":1,"a":-7,"m":18446744073709551615})");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->dump(), R"({"a":-7,"m":18446744073709551615,"z":1})");
}

}  // namespace
}  // namespace halvane::util
