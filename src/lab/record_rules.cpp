/*
 * Checks one field snapshot against the date, numbering and pairing rules, and derives the locator
 * that ties corrections together. The reason for assessment steers most of it: it selects the
 * field labTarget reads, and labWindow and labDate both start from that date. labTransaction
 * builds on labNumber and needs no dates. Failures come back as error values whose text names the
 * broken rule.
 */
#include "lab/record_rules.h"

#include <algorithm>
#include <cstdio>

#include "util/json_writer.h"

namespace halvane::lab {

namespace {

using namespace std::chrono;

// True for empty text as well, so callers check the length first.
bool allDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only. Callers pass at most four, so the int cannot overflow.
int digitsValue(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The tag the target date lives in, by reason for assessment.
std::string_view targetField(std::string_view rfa) {
  // RFA 06 to 09 use the last line, and so does an unknown or missing reason, because the reason
  // is not validated here.
  if (rfa == "01") return "M0030_START_CARE_DT";
  if (rfa == "03") return "M0032_ROC_DT";
  if (rfa == "04" || rfa == "05") return "M0090_INFO_COMPLETED_DT";
  return "M0906_DC_TRAN_DTH_DT";
}

}  // namespace

bool isLabRfa(std::string_view rfa) {
  return std::find(kLabRfas.begin(), kLabRfas.end(), rfa) != kLabRfas.end();
}

// The view points into the map and is valid only while that entry stays unchanged. A missing tag
// and an empty value look the same to the caller.
std::string_view fieldText(const FieldMap& fields, std::string_view tag) {
  auto it = fields.find(tag);
  return it == fields.end() ? std::string_view{} : std::string_view{it->second};
}

bool parseLabDate(std::string_view text, LabDay& out) {
  if (text.size() != 8 || !allDigits(text)) return false;
  LabDay d{year{digitsValue(text.substr(0, 4))},
           month{static_cast<unsigned>(digitsValue(text.substr(4, 2)))},
           day{static_cast<unsigned>(digitsValue(text.substr(6, 2)))}};
  // Eight digits are not enough: 20260229 is refused because 2026 has no 29 February. `out` is
  // written only on success.
  if (!d.ok()) return false;
  out = d;
  return true;
}

std::string labLoc(const FieldMap& fields) {
  std::string out = "[";
  bool first = true;
  for (std::string_view tag : kLocatorFields) {
    std::string_view v = fieldText(fields, tag);
    // Makes a snapshot with no discharge date match its inactivation, where labInactivation writes
    // the caret.
    if (tag == "M0906_DC_TRAN_DTH_DT" && v.empty()) v = "^";
    if (!first) out += ',';
    first = false;
    // Quoting and escaping keep neighbouring values apart, so different field values cannot run
    // together into equal locators.
    util::appendJsonString(out, v);
  }
  out += ']';
  return out;
}

Result<int> labNumber(const FieldMap& fields) {
  std::string_view n = fieldText(fields, "CORRECTION_NUM");
  if (n.size() != 2 || !allDigits(n)) return fail("invalid correction number");
  return digitsValue(n);
}

Status labTransaction(const FieldMap& fields) {
  auto number = labNumber(fields);
  if (!number) return fail(number.error());
  std::string_view rfa = fieldText(fields, "M0100_ASSMT_REASON");
  if (!isLabRfa(rfa)) return fail("invalid RFA");
  std::string_view subset = fieldText(fields, "ITM_SBST_CD");
  std::string_view type = fieldText(fields, "TRANS_TYPE_CD");
  // Type 1 is a new record, 2 a modification and 3 an inactivation. For RFA 01, type 1 needs "00"
  // with subset "01", type 2 needs "01" to "99" with subset "01", and type 3 needs a nonzero
  // number with "XX".
  if (type == "1") {
    if (*number != 0 || subset != rfa) return fail("3340: new record requires 00 and matching subset");
    return ok();
  }
  if (type == "2") {
    if (*number == 0 || subset != rfa)
      return fail("3341: modification requires nonzero correction and matching subset");
    return ok();
  }
  if (type == "3") {
    if (*number == 0 || subset != "XX")
      return fail("3341: inactivation requires nonzero correction and XX subset");
    bool beforeDischarge = rfa == "01" || rfa == "03" || rfa == "04" || rfa == "05";
    if (beforeDischarge && fieldText(fields, "M0906_DC_TRAN_DTH_DT") != "^")
      return fail("5300: inactivation requires caret for M0906 at this RFA");
    return ok();
  }
  return fail("invalid transaction");
}

Result<LabDay> labTarget(const FieldMap& fields) {
  LabDay d;
  if (!parseLabDate(fieldText(fields, targetField(fieldText(fields, "M0100_ASSMT_REASON"))), d))
    return fail("9060: invalid assessment target date");
  return d;
}

LabDay labWindowLimit(LabDay target) {
  // Months are added without the day, so the sum cannot be an impossible date; the day is then
  // capped. From 2024-02-29 this gives February 2026, whose last day is 28, hence 2026-02-28.
  year_month ym = year_month{target.year(), target.month()} + months{24};
  day last = year_month_day_last{ym.year(), month_day_last{ym.month()}}.day();
  return LabDay{ym.year(), ym.month(), std::min(target.day(), last)};
}

std::string isoDay(LabDay d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return buf;
}

Status labWindow(const FieldMap& fields, system_clock::time_point now) {
  auto target = labTarget(fields);
  if (!target) return fail(target.error());
  LabDay limit = labWindowLimit(*target);
  LabDay today{floor<days>(now)};
  // The limit day itself is still allowed; refusal starts the day after, at midnight UTC.
  if (sys_days{today} > sys_days{limit})
    return fail("local 24-month target-date policy: review date exceeds " + isoDay(limit) +
                    "; no test transaction created",
                ErrorKind::refused);
  return ok();
}

Status labDate(const FieldMap& fields) {
  auto target = labTarget(fields);
  if (!target) return fail(target.error());
  LabDay completed;
  // 20260401 passes and 20260331 fails. An unreadable date gets the same message.
  if (!parseLabDate(fieldText(fields, "M0090_INFO_COMPLETED_DT"), completed) ||
      sys_days{completed} < sys_days{LabDay{year{2026}, April, day{1}}})
    return fail("5460: E2 completion date must be on or after 2026-04-01");
  return ok();
}

}  // namespace halvane::lab
