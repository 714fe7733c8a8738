/*
 * Decides whether a catalog item is asked, given the answers stored so far. applicable() filters
 * in stages: the legacy flag, the reason for assessment, the reason list or timepoints, the PHQ
 * gate, and last the item's showIf condition. Lookups go through answerOf(), which hands out
 * pointers into the caller's map, so the map must stay alive and unchanged while such a pointer or
 * a textOf() view is in use.
 */
#include "rules/applicability.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace halvane::rules {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The three questions every new assessment starts with, before a reason is chosen.
bool isCoreItem(std::string_view code) {
  return code == "M0080" || code == "M0090" || code == "M0100";
}

// D0150C1 .. D0150I2: the PHQ questions past the two screening rows.
bool isExtendedPhqItem(std::string_view code) {
  // The size test comes first so that code[5] is in range. Rows A and B stay outside this gate
  // because phqExtended() needs their answers to decide it.
  return code.size() == 7 && code.starts_with("D0150") && code[5] >= 'C' && code[5] <= 'I';
}

// The conditions that are set must hold together, and a ShowIf with none set holds. Codes are
// compared as exact text, so with values {"1"} a stored "01" fails.
bool showIfHolds(const Answers& answers, const ShowIf& cond) {
  const nlohmann::json* ctrl = answerOf(answers, cond.field);
  if (cond.empty && answered(ctrl)) return false;
  if (cond.notEmpty && !answered(ctrl)) return false;
  if (!cond.values.empty()) {
    // A list answer never satisfies a value condition here; only a text can equal a code.
    if (ctrl == nullptr || !ctrl->is_string()) return false;
    if (!contains(cond.values, ctrl->get_ref<const std::string&>())) return false;
  }
  if (!cond.notValues.empty()) {
    if (ctrl != nullptr && ctrl->is_array()) {
      for (const auto& el : *ctrl) {
        if (el.is_string() && contains(cond.notValues, el.get_ref<const std::string&>())) return false;
      }
    } else {
      // A missing or non-text answer is compared as the empty text, so it passes unless notValues
      // itself lists an empty code.
      std::string_view text;
      if (ctrl != nullptr && ctrl->is_string()) text = ctrl->get_ref<const std::string&>();
      if (contains(cond.notValues, text)) return false;
    }
  }
  return true;
}

}  // namespace

const nlohmann::json* answerOf(const Answers& answers, std::string_view code) {
  auto it = answers.find(std::string(code));
  if (it == answers.end()) return nullptr;
  return &it->second;
}

std::string_view textOf(const Answers& answers, std::string_view code) {
  const nlohmann::json* v = answerOf(answers, code);
  if (v == nullptr || !v->is_string()) return {};
  return v->get_ref<const std::string&>();
}

bool answered(const nlohmann::json* value) {
  if (value == nullptr) return false;
  if (value->is_string()) return !util::trimSpace(value->get_ref<const std::string&>()).empty();
  if (value->is_array()) return !value->empty();
  return false;
}

std::string reasonOf(const Answers& answers) {
  const nlohmann::json* local = answerOf(answers, "M0100");
  // A local reason that is set but unusable, such as "2", still wins here: the official reason is
  // not consulted and no timepoint results.
  if (local != nullptr && local->is_string() && !local->get_ref<const std::string&>().empty()) {
    return local->get<std::string>();
  }
  const nlohmann::json* official = answerOf(answers, "M0100_ASSMT_REASON");
  if (official != nullptr && official->is_string()) return official->get<std::string>();
  return {};
}

std::optional<std::string_view> timepointOf(std::string_view reason) {
  if (reason.starts_with('0')) reason.remove_prefix(1);
  if (reason.size() != 1) return std::nullopt;
  switch (reason[0]) {
    case '1': return "SOC";
    case '3': return "ROC";
    case '4':
    case '5': return "FU";
    case '6':
    case '7': return "TRN";
    case '8': return "DAH";
    case '9': return "DC";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> assessmentTimepoint(const Answers& answers) {
  // The returned view points at a string literal, so it outlives the temporary reason string.
  return timepointOf(reasonOf(answers));
}

bool phqExtended(const Answers& answers) {
  const std::string_view a1 = textOf(answers, "D0150A1");
  const std::string_view b1 = textOf(answers, "D0150B1");
  const std::string_view a2 = textOf(answers, "D0150A2");
  const std::string_view b2 = textOf(answers, "D0150B2");
  auto presence = [](std::string_view v) { return v == "0" || v == "1" || v == "9"; };
  auto lowFrequency = [](std::string_view v) { return v == "0" || v == "1"; };
  // Both presence codes must be valid, and each one that is not 9 needs a frequency. With A1 = 1,
  // A2 = 2, B1 = 0, B2 = 0 the last test finds that 2 is not low and returns true; with A2 = 1 it
  // returns false.
  if (!presence(a1) || !presence(b1)) return false;
  if (a1 == "9" && b1 == "9") return false;
  if (a1 != "9" && a2.empty()) return false;
  if (b1 != "9" && b2.empty()) return false;
  return !(lowFrequency(a2) && lowFrequency(b2));
}

bool applicable(const Answers& answers, const Item& item) {
  if (item.legacy) return false;

  const std::string reason = reasonOf(answers);
  const std::optional<std::string_view> timepoint = timepointOf(reason);
  // Without a usable reason only the core items apply, which keeps M0100 itself on offer so that a
  // reason can be chosen.
  if (!timepoint) return isCoreItem(item.code);

  // A non-empty cmsRFAs hides cmsReferenceRFA, and timepoints count only when both are empty. The
  // lists are searched for a two-digit code, so reason "1" is looked up as "01".
  const std::vector<std::string>& reasons = !item.cmsRFAs.empty() ? item.cmsRFAs : item.cmsReferenceRFA;
  if (!reasons.empty()) {
    const std::string padded = reason.size() == 1 ? "0" + reason : reason;
    if (!contains(reasons, padded)) return false;
  } else if (!item.timepoints.empty() && !contains(item.timepoints, *timepoint)) {
    return false;
  }

  if (isExtendedPhqItem(item.code) && !phqExtended(answers)) return false;

  if (!item.showIf) return true;
  return showIfHolds(answers, *item.showIf);
}

}  // namespace halvane::rules
