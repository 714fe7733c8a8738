#pragma once
// The fault-injecting platform of the tests and the headless test program: wraps another Platform
// and makes chosen operations fail with an injected error, so a test can prove that a failed
// write, flush, rename, protect or link leaves the files on disk as they were.
#include <mutex>

#include "platform/platform.h"

namespace halvane::platform {

enum class Fault { write, flush, rename, protect, link };

// Wraps another Platform and makes chosen operations fail with an injected error, either once
// ("the next write") or until switched off. Everything else passes through. Thread-safe.
class FaultInjectingPlatform : public Platform {
 public:
  explicit FaultInjectingPlatform(Platform& inner) : inner_(inner) {}

  // The next operation of this kind fails (once).
  void failNext(Fault fault);
  // Every operation of this kind fails until switched off.
  void setFailing(Fault fault, bool on);
  // Switches every injected fault off.
  void clear();

  Status createPrivateDirectories(const std::filesystem::path& dir) override;
  Result<std::optional<std::string>> readFile(const std::filesystem::path& path) override;
  Result<std::optional<FileIdentity>> identify(const std::filesystem::path& path) override;
  Result<std::unique_ptr<WritableFile>> createTempFile(const std::filesystem::path& dir, std::string_view prefix,
                                                       std::string_view suffix) override;
  Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Result<bool> linkNewName(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status removeFile(const std::filesystem::path& path) override;
  Result<std::string> protect(std::string_view plain, std::string_view description) override;
  Result<std::string> unprotect(std::string_view blob) override;
  Result<std::string> protectBuffer(std::string&& plain, std::string_view description) override;
  Result<std::string> unprotectBuffer(std::string&& blob) override;
  std::string protectionKeyState() override;
  Status randomBytes(std::span<unsigned char> out) override;
  Result<ProfileLock> lockProfile(const std::filesystem::path& dir) override;
  std::string currentUserId() override;

  // True (and consumes a one-shot fault) when an operation of this kind must fail now.
  bool shouldFail(Fault fault);

 private:
  Platform& inner_;
  std::mutex mu_;
  bool once_[5] = {};
  bool always_[5] = {};
};

}  // namespace halvane::platform
