#pragma once
// The operating-system seam. Everything the program needs from the OS beyond plain standard C++
// goes through here: where data lives, owner-only files and folders, user-scope protection of
// bytes, the durable atomic replace, the profile lock, the user id for the activity trail and the
// cryptographic random source. The window host has its own header (window_host.h).
//
// `Platform` is an interface in the style of an "Env": the store and every other caller that
// writes files take a Platform&, so tests can hand them a fault-injecting wrapper (in the test
// support library) that makes the next write, flush, rename or protect fail and then prove that
// nothing on disk changed. `defaultPlatform()` is this machine's implementation, one file per OS
// chosen by the build: platform_linux.cpp (AES-256-GCM under a per-user key file, flock, rename)
// and platform_windows.cpp (DPAPI, CreateFileW without sharing, MoveFileExW, the token's SID,
// CNG random bytes). platform_common.cpp holds what both share.
//
// The Windows build uses the program's own texts as they stand. On Linux, wordings that name a
// Windows facility this layer replaces become (the rest of the program's texts are unchanged):
//   "Windows APPDATA is unavailable; refusing to use a shared temporary data directory"
//     -> kNoDataDirMessage: "User data directory is unavailable (APPDATA, XDG_DATA_HOME and HOME
//        are unset); refusing to use a shared temporary data directory"
//   "Windows DPAPI operation failed: <system text>"
//     -> kProtectionFailedPrefix: "user-scope data protection failed: <reason>"
//   "unable to decrypt local data for this Windows account ..." -> kDecryptFailedPrefix, "... for
//     this user account ...": the file is bound to the user's own key file, not to a Windows account.
//   "Cannot decrypt backup with this Windows account" -> kBackupDecryptFailedMessage, "Cannot
//     decrypt backup with this user account": backups are protected like the store, with the same
//     user's key.
//   "open embedded WebView2 window: %w" -> kWindowOpenFailedPrefix, "open embedded web view
//     window: %w" (start-up's prefix; the view is WebKitGTK here); the window host's own texts
//     say "cannot open a display for the application window: ..." and similar.
//   "Cannot open exclusive workspace lock. ..." stays as written (the lock is a flock here).
//   The DPAPI blob description "KAVEL OASIS Preview Data" is kept inside our own blob format.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"

namespace halvane::platform {

#if defined(_WIN32)
inline constexpr std::string_view kNoDataDirMessage =
    "Windows APPDATA is unavailable; refusing to use a shared temporary data directory";
inline constexpr std::string_view kProtectionFailedPrefix = "Windows DPAPI operation failed: ";
inline constexpr std::string_view kDecryptFailedPrefix =
    "unable to decrypt local data for this Windows account (no data was overwritten): ";
inline constexpr std::string_view kWindowOpenFailedPrefix = "open embedded WebView2 window: ";
inline constexpr std::string_view kBackupDecryptFailedMessage = "Cannot decrypt backup with this Windows account";
#else
inline constexpr std::string_view kNoDataDirMessage =
    "User data directory is unavailable (APPDATA, XDG_DATA_HOME and HOME are unset); refusing to use "
    "a shared temporary data directory";
inline constexpr std::string_view kProtectionFailedPrefix = "user-scope data protection failed: ";
inline constexpr std::string_view kDecryptFailedPrefix =
    "unable to decrypt local data for this user account (no data was overwritten): ";
inline constexpr std::string_view kWindowOpenFailedPrefix = "open embedded web view window: ";
inline constexpr std::string_view kBackupDecryptFailedMessage = "Cannot decrypt backup with this user account";
#endif
inline constexpr std::string_view kEmptyCryptoInput = "empty cryptographic input";

// ---- locations (pure functions of the environment; thread-safe) --------------------------------

// The data folder: $APPDATA if set and non-empty, else (Linux only) $XDG_DATA_HOME (absolute
// only, as XDG requires), else $HOME/.local/share; then "KAVEL/Halvane-Preview". Empty path when
// none is available: the caller refuses to start rather than fall back to a shared temporary
// folder. On Windows only APPDATA counts.
std::filesystem::path defaultDataDir();

// The web view's profile folder (cookies, local storage, cache): $LOCALAPPDATA, else (Linux only)
// $XDG_DATA_HOME (absolute), else $HOME/.local/share; then "KAVEL/OASIS-E2/WebViewProfile".
// Windows: %LOCALAPPDATA%\KAVEL\OASIS-E2\WebView2Profile. Empty when none is available.
std::filesystem::path defaultWebProfileDir();

// The per-user protection key file: $XDG_CONFIG_HOME (absolute), else $HOME/.config; then
// "KAVEL/user-protection.key". Empty when neither is available, and always on Windows (DPAPI
// keeps the user's keys).
std::filesystem::path defaultProtectionKeyPath();

// The description carried by (and authenticated in) every protected blob of the store.
inline constexpr std::string_view kStoreDescription = "KAVEL OASIS Preview Data";

// ---- files -------------------------------------------------------------------------------------

// What tells one version of a file from another without reading it: a replace gives a new inode,
// a change in place a new size or modification time. Equal identities mean "the same bytes" as
// long as this process is the file's only writer (the profile lock makes it so) and nobody
// rewrites it in place to the same size within one clock tick of the file system.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  std::int64_t changedNs = 0;   // status change time: also moves when a tool puts an old mtime back
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` (following symbolic links, as a read does); nullopt when it
// does not exist. Error: "stat <path>: <text>". Thread-safe.
Result<std::optional<FileIdentity>> fileIdentity(const std::filesystem::path& path);

// A file open for writing. Not thread-safe: one owner at a time. The destructor closes the
// descriptor if close() was not called (errors are then ignored) but never removes the file.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual const std::filesystem::path& path() const = 0;
  // Writes all bytes (retrying short writes and EINTR). Error: "write <path>: <system text>".
  virtual Status append(std::string_view bytes) = 0;
  // Flushes the file's data to the disk (fsync). Error: "flush <path>: <system text>".
  virtual Status sync() = 0;
  // Closes the descriptor; calling it twice is a no-op. Error: "close <path>: <system text>".
  virtual Status close() = 0;
};

// A held profile lock. Releasing (destroying) it lets the lock go; the lock file stays. What it
// holds is the OS implementation's own business (a descriptor here, a handle on Windows).
class ProfileLock {
 public:
  class Held;  // defined by each OS implementation
  explicit ProfileLock(std::unique_ptr<Held> held);
  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ~ProfileLock();
  void release();

 private:
  std::unique_ptr<Held> held_;
};

// A socket as the OS names it (what Boost.Asio's native_handle() gives).
#if defined(_WIN32)
using NativeSocket = std::uintptr_t;
#else
using NativeSocket = int;
#endif

// Keeps a socket out of child processes (the web view's helper processes, the browser opened for
// an outside link), so none of them can hold the server's port or a connection open. Failure is
// ignored: the socket works either way. Thread-safe.
void keepSocketFromChildProcesses(NativeSocket socket);

// Tunes the process's memory allocator for a program that makes and drops buffers as large as its
// store on every save (its text and encrypted bytes, the get_state answer): freed memory is kept
// for the next one instead of going back to the OS, so its pages need not be faulted in afresh
// each time (about 20 ms per 25 MB on a virtual machine), and all threads share one heap, so the
// block one connection's thread freed serves the next. Call once at start, before any other
// thread runs. Thread-safe.
void keepFreedMemoryForReuse();

class Platform {
 public:
  virtual ~Platform() = default;

  // Creates `dir` and any missing parents. Folders this call creates get mode 0700 whatever the
  // umask; folders that already exist are left as they are. Error: the system's text naming the
  // path ("mkdir <path>: <text>", "<path> exists and is not a directory"). Thread-safe.
  virtual Status createPrivateDirectories(const std::filesystem::path& dir) = 0;

  // Reads the whole file. nullopt when it does not exist (and nothing is created); any other
  // failure: "open <path>: <text>" or "read <path>: <text>". Thread-safe.
  virtual Result<std::optional<std::string>> readFile(const std::filesystem::path& path) = 0;

  // The file's identity (see FileIdentity); by default the system's, as fileIdentity() gives it.
  virtual Result<std::optional<FileIdentity>> identify(const std::filesystem::path& path) {
    return fileIdentity(path);
  }

  // Creates a new file in `dir` named prefix + random digits + suffix, exclusively (O_EXCL, never
  // an existing file or a symbolic link), mode 0600. Error: "create temporary file in <dir>:
  // <text>". Thread-safe.
  virtual Result<std::unique_ptr<WritableFile>> createTempFile(const std::filesystem::path& dir,
                                                               std::string_view prefix,
                                                               std::string_view suffix) = 0;

  // Moves `from` over `to` in one step (rename), replacing an existing `to`, and returns only
  // after the move has reached the disk (the folder is flushed). Both must be in the same folder.
  // Error: "rename <from> <to>: <text>" or "flush folder <dir>: <text>". Thread-safe.
  virtual Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Gives the complete file `from` the second name `to` (a hard link) only if nothing is named
  // `to` yet, and returns only after the new name has reached the disk (the folder is flushed).
  // false when `to` exists (nothing changed). Both must be in the same folder. Error: "link
  // <from> <to>: <text>" or "flush folder <dir>: <text>". Thread-safe. On Windows the file moves
  // to the new name instead (MoveFileExW, write-through, never over an existing file), so `from`
  // is gone afterwards: hard links are not on every Windows file system.
  virtual Result<bool> linkNewName(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Removes a file; a file that does not exist is not an error. Thread-safe.
  virtual Status removeFile(const std::filesystem::path& path) = 0;

  // User-scope protection (the counterpart of DPAPI with user scope): AES-256-GCM under the
  // per-user key of defaultProtectionKeyPath(). protect creates the key on first use (0600 in a
  // 0700 folder); unprotect never creates one. Blob layout:
  //   "KVDP" | version 0x01 | description length (2 bytes, big endian) | description |
  //   12-byte random nonce | ciphertext | 16-byte tag
  // where everything before the nonce is authenticated. Errors: kEmptyCryptoInput for empty
  // input; otherwise kProtectionFailedPrefix followed by the reason (wrong key or damaged data,
  // key file readable by others, owned by another user, missing...). Thread-safe.
  virtual Result<std::string> protect(std::string_view plain, std::string_view description) = 0;
  virtual Result<std::string> unprotect(std::string_view blob) = 0;
  // The same for a buffer the caller gives up: the answer may be made in its memory, so a large
  // text and its blob need not exist at once. Same texts, errors and blob layout; the buffer is
  // left empty whatever the outcome. The defaults work on a copy and then drop the buffer.
  virtual Result<std::string> protectBuffer(std::string&& plain, std::string_view description) {
    std::string mine = std::move(plain);
    return protect(mine, description);
  }
  virtual Result<std::string> unprotectBuffer(std::string&& blob) {
    std::string mine = std::move(blob);
    return unprotect(mine);
  }

  // A text that changes whenever protect or unprotect would work with another key: the key's
  // location, and the key file's identity (a new, removed or re-permissioned key file). A copy of
  // decrypted data is only as good as the key that opened it. Thread-safe.
  virtual std::string protectionKeyState() { return {}; }

  // Fills `out` from the OS's cryptographic random source (getrandom). Error: the system's text.
  // Thread-safe.
  virtual Status randomBytes(std::span<unsigned char> out) = 0;

  // Takes the profile lock: opens or creates "workspace.lock" in `dir` (mode 0600, read/write,
  // never following a symbolic link) and holds an exclusive non-blocking flock on it for the
  // lifetime of the returned lock. Error: the system's text (EWOULDBLOCK when another process
  // holds it). The file is never deleted and its contents never read or written. Thread-safe.
  virtual Result<ProfileLock> lockProfile(const std::filesystem::path& dir) = 0;

  // The audit actor: the well-known Unix-user SID form "S-1-22-1-<uid>" of the effective user.
  // Never fails. Thread-safe.
  virtual std::string currentUserId() = 0;
};

// This machine's implementation. Lives for the whole process. Thread-safe.
Platform& defaultPlatform();

// n random bytes from the platform's random source as 2n lowercase hex digits.
Result<std::string> randomHex(Platform& platform, std::size_t n);

// prefix + up to ten random digits + suffix: the names of temporary and rollback files. Error:
// the random source's.
Result<std::string> randomFileName(Platform& platform, std::string_view prefix, std::string_view suffix);

// The whole-file write the store and the backups use: a temporary file named prefix*suffix in
// the target's folder, created exclusively, written, flushed and closed, then replaced over the
// target. The temporary file is removed on every way out (a failed removal is ignored). Errors of
// the temp file steps come back unchanged; a failed replace comes back as "<replacePrefix><text>".
Status writeFileReplacing(Platform& platform, const std::filesystem::path& target, std::string_view bytes,
                          std::string_view tempPrefix, std::string_view tempSuffix,
                          std::string_view replacePrefix);

// The whole-file write of a file that never replaces another (the rollback copies): the bytes go
// to a temporary file tempPrefix*tempSuffix in `dir`, written, flushed and closed, which then gets
// a name of its own, prefix + random digits + suffix, that no file has yet (another is drawn on a
// clash), and the folder is flushed. So a file under such a name is always complete, whenever
// the process stops; what an interrupted write leaves is a temporary file. The temporary name is
// removed on every way out. Returns the new file's path; errors of the steps come back unchanged.
Result<std::filesystem::path> writeNewFile(Platform& platform, const std::filesystem::path& dir, std::string_view bytes,
                                           std::string_view tempPrefix, std::string_view tempSuffix,
                                           std::string_view prefix, std::string_view suffix);

}  // namespace halvane::platform
