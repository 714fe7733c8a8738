/*
 * Checks how saved answers become the rows and findings of the printed report. Most tests build an
 * assessment from a map of answers, run it through professionalRows with the real catalog and look
 * rows up by tag. The large table covers placement: an answer can fill a row, be reported as a
 * finding, or be passed over because it is blank or belongs to a field that is not printed. The
 * other tests cover the helpers for names, codes and titles, the decoding of the reference, the
 * row order, and what is left when a data file is missing.
 */
#include "report/print_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../rules/real_catalog.h"

namespace halvane::report {
namespace {

using halvane::testing::realCatalog;
using nlohmann::json;

// Sets just the ids and the answers; the other members keep their defaults.
store::Assessment assessmentWith(store::Values values) {
  store::Assessment a;
  a.id = "a1";
  a.patientId = "p1";
  a.values = std::move(values);
  return a;
}

// Uses the embedded reference and leaves the field index to the default argument. The test for
// missing data calls professionalRows itself to replace one or the other.
ProfessionalRows project(store::Values values) {
  return professionalRows(assessmentWith(std::move(values)), realCatalog(), clinicalRef());
}

// Returns a pointer into r.rows, or null when no row has the tag. The rows must outlive it, so
// callers keep the result of project() in a named variable.
const ProfessionalRow* rowOf(const ProfessionalRows& r, std::string_view tag) {
  auto it = std::find_if(r.rows.begin(), r.rows.end(), [&](const ProfessionalRow& row) { return row.tag == tag; });
  return it == r.rows.end() ? nullptr : &*it;
}

// Makes a failed comparison readable, with one finding per line. The comparison itself is made on
// the whole findings.
std::string describe(const std::vector<PrintFinding>& findings) {
  std::string out;
  for (const PrintFinding& f : findings) out += f.code + " [" + f.severity + "] " + f.message + "\n";
  return out;
}

TEST(PrintReference, EmbeddedReferenceIsReadWhole) {
  const PrintReference& ref = clinicalRef();
  EXPECT_EQ(ref.source,
            "CMS OASIS-E2 Data Submission Specifications v3.02.0 FINAL; short dictionary labels not full clinical "
            "question text");
  // An exact count, so a reference that was cut short or lost an entry is noticed.
  EXPECT_EQ(ref.items.size(), 405u);
  const PrintReferenceItem& sex = ref.items.at("A0810");
  EXPECT_EQ(sex.section, "A");
  EXPECT_EQ(sex.label, "Sex");
  EXPECT_EQ(sex.options, (std::vector<Option>{{"1", "Male"}, {"2", "Female"}}));
}

// Text that is not JSON, a missing items member and items of the wrong type all give an empty
// reference instead of an exception.
TEST(PrintReference, DecodingADamagedReferenceNeverFails) {
  EXPECT_TRUE(decodePrintReference("not json").items.empty());
  EXPECT_TRUE(decodePrintReference(R"({"source":"s"})").items.empty());
  EXPECT_TRUE(decodePrintReference(R"({"items":[]})").items.empty());
  // Damage is dropped at the smallest level. ["2"] has no label and [3,"x"] has a number for its
  // code, so both options go; the third element of ["4","Four","extra"] is ignored. X2 is not an
  // object and is left out, while X1 stays.
  const PrintReference ref = decodePrintReference(
      R"({"source":"s","items":{"X1":{"section":"A","order":7,"label":"L","options":[["1","One"],["2"],[3,"x"],["4","Four","extra"]]},"X2":5}})");
  ASSERT_EQ(ref.items.size(), 1u);
  EXPECT_EQ(ref.items.at("X1").order, 7);
  EXPECT_EQ(ref.items.at("X1").options, (std::vector<Option>{{"1", "One"}, {"4", "Four"}}));
}

TEST(PrintReference, ReportFieldAndNamesAndReasons) {
  // The first usable text wins, trimmed. White space, the blank marker "^" and lists are skipped,
  // so the search passes A, B and L and stops at C.
  const store::Values v{{"A", json("  ")}, {"B", json("^")}, {"C", json(" x ")}, {"L", json::array({"1"})}};
  EXPECT_EQ(reportField(v, {"A", "B", "L", "C"}), "x");
  EXPECT_EQ(reportField(v, {"A", "B", "Z"}), "");

  struct Reason { store::Values values; std::string_view caption; };
  // The local one-digit M0100 wins over the two-digit CMS field: 7 beside 09 gives the transfer
  // caption. A "^" in M0100 counts as no answer and lets the CMS field speak. A code without a
  // caption, such as 2, is shown as unspecified.
  const Reason reasons[] = {
      {{{"M0100", json("1")}}, "Start of Care (SOC)"},
      {{{"M0100_ASSMT_REASON", json("03")}}, "Resumption of Care (ROC)"},
      {{{"M0100", json("^")}, {"M0100_ASSMT_REASON", json("09")}}, "Discharge"},
      {{{"M0100", json("7")}, {"M0100_ASSMT_REASON", json("09")}}, "Transfer - discharged from agency"},
      {{{"M0100", json("2")}}, "Unspecified / needs review"},
      {{}, "Unspecified / needs review"},
  };
  for (const Reason& r : reasons) EXPECT_EQ(assessmentReason(r.values), r.caption);

  store::Patient p;
  // The name is trimmed after joining, not part by part: the space behind "Ada" and the joining
  // space both stay, which gives two in the middle.
  p.first = " Ada ";
  p.last = "Lovelace";
  EXPECT_EQ(effectivePatient(p, {}), "Ada  Lovelace");
  // A dash with no last name counts as no name, so the answers supply it, under either the CMS tag
  // or the local one.
  p.first = "-";
  p.last = "";
  EXPECT_EQ(effectivePatient(p, {{"M0040_PAT_FNAME", json("Grace")}, {"M0040_LAST", json("Hopper")}}), "Grace Hopper");

  // List elements that are not strings are printed as JSON, but a number on its own gives an empty
  // text.
  EXPECT_EQ(displayValue(json::array({"1", "UK"})), "1, UK");
  EXPECT_EQ(displayValue(json::array({1, true})), "1, true");
  EXPECT_EQ(displayValue(json(3)), "");
}

TEST(PrintReference, CodeForPrintFollowsTheFieldKind) {
  const auto field = [](std::string kind, std::vector<std::string> choices) {
    spec::CmsFieldMeta f;
    f.kind = std::move(kind);
    f.choices = std::move(choices);
    return f;
  };
  const spec::CmsFieldMeta date = field("Date", {"YYYYMMDD"});
  const spec::CmsFieldMeta code = field("Code", {"01", "02", "UK"});
  const spec::CmsFieldMeta flag = field("Code", {"0", "1"});
  // A date loses its hyphens only in the form 2026-10-03; with slashes it stays as typed. A code
  // gets a leading zero only if the result is a published choice: 1 becomes 01, but 3 stays
  // because 03 is not in the list. The flag field already lists 1, and 01 is not shortened to
  // match it.
  const std::tuple<std::string, const spec::CmsFieldMeta*, std::string> table[] = {
      {"2026-10-03", &date, "20261003"}, {"2026/10/03", &date, "2026/10/03"}, {"20261003", &date, "20261003"},
      {"1", &code, "01"},                {"3", &code, "3"},                   {"UK", &code, "UK"},
      {"1", &flag, "1"},                 {"01", &flag, "01"},
  };
  for (const auto& [answer, field, printed] : table) EXPECT_EQ(codeForPrint(answer, *field), printed) << answer;
}

TEST(PrintReference, GroupsAndTitles) {
  // A GG tag is grouped by its first six characters and others by their first five. A shorter tag
  // is its own group.
  EXPECT_EQ(groupOf("GG0130A1"), "GG0130");
  EXPECT_EQ(groupOf("GG013"), "GG013");
  EXPECT_EQ(groupOf("M0150_CPAY_NONE"), "M0150");
  EXPECT_EQ(groupOf("C05"), "C05");
  EXPECT_EQ(sectionTitle("GG"), "Section GG - Functional Abilities and Goals");
  EXPECT_EQ(groupTitle("M0150").value_or(""), "Payment sources");
  // Not every group has a title, so callers must handle an empty result.
  EXPECT_FALSE(groupTitle("C0500"));
}

// One set of answers with its expected outcome. An empty value in rows means that the row is
// printed but left unfilled, whereas a tag in noRow must have no row at all. Rows that are not
// named are not checked.
struct ProjectionCase {
  const char* name;
  store::Values values;
  std::vector<std::pair<std::string, std::string>> rows;  // tag -> printed value
  std::vector<std::string> noRow;                         // tags without a row
  std::vector<PrintFinding> findings;                     // exactly these, in this order
};

TEST(PrintReference, ProjectsAnswersOntoRowsWithEveryMappingFinding) {
  // Adds the Start of Care reason. emplace does not overwrite, so an M0100 already among the
  // values would be kept.
  const auto soc = [](store::Values v) {
    v.emplace("M0100", json("1"));
    return v;
  };
  // Choosing one source answers the whole list: its own box gets 1 and the twelve others get 0,
  // not a blank.
  std::vector<std::pair<std::string, std::string>> paymentRows = {{"M0150_CPAY_MCARE_FFS", "1"}};
  for (const char* other : {"NONE", "MCARE_HMO", "MCAID_FFS", "MCAID_HMO", "WRKCOMP", "TITLEPGMS", "OTH_GOVT",
                            "PRIV_INS", "PRIV_HMO", "SELFPAY", "OTHER", "UK"}) {
    paymentRows.emplace_back(std::string("M0150_CPAY_") + other, "0");
  }
  // Rows keep a date as it was entered, while findings quote it in code form, so 2026-09-01 is
  // reported as 20260901. When an exclusive choice such as "0" stands beside another, no box is
  // filled and two findings follow, the conflict first and the unplaced answer second. The
  // assessment reason picks the GG column: 06 for GG0130A goes to GG0130A4 at recertification and
  // has no column at a transfer. Where a local answer and its CMS field disagree, the CMS value is
  // printed and the local one is named in a warning.
  const std::vector<ProjectionCase> cases = {
      {"reason and date at SOC", soc({{"M0090", json("2026-10-03")}, {"M0066", json("1940-01-02")}}),
       {{"M0100_ASSMT_REASON", "01"}, {"M0090_INFO_COMPLETED_DT", "2026-10-03"}, {"M0066_PAT_BIRTH_DT", "1940-01-02"}},
       {"M0032_ROC_DT", "M0032_ROC_DT_NA"},
       {}},
      {"a resumption date at SOC has no row", soc({{"M0032", json("2026-09-01")}}),
       {},
       {"M0032_ROC_DT"},
       {{"M0032_ROC_DT", "", "review", "Saved response not projected into this clinical worksheet: 20260901"}}},
      {"resumption date at ROC", {{"M0100", json("3")}, {"M0032", json("2026-09-01")}},
       {{"M0032_ROC_DT", "2026-09-01"}, {"M0100_ASSMT_REASON", "03"}},
       {},
       {}},
      {"exclusive payment source with another", soc({{"M0150", json::array({"0", "1"})}}),
       {{"M0150_CPAY_NONE", ""}, {"M0150_CPAY_MCARE_FFS", ""}},
       {},
       {{"M0150", "", "review", "Conflicting exclusive checklist selections: 0, 1"},
        {"M0150", "", "review", "Saved response not projected into this clinical worksheet: 0, 1"}}},
      {"one payment source fills all thirteen boxes", soc({{"M0150", json::array({"1"})}}), paymentRows, {}, {}},
      {"local and CMS answers that disagree", soc({{"M0080", json("1")}, {"M0080_ASSESSOR_DISCIPLINE", json("02")}}),
       {{"M0080_ASSESSOR_DISCIPLINE", "02"}},
       {},
       {{"M0080_ASSESSOR_DISCIPLINE", "", "warning",
         "Conflicting saved response in M0080: 01; canonical response: 02. Review before use."}}},
      {"local and CMS answers that agree", soc({{"M0080", json("2")}, {"M0080_ASSESSOR_DISCIPLINE", json("02")}}),
       {{"M0080_ASSESSOR_DISCIPLINE", "02"}},
       {},
       {}},
      {"code outside the published list", soc({{"M0080", json("7")}}),
       {{"M0080_ASSESSOR_DISCIPLINE", "7"}},
       {},
       {{"M0080_ASSESSOR_DISCIPLINE", "", "review", "Recorded response is not in the published code list: 7"}}},
      {"GG self-care at recertification fills column 4", {{"M0100", json("4")}, {"GG0130A", json("06")}},
       {{"GG0130A4", "06"}},
       {"GG0130A1"},
       {}},
      {"GG mobility at SOC uses the named column", soc({{"GG0170C", json("03")}, {"GG0130B", json("05")}}),
       {{"GG0170C_MOBILITY_SOCROC_PERF", "03"}, {"GG0130B1", "05"}},
       {},
       {}},
      {"GG at a transfer has no column", {{"M0100", json("6")}, {"GG0130A", json("06")}},
       {},
       {"GG0130A4", "GG0130A1"},
       {{"GG0130A", "", "review", "Saved response not projected into this clinical worksheet: 06"}}},
      {"a five-character M item finds its only field", soc({{"M1700", json("2")}}),
       {{"M1700_COG_FUNCTION", "02"}},
       {},
       {}},
      {"ethnicity boxes", soc({{"A1005", json::array({"B", "C"})}}),
       {{"A1005A", "0"}, {"A1005B", "1"}, {"A1005C", "1"}, {"A1005X", "0"}},
       {},
       {}},
      {"exclusive ethnicity box", soc({{"A1005", json::array({"A", "B"})}}),
       {{"A1005A", ""}},
       {},
       {{"A1005", "", "review", "Conflicting exclusive checklist selections: A, B"},
        {"A1005", "", "review", "Saved response not projected into this clinical worksheet: A, B"}}},
      {"a repeated exclusive box alone is not a conflict", soc({{"M1028", json::array({"3", "3"})}}),
       {{"M1028_ACTV_DIAG_NOA", "1"}, {"M1028_ACTV_DIAG_DM", "0"}},
       {},
       {}},
      {"an unknown check-list element leaves the list unplaced", soc({{"M1028", json::array({"1", "9"})}}),
       {{"M1028_ACTV_DIAG_PVD_PAD", ""}},
       {},
       {{"M1028", "", "review", "Saved response not projected into this clinical worksheet: 1, 9"}}},
      {"a check list inactive for the reason", {{"M0100", json("4")}, {"M1000", json::array({"1"})}},
       {},
       {"M1000_DC_LTC_14_DA"},
       {{"M1000", "", "review", "Saved response not projected into this clinical worksheet: 1"}}},
      {"diagnosis sub-fields", soc({{"M1021_A_CODE", json("E11.9")}, {"M1023_F_CONTROL", json("2")}}),
       {{"M1021_PRIMARY_DIAG_ICD", "E11.9"}, {"M1023_OTH_DIAG5_SEVERITY", "02"}},
       {},
       {}},
      {"blank markers and white space are never unplaced", soc({{"M9999", json("^")}, {"GG0130A", json("  ")}}),
       {},
       {},
       {}},
      {"an unknown local answer is reported, an answer to a non-printed CMS field is not",
       soc({{"ZLOCAL", json("x")}, {"M0100_ASSMT_REASON", json("01")}, {"ASMT_SYS_CD", json("OASIS")}}),
       {},
       {},
       {{"ZLOCAL", "", "review", "Saved response not projected into this clinical worksheet: x"}}},
  };

  for (const ProjectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProfessionalRows r = project(c.values);
    // Unanswered fields have rows too, so there are rows even when no answer could be placed.
    EXPECT_FALSE(r.rows.empty());
    for (const auto& [tag, value] : c.rows) {
      const ProfessionalRow* row = rowOf(r, tag);
      // Fatal, because the next line uses the pointer. It ends the whole test, so later cases do
      // not run after such a failure.
      ASSERT_NE(row, nullptr) << tag;
      EXPECT_EQ(row->value, value) << tag;
    }
    for (const std::string& tag : c.noRow) EXPECT_EQ(rowOf(r, tag), nullptr) << tag;
    // Compares the complete list, so an extra finding or a changed order fails as well.
    EXPECT_EQ(r.findings, c.findings) << describe(r.findings);
  }
}

TEST(PrintReference, RowsCarryLabelsOptionsAndAStableOrder) {
  const ProfessionalRows r = project({{"M0100", json("1")}, {"C0500", json("12")}});
  const ProfessionalRow* bims = rowOf(r, "C0500");
  ASSERT_NE(bims, nullptr);
  // The range is added to the short label of a number field, which tells the reader of the paper
  // form what may be entered.
  EXPECT_EQ(bims->label, "BIMS Summary Score (range 00-15)");
  EXPECT_EQ(bims->kind, "Number");
  EXPECT_EQ(bims->value, "12");
  // A number field prints just its special codes as choices; ordinary scores are covered by the
  // range in the label.
  EXPECT_EQ(bims->options, (std::vector<Option>{{"99", "Unable to complete interview"}, {"-", "Not assessed/no information"}}));
  const ProfessionalRow* height = rowOf(r, "M1060_HEIGHT_A");
  ASSERT_NE(height, nullptr);
  // Checks that a range is appended without tying the test to its limits.
  EXPECT_TRUE(height->label.find(" (range ") != std::string::npos) << height->label;

  const ProfessionalRow* reason = rowOf(r, "M0100_ASSMT_REASON");
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->group, "M0100");
  EXPECT_EQ(reason->section, "A");
  // "^" marks a blank in the data and is not a choice that a person could tick, so it must not be
  // printed as one.
  EXPECT_TRUE(std::none_of(reason->options.begin(), reason->options.end(), [](const Option& o) { return o.first == "^"; }));
  const ProfessionalRow* name = rowOf(r, "M0040_PAT_FNAME");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->options.empty()) << "text fields print no choices";

  // Section A follows its group order, the other sections their print order.
  EXPECT_EQ(r.rows.front().tag, "M0018_PHYSICIAN_ID");
  const std::vector<std::string> sections = {"A", "B", "C", "D", "E", "F", "G", "GG", "H", "I", "J", "K", "M", "N", "O", "Q"};
  // A section that is not in the list ranks 16, behind Q, so it could only pass at the end of the
  // report.
  const auto rank = [&](const std::string& s) { return std::find(sections.begin(), sections.end(), s) - sections.begin(); };
  // Comparing neighbours is enough to prove the whole order. Within a section the order must rise
  // strictly, so two rows may not share a number. Section A is left out because it is sorted by
  // group.
  for (std::size_t i = 1; i < r.rows.size(); ++i) {
    const ProfessionalRow& a = r.rows[i - 1];
    const ProfessionalRow& b = r.rows[i];
    ASSERT_LE(rank(a.section), rank(b.section)) << a.tag << " " << b.tag;
    if (a.section == b.section && a.section != "A") {
      EXPECT_LT(a.order, b.order) << a.tag << " " << b.tag;
    }
  }
  // A tag without a row gets the position behind the last row, so a missing tag on the left of a
  // comparison below fails it.
  const auto at = [&](std::string_view tag) {
    return std::find_if(r.rows.begin(), r.rows.end(), [&](const ProfessionalRow& row) { return row.tag == tag; }) -
           r.rows.begin();
  };
  // Section A does not follow the item numbers: M0018 comes before M0010, and M0064 before M0063.
  EXPECT_LT(at("M0018_PHYSICIAN_ID"), at("M0010_CCN"));
  EXPECT_LT(at("M0064_SSN"), at("M0063_MEDICARE_NUM"));
  EXPECT_LT(at("M0150_CPAY_UK"), at("M0080_ASSESSOR_DISCIPLINE"));
}

TEST(PrintReference, MissingDataFilesGiveAReportWithoutRowsNotAFailure) {
  // M0100 and M0080 have fixed aliases, while M1700 needs the reference to find its field. The two
  // missing-data cases below react differently to that.
  const store::Assessment a = assessmentWith({{"M0100", json("1")}, {"M0080", json("1")}, {"M1700", json("2")}});
  const ProfessionalRows noIndex =
      professionalRows(a, realCatalog(), clinicalRef(), Result<spec::CmsFieldIndex>(fail("index missing")));
  EXPECT_TRUE(noIndex.rows.empty());
  // Without the field index nothing can be placed, so a single error stands for the whole report
  // and the three answers are not reported one by one.
  EXPECT_EQ(noIndex.findings, (std::vector<PrintFinding>{{"", "", "error", "Bundled print reference unavailable."}}));

  // The fixed aliases still place their answers; an item that needs the reference to find its
  // field is reported.
  const ProfessionalRows noReference = professionalRows(a, realCatalog(), PrintReference{});
  // Rows are built from the reference, so without it even the answers that were placed have
  // nowhere to appear. They count as placed all the same and cause no finding.
  EXPECT_TRUE(noReference.rows.empty());
  EXPECT_EQ(noReference.findings,
            (std::vector<PrintFinding>{
                {"M1700", "", "review", "Saved response not projected into this clinical worksheet: 2"}}))
      << describe(noReference.findings);
}

}  // namespace
}  // namespace halvane::report
