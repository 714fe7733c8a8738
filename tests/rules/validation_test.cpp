/*
 * Compares the exact list of messages that validate returns, so an extra message or a changed
 * order fails a case just as a missing one does. Most cases start from socBase, a draft without
 * findings, and use with to set or remove a few answers. The run helper then wraps the answers in
 * an assessment and validates it against the shipped catalog, with a named patient and a fixed
 * clock unless the test passes its own. The last test calls validate directly, with values of the
 * wrong JSON type under every catalog code.
 */
#include "rules/validation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "real_catalog.h"

namespace halvane::rules {
namespace {

using halvane::testing::realCatalog;
using nlohmann::json;
using Messages = std::vector<std::string>;

// 2026-06-15T12:00:00Z
std::chrono::system_clock::time_point noonJune15() {
  using namespace std::chrono;
  // A fixed instant keeps the date checks independent of the day the tests run. The dates in
  // socBase lie before it, so they never count as future.
  return sys_days{year{2026} / June / 15} + hours{12};
}

// Both names are filled in so that the name check stays silent; a test clears one of them to make
// it fire.
store::Patient namedPatient() {
  store::Patient p;
  p.id = "0123456789abcdef0123456789abcdef";
  p.first = "Ada";
  p.last = "Lane";
  return p;
}

// A complete start-of-care draft that raises nothing; cases change it.
json socBase() {
  // M0080, M0090 and M0100 are needed whatever the reason. M0100 = 1 makes this a start of care,
  // which also needs M0010, M0020 and M0030, and M0010 must have six digits there.
  return {{"M0080", "1"}, {"M0090", "2026-06-01"}, {"M0100", "1"},
          {"M0010", "123456"}, {"M0020", "P-1"}, {"M0030", "2026-05-30"}};
}

Messages run(const json& values, const store::Patient& patient = namedPatient(),
             std::chrono::system_clock::time_point now = noonJune15()) {
  store::Assessment a;
  a.id = "a";
  a.patientId = patient.id;
  store::Values answers;
  // Answers are copied as raw JSON, so a case can put a list or a number where the rules expect
  // text.
  for (const auto& [k, v] : values.items()) answers[k] = v;
  a.values = answers;
  return validate(a, patient, realCatalog(), now);
}

// Takes base by value, so the shared drafts stay unchanged from case to case. Changes apply to
// top-level keys only: a list replaces the old answer whole.
json with(json base, const json& changes) {
  for (const auto& [k, v] : changes.items()) {
    // Null means removal, so this helper cannot produce an answer that is itself null.
    if (v.is_null()) {
      base.erase(k);
    } else {
      base[k] = v;
    }
  }
  return base;
}

// The order under test is patient name, the items needed for any reason, the items needed for the
// given reason, and then the format checks.
TEST(Validate, RequiredItemsInOrder) {
  // With the reason given, M0100 itself is not reported, and the three start-of-care items are.
  EXPECT_EQ(run({{"M0100", "1"}}),
            (Messages{"M0080 is required for this preview.", "M0090 is required for this preview.",
                      "M0010 is required for the SOC preview.", "M0020 is required for the SOC preview.",
                      "M0030 is required for the SOC preview."}));

  // Clearing one of the two names is enough for the name message. With no reason answered, no
  // start-of-care items are asked for.
  store::Patient unnamed = namedPatient();
  unnamed.last.clear();
  EXPECT_EQ(run(json::object(), unnamed),
            (Messages{"Patient first and last name are required.", "M0080 is required for this preview.",
                      "M0090 is required for this preview.", "M0100 is required for this preview."}));

  // The official reason field drives the catalog walk but not the local required-item checks.
  EXPECT_EQ(run({{"M0100_ASSMT_REASON", "01"}, {"A1010", {"A", "Q"}}}),
            (Messages{"M0080 is required for this preview.", "M0090 is required for this preview.",
                      "M0100 is required for this preview.", "A1010 contains an unsupported code."}));

  // Steps keep their order even when several fire together.
  EXPECT_EQ(run({{"M0100", "1"}, {"M0010", "12"}}, unnamed),
            (Messages{"Patient first and last name are required.", "M0080 is required for this preview.",
                      "M0090 is required for this preview.", "M0020 is required for the SOC preview.",
                      "M0030 is required for the SOC preview.", "M0010 must contain six digits."}));
}

// Each row differs from a complete draft by a few answers, so its expected list holds just what
// that change causes. The M0080 row with a list gets two messages: a list does not count as an
// answer to a single choice, yet its codes are still checked and 9 is not one of them. Two unknown
// codes in A1010 give one message, not two. ICD codes are checked by key, even where the item does
// not apply or the catalog lacks it.
TEST(Validate, CaseTable) {
  struct Case {
    const char* name;
    json values;
    Messages expected;
  };
  const json soc = socBase();
  // Reason 3 needs M0032 on top of the base answers, so it is supplied here and removed in the row
  // that tests for it.
  const json roc = with(soc, {{"M0100", "3"}, {"M0032", "2026-05-31"}});
  // Reason 6 needs M0906, as do 8 and 9. The rows for those two start from soc, which lacks it.
  const json trn = with(soc, {{"M0100", "6"}, {"M0906", "2026-06-01"}});
  // The components add up to 3 + (3 + 2 + 1) + (2 + 2 + 2) = 15. C0500 is left out so that each
  // row can supply its own total, and without it no total is compared.
  const json bims = with(soc, {{"C0100", "1"}, {"C0200", "3"}, {"C0300A", "3"}, {"C0300B", "2"},
                               {"C0300C", "1"}, {"C0400A", "2"}, {"C0400B", "2"}, {"C0400C", "2"}});
  // In the large BIMS rows the five unchanged components add up to 9. Twice 9223372036854775807
  // plus 9 is 18446744073709551623, and twice -9223372036854775808 plus 9 is
  // -18446744073709551607, so a 64-bit sum would wrap. In the mixed row the two big values leave
  // -3, and -3 + 9 = 6 matches C0500. Out-of-range components still get their own unsupported-code
  // messages, which come before the total.
  const Case cases[] = {
      {"complete SOC draft", soc, {}},
      {"complete ROC draft", roc, {}},
      {"ROC without M0032", with(roc, {{"M0032", nullptr}}), {"M0032 is required for ROC in this preview."}},
      {"TRN without M0906", with(trn, {{"M0906", ""}}), {"M0906 required for this preview time point."}},
      {"DC without M0906", with(soc, {{"M0100", "9"}}), {"M0906 required for this preview time point."}},
      {"DAH without M0906", with(soc, {{"M0100", "8"}}), {"M0906 required for this preview time point."}},
      {"M0906 as a list is not present", with(trn, {{"M0906", {"2026-06-01"}}}),
       {"M0906 required for this preview time point."}},
      {"M0010 five digits at SOC", with(soc, {{"M0010", "12345"}}), {"M0010 must contain six digits."}},
      {"M0010 non-ASCII digits", with(soc, {{"M0010", "１２３４５６"}}), {"M0010 must contain six digits."}},
      {"M0010 five digits at ROC", with(roc, {{"M0010", "12345"}}), {}},
      {"M0018 nine digits", with(soc, {{"M0018", "123456789"}}), {"M0018 NPI should contain ten digits."}},
      {"M0018 ten digits", with(soc, {{"M0018", "1234567890"}}), {}},
      {"M0018 at FU is not checked", with(soc, {{"M0100", "4"}, {"M0018", "12"}}), {}},
      {"impossible date", with(soc, {{"M0030", "2026-02-30"}}), {"M0030 must be a valid YYYY-MM-DD date."}},
      {"leap day", with(soc, {{"M0030", "2024-02-29"}}), {}},
      {"no leap day in 2100", with(soc, {{"M0030", "2100-02-29"}}), {"M0030 must be a valid YYYY-MM-DD date."}},
      {"unpadded date", with(soc, {{"M0030", "2026-6-01"}}), {"M0030 must be a valid YYYY-MM-DD date."}},
      {"bad date on an item that does not apply", with(soc, {{"M0032", "2026-02-30"}}), {}},
      {"bad date on an item that applies", with(roc, {{"M0032", "2026-02-30"}}),
       {"M0032 must be a valid YYYY-MM-DD date."}},
      {"unsupported select code", with(soc, {{"M0080", "7"}}), {"M0080 has an unsupported code."}},
      {"select answered with a list", with(soc, {{"M0080", {"1", "9"}}}),
       {"M0080 is required for this preview.", "M0080 contains an unsupported code."}},
      {"multiselect with an unknown code", with(soc, {{"A1010", {"A", "Q", "R"}}}),
       {"A1010 contains an unsupported code."}},
      {"multiselect with a number", with(soc, {{"A1010", {1}}}), {"A1010 contains an unsupported code."}},
      {"empty multiselect", with(soc, {{"A1010", json::array()}}), {}},
      {"exclusive with another choice", with(soc, {{"A1010", {"A", "Z"}}}),
       {"A1010: exclusive response conflicts with other selections"}},
      {"exclusive alone", with(soc, {{"A1010", {"Z"}}}), {}},
      {"exclusive where the item does not apply", with(roc, {{"A1010", {"A", "Z"}}}), {}},
      {"M0150 none plus a payer", with(soc, {{"M0150", {"0", "1"}}}),
       {"M0150: exclusive response conflicts with other selections"}},
      {"completion tomorrow", with(soc, {{"M0090", "2026-06-16"}}), {}},
      {"completion the day after tomorrow", with(soc, {{"M0090", "2026-06-17"}}),
       {"Completion date cannot be in the future."}},
      {"birth after completion", with(soc, {{"M0066", "2026-06-02"}}), {"Birth date must precede assessment date."}},
      {"birth on completion day", with(soc, {{"M0066", "2026-06-01"}}), {}},
      {"falls conflict at transfer",
       with(trn, {{"J1800", "0"}, {"J1900A", "0"}, {"J1900B", "1"}, {"J1900C", "2"}}),
       {"Stored J1900 fall counts conflict with J1800 = No."}},
      {"falls all zero", with(trn, {{"J1800", "0"}, {"J1900A", "0"}}), {}},
      {"falls with J1800 yes", with(trn, {{"J1800", "1"}, {"J1900B", "1"}}), {}},
      {"falls not checked at SOC", with(soc, {{"J1800", "0"}, {"J1900B", "1"}}), {}},
      {"falls driven by the official reason field",
       {{"M0080", "1"}, {"M0090", "2026-06-01"}, {"M0100_ASSMT_REASON", "09"}, {"J1800", "0"}, {"J1900A", "3"}},
       {"M0100 is required for this preview.", "Stored J1900 fall counts conflict with J1800 = No."}},
      {"PHQ no response with a frequency", with(soc, {{"D0150A1", "9"}, {"D0150A2", "3"}}),
       {"D0150A2: frequency must be blank if no response"}},
      {"PHQ absent symptom with a frequency", with(soc, {{"D0150B1", "0"}, {"D0150B2", "2"}}),
       {"D0150B2: frequency must be 0 if symptom absent"}},
      {"PHQ absent symptom, zero frequency", with(soc, {{"D0150B1", "0"}, {"D0150B2", "0"}}), {}},
      {"BIMS total wrong", with(bims, {{"C0500", "14"}}),
       {"C0500: BIMS total differs from components (expected 15)"}},
      {"BIMS total right", with(bims, {{"C0500", "15"}}), {}},
      {"BIMS total not a number", with(bims, {{"C0500", "x"}}),
       {"C0500: BIMS total differs from components (expected 15)"}},
      {"BIMS component not assessed", with(bims, {{"C0300A", "-"}, {"C0500", "14"}}), {}},
      {"BIMS total missing", bims, {}},
      // Components are free text: a sum past the 64-bit range is still exact.
      {"BIMS sum above the 64-bit range",
       with(bims, {{"C0200", "9223372036854775807"}, {"C0300A", "+9223372036854775807"}, {"C0500", "15"}}),
       {"C0200 has an unsupported code.", "C0300A has an unsupported code.",
        "C0500: BIMS total differs from components (expected 18446744073709551623)"}},
      {"BIMS sum below the 64-bit range",
       with(bims, {{"C0200", "-9223372036854775808"}, {"C0300A", "-9223372036854775808"}, {"C0500", "-1"}}),
       {"C0200 has an unsupported code.", "C0300A has an unsupported code.",
        "C0500: BIMS total differs from components (expected -18446744073709551607)"}},
      {"BIMS sum of mixed signs", with(bims, {{"C0200", "-1000000000000000003"}, {"C0300A", "1000000000000000000"},
                                              {"C0500", "6"}}),
       {"C0200 has an unsupported code.", "C0300A has an unsupported code."}},
      {"ICD code with U first", with(soc, {{"M1021_A_CODE", "u07.1"}}),
       {"M1021_A_CODE: ICD-10-CM syntax appears invalid (code list not checked)"}},
      {"ICD code lower case", with(soc, {{"M1021_A_CODE", "e11.9"}}), {}},
      {"ICD code where the item does not apply", with(soc, {{"M0100", "4"}, {"M1023_B_CODE", "E1"}}),
       {"M1023_B_CODE: ICD-10-CM syntax appears invalid (code list not checked)"}},
      {"ICD code under a key outside the catalog", with(soc, {{"M1023_Q_CODE", "12"}}),
       {"M1023_Q_CODE: ICD-10-CM syntax appears invalid (code list not checked)"}},
      {"high-risk drug with none", with(soc, {{"N0415Z", "1"}, {"N0415F1", "1"}}),
       {"N0415Z conflicts with selected drug class"}},
      {"high-risk none alone", with(soc, {{"N0415Z", "1"}, {"N0415F1", "0"}}), {}},
      {"PHQ total 99", with(soc, {{"D0160", "99"}}), {}},
      {"PHQ total 00", with(soc, {{"D0160", "00"}}), {}},
      {"PHQ total 28", with(soc, {{"D0160", "28"}}), {"D0160: expected score 00–27 or 99"}},
      {"PHQ total -1", with(soc, {{"D0160", "-1"}}), {"D0160: expected score 00–27 or 99"}},
      {"PHQ total ab", with(soc, {{"D0160", "ab"}}), {"D0160: expected score 00–27 or 99"}},
      {"PHQ total beyond 64 bits", with(soc, {{"D0160", "99999999999999999999"}}),
       {"D0160: expected score 00–27 or 99"}},
      {"numbers are not answers", with(soc, {{"M0080", 1}}), {"M0080 is required for this preview."}},
  };
  // EXPECT_EQ lets the loop go on after a failure, so one run reports every failing row by name.
  for (const auto& c : cases) EXPECT_EQ(run(c.values), c.expected) << c.name;
}

// A completion date counts as midnight UTC at the start of its day and may lie up to and including
// 24 hours after now.
TEST(Validate, FutureDateBoundaryIsTwentyFourHoursAhead) {
  using namespace std::chrono;
  const auto midnight = sys_days{year{2026} / June / 15};
  const json tomorrow = with(socBase(), {{"M0090", "2026-06-16"}});
  // From midnight on June 15 the start of June 16 is exactly 24 hours away, which is still
  // allowed.
  EXPECT_EQ(run(tomorrow, namedPatient(), midnight), Messages{});
  // One second earlier the distance is 24 hours and one second, which is over the limit.
  EXPECT_EQ(run(tomorrow, namedPatient(), midnight - seconds{1}),
            Messages{"Completion date cannot be in the future."});
  // Dates past the range of a nanosecond clock are still in the future.
  for (const char* far : {"2263-01-02", "9999-12-31"}) {
    // A signed 64-bit count of nanoseconds since 1970 ends in 2262. A date after that, if
    // converted to such a clock, could wrap into the past and slip through.
    EXPECT_EQ(run(with(socBase(), {{"M0090", far}}), namedPatient(), midnight),
              Messages{"Completion date cannot be in the future."})
        << far;
  }
}

// The dot is optional, but when present it needs one to four characters after it: S72.0012 passes,
// while E11. and E11.12345 fail. The whole string has to match, so a trailing newline fails too.
TEST(Validate, Icd10Shape) {
  struct Case {
    const char* code;
    bool ok;
  } cases[] = {{"E11", true},   {"E119", true},   {"E11.9", true},  {"E11.65", true}, {"S72.0012", true},
               {"E1112", true}, {"E11.", false},  {"E1", false},    {"U07.1", false}, {"1E1", false},
               {"E11.12345", false}, {"E11..1", false}, {"E11-9", false}, {"E11.9\n", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(looksLikeIcd10(c.code), c.ok) << c.code;
}

// The numbers in a list that earn A1010 a message in the case table earn C0300 none here.
TEST(Validate, LegacyAnswersAreNotChecked) {
  // M2401 is a retired free-text note: whatever it holds stays out of the findings.
  EXPECT_EQ(run(with(socBase(), {{"M2401", "anything"}, {"C0300", {1, 2}}})), Messages{});
}

}  // namespace
}  // namespace halvane::rules

namespace halvane::rules {
namespace {

TEST(Validate, AnswersOfAnyJsonTypeAreSkippedNotFatal) {
  // Restored backups keep values of whatever type they held; every check must pass over them.
  const json odd[] = {42, -1.5, true, nullptr, json::object({{"a", 1}}), json::array({json::array()}),
                      json::array({1, nullptr}), json::array({"1", 2}), json::array()};
  // These reasons stand for start of care, resumption, transfer and discharge, so checks tied to
  // one of them get to see the odd values as well.
  for (const char* reason : {"1", "3", "6", "9"}) {
    for (const auto& value : odd) {
      store::Values values;
      for (const auto& item : realCatalog().items) values[item.code] = value;
      // Set after the loop, which may have put the odd value here too. Without a usable reason the
      // checks that depend on it would not be reached.
      values["M0100"] = reason;
      // ICD checks go by the key and not by the catalog, so a diagnosis code key gets the odd
      // value separately.
      values["M1021_Z_CODE"] = value;
      store::Assessment a;
      a.values = values;
      // The patient has no name, so a first message is expected whatever the answers hold. That
      // matters because front() on an empty vector is undefined.
      EXPECT_NO_THROW({
        auto messages = validate(a, store::Patient{}, realCatalog(), noonJune15());
        EXPECT_EQ(messages.front(), "Patient first and last name are required.");
      }) << value.dump();
    }
  }
}

}  // namespace
}  // namespace halvane::rules
