// The Windows implementation of the platform seam: data locations, DPAPI protection, the
// unshared lock handle, the replace, owner-only folders and the user's SID.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "platform/platform.h"
#include "support/fault_injection.h"
#include "support/temp_env.h"

namespace halvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// Binary mode matters on Windows: text mode would turn \r\n into \n and could stop at a Ctrl-Z
// byte, hiding differences in what was written.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted, so that a comparison with a fixed list does not depend on the order in which the system
// lists the folder.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsLocations, ComeFromAppDataAndLocalAppDataOnly) {
  ScopedEnv env;
  // The two variables point to different folders, so a mix-up of roaming and local data would show
  // in the results below.
  env.set("APPDATA", "C:\\Users\\Ana\\AppData\\Roaming").set("LOCALAPPDATA", "C:\\Users\\Ana\\AppData\\Local");
  EXPECT_EQ(defaultDataDir(), fs::path(L"C:\\Users\\Ana\\AppData\\Roaming\\KAVEL\\Halvane-Preview"));
  EXPECT_EQ(defaultWebProfileDir(), fs::path(L"C:\\Users\\Ana\\AppData\\Local\\KAVEL\\OASIS-E2\\WebView2Profile"));
  // Never a fallback: without the variable there is no folder, whatever else is set.
  env.set("APPDATA", std::nullopt).set("LOCALAPPDATA", std::nullopt).set("XDG_DATA_HOME", "C:\\xdg").set("HOME", "C:\\h");
  EXPECT_TRUE(defaultDataDir().empty());
  EXPECT_TRUE(defaultWebProfileDir().empty());
  EXPECT_TRUE(defaultProtectionKeyPath().empty());
  // Pins the exact text shown to the user when there is no data folder.
  EXPECT_EQ(kNoDataDirMessage, "Windows APPDATA is unavailable; refusing to use a shared temporary data directory");
}

TEST(WindowsProtection, RoundTripsCarriesTheDescriptionAndRefusesDamage) {
  Platform& os = defaultPlatform();
  std::string plain = "{\"patients\":[{\"first\":\"Zo\\u00eb\"}]}";
  auto blob = os.protect(plain, kStoreDescription);
  ASSERT_TRUE(blob) << blob.error().message;
  // Only a check that the whole text does not appear as it stands; the round trip below shows that
  // it can be recovered.
  EXPECT_EQ(blob->find(plain), std::string::npos) << "the blob holds the text in clear";
  auto back = os.unprotect(*blob);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, plain);

  // The description travels inside the blob, as the system reads it back.
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
  DATA_BLOB out{};
  // The system allocates both the description and the output, and the caller must release each
  // with LocalFree.
  LPWSTR description = nullptr;
  // Forbidding the UI makes the call fail instead of opening a prompt, which would hang an
  // unattended run.
  ASSERT_TRUE(::CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_STREQ(description, L"KAVEL OASIS Preview Data");
  ::LocalFree(description);
  ::LocalFree(out.pbData);

  struct Case {
    const char* name;
    // The foreign bytes start with a zero, so that row gives the length 9 itself: 2 bytes plus the
    // 7 of "garbage". Without it the string would end at the zero and repeat the empty case.
    std::string bytes;
    std::string message;  // exact, or a prefix when it ends with ": "
  } cases[] = {
      {"empty", "", "empty cryptographic input"},
      {"foreign bytes", std::string("\x00\x01garbage", 9), std::string(kProtectionFailedPrefix)},
      {"truncated", blob->substr(0, blob->size() - 5), std::string(kProtectionFailedPrefix)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = os.unprotect(c.bytes);
    ASSERT_FALSE(r);
    if (c.message.ends_with(": ")) {
      // rfind with position 0 looks at the start alone, which makes it a prefix test.
      EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << r.error().message;
      // The system's wording varies with its language, so the test asks that some text follows and
      // not which.
      EXPECT_GT(r.error().message.size(), c.message.size()) << "the system's own text follows";
    } else {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  auto empty = os.protect("", kStoreDescription);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "empty cryptographic input");
}

TEST(WindowsLock, IsExclusiveUntilReleasedAndTheFileStays) {
  TempDir tmp;
  Platform& os = defaultPlatform();
  auto first = os.lockProfile(tmp.path());
  ASSERT_TRUE(first) << first.error().message;
  // No sharing: neither a second lock nor any other opener gets the file while it is held.
  auto second = os.lockProfile(tmp.path());
  ASSERT_FALSE(second);
  // The error starts with the open step and the path, so the second caller is turned away when
  // opening the file.
  EXPECT_EQ(second.error().message.rfind("open " + (tmp.path() / "workspace.lock").string() + ": ", 0), 0u)
      << second.error().message;
  EXPECT_FALSE(std::ifstream(tmp / "workspace.lock").is_open());
  first->release();
  // A lock taken again after release shows that release closes the handle at once and does not
  // wait for the object's end.
  auto again = os.lockProfile(tmp.path());
  ASSERT_TRUE(again) << again.error().message;
  again->release();
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"workspace.lock"});
  // The file carries no data; holding it open is the whole lock.
  EXPECT_EQ(fs::file_size(tmp / "workspace.lock"), 0u);
}

TEST(WindowsFiles, ReplaceTempFilesAndWholeFileWrites) {
  TempDir tmp;
  Platform& os = defaultPlatform();
  // The stream is closed at the end of this statement. A handle left open on the target could
  // block the replace below.
  std::ofstream(tmp / "target.bin", std::ios::binary) << "old";
  auto t = os.createTempFile(tmp.path(), ".oasis-", ".tmp");
  ASSERT_TRUE(t) << t.error().message;
  EXPECT_TRUE(std::regex_match((*t)->path().filename().string(), std::regex(R"(\.oasis-\d+\.tmp)")));
  ASSERT_TRUE((*t)->append("new bytes"));
  ASSERT_TRUE((*t)->sync());
  // Closed before the replace, because Windows refuses to move a file that is open without delete
  // sharing.
  ASSERT_TRUE((*t)->close());
  ASSERT_TRUE((*t)->close());  // twice is fine
  fs::path from = (*t)->path();
  ASSERT_TRUE(os.replaceFile(from, tmp / "target.bin"));
  EXPECT_EQ(readAll(tmp / "target.bin"), "new bytes");
  // The replace moves the file, so the temporary name is gone afterwards and needs no cleanup.
  EXPECT_FALSE(fs::exists(from));

  // A missing source is an error that starts with the step's name, and the target keeps its bytes.
  auto missing = os.replaceFile(tmp / "nothing.tmp", tmp / "target.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind("rename ", 0), 0u);
  EXPECT_EQ(readAll(tmp / "target.bin"), "new bytes");

  ASSERT_TRUE(writeFileReplacing(os, tmp / "target.bin", std::string(100'000, 'x'), ".oasis-", ".tmp", "save: "));
  EXPECT_EQ(readAll(tmp / "target.bin"), std::string(100'000, 'x'));
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"target.bin"});

  // A failed replace leaves the target and no temporary file behind.
  FaultInjectingPlatform faults(os);
  // Fails the last step, when the new bytes are already complete in the temporary file: the target
  // must stay as it was and that file must be removed.
  faults.failNext(Fault::rename);
  auto failed = writeFileReplacing(faults, tmp / "target.bin", "lost", ".oasis-", ".tmp", "save: ");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message.rfind("save: ", 0), 0u);
  EXPECT_EQ(readAll(tmp / "target.bin"), std::string(100'000, 'x'));
  EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"target.bin"});

  auto read = os.readFile(tmp / "target.bin");
  // The first test is for the call, the second for the optional inside it; the absent file below
  // passes the first and fails the second.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->size(), 100'000u);
  auto absent = os.readFile(tmp / "absent.bin");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  // Removing a file that is not there counts as success, so cleanup code need not check first.
  EXPECT_TRUE(os.removeFile(tmp / "absent.bin"));
}

// The folder's access list: protected (nothing inherited) and one entry, the user's, full access.
TEST(WindowsFolders, AreCreatedWithParentsForTheUserAlone) {
  TempDir tmp;
  Platform& os = defaultPlatform();
  // Neither level exists yet, so the call has to create the parent as well.
  fs::path dir = tmp / "KAVEL" / "Halvane-Preview";
  ASSERT_TRUE(os.createPrivateDirectories(dir));
  ASSERT_TRUE(os.createPrivateDirectories(dir));  // existing folders are fine
  EXPECT_TRUE(fs::is_directory(dir));
  std::ofstream(tmp / "file") << "";
  // A plain file stands where a parent folder is needed, and it is reported instead of being
  // replaced.
  auto blocked = os.createPrivateDirectories(tmp / "file" / "inner");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().message.find("exists and is not a directory"), std::string::npos);

  // Wine keeps no access lists: it reports one made from the Unix mode bits.
  if (testing::underWine()) GTEST_SKIP() << "Wine does not store a folder's access list";
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The returned list points into the descriptor, so sd must be kept until the last use of dacl
  // and is the one to free.
  ASSERT_EQ(::GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null list would grant everyone full access, so it must be ruled out before the entries are
  // counted.
  ASSERT_NE(dacl, nullptr);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
  // The protected flag keeps entries of the parent folder from being inherited, now or after a
  // later change there.
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(::GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  LPWSTR sidText = nullptr;
  // The SID is stored inside the entry, starting at SidStart, so its address is taken and nothing
  // separate is freed.
  ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sidText));
  // The path conversion serves to widen the narrow user id for the comparison.
  EXPECT_EQ(std::wstring(sidText), std::filesystem::path(os.currentUserId()).wstring());
  ::LocalFree(sidText);
  ::LocalFree(sd);
}

TEST(WindowsIdentity, UserSidAndRandomBytes) {
  Platform& os = defaultPlatform();
  // One or more number groups must follow S-1-5, so the bare prefix does not pass.
  EXPECT_TRUE(std::regex_match(os.currentUserId(), std::regex(R"(S-1-5(-\d+)+)"))) << os.currentUserId();
  EXPECT_EQ(os.currentUserId(), os.currentUserId());
  // A set drops duplicates, so four entries at the end mean that all four draws differed.
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto hex = randomHex(os, 32);
    ASSERT_TRUE(hex);
    EXPECT_TRUE(std::regex_match(*hex, std::regex("[0-9a-f]{64}")));
    seen.insert(*hex);
  }
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace halvane::platform
