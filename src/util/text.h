#pragma once
// Text helpers shared by every layer. Text limits in this program count Unicode code points
// after trimming, so trimming and cutting live here once. All functions are pure and thread-safe.
// Byte sequences that are not valid UTF-8 count one code point per offending byte (the same
// count the JSON writer produces when it replaces each such byte with U+FFFD).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace halvane::util {

// Length of the valid UTF-8 sequence at the start of `text` (1 to 4), or 0 when the first bytes
// are not valid UTF-8 (stray continuation byte, overlong form, surrogate, above U+10FFFF,
// truncated sequence). Empty input gives 0.
std::size_t utf8SequenceLength(std::string_view text);

// True when the whole text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// The text with every invalid byte replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// Number of code points.
std::size_t codePointCount(std::string_view text);

// The text without leading and trailing white space: Unicode White_Space (ASCII tab, newline,
// vertical tab, form feed, carriage return, space, and U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) plus U+FEFF, the invisible byte-order mark. The page's
// rules trim exactly the same set, so an answer is answered on both sides or on neither.
// Returns a view into `text`.
std::string_view trimSpace(std::string_view text);

// The first `maxCodePoints` code points of `text` (all of it when shorter); never splits a
// valid sequence. Returns a view into `text`.
std::string_view cut(std::string_view text, std::size_t maxCodePoints);

// trimSpace then cut, as an owned string: the one call for "trim and limit to n characters".
std::string trimAndCut(std::string_view text, std::size_t maxCodePoints);

// Lowercase hexadecimal of the bytes, high nibble first ("0123456789abcdef").
std::string hexEncode(std::span<const unsigned char> bytes);
std::string hexEncode(std::string_view bytes);

// ASCII-only case-insensitive equality (header names, tokens).
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// ASCII lower case.
std::string asciiLower(std::string_view text);

}  // namespace halvane::util
