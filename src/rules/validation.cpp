/*
 * Checks an assessment's answers and returns the findings as messages, appended in the order of
 * the calls in run(). The validate() overloads supply unpacked answers or the current time where
 * the caller did not, and end in one Checker. Its checks share only the read-only inputs and the
 * message list, so none depends on the result of another. Some follow M0100 alone and others the
 * full reason rule, which matters when a check is added or moved.
 */
#include "rules/validation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "rules/applicability.h"

namespace halvane::rules {

namespace {

// An exact sum of a few 64-bit whole numbers (the BIMS items are free text, so a component may be
// any 64-bit number and the sum may not fit in one): value = high * 10^18 + low, with low kept
// to the sign of the whole value, so equal values have equal parts.
class ExactSum {
 public:
  ExactSum() = default;
  explicit ExactSum(std::int64_t v) { add(v); }

  void add(std::int64_t v) {
    // Splitting v before adding keeps the steps small: v / kBase is at most 9 in size, and two low
    // parts together stay under 2 * 10^18, so the additions to low_ cannot overflow.
    high_ += v / kBase;
    low_ += v % kBase;
    high_ += low_ / kBase;
    low_ %= kBase;
    // Brings both parts back to one sign. Adding -1 to 10^18 leaves high 1 and low -1, which
    // become high 0 and low 999999999999999999; without this step the default operator== would
    // tell equal sums apart.
    if (high_ > 0 && low_ < 0) {
      --high_;
      low_ += kBase;
    } else if (high_ < 0 && low_ > 0) {
      ++high_;
      low_ -= kBase;
    }
  }

  bool operator==(const ExactSum&) const = default;

  std::string toString() const {
    if (high_ == 0) return std::to_string(low_);
    // The low part loses its leading zeros as text, so it is padded to 18 digits: high 1 and low 5
    // print as 1, seventeen zeros and 5. The sign comes from high_ alone.
    std::string low = std::to_string(low_ < 0 ? -low_ : low_);
    return std::to_string(high_) + std::string(18 - low.size(), '0') + low;
  }

 private:
  static constexpr std::int64_t kBase = 1'000'000'000'000'000'000;
  std::int64_t high_ = 0;  // at most a few units per summand: never near overflow
  std::int64_t low_ = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z'); }

bool allDigits(std::string_view text, std::size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), isDigit);
}

// An optional sign followed by at least one ASCII digit, within the 64-bit range; anything else
// (including a value too large to hold) does not read as a whole number.
std::optional<std::int64_t> parseWhole(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative side, whose range is one larger.
  std::int64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    const int digit = c - '0';
    // The test comes before the multiplication because signed overflow is undefined. At
    // -922337203685477580 a further digit 8 gives exactly the minimum and is accepted, while a 9
    // is refused.
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

// Days since 1970-01-01 in the Gregorian calendar. The year is shifted to start in March, which
// puts the leap day last, and is then split into 400-year eras of 146097 days. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
// Nothing is checked here, so the caller must pass a real date, as parseDate() does.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}


// Exclusive options of the multi-select items: chosen together with anything else they conflict.
std::vector<std::string_view> exclusiveCodes(std::string_view code) {
  if (code == "M0150") return {"0", "UK"};
  if (code == "M1028") return {"3"};
  if (code == "A1005") return {"X", "Y"};
  if (code == "A1010") return {"X", "Y", "Z"};
  return {};
}

// Keeps references to its inputs, which must outlive it, and is good for one run() because that
// moves the messages out.
class Checker {
 public:
  Checker(const Answers& answers, const store::Patient& p, const Catalog& c, std::chrono::system_clock::time_point now)
      : answers_(answers), patient_(p), catalog_(c), now_(now) {}

  std::vector<std::string> run() {
    patientName();
    coreItems();
    timepointItems();
    catalogWalk();
    futureCompletion();
    birthBeforeCompletion();
    falls();
    phqGrid();
    bimsTotal();
    diagnosisCodes();
    highRiskDrugs();
    exclusiveChoices();
    phqTotal();
    return std::move(out_);
  }

 private:
  std::string_view text(std::string_view code) const { return textOf(answers_, code); }
  // A text of blanks counts as present here, unlike in answered(), while a list does not, because
  // textOf() gives an empty view for it.
  bool present(std::string_view code) const { return !text(code).empty(); }
  void add(std::string message) { out_.push_back(std::move(message)); }

  void patientName() {
    if (patient_.first.empty() || patient_.last.empty()) add("Patient first and last name are required.");
  }

  void coreItems() {
    for (std::string_view code : {"M0080", "M0090", "M0100"}) {
      if (!present(code)) add(std::string(code) + " is required for this preview.");
    }
  }

  // The required-item checks follow the local reason item alone: an official reason field by
  // itself does not make these local questions mandatory.
  void timepointItems() {
    const std::optional<std::string_view> tp = timepointOf(text("M0100"));
    if (!tp) return;
    if (*tp == "SOC") {
      for (std::string_view code : {"M0010", "M0020", "M0030"}) {
        if (!present(code)) add(std::string(code) + " is required for the SOC preview.");
      }
    }
    if (*tp == "ROC" && !present("M0032")) add("M0032 is required for ROC in this preview.");
    if ((*tp == "TRN" || *tp == "DC" || *tp == "DAH") && !present("M0906")) {
      add("M0906 required for this preview time point.");
    }
    if (*tp == "SOC") {
      // The format is tested only on a present value, so an empty M0010 gets the message above and
      // not a second one.
      if (present("M0010") && !allDigits(text("M0010"), 6)) add("M0010 must contain six digits.");
      if (present("M0018") && !allDigits(text("M0018"), 10)) add("M0018 NPI should contain ten digits.");
    }
  }

  void catalogWalk() {
    for (const Item& item : catalog_.items) {
      if (item.legacy) continue;
      const nlohmann::json* v = answerOf(answers_, item.code);
      if (v == nullptr || v->is_null()) continue;
      // An answer left behind by an item that no longer applies, for instance after the reason was
      // changed, draws no message.
      if (!applicable(answers_, item)) continue;
      if (item.type == "date") {
        if (v->is_string() && !v->get_ref<const std::string&>().empty() &&
            !parseDate(v->get_ref<const std::string&>())) {
          add(item.code + " must be a valid YYYY-MM-DD date.");
        }
      } else if (item.type == "select" || item.type == "multiselect") {
        auto allowed = [&item](const nlohmann::json& el) {
          // List elements must be texts to match, so [1] is reported even when "1" is an option
          // code.
          if (!el.is_string()) return false;
          const auto& s = el.get_ref<const std::string&>();
          return std::any_of(item.options.begin(), item.options.end(),
                             [&s](const auto& opt) { return opt.first == s; });
        };
        if (v->is_string()) {
          if (!v->get_ref<const std::string&>().empty() && !allowed(*v)) add(item.code + " has an unsupported code.");
        } else if (v->is_array()) {
          if (!std::all_of(v->begin(), v->end(), allowed)) add(item.code + " contains an unsupported code.");
        }
      }
    }
  }

  void futureCompletion() {
    const std::optional<long long> days = parseDate(text("M0090"));
    if (!days) return;
    // Compared in whole seconds: a nanosecond clock overflows for dates after 2262, and a date
    // far in the future is exactly what this check must catch.
    const std::chrono::sys_seconds completed{std::chrono::days(*days)};
    // The completion date stands for midnight UTC and gets 24 hours of slack, which leaves room
    // for local dates ahead of UTC. With the clock at 2024-05-10 15:00 UTC, 2024-05-11 passes and
    // 2024-05-12 is reported.
    const auto limit = std::chrono::floor<std::chrono::seconds>(now_) + std::chrono::hours(24);
    if (completed > limit) add("Completion date cannot be in the future.");
  }

  void birthBeforeCompletion() {
    const std::optional<long long> birth = parseDate(text("M0066"));
    const std::optional<long long> completed = parseDate(text("M0090"));
    // Both dates must parse before they are compared, and a birth on the assessment day itself
    // passes.
    if (birth && completed && *birth > *completed) add("Birth date must precede assessment date.");
  }

  void falls() {
    // This follows the full reason rule, so an official reason alone is enough to run the check,
    // unlike in timepointItems().
    const std::optional<std::string_view> tp = assessmentTimepoint(answers_);
    if (!tp || !(*tp == "TRN" || *tp == "DC" || *tp == "DAH")) return;
    if (text("J1800") != "0") return;
    for (std::string_view code : {"J1900A", "J1900B", "J1900C"}) {
      if (present(code) && text(code) != "0") {
        add("Stored J1900 fall counts conflict with J1800 = No.");
        return;
      }
    }
  }

  void phqGrid() {
    for (char letter = 'A'; letter <= 'I'; ++letter) {
      const std::string stem = std::string("D0150") + letter;
      // The view points into the stored answer and not into the temporary key, so it stays valid
      // after this statement.
      const std::string_view presence = text(stem + "1");
      const std::string_view frequency = text(stem + "2");
      // Only contradictions are reported: presence 0 with frequency 2 is one, while presence 1
      // with no frequency passes.
      if (presence == "0" && !frequency.empty() && frequency != "0") {
        add(stem + "2: frequency must be 0 if symptom absent");
      } else if (presence == "9" && !frequency.empty()) {
        add(stem + "2: frequency must be blank if no response");
      }
    }
  }

  void bimsTotal() {
    ExactSum sum;
    for (std::string_view code : {"C0200", "C0300A", "C0300B", "C0300C", "C0400A", "C0400B", "C0400C"}) {
      const std::optional<std::int64_t> part = parseWhole(text(code));
      // The total is judged only when all seven parts read as whole numbers; one blank or
      // non-numeric part ends the check without a message.
      if (!part) return;
      sum.add(*part);
    }
    if (!present("C0500")) return;
    const std::optional<std::int64_t> total = parseWhole(text("C0500"));
    // The comparison is numeric: for parts 3, 2, 2, 2, 2, 2 and 2 both "15" and "015" pass, while
    // "14" or a text that is no whole number gives the message with 15 as the expected value.
    if (!total || ExactSum(*total) != sum) {
      add("C0500: BIMS total differs from components (expected " + sum.toString() + ")");
    }
  }

  void diagnosisCodes() {
    // This walks the stored answers and not the catalog, so applicability plays no part and the
    // messages follow the map's own order.
    for (const auto& [key, value] : answers_) {
      const std::string_view k = key;
      if (!(k.starts_with("M1021_") || k.starts_with("M1023_")) || !k.ends_with("_CODE")) continue;
      if (!value.is_string()) continue;
      std::string upper = value.get<std::string>();
      // Only ASCII letters can be part of a valid code, so an ASCII upper-casing decides the same.
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      if (!upper.empty() && !looksLikeIcd10(upper)) {
        add(key + ": ICD-10-CM syntax appears invalid (code list not checked)");
      }
    }
  }

  void highRiskDrugs() {
    if (text("N0415Z") != "1") return;
    for (std::string_view code : {"N0415A1", "N0415E1", "N0415F1", "N0415H1", "N0415I1", "N0415J1"}) {
      if (text(code) == "1") {
        add("N0415Z conflicts with selected drug class");
        return;
      }
    }
  }

  void exclusiveChoices() {
    for (const Item& item : catalog_.items) {
      if (item.type != "multiselect") continue;
      const std::vector<std::string_view> exclusive = exclusiveCodes(item.code);
      if (exclusive.empty()) continue;
      const nlohmann::json* v = answerOf(answers_, item.code);
      if (v == nullptr || !v->is_array()) continue;
      if (!applicable(answers_, item)) continue;
      std::size_t texts = 0;
      bool hasExclusive = false;
      for (const auto& el : *v) {
        if (!el.is_string()) continue;
        ++texts;
        const auto& s = el.get_ref<const std::string&>();
        if (std::find(exclusive.begin(), exclusive.end(), s) != exclusive.end()) hasExclusive = true;
      }
      // An exclusive code on its own is fine: for M1028, ["3"] passes and ["3", "1"] is reported.
      if (texts > 1 && hasExclusive) add(item.code + ": exclusive response conflicts with other selections");
    }
  }

  void phqTotal() {
    if (!present("D0160")) return;
    // Read as a number, so "07" and "7" are equal. Only the range is tested; the score is not
    // compared with the grid answers.
    const std::optional<std::int64_t> score = parseWhole(text("D0160"));
    if (!score || *score < 0 || (*score > 27 && *score != 99)) add("D0160: expected score 00–27 or 99");
  }

  const Answers& answers_;
  const store::Patient& patient_;
  const Catalog& catalog_;
  std::chrono::system_clock::time_point now_;
  std::vector<std::string> out_;
};

}  // namespace

std::optional<long long> parseDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!isDigit(t[i])) return std::nullopt;
  }
  auto num = [&t](std::size_t from, std::size_t len) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + static_cast<unsigned>(t[i] - '0');
    return v;
  };
  const unsigned year = num(0, 4), month = num(5, 2), day = num(8, 2);
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr std::array<unsigned, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A century year is a leap year only when 400 divides it, so February has 29 days in 2000 and 28
  // in 1900. The month check above keeps the kDays index in range.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > last) return std::nullopt;
  return daysFromCivil(year, month, day);
}

bool looksLikeIcd10(std::string_view c) {
  if (c.size() < 3) return false;
  if (!(c[0] >= 'A' && c[0] <= 'Z') || c[0] == 'U') return false;
  if (!isDigit(c[1]) || !isUpperAlnum(c[2])) return false;
  // The dot is optional but something must follow it: E11, E119 and E11.9 pass, while "E11." does
  // not. Up to four characters may follow the first three, not counting the dot. Lower case is
  // refused, which is why diagnosisCodes() upper-cases first.
  std::string_view rest = c.substr(3);
  if (rest.empty()) return true;
  if (rest[0] == '.') rest.remove_prefix(1);
  return !rest.empty() && rest.size() <= 4 && std::all_of(rest.begin(), rest.end(), isUpperAlnum);
}

std::vector<std::string> validate(const store::Values& answers, const store::Patient& patient, const Catalog& catalog,
                                  std::chrono::system_clock::time_point now) {
  return Checker(answers, patient, catalog, now).run();
}

std::vector<std::string> validate(const store::Values& answers, const store::Patient& patient,
                                  const Catalog& catalog) {
  return validate(answers, patient, catalog, std::chrono::system_clock::now());
}

std::vector<std::string> validate(const store::Assessment& assessment, const store::Patient& patient,
                                  const Catalog& catalog, std::chrono::system_clock::time_point now) {
  // If unpack() yields a temporary, it lasts until the inner call has returned, which is as long
  // as Checker needs its reference; the messages are strings of their own.
  return validate(assessment.values.unpack(), patient, catalog, now);
}

std::vector<std::string> validate(const store::Assessment& assessment, const store::Patient& patient,
                                  const Catalog& catalog) {
  return validate(assessment, patient, catalog, std::chrono::system_clock::now());
}

}  // namespace halvane::rules
