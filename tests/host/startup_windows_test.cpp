// Start-up of the Windows build: the data folder from APPDATA only, the unshared profile lock, and
// the real halvane.exe with its WebView2 host, run from a folder of its own with no loader, a
// damaged one, or the test loader (fixtures/fake_webview2_loader.cpp) in each of its behaviours.
// Every refused start must show the start-up error box and end with status 1.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_process.h"
#include "support/http_client.h"

namespace halvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string kStartError = "OASIS-E2 could not start: ";
const std::string kWindowError = kStartError + "open embedded WebView2 window: ";

bool underWineWithoutDisplay() {
  const char* display = std::getenv("DISPLAY");
  return underWine() && (!display || !*display);
}

TEST(WindowsStartup, RefusesWithoutAppDataAndCreatesNothing) {
  for (auto value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    HeadlessProcess::Options o;
    o.env = {{"APPDATA", value}};
    auto e = HeadlessProcess::runToExit(o);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.stderrText,
              kStartError + "Windows APPDATA is unavailable; refusing to use a shared temporary data directory\n");
    EXPECT_EQ(e.stdoutText, "");
  }
}

TEST(WindowsStartup, SecondInstanceIsRefusedAndTheLockOutlivesTheProcess) {
  auto first = HeadlessProcess::start();
  HeadlessProcess::Options same;
  same.root = first.root();
  auto second = HeadlessProcess::runToExit(same);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.stderrText, kStartError +
                                   "Cannot open exclusive workspace lock. Close other OASIS-E2 instances or check "
                                   "profile permissions.\n");
  // The first instance is unaffected and stops cleanly.
  EXPECT_EQ(apiCall(first.port(), first.token(), "ping").body, "{\"ok\":true}\n");
  EXPECT_EQ(first.stop(), 0);
  EXPECT_TRUE(fs::exists(first.dataDir() / "workspace.lock"));
  auto third = HeadlessProcess::start(same);
  EXPECT_EQ(apiCall(third.port(), third.token(), "ping").body, "{\"ok\":true}\n");
  EXPECT_EQ(third.stop(), 0);
}

// Watches for the start-up error box (any process), records its text and presses OK, so a test
// with a display is never left waiting on a modal box.
class ErrorBoxWatcher {
 public:
  ErrorBoxWatcher() : thread_([this] { watch(); }) {}
  ~ErrorBoxWatcher() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

 private:
  void watch() {
    while (!stop_) {
      HWND box = ::FindWindowW(L"#32770", L"OASIS-E2 could not start");
      if (box && box != answered_) {
        answered_ = box;
        wchar_t text[4096] = {};
        ::GetDlgItemTextW(box, 0xFFFF, text, 4096);
        {
          std::lock_guard<std::mutex> l(mu_);
          seen_.push_back(fs::path(std::wstring(text)).string());
        }
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  HWND answered_ = nullptr;  // a box already answered may stay a moment until it closes
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> seen_;
  std::thread thread_;
};

struct ProgramRun {
  HeadlessProcess::Exit exit;
  std::vector<std::string> log;  // the test loader's calls, in order
  fs::path root;
};

// Copies halvane.exe into a fresh folder (with `loader` as its WebView2Loader.dll when given)
// and runs it to its end in a private profile.
ProgramRun runProgram(const std::string& loader, const std::string& mode,
                      std::map<std::string, std::optional<std::string>> env = {}) {
  fs::path built = windows_detail::programFolder();
  fs::path folder = makeTempRoot("halvane-program");
  fs::copy_file(built / "halvane.exe", folder / "halvane.exe");
  if (!loader.empty()) fs::copy_file(built / loader, folder / "WebView2Loader.dll");
  HeadlessProcess::Options o;
  o.program = (folder / "halvane.exe").string();
  o.env = std::move(env);
  o.env["HALVANE_FAKE_WEBVIEW2"] = mode;
  o.env["HALVANE_FAKE_WEBVIEW2_LOG"] = (folder / "loader.log").string();
  o.root = folder / "profile";
  ProgramRun run;
  run.exit = HeadlessProcess::runToExit(o, std::chrono::milliseconds(60'000));
  run.root = o.root;
  std::ifstream in(folder / "loader.log");
  for (std::string line; std::getline(in, line);) run.log.push_back(line);
  // The program has ended: its folder can go.
  std::error_code ec;
  for (int i = 0; i < 50 && fs::remove_all(folder, ec) == static_cast<std::uintmax_t>(-1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return run;
}

TEST(WindowsProgram, WithoutTheLoaderNamesItsFullPathAndExitsWithOne) {
  ErrorBoxWatcher boxes;
  fs::path folder = makeTempRoot("halvane-program");
  fs::copy_file(windows_detail::programFolder() / "halvane.exe", folder / "halvane.exe");
  HeadlessProcess::Options o;
  o.program = (folder / "halvane.exe").string();
  o.root = folder / "profile";
  auto e = HeadlessProcess::runToExit(o, std::chrono::milliseconds(60'000));
  // What the program itself sees as its folder (a test under Wine sees it through a drive letter).
  wchar_t full[MAX_PATH];
  ::GetFullPathNameW((folder / "WebView2Loader.dll").c_str(), MAX_PATH, full, nullptr);
  std::string expected = kWindowError +
                         "WebView2Loader.dll is missing. Use Setup.exe to install the official Microsoft loader next "
                         "to the program (" +
                         fs::path(full).string() + "): ";
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.stderrText.rfind(expected, 0), 0u) << e.stderrText;
  EXPECT_GT(e.stderrText.size(), expected.size() + 1) << "the system's reason follows the path";
  if (!underWineWithoutDisplay()) {
    auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0] + "\n", e.stderrText.substr(kStartError.size()));
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}

TEST(WindowsProgram, EveryWebView2FailureReachesTheErrorBox) {
  if (underWineWithoutDisplay()) GTEST_SKIP() << "Wine needs a display (xvfb-run) to create the window";
  struct Case {
    const char* loader;
    const char* mode;
    std::map<std::string, std::optional<std::string>> env;
    std::string message;  // after kWindowError; a prefix when it ends with ": "
  } cases[] = {
      {"fake_webview2_loader_no_entry.dll", "ok", {}, "invalid Microsoft WebView2Loader.dll: "},
      {"fake_webview2_loader.dll", "refuse", {},
       "start WebView2 Runtime (0x80070002). Install the Evergreen WebView2 Runtime from Microsoft"},
      {"fake_webview2_loader.dll", "environment-fails", {},
       "WebView2 environment initialization failed (0x80004005); install Microsoft WebView2 Runtime"},
      {"fake_webview2_loader.dll", "controller-fails", {}, "WebView2 controller initialization failed: 0x80004004"},
      {"fake_webview2_loader.dll", "navigate-fails", {}, "navigate to local OASIS-E2 interface failed: 0x80070057"},
      {"fake_webview2_loader.dll", "ok", {{"LOCALAPPDATA", ""}},
       "Windows LOCALAPPDATA is unavailable; refusing to store WebView2 profile in a shared temporary directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.loader) + " " + c.mode);
    ErrorBoxWatcher boxes;
    auto run = runProgram(c.loader, c.mode, c.env);
    EXPECT_EQ(run.exit.status, 1);
    std::string text = run.exit.stderrText;
    ASSERT_EQ(text.rfind(kWindowError, 0), 0u) << text;
    std::string message = text.substr(kWindowError.size());
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.message + "\n");
    }
    auto seen = boxes.seen();
    ASSERT_EQ(seen.size(), 1u) << "one error box";
    EXPECT_EQ(seen[0] + "\n", text.substr(kStartError.size()));
  }
}

TEST(WindowsProgram, NavigatesTheControlAndReleasesEverythingWhenTheWindowCloses) {
  if (underWineWithoutDisplay()) GTEST_SKIP() << "Wine needs a display (xvfb-run) to create the window";
  auto run = runProgram("fake_webview2_loader.dll", "ok");
  EXPECT_EQ(run.exit.status, 0) << run.exit.stderrText;
  EXPECT_EQ(run.exit.stderrText, "");
  fs::path profile = run.root / "local" / "KAVEL" / "OASIS-E2" / "WebView2Profile";
  EXPECT_TRUE(fs::is_directory(profile));

  // Window messages (focus, moves) may come between the steps; the steps keep their order.
  std::vector<std::string> steps;
  for (const auto& line : run.log) {
    if (line != "move-focus 0" && line != "notify-moved" && line != "put-bounds client") steps.push_back(line);
  }
  wchar_t full[MAX_PATH];
  ::GetFullPathNameW(profile.c_str(), MAX_PATH, full, nullptr);
  const std::string handler = " qi-unknown 0x00000000 self qi-other 0x80004002 null qi-no-out 0x80004003 "
                              "qi-no-iid 0x80004002 counts 1 2 1";
  ASSERT_GE(steps.size(), 14u) << ::testing::PrintToString(run.log);
  EXPECT_EQ(steps[0], "create-environment browser (null) options none data " + fs::path(full).string());
  EXPECT_EQ(steps[1], "handler environment" + handler);
  EXPECT_EQ(steps[2], "addref environment");
  EXPECT_EQ(steps[3], "create-controller parent window visible");
  EXPECT_EQ(steps[4], "environment-invoke 0x00000000");
  EXPECT_EQ(steps[5], "handler controller" + handler);
  EXPECT_EQ(steps[6], "addref controller");
  EXPECT_EQ(steps[7], "get-webview");
  EXPECT_EQ(steps[8], "put-visible 1");
  EXPECT_TRUE(std::regex_match(steps[9], std::regex(R"(navigate http://127\.0\.0\.1:\d+/\?desktop=1&native=1#session=[0-9a-f]{64})")))
      << steps[9];
  EXPECT_EQ(steps[10], "controller-invoke 0x00000000");
  EXPECT_EQ(steps[11], "closing window");
  std::vector<std::string> teardown(steps.end() - 4, steps.end());
  EXPECT_EQ(teardown, (std::vector<std::string>{"close controller", "release webview", "release controller",
                                                "release environment"}));
  EXPECT_NE(std::find(run.log.begin(), run.log.end(), "put-bounds client"), run.log.end());
  for (const auto& line : run.log) EXPECT_EQ(line.find("unexpected"), std::string::npos) << line;
}

}  // namespace
}  // namespace halvane::testing
