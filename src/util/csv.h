#pragma once
// A small CSV reader (comma separator, records end at a line feed, a carriage return before the
// line feed is dropped, empty lines skipped, records of any length) with two modes:
//   strict   RFC 4180 quoting. A quote inside an unquoted field, or a closing quote followed by
//            anything but a comma or the end of the line, is an error whose message names the
//            line and column ("CSV line 3, column 7: ..."); white space before a field is kept.
//   lenient  every quote that cannot open or close a field is taken as a character, an
//            unterminated quoted field runs to the end of the input, and white space at the start
//            of each field is dropped. Never fails.
// Lines and columns are 1-based; columns count Unicode code points. Pure and thread-safe.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace halvane::util {

struct CsvOptions {
  bool lenient = false;
  std::size_t maxRecords = 0;  // 0: every record; otherwise the rest of the input is not read
};

using CsvRecord = std::vector<std::string>;

Result<std::vector<CsvRecord>> readCsv(std::string_view text, const CsvOptions& options = {});

}  // namespace halvane::util
