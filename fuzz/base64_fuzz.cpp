// Strict Base64 both ways: whatever decodes encodes back to the same text, and every byte
// string survives encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "util/base64.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = util::base64Decode(text)) {
    fuzzing::expect(util::base64Encode(*decoded) == text, "a decoded text does not encode back to itself");
  } else {
    fuzzing::expect(decoded.error().message.starts_with("illegal base64 data at input byte "), "an unpositioned Base64 error");
  }
  auto back = util::base64Decode(util::base64Encode(text));
  fuzzing::expect(back && *back == text, "encoding and decoding lost bytes");
  return 0;
}
