// PDF literal-string escaping of any bytes: plain printable ASCII out, and every parenthesis or
// backslash in it is escaped, so no text can end the string early.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

#if __has_include("report/pdf_writer.h")
#include "report/pdf_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string out = halvane::report::pdfEscape(std::string_view(reinterpret_cast<const char*>(data), size));
  bool escaped = false;
  for (char c : out) {
    const auto u = static_cast<unsigned char>(c);
    halvane::fuzzing::expect(u >= 0x20 && u < 0x7F, "a byte outside printable ASCII in an escaped PDF text");
    if (!escaped && (c == '(' || c == ')')) halvane::fuzzing::fault("an unescaped parenthesis in a PDF text");
    escaped = !escaped && c == '\\';
  }
  halvane::fuzzing::expect(!escaped, "an escaped PDF text ends in a lone backslash");
  return 0;
}
#else
// This build has no PDF writer yet; fuzz/run reports the target as not available.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
extern "C" const char* halvaneFuzzUnavailable() { return "no PDF writer in this build"; }
#endif
