#pragma once
// The encrypted store file `assessment_data.bin`: one protected blob of the compact JSON of
// `Data`. Nothing is cached: every read decrypts and parses the whole file, every write replaces
// it whole. `mu` serialises all of it inside the process (the profile lock keeps other processes
// out).
//
// The changing pattern every record operation follows:
//   std::lock_guard lock(store.mu);
//   Result<Data> data = store.readLocked();   // stop at its error, unchanged
//   ... change *data, append one audit entry ...
//   return store.writeLocked(*data);
// Because every change starts with readLocked and stops at its error, a file that cannot be
// decrypted or parsed is never overwritten.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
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
  // stays intact until the new one is complete and on disk.
  Status writeLocked(const Data& data);

  platform::Platform& platform() const { return platform_; }

 private:
  platform::Platform& platform_;
};

// Removes the temporary copies (".oasis-*.tmp" beside the store file) that writes left behind
// when the process was killed before their replace. Only safe with the profile lock held and
// before the first write of this process: then no write can be under way. A file that cannot be
// removed now stays for the next start. Returns how many were removed.
std::size_t removeStaleTemporaries(Store& store);

// Creates `dir` with its parents (owner-only) and returns a store on dir/assessment_data.bin.
// The file is not read. Error: "create local data directory: %w".
Result<std::unique_ptr<Store>> newStore(const std::filesystem::path& dir,
                                        platform::Platform& platform = platform::defaultPlatform());

}  // namespace halvane::store
