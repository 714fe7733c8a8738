#pragma once
// Test support: runs the real program start-up (halvane-headless) in a private temporary profile.
//
//   auto app = halvane::testing::HeadlessProcess::start();   // throws std::runtime_error on failure
//   app.port(); app.token(); app.base();                     // parsed from the address line
//   app.command("fail-writes on");                           // -> "ok"
//   int status = app.stop();                                 // closes stdin, waits, exit status
//   app.stderrText();                                        // everything written to stderr
//
// Environment of the child: the parent's, with APPDATA, LOCALAPPDATA, HOME, XDG_CONFIG_HOME and
// XDG_DATA_HOME pointed into the temporary root (root/appdata, root/local, root/home,
// root/config, root/data); `Options::env` overrides (std::nullopt unsets a variable).
// Two processes can share one profile by passing the first one's root in Options::root.
// The destructor kills a process still running (SIGKILL) and removes a root it created.
#if defined(_WIN32)
#include "headless_process_windows.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace halvane::testing {

#ifdef HALVANE_HEADLESS_PATH
inline constexpr const char* kHeadlessPath = HALVANE_HEADLESS_PATH;
#else
inline constexpr const char* kHeadlessPath = "halvane-headless";
#endif

// A fresh private temporary folder (0700), removed by the caller.
inline std::filesystem::path makeTempRoot(std::string_view tag = "halvane-test") {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  return std::filesystem::path(buf.data());
}

// The exit status of a process ended by kill().
inline constexpr int kKilledStatus = 128 + SIGKILL;

struct HeadlessOptions {
  std::filesystem::path root;  // empty: a new temporary root, removed by the destructor
  std::map<std::string, std::optional<std::string>> env;  // overrides after the defaults
  std::string program = kHeadlessPath;
  std::chrono::milliseconds startTimeout{15'000};
};

class HeadlessProcess {
 public:
  using Options = HeadlessOptions;

  // Outcome of a process that was expected to end by itself (a refused start-up).
  struct Exit {
    int status = -1;  // exit status, or 128 + signal
    std::string stdoutText;
    std::string stderrText;
  };

  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;
  HeadlessProcess(HeadlessProcess&& o) noexcept { *this = std::move(o); }
  HeadlessProcess& operator=(HeadlessProcess&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(stdinFd_, o.stdinFd_);
    std::swap(stdoutFd_, o.stdoutFd_);
    std::swap(root_, o.root_);
    std::swap(ownsRoot_, o.ownsRoot_);
    std::swap(address_, o.address_);
    std::swap(port_, o.port_);
    std::swap(token_, o.token_);
    std::swap(pending_, o.pending_);
    std::swap(exitStatus_, o.exitStatus_);
    return *this;
  }
  ~HeadlessProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
    }
    closeFd(stdinFd_);
    closeFd(stdoutFd_);
    if (ownsRoot_ && !root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }

  // Starts the program and waits for its address line. Throws std::runtime_error (with the
  // program's stderr) when it ends or stays silent instead.
  static HeadlessProcess start(Options options = {}) {
    HeadlessProcess p;
    p.spawn(options);
    std::optional<std::string> line = p.readLine(options.startTimeout);
    if (!line) {
      int st = p.wait(std::chrono::milliseconds(2000));
      throw std::runtime_error("halvane-headless printed no address (exit " + std::to_string(st) +
                               "): " + p.stderrText());
    }
    p.address_ = *line;
    static const std::regex kAddress(R"(^http://127\.0\.0\.1:(\d+)/\?desktop=1&native=1#session=([0-9a-f]{64})$)");
    std::smatch m;
    if (!std::regex_match(p.address_, m, kAddress)) {
      throw std::runtime_error("unexpected address line: " + p.address_);
    }
    p.port_ = std::stoi(m[1].str());
    p.token_ = m[2].str();
    return p;
  }

  // Runs the program to its end with stdin closed (for start-ups that must fail).
  static Exit runToExit(Options options = {}, std::chrono::milliseconds timeout = std::chrono::milliseconds(15'000)) {
    HeadlessProcess p;
    p.spawn(options);
    Exit e;
    // The program may start after all: then closing stdin makes it end like a closed window.
    std::optional<std::string> line = p.readLine(timeout);
    if (line) e.stdoutText = *line + "\n";
    e.status = p.stop(timeout);
    e.stdoutText += p.pending_;
    e.stderrText = p.stderrText();
    return e;
  }

  const std::string& address() const { return address_; }  // the whole first line
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path dataDir() const { return root_ / "appdata" / "KAVEL" / "Halvane-Preview"; }
  std::filesystem::path storePath() const { return dataDir() / "assessment_data.bin"; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Sends one command line and returns the answer line. Throws when no answer comes.
  std::string command(std::string_view line, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000)) {
    std::string text = std::string(line) + "\n";
    if (stdinFd_ < 0 || ::write(stdinFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("cannot write command to halvane-headless");
    }
    std::optional<std::string> answer = readLine(timeout);
    if (!answer) throw std::runtime_error("no answer to command: " + std::string(line));
    return *answer;
  }

  // Closes stdin (the "window closes") and waits; returns the exit status (128 + signal when
  // killed). After `timeout` the process is killed.
  int stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(15'000)) {
    closeFd(stdinFd_);
    return wait(timeout);
  }

  // Kills the process outright (SIGKILL) and waits; kKilledStatus.
  int kill(std::chrono::milliseconds timeout = std::chrono::milliseconds(15'000)) {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    return wait(timeout);
  }

  // Sends SIGTERM and waits.
  int terminate(std::chrono::milliseconds timeout = std::chrono::milliseconds(15'000)) {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return wait(timeout);
  }

  // Waits for the end; kills the process after `timeout`. Returns the exit status.
  int wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return exitStatus_;
    auto until = std::chrono::steady_clock::now() + timeout;
    int st = 0;
    for (;;) {
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) return exitStatus_;
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        break;
      }
      drainStdout();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    drainStdout();
    exitStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return exitStatus_;
  }

  // Everything the program wrote to standard error so far.
  std::string stderrText() const {
    std::ifstream in(root_ / "stderr.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Standard output not yet consumed as an address or command answer.
  std::string unreadStdout() {
    drainStdout();
    return pending_;
  }

 private:
  HeadlessProcess() = default;

  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  void spawn(const Options& options) {
    if (options.root.empty()) {
      root_ = makeTempRoot();
      ownsRoot_ = true;
    } else {
      root_ = options.root;
      std::filesystem::create_directories(root_);
    }
    std::map<std::string, std::optional<std::string>> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["APPDATA"] = (root_ / "appdata").string();
    env["LOCALAPPDATA"] = (root_ / "local").string();
    env["HOME"] = (root_ / "home").string();
    env["XDG_CONFIG_HOME"] = (root_ / "config").string();
    env["XDG_DATA_HOME"] = (root_ / "data").string();
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) {
      if (v) envStrings.push_back(k + "=" + *v);
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string errPath = (root_ / "stderr.txt").string();
    int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errFd < 0) throw std::runtime_error("cannot create " + errPath);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::string program = options.program;
    char* argv[] = {program.data(), nullptr};
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(errFd);
    stdinFd_ = in[1];
    stdoutFd_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
  }

  void drainStdout() {
    if (stdoutFd_ < 0) return;
    for (;;) {
      pollfd pfd{stdoutFd_, POLLIN, 0};
      if (::poll(&pfd, 1, 0) <= 0) return;
      char buf[4096];
      ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
      if (n <= 0) {
        closeFd(stdoutFd_);
        return;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      if (stdoutFd_ < 0) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd pfd{stdoutFd_, POLLIN, 0};
      int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::read(stdoutFd_, buf, sizeof buf);
      if (n <= 0) {
        closeFd(stdoutFd_);
        continue;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::filesystem::path root_;
  bool ownsRoot_ = false;
  std::string address_;
  int port_ = 0;
  std::string token_;
  std::string pending_;
  int exitStatus_ = -1;
};

}  // namespace halvane::testing
#endif  // !_WIN32
