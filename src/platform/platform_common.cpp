// What every OS implementation of the platform seam shares, built only on the Platform interface:
// the random-hex and random file name helpers and the two whole-file writes (through a temporary
// file and a replace; a new file under a name of its own).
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

Result<std::string> randomFileName(Platform& platform, std::string_view prefix, std::string_view suffix) {
  unsigned char r[8];
  if (auto s = platform.randomBytes(r); !s) return std::unexpected(s.error());
  unsigned long long n = 0;
  for (unsigned char c : r) n = (n << 8) | c;
  return std::string(prefix) + std::to_string(n % 10'000'000'000ULL) + std::string(suffix);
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

Result<fs::path> writeNewFile(Platform& platform, const fs::path& dir, std::string_view bytes,
                              std::string_view tempPrefix, std::string_view tempSuffix, std::string_view prefix,
                              std::string_view suffix) {
  auto tmp = platform.createTempFile(dir, tempPrefix, tempSuffix);
  if (!tmp) return std::unexpected(tmp.error());
  struct Cleanup {
    Platform& platform;
    fs::path path;
    ~Cleanup() { (void)platform.removeFile(path); }
  } cleanup{platform, (*tmp)->path()};

  Status s = (*tmp)->append(bytes);
  if (s) s = (*tmp)->sync();
  Status closed = (*tmp)->close();
  if (!s) return std::unexpected(s.error());
  if (!closed) return std::unexpected(closed.error());
  tmp->reset();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto name = randomFileName(platform, prefix, suffix);
    if (!name) return fail("name new file in " + dir.string() + ": " + name.error().message);
    fs::path target = dir / *name;
    auto linked = platform.linkNewName(cleanup.path, target);
    if (!linked) return std::unexpected(linked.error());
    if (*linked) return target;
  }
  return fail("name new file in " + dir.string() + ": too many name collisions");
}

}  // namespace halvane::platform
