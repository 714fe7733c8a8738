/*
 * Pins the exact bytes writeJson produces for nlohmann values, both the ordered and the sorted
 * kind. The tests build a value in memory, write it and compare the whole text, so spacing, member
 * order, escapes and number forms are all fixed. For strings with broken UTF-8 the result is also
 * read back with parseJson, which ties the writer to the reader.
 */
#include "util/json_parse.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

namespace halvane::util {
namespace {

TEST(JsonWriter, OrderedObjectsKeepDeclaredOrderAndMapsAreSorted) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["zeta"] = 1;
  record["alpha"] = 2;
  // The inner object is built as plain json, which sorts its keys, and only then converted; the
  // ordered copy keeps that sorted order.
  record["map"] = nlohmann::ordered_json(nlohmann::json{{"b", 1}, {"a", 2}, {"B", 3}});
  EXPECT_EQ(writeJson(record), R"({"zeta":1,"alpha":2,"map":{"B":3,"a":2,"b":1}})");

  nlohmann::json sorted = {{"z", nullptr}, {"a", {true, false}}, {"m", 1.5}};
  EXPECT_EQ(writeJson(sorted), R"({"a":[true,false],"m":1.5,"z":null})");
}

TEST(JsonWriter, MapKeysSortInByteOrder) {
  // "é" (C3 A9) sorts after every ASCII key, "Z" before "a".
  nlohmann::json m = {{"\xC3\xA9", 1}, {"a", 2}, {"Z", 3}};
  EXPECT_EQ(writeJson(m), "{\"Z\":3,\"a\":2,\"\xC3\xA9\":1}");
}

TEST(JsonWriter, EscapesHtmlSignificantAndControlCharacters) {
  // Inputs with a zero byte need the explicit length: built from the bare literal, "nul\0x" would
  // stop after three characters. The last two cases show what stays as it is: non-ASCII text and
  // the slash.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"<script>&amp;</script>", R"("\u003cscript\u003e\u0026amp;\u003c/script\u003e")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\r\ttab", R"("line\nnext\r\ttab")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"/", "\"/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJson(nlohmann::json(c.in)), c.out) << c.in;
}

TEST(JsonWriter, InvalidUtf8BecomesReplacementCharacterPerByte) {
  // Each bad byte gets its own U+FFFD, not each bad sequence: ED A0 80 gives three. Good bytes
  // beside it are kept.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xFFz", R"("a\ufffdz")"},
      {"\xC3", R"("\ufffd")"},                           // truncated sequence
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                 // overlong "/"
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},       // surrogate half
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80ok", R"("\ufffdok")"},                       // stray continuation byte
  };
  for (const auto& c : cases) {
    // nlohmann refuses to dump these itself; ours must never fail.
    nlohmann::json v = c.in;
    std::string out = writeJson(v);
    EXPECT_EQ(out, c.out);
    // The reader refuses invalid UTF-8 inside strings, so reading the output back shows that no
    // bad byte got through.
    EXPECT_TRUE(parseJson(out).has_value()) << out;
  }
}

TEST(JsonWriter, NumbersAndCompactness) {
  nlohmann::json v = {{"i", -42}, {"u", 18446744073709551615ULL}, {"f", 0.1}, {"e", nlohmann::json::array()},
                      {"o", nlohmann::json::object()}};
  // 0.1 must come out in its short form, and the largest unsigned 64-bit value without rounding or
  // a sign.
  EXPECT_EQ(writeJson(v), R"({"e":[],"f":0.1,"i":-42,"o":{},"u":18446744073709551615})");
}

}  // namespace
}  // namespace halvane::util
