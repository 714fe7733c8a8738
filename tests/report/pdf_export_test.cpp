/*
 * Runs exportPDF against a file-backed store in a temporary folder and checks the file names,
 * headers, audit entries and error texts. SetUp seeds a fresh store for each test with a sample
 * patient, that patient's assessment and a second assessment whose patient does not exist. The
 * store is given a fault-injecting platform, so a test can make a coming file operation fail. The
 * failure tests compare the raw bytes of the store file, which shows that nothing was written and
 * not merely that no audit entry can be read back.
 */
#include "report/pdf_export.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../rules/real_catalog.h"
#include "support/fault_injection.h"
#include "support/temp_env.h"
#include "sample_assessment.h"

namespace halvane::report {
namespace {

using halvane::testing::realCatalog;
using platform::Fault;
using platform::FaultInjectingPlatform;
namespace fs = std::filesystem;

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// string, not as an error.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PdfExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before newStore, so a lookup of XDG_CONFIG_HOME from here on lands in the temporary
    // folder and not in the user's own configuration.
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    auto s = store::newStore(tmp_ / "data", faults_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to use a
    // null store_.
    ASSERT_TRUE(s) << s.error().message;
    store_ = std::move(*s);

    const testing::SampleRecord sample = testing::fullStartOfCare(realCatalog());
    store::Data data = store::defaultData();
    data.patients.push_back(sample.patient);
    data.assessments.push_back(sample.assessment);
    // A full copy except for its two ids: the assessment is found, and the export can fail only at
    // the patient lookup.
    store::Assessment orphan = sample.assessment;
    orphan.id = "orphan";
    orphan.patientId = "no-such-patient";
    data.assessments.push_back(orphan);
    data.settings = sample.settings;
    auto written = store_->update([&](store::Transaction& tx) -> Status {
      tx.data = data;
      return ok();
    });
    ASSERT_TRUE(written) << written.error().message;
    id_ = sample.assessment.id;
  }

  // The ASSERT macros need a void function, so a failed read is recorded with EXPECT and answered
  // with an empty trail.
  std::vector<store::Audit> trail() {
    auto data = store_->read();
    EXPECT_TRUE(data) << data.error().message;
    return data ? data->audit : std::vector<store::Audit>{};
  }

  // Leaving out findings passes nullopt, which is different from passing an empty list.
  Result<PdfDownload> exportAs(std::string id, std::string mode,
                               std::optional<std::vector<PrintFinding>> findings = std::nullopt) {
    return exportPDF(*store_, realCatalog(), ExportRequest{std::move(id), std::move(mode), std::move(findings)});
  }

  // Members are destroyed in reverse order: the store goes first, then the platform it was given,
  // and the temporary folder last.
  testing::TempDir tmp_;
  testing::ScopedEnv env_;
  FaultInjectingPlatform faults_{platform::defaultPlatform()};
  std::unique_ptr<store::Store> store_;
  std::string id_;
};

TEST_F(PdfExportTest, NamesTheFileByModeAndSendsDownloadHeaders) {
  // Mode names are case sensitive: "Summary" is not "summary" and falls back to the full report,
  // as "draft" and the empty mode do.
  const std::pair<std::string, std::string> modes[] = {
      {"full", "OASIS-E2-Full-Assessment.pdf"},         {"summary", "OASIS-E2-Assessment-Summary.pdf"},
      {"missing", "OASIS-E2-Unanswered-Items.pdf"},     {"blank", "OASIS-E2-Blank-Assessment.pdf"},
      {"validation", "OASIS-E2-Validation-Report.pdf"}, {"Summary", "OASIS-E2-Full-Assessment.pdf"},
      {"draft", "OASIS-E2-Full-Assessment.pdf"},        {"", "OASIS-E2-Full-Assessment.pdf"},
  };
  const std::string full = exportAs(id_, "full").value().bytes;
  for (const auto& [mode, name] : modes) {
    SCOPED_TRACE(mode);
    auto download = exportAs(id_, mode);
    ASSERT_TRUE(download) << download.error().message;
    EXPECT_EQ(download->fileName, name);
    EXPECT_TRUE(download->bytes.starts_with("%PDF-1.4\n"));
    // Vector equality also fixes the order of the headers and rules out extra ones.
    EXPECT_EQ(download->headers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Content-Type", "application/pdf"},
                                     {"Content-Disposition", "attachment; filename=\"" + name + "\""},
                                     {"Cache-Control", "no-store, private"},
                                     {"X-Content-Type-Options", "nosniff"},
                                     {"Content-Length", std::to_string(download->bytes.size())},
                                 }));
    if (name == "OASIS-E2-Full-Assessment.pdf") {
      EXPECT_EQ(download->bytes, full) << "an unknown mode is the full report";
    }
  }
}

TEST_F(PdfExportTest, EveryExportAddsOneAuditEntry) {
  // Counted from here because seeding the store may already have left entries.
  const std::size_t before = trail().size();
  ASSERT_TRUE(exportAs(id_, "full"));
  ASSERT_TRUE(exportAs(id_, "validation", std::vector<PrintFinding>{}));
  const std::vector<store::Audit> after = trail();
  ASSERT_EQ(after.size(), before + 2);
  for (std::size_t i = before; i < after.size(); ++i) {
    EXPECT_EQ(after[i].action, "review_pdf_requested");
    EXPECT_EQ(after[i].id, id_);
    EXPECT_FALSE(after[i].when.empty());
  }
}

TEST_F(PdfExportTest, FailuresAnswerTheirTextAndRecordNothing) {
  struct Case {
    std::string id;
    std::string message;
  };
  const Case cases[] = {
      {"", "Assessment ID required"},
      {"no-such-assessment", "Assessment not found"},
      {"orphan", "Patient not found"},
  };
  // Taken after seeding, so a rewrite by one of the three failed exports would show up as a
  // difference.
  const std::string fileBefore = readAll(store_->path);
  for (const Case& c : cases) {
    auto download = exportAs(c.id, "full");
    ASSERT_FALSE(download) << c.id;
    EXPECT_EQ(download.error().message, c.message);
  }
  EXPECT_EQ(readAll(store_->path), fileBefore);
}

TEST_F(PdfExportTest, AFailedAuditWriteWithholdsThePdf) {
  const std::string fileBefore = readAll(store_->path);
  // Whichever step of saving breaks, the caller gets the same text and no PDF, and the store file
  // keeps its old bytes. The export therefore has to save its audit entry before it hands the PDF
  // out.
  for (Fault fault : {Fault::write, Fault::rename, Fault::protect}) {
    faults_.failNext(fault);
    auto download = exportAs(id_, "full");
    ASSERT_FALSE(download);
    EXPECT_EQ(download.error().message, "Cannot record PDF export audit event");
    EXPECT_EQ(readAll(store_->path), fileBefore);
  }
}

TEST_F(PdfExportTest, AnUnreadableStoreAnswersTheStoreError) {
  // The temporary stream closes at the end of this statement, so the damage is on disk before the
  // export starts. The store is already open, so the expected failure also shows that the export
  // reads the file again.
  std::ofstream(store_->path, std::ios::binary | std::ios::trunc) << "damaged";
  auto download = exportAs(id_, "full");
  ASSERT_FALSE(download);
  auto direct = store_->read();
  ASSERT_FALSE(direct);
  EXPECT_EQ(download.error().message, direct.error().message);
  EXPECT_EQ(readAll(store_->path), "damaged");
}

}  // namespace
}  // namespace halvane::report
