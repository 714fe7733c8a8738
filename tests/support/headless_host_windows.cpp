// The headless window host of the Windows build: the same contract as headless_host.cpp (address
// line, one answer line per command, returns when standard input ends), with the console's
// Ctrl+C and Ctrl+Break in the place of SIGINT and SIGTERM.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/headless_host.h"

namespace halvane::platform {
namespace {

HANDLE mainThread = nullptr;

// Runs on a thread of its own: wakes the blocked read of standard input so run() returns like a
// closed window.
BOOL WINAPI onConsoleControl(DWORD) {
  if (mainThread) ::CancelSynchronousIo(mainThread);
  return TRUE;
}

class HeadlessWindowHost final : public WindowHost {
 public:
  explicit HeadlessWindowHost(CommandHandler handler) : handler_(std::move(handler)) {}

  Status run(const WindowSpec& spec) override {
    std::fputs((spec.url + "\n").c_str(), stdout);
    std::fflush(stdout);

    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    for (;;) {
      char buf[4096];
      DWORD got = 0;
      if (!::ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0) break;  // end of input
      pending.append(buf, got);
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string answer = handler_ ? handler_(line) : std::string("unknown command");
        std::fputs((answer + "\n").c_str(), stdout);
        std::fflush(stdout);
      }
    }
    return ok();
  }

  void showMessage(const std::string& title, const std::string& text) override {
    std::fputs((title + ": " + text + "\n").c_str(), stderr);
    std::fflush(stderr);
  }

 private:
  CommandHandler handler_;
};

}  // namespace

std::unique_ptr<WindowHost> makeHeadlessWindowHost(CommandHandler handler) {
  return std::make_unique<HeadlessWindowHost>(std::move(handler));
}

void blockTerminationSignals() {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

}  // namespace halvane::platform
