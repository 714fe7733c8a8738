// The specification package inventory on any bytes (read only: nothing is stored).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "spec/spec_import.h"
#include "util/json_writer.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto package = spec::inspectSpecArchive(bytes, "fuzz-package.zip");
  // The answer as the API writes it: one JSON text whatever bytes the names held.
  if (package) fuzzing::expect(nlohmann::json::accept(util::writeJson(spec::toJson(*package))), "the inventory does not write as JSON");
  (void)spec::specFilename(bytes.substr(0, 300));
  return 0;
}
