/*
 * Exercises the way lab revisions leave the program as files: batch packs chosen revisions into a
 * ZIP, revisionFileName names them, and labDownload answers a JSON request from the stored lab.
 * Archives are examined from two sides, by the external unzip tool for decompression and CRC, and
 * by centralDirectory, which decodes the headers for names, method and times. The batch tests
 * start from history(), which drives apply through a chain of four revisions, while the store test
 * must first build its lab through labProcess. The unzip command has to be installed for the
 * archive checks to pass.
 */
#include "lab/download.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "lab/record_xml.h"
#include "platform/platform.h"
#include "support/private_store.h"

namespace halvane::lab {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Noon UTC on a fixed day, handed to apply and labProcess so that date rules give the same answer
// whenever the tests run.
const Clock::time_point kReview = sys_days{2026y / November / 30} + hours{12};

// Reads two little-endian bytes, so 0x34 0x12 gives 0x1234. The unsigned char casts keep bytes of
// 0x80 and above from being sign-extended into the result. The caller must keep at + 1 inside the
// string, as operator[] does not check.
std::uint16_t u16(const std::string& z, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8);
}
// Low half first, then the high half. Widening to 32 bits before the shift keeps a high half of
// 0x8000 or more out of the sign bit of int.
std::uint32_t u32(const std::string& z, std::size_t at) { return u16(z, at) | static_cast<std::uint32_t>(u16(z, at + 2)) << 16; }

// The entries of the archive's central directory, read straight from the bytes so that the test
// sees what any unzip tool sees.
struct CentralEntry {
  std::string name;
  std::uint16_t method, time, date, localTime, localDate;
};
// Returns an empty list when the end record or an entry signature is not found, so a malformed
// archive shows up as a mismatch in the caller's name or size check.
std::vector<CentralEntry> centralDirectory(const std::string& z) {
  // The end record sits at the tail of a ZIP, hence the search from the back.
  std::size_t eocd = z.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) return {};
  // In the end record, offset 10 holds the total number of entries and offset 16 the position
  // where the central directory starts.
  std::size_t count = u16(z, eocd + 10), at = u32(z, eocd + 16);
  std::vector<CentralEntry> out;
  for (std::size_t i = 0; i < count; ++i) {
    if (z.compare(at, 4, std::string("PK\x01\x02", 4)) != 0) return {};
    std::size_t nameLen = u16(z, at + 28), extraLen = u16(z, at + 30), commentLen = u16(z, at + 32);
    // Offset 42 points at the entry's local header, which repeats the time and date at its own
    // offsets 10 and 12. Both copies are kept because unzip tools may read either.
    std::size_t local = u32(z, at + 42);
    out.push_back({z.substr(at + 46, nameLen), u16(z, at + 10), u16(z, at + 12), u16(z, at + 14), u16(z, local + 10),
                   u16(z, local + 12)});
    // A central header is 46 fixed bytes followed by name, extra field and comment, so all three
    // lengths are needed to land on the next signature.
    at += 46 + nameLen + extraLen + commentLen;
  }
  return out;
}

// `unzip -t` on the bytes: every entry decompresses and matches its CRC.
int unzipTest(const std::string& bytes) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // archive.
  auto file = fs::temp_directory_path() / ("halvane-lab-" + std::to_string(getpid()) + ".zip");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before unzip opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  // Zero means unzip accepted the archive. A missing unzip command also gives a nonzero result, so
  // it looks like a bad archive here.
  int rc = std::system(("unzip -tqq " + file.string() + " >/dev/null 2>&1").c_str());
  fs::remove(file);
  return rc;
}

// An original (1), its modification (2), the modification's inactivation (3), and a second
// original (4), all accepted but the last.
LifecycleLab history() {
  LifecycleLab lab;
  // Ids are handed out in order of creation, so each step can name the revision made before it. A
  // step that creates an original passes id 0, and the steps on an existing revision pass an empty
  // RFA.
  for (auto [action, id, rfa] : std::initializer_list<std::tuple<const char*, int, const char*>>{
           {"new", 0, "01"}, {"accept", 1, ""}, {"modify", 1, ""}, {"accept", 2, ""}, {"inactivate", 2, ""},
           {"accept", 3, ""}, {"new", 0, "09"}}) {
    auto r = apply(lab, action, rfa, id, {}, kReview);
    EXPECT_TRUE(r) << action << ": " << r.error().message;
  }
  return lab;
}

// The number in each expected name is the revision id, and the two digits after the kind are its
// correction number: 00, 01, 02, then 00 again for the separate original.
TEST(LabDownload, ZipOfAChainHoldsDeflatedEntriesInOrderWithZeroTimes) {
  LifecycleLab lab = history();
  auto zip = batch(lab, {1, 2, 3, 4});
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(unzipTest(*zip), 0);
  auto entries = centralDirectory(*zip);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, 8) << e.name;  // Deflate
    // Zero times in both headers mean that the archive does not record when it was built.
    EXPECT_EQ(e.time, 0) << e.name;
    EXPECT_EQ(e.date, 0) << e.name;
    EXPECT_EQ(e.localTime, 0) << e.name;
    EXPECT_EQ(e.localDate, 0) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"SYN-P3-001-RFA01-original-00-VUT-TEST-ONLY.xml",
                                             "SYN-P3-002-RFA01-modification-01-VUT-TEST-ONLY.xml",
                                             "SYN-P3-003-RFA01-inactivation-02-VUT-TEST-ONLY.xml",
                                             "SYN-P3-004-RFA09-original-00-VUT-TEST-ONLY.xml"}));
  // Listed order is kept.
  auto reversed = batch(lab, {3, 1});
  ASSERT_TRUE(reversed);
  auto two = centralDirectory(*reversed);
  // Stops here on a wrong count, since the next line indexes the list.
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].name.substr(0, 10), "SYN-P3-003");
}

TEST(LabDownload, BatchRefusesBadSelections) {
  LifecycleLab lab = history();
  // One id more than the limit of 64. The ids are also duplicates, so the expected message shows
  // that the count is checked before the ids are.
  std::vector<std::int64_t> many(65, 1);
  struct Case { std::vector<std::int64_t> ids; const char* error; };
  const Case cases[] = {
      {{}, "select 1–64 test revisions"},
      {many, "select 1–64 test revisions"},
      {{1, 1}, "unknown or duplicate revision"},
      {{1, 9}, "unknown or duplicate revision"},
      {{0}, "unknown or duplicate revision"},
  };
  for (const auto& c : cases) {
    auto r = batch(lab, c.ids);
    ASSERT_FALSE(r) << c.ids.size();
    EXPECT_EQ(r.error().message, c.error);
  }
  // Two revisions with the same locator and correction number describe the same record.
  LifecycleLab twin = lab;
  // The copy keeps its values and changes only its id, so it gets past the check for repeated ids
  // and is caught by the record identity instead.
  LabRevision copy = twin.revisions[0];
  copy.id = 5;
  twin.revisions.push_back(copy);
  EXPECT_EQ(batch(twin, {1, 5}).error().message, "duplicate assessment/correction identity");
  // A stored snapshot that no longer passes the record checks stops the batch with its reason.
  LifecycleLab damaged = lab;
  damaged.revisions[1].values["M0040_PAT_FNAME"] = "MARY";
  EXPECT_EQ(batch(damaged, {1, 2}).error().message, "synthetic fixture identifiers required");
  // The finished archive is bounded.
  auto bounded = batch(lab, {1, 2}, 1000);
  // The message names 5 MB even though the limit passed in is 1000 bytes, because the text does
  // not follow the argument.
  ASSERT_FALSE(bounded);
  EXPECT_EQ(bounded.error().message, "5 MB limit exceeded");
  // The full 64 fit comfortably.
  std::vector<std::int64_t> all = {1, 2, 3, 4};
  EXPECT_LT(batch(lab, all)->size(), kBatchByteLimit);
}

// Padding sets a minimum width and never cuts: 7 becomes 007, 64 becomes 064 and 1234 stays as it
// is.
TEST(LabDownload, FileNamesPadTheIdToAtLeastThreeDigits) {
  LabRevision r;
  r.rfa = "06";
  r.kind = "replacement";
  r.values["CORRECTION_NUM"] = "00";
  for (auto [id, name] : std::initializer_list<std::pair<int, const char*>>{
           {7, "SYN-P3-007-RFA06-replacement-00-VUT-TEST-ONLY.xml"},
           {64, "SYN-P3-064-RFA06-replacement-00-VUT-TEST-ONLY.xml"},
           {1234, "SYN-P3-1234-RFA06-replacement-00-VUT-TEST-ONLY.xml"}}) {
    r.id = id;
    EXPECT_EQ(revisionFileName(r), name);
  }
}

class LabDownloadStore : public testing::PrivateStoreTest {
};

TEST_F(LabDownloadStore, DownloadsReadTheStoredLabAndNeverWrite) {
  // Must run before the first labProcess call, while the store still holds no lab.
  EXPECT_EQ(labDownload(*store_, R"({"action":"xml","id":1})").error().message, "no lab history");
  // Leaves an accepted original with id 1 and a pending modification with id 2. Pending revisions
  // can be downloaded too.
  for (const char* body : {R"({"action":"new","rfa":"01"})", R"({"action":"accept","id":1})",
                           R"({"action":"modify","id":1})"})
    ASSERT_EQ(labProcess(*store_, body, kReview)["ok"], true) << body;
  auto before = store_->read();

  // The rfa member is known to the decoder and so accepted, but it has no effect: the name below
  // still carries RFA01 from the revision.
  auto xml = labDownload(*store_, R"({"action":"xml","id":2,"rfa":"ignored"})");
  ASSERT_TRUE(xml) << xml.error().message;
  EXPECT_EQ(xml->name, "SYN-P3-002-RFA01-modification-01-VUT-TEST-ONLY.xml");
  EXPECT_EQ(xml->contentType, "application/xml");
  EXPECT_NE(xml->bytes.find("<CORRECTION_NUM>01</CORRECTION_NUM>"), std::string::npos);

  auto zip = labDownload(*store_, R"({"action":"zip","ids":[2,1]})");
  ASSERT_TRUE(zip) << zip.error().message;
  EXPECT_EQ(zip->name, "SYN-P3-LIFECYCLE-VUT-TEST-ONLY.zip");
  EXPECT_EQ(zip->contentType, "application/zip");
  EXPECT_EQ(unzipTest(zip->bytes), 0);

  struct Case { const char* body; const char* error; };
  // Id 3 is one past the two stored revisions. The accept action is valid for labProcess but
  // refused here, and a second object after the first counts as stray content.
  const Case cases[] = {
      {R"({"action":"xml","id":3})", "revision not found"},
      {R"({"action":"zip","ids":[]})", "select 1–64 test revisions"},
      {R"({"action":"accept","id":1})", "unknown download action"},
      {R"({"action":"xml","id":1,"note":""})", "unknown member \"note\""},
      {R"({"action":"xml","id":1}{})", "unexpected request content"},
  };
  for (const auto& c : cases) {
    auto r = labDownload(*store_, c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message, c.error) << c.body;
  }
  auto after = store_->read();
  // Comparing the serialized store covers its whole content, so a change outside the lab would be
  // noticed as well.
  EXPECT_EQ(store::serialize(*after), store::serialize(*before));
}

}  // namespace
}  // namespace halvane::lab
