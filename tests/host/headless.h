#pragma once
// The program under test: the shared headless start-up helper, with the few accessors these
// tests use. Start-up failures are reported by started() instead of an exception so a fixture
// can fail its assertion with the reason.
#include <filesystem>
#include <optional>
#include <string>

#include "support/headless_process.h"

namespace halvane::testing_raw {

class Headless {
 public:
  Headless() {
    try {
      process_.emplace(testing::HeadlessProcess::start(testing::HeadlessProcess::Options()));
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  bool started() const { return process_.has_value() && process_->port() > 0; }
  const std::string& startError() const { return error_; }
  int port() const { return process_->port(); }
  const std::string& token() const { return process_->token(); }
  std::string base() const { return process_->base(); }
  const std::string& url() const { return process_->address(); }
  std::filesystem::path dataDir() const { return process_->dataDir(); }
  std::filesystem::path storeFile() const { return process_->storePath(); }
  std::optional<std::string> command(const std::string& text) {
    try {
      return process_->command(text);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  testing::HeadlessProcess& process() { return *process_; }

 private:
  std::optional<testing::HeadlessProcess> process_;
  std::string error_;
};

}  // namespace halvane::testing_raw
