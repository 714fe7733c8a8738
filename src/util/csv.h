#pragma once
// A small CSV reader (comma separator, records end at a line feed, a carriage return before the
// line feed is dropped, empty lines skipped, records of any length) with two modes:
//   strict   RFC 4180 quoting. A quote inside an unquoted field, or a closing quote followed by
//            anything but a comma or the end of the line, is an error whose message names the
//            line and column ("CSV line 3, column 7: ..."); white space before a field is kept.
//   lenient  every quote that cannot open or close a field is taken as a character, an
//            unterminated quoted field runs to the end of the input, and white space at the start
//            of each field is dropped. Fails only at the field cap below.
// Both modes refuse a record of more than `maxFields` fields ("CSV line 3, column 12: more than
// 1000 fields in one record"): a line of commas would otherwise become a vector of empty strings
// many times the size of the input.
// Lines and columns are 1-based; columns count Unicode code points. Pure and thread-safe.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace halvane::util {

inline constexpr std::size_t kCsvFieldsMax = 1000;

struct CsvOptions {
  bool lenient = false;
  std::size_t maxRecords = 0;  // 0: every record; otherwise the rest of the input is not read
  std::size_t maxFields = kCsvFieldsMax;
};

using CsvRecord = std::vector<std::string>;

// Hands each record to `each` as soon as it is read, so the caller keeps only what it needs;
// `each` may move from the record and returns false to stop reading there.
Status forEachCsvRecord(std::string_view text, const CsvOptions& options, const std::function<bool(CsvRecord&)>& each);

// Every record at once, for small inputs.
Result<std::vector<CsvRecord>> readCsv(std::string_view text, const CsvOptions& options = {});

}  // namespace halvane::util
