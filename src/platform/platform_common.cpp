// What every OS implementation of the platform seam shares: the random-hex helper and the whole-file
// write through a temporary file and a replace, both built only on the Platform interface.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/text.h"

namespace halvane::platform {

namespace fs = std::filesystem;

Result<std::string> randomHex(Platform& platform, std::size_t n) {
  std::vector<unsigned char> bytes(n);
  if (auto s = platform.randomBytes(bytes); !s) return std::unexpected(s.error());
  return util::hexEncode(std::span<const unsigned char>(bytes));
}

Status writeFileReplacing(Platform& platform, const fs::path& target, std::string_view bytes,
                          std::string_view tempPrefix, std::string_view tempSuffix, std::string_view replacePrefix) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  auto tmp = platform.createTempFile(dir, tempPrefix, tempSuffix);
  if (!tmp) return std::unexpected(tmp.error());
  fs::path tmpPath = (*tmp)->path();
  // Removes the temporary file on every way out; after a successful replace it no longer exists.
  struct Cleanup {
    Platform& platform;
    fs::path path;
    ~Cleanup() { (void)platform.removeFile(path); }
  } cleanup{platform, tmpPath};

  Status s = (*tmp)->append(bytes);
  if (s) s = (*tmp)->sync();
  // Close even after a failed write so the descriptor never outlives the attempt.
  Status closed = (*tmp)->close();
  if (!s) return s;
  if (!closed) return closed;
  tmp->reset();
  if (auto r = platform.replaceFile(tmpPath, target); !r) return fail(wrap(replacePrefix, r.error()));
  return ok();
}

}  // namespace halvane::platform
