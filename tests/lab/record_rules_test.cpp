/*
 * Checks the rules for a single lab record, held as a FieldMap from tag to text: the correction
 * number, the pairing of transaction type with number and subset, the target date, the 24-month
 * window, the completion date and the locator text. Most cases copy socRecord(), change the fields
 * under test and compare the exact error message. Several records break more than one rule, so the
 * expected message also fixes the order in which the rules are applied.
 */
#include "lab/record_rules.h"

#include <gtest/gtest.h>

namespace halvane::lab {
namespace {

using namespace std::chrono;

// A minimal start-of-care record that passes every rule; cases change one or two fields.
FieldMap socRecord() {
  // A caret stands for a date that does not apply. M0906_DC_TRAN_DTH_DT is left out entirely, so a
  // case that needs it has to add it.
  return {{"CORRECTION_NUM", "00"},          {"TRANS_TYPE_CD", "1"},
          {"ITM_SBST_CD", "01"},             {"M0100_ASSMT_REASON", "01"},
          {"M0030_START_CARE_DT", "20260901"}, {"M0090_INFO_COMPLETED_DT", "20260902"},
          {"M0032_ROC_DT", "^"}};
}

// The last minute of the given day, so a review on the limit day is tried at its latest hour.
system_clock::time_point at(int y, unsigned m, unsigned d) {
  return sys_days{year{y} / month{m} / day{d}} + hours{23} + minutes{59};
}

TEST(LabRecordRules, CorrectionNumberIsExactlyTwoDigits) {
  struct Case { const char* value; int number; };  // number -1: refused
  // Signs, spaces and trailing letters are listed because a lenient integer parser would take
  // them. 001 has a valid value but the wrong length.
  const Case cases[] = {{"00", 0}, {"01", 1}, {"42", 42}, {"99", 99}, {"1", -1},
                        {"001", -1}, {"+1", -1}, {"-1", -1}, {" 1", -1}, {"1a", -1}, {"", -1}};
  for (const auto& c : cases) {
    FieldMap f = socRecord();
    f["CORRECTION_NUM"] = c.value;
    auto n = labNumber(f);
    if (c.number < 0) {
      ASSERT_FALSE(n) << c.value;
      EXPECT_EQ(n.error().message, "invalid correction number");
    } else {
      ASSERT_TRUE(n) << c.value;
      EXPECT_EQ(*n, c.number);
    }
  }
  FieldMap none = socRecord();
  // A missing field is refused as well, not taken as 00.
  none.erase("CORRECTION_NUM");
  EXPECT_FALSE(labNumber(none));
}

// Type 1 needs number 00, type 2 a nonzero number, both with a subset equal to the RFA, and type 3
// a nonzero number with subset XX.
TEST(LabRecordRules, TransactionPairsTypeNumberAndSubset) {
  struct Case {
    const char* type; const char* number; const char* subset; const char* rfa; const char* m0906;
    const char* error;  // nullptr: passes
  };
  // For type 3, RFA 01 and 05 require a caret in M0906, while 06 and 09 may carry a real date. The
  // last row is wrong in type, number and RFA at once and still reports the number.
  const Case cases[] = {
      {"1", "00", "01", "01", nullptr, nullptr},
      {"1", "01", "01", "01", nullptr, "3340: new record requires 00 and matching subset"},
      {"1", "00", "03", "01", nullptr, "3340: new record requires 00 and matching subset"},
      {"2", "01", "01", "01", nullptr, nullptr},
      {"2", "00", "01", "01", nullptr, "3341: modification requires nonzero correction and matching subset"},
      {"2", "05", "XX", "01", nullptr, "3341: modification requires nonzero correction and matching subset"},
      {"3", "02", "XX", "01", "^", nullptr},
      {"3", "00", "XX", "01", "^", "3341: inactivation requires nonzero correction and XX subset"},
      {"3", "02", "01", "01", "^", "3341: inactivation requires nonzero correction and XX subset"},
      {"3", "02", "XX", "01", nullptr, "5300: inactivation requires caret for M0906 at this RFA"},
      {"3", "02", "XX", "05", "20261010", "5300: inactivation requires caret for M0906 at this RFA"},
      {"3", "02", "XX", "06", "20261016", nullptr},  // a transfer carries its own date
      {"3", "02", "XX", "09", "20261016", nullptr},
      {"4", "00", "01", "01", nullptr, "invalid transaction"},
      {"", "00", "01", "01", nullptr, "invalid transaction"},
      {"1", "00", "02", "02", nullptr, "invalid RFA"},
      {"1", "0", "01", "01", nullptr, "invalid correction number"},  // the number is read first
      {"9", "0", "02", "02", nullptr, "invalid correction number"},
  };
  for (const auto& c : cases) {
    FieldMap f = socRecord();
    f["TRANS_TYPE_CD"] = c.type;
    f["CORRECTION_NUM"] = c.number;
    f["ITM_SBST_CD"] = c.subset;
    f["M0100_ASSMT_REASON"] = c.rfa;
    // A null leaves the field absent, which differs from a caret here: an inactivation at RFA 01
    // without the field is refused.
    if (c.m0906) f["M0906_DC_TRAN_DTH_DT"] = c.m0906;
    auto r = labTransaction(f);
    std::string label = std::string(c.type) + "/" + c.number + "/" + c.subset + "/" + c.rfa;
    if (c.error) {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error().message, c.error) << label;
    } else {
      EXPECT_TRUE(r) << label << ": " << r.error().message;
    }
  }
}

TEST(LabRecordRules, TargetDateFollowsTheReason) {
  struct Case { const char* rfa; const char* field; };
  // RFA 01 uses the start of care, 03 the resumption date, and 04 and 05 the completion date. The
  // remaining codes, XX included, use M0906.
  const Case cases[] = {{"01", "M0030_START_CARE_DT"}, {"03", "M0032_ROC_DT"},
                        {"04", "M0090_INFO_COMPLETED_DT"}, {"05", "M0090_INFO_COMPLETED_DT"},
                        {"06", "M0906_DC_TRAN_DTH_DT"}, {"07", "M0906_DC_TRAN_DTH_DT"},
                        {"08", "M0906_DC_TRAN_DTH_DT"}, {"09", "M0906_DC_TRAN_DTH_DT"},
                        {"XX", "M0906_DC_TRAN_DTH_DT"}};
  for (const auto& c : cases) {
    // The record holds just the reason and the one date, so reading the target from another field
    // would fail.
    FieldMap f{{"M0100_ASSMT_REASON", c.rfa}, {c.field, "20261231"}};
    auto t = labTarget(f);
    ASSERT_TRUE(t) << c.rfa;
    EXPECT_EQ(isoDay(*t), "2026-12-31") << c.rfa;
    f[c.field] = "^";
    auto bad = labTarget(f);
    ASSERT_FALSE(bad) << c.rfa;
    EXPECT_EQ(bad.error().message, "9060: invalid assessment target date");
  }
  // A day and a month that do not exist, then texts with a wrong length or a character that is not
  // a digit.
  for (const char* text : {"20260230", "20261301", "2026091", "2026-09-01", "2026090a", "00000101x"}) {
    FieldMap f = socRecord();
    f["M0030_START_CARE_DT"] = text;
    EXPECT_FALSE(labTarget(f)) << text;
  }
}

TEST(LabRecordRules, WindowEndsTwentyFourMonthsLaterOnTheLastDayOfShortMonths) {
  struct Case { const char* target; int y; unsigned m; unsigned d; const char* limit; bool passes; };
  // 2024-02-29 plus 24 months would be 2026-02-29, which does not exist, so the limit falls back
  // to 2026-02-28 and does not roll over into March.
  const Case cases[] = {
      {"20240229", 2026, 2, 28, "2026-02-28", true},
      {"20240229", 2026, 3, 1, "2026-02-28", false},
      {"20260901", 2028, 9, 1, "2028-09-01", true},
      {"20260901", 2028, 9, 2, "2028-09-01", false},
      {"20260831", 2028, 8, 31, "2028-08-31", true},
      {"20251231", 2027, 12, 31, "2027-12-31", true},
      {"20251231", 2028, 1, 1, "2027-12-31", false},
      {"20260901", 2026, 1, 1, "2028-09-01", true},  // a target in the future always passes
  };
  for (const auto& c : cases) {
    FieldMap f = socRecord();
    f["M0030_START_CARE_DT"] = c.target;
    LabDay target;
    // The limit is computed from this parsed day, so a failed parse has to stop the test first.
    ASSERT_TRUE(parseLabDate(c.target, target));
    EXPECT_EQ(isoDay(labWindowLimit(target)), c.limit) << c.target;
    auto r = labWindow(f, at(c.y, c.m, c.d));
    if (c.passes) {
      EXPECT_TRUE(r) << c.target;
    } else {
      ASSERT_FALSE(r) << c.target;
      EXPECT_EQ(r.error().message, std::string("local 24-month target-date policy: review date exceeds ") +
                                       c.limit + "; no test transaction created");
    }
  }
  FieldMap bad = socRecord();
  bad["M0030_START_CARE_DT"] = "^";
  // Without a usable target there is no window to compute, and the target's own error is passed
  // on.
  EXPECT_EQ(labWindow(bad, at(2026, 9, 1)).error().message, "9060: invalid assessment target date");
}

TEST(LabRecordRules, CompletionDateMustFallInTheE2Period) {
  struct Case { const char* completed; const char* error; };
  // The first of April itself counts. A caret and the impossible 31 April get the same message as
  // an early date, so the text does not tell a malformed date from one that is too old.
  const Case cases[] = {{"20260401", nullptr},
                        {"20260331", "5460: E2 completion date must be on or after 2026-04-01"},
                        {"20991231", nullptr},
                        {"^", "5460: E2 completion date must be on or after 2026-04-01"},
                        {"20260431", "5460: E2 completion date must be on or after 2026-04-01"}};
  for (const auto& c : cases) {
    FieldMap f = socRecord();
    f["M0090_INFO_COMPLETED_DT"] = c.completed;
    auto r = labDate(f);
    if (c.error) {
      ASSERT_FALSE(r) << c.completed;
      EXPECT_EQ(r.error().message, c.error);
    } else {
      EXPECT_TRUE(r) << c.completed;
    }
  }
  FieldMap noTarget = socRecord();
  noTarget.erase("M0030_START_CARE_DT");
  // Both dates are now at fault, which lets the expected message show which one is examined first.
  noTarget["M0090_INFO_COMPLETED_DT"] = "20260331";
  EXPECT_EQ(labDate(noTarget).error().message, "9060: invalid assessment target date");  // checked first
}

TEST(LabRecordRules, LocatorListsTheFourteenFieldsAndIgnoresTheRest) {
  FieldMap f{{"HHA_AGENCY_ID", "SYNTHHATEST001"}, {"M0040_PAT_FNAME", "TEST\"Q"},
             {"M0100_ASSMT_REASON", "01"},     {"CORRECTION_NUM", "03"}};
  // The locator is a JSON array, so a quote inside a value is escaped and cannot blur the border
  // between fields. Absent fields become empty text, except the last, which becomes a caret.
  EXPECT_EQ(labLoc(f), R"(["SYNTHHATEST001","","","","","TEST\"Q","","","","","","","01","^"])");

  FieldMap changed = f;
  // Neither the correction number nor the discipline belongs to the locator, so a modification
  // that changes them still identifies the same assessment.
  changed["CORRECTION_NUM"] = "04";
  changed["M0080_ASSESSOR_DISCIPLINE"] = "02";
  changed["M0906_DC_TRAN_DTH_DT"] = "^";  // an explicit caret equals an absent date
  EXPECT_EQ(labLoc(changed), labLoc(f));
  // Changes the locator fields one at a time, so a field that dropped out of the locator text
  // would be caught and named.
  for (std::string_view tag : kLocatorFields) {
    FieldMap other = f;
    other[std::string(tag)] = "X";
    EXPECT_NE(labLoc(other), labLoc(f)) << tag;
  }
}

}  // namespace
}  // namespace halvane::lab
