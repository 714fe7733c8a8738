#include "store/store.h"

#include <chrono>

#include "store/store_codec.h"
#include "util/time.h"

namespace halvane::store {
namespace {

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
  auto snapshot = currentLocked();
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return (*snapshot)->data;
}

Result<std::string> Store::text(std::string_view before, std::string_view after) {
  std::lock_guard lock(mu_);
  auto snapshot = currentLocked();
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  std::string out;
  out.reserve(before.size() + (*snapshot)->textSize + textRoom((*snapshot)->textSize) + after.size());
  out.append(before);
  const std::size_t start = out.size();
  appendData(out, (*snapshot)->data);
  (*snapshot)->textSize = out.size() - start;
  out.append(after);
  return out;
}

Result<Store::Snapshot*> Store::currentLocked() {
  // The identity is taken before the bytes are read: if the file changes in between, the copy is
  // kept under the older identity and the next use reads the file again.
  auto identity = platform_.identify(path);
  if (!identity) return std::unexpected(wrap("read local data: ", identity.error(), ErrorKind::io));
  std::string keyState = platform_.protectionKeyState();
  if (last_ && last_->identity == *identity && last_->keyState == keyState) return &*last_;
  last_.reset();

  std::optional<std::string> bytes;
  if (*identity) {
    auto read = platform_.readFile(path);
    if (!read) return std::unexpected(wrap("read local data: ", read.error(), ErrorKind::io));
    bytes = std::move(*read);
  }
  if (!bytes) {  // no file: the defaults, until the first change creates it
    Data defaults = defaultData();
    last_.emplace(Snapshot{std::nullopt, std::move(keyState), std::move(defaults), 0});
    return &*last_;
  }

  // The file's bytes become its text in the same buffer.
  auto plain = platform_.unprotectBuffer(std::move(*bytes));
  if (!plain) {
    return std::unexpected(wrap(platform::kDecryptFailedPrefix, plain.error(), ErrorKind::corrupt));
  }
  auto data = decodeData(*plain, {.maxBytes = kStoreTextMax, .kind = ErrorKind::corrupt});
  if (!data) return std::unexpected(wrap(kFormatPrefix, data.error(), ErrorKind::corrupt));
  // Answers are written by this program's writer, not as the file has them: a file from
  // elsewhere (another member order, unknown members, spaces) answers as it reads.
  last_.emplace(Snapshot{*identity, std::move(keyState), std::move(*data), plain->size()});
  return &*last_;
}

Status Store::writeLocked() {
  Snapshot& s = *last_;
  std::string text;
  text.reserve(s.textSize + textRoom(s.textSize));
  appendData(text, s.data);
  const std::size_t textSize = text.size();
  // The text is encrypted in its own buffer where the platform can: one buffer of the store's
  // size is all the write needs.
  auto blob = platform_.protectBuffer(std::move(text), platform::kStoreDescription);
  if (!blob) {
    last_.reset();
    return std::unexpected(wrap("encrypt local data: ", blob.error()));
  }
  Status written = platform::writeFileReplacing(platform_, path, *blob, kTempPrefix, kTempSuffix, "save encrypted data: ");
  auto identity = written ? platform_.identify(path) : Result<std::optional<platform::FileIdentity>>();
  // Only a write that is complete on disk, under an identity we know, is kept.
  if (!written || !identity || !*identity) {
    last_.reset();
    return written;
  }
  s.identity = *identity;
  s.keyState = platform_.protectionKeyState();
  s.textSize = textSize;
  return ok();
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
