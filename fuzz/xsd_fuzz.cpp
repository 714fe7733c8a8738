// XML Schema facet extraction on any bytes: an answer or an error, within its bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "spec/xsd_facets.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = spec::parseXSDFacets(std::string_view(reinterpret_cast<const char*>(data), size));
  if (entries) fuzzing::expect(entries->size() <= spec::kXsdElementsMax, "more schema elements than the bound");
  return 0;
}
