/*
 * Checks how report text is wrapped, boxed and split over pages, and what wording each report mode
 * prints. The earlier tests drive ProfessionalLayout on a ReportPDF by setting a page's y, drawing
 * one row and reading the result back from the page stream. The later ones go through build(),
 * which makes a whole PDF from the real catalogue and searches the texts drawn in it. Coordinates
 * are points counted up from the page foot, so y falls as rows are added. Expected strings and
 * numbers are exact, so a change of spacing, colour or wording in the layout must be matched here.
 */
#include "report/report_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../rules/real_catalog.h"
#include "pdf_support.h"
#include "sample_assessment.h"

namespace halvane::report {
namespace {

using halvane::testing::drawnTexts;
using halvane::testing::realCatalog;
using halvane::testing::textsOf;
using nlohmann::json;

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Matches one drawn text in full, so a sentence that the layout wraps over two lines is not found
// this way; use says() for those.
bool has(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The drawn texts joined by spaces: a wrapped sentence reads whole again.
bool says(const std::vector<std::string>& texts, std::string_view sentence) {
  // Each text gets a trailing space, which stands in for the break where a line was wrapped. The
  // pieces must have been drawn one after another, since a text drawn between them would split the
  // sentence.
  std::string all;
  for (const std::string& t : texts) all += t + " ";
  return all.find(sentence) != std::string::npos;
}

// Gives texts.size() when the text is missing, so a caller that compares two positions must also
// check that the later one is below the size.
std::size_t indexOf(const std::vector<std::string>& texts, std::string_view text) {
  return static_cast<std::size_t>(std::find(texts.begin(), texts.end(), text) - texts.begin());
}

TEST(ReportLayout, WrapsWordsGreedilyAndCutsLongWords) {
  struct Case {
    std::string text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // Runs of white space count as one break, and empty or blank text still gives one empty line. A
  // word longer than the width is cut, and its last piece stays open for the next word: "abcdef g"
  // at 4 gives "abcd", then "ef" takes "g" to make "ef g". A long word does not fill up the line
  // before it: "xy" stands alone ahead of "abcd". At 9, "three four" is 10 characters and so
  // breaks in two.
  const Case cases[] = {
      {repeat("x", 100), 85, {repeat("x", 85), repeat("x", 15)}},
      {"a b", 3, {"a b"}},
      {"ab cd", 4, {"ab", "cd"}},
      {"", 10, {""}},
      {" \t\n ", 10, {""}},
      {"  a \t  b\n", 10, {"a b"}},
      {"xy abcdefghij", 4, {"xy", "abcd", "efgh", "ij"}},
      {"abcdefgh", 4, {"abcd", "efgh"}},
      {"abcdef g", 4, {"abcd", "ef g"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9", 3, {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9"}},  // counts characters
      {"one two three four", 9, {"one two", "three", "four"}},
  };
  for (const Case& c : cases) EXPECT_EQ(profWrap(c.text, c.width), c.lines) << c.text;
}

TEST(ReportLayout, ModesOutsideTheFiveAreTheFullReport) {
  // The match is exact and minds the case: "Summary" with a capital falls back to the full report,
  // as do an unknown word and an empty mode.
  const std::pair<std::string_view, std::string_view> modes[] = {
      {"full", "Full Assessment"},   {"summary", "Assessment Summary"}, {"missing", "Unanswered Items"},
      {"blank", "Blank Assessment"}, {"validation", "Validation Report"}, {"Summary", "Full Assessment"},
      {"draft", "Full Assessment"},  {"", "Full Assessment"},
  };
  for (auto [mode, title] : modes) EXPECT_EQ(modeTitle(mode), title) << mode;
}

TEST(ReportLayout, ResponseRowBoxGrowsWithItsLongerColumn) {
  ReportPDF pdf;
  ProfessionalLayout layout(pdf);
  ReportPage& page = pdf.newPage();
  page.y = 500;
  // Two words of 51 characters cannot share a label line, and neither can the second word and the
  // "x" (53 with the space), so the label takes exactly three lines while the value takes one.
  const std::string threeLines = repeat("w", 51) + " " + repeat("w", 51) + " x";
  layout.responseRow(threeLines, "Yes");
  // A box is 12 points a line plus 5: 3 * 12 + 5 = 41. It runs from 500 down to 459, and the 2
  // points of space leave y at 457.
  EXPECT_EQ(page.y, 457.0) << "box of 41 points and 2 points of space";
  const std::string& s = page.stream;
  // The order of the operators matters, because PDF paints later shapes over earlier ones: the
  // tinted box, then the white value field set 2 points inside it (461 to 498), then the rule
  // along the foot of that field.
  EXPECT_NE(s.find("0.97 0.98 0.985 rg 42.0 459.0 528.0 41.0 re f\n"
                   "1 1 1 rg 394.0 461.0 174.0 37.0 re f\n"
                   "0.63 0.70 0.75 RG 0.5 w 394.0 461.0 m 568.0 461.0 l S\n"),
            std::string::npos);
  const auto texts = drawnTexts(s);
  const auto value = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "Yes"; });
  ASSERT_NE(value, texts.end());
  EXPECT_TRUE(value->bold);
  EXPECT_EQ(value->x, 400.0);
  // The first baseline lies 11 points below the top of the row: 500 - 11 = 489.
  EXPECT_EQ(value->y, 489.0);
  EXPECT_EQ(value->colour, "0.10 0.24 0.36");
  const auto third = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "x"; });
  ASSERT_NE(third, texts.end());
  // Label lines are 12 points apart, so the third sits at 489 - 24 = 465, still inside the box
  // that ends at 459.
  EXPECT_EQ(third->y, 465.0);
  EXPECT_FALSE(third->bold);
}

TEST(ReportLayout, ResponseRowSplitsIntoChunksAtThePageFoot) {
  struct Case {
    const char* name;
    double startY;
    std::size_t labelLines;
    std::vector<std::pair<std::size_t, int>> boxes;  // page index, lines in the box
  };
  // A one-line box is 17 points high. From 90 it ends at 73 and is drawn; from 89 it would end at
  // 72 and moves to the next page. From 150, six lines take 77 points and also end at 73, so the
  // other four of ten go over. In the last case 50 lines split into 45 and 5, because even a fresh
  // page has a limit.
  const Case cases[] = {
      {"one line fits", 200, 1, {{0, 1}}},
      {"no whole line above the floor", 89, 1, {{1, 1}}},
      {"exactly one line above the floor", 90, 1, {{0, 1}}},
      {"six lines here, the rest on the next page", 150, 10, {{0, 6}, {1, 4}}},
      {"a fresh page after no room takes at most 45", 89, 50, {{1, 45}, {1, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportPDF pdf;
    ProfessionalLayout layout(pdf);
    pdf.newPage().y = c.startY;
    std::string label;
    // Each group of 51 characters fills one label line, so labelLines is also the number of lines
    // the row must place.
    for (std::size_t i = 0; i < c.labelLines; ++i) label += (i ? " " : "") + repeat("L", 51);
    layout.responseRow(label, "v");

    std::vector<std::pair<std::size_t, int>> boxes;
    for (std::size_t p = 0; p < pdf.pages().size(); ++p) {
      std::istringstream lines(pdf.pages()[p].stream);
      std::string line;
      while (std::getline(lines, line)) {
        // Only the tinted row boxes start with this colour and left edge; the white value fields
        // and the texts are passed over.
        if (!line.starts_with("0.97 0.98 0.985 rg 42.0 ")) continue;
        // The height is the number after the width of 528. Taking off the 5 points of padding and
        // dividing by 12 gives the lines back: 77 becomes 72, then 6.
        const double h = std::stod(line.substr(line.find(" 528.0 ") + 7));
        boxes.emplace_back(p, static_cast<int>((h - 5) / 12));
      }
    }
    EXPECT_EQ(boxes, c.boxes);
  }
}

// The value is left empty, so the row counts as unanswered until a test sets one.
ProfessionalRow codedRow() {
  ProfessionalRow row;
  row.tag = "M0080_ASSESSOR_DISCIPLINE";
  row.group = "M0080";
  row.section = "A";
  row.label = "Discipline of person completing assessment";
  row.kind = "Code";
  row.options = {{"01", "RN"}, {"02", "PT"}, {"03", "SLP/ST"}, {"04", "OT"}};
  return row;
}

ProfessionalRow yesNoRow(std::string value, bool checkedFirst = false) {
  ProfessionalRow row;
  row.tag = "A1005B";
  row.group = "A1005";
  row.section = "A";
  row.label = "Ethnicity: Yes, Mex";
  row.kind = "Checklist";
  row.value = std::move(value);
  row.options = {{"0", "Not Checked (No)"}, {"1", "Checked (Yes)"}};
  // Swapping the options shows that the answer is found by its code and not by its place in the
  // list: "0" must print "No" either way.
  if (checkedFirst) std::swap(row.options[0], row.options[1]);
  return row;
}

// Draws one row on a new page and returns just the texts that the row added, from all the pages it
// reached. An empty result means the mode left the row out. Each page must begin with exactly four
// texts of furniture; if that number changes, the offset below must change with it.
std::vector<std::string> itemTexts(std::string_view mode, const ProfessionalRow& row) {
  ReportPDF pdf;
  ProfessionalLayout layout(pdf);
  pdf.newPage();
  layout.compactItem(mode, row);
  std::vector<std::string> out;
  for (const ReportPage& page : pdf.pages()) {
    auto texts = textsOf(page.stream);
    out.insert(out.end(), texts.begin() + 4, texts.end());  // after the page furniture
  }
  return out;
}

TEST(ReportLayout, CompactItemPrintsEachKindOfRowByMode) {
  ProfessionalRow coded = codedRow();
  coded.value = "02";
  ProfessionalRow caret = codedRow();
  // The caret is a recorded answer, unlike an empty value: a summary keeps the row and prints
  // "Blank / skip marker", whereas a row with no value is dropped.
  caret.value = "^";
  ProfessionalRow state;
  state.tag = "M0050_PAT_ST";
  state.label = "Patient state";
  state.value = "MA";
  state.options = {{"AL", "Alabama"}, {"MA", "Massachusetts"}};
  ProfessionalRow text;
  text.tag = "M0040_PAT_FNAME";
  text.label = "First name";
  text.value = "Ada";
  ProfessionalRow odd = yesNoRow("2");
  ProfessionalRow notYesNo = yesNoRow("1");
  // With one option text changed, the row no longer reads as a yes/no pair although its codes are
  // still 0 and 1, so it prints the code and the list of choices.
  notYesNo.options[0].second = "Not assessed";

  struct Case {
    const char* name;
    std::string_view mode;
    ProfessionalRow row;
    std::vector<std::string> texts;
  };
  const std::string label = "Discipline of person completing assessment";
  // Texts are compared as they stand in the PDF string, where brackets are escaped with a
  // backslash. A coded row prints its code and every choice in the full report, but code and
  // wording joined on one line in a summary. An empty second text is the value field left open to
  // be filled in.
  const std::vector<Case> cases = {
      {"yes", "full", yesNoRow("1"), {"Ethnicity: Yes, Mex", "Yes"}},
      {"no, options in either order", "full", yesNoRow("0", true), {"Ethnicity: Yes, Mex", "No"}},
      {"yes/no skip marker", "full", yesNoRow("^"), {"Ethnicity: Yes, Mex", "Blank / skip marker"}},
      {"yes/no unanswered", "full", yesNoRow(""), {"Ethnicity: Yes, Mex", "Yes / No: ______"}},
      {"yes/no in a blank worksheet", "blank", yesNoRow("1"), {"Ethnicity: Yes, Mex", "Yes / No: ______"}},
      {"yes/no with another code", "full", odd, {"Ethnicity: Yes, Mex", "2"}},
      {"a 0/1 field that is not a check box", "full", notYesNo,
       {"Ethnicity: Yes, Mex", "1", "0 - Not assessed", "1 - Checked \\(Yes\\)"}},
      {"coded field with its choices", "full", coded, {label, "02", "01 - RN", "02 - PT", "03 - SLP/ST", "04 - OT"}},
      {"coded field, skip marker", "full", caret,
       {label, "Blank / skip marker", "01 - RN", "02 - PT", "03 - SLP/ST", "04 - OT"}},
      {"coded field, blank worksheet", "blank", coded, {label, "", "01 - RN", "02 - PT", "03 - SLP/ST", "04 - OT"}},
      {"coded field in a summary", "summary", coded, {label, "02 - PT"}},
      {"skip marker in a summary", "summary", caret, {label, "Blank / skip marker"}},
      {"answered row left out of the unanswered list", "missing", coded, {}},
      {"unanswered row left out of a summary", "summary", codedRow(), {}},
      {"unanswered row in the unanswered list", "missing", codedRow(), {label, ""}},
      {"state fields print as one row", "full", state, {"Patient state", "MA - Massachusetts"}},
      {"text fields", "full", text, {"First name", "Ada"}},
  };
  for (const Case& c : cases) EXPECT_EQ(itemTexts(c.mode, c.row), c.texts) << c.name;
}

TEST(ReportLayout, ChoiceLinesDrawABoxAndMarkTheSelectedOne) {
  ReportPDF pdf;
  ProfessionalLayout layout(pdf);
  ReportPage& page = pdf.newPage();
  page.y = 300;
  layout.choiceLine("02", "PT", true);
  // A choice line takes 14 points: 300 - 14 = 286.
  EXPECT_EQ(page.y, 286.0);
  const std::string& s = page.stream;
  const std::string accent = "0.10 0.24 0.36 RG 0.5 w ";
  // The first four segments are the sides of an 8 point square from (49, 289) to (57, 297). The
  // last two are the check mark, down to (52, 290) and up to (56, 296).
  for (const char* segment : {"49.0 289.0 m 57.0 289.0", "49.0 297.0 m 57.0 297.0", "49.0 289.0 m 49.0 297.0",
                              "57.0 289.0 m 57.0 297.0", "50.0 293.0 m 52.0 290.0", "52.0 290.0 m 56.0 296.0"}) {
    EXPECT_NE(s.find(accent + segment + " l S\n"), std::string::npos) << segment;
  }
  EXPECT_NE(s.find("1 1 1 rg 49.0 289.0 8.0 8.0 re f\n"), std::string::npos);
  EXPECT_NE(s.find("BT /F2 9.5 Tf 0.12 0.18 0.24 rg 64.0 290.0 Td (02 - PT) Tj ET\n"), std::string::npos);

  layout.choiceLine("03", "SLP/ST", false);
  EXPECT_EQ(page.y, 272.0);
  // The stream reference also shows what the second call appended. Its row lies 14 points lower,
  // so the long stroke of a check mark would run from 276 to 282.
  EXPECT_EQ(s.find("52.0 276.0 m 56.0 282.0"), std::string::npos) << "no check mark when not selected";
  EXPECT_NE(s.find("BT /F1 9.5 Tf 0.12 0.18 0.24 rg 64.0 276.0 Td (03 - SLP/ST) Tj ET\n"), std::string::npos);
}

TEST(ReportLayout, ACodedItemThatFitsOnAPageIsKeptTogether) {
  ReportPDF pdf;
  ProfessionalLayout layout(pdf);
  pdf.newPage().y = 120;  // room for the row, not for its four choices
  // The row needs 17 + 2 points and the four choices 4 * 14 = 56, together 75, which is more than
  // is left. The whole item must move, or its choices would be parted from their label.
  layout.compactItem("full", codedRow());
  ASSERT_EQ(pdf.pages().size(), 2u);
  EXPECT_EQ(textsOf(pdf.pages()[0].stream).size(), 4u) << "only the furniture on the first page";

  ProfessionalRow huge = codedRow();
  huge.options.clear();
  // Sixty choices at 14 points come to 840, so no page could hold the item and moving it would
  // only waste the space left here.
  for (int i = 0; i < 60; ++i) huge.options.emplace_back(std::to_string(i), "Choice");
  ReportPDF big;
  ProfessionalLayout bigLayout(big);
  big.newPage().y = 120;  // an item taller than a page starts where 53 points remain
  bigLayout.compactItem("full", huge);
  EXPECT_GT(textsOf(big.pages()[0].stream).size(), 4u);
}

// The raw bytes are kept beside the texts because drawn lines, such as check marks, can be looked
// for only there.
struct Built {
  std::string bytes;
  std::vector<std::string> texts;
};

// The assessment is tied to the patient by the internal id, not by the patientId that gets
// printed. Passing std::nullopt for supplied means that no editor snapshot was taken, while an
// empty list means one was taken and found nothing.
Built build(std::string_view mode, const store::Values& values, const std::optional<std::vector<PrintFinding>>& supplied,
            const store::Patient& patient) {
  store::Assessment a;
  a.id = "a1";
  a.patientId = patient.id;
  a.values = values;
  const store::Settings settings{{"agency", "KAVEL Test Home Health"}, {"ccn", "123456"}};
  Built b;
  b.bytes = makeProfessionalPDF(a, patient, realCatalog(), settings, mode, supplied);
  b.texts = textsOf(b.bytes);
  return b;
}

store::Patient patient() {
  store::Patient p;
  p.id = "p1";
  p.first = "Avery";
  p.last = "Quinn";
  p.patientId = "SYN-1001";
  return p;
}

TEST(ReportLayout, SummaryWithoutAnswersPrintsTheHeaderAndSaysSo) {
  const Built b = build("summary", {{"M0100", json("1")}}, std::nullopt, patient());
  for (const char* t : {"Assessment Summary | Start of Care \\(SOC\\)", "Patient", "Avery Quinn", "Patient ID", "SYN-1001",
                        "Assessment completed", "Agency", "KAVEL Test Home Health", "Agency CCN", "ID: SYN-1001",
                        "M0100 | Reason for assessment", "01 - Start of care - further visits planned"}) {
    EXPECT_TRUE(says(b.texts, t)) << t;
  }
  // M0100 itself projects onto the reason field: one recorded response.
  const auto draft = std::find_if(b.texts.begin(), b.texts.end(), [](const std::string& t) { return t.starts_with("DRAFT"); });
  ASSERT_NE(draft, b.texts.end());
  // Only the start is compared, since the total depends on how many source fields the catalogue
  // gives for this reason.
  EXPECT_TRUE(draft->starts_with("DRAFT review | 1 of ")) << *draft;
  EXPECT_FALSE(has(b.texts, "Clinician review / signature"));

  // With no reason for assessment there are no source fields at all, hence "0 of 0" and a title
  // without a timepoint.
  const Built none = build("summary", {}, std::nullopt, patient());
  EXPECT_TRUE(says(none.texts, "DRAFT review | 0 of 0 source fields have recorded responses \\(not a completeness score\\)."));
  EXPECT_TRUE(has(none.texts, "No matching source fields or recorded responses."));
  EXPECT_TRUE(has(none.texts, "Assessment Summary | Unspecified / needs review"));
}

TEST(ReportLayout, ValidationReportTellsAnEmptySnapshotFromNone) {
  // The 7 is not among the published codes, which yields the one mapping finding. It still counts
  // as a response, so the field must stay out of the unanswered list.
  const store::Values values{{"M0100", json("1")}, {"M0080", json("7")}};
  const Built empty = build("validation", values, std::vector<PrintFinding>{}, patient());
  EXPECT_TRUE(has(empty.texts, "Local assessment review. Not an iQIES validation report."));
  EXPECT_TRUE(has(empty.texts, "0 editor findings captured at print request; 1 print mapping findings."));
  EXPECT_TRUE(has(empty.texts, "REVIEW | M0080_ASSESSOR_DISCIPLINE"));
  EXPECT_TRUE(has(empty.texts, "Recorded response is not in the published code list: 7"));
  EXPECT_TRUE(has(empty.texts, "Unanswered source fields \\(not necessarily required\\)"));
  EXPECT_TRUE(has(empty.texts, "M0010_CCN - Facility CMS certification number \\(CCN\\)"));
  EXPECT_FALSE(has(empty.texts, "M0080_ASSESSOR_DISCIPLINE - Discipline of person completing assessment"));

  const Built absent = build("validation", values, std::nullopt, patient());
  EXPECT_TRUE(says(absent.texts,
                   "No editor validation snapshot supplied; only print mapping and response-gap checks follow."));
  EXPECT_FALSE(says(absent.texts, "editor findings captured"));

  const Built supplied =
      build("validation", values, std::vector<PrintFinding>{{"M1800", "E-104", "error", "Grooming is required."}}, patient());
  EXPECT_TRUE(has(supplied.texts, "1 editor findings captured at print request; 1 print mapping findings."));
  const std::size_t mappingAt = indexOf(supplied.texts, "REVIEW | M0080_ASSESSOR_DISCIPLINE");
  const std::size_t editorAt = indexOf(supplied.texts, "ERROR | M1800 E-104");
  EXPECT_LT(mappingAt, editorAt) << "mapping findings come first";
  // Needed beside the comparison above, which would also hold if the editor finding were missing
  // and its index were the size of the list.
  EXPECT_LT(editorAt, supplied.texts.size());
  EXPECT_TRUE(has(supplied.texts, "Grooming is required."));
}

TEST(ReportLayout, BlankWorksheetHasNoAnswersAndNoIdentifier) {
  // A record answered throughout is used on purpose: what is absent from the sheet was then
  // dropped by the blank mode and not merely never entered.
  const testing::SampleRecord sample = testing::fullStartOfCare(realCatalog());
  const Built b = build("blank", sample.values, std::nullopt, sample.patient);
  EXPECT_TRUE(has(b.texts, "Blank Assessment | Start of Care \\(SOC\\)"));
  EXPECT_TRUE(says(b.texts,
                   "Unfilled evaluation worksheet. Refer to the official instrument for coding and skip instructions."));
  for (const char* absent : {"Avery Quinn", "SYN-1001", "KAVEL Test Home Health", "ID: SYN-1001", "2026-10-03"}) {
    EXPECT_FALSE(has(b.texts, absent)) << absent;
  }
  EXPECT_FALSE(std::any_of(b.texts.begin(), b.texts.end(), [](const std::string& t) { return t.starts_with("DRAFT"); }));
  EXPECT_TRUE(has(b.texts, "Clinician review / signature"));
  EXPECT_TRUE(has(b.texts, "Review date"));
  // The check marks of selected choices are the only lines from x = 52: none in a blank sheet.
  EXPECT_EQ(b.bytes.find(" 52.0 "), std::string::npos);
}

TEST(ReportLayout, FullReportHasBandsGroupsGuidanceAndSignature) {
  const testing::SampleRecord sample = testing::fullStartOfCare(realCatalog());
  // Just the values and the patient come from the sample; build() supplies its own assessment and
  // agency settings.
  const Built b = build("full", sample.values, std::nullopt, sample.patient);
  for (const char* t : {"Full Assessment | Start of Care \\(SOC\\)", "Section A - Administrative Information",
                        "Section GG - Functional Abilities and Goals", "M0150 | Payment sources", "GG0130 | Self-care",
                        "If no inpatient discharge, continue at B0200.",
                        "Assess hearing using the patient's usual hearing devices.", "Clinician review / signature"}) {
    EXPECT_TRUE(has(b.texts, t)) << t;
  }
  // A single-row group carries its key in the label; a group of several gets a band instead.
  EXPECT_TRUE(has(b.texts, "M0080 | Discipline of person completing assessment"));
  EXPECT_FALSE(std::any_of(b.texts.begin(), b.texts.end(), [](const std::string& t) { return t.starts_with("M0150 | M0150"); }));
  EXPECT_TRUE(says(b.texts, "Item labels follow the retained CMS dictionary; use the official instrument for complete "
                            "wording and instructions."));
  EXPECT_TRUE(has(b.texts, "If the ordered date is entered, continue at A1255."));
}

}  // namespace
}  // namespace halvane::report
