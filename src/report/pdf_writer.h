#pragma once
// The program's own PDF writer: one uncompressed text content stream per US Letter page, the two
// standard Helvetica faces (not embedded, WinAnsiEncoding), every page's header band and footer,
// and a PDF 1.4 file with a classic cross-reference table. No PDF library is involved, so the
// output is fully under our control and byte-for-byte equal for equal input (no dates, no file
// identifier).
//
// Coordinates are points from the lower-left corner of a 612 x 792 page; every number in the
// content stream is written with exactly one decimal. Content lives between x = 42 and x = 570;
// a new page's `y` is 728 and no block may reach below 66.
//
// A ReportPDF belongs to one export and one thread.
#include <deque>
#include <string>
#include <string_view>

namespace halvane::report {

inline constexpr double kPageWidth = 612;
inline constexpr double kPageHeight = 792;
inline constexpr double kContentLeft = 42;
inline constexpr double kContentRight = 570;
inline constexpr double kPageTop = 728;     // `y` of a new page
inline constexpr double kPageBottom = 66;   // no block may reach below this
inline constexpr std::size_t kFooterIdentifierMax = 24;  // characters of the identifier shown

struct ReportPage {
  std::string stream;   // content-stream text; ASCII only (see pdfEscape)
  double y = kPageTop;  // current vertical position; layout code lowers it after drawing
};

class ReportPDF {
 public:
  // `identifier` is printed in every footer as "ID: " + its first 24 characters; empty prints none.
  explicit ReportPDF(std::string identifier = {});

  // Appends a page with its header band, title, footer rule, footer texts and page number.
  ReportPage& newPage();
  // The last page, or a new one when there is none yet or a block of `height` would reach below
  // the bottom margin from the last page's `y`.
  ReportPage& ensure(double height);

  // Drawing operators. Colours are three numbers from 0 to 1 as text ("0.12 0.18 0.24"), passed
  // through unchanged. `text` escapes its argument and neither measures nor clips it.
  static void text(ReportPage& page, bool bold, std::string_view colour, std::string_view text, double x, double y,
                   double size);
  static void rect(ReportPage& page, std::string_view colour, double x, double y, double width, double height);
  static void line(ReportPage& page, std::string_view colour, double x1, double y1, double x2, double y2);

  // The finished file. A document without pages still serialises (count 0, empty kids).
  std::string bytes() const;

  // Pages only ever get appended, so references returned earlier stay valid.
  const std::deque<ReportPage>& pages() const { return pages_; }

 private:
  std::deque<ReportPage> pages_;
  std::string identifier_;
};

// Any UTF-8 text as the byte-safe body of a PDF literal string: control characters become
// spaces; "(", ")" and "\" get a backslash; printable ASCII stays; characters of Windows-1252
// above 0x7E become a backslash and three octal digits; everything else (DEL, characters outside
// Windows-1252, bytes that are not valid UTF-8) becomes "?". The result is plain ASCII.
std::string pdfEscape(std::string_view text);

}  // namespace halvane::report
