/*
 * Turns drawing calls into PDF content-stream text, one string per page, and finally joins those
 * strings into a complete file. The drawing functions append operators to a page's stream, with
 * text passing through the escaping and Windows-1252 mapping helpers on its way. Layout code asks
 * for room through ensure, which starts a page with its band and footer when the block does not
 * fit, draws, and lowers the page's y itself. Serialising comes last and only reads the pages: it
 * numbers the objects in the order they are written and notes each byte offset for the
 * cross-reference table.
 */
#include "report/pdf_writer.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

#include "util/text.h"

namespace halvane::report {
namespace {

// Operands only, without an operator, so one string serves both fills (rg) and strokes (RG).
constexpr std::string_view kBandColour = "0.070 0.223 0.365";
constexpr std::string_view kWhite = "1 1 1";
constexpr std::string_view kSubtitleColour = "0.80 0.91 0.97";
constexpr std::string_view kFooterRuleColour = "0.79 0.84 0.89";
constexpr std::string_view kFooterTextColour = "0.35 0.45 0.56";
constexpr std::string_view kTitle = "KAVEL | OASIS-E2 Assessment Review";
constexpr std::string_view kSubtitle = "Evaluation worksheet / NOT AN OFFICIAL CMS FORM";
constexpr std::string_view kFooterLeft = "KAVEL Corporation | OASIS-E2 | Evaluation worksheet";

// One decimal, as printf's "%.1f" writes it (correctly rounded, "-0.0" kept).
void appendNumber(std::string& out, double value) {
  // A value too long for the buffer, such as 1e300, makes to_chars report an error; writing "0.0"
  // then keeps the operator's operand count right. Unlike printf, to_chars ignores the locale, so
  // the decimal separator is a point everywhere.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  if (ec != std::errc{}) {
    out += "0.0";
    return;
  }
  out.append(buf, end);
}

// Operands of a content-stream operator: the numbers as appendNumber writes them, one space apart.
void appendNumbers(std::string& out, std::initializer_list<double> values) {
  bool first = true;
  for (double value : values) {
    if (!first) out += ' ';
    first = false;
    appendNumber(out, value);
  }
}

void appendInt(std::string& out, long long value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 characters hold every long long
  out.append(buf, end);
}

// Windows-1252 places these characters at 0x80..0x9F (five positions there are unassigned).
struct CodePage {
  char32_t codePoint;
  unsigned char byte;
};
constexpr CodePage kWindows1252High[] = {
    {U'\u20AC', 0x80}, {U'\u201A', 0x82}, {U'\u0192', 0x83}, {U'\u201E', 0x84}, {U'\u2026', 0x85},
    {U'\u2020', 0x86}, {U'\u2021', 0x87}, {U'\u02C6', 0x88}, {U'\u2030', 0x89}, {U'\u0160', 0x8A},
    {U'\u2039', 0x8B}, {U'\u0152', 0x8C}, {U'\u017D', 0x8E}, {U'\u2018', 0x91}, {U'\u2019', 0x92},
    {U'\u201C', 0x93}, {U'\u201D', 0x94}, {U'\u2022', 0x95}, {U'\u2013', 0x96}, {U'\u2014', 0x97},
    {U'\u02DC', 0x98}, {U'\u2122', 0x99}, {U'\u0161', 0x9A}, {U'\u203A', 0x9B}, {U'\u0153', 0x9C},
    {U'\u017E', 0x9E}, {U'\u0178', 0x9F},
};

// The Windows-1252 byte of a character above U+007E, or 0 when it has none.
unsigned char windows1252(char32_t c) {
  // From U+00A0 to U+00FF the code point equals the Windows-1252 byte. The control characters
  // U+0080 to U+009F are not in the table and end up as 0.
  if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
  for (const CodePage& entry : kWindows1252High) {
    if (entry.codePoint == c) return entry.byte;
  }
  return 0;
}

// Needs one complete, already validated sequence of one to four bytes, since it checks nothing
// itself. For example E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC, the euro sign.
char32_t decode(std::string_view seq) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(seq[i])); };
  switch (seq.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

void appendEscaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char first = static_cast<unsigned char>(text[i]);
    if (first < 0x80) {
      ++i;
      if (first < 0x20) {
        out += ' ';
      } else if (first == '(' || first == ')' || first == '\\') {
        out += '\\';
        out += static_cast<char>(first);
      } else if (first == 0x7F) {
        out += '?';
      } else {
        out += static_cast<char>(first);
      }
      continue;
    }
    const std::size_t len = util::utf8SequenceLength(text.substr(i));
    if (len == 0) {  // a byte that is not valid UTF-8 is not a character we can name
      out += '?';
      // Stepping a single byte lets decoding resume at the next valid sequence, so each bad byte
      // costs one "?".
      ++i;
      continue;
    }
    const char32_t c = decode(text.substr(i, len));
    i += len;
    const unsigned char byte = c < 0x80 ? 0 : windows1252(c);
    if (byte == 0) {
      out += '?';
      continue;
    }
    // Always three digits, so a digit that follows in the text cannot be read as part of the
    // escape. Byte 0xE9 splits into 3, 5, 1 and becomes \351. The array has no terminator, hence
    // the explicit length in append.
    const char octal[4] = {'\\', static_cast<char>('0' + ((byte >> 6) & 7)), static_cast<char>('0' + ((byte >> 3) & 7)),
                           static_cast<char>('0' + (byte & 7))};
    out.append(octal, 4);
  }
}

// The first `max` characters of a UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t max) { return std::string(util::cut(text, max)); }

}  // namespace

std::string pdfEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  appendEscaped(out, text);
  return out;
}

ReportPDF::ReportPDF(std::string identifier) : identifier_(std::move(identifier)) {}

// Each call sets its own font and fill colour, because the colour stays in force after ET and
// would otherwise leak from the previous call. BT resets the text position, so x and y are
// absolute; y is the baseline.
void ReportPDF::text(ReportPage& page, bool bold, std::string_view colour, std::string_view text, double x, double y,
                     double size) {
  std::string& s = page.stream;
  s += bold ? "BT /F2 " : "BT /F1 ";
  appendNumber(s, size);
  s += " Tf ";
  s += colour;
  s += " rg ";
  appendNumbers(s, {x, y});
  s += " Td (";
  appendEscaped(s, text);
  s += ") Tj ET\n";
}

void ReportPDF::rect(ReportPage& page, std::string_view colour, double x, double y, double width, double height) {
  std::string& s = page.stream;
  s += colour;
  s += " rg ";
  appendNumbers(s, {x, y, width, height});
  s += " re f\n";
}

void ReportPDF::line(ReportPage& page, std::string_view colour, double x1, double y1, double x2, double y2) {
  std::string& s = page.stream;
  s += colour;
  s += " RG 0.5 w ";
  appendNumbers(s, {x1, y1});
  s += " m ";
  appendNumbers(s, {x2, y2});
  s += " l S\n";
}

ReportPage& ReportPDF::newPage() {
  ReportPage& page = pages_.emplace_back();
  page.stream.reserve(8192);
  // The band spans 742 to 792, flush with the page's top edge.
  rect(page, kBandColour, 0, 742, kPageWidth, 50);
  text(page, true, kWhite, kTitle, 42, 767, 15);
  text(page, false, kSubtitleColour, kSubtitle, 42, 752, 8);
  line(page, kFooterRuleColour, 42, 55, 570, 55);
  text(page, false, kFooterTextColour, kFooterLeft, 42, 39, 8);
  if (!identifier_.empty()) {
    text(page, false, kFooterTextColour, "ID: " + firstCharacters(identifier_, kFooterIdentifierMax), 310, 39, 8);
  }
  // The page is already in the deque, so the size is its number, counted from 1.
  text(page, true, kFooterTextColour, "Page " + std::to_string(pages_.size()), 516, 39, 8);
  page.y = kPageTop;
  return page;
}

ReportPage& ReportPDF::ensure(double height) {
  // A block that ends exactly on the margin still fits: with y at 100, height 34 reaches 66 and
  // stays, 35 starts a page. A block taller than 662 is not split; it gets a fresh page and
  // overruns it.
  if (pages_.empty() || pages_.back().y - height < kPageBottom) return newPage();
  return pages_.back();
}

std::string ReportPDF::bytes() const {
  const std::size_t n = pages_.size();
  std::size_t streamBytes = 0;
  for (const ReportPage& page : pages_) streamBytes += page.stream.size();

  std::string out;
  out.reserve(streamBytes + 400 + n * 260);
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

  std::vector<std::size_t> offsets;
  offsets.reserve(4 + 2 * n);
  const auto object = [&](const auto& writeBody) {
    // The offset must be taken before the object's header is written. Pushing it first also makes
    // the vector's size the object's number, starting at 1.
    offsets.push_back(out.size());
    appendInt(out, static_cast<long long>(offsets.size()));
    out += " 0 obj\n";
    writeBody();
    out += "\nendobj\n";
  };

  // The order of these calls fixes the numbers that other objects refer to literally: 1 catalog, 2
  // page tree, 3 and 4 the fonts. Page k, from 0, is 5 + 2k and its content 6 + 2k, so the second
  // page uses 7 and 8. An object inserted in between means changing all of these.
  object([&] { out += "<< /Type /Catalog /Pages 2 0 R >>"; });
  object([&] {
    out += "<< /Type /Pages /Count ";
    appendInt(out, static_cast<long long>(n));
    out += " /Kids [";
    for (std::size_t k = 0; k < n; ++k) {
      if (k > 0) out += ' ';
      appendInt(out, static_cast<long long>(5 + 2 * k));
      out += " 0 R";
    }
    out += "] >>";
  });
  object([&] { out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"; });
  object([&] { out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"; });
  for (std::size_t k = 0; k < n; ++k) {
    object([&] {
      out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> "
             "/Contents ";
      appendInt(out, static_cast<long long>(6 + 2 * k));
      out += " 0 R >>";
    });
    object([&] {
      const std::string& stream = pages_[k].stream;
      out += "<< /Length ";
      // Counts the stream's bytes only, including the line break that ends its last operator and
      // puts endstream on its own line.
      appendInt(out, static_cast<long long>(stream.size()));
      out += " >>\nstream\n";
      out += stream;
      out += "endstream";
    });
  }

  const std::size_t xref = out.size();
  out += "xref\n0 ";
  // One more than the objects written, because entry 0 is the head of the free list.
  appendInt(out, static_cast<long long>(offsets.size() + 1));
  out += "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Every entry must be exactly 20 bytes, as readers find an object's entry by multiplying; the
    // space before the line break is part of that width.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size ";
  appendInt(out, static_cast<long long>(offsets.size() + 1));
  out += " /Root 1 0 R >>\nstartxref\n";
  appendInt(out, static_cast<long long>(xref));
  out += "\n%%EOF\n";
  return out;
}

}  // namespace halvane::report
