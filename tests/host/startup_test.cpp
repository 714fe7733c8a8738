// The real start-up, run as a separate process (halvane-headless, and the product itself where
// it must refuse to start without a display).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>

#include "platform/platform.h"
#include "support/headless_process.h"
#include "support/http_client.h"

namespace {

using halvane::testing::apiCall;
using halvane::testing::HeadlessProcess;
using halvane::testing::httpRequest;
namespace fs = std::filesystem;

const std::string kNoDataDir =
    "OASIS-E2 could not start: User data directory is unavailable (APPDATA, XDG_DATA_HOME and HOME are unset); "
    "refusing to use a shared temporary data directory\n";
const std::string kLockMessage =
    "Cannot open exclusive workspace lock. Close other OASIS-E2 instances or check profile permissions.";

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every path under `root` (relative), for "nothing was written" checks.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Startup, RefusesWithoutAnyUserDataDirectory) {
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    HeadlessProcess::Options o;
    o.env = {{"APPDATA", value}, {"XDG_DATA_HOME", value}, {"HOME", value}};
    auto e = HeadlessProcess::runToExit(o);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.stdoutText, "");
    EXPECT_EQ(e.stderrText, kNoDataDir);
  }
  // Nothing but the test's own stderr capture was created anywhere in the profile root.
  HeadlessProcess::Options o;
  o.root = halvane::testing::makeTempRoot();
  o.env = {{"APPDATA", ""}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", ""}};
  auto e = HeadlessProcess::runToExit(o);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(tree(o.root), std::set<std::string>{"stderr.txt"});
  fs::remove_all(o.root);
}

TEST(Startup, RunsInAPrivateDataFolderAndStopsCleanly) {
  auto app = HeadlessProcess::start();
  EXPECT_TRUE(std::regex_match(app.address(),
                               std::regex(R"(http://127\.0\.0\.1:[0-9]+/\?desktop=1&native=1#session=[0-9a-f]{64})")));
  EXPECT_EQ(modeOf(app.root() / "appdata/KAVEL"), 0700u);
  EXPECT_EQ(modeOf(app.dataDir()), 0700u);
  EXPECT_EQ(modeOf(app.dataDir() / "workspace.lock"), 0600u);
  // Start-up does not read or create the store file.
  EXPECT_EQ(tree(app.dataDir()), std::set<std::string>{"workspace.lock"});
  EXPECT_EQ(app.command("ping"), "ok");
  EXPECT_EQ(app.command("bogus").rfind("unknown command", 0), 0u);
  EXPECT_EQ(httpRequest(app.port(), "GET", "/").status, 200);
  EXPECT_EQ(app.stop(), 0);
  EXPECT_EQ(app.stderrText(), "");
  EXPECT_TRUE(fs::exists(app.dataDir() / "workspace.lock"));

  // The next start opens the same lock again; port and token differ.
  HeadlessProcess::Options o;
  o.root = app.root();
  auto again = HeadlessProcess::start(o);
  EXPECT_NE(again.token(), app.token());
  EXPECT_EQ(again.terminate(), 0);  // SIGTERM closes like the window
}

TEST(Startup, FallsBackToXdgDataHome) {
  HeadlessProcess::Options o;
  o.env = {{"APPDATA", std::nullopt}};
  auto app = HeadlessProcess::start(o);
  EXPECT_TRUE(fs::exists(app.root() / "data/KAVEL/Halvane-Preview/workspace.lock"));
  EXPECT_FALSE(fs::exists(app.root() / "appdata"));
  EXPECT_EQ(app.stop(), 0);
}

TEST(Startup, SecondInstanceIsRefusedAndTheFirstKeepsRunning) {
  auto first = HeadlessProcess::start();
  // A temporary copy of a write that may be under way in the first instance: not the second's to remove.
  std::ofstream(first.dataDir() / ".oasis-4242.tmp") << "in flight";
  auto before = tree(first.root() / "appdata");
  HeadlessProcess::Options o;
  o.root = first.root();
  auto second = HeadlessProcess::runToExit(o);
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.stderrText, "OASIS-E2 could not start: " + kLockMessage + "\n");
  EXPECT_EQ(tree(first.root() / "appdata"), before);
  auto r = apiCall(first.port(), first.token(), "ping", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(first.command("ping"), "ok");
  EXPECT_EQ(first.stop(), 0);
}

TEST(Startup, RemovesTemporaryCopiesLeftByKilledWrites) {
  auto first = HeadlessProcess::start();  // owns the root until the end of the test
  HeadlessProcess::Options o;
  o.root = first.root();
  auto saved = apiCall(first.port(), first.token(), "save_settings", R"({"agency":"Kept","ccn":""})");
  ASSERT_NE(saved.body.find("\"ok\":true"), std::string::npos) << saved.body;
  EXPECT_EQ(first.stop(), 0);
  const fs::path dir = o.root / "appdata/KAVEL/Halvane-Preview";
  for (const char* orphan : {".oasis-123.tmp", ".oasis-9876543210.tmp"}) std::ofstream(dir / orphan) << "old copy";
  fs::create_symlink(dir / "assessment_data.bin", dir / ".oasis-55.tmp");
  // Names that only look alike, and a folder, are not the store's temporary copies.
  for (const char* other : {"notes.oasis-1.tmp", ".oasis-1.tmp.bak", ".oasis-.tmp", "x.tmp"}) std::ofstream(dir / other) << "x";
  fs::create_directory(dir / ".oasis-7.tmp");

  auto second = HeadlessProcess::start(o);
  EXPECT_EQ(second.command("ping"), "ok");
  EXPECT_EQ(tree(dir), (std::set<std::string>{"assessment_data.bin", "workspace.lock", "notes.oasis-1.tmp",
                                              ".oasis-1.tmp.bak", ".oasis-.tmp", "x.tmp", ".oasis-7.tmp"}));
  auto state = apiCall(second.port(), second.token(), "get_state", "");
  EXPECT_NE(state.body.find("Kept"), std::string::npos) << "the link's target, the store, is untouched";
  EXPECT_EQ(second.stop(), 0);
}

TEST(Startup, UnreadableStoreIsNeverOverwritten) {
  auto app = HeadlessProcess::start();
  {
    std::ofstream(app.storePath(), std::ios::binary);  // zero bytes
  }
  auto state = apiCall(app.port(), app.token(), "get_state", "");
  EXPECT_NE(state.body.find("unable to decrypt local data for this user account (no data was overwritten): "
                            "empty cryptographic input"),
            std::string::npos)
      << state.body;
  auto save = apiCall(app.port(), app.token(), "save_settings", R"({"agency":"A","ccn":"1"})");
  EXPECT_NE(save.body.find("\"ok\":false"), std::string::npos) << save.body;
  EXPECT_EQ(fs::file_size(app.storePath()), 0u);
  EXPECT_EQ(tree(app.dataDir()), (std::set<std::string>{"assessment_data.bin", "workspace.lock"}));
  EXPECT_EQ(app.stop(), 0);
}

// A store file is outside input too (a restored backup lands there): hostile nesting in a validly
// encrypted file is refused like any other malformed content, and the server stays up.
TEST(Startup, DeeplyNestedStoreIsRefusedWithoutACrash) {
  auto app = HeadlessProcess::start();
  // Kept whole and written back by the store, so a recursive walk over it would overflow the stack.
  std::string nested = R"({"syntheticLifecycleLab":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  std::string blob;
  {
    // Protect under the same per-user key the program uses: the key lives under its config folder.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", (app.root() / "config").c_str(), 1);
    auto sealed = halvane::platform::defaultPlatform().protect(nested, halvane::platform::kStoreDescription);
    if (before) ::setenv("XDG_CONFIG_HOME", before->c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(sealed) << sealed.error().message;
    blob = *sealed;
  }
  std::ofstream(app.storePath(), std::ios::binary) << blob;
  for (int i = 0; i < 2; ++i) {
    auto state = apiCall(app.port(), app.token(), "get_state", "");
    EXPECT_EQ(state.status, 200);
    EXPECT_NE(state.body.find("invalid encrypted data format (not overwritten): "), std::string::npos) << state.body.substr(0, 300);
  }
  EXPECT_EQ(app.command("ping"), "ok");
  EXPECT_EQ(readAll(app.storePath()), blob);
  EXPECT_EQ(app.stop(), 0);
}

TEST(Startup, FailWritesCommandMakesStoreWritesFail) {
  auto app = HeadlessProcess::start();
  auto ok1 = apiCall(app.port(), app.token(), "save_settings", R"({"agency":"First","ccn":""})");
  ASSERT_NE(ok1.body.find("\"ok\":true"), std::string::npos) << ok1.body;
  std::string before = readAll(app.storePath());
  EXPECT_EQ(app.command("fail-writes on"), "ok");
  auto failed = apiCall(app.port(), app.token(), "save_settings", R"({"agency":"Second","ccn":""})");
  EXPECT_NE(failed.body.find("\"ok\":false"), std::string::npos) << failed.body;
  EXPECT_EQ(readAll(app.storePath()), before);
  EXPECT_EQ(tree(app.dataDir()), (std::set<std::string>{"assessment_data.bin", "workspace.lock"}));
  EXPECT_EQ(app.command("fail-writes off"), "ok");
  auto ok2 = apiCall(app.port(), app.token(), "save_settings", R"({"agency":"Third","ccn":""})");
  EXPECT_NE(ok2.body.find("\"ok\":true"), std::string::npos) << ok2.body;
  auto state = apiCall(app.port(), app.token(), "get_state", "");
  EXPECT_NE(state.body.find("Third"), std::string::npos);
  EXPECT_EQ(app.stop(), 0);
}

TEST(Startup, ProductWithoutADisplayFailsCleanly) {
  HeadlessProcess::Options o;
  o.program = HALVANE_PROGRAM_PATH;
  o.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  auto e = HeadlessProcess::runToExit(o);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.stderrText.rfind("OASIS-E2 could not start: open embedded web view window: ", 0), 0u) << e.stderrText;
}

}  // namespace
