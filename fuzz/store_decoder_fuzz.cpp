// The store file's decoders: the protected blob's frame (decrypting any bytes fails cleanly), and
// the plain text as the store reads it, differentially: the streaming codec must agree with the
// tree-based reference on every input (the same data, or the same error text), and whatever
// decodes writes back to a text that decodes to the same data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/platform.h"
#include "store/model.h"
#include "store/store_codec.h"
#include "util/json_parse.h"

using namespace halvane;

namespace {

constexpr util::JsonLimits kLimits{.maxBytes = 64u << 20, .kind = ErrorKind::corrupt};

Result<store::Data> reference(std::string_view text) {
  auto document = util::parseOrderedJson(text, kLimits);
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
    auto inPlace = platform::defaultPlatform().unprotectBuffer(std::string(bytes));
    fuzzing::expect(!inPlace, "random bytes decrypted in their buffer");
    fuzzing::expect(inPlace.error().message == plain.error().message, "the two ways of opening word an error differently");
    return 0;
  }
  auto expected = reference(bytes);
  auto decoded = store::decodeData(bytes, kLimits);
  fuzzing::expect(decoded.has_value() == expected.has_value(), "the codec and the reference disagree on success");
  if (!decoded) {
    fuzzing::expect(decoded.error().message == expected.error().message, "the codec and the reference word an error differently");
    return 0;
  }
  const std::string written = store::encodeData(*decoded);
  fuzzing::expect(written == store::serialize(*expected), "the codec and the reference decode to different data");
  auto again = store::decodeData(written, kLimits);
  fuzzing::expect(again.has_value(), "the store's own text does not decode");
  fuzzing::expect(store::encodeData(*again) == written, "decoding the store's own text changed it");
  for (const store::Assessment& a : decoded->assessments) {
    fuzzing::expect(store::PackedValues(a.values.unpack()) == a.values, "packed answers changed when unpacked");
  }
  return 0;
}
