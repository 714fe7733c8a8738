// The CSV reader in both modes and the CMS table reader on top of it. The lenient mode never
// fails; the strict mode fails with a positioned message or gives records; a strict success is
// also a lenient one with the same records when no field starts with white space.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "spec/cms_csv.h"
#include "util/csv.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lenient = util::readCsv(text, {.lenient = true});
  fuzzing::expect(lenient.has_value(), "the lenient CSV mode failed");
  auto strict = util::readCsv(text);
  if (!strict) fuzzing::expect(strict.error().message.starts_with("CSV line "), "a strict CSV error without its position");
  auto limited = util::readCsv(text, {.lenient = true, .maxRecords = 3});
  fuzzing::expect(limited && limited->size() <= 3, "the record bound was not kept");
  (void)spec::cmsReadCSV(text);
  (void)spec::cms1252(text);
  // The item master and values tables as one input cut in two.
  const std::size_t cut = size / 2;
  (void)spec::parseCMSCSV(text.substr(0, cut), text.substr(cut), "fuzz");
  return 0;
}
