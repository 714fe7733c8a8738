/*
 * Splits CSV text into records in one forward pass and hands each to a callback; collecting them
 * all is the same pass with a callback that fills a vector. The byte position, line number and
 * line start are shared by the reading steps and must advance together, because error columns are
 * measured from the line start. The first error ends the pass, but records already handed over
 * stay with the callback.
 */
#include "util/csv.h"

#include "util/text.h"

namespace halvane::util {
namespace {

// Holds a view of the text and a reference to the options, so both must outlive it. The position
// is never rewound: one object serves one pass.
class Reader {
 public:
  Reader(std::string_view text, const CsvOptions& options) : text_(text), options_(options) {}

  Status run(const std::function<bool(CsvRecord&)>& each) {
    std::size_t records = 0;
    while (pos_ < text_.size()) {
      // Tested before reading, so a fault beyond the last wanted record goes unreported.
      if (options_.maxRecords && records >= options_.maxRecords) break;
      // An empty line (LF or CR LF alone) is no record.
      if (text_[pos_] == '\n') {
        advanceLine();
        continue;
      }
      // A carriage return without a line feed is not a line end; it falls through and becomes
      // field data.
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        pos_ += 1;
        advanceLine();
        continue;
      }
      auto record = readRecord();
      if (!record) return fail(record.error());
      ++records;
      if (!each(*record)) break;
    }
    return ok();
  }

 private:
  std::string_view text_;
  const CsvOptions& options_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;

  // Call only with the position on the line feed.
  void advanceLine() {
    ++pos_;
    ++line_;
    lineStart_ = pos_;
  }

  // Needs `at` to be no earlier than the line start, or the subtraction wraps around.
  std::size_t columnAt(std::size_t at) const { return codePointCount(text_.substr(lineStart_, at - lineStart_)) + 1; }

  Error errorAt(std::size_t at, std::string_view what) const {
    return makeError("CSV line " + std::to_string(line_) + ", column " + std::to_string(columnAt(at)) + ": " +
                         std::string(what),
                     ErrorKind::corrupt);
  }

  bool atLineEnd() const {
    if (pos_ >= text_.size() || text_[pos_] == '\n') return true;
    return text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n';
  }

  // Consumes the end of the line the reader stands on (LF, CR LF or the end of the input).
  void endLine() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == '\r') ++pos_;
    advanceLine();
  }

  // A comma always starts another field, so "a," yields two fields, the second empty, even at the
  // end of the input.
  Result<CsvRecord> readRecord() {
    CsvRecord record;
    for (;;) {
      // Must come before the quote test, so that a quote after leading blanks still opens a quoted
      // field.
      if (options_.lenient) {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
      }
      std::string field;
      if (pos_ < text_.size() && text_[pos_] == '"') {
        if (auto s = readQuoted(field); !s) return std::unexpected(s.error());
      } else {
        while (!atLineEnd() && text_[pos_] != ',') {
          if (text_[pos_] == '"' && !options_.lenient) return std::unexpected(errorAt(pos_, "bare \" in unquoted field"));
          field += text_[pos_++];
        }
      }
      record.push_back(std::move(field));
      if (pos_ < text_.size() && text_[pos_] == ',') {
        // Checked at the comma, before the next field exists: with a cap of 3, "a,b,c" passes and
        // a comma after c fails.
        if (options_.maxFields && record.size() >= options_.maxFields) {
          return std::unexpected(errorAt(pos_, "more than " + std::to_string(options_.maxFields) + " fields in one record"));
        }
        ++pos_;
        continue;
      }
      endLine();
      return record;
    }
  }

  // Reads a quoted field; pos_ is on its opening quote and ends on the separator or line end.
  Status readQuoted(std::string& field) {
    // Line breaks inside the field move the line counters, so the opening place is saved for the
    // error below.
    const std::size_t openLine = line_;
    const std::size_t openAt = pos_;
    const std::size_t openLineStart = lineStart_;
    ++pos_;
    for (;;) {
      if (pos_ >= text_.size()) {
        if (options_.lenient) return ok();
        line_ = openLine;
        lineStart_ = openLineStart;
        return fail(errorAt(openAt, "quoted field is never closed"));
      }
      const char c = text_[pos_];
      if (c == '"') {
        // A doubled quote stands for one: "a""b" in the text reads as a"b.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          field += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        if (pos_ >= text_.size() || text_[pos_] == ',' || atLineEnd()) return ok();
        if (!options_.lenient) return fail(errorAt(pos_ - 1, "extraneous \" in quoted field"));
        // The field stays open after a stray quote: lenient mode reads "a"b" as a"b.
        field += '"';
        continue;
      }
      // Skips only the carriage return; the next turn stores the line feed and counts the line.
      if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
        ++pos_;
        continue;  // a line break inside a field is kept as a bare line feed
      }
      field += c;
      if (c == '\n') {
        ++line_;
        lineStart_ = pos_ + 1;
      }
      ++pos_;
    }
  }
};

}  // namespace

Status forEachCsvRecord(std::string_view text, const CsvOptions& options, const std::function<bool(CsvRecord&)>& each) {
  return Reader(text, options).run(each);
}

Result<std::vector<CsvRecord>> readCsv(std::string_view text, const CsvOptions& options) {
  std::vector<CsvRecord> records;
  Status read = forEachCsvRecord(text, options, [&records](CsvRecord& record) {
    // Moving is fine because the reader does not use the record after the callback returns.
    records.push_back(std::move(record));
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return records;
}

}  // namespace halvane::util
