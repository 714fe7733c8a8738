/*
 * Checks the base64 pair and the RFC 3339 time functions against fixed examples. The encoder is
 * compared with known texts, then its output goes back through the decoder, first for those texts
 * and then for pseudo-random bytes. The decoder is also held to refuse near-miss texts and to name
 * the offset of the trouble. For times, the validator is tried on good and bad texts and then on
 * what the two formatters produce.
 */
#include <gtest/gtest.h>

#include <random>

#include "util/base64.h"
#include "util/time.h"

namespace halvane::util {
namespace {

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
  // The last pair is chosen for its bits: FB FF BF splits into 62, 63, 62, 63, the two digits +
  // and / that the other cases don't reach.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64Encode(plain), text);
    auto back = base64Decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, plain);
  }
}

TEST(Base64, RoundTripsEveryLengthOfRandomBytes) {
  // The fixed seed makes a failure repeatable. Lengths 0 to 69 cover each remainder modulo three,
  // and so each amount of padding.
  std::mt19937 rng(7);
  for (std::size_t n = 0; n < 70; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    auto back = base64Decode(base64Encode(bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Base64, RefusesEverythingTheEncoderCouldNotHaveWritten) {
  // The number is the offset the message must give. In "Zh==" the h is 33, binary 100001, but one
  // output byte uses only its top two bits; the leftover 1 makes the text non-canonical, reported
  // at offset 1.
  const std::pair<std::string, std::size_t> cases[] = {
      {"Zg=", 0},          // length not a multiple of four
      {"Zm9vY", 4},        // incomplete last group
      {"Zm9v\nYmFy", 4},   // line break
      {"Zm9v YmF", 4},     // space
      {"Zm9-", 3},         // URL-safe alphabet
      {"Zm9_", 3},
      {"Zg==Zm9v", 2},     // padding before the end
      {"Z===", 1},         // too much padding
      {"====", 0},
      {"Zm=v", 2},         // padding in the middle of the last group
      {"Zh==", 1},         // unused bits set under the padding
      {"Zm9=", 2},
      {"Zm9v\xc3\xa9==", 4},
  };
  for (const auto& [text, offset] : cases) {
    auto r = base64Decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, "illegal base64 data at input byte " + std::to_string(offset)) << text;
  }
}

TEST(Time, Rfc3339AcceptsWhatTheFormatAllowsAndNothingElse) {
  // 29 February passes in 2024, a leap year, and fails in 2026 below, so the day is checked
  // against month and year.
  for (const char* good : {"2026-12-21T02:14:51Z", "2026-12-21T02:14:51.123Z", "2024-02-29T23:59:59+05:30",
                           "2026-01-01T00:00:00-00:00", "0001-01-01T00:00:00.000000001Z"}) {
    EXPECT_TRUE(isRfc3339(good)) << good;
  }
  // The accepted form is strict: lower-case t and z, a second of 60, a point without digits and an
  // offset without its colon are all refused.
  for (const char* bad : {"", "2026-12-21", "2026-12-21 02:14:51Z", "2026-12-21t02:14:51z", "2026-12-21T02:14:51",
                          "2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-12-21T24:00:00Z",
                          "2026-12-21T02:60:00Z", "2026-12-21T02:14:60Z", "2026-12-21T02:14:51.Z",
                          "2026-12-21T02:14:51+0530", "2026-12-21T02:14:51+24:00", "2026-12-21T02:14:51Zjunk",
                          "26-12-21T02:14:51Z", "2026-12-21T02:14:51+05:30x"}) {
    EXPECT_FALSE(isRfc3339(bad)) << bad;
  }
  // The program's own formatter always gives a valid time.
  EXPECT_TRUE(isRfc3339(rfc3339Seconds(std::chrono::system_clock::now())));
  EXPECT_TRUE(isRfc3339(rfc3339Fractional(std::chrono::system_clock::now())));
}

}  // namespace
}  // namespace halvane::util
