#pragma once
// SHA-256 of a byte string as 64 lower-case hexadecimal digits (OpenSSL on Linux, CNG on
// Windows); empty text if the system's crypto library fails. Thread-safe.
#include <string>
#include <string_view>

namespace halvane::util {

std::string sha256Hex(std::string_view bytes);

}  // namespace halvane::util
