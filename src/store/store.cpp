#include "store/store.h"

#include "store/store_codec.h"

namespace halvane::store {

Store::Store(std::filesystem::path p, platform::Platform& platform) : path(std::move(p)), platform_(platform) {}

Result<Data> Store::read() {
  std::lock_guard lock(mu);
  return readLocked();
}

Result<const Store::Snapshot*> Store::current() {
  // The identity is taken before the bytes are read: if the file changes in between, the copy is
  // kept under the older identity and the next use reads the file again.
  auto identity = platform_.identify(path);
  if (!identity) return std::unexpected(wrap("read local data: ", identity.error()));
  std::string keyState = platform_.protectionKeyState();
  if (last_ && *identity && last_->identity == **identity && last_->keyState == keyState) return &*last_;
  last_.reset();
  if (!*identity) return nullptr;

  auto bytes = platform_.readFile(path);
  if (!bytes) return std::unexpected(wrap("read local data: ", bytes.error()));
  if (!*bytes) return nullptr;  // removed since the identity was taken

  auto plain = platform_.unprotect(**bytes);
  if (!plain) {
    return std::unexpected(
        wrap("unable to decrypt local data for this user account (no data was overwritten): ", plain.error()));
  }
  auto data = decodeData(*plain);
  if (!data) return std::unexpected(wrap("invalid encrypted data format (not overwritten): ", data.error()));
  last_.emplace(Snapshot{**identity, std::move(keyState), std::move(*data), std::move(*plain)});
  return &*last_;
}

Result<Data> Store::readLocked() {
  auto snapshot = current();
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!*snapshot) return defaultData();
  return (*snapshot)->data;
}

Status Store::writeLocked(const Data& data) { return writeLocked(Data(data)); }

Status Store::writeLocked(Data&& data) {
  std::string text = encodeData(data, last_ ? last_->text.size() : 0);
  // The old copy goes before the encrypted bytes are made, so the store holds at most one model
  // and two texts at a time. If the write fails, the next use reads the file again.
  last_.reset();
  auto blob = platform_.protect(text, platform::kStoreDescription);
  if (!blob) return std::unexpected(wrap("encrypt local data: ", blob.error()));
  if (auto s = platform::writeFileReplacing(platform_, path, *blob, ".oasis-", ".tmp", "save encrypted data: "); !s) {
    return s;
  }
  // Only a write that is complete on disk becomes the copy.
  if (auto identity = platform_.identify(path); identity && *identity) {
    last_.emplace(Snapshot{**identity, platform_.protectionKeyState(), std::move(data), std::move(text)});
  }
  return ok();
}

Result<std::unique_ptr<Store>> newStore(const std::filesystem::path& dir, platform::Platform& platform) {
  if (auto s = platform.createPrivateDirectories(dir); !s) {
    return std::unexpected(wrap("create local data directory: ", s.error()));
  }
  return std::make_unique<Store>(dir / std::string(kStoreFileName), platform);
}

}  // namespace halvane::store
