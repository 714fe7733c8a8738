/*
 * Checks the text helpers on exact bytes and the time formatter on exact strings. Multi-byte and
 * malformed sequences are spelled as hex escapes, so the expected handling of each byte is
 * visible. An invalid byte is treated as a unit of its own throughout: it stops trimming, counts
 * as one code point and is replaced singly.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <chrono>

#include "util/time.h"

namespace halvane::util {
namespace {

TEST(Text, TrimSpaceRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimSpace("  \t\nabc \r\n"), "abc");
  EXPECT_EQ(trimSpace("\xC2\xA0\xE3\x80\x80x y\xE2\x80\xAF"), "x y");  // NBSP, ideographic space, NNBSP
  // The literal is split because "a" is a hex digit and would otherwise be absorbed into the \x8B
  // escape.
  EXPECT_EQ(trimSpace("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");          // zero-width space is not white space
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(trimSpace("a\xFF "), "a\xFF");  // an invalid byte stops trimming and is kept
  EXPECT_EQ(trimSpace("\xEF\xBB\xBF" "a\xC2\x85"), "a");  // byte-order mark and next line are white space
}

TEST(Text, CutCountsCodePointsAndNeverSplitsASequence) {
  EXPECT_EQ(cut("abcdef", 3), "abc");
  EXPECT_EQ(cut("ab", 5), "ab");
  EXPECT_EQ(cut("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(cut("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(cut("\xFF\xFEx", 2), "\xFF\xFE");  // each invalid byte counts as one
  EXPECT_EQ(cut("abc", 0), "");
  // Trimming comes first; cutting first would spend both code points on the leading blanks.
  EXPECT_EQ(trimAndCut("  \xC3\xA9t\xC3\xA9  ", 2), "\xC3\xA9t");
  EXPECT_EQ(codePointCount("a\xC3\xA9\xF0\x9F\x98\x80\xFF"), 4u);
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  // In order: two overlong forms, a surrogate, a value above U+10FFFF, a truncated sequence and a
  // lone continuation byte.
  for (std::string bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xBF\xBF", "\xF5\x80\x80\x80", "\xE2\x82", "\x80"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad.size();
  }
  EXPECT_EQ(toValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, HexAndCase) {
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hexEncode(std::span<const unsigned char>(bytes)), "000fa5ff");
  EXPECT_TRUE(equalsIgnoreCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equalsIgnoreCase("Host", "Hosts"));
  EXPECT_EQ(asciiLower("X-OASIS-Session"), "x-oasis-session");
}

TEST(Time, Rfc3339Forms) {
  using namespace std::chrono;
  sys_time<nanoseconds> t = sys_days{2026y / 12 / 21} + 2h + 14min + 51s;
  EXPECT_EQ(rfc3339Seconds(time_point_cast<system_clock::duration>(t)), "2026-12-21T02:14:51Z");
  EXPECT_EQ(rfc3339Fractional(time_point_cast<system_clock::duration>(t)), "2026-12-21T02:14:51Z");
  // Trailing zeros are dropped, so 120 ms prints as .12, and a zero fraction loses its point too.
  EXPECT_EQ(rfc3339Fractional(time_point_cast<system_clock::duration>(t + 120ms)), "2026-12-21T02:14:51.12Z");
  EXPECT_EQ(rfc3339Fractional(time_point_cast<system_clock::duration>(t + 123456789ns)),
            "2026-12-21T02:14:51.123456789Z");
  // The fraction is cut off, not rounded: 51.999 s stays 51.
  EXPECT_EQ(rfc3339Seconds(time_point_cast<system_clock::duration>(t + 999ms)), "2026-12-21T02:14:51Z");
  // Before 1970 the fraction still counts forward from the whole second.
  sys_time<nanoseconds> old = sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms;
  // This instant is 500 ms before the epoch; rounding toward zero would give 1970-01-01T00:00:00.
  EXPECT_EQ(rfc3339Fractional(time_point_cast<system_clock::duration>(old)), "1969-12-31T23:59:59.5Z");
}

}  // namespace
}  // namespace halvane::util
