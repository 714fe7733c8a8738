#pragma once
// The encrypted store file `assessment_data.bin`: one protected blob of the compact JSON of
// `Data`. Every write replaces the file whole. A private mutex serialises all of it inside the
// process (the profile lock keeps other processes out).
//
// The file stays the truth. The store keeps the last Data it read from or wrote to the file
// together with the file's identity at that moment (device, inode, size, modification and change
// times) and the state of the protection key; before each use it compares both with the file's
// and the key's and reads the file again when either differs, so a file replaced or changed
// behind the program's back is always seen. Only a successful read or a completed write is kept:
// a failed write or a failed fn drops the copy, so the next use reads the file again.
//
// Memory: the copy holds each assessment's answers as their compact text (PackedValues), so it
// costs about what the file does, and no text of the whole store is kept: the few large buffers
// (the file's bytes, its text, an answer holding it) exist one at a time, the text and the
// encrypted bytes sharing one buffer where the platform can (Linux; Windows' protection copies).
//
// The two ways in, and the only ones:
//   store.read()            a snapshot of the data (the caller's own copy);
//   store.read(fn)          fn(const Data&) under the lock, for work that must see one state;
//   store.text(before, after) the data's compact text between two texts, in one buffer;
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
  Transaction(Data& data, platform::Platform& platform, std::size_t textSize = 0)
      : data(data), platform_(platform), textSize_(textSize) {}

  Data& data;

  // The length of the data's compact text when the change began (0: not known), to size a buffer
  // that will hold it.
  std::size_t textSize() const { return textSize_; }

  // Appends one entry {action, id, when (now, fractional seconds), actor} to data.audit; the
  // actor is the platform's user id (left out when unknown).
  void audit(std::string_view action, std::string_view id);
  // A new record id: 32 lowercase hex digits from the platform's random source.
  Result<std::string> newRecordId();

 private:
  platform::Platform& platform_;
  std::size_t textSize_;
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
  //   platform::kDecryptFailedPrefix + cause (corrupt): "unable to decrypt local data for this
  //   Windows account (no data was overwritten): %w", "... this user account ..." on Linux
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

  // `before`, the data's compact JSON (byte for byte what serialize(data) gives) and `after`,
  // written under the lock into one buffer of the right size. Errors: those of read().
  Result<std::string> text(std::string_view before, std::string_view after);

  // The one way to change the data (see the top of this file). fn(Transaction&) returns a Result
  // or a Status. Write errors: "encrypt local data: %w", the temporary file's own errors, "save
  // encrypted data: %w"; the file is then unchanged.
  template <class Fn>
  auto update(Fn&& fn) -> std::invoke_result_t<Fn, Transaction&> {
    std::lock_guard lock(mu_);
    auto snapshot = currentLocked();
    if (!snapshot) return std::unexpected(std::move(snapshot.error()));
    // fn changes the kept copy in place (no copy of a large store per change); whatever it did is
    // forgotten unless the write completes, also when fn or the write throws.
    Transaction tx((*snapshot)->data, platform_, (*snapshot)->textSize);
    try {
      auto result = std::forward<Fn>(fn)(tx);
      if (!result) {
        last_.reset();
        return result;
      }
      if (Status written = writeLocked(); !written) return std::unexpected(std::move(written.error()));
      return result;
    } catch (...) {
      last_.reset();
      throw;
    }
  }

  platform::Platform& platform() const { return platform_; }

 private:
  // The last Data read from or written to the file, and what it was read from: the file's
  // identity (none: there was no file, the data are the defaults) and the protection key's
  // state; with the length of its compact text when last written (or of the file's text), which
  // sizes the next buffer.
  struct Snapshot {
    std::optional<platform::FileIdentity> identity;
    std::string keyState;
    Data data;
    std::size_t textSize = 0;
  };

  // The snapshot of the file as it is now, read again when the file or the key changed.
  Result<Snapshot*> currentLocked();
  // Serialises the snapshot's data, protects it, writes a ".oasis-*.tmp" file exclusively in the
  // same folder and replaces the store file durably; the temporary file is removed on every way
  // out and the old file stays intact until the new one is complete and on disk. On success the
  // snapshot takes the new identity; on failure it is dropped.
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
