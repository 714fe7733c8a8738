/*
 * Fixes the output of the PDF writer down to the byte: file layout, page furniture, page breaks,
 * text escaping and number format. The layout test serialises reports of zero to three pages,
 * parses the cross-reference table with readXref and follows its offsets back to the object
 * headers. The other tests call the drawing and escaping functions directly or look at page
 * streams, where textsOf picks out the drawn strings still in their escaped form.
 */
#include "report/pdf_writer.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "pdf_support.h"

namespace halvane::report {
namespace {

using halvane::testing::textsOf;

// Entry 0 of the table, the free entry, is not stored in offsets, so object n is found at
// offsets[n - 1].
struct Xref {
  std::size_t xrefOffset = 0;
  int size = 0;
  std::vector<std::size_t> offsets;  // objects 1..n
  std::size_t startxref = 0;
  int trailerSize = 0;
};

// Parses strictly, byte by byte, from the table to the end of the file. A mismatch is recorded
// with EXPECT, because a function that returns a value cannot use ASSERT.
Xref readXref(const std::string& pdf) {
  Xref x;
  // The "0 " after the line break keeps the search off the "xref" inside "startxref", which is
  // followed by the table's offset.
  x.xrefOffset = pdf.rfind("xref\n0 ");
  std::smatch m;
  const std::string tail = pdf.substr(x.xrefOffset);
  std::regex head(R"(^xref\n0 (\d+)\n0000000000 65535 f \n)");
  EXPECT_TRUE(std::regex_search(tail, m, head));
  x.size = std::stoi(m[1]);
  std::size_t at = m.length(0);
  // An entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter n, a space
  // and a line feed. Readers rely on that width to jump straight to an entry.
  for (int i = 1; i < x.size; ++i) {
    const std::string line = tail.substr(at, 20);
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{10} 00000 n \n)"))) << line;
    x.offsets.push_back(std::stoul(line.substr(0, 10)));
    at += 20;
  }
  // regex_match has to use up the whole rest of the file, so nothing may follow the end marker.
  std::regex trailer(R"(^trailer\n<< /Size (\d+) /Root 1 0 R >>\nstartxref\n(\d+)\n%%EOF\n$)");
  const std::string rest = tail.substr(at);
  EXPECT_TRUE(std::regex_match(rest, m, trailer)) << rest;
  x.trailerSize = std::stoi(m[1]);
  x.startxref = std::stoul(m[2]);
  return x;
}

TEST(PdfWriter, SerialisesObjectsKidsOffsetsAndTrailerByPageCount) {
  for (int pages : {0, 1, 2, 3}) {
    ReportPDF pdf("SYN-1");
    for (int i = 0; i < pages; ++i) pdf.newPage();
    const std::string bytes = pdf.bytes();
    SCOPED_TRACE(pages);

    // The second line is a comment with four bytes above 127, the usual sign to tools that the
    // file is binary. The two lines take 9 + 6 = 15 bytes.
    EXPECT_EQ(bytes.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const Xref x = readXref(bytes);
    // Four objects are fixed: the catalog, the page tree and two fonts. A page adds itself and its
    // content stream, so three pages give 10 objects and a table size of 11 with the free entry.
    const int objects = 4 + 2 * pages;
    EXPECT_EQ(x.size, objects + 1);
    EXPECT_EQ(x.trailerSize, objects + 1);
    EXPECT_EQ(x.startxref, x.xrefOffset);
    ASSERT_EQ(x.offsets.size(), static_cast<std::size_t>(objects));
    for (int n = 1; n <= objects; ++n) {
      const std::string header = std::to_string(n) + " 0 obj\n";
      EXPECT_EQ(bytes.substr(x.offsets[n - 1], header.size()), header) << "object " << n;
    }

    std::string kids;
    // Page k, counted from 0, is object 5 + 2k and its content is object 6 + 2k. Three pages give
    // "5 0 R 7 0 R 9 0 R".
    for (int k = 0; k < pages; ++k) kids += (k ? " " : "") + std::to_string(5 + 2 * k) + " 0 R";
    EXPECT_NE(bytes.find("2 0 obj\n<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>\nendobj\n"),
              std::string::npos);
    for (int k = 0; k < pages; ++k) {
      const std::string page = std::to_string(5 + 2 * k) +
                               " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                               "/F1 3 0 R /F2 4 0 R >> >> /Contents " +
                               std::to_string(6 + 2 * k) + " 0 R >>\nendobj\n";
      EXPECT_NE(bytes.find(page), std::string::npos) << page;
      const std::string& stream = pdf.pages()[k].stream;
      // No line break is added before endstream: the one there is the last byte of the stream
      // itself and is counted in Length.
      const std::string content = std::to_string(6 + 2 * k) + " 0 obj\n<< /Length " + std::to_string(stream.size()) +
                                  " >>\nstream\n" + stream + "endstream\nendobj\n";
      EXPECT_NE(bytes.find(content), std::string::npos);
    }
    EXPECT_EQ(bytes, pdf.bytes()) << "equal input gives equal bytes";
  }
}

TEST(PdfWriter, EveryPageCarriesItsFurnitureAndNumber) {
  ReportPDF pdf("SYN-ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 30 characters
  pdf.newPage();
  // Text starts at 728, below the title band, whose lower edge is at 742.
  ReportPage& second = pdf.newPage();
  EXPECT_EQ(second.y, 728.0);
  // The identifier is cut to 24 characters: "SYN-" and the 20 letters from A to T.
  EXPECT_EQ(pdf.pages()[0].stream,
            "0.070 0.223 0.365 rg 0.0 742.0 612.0 50.0 re f\n"
            "BT /F2 15.0 Tf 1 1 1 rg 42.0 767.0 Td (KAVEL | OASIS-E2 Assessment Review) Tj ET\n"
            "BT /F1 8.0 Tf 0.80 0.91 0.97 rg 42.0 752.0 Td (Evaluation worksheet / NOT AN OFFICIAL CMS FORM) Tj ET\n"
            "0.79 0.84 0.89 RG 0.5 w 42.0 55.0 m 570.0 55.0 l S\n"
            "BT /F1 8.0 Tf 0.35 0.45 0.56 rg 42.0 39.0 Td (KAVEL Corporation | OASIS-E2 | Evaluation worksheet) Tj ET\n"
            "BT /F1 8.0 Tf 0.35 0.45 0.56 rg 310.0 39.0 Td (ID: SYN-ABCDEFGHIJKLMNOPQRST) Tj ET\n"
            "BT /F2 8.0 Tf 0.35 0.45 0.56 rg 516.0 39.0 Td (Page 1) Tj ET\n");
  EXPECT_EQ(textsOf(pdf.pages()[1].stream).back(), "Page 2");
}

TEST(PdfWriter, FooterIdentifierIsCutByCharactersAndLeftOutWhenEmpty) {
  struct Case {
    std::string identifier;
    std::string shown;  // escaped; empty: no identifier text at all
  };
  std::string twentySixEs;
  std::string twentyFourEscaped;
  // This letter takes two bytes in UTF-8, so a cut after 24 bytes would leave 12 letters. Escaped,
  // it takes four characters, so the cut must also come before the escaping.
  for (int i = 0; i < 26; ++i) twentySixEs += "\xC3\xA9";  // é
  for (int i = 0; i < 24; ++i) twentyFourEscaped += "\\351";
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ID: ABCDEFGHIJKLMNOPQRSTUVWX"},
      {"SHORT", "ID: SHORT"},
      {twentySixEs, "ID: " + twentyFourEscaped},
      {"", ""},
  };
  for (const Case& c : cases) {
    ReportPDF pdf(c.identifier);
    const std::vector<std::string> texts = textsOf(pdf.newPage().stream);
    const bool any = std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return t.starts_with("ID:"); });
    if (c.shown.empty()) {
      EXPECT_FALSE(any);
      // The two title lines, the footer text and the page number remain.
      EXPECT_EQ(texts.size(), 4u);
    } else {
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.shown), texts.end()) << c.shown;
    }
  }
}

TEST(PdfWriter, EnsureBreaksOnlyWhenTheBlockWouldReachBelowTheMargin) {
  ReportPDF pdf;
  // This reference is used again after a second page is added, so the report must keep its pages
  // at fixed addresses as it grows.
  ReportPage& first = pdf.ensure(10);  // no page yet: a new one
  EXPECT_EQ(pdf.pages().size(), 1u);
  first.y = 100;
  EXPECT_EQ(&pdf.ensure(34), &first);  // 100 - 34 = 66 is still on the page
  EXPECT_EQ(pdf.pages().size(), 1u);
  // 100 - 35 = 65 is one point too low, so the lowest position a block may reach is 66.
  ReportPage& next = pdf.ensure(35);
  EXPECT_NE(&next, &first);
  EXPECT_EQ(pdf.pages().size(), 2u);
  EXPECT_EQ(next.y, 728.0);
  EXPECT_EQ(first.y, 100.0) << "an earlier page is never drawn on again";
}

TEST(PdfWriter, EscapesTextToAsciiWithWindows1252Octals) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Bytes above 127 are written as a backslash and three octal digits: é is 233, octal 351. Three
  // digits is the maximum, so the "2" after \226 stays ordinary text. Control characters below the
  // space become spaces, and a character without a Windows-1252 code becomes one question mark
  // however many bytes it had.
  const Case cases[] = {
      {"(a) \\ b", "\\(a\\) \\\\ b"},
      {"tab\there\nline\x01", "tab here line "},
      {"\xE2\x82\xAC 5", "\\200 5"},                  // euro sign
      {"1\xE2\x80\x93" "2", "1\\2262"},              // en dash
      {"caf\xC3\xA9", "caf\\351"},                   // é
      {"\xE2\x9C\x93 done", "? done"},               // check mark: not in Windows-1252
      {"\xC2\xA0\xC3\xBF", "\\240\\377"},            // no-break space, ÿ
      {"\xE2\x80\x9Cq\xE2\x80\x9D \xC5\xB8", "\\223q\\224 \\237"},  // curly quotes, Ÿ
      {"\x7F~", "?~"},                               // DEL
      {"\xC2\x81", "?"},                             // U+0081: a gap in Windows-1252
      {"bad \xFF byte", "bad ? byte"},               // not UTF-8
      {"\xF0\x9F\x98\x80", "?"},                     // outside the basic plane
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfEscape(c.in), c.out) << c.in;
}

// 100.25 is exact in binary and lies halfway, so it rounds to the even digit and prints 100.2. A
// tiny negative keeps its sign: -0.04 prints as -0.0. Colours are passed through as given.
TEST(PdfWriter, DrawingOperatorsWriteOneDecimal) {
  ReportPage page;
  ReportPDF::rect(page, "0.97 0.98 0.985", 42, 100.25, 528, 17.04);
  ReportPDF::line(page, "0.63 0.70 0.75", 394, 61.5, 568, -0.04);
  ReportPDF::text(page, true, "1 1 1", "x(y)", 49, 88, 9.5);
  EXPECT_EQ(page.stream,
            "0.97 0.98 0.985 rg 42.0 100.2 528.0 17.0 re f\n"
            "0.63 0.70 0.75 RG 0.5 w 394.0 61.5 m 568.0 -0.0 l S\n"
            "BT /F2 9.5 Tf 1 1 1 rg 49.0 88.0 Td (x\\(y\\)) Tj ET\n");
}

}  // namespace
}  // namespace halvane::report
