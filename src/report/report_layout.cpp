/*
 * Draws projected assessment rows as a PDF in one of five modes. makeProfessionalPDF settles the
 * mode, prints the heading rows and then either lists findings and gaps or walks the rows, adding
 * section and group bands. The layout methods wrap their text, ask the PDF for room, draw
 * downwards from the page's `y` and lower it by the space used. That cursor is their shared state,
 * so room must be requested before drawing, and the page it returns must be the one drawn on.
 */
#include "report/report_layout.h"

#include <algorithm>
#include <map>

#include "util/text.h"

namespace halvane::report {
namespace {

constexpr std::string_view kBody = "0.12 0.18 0.24";
constexpr std::string_view kAccent = "0.10 0.24 0.36";
constexpr std::string_view kLightBand = "0.90 0.93 0.95";
constexpr std::string_view kRowBackground = "0.97 0.98 0.985";
// Also the text colour on a strong band, where the accent colour is the background.
constexpr std::string_view kValueBox = "1 1 1";
constexpr std::string_view kValueRule = "0.63 0.70 0.75";

// Widths count characters, not points, and no glyph is measured. They have to change together with
// the font sizes and x positions used in the drawing methods.
constexpr std::size_t kLineWidth = 85;
constexpr std::size_t kBandWidth = 78;
constexpr std::size_t kLabelWidth = 51;
constexpr std::size_t kValueWidth = 23;
constexpr std::size_t kChoiceWidth = 82;
constexpr double kLineHeight = 12;
constexpr double kRowFloor = 78;       // response rows stop above this
constexpr int kMaxChunkLines = 45;     // lines of one response-row box on a fresh page
constexpr double kKeepTogether = 620;  // a coded item shorter than this never splits

constexpr std::string_view kBlankShown = "Blank / skip marker";

struct ModeInfo {
  std::string_view mode;
  std::string_view title;
};
// The first entry doubles as the default: an unknown mode is normalised to "full".
constexpr ModeInfo kModes[] = {
    {"full", "Full Assessment"},         {"summary", "Assessment Summary"}, {"blank", "Blank Assessment"},
    {"validation", "Validation Report"}, {"missing", "Unanswered Items"},
};

bool isSpace(std::string_view codePoint) { return util::trimSpace(codePoint).empty(); }

// Splits on white space and returns views into `text`, which therefore has to outlive the result.
// `start` is npos while no word is open.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t len = util::utf8SequenceLength(text.substr(i));
    // A byte that starts no valid sequence counts as one character, because a step of 0 would keep
    // the loop from ending.
    if (len == 0) len = 1;
    const bool space = isSpace(text.substr(i, len));
    if (space && start != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

bool containsNotChecked(std::string_view label) { return util::asciiLower(label).find("not checked") != std::string::npos; }

// Recognises a tick box: exactly the codes "0" and "1", in either order, with "not checked" in the
// label of "0". Such a row prints as Yes or No instead of a list of choices.
bool isYesNo(const ProfessionalRow& row) {
  if (row.options.size() != 2) return false;
  const Option* zero = nullptr;
  const Option* one = nullptr;
  for (const Option& o : row.options) {
    if (o.first == "0") zero = &o;
    if (o.first == "1") one = &o;
  }
  return zero != nullptr && one != nullptr && containsNotChecked(zero->second);
}

// The pointer refers into the row's own options and is valid only as long as they are unchanged.
const Option* optionFor(const ProfessionalRow& row, std::string_view value) {
  for (const Option& o : row.options) {
    if (o.first == value) return &o;
  }
  return nullptr;
}

std::string shown(const ProfessionalRow& row, const std::string& value, bool withOptionLabel) {
  if (value == "^") return std::string(kBlankShown);
  if (withOptionLabel) {
    // A value that matches no option falls through and prints as saved, so an unpublished code
    // stays visible.
    if (const Option* o = optionFor(row, value)) return o->first + " - " + o->second;
  }
  return value;
}

std::string_view guidanceFor(std::string_view group, std::string_view reasonCaptionText) {
  if (group == "J1900") return "Use the current OASIS guidance manual to classify injury severity.";
  if (group == "M0102") return "If the ordered date is entered, continue at A1255.";
  // Compares the exact caption texts returned by reasonCaption; rewording a caption there would
  // silently drop this hint.
  if (group == "M1000" &&
      (reasonCaptionText == "Resumption of Care (ROC)" || reasonCaptionText == "Start of Care (SOC)")) {
    return "If no inpatient discharge, continue at B0200.";
  }
  if (group == "A1255") {
    return "Transportation: ask about barriers in the past 12 months to appointments, work, meetings or daily needs.";
  }
  if (group == "B0200") return "Assess hearing using the patient's usual hearing devices.";
  if (group == "B1000") return "Assess vision in adequate light with usual visual aids.";
  return {};
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes ASCII letters only, so the bytes of multi-byte characters pass through intact.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The saved date may come with or without hyphens: "20240131" becomes "2024-01-31", and a text
// that is not eight bytes long is returned unchanged.
std::string asDashedDate(std::string value) {
  if (value.size() == 8) return value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2);
  return value;
}

}  // namespace

std::string_view normalizeMode(std::string_view mode) {
  for (const ModeInfo& m : kModes) {
    // Returns the table's own text and not the argument, so the result stays valid after the
    // caller's string is gone.
    if (m.mode == mode) return m.mode;
  }
  return "full";
}

std::string_view modeTitle(std::string_view mode) {
  const std::string_view normal = normalizeMode(mode);
  for (const ModeInfo& m : kModes) {
    if (m.mode == normal) return m.title;
  }
  return kModes[0].title;
}

// Fills lines greedily and cuts a word that is longer than a line. At width 5, "ab cdefghijkl m"
// gives "ab", "cdefg", "hijkl" and "m". The result has at least one line, so callers can rely on a
// height.
std::vector<std::string> profWrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  // With a width of 0 the cutting loop below would never shorten the word and never end.
  if (width == 0) width = 1;
  std::string current;
  std::size_t currentLength = 0;
  const auto close = [&] {
    if (currentLength == 0 && current.empty()) return;
    lines.push_back(std::move(current));
    // A string that was moved from has no specified content, so it is cleared before it is reused.
    current.clear();
    currentLength = 0;
  };
  for (std::string_view word : words(text)) {
    std::size_t length = util::codePointCount(word);
    if (length > width) {
      close();
      while (length > width) {
        const std::string_view piece = util::cut(word, width);
        lines.emplace_back(piece);
        // The view advances by bytes while `length` counts characters; the two differ for
        // multi-byte text. The loop leaves a remainder of 1 to `width` characters, which may share
        // its line with the next word.
        word.remove_prefix(piece.size());
        length -= width;
      }
    }
    if (current.empty()) {
      current.assign(word);
      currentLength = length;
    } else if (currentLength + 1 + length <= width) {
      current += ' ';
      current += word;
      currentLength += 1 + length;
    } else {
      close();
      current.assign(word);
      currentLength = length;
    }
  }
  close();
  if (lines.empty()) lines.emplace_back();
  return lines;
}

void ProfessionalLayout::compactLine(std::string_view text, bool bold) {
  for (const std::string& line : profWrap(text, kLineWidth)) {
    // Requested anew for each line, so a long text can continue on another page and the reference
    // is never one from before a page change.
    ReportPage& page = pdf_.ensure(13);
    ReportPDF::text(page, bold, kBody, line, 42, page.y - 10, 9.5);
    page.y -= 13;
  }
}

void ProfessionalLayout::compactBand(std::string_view text, bool strong) {
  for (const std::string& line : profWrap(text, kBandWidth)) {
    // Asks for 33 points although a band uses 20. The other 13 are the height of one text line,
    // which keeps a band from standing alone at the foot of a page.
    ReportPage& page = pdf_.ensure(33);
    ReportPDF::rect(page, strong ? kAccent : kLightBand, 42, page.y - 17, 528, 17);
    ReportPDF::text(page, true, strong ? kValueBox : kAccent, line, 49, page.y - 12, 10);
    page.y -= 20;
  }
}

// Wraps label and value separately and draws them side by side, the longer one setting the height.
// A row that does not fit is continued in another box on the next page. An empty value still has
// one line, which leaves a box to write in.
void ProfessionalLayout::responseRow(std::string_view label, std::string_view value) {
  const std::vector<std::string> labels = profWrap(label, kLabelWidth);
  const std::vector<std::string> values = profWrap(value, kValueWidth);
  const int total = static_cast<int>(std::max(labels.size(), values.size()));
  int next = 0;
  while (next < total) {
    // 19 points are the smallest box: one line of 12, 5 of padding and the gap of 2 below.
    ReportPage* page = &pdf_.ensure(19);
    // Counts the whole lines that fit above the floor: at y = 200, (200 - 78) / 12 gives 10. If
    // not even one fits, the row moves to a fresh page.
    int chunk = std::min(static_cast<int>((page->y - kRowFloor) / kLineHeight), total - next);
    if (chunk < 1) {
      page = &pdf_.newPage();
      chunk = std::min(total - next, kMaxChunkLines);
    }
    const double h = kLineHeight * chunk + 5;
    const double y = page->y;
    ReportPDF::rect(*page, kRowBackground, 42, y - h, 528, h);
    ReportPDF::rect(*page, kValueBox, 394, y - h + 2, 174, h - 4);
    ReportPDF::line(*page, kValueRule, 394, y - h + 2, 568, y - h + 2);
    for (int i = 0; i < chunk; ++i) {
      const auto at = static_cast<std::size_t>(next + i);
      const double lineY = y - 11 - kLineHeight * i;
      // Each column is checked by itself, because the shorter one runs out of lines first.
      if (at < labels.size()) ReportPDF::text(*page, false, kBody, labels[at], 49, lineY, 9.5);
      if (at < values.size()) ReportPDF::text(*page, true, kAccent, values[at], 400, lineY, 9.5);
    }
    page->y -= h + 2;
    next += chunk;
  }
}

void ProfessionalLayout::choiceLine(std::string_view code, std::string_view label, bool selected) {
  std::string text(code);
  text += " - ";
  text += label;
  const std::vector<std::string> lines = profWrap(text, kChoiceWidth);
  // Room for the whole choice is requested at once, so the tick box and its text start on the same
  // page. Two lines ask for 2 * 12 + 3 = 27 points.
  ReportPage& boxPage = pdf_.ensure(kLineHeight * static_cast<double>(lines.size()) + 3);
  // The baseline of the first text line; box and tick are placed relative to it so that they line
  // up with the code.
  const double Y = boxPage.y - 10;
  ReportPDF::rect(boxPage, kValueBox, 49, Y - 1, 8, 8);
  ReportPDF::line(boxPage, kAccent, 49, Y - 1, 57, Y - 1);
  ReportPDF::line(boxPage, kAccent, 49, Y + 7, 57, Y + 7);
  ReportPDF::line(boxPage, kAccent, 49, Y - 1, 49, Y + 7);
  ReportPDF::line(boxPage, kAccent, 57, Y - 1, 57, Y + 7);
  if (selected) {
    ReportPDF::line(boxPage, kAccent, 50, Y + 3, 52, Y);
    ReportPDF::line(boxPage, kAccent, 52, Y, 56, Y + 6);
  }
  ReportPage* page = &boxPage;
  for (const std::string& line : lines) {
    page = &pdf_.ensure(13);
    ReportPDF::text(*page, selected, kBody, line, 64, page->y - 10, 9.5);
    page->y -= kLineHeight;
  }
  // A choice takes 12 points per line plus these 2, the same sum compactItem uses for its
  // estimate. Change both together.
  page->y -= 2;
}

void ProfessionalLayout::compactItem(std::string_view mode, const ProfessionalRow& row) {
  const bool blank = mode == "blank";
  // A blank worksheet drops the answer here, so nothing below can print or tick it.
  const std::string value = blank ? std::string() : row.value;
  if (mode == "summary" && value.empty()) return;
  if (mode == "missing" && !value.empty()) return;

  // The short modes print only the chosen code with its label, never the full list of choices.
  if (mode == "summary" || mode == "missing") {
    responseRow(row.label, shown(row, value, true));
    return;
  }

  if (isYesNo(row)) {
    std::string answer;
    if (blank || value.empty()) {
      answer = "Yes / No: ______";
    } else if (value == "0") {
      answer = "No";
    } else if (value == "1") {
      answer = "Yes";
    } else {
      answer = shown(row, value, false);
    }
    responseRow(row.label, answer);
    return;
  }

  // These two fields print as one response even if they have options; the label of the chosen
  // option is still looked up.
  if (row.options.empty() || row.tag == "M0014_BRANCH_STATE" || row.tag == "M0050_PAT_ST") {
    responseRow(row.label, shown(row, value, true));
    return;
  }

  // Estimates the printed height so the item can be kept on one page. A one-line label with four
  // one-line choices needs 12 + 22 + 4 * 14 = 90 points.
  double height = kLineHeight * static_cast<double>(std::max<std::size_t>(1, profWrap(row.label, kLabelWidth).size())) + 22;
  for (const Option& o : row.options) {
    height += kLineHeight * static_cast<double>(profWrap(o.first + " - " + o.second, kChoiceWidth).size()) + 2;
  }
  // An item of 620 points or more cannot be kept whole, so only room for its beginning is
  // requested and the choices flow on to the next page.
  pdf_.ensure(height < kKeepTogether ? height : 53);
  // The bare code is enough here, because the list below repeats it with its label and a tick.
  responseRow(row.label, shown(row, value, false));
  for (const Option& o : row.options) choiceLine(o.first, o.second, o.first == value);
}

std::string makeProfessionalPDF(const store::Assessment& assessment, const store::Patient& patient,
                                const rules::Catalog& catalog, const store::Settings& settings, std::string_view mode,
                                const std::optional<std::vector<PrintFinding>>& supplied) {
  // Projects against the embedded reference; the overload below does the drawing and uses the rows
  // as given.
  const ProfessionalRows projected = professionalRows(assessment, catalog, clinicalRef());
  return makeProfessionalPDF(ReportInput{assessment, patient, settings, mode, supplied}, projected);
}

std::string makeProfessionalPDF(const ReportInput& input, const ProfessionalRows& projected) {
  const std::string_view mode = normalizeMode(input.mode);
  const bool blank = mode == "blank";
  const store::Values values = input.assessment.values.unpack();
  const std::vector<ProfessionalRow>& rows = projected.rows;
  const std::vector<PrintFinding>& mapping = projected.findings;

  // Stays empty for a blank worksheet so the document does not carry a patient's identifier.
  // Otherwise the saved answer goes before the patient record.
  std::string identifier;
  if (!blank) {
    identifier = reportField(values, {"M0020_PAT_ID", "M0020"});
    if (identifier.empty()) identifier = input.patient.patientId;
  }
  ReportPDF pdf(identifier);
  ProfessionalLayout layout(pdf);
  pdf.newPage();

  const std::string_view reason = assessmentReason(values);
  layout.compactBand(std::string(modeTitle(mode)) + " | " + std::string(reason), true);

  const auto header = [&](std::string_view label, std::string value) {
    // A blank worksheet keeps the heading labels with empty boxes. The reason in the band above is
    // still printed.
    layout.responseRow(label, blank ? std::string() : value);
  };
  header("Patient", effectivePatient(input.patient, values));
  header("Patient ID", input.patient.patientId);
  header("Assessment completed", asDashedDate(reportField(values, {"M0090_INFO_COMPLETED_DT", "M0090"})));
  const auto agency = input.settings.find("agency");
  header("Agency", agency == input.settings.end() ? std::string() : agency->second);
  header("Agency CCN", reportField(values, {"M0010_CCN", "M0010"}));

  if (mode == "validation") {
    layout.compactLine("Local assessment review. Not an iQIES validation report.", true);
    // A copy, so the editor's findings can be appended while `mapping` keeps its own count for the
    // line below. The mapping findings come first and the joined list is not sorted again.
    std::vector<PrintFinding> listed = mapping;
    if (input.supplied) {
      listed.insert(listed.end(), input.supplied->begin(), input.supplied->end());
      layout.compactLine(std::to_string(input.supplied->size()) + " editor findings captured at print request; " +
                             std::to_string(mapping.size()) + " print mapping findings.",
                         false);
    } else {
      layout.compactLine("No editor validation snapshot supplied; only print mapping and response-gap checks follow.",
                         false);
    }
    for (const PrintFinding& f : listed) {
      layout.compactBand(upper(f.severity) + " | " + f.code + " " + f.editId, false);
      layout.compactLine(f.message, false);
    }
    layout.compactBand("Unanswered source fields (not necessarily required)", true);
    for (const ProfessionalRow& row : rows) {
      // Only an empty value counts as unanswered; a row holding "^" is not listed.
      if (row.value.empty()) layout.compactLine(row.tag + " - " + row.label, false);
    }
    return pdf.bytes();
  }

  if (!blank) {
    // Here "^" does not count as a recorded response, although the summary mode below still prints
    // such a row.
    const auto recorded = std::count_if(rows.begin(), rows.end(), [](const ProfessionalRow& r) {
      return !r.value.empty() && r.value != "^";
    });
    layout.compactLine("DRAFT review | " + std::to_string(recorded) + " of " + std::to_string(rows.size()) +
                           " source fields have recorded responses (not a completeness score).",
                       false);
    if (!mapping.empty()) {
      layout.compactLine(std::to_string(mapping.size()) +
                             " print mapping findings; see Validation Report for retained/conflicting answers.",
                         false);
    }
  } else {
    layout.compactLine("Unfilled evaluation worksheet. Refer to the official instrument for coding and skip instructions.",
                       false);
  }
  layout.compactLine("Item labels follow the retained CMS dictionary; use the official instrument for complete wording "
                     "and instructions.",
                     false);

  // Counts all rows before the mode filter, so a group's size does not depend on how many of its
  // rows are printed. The keys are views into the rows, which outlive the map.
  std::map<std::string_view, int> groupSize;
  for (const ProfessionalRow& row : rows) ++groupSize[row.group];

  const bool worksheet = mode == "full" || blank;
  // The last row printed, not the last one visited. Bands therefore appear only above rows that
  // pass the filter.
  const ProfessionalRow* previous = nullptr;
  for (const ProfessionalRow& row : rows) {
    if (mode == "summary" && row.value.empty()) continue;
    if (mode == "missing" && !row.value.empty()) continue;

    const bool newSection = previous == nullptr || previous->section != row.section;
    if (newSection) {
      // Requests more room than the band needs, so that a section title is followed by some
      // content on the same page.
      pdf.ensure(100);
      layout.compactBand(sectionTitle(row.section), true);
    }
    const int size = groupSize[row.group];
    // The first printed row always opens a new section, so `previous` is not read while it is
    // null.
    if (newSection || previous->group != row.group) {
      const std::string title = std::string(groupTitle(row.group).value_or(row.label));
      // A group of one row gets no band; its group code goes in front of the row label further
      // down.
      if (worksheet && size > 1) {
        pdf.ensure(72);
        layout.compactBand(row.group + " | " + title, false);
      }
      if (worksheet) {
        if (std::string_view guidance = guidanceFor(row.group, reason); !guidance.empty()) {
          layout.compactLine(guidance, false);
        }
      }
    }
    previous = &row;

    // Without a band the row has to name its own group, so a copy gets the label "group | label".
    // The short modes do this for every row, as they print no group bands.
    if (size == 1 || !worksheet) {
      ProfessionalRow labelled = row;
      labelled.label = row.group + " | " + row.label;
      layout.compactItem(mode, labelled);
    } else {
      layout.compactItem(mode, row);
    }
  }
  // Still null when there were no rows or the filter removed them all; the report then says so
  // instead of ending after the heading.
  if (previous == nullptr) layout.compactLine("No matching source fields or recorded responses.", false);

  if (worksheet) {
    pdf.ensure(48);
    layout.responseRow("Clinician review / signature", "");
    layout.responseRow("Review date", "");
  }
  return pdf.bytes();
}

}  // namespace halvane::report
