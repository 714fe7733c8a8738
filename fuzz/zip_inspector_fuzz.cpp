// The synthetic submission ZIP inspector on any bytes: it always answers, blocked or passed,
// and a passed archive has no issues and at least one file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "spec/zip_inspector.h"
#include "util/json_writer.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const spec::ZipInspection r = spec::inspectSyntheticZIP(bytes, "SYN-fuzz.zip");
  fuzzing::expect(r.ok == r.issues.empty(), "the verdict disagrees with the issues");
  if (r.ok) fuzzing::expect(!r.files.empty(), "a passed archive without files");
  // The answer as the API writes it: one JSON text whatever bytes the names held.
  fuzzing::expect(nlohmann::json::accept(util::writeJson(spec::toJson(r))), "the inspection does not write as JSON");
  return 0;
}
