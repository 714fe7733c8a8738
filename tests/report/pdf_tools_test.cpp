// Every kind of report, read back by independent PDF tools: qpdf checks the file structure,
// pdfinfo the page tree, pdftotext the text (including the Windows-1252 escapes) and pdftoppm
// renders every page. The first page of each mode is kept as a PNG under the test artifacts so a
// person can look at it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../rules/real_catalog.h"
#include "support/temp_env.h"
#include "pdf_support.h"
#include "report/report_layout.h"
#include "sample_assessment.h"

namespace halvane::report {
namespace {

using halvane::testing::realCatalog;
using halvane::testing::run;
namespace fs = std::filesystem;

// One report mode with the phrases its text must contain and those it must not. The absent phrases
// tell the modes apart, such as the signature block that the summary leaves out.
struct ModeCase {
  std::string mode;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Single quotes keep spaces and dollar signs literal in the shell that run() starts. The path
// itself must not contain a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(PdfTools, EveryModeIsAValidPdfWithItsHeaderAndRows) {
  const testing::SampleRecord sample = testing::fullStartOfCare(realCatalog());
  // The en dash, accented letter and euro sign test the text encoding from input to extracted
  // text. The literal is split before "5" because a hex escape takes in all the hex digits that
  // follow, so \xAC5 would be one oversized character.
  const std::vector<PrintFinding> supplied = {
      {"M1800", "E-104", "error", "Grooming answer needs review \xE2\x80\x93 caf\xC3\xA9 cost \xE2\x82\xAC" "5"},
  };
  // Expected in every mode, the blank one included.
  const std::vector<std::string> header = {"Patient",    "Patient ID", "Assessment completed",
                                           "Agency",     "Agency CCN", "KAVEL | OASIS-E2 Assessment Review"};
  // Values of the sample record, expected in every mode except blank, which prints the captions
  // without them.
  const std::vector<std::string> filled = {"Avery Quinn", "SYN-1001", "2026-10-03", "KAVEL Test Home Health",
                                           "123456", "ID: SYN-1001"};
  const std::vector<ModeCase> cases = {
      {"full",
       {"Full Assessment | Start of Care (SOC)", "Section A - Administrative Information",
        "Section GG - Functional Abilities and Goals", "GG0130 | Self-care", "Clinician review / signature",
        "Review date", "01 - RN"},
       {"Unanswered source fields"}},
      {"summary",
       {"Assessment Summary | Start of Care (SOC)", "M0080 | Discipline of person completing assessment", "01 - RN"},
       {"Clinician review / signature", "GG0130 | Self-care"}},
      {"missing", {"Unanswered Items | Start of Care (SOC)", "DRAFT review"}, {"Clinician review / signature"}},
      {"blank",
       {"Blank Assessment | Start of Care (SOC)", "Unfilled evaluation worksheet", "Clinician review / signature"},
       {"Avery Quinn", "ID: SYN-1001", "DRAFT review"}},
      {"validation",
       {"Validation Report | Start of Care (SOC)", "Local assessment review. Not an iQIES validation report.",
        "1 editor findings captured at print request", "ERROR | M1800 E-104",
        "Grooming answer needs review \xE2\x80\x93 caf\xC3\xA9 cost \xE2\x82\xAC" "5",
        "Unanswered source fields (not necessarily required)"},
       {"Clinician review / signature"}},
  };

  testing::TempDir tmp;
  // The PDFs and page images go here and outlive the test. The low-resolution pages go to the
  // temporary folder.
  const fs::path artifacts = testing::artifactDir();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    // The single supplied finding is what makes the validation report say "1 editor findings".
    const std::optional<std::vector<PrintFinding>> findings =
        c.mode == "validation" ? std::optional(supplied) : std::nullopt;
    const std::string bytes = makeProfessionalPDF(sample.assessment, sample.patient, realCatalog(), sample.settings,
                                                  c.mode, findings);
    const fs::path file = artifacts / (c.mode + ".pdf");  // kept beside its rendered first page
    testing::writeFile(file, bytes);

    const auto qpdf = run("qpdf --check " + quoted(file));
    // qpdf also exits with a non-zero status for warnings, so a file it merely had to repair fails
    // here.
    EXPECT_EQ(qpdf.status, 0) << qpdf.output;
    EXPECT_NE(qpdf.output.find("No syntax or stream encoding errors found"), std::string::npos) << qpdf.output;

    const auto info = run("pdfinfo " + quoted(file));
    // Fatal, because the page count parsed from this output is needed by the checks below.
    ASSERT_EQ(info.status, 0) << info.output;
    std::smatch pages;
    ASSERT_TRUE(std::regex_search(info.output, pages, std::regex(R"(Pages:\s+(\d+))"))) << info.output;
    const int pageCount = std::stoi(pages[1]);
    EXPECT_GE(pageCount, 1);
    EXPECT_TRUE(std::regex_search(info.output, std::regex(R"(PDF version:\s+1\.4\n)"))) << info.output;
    // US Letter is 8.5 by 11 inches, which at 72 points per inch is 612 by 792.
    EXPECT_NE(info.output.find("612 x 792 pts (letter)"), std::string::npos) << info.output;

    const auto text = run("pdftotext -enc UTF-8 " + quoted(file) + " -");
    ASSERT_EQ(text.status, 0) << text.output;
    // pdftotext keeps the drawn lines; a sentence wrapped over two lines reads whole with spaces.
    const std::string flat = std::regex_replace(text.output, std::regex(R"(\s+)"), " ");
    for (const std::string& t : header) EXPECT_NE(flat.find(t), std::string::npos) << t;
    for (const std::string& t : c.present) EXPECT_NE(flat.find(t), std::string::npos) << t;
    for (const std::string& t : c.absent) EXPECT_EQ(flat.find(t), std::string::npos) << t;
    // The comparison works both ways: outside blank mode the value must be there, and in blank
    // mode it must not.
    for (const std::string& t : filled) {
      EXPECT_EQ(flat.find(t) != std::string::npos, c.mode != "blank") << t;
    }
    // Ties the number printed in the footer to the page count that pdfinfo reads from the file.
    EXPECT_NE(flat.find("Page " + std::to_string(pageCount)), std::string::npos);

    // A folder of its own for each mode, so the number of entries equals the pages rendered for
    // that mode alone.
    const fs::path pagesDir = tmp / (c.mode + "-pages");
    fs::create_directories(pagesDir);
    // At 12 dots per inch a page is only 102 by 132 pixels, enough to prove that it renders and
    // quick to produce.
    const auto render = run("pdftoppm -r 12 -png " + quoted(file) + " " + quoted(pagesDir / "p"));
    EXPECT_EQ(render.status, 0) << render.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(pagesDir), fs::directory_iterator()), pageCount);
    // run() merges standard error into the output, so a warning about a font or an operator fails
    // here even when the exit status is 0.
    EXPECT_TRUE(render.output.empty()) << render.output;

    // With -singlefile the name gets no page number, so the image is written as, for example,
    // full-page1.png.
    const auto sampleRender = run("pdftoppm -r 90 -png -singlefile -f 1 -l 1 " + quoted(file) + " " +
                                  quoted(artifacts / (c.mode + "-page1")));
    EXPECT_EQ(sampleRender.status, 0) << sampleRender.output;
    // An extra page for a person to look at; its result does not decide the test.
    if (c.mode == "full") {
      run("pdftoppm -r 90 -png -singlefile -f 3 -l 3 " + quoted(file) + " " + quoted(artifacts / "full-page3"));
    }
  }
}

}  // namespace
}  // namespace halvane::report
