// This machine's implementation of the platform seam (Linux, glibc, OpenSSL 3).
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "util/text.h"

namespace halvane::platform {

// The flock lives as long as the descriptor; closing it releases the lock.
class ProfileLock::Held {
 public:
  // Takes over `fd`, which must be an open descriptor already holding the flock; the destructor
  // closes it without checking.
  explicit Held(int fd) : fd_(fd) {}
  // Copying is off because two owners would both close the same descriptor, and the first close
  // would drop the lock while the second owner still counted on it.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { ::close(fd_); }

 private:
  int fd_;
};

namespace fs = std::filesystem;

namespace {

std::string sysText(int err) { return std::generic_category().message(err); }

// The error number comes in as an argument, so callers read errno before the strings here are
// built, which could change it. The result reads like "open /a/b: Permission denied".
Error sysError(std::string_view what, const fs::path& path, int err) {
  return makeError(std::string(what) + " " + path.string() + ": " + sysText(err));
}

// An unset variable and an empty one give the same answer, so callers need only test for an empty
// string.
std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG base directories must be absolute; a relative value is ignored, as the XDG rules say.
fs::path xdgBase(const char* variable, const char* homeFallback) {
  // With XDG_CONFIG_HOME="conf" and HOME="/home/u", the relative value is passed over and the
  // answer is "/home/u/.config". With neither usable the path is empty, which each caller must
  // test before appending to it.
  std::string v = envValue(variable);
  if (!v.empty() && v.front() == '/') return fs::path(v);
  std::string home = envValue("HOME");
  if (!home.empty()) return fs::path(home) / homeFallback;
  return {};
}

// Closes a descriptor on every way out.
class Fd {
 public:
  // -1 stands for "holds nothing". Copying is off so that one object alone closes the descriptor.
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it from then on; the destructor then finds
  // -1 and does nothing.
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset() {
    // The test is >= 0 because 0 is a valid descriptor number.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Loops until the whole text is handed over. The error carries the system's text alone; the caller
// adds the operation and the path.
Status writeAllFd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error{sysText(errno)});
    }
    // A short write is normal: if 60 of 100 bytes were taken, the next round offers the remaining
    // 40 from where this one stopped.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return ok();
}

// Flushing a file does not by itself make its name durable, since the name lives in the folder.
// Replaces and new links therefore flush the folder as well, or a power cut could undo them after
// success was reported.
Status syncFolder(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(sysError("flush folder", dir, errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(sysError("flush folder", dir, errno));
  return ok();
}

// Owns the descriptor. `fd_` is -1 once closed, and in that state append and sync fail with a text
// of their own while close succeeds.
class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  const fs::path& path() const override { return path_; }
  Status append(std::string_view bytes) override {
    if (fd_ < 0) return fail("write " + path_.string() + ": file already closed");
    if (auto s = writeAllFd(fd_, bytes); !s) return fail("write " + path_.string() + ": " + s.error().message);
    return ok();
  }
  // Must be called before the file is renamed or linked to its final name; otherwise a crash could
  // leave that name on a file whose data never reached the disk.
  Status sync() override {
    if (fd_ < 0) return fail("flush " + path_.string() + ": file already closed");
    if (::fsync(fd_) != 0) return std::unexpected(sysError("flush", path_, errno));
    return ok();
  }
  Status close() override {
    if (fd_ < 0) return ok();
    // The field is cleared before the system call, even if that call then fails: Linux has
    // released the number by then, and a second close could hit a descriptor that another thread
    // has just opened.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(sysError("close", path_, errno));
    return ok();
  }

 private:
  fs::path path_;
  int fd_;
};

// ---- user-scope protection --------------------------------------------------------------------

constexpr unsigned char kMagic[4] = {'K', 'V', 'D', 'P'};
// Written into each blob and compared when one is opened. A change to the layout or to the sizes
// below needs a new number here, and blobParts refuses any number but this one.
constexpr unsigned char kVersion = 1;
// The key file must hold exactly this many raw bytes, the key length of AES-256.
constexpr std::size_t kKeySize = 32;
// The nonce and tag sizes fix the offsets inside stored blobs, so changing either makes existing
// blobs unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

Error protectionError(std::string_view reason) {
  return makeError(std::string(kProtectionFailedPrefix) + std::string(reason));
}

// Frees the context on each return from gcm. The allocation can yield null, which gcm checks
// before use; EVP_CIPHER_CTX_free accepts null.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Reads the key file, refusing one that others could read or that belongs to someone else (the
// same rule ssh applies to private keys): a key anyone can read protects nothing.
Result<std::string> readKeyFile(const fs::path& path) {
  // O_NOFOLLOW makes the open fail if the key's own name is a symbolic link. The checks below use
  // fstat on this descriptor rather than the path, so the file that is checked is the file that is
  // read, even if the name is swapped meanwhile.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    int err = errno;
    // A missing key gets its own text because unprotect never creates one: a new key could not
    // open data sealed under the old one.
    if (err == ENOENT) {
      return std::unexpected(protectionError("no protection key for this user at " + path.string() +
                                             " (data protected under another user's key cannot be read)"));
    }
    return std::unexpected(protectionError("open protection key " + path.string() + ": " + sysText(err)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return std::unexpected(protectionError("stat protection key " + path.string() + ": " + sysText(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(protectionError("protection key " + path.string() + " is not a regular file"));
  }
  // Compares with the effective user, the same identity that currentUserId reports.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(protectionError("protection key " + path.string() + " is owned by another user (uid " +
                                           std::to_string(st.st_uid) + "); it must belong to uid " +
                                           std::to_string(::geteuid())));
  }
  // The mask covers the group and other bits: 0600 and 0400 pass, while 0640 leaves 040 and is
  // refused, with "0640" in the message.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::unexpected(protectionError("protection key " + path.string() + " is accessible by other users (mode " +
                                           mode + "); restrict it with: chmod 600 " + path.string()));
  }
  // One byte more than a key is asked for so that an overlong file shows up: a 40-byte file yields
  // 33 bytes, which differs from 32 and is refused instead of being cut to size.
  std::string key(kKeySize + 1, '\0');
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd.get(), key.data() + got, key.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(protectionError("read protection key " + path.string() + ": " + sysText(errno)));
    }
    // End of file before the buffer is full is the expected case, since a proper key leaves the
    // extra byte unread.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kKeySize) {
    return std::unexpected(protectionError("protection key " + path.string() + " is damaged (expected " +
                                           std::to_string(kKeySize) + " bytes)"));
  }
  // Drops the spare byte, leaving exactly the 32 bytes that gcm hands to the cipher.
  key.resize(kKeySize);
  return key;
}

// Creates the key atomically: the bytes go to a private temporary file that is then hard-linked
// to the final name, so a reader never sees a half-written key, and two processes creating it at
// once agree on one key (the loser's link fails with EEXIST and it reads the winner's).
Result<std::string> createOrReadKey(Platform& platform, const fs::path& path) {
  // The common case: the key exists and passes each check, so nothing is written.
  if (auto existing = readKeyFile(path); existing) return existing;
  // If a file is there but was refused, its error is returned and it is left alone; a fresh key in
  // its place would make everything sealed under the old one unreadable. The second read also
  // picks up a key that another process created since the first.
  if (::access(path.c_str(), F_OK) == 0 || errno != ENOENT) return readKeyFile(path);

  fs::path dir = path.parent_path();
  if (auto s = platform.createPrivateDirectories(dir); !s) return std::unexpected(protectionError(s.error().message));
  unsigned char key[kKeySize];
  if (auto s = platform.randomBytes(key); !s) return std::unexpected(protectionError(s.error().message));
  std::string keyBytes(reinterpret_cast<const char*>(key), kKeySize);
  auto tmp = platform.createTempFile(dir, ".user-protection-", ".tmp");
  if (!tmp) return std::unexpected(protectionError(tmp.error().message));
  fs::path tmpPath = (*tmp)->path();
  // Each step runs only if the one before succeeded, so the link below is made only to a file
  // fully written, flushed and closed. After a failed write or flush, `tmp` closes the descriptor
  // when it goes out of scope.
  Status written = (*tmp)->append(keyBytes);
  if (written) written = (*tmp)->sync();
  if (written) written = (*tmp)->close();
  if (!written) {
    ::unlink(tmpPath.c_str());
    return std::unexpected(protectionError(written.error().message));
  }
  // A link is used and not a rename, because rename would silently replace a key that another
  // process had just created and perhaps already used.
  int linked = ::link(tmpPath.c_str(), path.c_str());
  // Saved at once, since the unlink that follows may overwrite errno.
  int linkErr = errno;
  ::unlink(tmpPath.c_str());
  if (linked != 0 && linkErr != EEXIST) {
    return std::unexpected(protectionError("create protection key " + path.string() + ": " + sysText(linkErr)));
  }
  (void)syncFolder(dir);
  // The key is read back from its final name and not taken from `keyBytes`: after EEXIST the two
  // differ and the file's is the one that counts. This also puts a new key through the same checks
  // as an old one.
  return readKeyFile(path);
}

// Builds the part of a blob before the nonce: 7 fixed bytes and the description. The length goes
// high byte first, so 24 becomes 0x00 0x18 and 300 becomes 0x01 0x2C. The description must fit in
// 65535 bytes, which blobHead checks beforehand.
std::string header(std::string_view description) {
  std::string h(reinterpret_cast<const char*>(kMagic), 4);
  h += static_cast<char>(kVersion);
  h += static_cast<char>((description.size() >> 8) & 0xFF);
  h += static_cast<char>(description.size() & 0xFF);
  h += description;
  return h;
}

// Where AES-256-GCM stopped: each stage keeps the text the program has always given for it.
enum class GcmFault { none, init, update, final };

// AES-256-GCM over n bytes from `in` to `out`, which may be the same memory (never partly
// overlapping). `aad` (aadSize bytes, followed by the nonce) is authenticated. Encrypting writes
// the tag to `tag`; decrypting checks it (a mismatch is a fault of the final stage).
GcmFault gcm(bool encrypt, const std::string& key, const unsigned char* aad, std::size_t aadSize,
             const unsigned char* in, std::size_t n, unsigned char* out, unsigned char* tag) {
  // The nonce has no parameter of its own: it is read from the 12 bytes right after `aad`, so
  // callers must pass a buffer laid out like a blob, head first and nonce next.
  CipherCtx c;
  if (!c.ctx) return GcmFault::init;
  int len = 0;
  const EVP_CIPHER* cipher = EVP_aes_256_gcm();
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const unsigned char* nonce = aad + aadSize;
  // The order matters to OpenSSL: choose the cipher, set the nonce length, and only then give the
  // key and nonce. The last call, with a null output, feeds in the authenticated head before any
  // text.
  const int ok = encrypt ? EVP_EncryptInit_ex(c.ctx, cipher, nullptr, nullptr, nullptr)
                         : EVP_DecryptInit_ex(c.ctx, cipher, nullptr, nullptr, nullptr);
  if (ok != 1 || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(c.ctx, nullptr, nullptr, k, nonce, encrypt ? 1 : 0) != 1 ||
      EVP_CipherUpdate(c.ctx, nullptr, &len, aad, static_cast<int>(aadSize)) != 1) {
    return GcmFault::init;
  }
  std::size_t done = 0;
  // EVP takes int lengths; feed large inputs in chunks.
  while (done < n) {
    // Sizes above 1 GiB would risk overflowing int. An input of 2.5 GiB goes through as 1, 1 and
    // 0.5 GiB, and GCM's result does not depend on where the cuts fall.
    int chunk = static_cast<int>(std::min<std::size_t>(n - done, 1 << 30));
    if (EVP_CipherUpdate(c.ctx, out + done, &len, in + done, chunk) != 1) return GcmFault::update;
    done += static_cast<std::size_t>(len);
  }
  // The tag exists only after the final call, so encryption finishes first and then fetches it.
  // Decryption is the other way round: the expected tag must be set before the final call, which
  // does the comparison.
  if (encrypt) {
    const bool sealed = EVP_CipherFinal_ex(c.ctx, out + done, &len) == 1 &&
                        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    return sealed ? GcmFault::none : GcmFault::final;
  }
  // Until this succeeds, the bytes already written to `out` are unauthenticated; both callers drop
  // them on a fault.
  const bool opened = EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                      EVP_CipherFinal_ex(c.ctx, out + done, &len) == 1;
  return opened ? GcmFault::none : GcmFault::final;
}

Error authenticationError() {
  return protectionError("the data was protected with another user's key or has been altered (authentication failed)");
}

// Translates a stage into the text for the user. Only a fault in the final stage of decryption
// points to a wrong key or altered data; the others are reported as failures of the operation
// itself. Not meant to be called with `none`.
Error gcmError(bool encrypt, GcmFault fault) {
  if (fault == GcmFault::init) return protectionError("cipher initialisation failed");
  if (encrypt) return protectionError("encryption failed");
  return fault == GcmFault::update ? protectionError("decryption failed") : authenticationError();
}

// The authenticated head of a blob and a fresh nonce after it.
Result<std::string> blobHead(Platform& platform, std::string_view description) {
  // The blob stores the length in two bytes, so a longer description would be cut there and the
  // offsets read back would be wrong.
  if (description.size() > 0xFFFF) return std::unexpected(protectionError("description too long"));
  std::string out = header(description);
  unsigned char nonce[kNonceSize];
  // Drawn afresh for each blob, since repeating a nonce under the same key breaks both the secrecy
  // and the authentication of GCM.
  if (auto s = platform.randomBytes(nonce); !s) return std::unexpected(protectionError(s.error().message));
  out.append(reinterpret_cast<const char*>(nonce), kNonceSize);
  return out;
}

// The pointer holds only until the string is next resized, so callers take it after their last
// resize.
auto* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Result<std::string> sealGcm(Platform& platform, const std::string& key, std::string_view plain,
                            std::string_view description) {
  auto out = blobHead(platform, description);
  if (!out) return out;
  // With the 24-byte store description the head is 31 bytes and the nonce 12, so the ciphertext
  // starts at 43. A text of 100 bytes then has its tag at 143 and gives a blob of 159 bytes.
  const std::size_t cipherAt = out->size();
  out->resize(cipherAt + plain.size() + kTagSize);
  unsigned char* o = bytesOf(*out);
  // `cipherAt - kNonceSize` is the head without the nonce, 31 in that example, which puts the
  // nonce exactly where gcm looks for it.
  if (GcmFault f = gcm(true, key, o, cipherAt - kNonceSize, reinterpret_cast<const unsigned char*>(plain.data()),
                       plain.size(), o + cipherAt, o + cipherAt + plain.size());
      f != GcmFault::none) {
    return std::unexpected(gcmError(true, f));
  }
  return out;
}

// The same, with the blob made in the buffer of the text: the text moves up past the head and is
// encrypted where it lies.
Result<std::string> sealGcmInPlace(Platform& platform, const std::string& key, std::string&& buffer,
                                   std::string_view description) {
  // Taken over before anything can fail, so the caller's buffer is given up on errors too.
  std::string text = std::move(buffer);
  auto head = blobHead(platform, description);
  if (!head) return head;
  const std::size_t n = text.size();
  const std::size_t cipherAt = head->size();
  // May move the text to a larger allocation, which is why the pointer is taken afterwards.
  // Reserved capacity in the caller's buffer avoids that second block.
  text.resize(cipherAt + n + kTagSize);
  unsigned char* o = bytesOf(text);
  // Source and destination overlap whenever the text is longer than the head, hence memmove. It
  // must come before the head is copied in, which overwrites the first `cipherAt` bytes of the old
  // text.
  std::memmove(o + cipherAt, o, n);
  std::memcpy(o, head->data(), cipherAt);
  if (GcmFault f = gcm(true, key, o, cipherAt - kNonceSize, o + cipherAt, n, o + cipherAt, o + cipherAt + n);
      f != GcmFault::none) {
    return std::unexpected(gcmError(true, f));
  }
  return text;
}

// Where a blob's parts are, once its head has been checked.
struct BlobParts {
  std::size_t aadSize;
  std::size_t cipherAt;
  std::size_t cipherLen;
};

// Turns the length stored in the blob into offsets, and checks each size before relying on it.
// Both open functions go through here, so they refuse the same inputs with the same texts.
Result<BlobParts> blobParts(std::string_view blob) {
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  // Seven bytes are the fixed part of the head, so the version and length bytes can be read below
  // without running past the end.
  if (blob.size() < 7 || std::memcmp(b, kMagic, 4) != 0) {
    return std::unexpected(protectionError("the data is not a protected blob of this program"));
  }
  if (b[4] != kVersion) {
    return std::unexpected(protectionError("unsupported protected blob version " + std::to_string(b[4])));
  }
  std::size_t descLen = (static_cast<std::size_t>(b[5]) << 8) | b[6];
  std::size_t aadSize = 7 + descLen;
  // With a 24-byte description the least size is 31 + 12 + 16 = 59 bytes. The check also keeps the
  // subtraction below from wrapping: a blob of 159 bytes gives 100 of ciphertext, one of 59 gives
  // 0.
  if (blob.size() < aadSize + kNonceSize + kTagSize) {
    return std::unexpected(protectionError("the protected data is truncated"));
  }
  const std::size_t cipherAt = aadSize + kNonceSize;
  return BlobParts{aadSize, cipherAt, blob.size() - cipherAt - kTagSize};
}

Result<std::string> openGcm(const std::string& key, std::string_view blob) {
  auto parts = blobParts(blob);
  if (!parts) return std::unexpected(parts.error());
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  // GCM ciphertext is as long as its text, so the result has its final size from the start.
  std::string plain(parts->cipherLen, '\0');
  unsigned char tag[kTagSize];
  // Copied out because gcm takes a writable tag pointer, while the blob is a read-only view.
  std::memcpy(tag, b + parts->cipherAt + parts->cipherLen, kTagSize);
  if (GcmFault f = gcm(false, key, b, parts->aadSize, b + parts->cipherAt, parts->cipherLen, bytesOf(plain), tag);
      f != GcmFault::none) {
    return std::unexpected(gcmError(false, f));
  }
  return plain;
}

// The same, decrypting where the ciphertext lies and moving the text down to the start.
Result<std::string> openGcmInPlace(const std::string& key, std::string&& buffer) {
  std::string blob = std::move(buffer);
  auto parts = blobParts(blob);
  if (!parts) return std::unexpected(parts.error());
  unsigned char* b = bytesOf(blob);
  unsigned char tag[kTagSize];
  std::memcpy(tag, b + parts->cipherAt + parts->cipherLen, kTagSize);
  // The input and output pointers are equal, which gcm allows. The text is moved down only after
  // the tag has been verified, so a failed check returns an error and no text.
  if (GcmFault f = gcm(false, key, b, parts->aadSize, b + parts->cipherAt, parts->cipherLen, b + parts->cipherAt, tag);
      f != GcmFault::none) {
    return std::unexpected(gcmError(false, f));
  }
  std::memmove(b, b + parts->cipherAt, parts->cipherLen);
  blob.resize(parts->cipherLen);
  return blob;
}

// Has no fields: paths, the key and file states are looked up on each call, so threads share
// nothing through this object. It passes itself as a Platform to the helpers that need random
// bytes or files.
class LinuxPlatform final : public Platform {
 public:
  Status createPrivateDirectories(const fs::path& dir) override {
    if (dir.empty()) return fail("mkdir: empty path");
    // A relative path is resolved against the current directory, so that the walk can start at the
    // root.
    fs::path absolute = dir.is_absolute() ? dir : fs::absolute(dir);
    // Walk from the root so every folder this call creates gets 0700 regardless of the umask.
    fs::path current;
    for (const auto& part : absolute.lexically_normal()) {
      current /= part;
      // The root itself needs no creating, and a trailing slash shows up as an empty last part.
      if (part.empty() || current == current.root_path()) continue;
      struct stat st {};
      if (::stat(current.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return fail(current.string() + " exists and is not a directory");
        continue;
      }
      if (errno != ENOENT) return std::unexpected(sysError("stat", current, errno));
      if (::mkdir(current.c_str(), 0700) != 0) {
        int err = errno;
        // Another process may create the folder between the stat and the mkdir. That counts as
        // success and leaves its mode alone. The first error was saved because this stat can
        // overwrite errno.
        if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return std::unexpected(sysError("mkdir", current, err));
      }
      // mkdir honours the umask; set the mode explicitly so a permissive umask cannot widen it.
      if (::chmod(current.c_str(), 0700) != 0) return std::unexpected(sysError("chmod", current, errno));
    }
    return ok();
  }

  Result<std::optional<std::string>> readFile(const fs::path& path) override {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return std::optional<std::string>();
      return std::unexpected(sysError("open", path, errno));
    }
    struct stat st {};
    // Linux lets a directory be opened for reading and fails only at the read, so it is reported
    // here with that same error.
    if (::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(sysError("read", path, EISDIR));
    std::string out;
    // The size only saves reallocations. The loop reads to the end of the file whatever fstat
    // said, so a file that grows or reports size 0 is still read whole.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(sysError("read", path, errno));
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(out));
  }

  // The returned object owns the descriptor, but the caller must remove the file. Only a name
  // clash leads to another draw; any other error ends the attempts at once.
  Result<std::unique_ptr<WritableFile>> createTempFile(const fs::path& dir, std::string_view prefix,
                                                       std::string_view suffix) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto name = randomFileName(*this, prefix, suffix);
      if (!name) return fail("create temporary file in " + dir.string() + ": " + name.error().message);
      fs::path candidate = dir / *name;
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return fail("create temporary file in " + dir.string() + ": " + sysText(errno));
      }
      ::fchmod(fd, 0600);
      return std::unique_ptr<WritableFile>(std::make_unique<PosixWritableFile>(candidate, fd));
    }
    return fail("create temporary file in " + dir.string() + ": too many name collisions");
  }

  // An error from the folder flush arrives after the rename has taken effect: `to` then already
  // names the new file, though its survival of a power cut is not assured.
  Status replaceFile(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) {
      int err = errno;
      return fail("rename " + from.string() + " " + to.string() + ": " + sysText(err));
    }
    fs::path dir = to.parent_path();
    return syncFolder(dir.empty() ? fs::path(".") : dir);
  }

  Result<bool> linkNewName(const fs::path& from, const fs::path& to) override {
    if (::link(from.c_str(), to.c_str()) != 0) {
      int err = errno;
      // Relies on link never replacing an existing name, so testing and claiming the name are one
      // step; writeNewFile answers false by drawing another.
      if (err == EEXIST) return false;
      return fail("link " + from.string() + " " + to.string() + ": " + sysText(err));
    }
    fs::path dir = to.parent_path();
    if (auto s = syncFolder(dir.empty() ? fs::path(".") : dir); !s) return std::unexpected(s.error());
    return true;
  }

  Status removeFile(const fs::path& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(sysError("remove", path, errno));
    return ok();
  }

  // Empty input is refused before the key is looked up, so such a call never creates a key file.
  Result<std::string> protect(std::string_view plain, std::string_view description) override {
    if (plain.empty()) return fail(std::string(kEmptyCryptoInput));
    auto key = protectionKey(true);
    if (!key) return std::unexpected(key.error());
    return sealGcm(*this, *key, plain, description);
  }

  Result<std::string> unprotect(std::string_view blob) override {
    if (blob.empty()) return fail(std::string(kEmptyCryptoInput));
    auto key = protectionKey(false);
    if (!key) return std::unexpected(key.error());
    return openGcm(*key, blob);
  }

  Result<std::string> protectBuffer(std::string&& plain, std::string_view description) override {
    std::string text = std::move(plain);
    if (text.empty()) return fail(std::string(kEmptyCryptoInput));
    auto key = protectionKey(true);
    if (!key) return std::unexpected(key.error());
    return sealGcmInPlace(*this, *key, std::move(text), description);
  }

  Result<std::string> unprotectBuffer(std::string&& blob) override {
    std::string bytes = std::move(blob);
    if (bytes.empty()) return fail(std::string(kEmptyCryptoInput));
    auto key = protectionKey(false);
    if (!key) return std::unexpected(key.error());
    return openGcmInPlace(*key, std::move(bytes));
  }

  // The user's key: created on first use when protecting, only read when opening.
  Result<std::string> protectionKey(bool create) {
    // Worked out and read afresh on each call, so a changed environment or key file takes effect
    // with the next operation.
    fs::path keyPath = defaultProtectionKeyPath();
    if (keyPath.empty()) {
      return std::unexpected(protectionError("no location for the protection key (XDG_CONFIG_HOME and HOME are unset)"));
    }
    return create ? createOrReadKey(*this, keyPath) : readKeyFile(keyPath);
  }

  // The form is path|device|inode|size|modified|changed. It never holds key bytes, and a missing
  // or unreadable key file has a text of its own, so its appearance changes the state too.
  std::string protectionKeyState() override {
    fs::path keyPath = defaultProtectionKeyPath();
    std::string state = keyPath.string();
    auto id = fileIdentity(keyPath);
    if (!id) return state + "|unreadable";
    if (!*id) return state + "|missing";
    // Two loops because the first three numbers are unsigned and the times are signed, and a
    // braced list in a for loop must have one type.
    for (auto n : {(*id)->device, (*id)->inode, (*id)->size}) state += "|" + std::to_string(n);
    for (auto n : {(*id)->modifiedNs, (*id)->changedNs}) state += "|" + std::to_string(n);
    return state;
  }

  Status randomBytes(std::span<unsigned char> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // May deliver less than asked for, so the loop continues from `done`. With flags 0 it waits
      // early in boot until the kernel's source is ready.
      ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail("read random source: " + sysText(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return ok();
  }

  Result<ProfileLock> lockProfile(const fs::path& dir) override {
    fs::path path = dir / "workspace.lock";
    // O_CLOEXEC matters for the lock: a flock belongs to the open file, so a child that inherited
    // the descriptor would keep the profile locked after this process let go.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return std::unexpected(sysError("open", path, errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(sysError("lock", path, errno));
    // Ownership passes from `fd` to the lock only once the flock is held; on the failures above,
    // `fd` closes the descriptor.
    return ProfileLock(std::make_unique<ProfileLock::Held>(fd.release()));
  }

  std::string currentUserId() override { return "S-1-22-1-" + std::to_string(::geteuid()); }
};

}  // namespace

fs::path defaultDataDir() {
  std::string appdata = envValue("APPDATA");
  // A non-empty APPDATA wins outright. With only HOME="/home/u" set, the result is
  // /home/u/.local/share/KAVEL/Halvane-Preview.
  fs::path root = !appdata.empty() ? fs::path(appdata) : xdgBase("XDG_DATA_HOME", ".local/share");
  if (root.empty()) return {};
  return root / "KAVEL" / "Halvane-Preview";
}

fs::path defaultWebProfileDir() {
  std::string local = envValue("LOCALAPPDATA");
  fs::path root = !local.empty() ? fs::path(local) : xdgBase("XDG_DATA_HOME", ".local/share");
  if (root.empty()) return {};
  return root / "KAVEL" / "OASIS-E2" / "WebViewProfile";
}

fs::path defaultProtectionKeyPath() {
  // Neither APPDATA nor XDG_DATA_HOME plays a part here, so moving the data folder with them
  // leaves the key where it is.
  fs::path root = xdgBase("XDG_CONFIG_HOME", ".config");
  if (root.empty()) return {};
  return root / "KAVEL" / "user-protection.key";
}

// This and the members below are defined here, where `Held` is complete: unique_ptr must see the
// full type to destroy it, and the header only declares it.
ProfileLock::ProfileLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
ProfileLock::ProfileLock(ProfileLock&& other) noexcept = default;
ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept = default;
ProfileLock::~ProfileLock() = default;
// Closes the descriptor and so frees the lock early. A second call, or one on a moved-from lock,
// does nothing.
void ProfileLock::release() { held_.reset(); }

void keepSocketFromChildProcesses(NativeSocket socket) {
  // Reads the flags first so that the others stay set; if that fails, nothing is changed.
  int flags = ::fcntl(socket, F_GETFD);
  if (flags >= 0) ::fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
}

void keepFreedMemoryForReuse() {
  // glibc maps every block above its threshold (128 KiB, raised on the fly up to 32 MiB) on its own
  // and unmaps it when freed, and gives back free heap above 128 KiB. Blocks under 64 MiB now come
  // from the heap, and up to 256 MiB of free heap stays with the process: the price is that the
  // memory of the largest save stays resident until the program ends.
  //
  // One heap for all threads: the server gives every connection a thread of its own, and glibc
  // would give each new thread an arena of its own, whose freed blocks no other thread reuses; a
  // save on one connection and a get_state on the next would then each keep a store-sized block.
  // The program's threads (the window's among them) seldom allocate at the same moment, so the
  // shared heap costs little.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

Result<std::optional<FileIdentity>> fileIdentity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<FileIdentity>();
    return std::unexpected(sysError("stat", path, errno));
  }
  // Widened to 64 bits before multiplying, so the product cannot overflow a narrower time type: 2
  // s and 5 ns give 2,000,000,005.
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return std::optional<FileIdentity>(FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                                                  static_cast<std::uint64_t>(st.st_ino),
                                                  static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim),
                                                  ns(st.st_ctim)});
}

Platform& defaultPlatform() {
  // Built on the first call, and the language guarantees that threads arriving together still get
  // one object.
  static LinuxPlatform platform;
  return platform;
}

}  // namespace halvane::platform
