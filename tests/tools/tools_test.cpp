// halvane-tools through the real process: its output and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "../spec/fixtures.h"
#include "../spec/zip_builder.h"
#include "../support/temp_env.h"
#include "spec/zip_inspector.h"
#include "util/json_writer.h"

namespace halvane {
namespace {

// status keeps -1 when the pipe can't be opened or the shell doesn't exit normally. The tests
// expect 0, 1 or 2, so such a run can't pass for a real result.
struct Outcome {
  int status = -1;
  std::string out;
};

// Runs the tool through the shell with the argument text pasted in as it stands, so a path must
// already be quoted, as write() returns it. Standard error is thrown away, so out holds standard
// output alone.
Outcome run(const std::string& arguments) {
  Outcome r;
  FILE* pipe = ::popen((std::string(HALVANE_TOOLS_PATH) + " " + arguments + " 2>/dev/null").c_str(), "r");
  if (!pipe) return r;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) r.out.append(buffer.data(), n);
  // Reading to end of file comes first: closing the pipe while the tool still writes could end it
  // with a broken pipe and change the status under test.
  const int status = ::pclose(pipe);
  // WEXITSTATUS has a meaning only after a normal exit, hence the WIFEXITED test before it.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class Tools : public ::testing::Test {
 protected:
  // Puts the bytes in the test's own folder and returns the path in single quotes, ready for
  // run(). A second call with the same name replaces the file. The quoting holds only while
  // neither folder nor name contains a single quote.
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the tool starts. Binary mode keeps archive bytes unaltered.
    std::ofstream(path, std::ios::binary) << bytes;
    return "'" + path.string() + "'";
  }
  // GoogleTest builds a new fixture for each test, so files of one test are never seen by another.
  testing::TempDir dir_;
};

TEST_F(Tools, InspectExitsByTheFindings) {
  const std::string passing =
      testing::buildZip({{.name = "SYN-1.xml", .data = testing::assessmentXml(testing::passingItems()), .deflate = true}});
  testing::Items broken = testing::passingItems();
  // One answer outside its published codes is the only change to the items, so the exit status of
  // 1 below comes from this finding.
  testing::setItem(broken, "B0200", "7");
  const std::string failing = testing::buildZip({{.name = "SYN-1.xml", .data = testing::assessmentXml(broken)}});

  Outcome passed = run("inspect " + write("SYN-pass.zip", passing));
  EXPECT_EQ(passed.status, 0);
  // The summary shows the bare file name, not the temporary path handed to the tool.
  EXPECT_TRUE(passed.out.starts_with("SYN-pass.zip: SHAPE_CHECKS_PASSED_NOT_IQIES (1 XML file checked, 0 issues)\n")) << passed.out;
  EXPECT_NE(passed.out.find("SYN-1.xml: RFA 01, 292 items, 292 active fields expected, 0 missing"), std::string::npos);

  Outcome json = run("inspect --json " + write("SYN-fail.zip", failing));
  EXPECT_EQ(json.status, 1);
  // The expected report is computed in this process from the same bytes and name, so the tool must
  // print exactly the library's JSON plus one line end.
  const auto expected = spec::inspectSyntheticZIP(failing, "SYN-fail.zip");
  EXPECT_EQ(json.out, util::writeJson(spec::toJson(expected)) + "\n");

  Outcome plain = run("inspect " + write("SYN-fail.zip", failing));
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find("SYN-1.xml: ITEM_CODE: B0200 has a response absent from its published codes."), std::string::npos);

  // The archive's name is the file's: a real-looking name is refused like an upload.
  EXPECT_EQ(run("inspect " + write("export.zip", passing)).status, 1);
  // A file above the limit is judged by its size without being read whole.
  Outcome big = run("inspect --json " + write("SYN-big.zip", std::string(spec::kTestZipMaxBytes + 10, 'x')));
  // The limit is 5242880 bytes, and ten more give the 5242890 looked for below: the report must
  // carry the file's full size. The content is no ZIP at all, yet the finding is about size.
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.out.find(R"("size":5242890,)"), std::string::npos);
  EXPECT_NE(big.out.find("ZIP_SIZE"), std::string::npos);
}

TEST_F(Tools, SummaryShowsControlCharactersAndBadBytesEscaped) {
  // Entry names that would drive a terminal: an escape sequence, a C1 control, a stray byte.
  const std::string zip = testing::buildZip({
      {.name = "SYN-\x1b]0;owned\x07.xml", .data = "<ASSESSMENT/>"},
      {.name = "SYN-\xc2\x9b" "2J\r.txt", .data = "x"},
      {.name = "SYN-\xff-caf\xc3\xa9.xml", .data = "<ASSESSMENT/>"},
      // a right-to-left override that would show "SYN-lmx.exe" as "SYN-exe.xml"
      {.name = "SYN-\xe2\x80\xaelmx.exe", .data = "x"},
  });
  Outcome out = run("inspect " + write("SYN-names.zip", zip));
  EXPECT_EQ(out.status, 1);
  // The cast matters where char is signed: the bytes of é would be negative there and fail the
  // comparison with 0x20.
  for (char c : out.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << out.out;
  EXPECT_NE(out.out.find("  SYN-\\x1B]0;owned\\x07.xml: RFA -"), std::string::npos) << out.out;
  // C2 9B is valid UTF-8 for U+009B, so validity alone doesn't let a character through; both bytes
  // are written as escapes. In the input the literal is split after \x9b because the following 2
  // would be read as another hex digit.
  EXPECT_NE(out.out.find("  SYN-\\xC2\\x9B2J\\x0D.txt: XML_NAME: "), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("  SYN-\\xFF-caf\xc3\xa9.xml: "), std::string::npos) << out.out;  // valid UTF-8 stays
  EXPECT_NE(out.out.find("  SYN-\\xE2\\x80\\xAElmx.exe: "), std::string::npos) << out.out;
  // The escaped form above could appear beside the raw one, so the raw override bytes are also
  // checked to be absent.
  EXPECT_EQ(out.out.find("\xe2\x80\xae"), std::string::npos) << out.out;
}

// Status 2 means the command could not be carried out, as distinct from 1, which inspect gives for
// findings.
TEST_F(Tools, UsageAndReadErrorsExitTwo) {
  // The file can be opened but is no ZIP, so the last case, compare with two existing paths, must
  // fail on the content rather than on the arguments.
  const std::string zip = write("SYN-a.zip", "x");
  for (const std::string& args : {std::string(""), std::string("inspect"), std::string("inspect a b"),
                                  std::string("frobnicate"), std::string("inspect --bogus ") + zip,
                                  std::string("inspect '") + (dir_ / "missing.zip").string() + "'",
                                  std::string("inspect '") + dir_.path().string() + "'", std::string("compare ") + zip,
                                  std::string("compare ") + zip + " " + zip}) {
    EXPECT_EQ(run(args).status, 2) << args;
  }
  EXPECT_EQ(run("--help").status, 0);
}

TEST_F(Tools, CompareAndFields) {
  const std::string before = write("old.zip", testing::buildZip({{.name = "d.csv", .data = "Item\r\nA0810\r\nB0200\r\n"}}));
  const std::string after = write("new.zip", testing::buildZip({{.name = "d.csv", .data = "Item,Description\r\nA0810,x\r\nC0100,y\r\n"}}));
  // A0810 is in both files but gains a description, so it is changed; B0200 is only in the old one
  // and C0100 only in the new one. Differences are a normal result here, so the status stays 0.
  Outcome diff = run("compare " + before + " " + after);
  EXPECT_EQ(diff.status, 0);
  EXPECT_NE(diff.out.find("old.zip -> new.zip: 1 added, 1 removed, 1 changed, 0 unchanged\n"), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("  changed  A0810\n  removed  B0200\n  added  C0100\n"), std::string::npos) << diff.out;
  // A file compared with itself counts its two items as unchanged but lists no entries.
  Outcome json = run("compare --json " + before + " " + before);
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find(R"("unchanged":2,"entries":[],"truncated":false,"summary":"Same ZIP fingerprint re-imported.)"),
            std::string::npos);

  Outcome fields = run("fields");
  EXPECT_EQ(fields.status, 0);
  EXPECT_TRUE(fields.out.starts_with("tag,kind,length,order,rfas,choices\r\nASMT_SYS_CD,Code,10,50,01 03 04 05 06 07 08 09 XX,OASIS\r\n"));
  // 421 line ends are the header and 420 field rows, so adding or dropping a field changes this
  // number.
  EXPECT_EQ(std::count(fields.out.begin(), fields.out.end(), '\n'), 421);
  EXPECT_NE(fields.out.find("\r\nM0100_ASSMT_REASON,Code,2,3680,01 03 04 05 06 07 08 09 XX,01 03 04 05 06 07 08 09\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace halvane
