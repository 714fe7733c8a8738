/*
 * Packs three bytes into the low 24 bits of an integer and cuts them into four 6-bit alphabet
 * indexes; decoding reverses this group by group. The lookup table for decoding is computed from
 * the encoding alphabet at compile time, so the two directions cannot disagree. A fault in
 * decoding discards the output built so far.
 */
#include "util/base64.h"

#include <array>
#include <cstdint>

namespace halvane::util {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by any byte value, so lookups need no range check. 'A' gives 0 and '/' gives 63; '='
// keeps -1, which is how misplaced padding gets refused.
constexpr std::array<std::int8_t, 256> makeReverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr std::array<std::int8_t, 256> kReverse = makeReverse();

std::unexpected<Error> illegalAt(std::size_t offset) {
  return fail("illegal base64 data at input byte " + std::to_string(offset), ErrorKind::invalidInput);
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Absent bytes count as zero, which gives the zero spare bits the decoder insists on: the
    // single byte 0x4D becomes "TQ==".
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    // False for every group when the length is not a multiple of four, so '=' is then refused
    // wherever a group contains it.
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      if (c == '=' && last && k >= 2) {
        // Padding only at the very end: "xx==" or "xxx=", never "xx=x".
        if (k == 2 && text[i + 3] != '=') return illegalAt(i + 2);
        ++padding;
        v[k] = 0;
        continue;
      }
      if (padding > 0 || kReverse[c] < 0) return illegalAt(i + k);
      v[k] = kReverse[c];
    }
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // The bits the padding leaves unused must be zero; otherwise two texts would give one value.
    if (padding == 1 && (n & 0xFF) != 0) return illegalAt(i + 2);
    // The second character's low four bits land in bits 12 to 15. In "QR==", R is 17, so bit 12 is
    // set and offset 1 is reported.
    if (padding == 2 && (n & 0xFFFF) != 0) return illegalAt(i + 1);
    out += static_cast<char>((n >> 16) & 0xFF);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  // Every character so far could stand where it stands; an incomplete last group is the fault.
  if (text.size() % 4 != 0) return illegalAt(text.size() - text.size() % 4);
  return out;
}

}  // namespace halvane::util
