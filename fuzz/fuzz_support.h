#pragma once
// Small helpers shared by the fuzz targets: a verdict that stops the run with a message, and a
// private throw-away profile for the targets that need a store or the protection key.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace halvane::fuzzing {

[[noreturn]] inline void fault(std::string_view what) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void expect(bool holds, std::string_view what) {
  if (!holds) fault(what);
}

// A private folder for this process's store and key (in memory under /dev/shm when there is one,
// since every store write syncs the disk; else under $TMPDIR), with XDG_CONFIG_HOME pointed into
// it so the protection key never touches the developer's own.
inline const std::filesystem::path& privateProfile() {
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                                      : std::filesystem::temp_directory_path();
    std::string pattern = (base / "halvane-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fault("cannot create a private profile folder");
    const std::filesystem::path root(pattern);
    std::filesystem::create_directories(root / "config");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    return root;
  }();
  return dir;
}

}  // namespace halvane::fuzzing
