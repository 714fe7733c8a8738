#pragma once
// Which catalog items apply to an assessment's answers, and whether an answer counts as answered.
// The page keeps its own copy of these rules (web/rules.js); the two agree on the shipped catalog
// except for the documented differences: this side never consults the CMS skip patterns, lets
// items with no reason list and no timepoints apply everywhere, and counts only texts and lists
// as answers.
//
// Everything here is a pure function of its arguments.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rules/catalog.h"
#include "store/model.h"

namespace halvane::rules {

// The answers map of an assessment (item code -> JSON value), as the store model keeps it.
using Answers = store::Values;

// The stored answer under `code`, or nullptr when there is none.
const nlohmann::json* answerOf(const Answers& answers, std::string_view code);

// The answer under `code` when it is a text, else empty. The text is not trimmed.
std::string_view textOf(const Answers& answers, std::string_view code);

// A text counts once it holds something besides white space; a list once it has an element.
// Absent (nullptr), null, numbers, booleans and objects never count.
bool answered(const nlohmann::json* value);

// The reason for assessment: `M0100` when it is a non-empty text, otherwise `M0100_ASSMT_REASON`
// when that is a text, otherwise empty.
std::string reasonOf(const Answers& answers);

// "SOC", "ROC", "FU", "TRN", "DAH" or "DC" for exactly "1", "3".."9" and "01", "03".."09";
// nothing for every other text (no white space is removed).
std::optional<std::string_view> timepointOf(std::string_view reason);

// Timepoint of the full reason rule (M0100, falling back to M0100_ASSMT_REASON).
std::optional<std::string_view> assessmentTimepoint(const Answers& answers);

// Whether the PHQ interview goes past its two screening questions (D0150A/B).
bool phqExtended(const Answers& answers);

// Whether `item` is asked for these answers.
bool applicable(const Answers& answers, const Item& item);

}  // namespace halvane::rules
