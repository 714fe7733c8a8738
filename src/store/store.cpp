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
    std::string text = encodeData(defaults);
    last_.emplace(Snapshot{std::nullopt, std::move(keyState), std::move(defaults), std::move(text)});
    return &*last_;
  }

  auto plain = platform_.unprotect(*bytes);
  if (!plain) {
    return std::unexpected(wrap("unable to decrypt local data for this user account (no data was overwritten): ",
                                plain.error(), ErrorKind::corrupt));
  }
  bytes.reset();
  auto data = decodeData(*plain, {.maxBytes = kStoreTextMax, .kind = ErrorKind::corrupt});
  if (!data) return std::unexpected(wrap(kFormatPrefix, data.error(), ErrorKind::corrupt));
  // The text kept is the data written by this program's writer, not the file's own text: a file
  // from elsewhere (another member order, unknown members, spaces) must answer as it reads.
  const std::size_t size = plain->size();
  *plain = std::string();
  std::string text = encodeData(*data, size);
  last_.emplace(Snapshot{*identity, std::move(keyState), std::move(*data), std::move(text)});
  return &*last_;
}

Status Store::writeLocked() {
  Snapshot& s = *last_;
  std::string text = encodeData(s.data, s.text.size());
  // The old text goes before the encrypted bytes are made: at most two texts exist at a time.
  s.text = std::string();
  auto blob = platform_.protect(text, platform::kStoreDescription);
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
  s.text = std::move(text);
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
