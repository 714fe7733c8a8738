#pragma once
// Inputs a test reads from outside the build (generated data files, the public CMS tables in the
// shared folder). A test that needs one starts with HALVANE_REQUIRE_INPUT(path): when the file is
// missing it is skipped on a developer's machine, but fails when CI is set or
// HALVANE_STRICT_INPUTS=1 (the test command sets it), so a broken generator or a moved source
// can never turn into silently skipped tests.
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

namespace halvane::testing {

inline bool strictInputs() {
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    std::string_view value = v ? v : "";
    return !value.empty() && value != "0" && value != "false";
  };
  return set("CI") || set("HALVANE_STRICT_INPUTS");
}

}  // namespace halvane::testing

// (The parameter must not be called `path`: it would replace std::filesystem::path below.)
#define HALVANE_REQUIRE_INPUT(inputPath)                                                   \
  do {                                                                                     \
    const std::filesystem::path halvaneInput_(inputPath);                                  \
    if (!std::filesystem::exists(halvaneInput_)) {                                         \
      if (::halvane::testing::strictInputs()) FAIL() << "missing input " << halvaneInput_; \
      GTEST_SKIP() << "missing input " << halvaneInput_;                                   \
    }                                                                                      \
  } while (0)
