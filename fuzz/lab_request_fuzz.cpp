// The lifecycle lab's request decoder on any bytes: a request or a refusal with a message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

#if __has_include("lab/ledger.h")
#include "lab/ledger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto request = halvane::lab::decodeLabRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!request) halvane::fuzzing::expect(!request.error().message.empty(), "a lab refusal without a message");
  return 0;
}
#else
// This build has no lifecycle lab yet; fuzz/run reports the target as not available.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
extern "C" const char* halvaneFuzzUnavailable() { return "no lifecycle lab in this build"; }
#endif
