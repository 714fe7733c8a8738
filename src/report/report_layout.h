#pragma once
// The review report as a compact, form-like worksheet: the rows and findings of the projection
// drawn through ReportPDF in one of five modes.
//
//   full        header, count line, every row with its answer and check boxes, group bands,
//               guidance lines, signature block
//   summary     header, count line, only answered rows as label/value rows
//   missing     header, count line, only unanswered rows as label/value rows
//   blank       an unfilled worksheet for the assessment's reason (no footer identifier)
//   validation  header, mapping and editor findings, then the unanswered rows
//
// Text is wrapped by character count; the writer never measures Helvetica, so each block has a
// fixed width in characters that fits its box at its font size.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/pdf_writer.h"
#include "report/print_reference.h"
#include "rules/catalog.h"
#include "store/model.h"

namespace halvane::report {

// "full", "summary", "missing", "blank" or "validation"; every other text (any case change,
// empty) reads as "full".
std::string_view normalizeMode(std::string_view mode);
// "Full Assessment", "Assessment Summary", "Unanswered Items", "Blank Assessment",
// "Validation Report" (for a normalised mode).
std::string_view modeTitle(std::string_view mode);

// Greedy word wrap to lines of at most `width` characters (code points); a longer word is cut
// into pieces of exactly `width`. Text that is empty after trimming gives one empty line.
std::vector<std::string> profWrap(std::string_view text, std::size_t width);

// The drawing blocks, each drawing at and lowering the current page's `y`.
class ProfessionalLayout {
 public:
  explicit ProfessionalLayout(ReportPDF& pdf) : pdf_(pdf) {}

  void compactLine(std::string_view text, bool bold);
  void compactBand(std::string_view text, bool strong);
  void responseRow(std::string_view label, std::string_view value);
  void choiceLine(std::string_view code, std::string_view label, bool selected);
  // One report row in a mode; draws nothing for a row the mode leaves out.
  void compactItem(std::string_view mode, const ProfessionalRow& row);

 private:
  ReportPDF& pdf_;
};

struct ReportInput {
  const store::Assessment& assessment;
  const store::Patient& patient;
  const store::Settings& settings;
  std::string_view mode;
  // Findings the page captured at print time: absent and empty differ (validation mode).
  const std::optional<std::vector<PrintFinding>>& supplied;
};

// The whole report from rows already projected.
std::string makeProfessionalPDF(const ReportInput& input, const ProfessionalRows& projected);
// The whole report, projecting the assessment with the embedded print reference and field index.
std::string makeProfessionalPDF(const store::Assessment& assessment, const store::Patient& patient,
                                const rules::Catalog& catalog, const store::Settings& settings, std::string_view mode,
                                const std::optional<std::vector<PrintFinding>>& supplied);

}  // namespace halvane::report
