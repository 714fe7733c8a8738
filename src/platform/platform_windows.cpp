// The Windows implementation of the platform seam (Windows 10 and 11, 64-bit): the Data Protection
// API with user scope, CreateFileW/MoveFileExW for the store's files, an unshared handle as the
// profile lock, the process token's SID for the activity trail and CNG for random bytes.
//
// Texts: paths and system messages are UTF-8 (the program's own encoding); every call into
// Windows goes through its wide-character form, so a user name outside the ANSI code page works.
#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/text.h"

namespace halvane::platform {

// The lock is the open handle itself: nobody else can open workspace.lock while it is held.
class ProfileLock::Held {
 public:
  explicit Held(HANDLE h) : h_(h) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::CloseHandle(h_); }

 private:
  HANDLE h_;
};

namespace fs = std::filesystem;

namespace {

// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH: replace the store file in one step and
// return only once the move is on the disk.
constexpr DWORD kReplaceFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
static_assert(kReplaceFlags == 9);

Error sysError(std::string_view what, const fs::path& path, DWORD err) {
  return makeError(std::string(what) + " " + pathText(path) + ": " + systemMessage(err), ErrorKind::io);
}

bool isNotFound(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// Closes a handle on every way out.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// Frees a buffer the system allocated with LocalAlloc, on every way out.
template <class T>
struct LocalBuffer {
  T* p = nullptr;
  ~LocalBuffer() {
    if (p) ::LocalFree(p);
  }
};

// The SID text of the user the process runs as ("S-1-5-21-..."); empty when the token cannot be
// read. The user of a process never changes, so it is looked up once.
std::string lookUpUserSid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buf(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buf.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buf.data());
  LocalBuffer<wchar_t> text;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text.p)) return {};
  return narrow(text.p);
}

const std::string& userSid() {
  static std::once_flag once;
  static std::string sid;
  std::call_once(once, [] { sid = lookUpUserSid(); });
  return sid;
}

// Security attributes that give the current user, and nobody else, full access (inherited by
// what is created inside a folder made with them). When the user's SID cannot be had, the
// object takes its parent's permissions (a profile folder is the user's own already).
class OwnerOnly {
 public:
  OwnerOnly() {
    const std::string& sid = userSid();
    if (sid.empty()) return;
    std::wstring sddl = L"D:P(A;OICI;FA;;;" + widen(sid) + L")";
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_.p, nullptr)) {
      sa_.nLength = sizeof sa_;
      sa_.lpSecurityDescriptor = sd_.p;
      sa_.bInheritHandle = FALSE;
    }
  }
  SECURITY_ATTRIBUTES* get() { return sd_.p ? &sa_ : nullptr; }

 private:
  LocalBuffer<void> sd_;
  SECURITY_ATTRIBUTES sa_{};
};

class WindowsWritableFile final : public WritableFile {
 public:
  WindowsWritableFile(fs::path path, HANDLE h) : path_(std::move(path)), h_(h) {}
  ~WindowsWritableFile() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  const fs::path& path() const override { return path_; }
  Status append(std::string_view bytes) override {
    if (h_ == INVALID_HANDLE_VALUE) return fail("write " + pathText(path_) + ": file already closed", ErrorKind::io);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
      DWORD written = 0;
      if (!::WriteFile(h_, p, chunk, &written, nullptr)) return std::unexpected(sysError("write", path_, ::GetLastError()));
      if (written == 0) return fail("write " + pathText(path_) + ": nothing was written", ErrorKind::io);
      p += written;
      left -= written;
    }
    return ok();
  }
  Status sync() override {
    if (h_ == INVALID_HANDLE_VALUE) return fail("flush " + pathText(path_) + ": file already closed", ErrorKind::io);
    if (!::FlushFileBuffers(h_)) return std::unexpected(sysError("flush", path_, ::GetLastError()));
    return ok();
  }
  Status close() override {
    if (h_ == INVALID_HANDLE_VALUE) return ok();
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) return std::unexpected(sysError("close", path_, ::GetLastError()));
    return ok();
  }

 private:
  fs::path path_;
  HANDLE h_;
};

// The one wrapper around the Data Protection API: user scope (no machine flag), no prompt, no
// extra entropy; the description travels inside the blob. The system's output buffer is copied
// into memory the program owns and freed with LocalFree on every way out; a decrypted buffer is
// wiped first, since it holds the records in clear.
Result<std::string> windowsDPAPI(std::string_view input, bool decrypt, std::string_view description) {
  if (input.empty()) return fail(std::string(kEmptyCryptoInput));
  if (input.size() > 0xFFFFFFFFu) return fail(std::string(kProtectionFailedPrefix) + "input too large");
  DATA_BLOB in{static_cast<DWORD>(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
  DATA_BLOB out{0, nullptr};
  BOOL done;
  if (decrypt) {
    done = ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  } else {
    std::wstring desc = widen(description);
    done = ::CryptProtectData(&in, desc.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  }
  if (!done) return fail(std::string(kProtectionFailedPrefix) + systemMessage(::GetLastError()), ErrorKind::corrupt);
  LocalBuffer<BYTE> system{out.pbData};
  std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (decrypt) ::SecureZeroMemory(out.pbData, out.cbData);
  return result;
}

fs::path environmentFolder(const wchar_t* name) {
  std::wstring v = environmentValue(name);
  if (v.empty()) return {};
  return fs::path(v);
}

class WindowsPlatform final : public Platform {
 public:
  Status createPrivateDirectories(const fs::path& dir) override {
    if (dir.empty()) return fail("mkdir: empty path", ErrorKind::io);
    fs::path absolute = dir.is_absolute() ? dir : fs::absolute(dir);
    absolute = absolute.lexically_normal();
    OwnerOnly security;
    fs::path current = absolute.root_path();
    for (const auto& part : absolute.relative_path()) {
      if (part.empty()) continue;
      current /= part;
      DWORD attrs = ::GetFileAttributesW(current.c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return fail(pathText(current) + " exists and is not a directory", ErrorKind::io);
        continue;
      }
      DWORD err = ::GetLastError();
      if (!isNotFound(err)) return std::unexpected(sysError("stat", current, err));
      if (!::CreateDirectoryW(current.c_str(), security.get())) {
        err = ::GetLastError();
        attrs = ::GetFileAttributesW(current.c_str());
        if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) continue;
        return std::unexpected(sysError("mkdir", current, err));
      }
    }
    return ok();
  }

  Result<std::optional<std::string>> readFile(const fs::path& path) override {
    Handle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      DWORD err = ::GetLastError();
      if (isNotFound(err)) return std::optional<std::string>();
      return std::unexpected(sysError("open", path, err));
    }
    std::string out;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
    std::vector<char> buf(1 << 16);
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
        return std::unexpected(sysError("read", path, ::GetLastError()));
      }
      if (got == 0) break;
      out.append(buf.data(), got);
    }
    return std::optional<std::string>(std::move(out));
  }

  Result<std::unique_ptr<WritableFile>> createTempFile(const fs::path& dir, std::string_view prefix,
                                                       std::string_view suffix) override {
    OwnerOnly security;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto name = randomFileName(*this, prefix, suffix);
      if (!name) return fail("create temporary file in " + pathText(dir) + ": " + name.error().message, ErrorKind::io);
      fs::path candidate = dir / widen(*name);
      // CREATE_NEW never opens an existing file or follows a link that is already there.
      HANDLE h = ::CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
        return fail("create temporary file in " + pathText(dir) + ": " + systemMessage(err), ErrorKind::io);
      }
      return std::unique_ptr<WritableFile>(std::make_unique<WindowsWritableFile>(candidate, h));
    }
    return fail("create temporary file in " + pathText(dir) + ": too many name collisions", ErrorKind::io);
  }

  Status replaceFile(const fs::path& from, const fs::path& to) override {
    if (!::MoveFileExW(from.c_str(), to.c_str(), kReplaceFlags)) {
      DWORD err = ::GetLastError();
      return fail("rename " + pathText(from) + " " + pathText(to) + ": " + systemMessage(err), ErrorKind::io);
    }
    return ok();
  }

  // A move, not a hard link (FAT and exFAT volumes have none): the same one-step, write-through
  // move as the replace, without MOVEFILE_REPLACE_EXISTING, so an existing name is never touched.
  Result<bool> linkNewName(const fs::path& from, const fs::path& to) override {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
      return fail("link " + pathText(from) + " " + pathText(to) + ": " + systemMessage(err), ErrorKind::io);
    }
    return true;
  }

  Status removeFile(const fs::path& path) override {
    if (!::DeleteFileW(path.c_str())) {
      DWORD err = ::GetLastError();
      if (!isNotFound(err)) return std::unexpected(sysError("remove", path, err));
    }
    return ok();
  }

  Result<std::string> protect(std::string_view plain, std::string_view description) override {
    return windowsDPAPI(plain, false, description);
  }

  Result<std::string> unprotect(std::string_view blob) override { return windowsDPAPI(blob, true, {}); }

  Status randomBytes(std::span<unsigned char> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 30));
      NTSTATUS st = ::BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      if (st < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(st));
        return fail(std::string("read random source: BCryptGenRandom failed (") + code + ")", ErrorKind::io);
      }
      done += chunk;
    }
    return ok();
  }

  Result<ProfileLock> lockProfile(const fs::path& dir) override {
    fs::path path = dir / L"workspace.lock";
    // Read and write access, no sharing with any other opener, created when missing: a second
    // instance's open fails with a sharing violation for as long as this handle lives.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(sysError("open", path, ::GetLastError()));
    return ProfileLock(std::make_unique<ProfileLock::Held>(h));
  }

  std::string currentUserId() override { return userSid(); }
};

}  // namespace

fs::path defaultDataDir() {
  fs::path root = environmentFolder(L"APPDATA");
  if (root.empty()) return {};
  return root / L"KAVEL" / L"Halvane-Preview";
}

fs::path defaultWebProfileDir() {
  fs::path root = environmentFolder(L"LOCALAPPDATA");
  if (root.empty()) return {};
  return root / L"KAVEL" / L"OASIS-E2" / L"WebView2Profile";
}

// DPAPI keeps the user's keys; there is no key file of the program's own.
fs::path defaultProtectionKeyPath() { return {}; }

// The Windows heap offers no such switch to the program: it keeps what it keeps.
void keepFreedMemoryForReuse() {}

// The volume serial number and file index name the file (a replace gives a new index); the
// last write and change times and the size tell a change in place.
Result<std::optional<FileIdentity>> fileIdentity(const fs::path& path) {
  Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) {
    DWORD err = ::GetLastError();
    if (isNotFound(err)) return std::optional<FileIdentity>();
    return std::unexpected(sysError("stat", path, err));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::unexpected(sysError("stat", path, ::GetLastError()));
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
    return std::unexpected(sysError("stat", path, ::GetLastError()));
  }
  // 100-nanosecond ticks since 1601 -> nanoseconds since 1970.
  constexpr std::int64_t kEpochTicks = 116444736000000000LL;
  auto ns = [](std::int64_t ticks) { return (ticks - kEpochTicks) * 100; };
  auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return std::optional<FileIdentity>(FileIdentity{info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                                                  join(info.nFileSizeHigh, info.nFileSizeLow),
                                                  ns(basic.LastWriteTime.QuadPart), ns(basic.ChangeTime.QuadPart)});
}

ProfileLock::ProfileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ProfileLock::ProfileLock(ProfileLock&& other) noexcept = default;
ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept = default;
ProfileLock::~ProfileLock() = default;
void ProfileLock::release() { held_.reset(); }

void keepSocketFromChildProcesses(NativeSocket socket) {
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

Platform& defaultPlatform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace halvane::platform
