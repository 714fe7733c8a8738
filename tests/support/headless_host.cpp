/*
 * Stands in for a window with standard input and output: it prints the URL, then answers each
 * input line with one line from the command handler. It ends on SIGTERM, SIGINT or end of input.
 * Those signals must be blocked before run() and before other threads start, since signalfd
 * reports only blocked signals.
 */
#include "support/headless_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace halvane::platform {
namespace {

class HeadlessWindowHost final : public WindowHost {
 public:
  explicit HeadlessWindowHost(CommandHandler handler) : handler_(std::move(handler)) {}

  Status run(const WindowSpec& spec) override {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int sfd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) return fail(std::string("headless host: signalfd: ") + std::strerror(errno));

    std::fputs((spec.url + "\n").c_str(), stdout);
    // Output to a pipe is buffered, so without the flush a parent process could wait forever for
    // the URL.
    std::fflush(stdout);

    std::string pending;
    bool done = false;
    while (!done) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {sfd, POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents & POLLIN) break;  // SIGTERM or SIGINT: close like a window
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of input
        pending.append(buf, static_cast<std::size_t>(got));
        std::size_t nl;
        // One read may hold several lines or part of one: "a\nb" answers "a" and keeps "b" until
        // its newline arrives.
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
    }
    ::close(sfd);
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

// Threads inherit the mask of their creator, so calling this first keeps the signals from ending
// the process through another thread.
void blockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace halvane::platform
