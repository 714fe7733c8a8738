#pragma once
// The server's preview checks of one assessment. They are the program's own screening rules,
// not the CMS edit rules. The result is a list of plain messages in a fixed order (the item code,
// where there is one, is the first word); an empty list means nothing was found. Validation never
// fails and changes nothing: answers of an unexpected type are simply skipped.
#include <chrono>
#include <string>
#include <vector>

#include "rules/catalog.h"
#include "store/model.h"

namespace halvane::rules {

std::vector<std::string> validate(const store::Assessment& assessment, const store::Patient& patient,
                                  const Catalog& catalog);

// The same with the clock fixed, so the future-date check can be tested at any moment.
std::vector<std::string> validate(const store::Assessment& assessment, const store::Patient& patient,
                                  const Catalog& catalog, std::chrono::system_clock::time_point now);

// The same for answers already unpacked (the assessment's own answers are all a check reads).
std::vector<std::string> validate(const store::Values& answers, const store::Patient& patient,
                                  const Catalog& catalog);
std::vector<std::string> validate(const store::Values& answers, const store::Patient& patient, const Catalog& catalog,
                                  std::chrono::system_clock::time_point now);

// A real calendar date written exactly "YYYY-MM-DD" (ASCII digits), as days since 1970-01-01.
std::optional<long long> parseDate(std::string_view text);

// The shape of an ICD-10-CM code as the diagnosis items expect it (upper case already applied):
// a letter other than U, a digit, a letter or digit, then optionally an optional dot and one to
// four letters or digits.
bool looksLikeIcd10(std::string_view code);

}  // namespace halvane::rules
