#pragma once
// The record rules of the synthetic lifecycle lab: the correction number, the transaction and
// subset pairing, the target date and its 24-month window, the completion date and the locator
// that identifies one assessment across all of its corrections. Every function works on a field
// snapshot (CMS field tag -> text) owned by the caller; none keeps state, so all are safe from any
// number of threads.
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace halvane::lab {

using FieldMap = std::map<std::string, std::string, std::less<>>;

// The reasons for assessment the lab keeps fixtures for, in the order the page lists them.
inline constexpr std::array<std::string_view, 8> kLabRfas = {"01", "03", "04", "05",
                                                             "06", "07", "08", "09"};
bool isLabRfa(std::string_view rfa);

// The 14 fields whose values identify one assessment across its corrections, in locator order.
inline constexpr std::array<std::string_view, 14> kLocatorFields = {
    "HHA_AGENCY_ID",      "STATE_CD",        "M0030_START_CARE_DT",     "M0032_ROC_DT",
    "M0032_ROC_DT_NA",    "M0040_PAT_FNAME", "M0040_PAT_LNAME",         "M0064_SSN",
    "M0064_SSN_UK",       "M0066_PAT_BIRTH_DT", "A0810",                "M0090_INFO_COMPLETED_DT",
    "M0100_ASSMT_REASON", "M0906_DC_TRAN_DTH_DT"};

// A calendar date without a time of day.
using LabDay = std::chrono::year_month_day;

// The text of `tag`, or empty text when the snapshot lacks it.
std::string_view fieldText(const FieldMap& fields, std::string_view tag);

// A strict YYYYMMDD date (eight digits naming a real calendar day), or nothing.
bool parseLabDate(std::string_view text, LabDay& out);

// The locator text: the JSON array of the 14 locator values (a missing field counts as empty text,
// an empty discharge/transfer/death date as "^"). Two snapshots describe the same assessment when
// their locators are equal.
std::string labLoc(const FieldMap& fields);

// CORRECTION_NUM: exactly two characters reading as a decimal 0..99.
// Error: "invalid correction number".
Result<int> labNumber(const FieldMap& fields);

// The pairing of transaction type, correction number and subset (and, for an inactivation of a
// start, resumption or follow-up, the caret in the discharge date).
Status labTransaction(const FieldMap& fields);

// The date the reason for assessment is measured from. Error: "9060: invalid assessment target date".
Result<LabDay> labTarget(const FieldMap& fields);

// The local 24-month policy: a test transaction may only be created while today's UTC date is at
// most 24 months after the target date (a 29 February target ends on 28 February).
Status labWindow(const FieldMap& fields, std::chrono::system_clock::time_point now);

// The target date must be valid and the completion date on or after the E2 start, 2026-04-01.
Status labDate(const FieldMap& fields);

// The last day of the 24-month window that starts at `target` (exposed for the window's message
// and its tests).
LabDay labWindowLimit(LabDay target);

// YYYY-MM-DD.
std::string isoDay(LabDay day);

}  // namespace halvane::lab
