#pragma once
// Standard Base64 (the RFC 4648 alphabet "A-Z a-z 0-9 + /" with "=" padding), strict both ways:
// the encoder writes one line with its padding; the decoder accepts only what the encoder could
// have written. Anything else (line breaks or other white space, the URL-safe alphabet, missing or
// misplaced padding, a length that is not a multiple of four, non-zero bits in the last character
// before the padding) is refused, so one backup text has exactly one meaning. Pure and thread-safe.
#include <string>
#include <string_view>

#include "util/error.h"

namespace halvane::util {

std::string base64Encode(std::string_view bytes);

// The decoded bytes. Error (kind invalidInput): "illegal base64 data at input byte <offset>",
// where the offset is that of the first character that cannot stand where it stands.
Result<std::string> base64Decode(std::string_view text);

}  // namespace halvane::util
