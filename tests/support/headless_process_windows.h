/*
 * Launches a child program with redirected standard handles and talks to it in lines. start() and
 * runToExit() both go through spawn(), which prepares the root, environment, pipes and stderr
 * file, and then readLine() waits for the first output line. No thread reads in the background:
 * output moves from the pipe into pending_ while a method of the object is reading, and readLine()
 * cuts lines from there. Ending the child leads to wait(), which collects the exit code and clears
 * process_, so later calls return the stored status.
 */
#pragma once
// Test support, Windows build: runs the real program start-up (halvane-headless.exe) in a private
// temporary profile. The same interface as headless_process.h on Linux:
//
//   auto app = halvane::testing::HeadlessProcess::start();   // throws std::runtime_error on failure
//   app.port(); app.token(); app.base();                     // parsed from the address line
//   app.command("fail-writes on");                           // -> "ok"
//   int status = app.stop();                                 // closes stdin, waits, exit status
//   app.stderrText();                                        // everything written to stderr
//
// Environment of the child: the parent's, with APPDATA and LOCALAPPDATA pointed into the
// temporary root (root\appdata, root\local); `Options::env` overrides (std::nullopt removes a
// variable, an empty text sets it empty). terminate() ends the program like a closed window
// (stdin closes): Windows has no SIGTERM. The destructor kills a process still running and
// removes a root it created.
#include <windows.h>

#include <chrono>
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

namespace halvane::testing {

namespace windows_detail {

// The first call measures and the second converts. An explicit length is passed, so no terminator
// is counted. The empty case returns early because MultiByteToWideChar rejects a length of zero.
inline std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// The last two arguments must be null for CP_UTF8, or the call fails.
inline std::string narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Environment names are case-insensitive on Windows.
struct NoCaseLess {
  // "Path" and "PATH" compare as equal, so setting APPDATA in spawn() replaces an inherited
  // variable spelt in another case instead of adding a second one.
  bool operator()(const std::wstring& a, const std::wstring& b) const { return ::_wcsicmp(a.c_str(), b.c_str()) < 0; }
};

// The folder of the running test program: the programs under test are built beside it.
inline std::filesystem::path programFolder() {
  wchar_t buf[MAX_PATH * 4];
  DWORD n = ::GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::filesystem::path(std::wstring(buf, n)).parent_path();
}

}  // namespace windows_detail

// Wine answers some calls differently from Windows (see the tests that ask).
inline bool underWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function; the one in Windows does not.
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

inline std::string defaultHeadlessPath() {
  return (windows_detail::programFolder() / L"halvane-headless.exe").string();
}

// A fresh private temporary folder, removed by the caller.
inline std::filesystem::path makeTempRoot(std::string_view tag = "halvane-test") {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    // The process id separates test programs running at once, and the attempt number changes the
    // name on each retry. A counter of 1000000010 contributes 3.
    std::filesystem::path candidate =
        base / (std::string(tag) + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
                std::to_string(static_cast<unsigned long long>(t.QuadPart) % 1000000007ULL) + "-" + std::to_string(attempt));
    // Creation fails on an existing folder, so success proves that the folder is new. An error
    // other than a name clash would repeat, so it ends the loop.
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder in " + base.string());
}

// The exit status of a process ended by kill(), as on Linux (128 + SIGKILL).
inline constexpr int kKilledStatus = 137;

struct HeadlessOptions {
  std::filesystem::path root;  // empty: a new temporary root, removed by the destructor
  std::map<std::string, std::optional<std::string>> env;  // overrides after the defaults
  std::string program = defaultHeadlessPath();
  std::chrono::milliseconds startTimeout{30'000};
};

class HeadlessProcess {
 public:
  using Options = HeadlessOptions;

  struct Exit {
    int status = -1;
    std::string stdoutText;
    std::string stderrText;
  };

  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;
  // The members start at their defaults and are then swapped, which leaves the source with null
  // handles and no root to remove.
  HeadlessProcess(HeadlessProcess&& o) noexcept { *this = std::move(o); }
  // The swap hands this object's former process and root to the source, whose destructor then ends
  // and removes them.
  HeadlessProcess& operator=(HeadlessProcess&& o) noexcept {
    std::swap(process_, o.process_);
    std::swap(pid_, o.pid_);
    std::swap(stdin_, o.stdin_);
    std::swap(stdout_, o.stdout_);
    std::swap(root_, o.root_);
    std::swap(ownsRoot_, o.ownsRoot_);
    std::swap(address_, o.address_);
    std::swap(port_, o.port_);
    std::swap(token_, o.token_);
    std::swap(pending_, o.pending_);
    std::swap(exitStatus_, o.exitStatus_);
    return *this;
  }
  // The process must be gone before the folder is removed, because Windows refuses to delete a
  // file that is held open without delete sharing, as stderr.txt is. Removal errors go into ec, so
  // nothing is thrown from here.
  ~HeadlessProcess() {
    if (process_) {
      ::TerminateProcess(process_, 137);
      ::WaitForSingleObject(process_, 10'000);
      ::CloseHandle(process_);
    }
    closeHandle(stdin_);
    closeHandle(stdout_);
    if (ownsRoot_ && !root_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_, ec);
    }
  }

  static HeadlessProcess start(Options options = {}) {
    HeadlessProcess p;
    p.spawn(options);
    std::optional<std::string> line = p.readLine(options.startTimeout);
    if (!line) {
      // Gives a failing child time to finish, so that the message can hold its exit code. The
      // stderr text must be read before p is destroyed, since that removes a temporary root.
      int st = p.wait(std::chrono::milliseconds(5000));
      throw std::runtime_error("halvane-headless printed no address (exit " + std::to_string(st) +
                               "): " + p.stderrText());
    }
    p.address_ = *line;
    // Group 1 is the port and group 2 the token of 64 lower-case hex digits. The carriage return
    // is already gone from the line.
    static const std::regex kAddress(R"(^http://127\.0\.0\.1:(\d+)/\?desktop=1&native=1#session=([0-9a-f]{64})$)");
    std::smatch m;
    if (!std::regex_match(p.address_, m, kAddress)) throw std::runtime_error("unexpected address line: " + p.address_);
    p.port_ = std::stoi(m[1].str());
    p.token_ = m[2].str();
    return p;
  }

  // The timeout applies twice, first to the address line and then to the end of the process, so a
  // silent child can take 60 seconds with the default.
  static Exit runToExit(Options options = {}, std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000)) {
    HeadlessProcess p;
    p.spawn(options);
    Exit e;
    std::optional<std::string> line = p.readLine(timeout);
    if (line) e.stdoutText = *line + "\n";
    e.status = p.stop(timeout);
    e.stdoutText += p.pending_;
    e.stderrText = p.stderrText();
    return e;
  }

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& root() const { return root_; }
  // Follows the APPDATA value that spawn() sets by default; an override of it in Options::env is
  // not reflected here.
  std::filesystem::path dataDir() const { return root_ / "appdata" / "KAVEL" / "Halvane-Preview"; }
  std::filesystem::path storePath() const { return dataDir() / "assessment_data.bin"; }
  DWORD pid() const { return pid_; }
  // Stays true for a child that has ended by itself until wait() collects it.
  bool running() const { return process_ != nullptr; }

  // Takes the oldest unread line as the answer, so the pairing holds while the child prints
  // exactly one line per command.
  std::string command(std::string_view line, std::chrono::milliseconds timeout = std::chrono::milliseconds(20'000)) {
    std::string text = std::string(line) + "\n";
    DWORD written = 0;
    if (!stdin_ || !::WriteFile(stdin_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
      throw std::runtime_error("cannot write command to halvane-headless");
    }
    std::optional<std::string> answer = readLine(timeout);
    if (!answer) throw std::runtime_error("no answer to command: " + std::string(line));
    return *answer;
  }

  int stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000)) {
    closeHandle(stdin_);
    return wait(timeout);
  }

  // Ends the process outright (TerminateProcess) and waits; kKilledStatus.
  int kill(std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000)) {
    // The second argument becomes the exit code that wait() reads back.
    if (process_) ::TerminateProcess(process_, kKilledStatus);
    return wait(timeout);
  }

  int terminate(std::chrono::milliseconds timeout = std::chrono::milliseconds(30'000)) { return stop(timeout); }

  int wait(std::chrono::milliseconds timeout) {
    if (!process_) return exitStatus_;
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The 10 ms wait is also the pause of this loop.
      if (::WaitForSingleObject(process_, 10) == WAIT_OBJECT_0) break;
      // A child blocked on a full output pipe could not exit, so the pipe is emptied while
      // waiting.
      drainStdout();
      if (std::chrono::steady_clock::now() >= until) {
        ::TerminateProcess(process_, 137);
        ::WaitForSingleObject(process_, 10'000);
        break;
      }
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    ::CloseHandle(process_);
    process_ = nullptr;
    // Output written just before the exit is still in the pipe after the process has gone.
    drainStdout();
    exitStatus_ = static_cast<int>(code);
    return exitStatus_;
  }

  std::string stderrText() const {
    std::ifstream in(root_ / "stderr.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    // Text written through the C runtime in text mode ends lines with CR LF.
    std::string out;
    // Drops a CR only before LF: "a\r\nb" becomes "a\nb", while a lone CR stays.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
      out += s[i];
    }
    return out;
  }

  // Returns a copy and consumes nothing, so readLine() can still deliver the same lines.
  std::string unreadStdout() {
    drainStdout();
    return pending_;
  }

 private:
  HeadlessProcess() = default;

  // Clearing the caller's handle makes a second close harmless, as when stop() is followed by the
  // destructor.
  static void closeHandle(HANDLE& h) {
    if (h) ::CloseHandle(h);
    h = nullptr;
  }

  void spawn(const Options& options) {
    using namespace windows_detail;
    if (options.root.empty()) {
      root_ = makeTempRoot();
      ownsRoot_ = true;
    } else {
      root_ = options.root;
      std::filesystem::create_directories(root_);
    }
    std::map<std::wstring, std::optional<std::wstring>, NoCaseLess> env;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
      // The block is a run of zero-terminated strings closed by an empty one.
      for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        std::wstring kv = e;
        // For "=C:=C:\work" the search finds index 3, giving the name "=C:" and the value
        // "C:\work".
        auto eq = kv.find(L'=', 1);  // names like "=C:" start with '='
        if (eq != std::wstring::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
      }
      ::FreeEnvironmentStringsW(block);
    }
    env[L"APPDATA"] = (root_ / "appdata").wstring();
    env[L"LOCALAPPDATA"] = (root_ / "local").wstring();
    for (const auto& [k, v] : options.env) {
      // An entry without a value stays in the map and is skipped below, which removes an inherited
      // variable.
      env[widen(k)] = v ? std::optional<std::wstring>(widen(*v)) : std::nullopt;
    }
    std::wstring block;
    for (const auto& [k, v] : env) {
      if (v) block += k + L"=" + *v + L'\0';
    }
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Both ends of each pipe start inheritable, and the parent's ends are then excluded. If the
    // child inherited inWrite, closing stdin_ here would not give it end of input.
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) || !::CreatePipe(&outRead, &outWrite, &inherit, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    std::filesystem::path errPath = root_ / "stderr.txt";
    // The sharing flags let stderrText() read the file while the child still holds it open.
    HANDLE errFile = ::CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (errFile == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + errPath.string());

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errFile;
    PROCESS_INFORMATION pi{};
    std::wstring program = std::filesystem::path(options.program).wstring();
    // The quotes keep a path with spaces as one argument. CreateProcessW may write to this buffer,
    // so it cannot be a constant.
    std::wstring commandLine = L"\"" + program + L"\"";
    BOOL created = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                    CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr, &si, &pi);
    // Taken before the CloseHandle calls, which could overwrite it. Those calls drop the parent's
    // copies of the child's ends; with outWrite still open, the pipe would not report its end when
    // the child exits.
    DWORD err = ::GetLastError();
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    ::CloseHandle(errFile);
    // Stored before the failure check, so the destructor closes both pipes when the start fails.
    stdin_ = inWrite;
    stdout_ = outRead;
    if (!created) throw std::runtime_error("cannot start " + options.program + ": error " + std::to_string(err));
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }

  // Reads what is waiting on the program's standard output without blocking.
  bool readAvailable() {
    if (!stdout_) return false;
    DWORD avail = 0;
    if (!::PeekNamedPipe(stdout_, nullptr, 0, nullptr, &avail, nullptr)) {
      closeHandle(stdout_);  // the program closed its end
      return false;
    }
    if (avail == 0) return false;
    // Asking for no more than the waiting bytes keeps ReadFile from blocking.
    std::vector<char> buf(avail);
    DWORD got = 0;
    if (!::ReadFile(stdout_, buf.data(), avail, &got, nullptr) || got == 0) {
      closeHandle(stdout_);
      return false;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (buf[i] != '\r') pending_ += buf[i];
    }
    return true;
  }

  void drainStdout() {
    while (readAvailable()) {
    }
  }

  std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Buffered text is checked before the pipe and the deadline, so lines received earlier are
      // still delivered after the child has closed its output. An unfinished last line stays in
      // pending_.
      auto nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      if (!stdout_) return std::nullopt;
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      if (!readAvailable()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Owned; null before spawn() succeeds and after wait() has collected the exit code.
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HANDLE stdin_ = nullptr;
  HANDLE stdout_ = nullptr;
  std::filesystem::path root_;
  // True only for a root made by spawn(); a root given by the caller is left in place.
  bool ownsRoot_ = false;
  std::string address_;
  int port_ = 0;
  std::string token_;
  std::string pending_;
  // Remains -1 until wait() has seen the process end.
  int exitStatus_ = -1;
};

}  // namespace halvane::testing
