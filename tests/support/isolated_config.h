#pragma once
// Test support: the store's protection key lives under the user's configuration folder, so a test
// program that opens stores points XDG_CONFIG_HOME at a private folder of its own, made once at
// start-up and removed when the program ends.
#include <stdlib.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "headless_process.h"

namespace halvane::testing {

// Makes a new temporary folder named after `tag`, sets XDG_CONFIG_HOME to it and has it removed
// at exit; false when the folder cannot be made. Meant for a namespace-scope constant
// (`const bool kIsolatedConfig = isolateConfigFolder("...");`) that the fixtures assert on.
inline bool isolateConfigFolder(std::string_view tag) {
  static std::vector<std::filesystem::path> made;
  std::filesystem::path dir;
  try {
    dir = makeTempRoot(tag);
  } catch (const std::exception&) {
    return false;
  }
  if (made.empty()) {
    std::atexit([] {
      for (const auto& d : made) {
        std::error_code ignored;
        std::filesystem::remove_all(d, ignored);
      }
    });
  }
  made.push_back(dir);
  setenv("XDG_CONFIG_HOME", dir.string().c_str(), 1);
  return true;
}

}  // namespace halvane::testing
