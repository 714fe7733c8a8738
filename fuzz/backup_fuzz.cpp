// The backup decoder behind its protection layer (here the identity): any envelope is either
// refused with one of the backup's own messages or gives data that passes the consistency rules
// and encodes into a backup again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "store/backup.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const store::UnprotectFunction open = [](std::string_view blob) -> Result<std::string> { return std::string(blob); };
  auto decoded = store::decodeBackup(std::string(bytes), open);
  if (!decoded) {
    fuzzing::expect(!decoded.error().message.empty(), "a backup refusal without a message");
    return 0;
  }
  fuzzing::expect(store::validateBackupData(*decoded).has_value(), "a decoded backup breaks the consistency rules");
  const store::ProtectFunction seal = [](std::string_view plain) -> Result<std::string> { return std::string(plain); };
  auto encoded = store::encodeBackup(seal, *decoded);
  fuzzing::expect(encoded.has_value(), "a decoded backup cannot be written again");
  return 0;
}
