#pragma once
// Test support: a fixture with a store of its own in a fresh private folder, under a protection
// key of its own (XDG_CONFIG_HOME points into the folder), all removed after each test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "store/store.h"

namespace halvane::testing {

class PrivateStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("halvane-store-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(root_ / "config");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    auto made = store::newStore(root_ / "data", platform::defaultPlatform());
    ASSERT_TRUE(made) << made.error().message;
    store_ = std::move(*made);
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(root_);
  }

  inline static int counter_ = 0;
  std::filesystem::path root_;
  std::unique_ptr<store::Store> store_;
};

}  // namespace halvane::testing
