#pragma once
// The headless window host: the same start-up as the product, with no window. Used by the test
// program halvane-headless (and never by the product).
//
// run() prints the window address as the first line of standard output (flushed), then reads
// commands from standard input, one per line, passing each to the handler and printing the
// handler's answer as one line. It returns, like a closed window, when standard input ends or
// SIGTERM/SIGINT arrives. The caller must block SIGTERM and SIGINT in every thread before any
// thread is started (blockTerminationSignals), so that run() alone receives them.
// showMessage() writes "<title>: <text>" to standard error.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/window_host.h"

namespace halvane::platform {

// Answers one command line; the returned text is printed as one line.
using CommandHandler = std::function<std::string(std::string_view command)>;

std::unique_ptr<WindowHost> makeHeadlessWindowHost(CommandHandler handler);

// Blocks SIGTERM and SIGINT in the calling thread (threads started afterwards inherit the mask).
void blockTerminationSignals();

}  // namespace halvane::platform
