// Request path cleaning: the result never keeps a backslash or a "." element (a path that cleans
// to nothing is "." on its own); a rooted path (every request path) never climbs out of the root,
// a relative one keeps only leading ".." elements; cleaning again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/web_assets.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string clean = host::cleanWindowsPath(path);
  fuzzing::expect(clean.find('\\') == std::string::npos, "a backslash survived cleaning");
  fuzzing::expect(host::cleanWindowsPath(clean) == clean, "cleaning is not idempotent");
  const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
  std::string_view rest(clean == "." ? std::string_view() : std::string_view(clean));
  if (rooted) rest.remove_prefix(1);
  bool named = false;  // an ordinary element came before
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    fuzzing::expect(!element.empty() && element != ".", "an empty or dot element survived cleaning");
    if (element == "..") fuzzing::expect(!rooted && !named, "a climb survived cleaning");
    else named = true;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  (void)host::contentTypeFor(clean);
  return 0;
}
