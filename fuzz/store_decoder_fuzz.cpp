// The store file's decoders: the protected blob's frame (decrypting any bytes fails cleanly),
// and the plain text as the store reads it. Whatever decodes writes back to a text that decodes
// to the same data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "store/model.h"
#include "util/json_parse.h"

using namespace halvane;

namespace {

Result<store::Data> decode(std::string_view text) {
  auto document = util::parseOrderedJson(text, {.maxBytes = 64u << 20, .kind = ErrorKind::corrupt});
  if (!document) return std::unexpected(document.error());
  return store::dataFromJson(*document);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] == 'K') {
    fuzzing::privateProfile();
    auto plain = platform::defaultPlatform().unprotect(bytes);
    fuzzing::expect(!plain, "random bytes decrypted");
    return 0;
  }
  auto decoded = decode(bytes);
  if (!decoded) return 0;
  const std::string written = store::serialize(*decoded);
  auto again = decode(written);
  fuzzing::expect(again.has_value(), "the store's own text does not decode");
  fuzzing::expect(store::serialize(*again) == written, "decoding the store's own text changed it");
  return 0;
}
