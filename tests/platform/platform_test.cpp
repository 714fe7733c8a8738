/*
 * Checks the platform layer on a Unix-like system against real files, permissions and environment
 * variables inside temporary folders. Path tests set the variables and compare the resolved
 * folders; file tests write through a wrapper that can make one chosen step fail, then inspect
 * what is left on disk. The protection tests share a fixture that moves the key folder into the
 * temporary one, so that protect creates its key there and unprotect finds it again. Lock and
 * identity tests call the default platform directly.
 */
#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

#include "support/fault_injection.h"
#include "support/temp_env.h"

namespace halvane::platform {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// The mask 07777 keeps the setuid, setgid and sticky bits too, so a stray one of those also fails
// a comparison with 0700 or 0600.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as empty text, so a test that must tell missing from empty
// has to check existence itself.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(DataDir, ResolutionOrder) {
  ScopedEnv env;
  // APPDATA wins over XDG_DATA_HOME, which wins over HOME. An empty value counts as unset: with
  // APPDATA "" and XDG_DATA_HOME "/x" the folder lies under /x.
  struct Case {
    std::optional<std::string> appdata, xdg, home;
    std::string expected;  // empty: none
  } cases[] = {
      {"/a", "/x", "/h", "/a/KAVEL/Halvane-Preview"},
      {"", "/x", "/h", "/x/KAVEL/Halvane-Preview"},
      {std::nullopt, std::nullopt, "/h", "/h/.local/share/KAVEL/Halvane-Preview"},
      {std::nullopt, "relative/dir", "/h", "/h/.local/share/KAVEL/Halvane-Preview"},  // XDG must be absolute
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    env.set("APPDATA", c.appdata).set("XDG_DATA_HOME", c.xdg).set("HOME", c.home);
    EXPECT_EQ(defaultDataDir().string(), c.expected);
  }
  // The last row left the other three variables empty, so this result can come from LOCALAPPDATA
  // alone.
  env.set("LOCALAPPDATA", "/l");
  EXPECT_EQ(defaultWebProfileDir().string(), "/l/KAVEL/OASIS-E2/WebViewProfile");
  env.set("LOCALAPPDATA", std::nullopt).set("XDG_DATA_HOME", std::nullopt).set("HOME", "/h");
  EXPECT_EQ(defaultWebProfileDir().string(), "/h/.local/share/KAVEL/OASIS-E2/WebViewProfile");
  env.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(defaultProtectionKeyPath().string(), "/h/.config/KAVEL/user-protection.key");
}

TEST(Files, PrivateDirectoriesIgnoreTheUmask) {
  TempDir tmp;
  // With a umask of 0 nothing is filtered out of the requested mode, so 0700 has to come from the
  // call itself. The umask belongs to the whole process and is put back before the first
  // assertion, since a failing ASSERT returns at once.
  mode_t old = ::umask(0);
  Status s = defaultPlatform().createPrivateDirectories(tmp / "a/b/c");
  ::umask(old);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(modeOf(tmp / "a"), 0700u);
  EXPECT_EQ(modeOf(tmp / "a/b/c"), 0700u);
  // An existing file in the way is an error naming it.
  std::ofstream(tmp / "file") << "x";
  Status blocked = defaultPlatform().createPrivateDirectories(tmp / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("file"), std::string::npos);
}

TEST(Files, ReadFileMissingIsNotAnError) {
  TempDir tmp;
  auto r = defaultPlatform().readFile(tmp / "none");
  ASSERT_TRUE(r);
  // Two levels of result: the call succeeded, and the optional inside it is empty. A caller can
  // thus tell a first run from a read failure.
  EXPECT_FALSE(r->has_value());
  EXPECT_FALSE(fs::exists(tmp / "none"));
  // A folder exists but cannot be read as a file, so this is an error and not an empty optional.
  auto dir = defaultPlatform().readFile(tmp.path());
  EXPECT_FALSE(dir);
}

TEST(Files, TempFilesAreExclusiveAndOwnerOnly) {
  TempDir tmp;
  // Both calls get the same folder, prefix and suffix, so the part between them must make the
  // names differ.
  auto a = defaultPlatform().createTempFile(tmp.path(), ".oasis-", ".tmp");
  auto b = defaultPlatform().createTempFile(tmp.path(), ".oasis-", ".tmp");
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->path(), (*b)->path());
  EXPECT_TRUE(std::regex_match((*a)->path().filename().string(), std::regex(R"(\.oasis-[0-9]+\.tmp)")));
  EXPECT_EQ(modeOf((*a)->path()), 0600u);
  ASSERT_TRUE((*a)->append("hello"));
  ASSERT_TRUE((*a)->sync());
  ASSERT_TRUE((*a)->close());
  ASSERT_TRUE((*a)->close());  // twice is harmless
  // The file is still there under its temporary name after close; closing does not remove it while
  // the object lives.
  EXPECT_EQ(readAll((*a)->path()), "hello");
}

TEST(Files, WriteFileReplacingAndItsFaults) {
  TempDir tmp;
  fs::path target = tmp / "target.bin";
  // Passes calls on to the real platform except for the one step told to fail next.
  FaultInjectingPlatform faults(defaultPlatform());
  ASSERT_TRUE(writeFileReplacing(faults, target, "old", ".oasis-", ".tmp", "save: "));
  EXPECT_EQ(modeOf(target), 0600u);

  // Write and flush errors start with the step itself, while a rename error carries the caller's
  // "save: " in front.
  struct Case {
    Fault fault;
    std::string messagePart;
  } cases[] = {{Fault::write, "write "}, {Fault::flush, "flush "}, {Fault::rename, "save: rename "}};
  for (const auto& c : cases) {
    faults.failNext(c.fault);
    Status s = writeFileReplacing(faults, target, "new", ".oasis-", ".tmp", "save: ");
    ASSERT_FALSE(s);
    // Position 0 means the message starts with the text, not just that it contains it.
    EXPECT_EQ(s.error().message.find(c.messagePart), 0u) << s.error().message;
    // The new bytes go to a temporary file and the rename comes last, so a failure at any of these
    // three steps leaves the old content whole.
    EXPECT_EQ(readAll(target), "old");
    int leftovers = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) leftovers += e.path().extension() == ".tmp";
    EXPECT_EQ(leftovers, 0);
  }
  // One-shot faults are spent: the next write goes through.
  ASSERT_TRUE(writeFileReplacing(faults, target, "new", ".oasis-", ".tmp", "save: "));
  EXPECT_EQ(readAll(target), "new");
}

// Draws the random bytes a test scripts (each call takes the next byte, repeated), then the real
// ones: names made from them can be made to clash.
class ScriptedRandomPlatform : public FaultInjectingPlatform {
 public:
  using FaultInjectingPlatform::FaultInjectingPlatform;
  // One script entry fills the entire span, whatever its length, so two draws of the same entry
  // yield the same name.
  Status randomBytes(std::span<unsigned char> out) override {
    if (script.empty()) return FaultInjectingPlatform::randomBytes(out);
    std::fill(out.begin(), out.end(), script.front());
    script.erase(script.begin());
    return ok();
  }
  std::vector<unsigned char> script;
};

TEST(Files, WriteNewFileNeverShowsAPartialFileUnderItsName) {
  TempDir tmp;
  ScriptedRandomPlatform p(defaultPlatform());
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The bytes are first written under a .oasis- name and then appear under a copy- name, whose
  // random part is drawn separately.
  auto write = [&](std::string_view bytes) { return writeNewFile(p, tmp.path(), bytes, ".oasis-", ".tmp", "copy-", ".bin"); };

  // Draws per write: the temporary name, then the final one. The second write draws the first
  // one's final name again, finds it taken and draws another.
  p.script = {7, 1, 7, 1, 2};
  auto first = write("first");
  ASSERT_TRUE(first) << first.error().message;
  auto second = write("second");
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(readAll(*first), "first");
  EXPECT_EQ(readAll(*second), "second");
  EXPECT_EQ(modeOf(*second), 0600u);
  // A folder is listed in no fixed order, so both sides are sorted before they are compared.
  std::vector<std::string> both = {first->filename(), second->filename()};
  std::sort(both.begin(), both.end());
  // Exactly the two finished files: the temporary names have gone as well.
  EXPECT_EQ(names(), both);

  // Every failing step leaves the folder as it was: no partial file, no temporary one.
  struct Case {
    // This path ends in a link where writeFileReplacing ends in a rename. A POSIX link refuses a
    // name that exists, while a rename would replace the file behind it.
    Fault fault;
    std::string messagePart;
  } cases[] = {{Fault::write, "write "}, {Fault::flush, "flush "}, {Fault::link, "link "}};
  for (const auto& c : cases) {
    // The five scripted bytes are used up by now, so these names come from real random bytes.
    p.failNext(c.fault);
    auto failed = write("third");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message.find(c.messagePart), 0u) << failed.error().message;
    EXPECT_EQ(names(), both);
  }
}

// Points the key folder into the temporary one before each test, so no test touches the real
// user's key. env_ is declared after tmp_ and is therefore destroyed first, while the folder it
// refers to still exists.
class Protection : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string()); }
  // Must agree with the path the platform derives from XDG_CONFIG_HOME; the tests damage or
  // re-permission the key through it.
  fs::path keyPath() const { return tmp_ / "config/KAVEL/user-protection.key"; }
  TempDir tmp_;
  ScopedEnv env_;
};

TEST_F(Protection, RoundTripCreatesAPrivateKey) {
  Platform& p = defaultPlatform();
  auto blob = p.protect("secret payload", kStoreDescription);
  ASSERT_TRUE(blob) << blob.error().message;
  EXPECT_EQ(modeOf(keyPath()), 0600u);
  EXPECT_EQ(modeOf(keyPath().parent_path()), 0700u);
  // The key file holds the 32 key bytes and nothing else, so its size alone shows whether it is
  // whole.
  EXPECT_EQ(fs::file_size(keyPath()), 32u);
  EXPECT_EQ(blob->substr(0, 5), std::string("KVDP\x01"));
  EXPECT_NE(blob->find("KAVEL OASIS Preview Data"), std::string::npos);  // described, not secret
  EXPECT_EQ(blob->find("secret payload"), std::string::npos);
  auto plain = p.unprotect(*blob);
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(*plain, "secret payload");
  // A fresh nonce each time.
  EXPECT_NE(*p.protect("secret payload", kStoreDescription), *blob);
}

TEST_F(Protection, EmptyInputFails) {
  auto a = defaultPlatform().protect("", kStoreDescription);
  auto b = defaultPlatform().unprotect("");
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  EXPECT_EQ(a.error().message, "empty cryptographic input");
  EXPECT_EQ(b.error().message, "empty cryptographic input");
}

TEST_F(Protection, TamperingAnyByteIsDetected) {
  auto blob = defaultPlatform().protect("payload of some length", kStoreDescription);
  ASSERT_TRUE(blob);
  // Flips the lowest bit of one byte at a time, on a fresh copy. The loop also covers the header
  // and the readable description, so these are bound to the ciphertext and cannot be edited
  // unnoticed.
  for (std::size_t i = 0; i < blob->size(); ++i) {
    std::string bad = *blob;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    auto r = defaultPlatform().unprotect(bad);
    ASSERT_FALSE(r) << "byte " << i;
    EXPECT_EQ(r.error().message.find(kProtectionFailedPrefix), 0u);
  }
  EXPECT_FALSE(defaultPlatform().unprotect(blob->substr(0, blob->size() - 1)));
  // Ten bytes end inside the description, before any ciphertext, so the length has to be checked
  // before the parts are read.
  EXPECT_FALSE(defaultPlatform().unprotect(blob->substr(0, 10)));
  EXPECT_FALSE(defaultPlatform().unprotect("not a blob at all"));
}

// The buffer forms make the same blobs in the memory they are given: each opens the other's, a
// changed byte is refused with the same text, and the buffer is used up either way.
TEST_F(Protection, BufferFormsMakeAndOpenTheSameBlobs) {
  Platform& p = defaultPlatform();
  // One byte, a short text, and 3 << 20 = 3,145,728 bytes.
  for (const std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    // Every seventh byte gets a letter that varies with its position: 'a' at 0, 'h' at 7, 'c' at
    // 28. Blocks that were swapped or repeated would then show, which a run of x alone would hide.
    for (std::size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('a' + i % 26);
    // A blob is longer than its text. With 4096 spare bytes it fits in the given memory, so the
    // address must stay the same; with no room asked for the string may have to move, and the
    // address is not checked.
    for (const std::size_t room : {std::size_t{0}, std::size_t{4096}}) {
      std::string given = text;
      given.reserve(size + room);
      const char* memory = given.data();
      auto blob = p.protectBuffer(std::move(given), kStoreDescription);
      ASSERT_TRUE(blob) << blob.error().message;
      // The standard leaves a moved-from string unspecified, so this pins a promise of
      // protectBuffer itself: the caller's plaintext is gone from the variable.
      EXPECT_TRUE(given.empty());
      if (room > 0) {
        EXPECT_EQ(blob->data(), memory);  // made where the text was
      }
      EXPECT_EQ(blob->substr(0, 5), std::string("KVDP\x01"));
      // Sizes are compared, not bytes, because a fresh nonce makes two blobs of one text differ.
      EXPECT_EQ(blob->size(), p.protect(text, kStoreDescription)->size());
      EXPECT_EQ(*p.unprotect(*blob), text);
      std::string copy = *blob;
      const char* blobMemory = copy.data();
      auto opened = p.unprotectBuffer(std::move(copy));
      ASSERT_TRUE(opened) << opened.error().message;
      EXPECT_TRUE(copy.empty());
      // The opened text is shorter than its blob, so it fits where the blob was without any spare
      // room.
      EXPECT_EQ(opened->data(), blobMemory);
      EXPECT_EQ(*opened, text);
      EXPECT_EQ(*p.unprotectBuffer(*p.protect(text, kStoreDescription)), text);
    }
  }
  auto blob = p.protect("payload of some length", kStoreDescription);
  // The magic, the description, the nonce, the ciphertext and the tag.
  for (const std::size_t at : {std::size_t{2}, std::size_t{10}, std::size_t{40}, blob->size() - 20, blob->size() - 1}) {
    std::string bad = *blob;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    // The view form goes first, since the buffer form uses up bad.
    auto viaView = p.unprotect(bad);
    auto viaBuffer = p.unprotectBuffer(std::move(bad));
    ASSERT_FALSE(viaBuffer) << "byte " << at;
    EXPECT_EQ(viaBuffer.error().message, viaView.error().message);
  }
  EXPECT_EQ(p.protectBuffer(std::string(), kStoreDescription).error().message, "empty cryptographic input");
  EXPECT_EQ(p.unprotectBuffer(std::string()).error().message, "empty cryptographic input");
  EXPECT_EQ(p.unprotectBuffer(blob->substr(0, 10)).error().message, p.unprotect(blob->substr(0, 10)).error().message);
}

TEST_F(Protection, AnotherUsersKeyCannotDecrypt) {
  auto blob = defaultPlatform().protect("payload", kStoreDescription);
  ASSERT_TRUE(blob);
  // A new config folder stands in for a second user: the key path changes while the blob stays the
  // same.
  env_.set("XDG_CONFIG_HOME", (tmp_ / "other").string());
  // No key at all for the "other user": unprotect says so and creates nothing.
  auto missing = defaultPlatform().unprotect(*blob);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(tmp_ / "other"));
  ASSERT_TRUE(defaultPlatform().protect("x", kStoreDescription));  // creates the other key
  // Now a key exists but is the wrong one, and the message says so instead of reporting plain
  // damage.
  auto wrong = defaultPlatform().unprotect(*blob);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message.find("another user's key"), std::string::npos) << wrong.error().message;
}

TEST_F(Protection, KeyReadableByOthersIsRefusedWithTheFix) {
  ASSERT_TRUE(defaultPlatform().protect("x", kStoreDescription));
  // Group read, read by others, and group read and write: any of them is enough to refuse the key.
  for (mode_t mode : {0640, 0604, 0660}) {
    ASSERT_EQ(::chmod(keyPath().c_str(), mode), 0);
    auto r = defaultPlatform().protect("x", kStoreDescription);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(keyPath().string()), std::string::npos);
    // The message carries the full command that puts the mode right, so the user can act on it.
    EXPECT_NE(r.error().message.find("chmod 600 " + keyPath().string()), std::string::npos) << r.error().message;
    EXPECT_FALSE(defaultPlatform().unprotect("KVDP\x01 something"));
  }
  ASSERT_EQ(::chmod(keyPath().c_str(), 0600), 0);
  EXPECT_TRUE(defaultPlatform().protect("x", kStoreDescription));
}

TEST_F(Protection, KeyOwnedByAnotherUserIsRefused) {
  // Giving a file away takes root. Root can also read the file whatever its owner, so the refusal
  // must come from the owner check and not from a failed open.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the key to another user";
  ASSERT_TRUE(defaultPlatform().protect("x", kStoreDescription));
  ASSERT_EQ(::chown(keyPath().c_str(), 4242, 4242), 0);
  auto r = defaultPlatform().protect("x", kStoreDescription);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("owned by another user (uid 4242)"), std::string::npos) << r.error().message;
}

TEST_F(Protection, DamagedKeyIsNotReplaced) {
  fs::create_directories(keyPath().parent_path());
  {
    // The inner block closes the stream, so the five bytes are on disk before protect looks. The
    // mode is then set to 0600 to get past the permission check and reach the length check.
    std::ofstream(keyPath()) << "short";
  }
  ::chmod(keyPath().c_str(), 0600);
  auto r = defaultPlatform().protect("x", kStoreDescription);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("damaged"), std::string::npos);
  EXPECT_EQ(readAll(keyPath()), "short");  // never overwritten: data under the old key would be lost
}

TEST(ProfileLock, ExclusiveUntilReleasedAndFileKept) {
  TempDir tmp;
  auto first = defaultPlatform().lockProfile(tmp.path());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(modeOf(tmp / "workspace.lock"), 0600u);
  // Asked from the same process, so the lock must hold between two handles and not just between
  // two processes.
  auto second = defaultPlatform().lockProfile(tmp.path());
  EXPECT_FALSE(second);
  first->release();
  // The file outlives the lock. If it were deleted on release, one holder could keep the removed
  // file locked while another locks a new file of the same name.
  EXPECT_TRUE(fs::exists(tmp / "workspace.lock"));
  auto third = defaultPlatform().lockProfile(tmp.path());
  EXPECT_TRUE(third);
  EXPECT_EQ(fs::file_size(tmp / "workspace.lock"), 0u);
  // The lock does not create its folder; the caller has to do that first.
  EXPECT_FALSE(defaultPlatform().lockProfile(tmp / "missing-folder"));
}

TEST(Identity, UserIdAndRandomHex) {
  // Built from the effective user id: uid 1000 gives S-1-22-1-1000.
  EXPECT_EQ(defaultPlatform().currentUserId(), "S-1-22-1-" + std::to_string(::geteuid()));
  auto a = randomHex(defaultPlatform(), 16);
  auto b = randomHex(defaultPlatform(), 16);
  ASSERT_TRUE(a && b);
  // Two digits per byte, so 16 bytes give 32 lowercase digits.
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{32}")));
  EXPECT_NE(*a, *b);
  // Zero bytes is a valid request that yields empty text, not an error.
  EXPECT_EQ(randomHex(defaultPlatform(), 0).value(), "");
}

}  // namespace
}  // namespace halvane::platform
