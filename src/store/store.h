#pragma once
// The encrypted store file `assessment_data.bin`: one protected blob of the compact JSON of
// `Data`. Every write replaces the file whole. `mu` serialises all of it inside the process (the
// profile lock keeps other processes out).
//
// The file stays the truth. The store keeps the last Data it read from or wrote to the file (and
// its text) together with the file's identity at that moment (device, inode, size, modification
// and change times); before each use it compares the identity with the file's and reads the file
// again when it differs, so a file replaced or changed behind the program's back is always seen.
// The same holds for the protection key: a copy is only used while the key that opened it is.
// Only a successful read or a completed write is kept: a write drops the old copy first, so
// after a failed write (or an unreadable file) the next use reads the file again.
//
// The changing pattern every record operation follows:
//   std::lock_guard lock(store.mu);
//   Result<Data> data = store.readLocked();   // stop at its error, unchanged
//   ... change *data, append one audit entry ...
//   return store.writeLocked(*data);
// Because every change starts with readLocked and stops at its error, a file that cannot be
// decrypted or parsed is never overwritten.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "store/model.h"
#include "util/error.h"

namespace halvane::store {

inline constexpr std::string_view kStoreFileName = "assessment_data.bin";

class Store {
 public:
  // `platform` must outlive the store.
  Store(std::filesystem::path path, platform::Platform& platform);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The only lock of the store: held for a whole read-modify-write, never together with another.
  std::mutex mu;
  // Full path of assessment_data.bin.
  const std::filesystem::path path;

  // Takes `mu`, reads, releases. The copy is the caller's to change.
  Result<Data> read();

  // Caller holds `mu`. Missing file: defaults (nothing created). Errors:
  //   "read local data: %w"
  //   "unable to decrypt local data for this user account (no data was overwritten): %w"
  //   "invalid encrypted data format (not overwritten): %w"
  Result<Data> readLocked();

  // Caller holds `mu`. Serialises, protects ("encrypt local data: %w"), writes a ".oasis-*.tmp"
  // file exclusively in the same folder (its errors unchanged), replaces the store file durably
  // ("save encrypted data: %w"); the temporary file is removed on every way out and the old file
  // stays intact until the new one is complete and on disk. The rvalue form keeps `data` as the
  // store's copy without copying it.
  Status writeLocked(const Data& data);
  Status writeLocked(Data&& data);

  platform::Platform& platform() const { return platform_; }

 private:
  // The last Data read from or written to the file, its compact text, and the file's identity
  // when it was read or right after it was written.
  struct Snapshot {
    platform::FileIdentity identity;
    std::string keyState;  // platform().protectionKeyState() when it was read or written
    Data data;
    std::string text;
  };

  // Caller holds `mu`. The snapshot of the file as it is now, read again when its identity
  // changed; nullptr when there is no file (the defaults). Errors as readLocked's.
  Result<const Snapshot*> current();

  platform::Platform& platform_;
  std::optional<Snapshot> last_;  // guarded by mu
};

// Creates `dir` with its parents (owner-only) and returns a store on dir/assessment_data.bin.
// The file is not read. Error: "create local data directory: %w".
Result<std::unique_ptr<Store>> newStore(const std::filesystem::path& dir,
                                        platform::Platform& platform = platform::defaultPlatform());

}  // namespace halvane::store
