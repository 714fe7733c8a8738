// The specification package inventory on any bytes (read only: nothing is stored).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "spec/spec_import.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto package = spec::inspectSpecArchive(bytes, "fuzz-package.zip");
  if (package) (void)spec::toJson(*package).dump();
  (void)spec::specFilename(bytes.substr(0, 300));
  return 0;
}
