#include "store/store.h"

#include <chrono>

#include "util/json_parse.h"
#include "util/json_writer.h"
#include "util/time.h"

namespace halvane::store {
namespace {

// Name of the temporary copy a write creates beside the store: prefix, random digits, suffix.
constexpr std::string_view kTempPrefix = ".oasis-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kFormatPrefix = "invalid encrypted data format (not overwritten): ";
// No store this program writes comes near this; a larger text is not one of ours.
constexpr std::size_t kStoreTextMax = std::size_t{1} << 30;

}  // namespace

Store::Store(std::filesystem::path p, platform::Platform& platform) : path(std::move(p)), platform_(platform) {}

void Transaction::audit(std::string_view action, std::string_view id) {
  Audit entry;
  entry.action = std::string(action);
  entry.id = std::string(id);
  entry.when = util::rfc3339Fractional(std::chrono::system_clock::now());
  entry.actor = platform_.currentUserId();
  data.audit.push_back(std::move(entry));
}

Result<std::string> Transaction::newRecordId() { return platform::randomHex(platform_, 16); }

Result<Data> Store::read() {
  std::lock_guard lock(mu_);
  return readLocked();
}

Result<Data> Store::readLocked() {
  auto bytes = platform_.readFile(path);
  if (!bytes) return std::unexpected(wrap("read local data: ", bytes.error(), ErrorKind::io));
  if (!*bytes) return defaultData();

  auto plain = platform_.unprotect(**bytes);
  if (!plain) {
    return std::unexpected(
        wrap("unable to decrypt local data for this user account (no data was overwritten): ", plain.error(),
             ErrorKind::corrupt));
  }

  auto document = util::parseOrderedJson(*plain, {.maxBytes = kStoreTextMax, .kind = ErrorKind::corrupt});
  if (!document) return std::unexpected(wrap(kFormatPrefix, document.error()));
  auto data = dataFromJson(*document);
  if (!data) return std::unexpected(wrap(kFormatPrefix, data.error(), ErrorKind::corrupt));
  return data;
}

Status Store::writeLocked(const Data& data) {
  std::string json = serialize(data);
  auto blob = platform_.protect(json, platform::kStoreDescription);
  if (!blob) return std::unexpected(wrap("encrypt local data: ", blob.error()));
  return platform::writeFileReplacing(platform_, path, *blob, kTempPrefix, kTempSuffix, "save encrypted data: ");
}

std::size_t removeStaleTemporaries(Store& store) {
  namespace fs = std::filesystem;
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(store.path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.size() <= kTempPrefix.size() + kTempSuffix.size() || !name.starts_with(kTempPrefix) ||
        !name.ends_with(kTempSuffix)) {
      continue;
    }
    // Only plain files (a link is removed itself, never followed); a folder of that name is not ours.
    std::error_code kind;
    if (!entry.is_symlink(kind) && !entry.is_regular_file(kind)) continue;
    if (store.platform().removeFile(entry.path())) ++removed;
  }
  return removed;
}

Result<std::unique_ptr<Store>> newStore(const std::filesystem::path& dir, platform::Platform& platform) {
  if (auto s = platform.createPrivateDirectories(dir); !s) {
    return std::unexpected(wrap("create local data directory: ", s.error(), ErrorKind::io));
  }
  return std::make_unique<Store>(dir / std::string(kStoreFileName), platform);
}

}  // namespace halvane::store
