/*
 * Judges byte strings as UTF-8 with one strict decoder and builds the text operations on it.
 * decode reads one sequence at the front of a view; the repairing, counting and cutting loops step
 * by its length, or by one byte when that is 0, so they agree on how damaged text is counted.
 * Trimming also needs the decoded value, to test for white space. The hexadecimal and ASCII
 * helpers work byte by byte, without the decoder.
 */
#include "util/text.h"

#include <cstdint>

namespace halvane::util {
namespace {

// Decodes the valid sequence at the start of text; returns its length (0 when invalid).
std::size_t decode(std::string_view text, char32_t& cp) {
  // cp may be left unset or half built when the result is 0, so callers test the length before
  // they use it.
  if (text.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < len) return 0;
  // For E2 82 AC cp starts as 0x2, becomes 0x82 and then 0x20AC, six bits per continuation byte.
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // The lead byte cannot rule these out: E0 80 80 gives 0, below min, F4 90 80 80 gives 0x110000,
  // and ED A0 80 gives the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool isSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) {
  char32_t cp;
  return decode(text, cp);
}

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = utf8SequenceLength(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = utf8SequenceLength(text.substr(i));
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = utf8SequenceLength(text.substr(i));
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

std::string_view trimSpace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t cp;
    std::size_t n = decode(text.substr(start), cp);
    if (n == 0 || !isSpace(cp)) break;
    start += n;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Walk back to the start of the last sequence (at most 4 bytes).
    std::size_t back = 1;
    while (back < 4 && end - back > start && (static_cast<unsigned char>(text[end - back]) & 0xC0) == 0x80) ++back;
    char32_t cp;
    // For E3 80 80 back reaches 3 and the bytes decode to U+3000, which is trimmed. For a space
    // followed by a stray 0x80 back is 2 but decode returns 1, so the damaged byte stays.
    std::size_t n = decode(text.substr(end - back, back), cp);
    if (n != back || !isSpace(cp)) break;
    end -= back;
  }
  return text.substr(start, end - start);
}

std::string_view cut(std::string_view text, std::size_t maxCodePoints) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < text.size() && count < maxCodePoints) {
    std::size_t n = utf8SequenceLength(text.substr(i));
    i += n == 0 ? 1 : n;
    ++count;
  }
  return text.substr(0, i);
}

std::string trimAndCut(std::string_view text, std::size_t maxCodePoints) {
  // Trimming first keeps leading spaces from using up the limit; the cut itself may still end in a
  // space, as "a b" cut to 2 does.
  return std::string(cut(trimSpace(text), maxCodePoints));
}

std::string hexEncode(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string hexEncode(std::string_view bytes) {
  return hexEncode(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes from 0x80 up fall outside the range, so UTF-8 sequences pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace halvane::util
