/*
 * Checks which catalogue items apply to a given set of answers, and the helpers that decision
 * rests on. The path runs from the answers to a reason for assessment, from the reason to a
 * timepoint, and from there to each item's own lists and conditions. The tests use the real
 * catalogue, so a change to its items can alter the expected results here. Codes are compared as
 * exact text throughout, without trimming or conversion to numbers.
 */
#include "rules/applicability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "real_catalog.h"

namespace halvane::rules {
namespace {

using halvane::testing::itemOf;
using halvane::testing::realCatalog;
using nlohmann::json;

Answers answers(std::initializer_list<std::pair<const char*, json>> pairs) {
  Answers out;
  for (const auto& [k, v] : pairs) out[k] = v;
  return out;
}

// Keeps the order of the catalogue, and the tests compare whole vectors, so expected lists must be
// written in that order.
std::vector<std::string> applicableCodes(const Answers& a) {
  std::vector<std::string> codes;
  for (const auto& item : realCatalog().items) {
    if (applicable(a, item)) codes.push_back(item.code);
  }
  return codes;
}

// The type decides, not whether the value is truthy: 0, 1.5 and true are all unanswered. A list
// counts by its length alone, so one that holds just an empty text is answered.
TEST(Answered, OnlyNonBlankTextsAndNonEmptyListsCount) {
  struct Case {
    json value;
    bool expected;
  } cases[] = {
      {"1", true},          {" x ", true},       {"", false},       {"  \t\n", false},
      {json::array({""}), true}, {json::array(), false}, {0, false}, {1.5, false},
      {true, false},        {nullptr, false},    {json::object({{"a", "b"}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(answered(&c.value), c.expected) << c.value.dump();
  // A null pointer stands for a question that has no entry in the answers.
  EXPECT_FALSE(answered(nullptr));
}

TEST(Timepoint, ExactlySixteenReasonTextsHaveATimepoint) {
  struct Case {
    const char* reason;
    const char* timepoint;  // nullptr: none
  } cases[] = {
      {"1", "SOC"}, {"01", "SOC"}, {"3", "ROC"}, {"03", "ROC"}, {"4", "FU"},  {"05", "FU"},
      {"6", "TRN"}, {"07", "TRN"}, {"8", "DAH"}, {"08", "DAH"}, {"9", "DC"},  {"09", "DC"},
      {"", nullptr}, {"0", nullptr}, {"2", nullptr}, {"02", nullptr}, {"001", nullptr},
      {" 1", nullptr}, {"1 ", nullptr}, {"10", nullptr}, {"XX", nullptr}, {"00", nullptr},
  };
  for (const auto& c : cases) {
    auto tp = timepointOf(c.reason);
    if (c.timepoint == nullptr) {
      EXPECT_FALSE(tp.has_value()) << c.reason;
    } else {
      // Stops the test before an empty optional is dereferenced on the next line.
      ASSERT_TRUE(tp.has_value()) << c.reason;
      EXPECT_EQ(*tp, c.timepoint) << c.reason;
    }
  }
}

TEST(Reason, LocalItemFirstThenOfficialField) {
  EXPECT_EQ(reasonOf(answers({{"M0100", "3"}, {"M0100_ASSMT_REASON", "01"}})), "3");
  EXPECT_EQ(reasonOf(answers({{"M0100", ""}, {"M0100_ASSMT_REASON", "03"}})), "03");
  // A list in the local item is no usable reason, so the official field decides. A number in that
  // field is ignored as well, which leaves the empty text.
  EXPECT_EQ(reasonOf(answers({{"M0100", json::array({"1"})}, {"M0100_ASSMT_REASON", "04"}})), "04");
  EXPECT_EQ(reasonOf(answers({{"M0100_ASSMT_REASON", 1}})), "");
  EXPECT_EQ(reasonOf({}), "");
}

TEST(Applicable, WithoutATimepointOnlyTheThreeCoreItemsApply) {
  const std::vector<std::string> core{"M0080", "M0090", "M0100"};
  EXPECT_EQ(applicableCodes({}), core);
  // A reason without a timepoint behaves like no reason at all, whichever of the two fields holds
  // it.
  for (const char* reason : {"2", "02", "10", "XX", " 1", "0"}) {
    EXPECT_EQ(applicableCodes(answers({{"M0100", reason}})), core) << reason;
    EXPECT_EQ(applicableCodes(answers({{"M0100_ASSMT_REASON", reason}})), core) << reason;
  }
}

// How many items each reason selects is one of the shared rule cases (shared_cases_test.cpp).
TEST(Applicable, ShortAndLongReasonFormsSelectTheSameItems) {
  // Each reason is tried in three forms, for example "1" and "01" in the local item and "01" in
  // the official field, and all must select the same items in the same order.
  for (const char* reason : {"1", "3", "4", "5", "6", "7", "8", "9"}) {
    const std::string longForm = std::string("0") + reason;
    const auto shortCodes = applicableCodes(answers({{"M0100", reason}}));
    EXPECT_EQ(applicableCodes(answers({{"M0100", longForm}})), shortCodes) << longForm;
    EXPECT_EQ(applicableCodes(answers({{"M0100_ASSMT_REASON", longForm}})), shortCodes) << reason;
  }
}

TEST(Applicable, EmptyLocalReasonFallsBackToOfficialField) {
  // M0032 tells the two reasons apart, since it applies for "03" and not for "1". An empty local
  // text must therefore not hide the official answer.
  const auto a = answers({{"M0100", ""}, {"M0100_ASSMT_REASON", "03"}});
  EXPECT_TRUE(applicable(a, itemOf("M0032")));
  EXPECT_FALSE(applicable(answers({{"M0100", "1"}}), itemOf("M0032")));
}

TEST(Applicable, LegacyItemsNeverApply) {
  // Guards the loop below, which would pass without checking anything if the catalogue had no
  // legacy items. The count must follow the catalogue.
  ASSERT_EQ(std::count_if(realCatalog().items.begin(), realCatalog().items.end(),
                          [](const Item& i) { return i.legacy; }),
            13);
  for (const char* reason : {"1", "3", "4", "5", "6", "7", "8", "9"}) {
    for (const auto& item : realCatalog().items) {
      if (!item.legacy) continue;
      EXPECT_FALSE(applicable(answers({{"M0100", reason}}), item)) << item.code;
    }
  }
}

TEST(Applicable, ReasonListsAndTimepoints) {
  for (const char* reason : {"1", "3", "4", "5", "6", "7", "8", "9"}) {
    EXPECT_TRUE(applicable(answers({{"M0100", reason}}), itemOf("M0010"))) << reason;
  }
  for (const char* code : {"A1110A", "A1110B", "B0200", "B1000", "A1255"}) {
    EXPECT_TRUE(applicable(answers({{"M0100", "03"}}), itemOf(code))) << code;
    EXPECT_FALSE(applicable(answers({{"M0100", "04"}}), itemOf(code))) << code;
  }
  // Calculated CMS fields carry neither reasons nor timepoints: on the server they apply wherever
  // a reason has been chosen, and not before.
  EXPECT_TRUE(applicable(answers({{"M0100", "8"}}), itemOf("CALC_HIPPS_CODE")));
  EXPECT_FALSE(applicable({}, itemOf("CALC_HIPPS_CODE")));
}

TEST(Applicable, ConditionsOnOtherAnswers) {
  struct Case {
    const char* code;
    Answers given;
    bool expected;
  } cases[] = {
      {"C0300A", answers({{"M0100", "1"}, {"C0100", "0"}}), false},
      {"C0300A", answers({{"M0100", "1"}, {"C0100", "1"}}), true},
      {"C0300A", answers({{"M0100", "1"}, {"C0100", " 1"}}), false},
      {"C0300A", answers({{"M0100", "1"}, {"C0100", json::array({"1"})}}), false},
      {"M0104", answers({{"M0100", "1"}}), true},
      {"M0104", answers({{"M0100", "1"}, {"M0102", "  "}}), true},
      {"M0104", answers({{"M0100", "1"}, {"M0102", "2026-03-01"}}), false},
      {"M1005", answers({{"M0100", "1"}, {"M1000", json::array({"3"})}}), true},
      {"M1005", answers({{"M0100", "1"}, {"M1000", json::array({"NA"})}}), false},
      {"M1005", answers({{"M0100", "1"}, {"M1000", json::array({"3", "NA"})}}), false},
      {"M1005", answers({{"M0100", "1"}}), false},
      {"M1005", answers({{"M0100", "1"}, {"M1000", "NA"}}), false},
      {"M1005", answers({{"M0100", "1"}, {"M1000", "3"}}), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applicable(c.given, itemOf(c.code)), c.expected) << c.code << " " << json(c.given).dump();
  }
}

TEST(PhqExtension, OpensOnlyPastAConclusiveScreen) {
  struct Case {
    const char *a1, *a2, *b1, *b2;  // nullptr: not answered
    bool expected;
  } cases[] = {
      {"0", "0", "1", "1", false},
      {"1", "3", "1", "2", true},
      {"9", nullptr, "9", nullptr, false},
      {"9", nullptr, "0", "0", true},
      {"0", "0", "9", nullptr, true},
      {"1", "1", "0", "2", true},
      {"1", nullptr, "1", "1", false},   // A2 still missing
      {"1", "", "1", "3", false},        // empty text is not present
      {"-", "3", "1", "3", false},       // not a screening code
      {" 1", "3", "1", "3", false},      // no trimming on the server
      {"1", "-", "0", "0", true},        // a dash is neither 0 nor 1
      {nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    Answers a;
    // A null pointer leaves the key out altogether, which differs from the row that stores an
    // empty text.
    if (c.a1) a["D0150A1"] = c.a1;
    if (c.a2) a["D0150A2"] = c.a2;
    if (c.b1) a["D0150B1"] = c.b1;
    if (c.b2) a["D0150B2"] = c.b2;
    EXPECT_EQ(phqExtended(a), c.expected) << json(a).dump();
    // Set only after the direct check, which shows that phqExtended() does not need a reason,
    // whereas applicable() does.
    a["M0100"] = "1";
    EXPECT_EQ(applicable(a, itemOf("D0150C1")), c.expected) << json(a).dump();
    // With I1 answered "1", I2 still follows the extension: the answer to I1 alone does not open
    // it.
    a["D0150I1"] = "1";
    EXPECT_EQ(applicable(a, itemOf("D0150I2")), c.expected) << json(a).dump();
  }
}

}  // namespace
}  // namespace halvane::rules
