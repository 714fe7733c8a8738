/*
 * Drives an encrypted single-file store through its read and update calls, and judges the result
 * mostly by the bytes and file names left on disk. The fixture gives each test its own data and
 * configuration folders, then builds the store on a fault-injecting platform. Helpers plant or
 * decrypt files through the default platform, so they bypass both the store and any armed fault.
 * The later store-copy test uses a read counter instead, to show when the store trusts its copy in
 * memory and when it must go back to the file.
 */
#include "store/store.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "support/fault_injection.h"
#include "support/temp_env.h"
#include "util/json_writer.h"

namespace halvane::store {
namespace {

using platform::Fault;
using platform::FaultInjectingPlatform;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// A missing file gives an empty string, the same as an empty file, because the iterator over an
// unopened stream is already at its end.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and rewrites the existing file in place. The temporary stream closes at the end of the
// statement, so the bytes are there for the next read.
void writeRaw(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Members are destroyed in reverse order: the store goes before the platform it calls, and the
// environment is restored before the temporary folder goes.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The protection key depends on this folder where DPAPI is not used, so it is set before the
    // store is made and stays the same for the whole test unless a test switches it.
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    auto s = newStore(tmp_ / "data/KAVEL/Halvane-Preview", faults_);
    ASSERT_TRUE(s) << s.error().message;
    store_ = std::move(*s);
  }

  // Writes `json` protected as the program would, bypassing the model.
  void writeDocument(const std::string& json) {
    auto blob = platform::defaultPlatform().protect(json, platform::kStoreDescription);
    ASSERT_TRUE(blob);
    writeRaw(store_->path, *blob);
  }

  // Uses EXPECT and an empty fallback because a gtest ASSERT cannot return from a function that
  // has a value to return.
  std::string decryptedFile() {
    auto plain = platform::defaultPlatform().unprotect(readAll(store_->path));
    EXPECT_TRUE(plain);
    return plain ? *plain : "";
  }

  std::vector<std::string> folderEntries() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(store_->path.parent_path())) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before a test compares them. A
    // temporary file left behind shows up as an extra name.
    std::sort(names.begin(), names.end());
    return names;
  }

  Status change() {
    return store_->update([](Transaction& tx) -> Status {
      tx.data.settings["agency"] = "Changed";
      return ok();
    });
  }

  // Replaces the whole data, as a restore would.
  Status replaceAll(const Data& d) {
    return store_->update([&](Transaction& tx) -> Status {
      tx.data = d;
      return ok();
    });
  }

  TempDir tmp_;
  ScopedEnv env_;
  FaultInjectingPlatform faults_{platform::defaultPlatform()};
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, FreshProfileReadsDefaultsAndCreatesNothing) {
  EXPECT_EQ(store_->path.filename(), "assessment_data.bin");
  auto d = store_->read();
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_TRUE(d->patients.empty());
  EXPECT_EQ(d->settings, (Settings{{"agency", ""}, {"ccn", ""}}));
  EXPECT_FALSE(d->syntheticLifecycleLab);
  // Reading a missing file must not create it, nor leave any other file in the data folder.
  EXPECT_TRUE(folderEntries().empty());
  EXPECT_EQ(serialize(*d), R"({"patients":[],"assessments":[],"settings":{"agency":"","ccn":""},"audit":[]})");
}

TEST_F(StoreTest, WriteThenReadRoundTripsInDeclaredOrder) {
  Data d = defaultData();
  d.patients.push_back({"p1", "Ada", "<Lovelace>", "A-1", "1815-12-10", "2026-12-21T02:14:51Z"});
  // The keys are given as M0100 then A1005 but are expected on disk as A1005 then M0100: answer
  // values are written in key order, not in insertion order.
  Assessment a{"a1", "p1", {{"M0100", "1"}, {"A1005", nlohmann::json::array({"A", "X"})}}, "Draft", "2026-12-21T02:14:51Z"};
  d.assessments.push_back(a);
  d.audit.push_back({"patient_saved", "p1", "2026-12-21T02:14:51.5Z", ""});
  // Only this entry has an actor. The one before it has an empty actor, and the expected text
  // leaves that member out instead of writing an empty string.
  d.audit.push_back({"assessment_saved", "a1", "2026-12-21T02:14:52Z", "S-1-22-1-0"});
  d.settings["zz"] = "kept";
  ASSERT_TRUE(replaceAll(d));
  EXPECT_EQ(decryptedFile(),
            R"({"patients":[{"id":"p1","first":"Ada","last":"\u003cLovelace\u003e","patient_id":"A-1","dob":"1815-12-10",)"
            R"("updated":"2026-12-21T02:14:51Z"}],"assessments":[{"id":"a1","patientId":"p1","values":{"A1005":["A","X"],)"
            R"("M0100":"1"},"status":"Draft","updated":"2026-12-21T02:14:51Z"}],"settings":{"agency":"","ccn":"","zz":"kept"},)"
            R"("audit":[{"action":"patient_saved","id":"p1","when":"2026-12-21T02:14:51.5Z"},)"
            R"({"action":"assessment_saved","id":"a1","when":"2026-12-21T02:14:52Z","actor":"S-1-22-1-0"}]})");
  auto back = store_->read();
  ASSERT_TRUE(back);
  EXPECT_EQ(serialize(*back), serialize(d));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"assessment_data.bin"});
}

TEST_F(StoreTest, LaterFeatureRecordsRoundTripUntouched) {
  // The nested keys are deliberately out of alphabetical order (zeta before alpha, b before a), so
  // a parser or writer that sorts them would fail the comparison.
  const std::string doc =
      R"({"syntheticLifecycleLab":{"zeta":1,"alpha":[{"b":2,"a":1}]},"patients":[],"assessments":[],)"
      R"("settings":{"agency":"A","ccn":"1"},"audit":[],"specPackage":{"version":"3.02","fields":{"y":1,"x":2}},)"
      R"("specComparison":{"added":[],"removed":["X"]},"mappingReviews":{"M0100":{"status":"ok","note":"n"}}})";
  writeDocument(doc);
  ASSERT_TRUE(change());
  std::string expected = doc;
  // 12 is the length of the text being replaced: 8 for the quoted key, 1 for the colon and 3 for
  // the quoted A. The rest of the document must come back byte for byte.
  expected.replace(expected.find(R"("agency":"A")"), 12, R"("agency":"Changed")");
  EXPECT_EQ(decryptedFile(), expected);
}

TEST_F(StoreTest, RepairsNullsMergesSettingsIgnoresUnknownMembers) {
  // A null list reads as an empty one, the absent ccn gets its default beside the stored agency,
  // and a null specPackage counts as absent. The unknown member is dropped when the data is
  // serialized.
  writeDocument(R"({"patients":null,"assessments":null,"settings":{"agency":"X"},"audit":null,)"
                R"("mappingReviews":null,"future":{"a":1},"specPackage":null})");
  auto d = store_->read();
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_TRUE(d->patients.empty());
  EXPECT_EQ(d->settings, (Settings{{"agency", "X"}, {"ccn", ""}}));
  EXPECT_FALSE(d->specPackage);
  EXPECT_EQ(serialize(*d), R"({"patients":[],"assessments":[],"settings":{"agency":"X","ccn":""},"audit":[]})");

  writeDocument(R"({"settings":null})");
  d = store_->read();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->settings, (Settings{{"agency", ""}, {"ccn", ""}}));

  // Values of any JSON type survive until the assessment is next saved.
  writeDocument(R"({"assessments":[{"id":"a","values":{"n":3,"o":{"k":true},"z":null}}]})");
  d = store_->read();
  ASSERT_TRUE(d);
  EXPECT_EQ(util::writeJson(toJson(d->assessments[0].values.unpack())), R"({"n":3,"o":{"k":true},"z":null})");
}

TEST_F(StoreTest, UnreadableFilesAreReportedAndNeverOverwritten) {
  auto good = platform::defaultPlatform().protect(R"({"patients":[]})", platform::kStoreDescription);
  ASSERT_TRUE(good);
  std::string flipped = *good;
  flipped[flipped.size() - 8] ^= 0x10;  // inside the authentication tag of either blob format
  auto notJson = platform::defaultPlatform().protect("this is not json", platform::kStoreDescription);
  auto wrongShape = platform::defaultPlatform().protect(R"({"patients":{"a":1}})", platform::kStoreDescription);
  auto wrongField = platform::defaultPlatform().protect(R"({"patients":[{"first":7}]})", platform::kStoreDescription);
  auto list = platform::defaultPlatform().protect("[]", platform::kStoreDescription);
  // The brackets balance, so the text is well-formed JSON and only its nesting is extreme. The
  // reader has to answer with an error instead of running out of stack.
  auto deep = platform::defaultPlatform().protect(
      R"({"syntheticLifecycleLab":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
      platform::kStoreDescription);
  const std::string kDecrypt(platform::kDecryptFailedPrefix);
  const std::string kFormat = "invalid encrypted data format (not overwritten): ";
  // The prefix shows which stage refused the file: decryption, or the parsing and shape checks
  // that come after a successful decryption.
  struct Case {
    const char* name;
    std::string bytes;
    std::string prefix;
  } cases[] = {
      {"zero bytes", "", kDecrypt + "empty cryptographic input"},
      {"truncated", good->substr(0, good->size() - 3), kDecrypt},
      {"one bit flipped", flipped, kDecrypt},
      {"foreign bytes", "\x00\x01garbage", kDecrypt},
      {"not json", *notJson, kFormat},
      {"patients not a list", *wrongShape, kFormat},
      {"field of wrong type", *wrongField, kFormat},
      {"document not an object", *list, kFormat},
      {"nested 100,000 deep", *deep, kFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeRaw(store_->path, c.bytes);
    auto d = store_->read();
    ASSERT_FALSE(d);
    // rfind with position 0 can match only at the start, so this is a starts-with test. The rest
    // of the message may vary.
    EXPECT_EQ(d.error().message.rfind(c.prefix, 0), 0u) << d.error().message;
    Status s = change();
    ASSERT_FALSE(s);
    // An update reads before it changes anything, so it must stop with the very error that a plain
    // read gives.
    EXPECT_EQ(s.error().message, d.error().message);
    EXPECT_EQ(readAll(store_->path), c.bytes);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"assessment_data.bin"});
  }
}

TEST_F(StoreTest, FileProtectedUnderAnotherUsersKeyIsNotOverwritten) {
#if defined(_WIN32)
  GTEST_SKIP() << "DPAPI binds the file to the Windows account; a test process has only one";
#endif
  ASSERT_TRUE(change());
  std::string before = readAll(store_->path);
  // A different configuration folder stands for a different user's key. The file itself has not
  // changed since the store wrote it, so a store that checked only the file would go on using its
  // copy in memory and let this change through.
  env_.set("XDG_CONFIG_HOME", (tmp_ / "someone-else").string());
  Status s = change();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind(platform::kDecryptFailedPrefix, 0), 0u);
  EXPECT_EQ(readAll(store_->path), before);
}

TEST_F(StoreTest, FailedWritesLeaveTheOldFileAndNoTemporaryFile) {
  ASSERT_TRUE(change());  // agency "Changed"
  std::string before = readAll(store_->path);
  // The faults follow the stages of a save: encrypting, writing the temporary file, flushing it
  // and renaming it over the old one. Each prefix proves that the save really failed at the
  // intended stage.
  struct Case {
    Fault fault;
    std::string prefix;
  } cases[] = {
      {Fault::protect, "encrypt local data: " + std::string(platform::kProtectionFailedPrefix)},
      {Fault::write, "write "},
      {Fault::flush, "flush "},
      {Fault::rename, "save encrypted data: rename "},
  };
  for (const auto& c : cases) {
    // The fault is one-shot, so each round arms its own and leaves nothing active for the final
    // read.
    faults_.failNext(c.fault);
    Status s = store_->update([](Transaction& tx) -> Status {
      tx.data.settings["agency"] = "Lost";
      return ok();
    });
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message.rfind(c.prefix, 0), 0u) << s.error().message;
    EXPECT_EQ(readAll(store_->path), before);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"assessment_data.bin"});
  }
  // Each failed update had already set the agency to "Lost" in its transaction. This read shows
  // that the rejected value did not stay in the store's memory either.
  EXPECT_EQ(store_->read()->settings["agency"], "Changed");
}

TEST_F(StoreTest, UpdateWritesOnlyAfterASuccessfulReadAndChange) {
  ASSERT_TRUE(change());
  const std::string before = readAll(store_->path);

  // A change that fails aborts with its own error and nothing written.
  Result<int> refused = store_->update([](Transaction& tx) -> Result<int> {
    // Both the data and the audit trail are changed before the refusal, so the test covers
    // discarding each of them.
    tx.data.settings["agency"] = "Lost";
    tx.audit("settings_saved", "local");
    return fail("no, thanks", ErrorKind::refused);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "no, thanks");
  EXPECT_EQ(refused.error().kind, ErrorKind::refused);
  EXPECT_EQ(readAll(store_->path), before);

  // A successful change returns its value; its audit entry names the platform's user.
  Result<std::string> id = store_->update([](Transaction& tx) -> Result<std::string> {
    auto fresh = tx.newRecordId();
    if (!fresh) return fresh;
    tx.audit("patient_saved", *fresh);
    return fresh;
  });
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->size(), 32u);
  auto after = store_->read();
  ASSERT_TRUE(after);
  // Exactly one entry: change() adds none, and the one from the refused update must have been
  // discarded with it.
  ASSERT_EQ(after->audit.size(), 1u);
  EXPECT_EQ(after->audit[0].id, *id);
  EXPECT_EQ(after->audit[0].actor, faults_.currentUserId());

  // read(fn) sees the same state under the lock and passes fn's result through.
  auto agency = store_->read([](const Data& d) -> Result<std::string> { return d.settings.at("agency"); });
  EXPECT_EQ(agency.value_or(""), "Changed");

  // An unreadable file: fn never runs and nothing is written.
  writeRaw(store_->path, "not a protected blob");
  // Shared by the update and the read below; either callback running on undecryptable data would
  // set it.
  bool ran = false;
  Status s = store_->update([&](Transaction&) -> Status {
    ran = true;
    return ok();
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, ErrorKind::corrupt);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(store_->read([&](const Data&) -> Status {
    ran = true;
    return ok();
  }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(readAll(store_->path), "not a protected blob");
}

TEST_F(StoreTest, UnreadableFileIsAReadError) {
  // The store has written nothing yet, so the name is still free. A folder there must give a read
  // error and not be mistaken for a missing file, which would read as defaults.
  fs::create_directory(store_->path);  // a folder where the file should be
  auto d = store_->read();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message.rfind("read local data: ", 0), 0u) << d.error().message;
}

TEST_F(StoreTest, ConcurrentChangesAreSerialised) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(store_->update([&](Transaction& tx) -> Status {
          tx.audit("x", std::to_string(t));
          return ok();
        }));
      }
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads with 5 changes each make 40 entries. If two updates started from the same state, one
  // would overwrite the other's entry and the count would be lower.
  EXPECT_EQ(store_->read()->audit.size(), 40u);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"assessment_data.bin"});
}

// Counts the reads of whole files, to show when the store uses its copy instead of the file.
class CountingPlatform : public FaultInjectingPlatform {
 public:
  using FaultInjectingPlatform::FaultInjectingPlatform;
  // Counts before delegating, so a read that fails is counted too. The counter is a plain int,
  // which is enough for the single-threaded test that uses it.
  Result<std::optional<std::string>> readFile(const fs::path& path) override {
    ++reads;
    return FaultInjectingPlatform::readFile(path);
  }
  int reads = 0;
};

TEST(StoreCopy, UnchangedFileIsNotReadAgainAndEveryOutsideChangeIs) {
  TempDir tmp;
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (tmp / "config").string());
  CountingPlatform counting(platform::defaultPlatform());
  auto made = newStore(tmp / "data", counting);
  ASSERT_TRUE(made);
  Store& store = **made;
  // The file the store itself would write for this agency name.
  auto protect = [](const std::string& agency) {
    Data d = defaultData();
    d.settings["agency"] = agency;
    return *platform::defaultPlatform().protect(serialize(d), platform::kStoreDescription);
  };
  auto setMtime = [&](std::int64_t ns) {
#if defined(_WIN32)
    HANDLE h = ::CreateFileW(store.path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILETIME counts from 1601 and the input from 1970, so the constant shifts the origin. One
    // second, 1,000,000,000 ns, becomes 10,000,000 ticks plus that offset, which is then split
    // into two 32-bit halves.
    const std::int64_t ticks = ns / 100 + 116444736000000000LL;  // 100 ns since 1601
    FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &written));
    ::CloseHandle(h);
#else
    // UTIME_OMIT leaves the access time alone. The input is split into seconds and the remainder:
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, store.path.c_str(), times, 0), 0);
#endif
  };
  // The first dereference opens the Result and the second the optional, so the file must exist
  // when this is called.
  auto identity = [&] { return **platform::fileIdentity(store.path); };

  struct Case {
    const char* name;
    std::function<void()> change;
    std::string agency;  // expected after the change; empty: expect `error` instead
    std::string error = {};
  } cases[] = {
      {"replaced by another file", [&] {
         // Written inside the data folder so that the rename stays on one file system and puts a
         // different file under the store's name.
         writeRaw(tmp / "data/other", protect("Replaced"));
         fs::rename(tmp / "data/other", store.path);
       }, "Replaced"},
      {"rewritten in place, same size, later time", [&] {
         auto before = identity();
         writeRaw(store.path, protect("Other!!"));
         // Equal size is a precondition of the case: it rules out the size as the clue by which
         // the store notices the rewrite.
         ASSERT_EQ(identity().size, before.size);
         setMtime(before.modifiedNs + 1'000'000'000);
       }, "Other!!"},
      {"rewritten in place, same size, old time put back", [&] {
         auto before = identity();
         std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the file system clock move on
         writeRaw(store.path, protect("Again!!"));
         // Size and modification time now both match the old file, so the store has to notice the
         // rewrite by something else in the file's identity.
         setMtime(before.modifiedNs);
       }, "Again!!"},
      {"removed", [&] { fs::remove(store.path); }, ""},
      {"damaged", [&] { writeRaw(store.path, "not a protected blob"); },
       "", std::string(platform::kDecryptFailedPrefix)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a successful save, which also recreates the file after the "removed"
    // case. The "damaged" case has to stay last, because no update succeeds on the file it leaves.
    ASSERT_TRUE(store.update([](Transaction& tx) -> Status {
      tx.data.settings["agency"] = "Changed";  // seven letters, as the in-place rewrites use
      return ok();
    }));
    const int readsBefore = counting.reads;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(store.read()->settings["agency"], "Changed");
    // Three reads without touching the file: the save itself left a usable copy in memory.
    EXPECT_EQ(counting.reads, readsBefore);

    c.change();
    auto d = store.read();
    // A removed file has nothing to read, so the count stays put and defaults are returned. Every
    // other case costs exactly one read, including the damaged file.
    EXPECT_EQ(counting.reads, readsBefore + (c.agency.empty() && c.error.empty() ? 0 : 1));
    if (c.error.empty()) {
      ASSERT_TRUE(d) << d.error().message;
      EXPECT_EQ(d->settings["agency"], c.agency);
    } else {
      ASSERT_FALSE(d);
      EXPECT_EQ(d.error().message.rfind(c.error, 0), 0u) << d.error().message;
      const std::string bytes = readAll(store.path);
      EXPECT_FALSE(store.update([](Transaction&) -> Status { return ok(); }));
      EXPECT_EQ(readAll(store.path), bytes);
    }
  }
}

TEST(NewStore, CreatesOwnerOnlyFolderOrFailsWithPrefix) {
  TempDir tmp;
  auto s = newStore(tmp / "x/y", platform::defaultPlatform());
  ASSERT_TRUE(s);
#if !defined(_WIN32)  // Windows has no mode bits; the folder's access list is checked by the platform tests
  // The mask drops special bits such as an inherited set-group-ID, so only the nine access bits
  // are compared with owner-only access.
  EXPECT_EQ(fs::status(tmp / "x/y").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  // A regular file in the middle of the path makes creating the inner folder impossible, whatever
  // rights the test runs with.
  std::ofstream(tmp / "blocker") << "";
  auto bad = newStore(tmp / "blocker/inner", platform::defaultPlatform());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("create local data directory: ", 0), 0u);
}

}  // namespace
}  // namespace halvane::store
