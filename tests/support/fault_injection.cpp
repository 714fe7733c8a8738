// The fault-injecting wrapper: lets tests (and the headless test program) prove that a failed
// write, flush, rename or protect leaves the files on disk as they were.
#include <utility>

#include "support/fault_injection.h"

namespace halvane::platform {
namespace fs = std::filesystem;

namespace {

// Maps write to 0 and so on up to link at 4, matching the five slots of once_ and always_. A new
// Fault value needs both arrays enlarged.
std::size_t index(Fault f) { return static_cast<std::size_t>(f); }

// Wraps a real temporary file and fails its writes or flushes on demand. The file itself is real,
// so the caller's clean-up path is exercised for real too.
class FaultyFile final : public WritableFile {
 public:
  // Keeps a reference to the platform and asks it at each write or flush, so a fault armed after
  // the file was created still takes effect. The platform must outlive the file.
  FaultyFile(std::unique_ptr<WritableFile> inner, FaultInjectingPlatform& owner)
      : inner_(std::move(inner)), owner_(owner) {}
  const fs::path& path() const override { return inner_->path(); }
  Status append(std::string_view bytes) override {
    // The check comes first, so a failed append passes none of its bytes to the real file. Data
    // from earlier appends stays there for the caller to clean up.
    if (owner_.shouldFail(Fault::write)) {
      return fail("write " + path().string() + ": No space left on device (injected fault)");
    }
    return inner_->append(bytes);
  }
  Status sync() override {
    if (owner_.shouldFail(Fault::flush)) return fail("flush " + path().string() + ": Input/output error (injected fault)");
    return inner_->sync();
  }
  // No fault kind covers closing, so the real result is passed on.
  Status close() override { return inner_->close(); }

 private:
  std::unique_ptr<WritableFile> inner_;
  FaultInjectingPlatform& owner_;
};

}  // namespace

void FaultInjectingPlatform::failNext(Fault fault) {
  std::lock_guard lock(mu_);
  // A flag and not a counter: arming the same fault twice before it fires still gives one failure.
  once_[index(fault)] = true;
}

void FaultInjectingPlatform::setFailing(Fault fault, bool on) {
  std::lock_guard lock(mu_);
  // Switching this off does not disarm a pending one-shot fault of the same kind; clear() resets
  // both.
  always_[index(fault)] = on;
}

void FaultInjectingPlatform::clear() {
  std::lock_guard lock(mu_);
  for (auto& b : once_) b = false;
  for (auto& b : always_) b = false;
}

// The lock covers both the test and the reset, so two threads cannot consume the same one-shot
// fault.
bool FaultInjectingPlatform::shouldFail(Fault fault) {
  std::lock_guard lock(mu_);
  // Checked first, so a lasting fault does not use up a one-shot. With both set for write,
  // switching the lasting one off still leaves one more write to fail.
  if (always_[index(fault)]) return true;
  if (once_[index(fault)]) {
    once_[index(fault)] = false;
    return true;
  }
  return false;
}

Status FaultInjectingPlatform::createPrivateDirectories(const fs::path& dir) { return inner_.createPrivateDirectories(dir); }

Result<std::optional<std::string>> FaultInjectingPlatform::readFile(const fs::path& path) { return inner_.readFile(path); }

std::string FaultInjectingPlatform::protectionKeyState() { return inner_.protectionKeyState(); }

Result<std::optional<FileIdentity>> FaultInjectingPlatform::identify(const fs::path& path) {
  return inner_.identify(path);
}

Result<std::unique_ptr<WritableFile>> FaultInjectingPlatform::createTempFile(const fs::path& dir, std::string_view prefix,
                                                                             std::string_view suffix) {
  auto file = inner_.createTempFile(dir, prefix, suffix);
  if (!file) return file;
  // Wrapping here is what brings write and flush faults into play, since those calls go to the
  // file object and not to the platform.
  return std::unique_ptr<WritableFile>(std::make_unique<FaultyFile>(std::move(*file), *this));
}

Status FaultInjectingPlatform::replaceFile(const fs::path& from, const fs::path& to) {
  // Fails before either path is touched, so the old target and the temporary file both remain.
  if (shouldFail(Fault::rename)) {
    return fail("rename " + from.string() + " " + to.string() + ": Permission denied (injected fault)");
  }
  return inner_.replaceFile(from, to);
}

Result<bool> FaultInjectingPlatform::linkNewName(const fs::path& from, const fs::path& to) {
  if (shouldFail(Fault::link)) {
    return fail("link " + from.string() + " " + to.string() + ": Permission denied (injected fault)");
  }
  return inner_.linkNewName(from, to);
}

Status FaultInjectingPlatform::removeFile(const fs::path& path) { return inner_.removeFile(path); }

Result<std::string> FaultInjectingPlatform::protect(std::string_view plain, std::string_view description) {
  // Shares its fault with protectBuffer, so a one-shot is consumed by whichever of the two is
  // called first.
  if (shouldFail(Fault::protect)) return fail(std::string(kProtectionFailedPrefix) + "injected fault");
  return inner_.protect(plain, description);
}

Result<std::string> FaultInjectingPlatform::unprotect(std::string_view blob) { return inner_.unprotect(blob); }

Result<std::string> FaultInjectingPlatform::protectBuffer(std::string&& plain, std::string_view description) {
  if (shouldFail(Fault::protect)) {
    // The caller has handed over its buffer, so the plain text is given up on the failure path
    // too.
    plain = std::string();
    return fail(std::string(kProtectionFailedPrefix) + "injected fault");
  }
  return inner_.protectBuffer(std::move(plain), description);
}

Result<std::string> FaultInjectingPlatform::unprotectBuffer(std::string&& blob) {
  // A named rvalue reference is an lvalue, so it needs another std::move to be handed on.
  return inner_.unprotectBuffer(std::move(blob));
}

Status FaultInjectingPlatform::randomBytes(std::span<unsigned char> out) { return inner_.randomBytes(out); }

Result<ProfileLock> FaultInjectingPlatform::lockProfile(const fs::path& dir) { return inner_.lockProfile(dir); }

std::string FaultInjectingPlatform::currentUserId() { return inner_.currentUserId(); }

}  // namespace halvane::platform
