#pragma once
// Start-up, run and shutdown of the whole program, shared by the product (with the native window)
// and the headless test program (with the headless host). Nothing here depends on which host runs.
#include <chrono>
#include <string>

#include "platform/platform.h"
#include "platform/window_host.h"
#include "util/error.h"

namespace halvane::host {

inline constexpr std::string_view kWindowTitle = "KAVEL | Halvane v3.4.2";
inline constexpr std::string_view kStartErrorTitle = "OASIS-E2 could not start";
inline constexpr std::string_view kLockMessage =
    "Cannot open exclusive workspace lock. Close other OASIS-E2 instances or check profile permissions.";
inline constexpr std::chrono::seconds kShutdownGrace{5};

struct LaunchOptions {
  // Every file operation of the store goes through it; tests pass a FaultInjectingPlatform.
  platform::Platform* platform = nullptr;  // nullptr: defaultPlatform()
};

// The whole start, run and stop sequence: catalog, data folder, store, profile lock, token,
// listener, server, window, graceful shutdown. Returns when the window has closed, or at once
// with the first start-up error (its text is what the user sees).
Status launch(platform::WindowHost& host, const LaunchOptions& options = {});

// The process entry: launch(); on error show it (title kStartErrorTitle) and return 1, else 0.
int runMain(platform::WindowHost& host, const LaunchOptions& options = {});

}  // namespace halvane::host
