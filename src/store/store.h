#pragma once
// The encrypted store file `assessment_data.bin`: one protected blob of the compact JSON of
// `Data`. Every write replaces the file whole. A private mutex serialises all of it inside the
// process (the profile lock keeps other processes out).
//
// The file stays the truth. The store keeps the last Data it read from or wrote to the file (and
// its text) together with the file's identity at that moment (device, inode, size, modification
// and change times) and the state of the protection key; before each use it compares both with
// the file's and the key's and reads the file again when either differs, so a file replaced or
// changed behind the program's back is always seen. Only a successful read or a completed write
// is kept: a write drops the old text first, and a failed write or a failed fn drops the copy,
// so the next use reads the file again.
//
// The two ways in, and the only ones:
//   store.read()            a snapshot of the data (the caller's own copy);
//   store.read(fn)          fn(const Data&) under the lock, for work that must see one state;
//   store.update(fn)        lock; read (its error comes back unchanged and nothing is written);
//                           fn(Transaction&) changes tx.data in memory and records the change in
//                           the trail with tx.audit(action, id); an error from fn aborts with
//                           nothing written; otherwise the data is written (its error comes back)
//                           and fn's result is returned. A change is one call, e.g.:
//
//     Status deleteAssessment(Store& store, const std::string& id) {
//       return store.update([&](Transaction& tx) -> Status {
//         std::erase_if(tx.data.assessments, [&](const Assessment& a) { return a.id == id; });
//         tx.audit("assessment_deleted", id);
//         return ok();
//       });
//     }
//
// fn must not call the store again (the lock is not recursive) and should be quick: every other
// request that touches the data waits for it. Because every change starts with a successful read,
// a file that cannot be decrypted or parsed is never overwritten.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/platform.h"
#include "store/model.h"
#include "util/error.h"

namespace halvane::store {

inline constexpr std::string_view kStoreFileName = "assessment_data.bin";

// The inside of one update: the data as read, to change in place, and the store's services.
class Transaction {
 public:
  Transaction(Data& data, platform::Platform& platform) : data(data), platform_(platform) {}

  Data& data;

  // Appends one entry {action, id, when (now, fractional seconds), actor} to data.audit; the
  // actor is the platform's user id (left out when unknown).
  void audit(std::string_view action, std::string_view id);
  // A new record id: 32 lowercase hex digits from the platform's random source.
  Result<std::string> newRecordId();

 private:
  platform::Platform& platform_;
};

class Store {
 public:
  // `platform` must outlive the store.
  Store(std::filesystem::path path, platform::Platform& platform);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Full path of assessment_data.bin.
  const std::filesystem::path path;

  // A snapshot: takes the lock, reads, releases. The copy is the caller's to change. Missing
  // file: defaults (nothing created). Errors:
  //   "read local data: %w" (io)
  //   "unable to decrypt local data for this user account (no data was overwritten): %w" (corrupt)
  //   "invalid encrypted data format (not overwritten): %w" (corrupt)
  Result<Data> read();

  // fn(const Data&) under the lock; returns fn's result, or the read error (fn returns a Result
  // or a Status).
  template <class Fn>
  auto read(Fn&& fn) -> std::invoke_result_t<Fn, const Data&> {
    std::lock_guard lock(mu_);
    auto snapshot = currentLocked();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    return std::forward<Fn>(fn)(std::as_const((*snapshot)->data));
  }

  // fn(const Data&, std::string_view text) under the lock, where `text` is the data's compact
  // JSON (byte for byte what serialize(data) gives), kept from the last read or write.
  template <class Fn>
  auto readWithText(Fn&& fn) -> std::invoke_result_t<Fn, const Data&, std::string_view> {
    std::lock_guard lock(mu_);
    auto snapshot = currentLocked();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    return std::forward<Fn>(fn)(std::as_const((*snapshot)->data), std::string_view((*snapshot)->text));
  }

  // The one way to change the data (see the top of this file). fn(Transaction&) returns a Result
  // or a Status. Write errors: "encrypt local data: %w", the temporary file's own errors, "save
  // encrypted data: %w"; the file is then unchanged.
  template <class Fn>
  auto update(Fn&& fn) -> std::invoke_result_t<Fn, Transaction&> {
    std::lock_guard lock(mu_);
    auto snapshot = currentLocked();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    // fn changes the kept copy in place (no copy of a large store per change); whatever it did is
    // forgotten unless the write completes.
    Transaction tx((*snapshot)->data, platform_);
    auto result = std::forward<Fn>(fn)(tx);
    if (!result) {
      last_.reset();
      return result;
    }
    if (Status written = writeLocked(); !written) return std::unexpected(std::move(written.error()));
    return result;
  }

  platform::Platform& platform() const { return platform_; }

 private:
  // The last Data read from or written to the file, its compact text, and what it was read
  // from: the file's identity (none: there was no file, the data are the defaults) and the
  // protection key's state.
  struct Snapshot {
    std::optional<platform::FileIdentity> identity;
    std::string keyState;
    Data data;
    std::string text;
  };

  // The snapshot of the file as it is now, read again when the file or the key changed.
  Result<Snapshot*> currentLocked();
  // Serialises the snapshot's data, protects it, writes a ".oasis-*.tmp" file exclusively in the
  // same folder and replaces the store file durably; the temporary file is removed on every way
  // out and the old file stays intact until the new one is complete and on disk. On success the
  // snapshot takes the new text and identity; on failure it is dropped.
  Status writeLocked();

  // The only lock of the store: held for a whole read-modify-write, never together with another.
  std::mutex mu_;
  platform::Platform& platform_;
  std::optional<Snapshot> last_;  // guarded by mu_
};

// Name of the temporary copy a write creates beside the store (the store file itself and the
// rollback copies of a restore): prefix, random digits, suffix.
inline constexpr std::string_view kTempPrefix = ".oasis-";
inline constexpr std::string_view kTempSuffix = ".tmp";

// Removes the temporary copies (".oasis-*.tmp" beside the store file) that writes left behind
// when the process was killed before their replace or link. Only safe with the profile lock held and
// before the first write of this process: then no write can be under way. A file that cannot be
// removed now stays for the next start. Returns how many were removed.
std::size_t removeStaleTemporaries(Store& store);

// Creates `dir` with its parents (owner-only) and returns a store on dir/assessment_data.bin.
// The file is not read. Error: "create local data directory: %w".
Result<std::unique_ptr<Store>> newStore(const std::filesystem::path& dir, platform::Platform& platform);

}  // namespace halvane::store
