/*
 * Turns the raw bytes of two CSV tables into one dictionary keyed by upper-case tag. Each table
 * passes through cmsReadCSV, which decodes it to UTF-8, takes the first record as the header and
 * keeps only the wanted columns of the rest. parseCMSCSV then builds the entries from the master
 * and only afterwards hangs the response codes on them, so the master loop has to run first. The
 * first error ends the work, and no partial dictionary is returned.
 */
#include "spec/cms_csv.h"

#include <algorithm>
#include <charconv>

#include "util/csv.h"
#include "util/text.h"

namespace halvane::spec {
namespace {

// Code points of 0x80..0x9F in Windows-1252.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to three bytes, which is enough here because the largest value in kHigh is 0x2122 and
// other callers' values stay below 0x100. For example, 0x20AC becomes E2 82 AC and 0xE9 becomes C3
// A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A missing column and an empty cell both give an empty view. The view points into the row, so it
// must not outlive it.
std::string_view cell(const CmsRow& row, std::string_view column) {
  auto it = row.find(column);
  return it == row.end() ? std::string_view() : std::string_view(it->second);
}

// The decimal value of `text`; 0 when it is not an integer. `tooLarge` marks values that do not
// fit (which the caller refuses like any other out-of-range length).
long long decimalOrZero(std::string_view text, bool& tooLarge) {
  tooLarge = false;
  if (text.empty()) return 0;
  std::string_view digits = text;
  // std::from_chars does not accept a leading plus, so it is dropped first and "+12" reads as 12.
  if (digits.front() == '+' ) digits.remove_prefix(1);
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    tooLarge = true;
    return 0;
  }
  // The number must fill the whole text: "12a" stops at the letter and gives 0, not 12.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return value;
}

}  // namespace

std::string cms1252(std::string_view bytes) {
  bool high = false;
  // The cast matters because plain char may be signed, in which case bytes from 0x80 up would
  // compare as negative.
  for (char c : bytes) high = high || static_cast<unsigned char>(c) >= 0x80;
  if (!high) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      appendUtf8(out, kHigh[c - 0x80]);
    } else {
      // From 0xA0 to 0xFF the byte value is also the code point, so no table is needed.
      appendUtf8(out, c);
    }
  }
  return out;
}

Result<std::vector<CmsRow>> cmsReadCSV(std::string_view bytes, std::span<const std::string_view> columns) {
  // Checked before decoding, which can turn one byte into as many as three.
  if (bytes.size() > kCmsCsvMaxBytes) return std::unexpected(makeError("CMS CSV too large", ErrorKind::refused));
  // The byte order mark has to go before decoding. Otherwise it would become three characters
  // stuck to the first header cell, and that column would no longer match its name.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::string text = cms1252(bytes);
  // The header positions of the wanted columns, in header order, so that of two equal header
  // cells the later one wins wherever a row reaches it.
  std::vector<std::pair<std::size_t, std::string>> wanted;
  std::vector<CmsRow> rows;
  std::size_t records = 0;
  // One record more than allowed is enough to know the table is too long.
  Status read = util::forEachCsvRecord(text, {.lenient = false, .maxRecords = kCmsCsvMaxRecords + 1},
                                     [&](util::CsvRecord& record) {
    if (++records == 1) {
      for (std::size_t c = 0; c < record.size(); ++c) {
        // The match is exact: a header cell with other letter case or surrounding spaces is not
        // picked up.
        if (std::find(columns.begin(), columns.end(), record[c]) != columns.end()) wanted.emplace_back(c, record[c]);
      }
      return true;
    }
    // The counter is now one above the limit, which the length check after the read turns into an
    // error.
    if (records > kCmsCsvMaxRecords) return false;
    CmsRow row;
    for (const auto& [c, name] : wanted) {
      // A short record simply lacks the later columns. With the same header at positions 0 and 5,
      // a three-field record keeps the value from position 0, and a six-field one ends with that
      // from position 5.
      if (c < record.size()) row[name] = std::string(util::trimSpace(record[c]));
    }
    rows.push_back(std::move(row));
    return true;
  });
  if (!read) return std::unexpected(read.error());
  // A header alone is refused too, so a successful result holds at least one row. parseCMSCSV
  // relies on this when it calls front().
  if (records < 2 || records > kCmsCsvMaxRecords) {
    return std::unexpected(makeError("invalid CMS CSV length", ErrorKind::invalidInput));
  }
  return rows;
}

Result<CmsDictionary> parseCMSCSV(std::string_view masterBytes, std::string_view valuesBytes, std::string_view sourceName) {
  auto master = cmsReadCSV(masterBytes);
  if (!master) return std::unexpected(master.error());
  auto values = cmsReadCSV(valuesBytes);
  if (!values) return std::unexpected(values.error());

  const CmsRow& firstMaster = master->front();
  const CmsRow& firstValue = values->front();
  // Only the first data row of each table is looked at. The master needs real content in both
  // cells, while the values table only needs the column to exist.
  if (cell(firstMaster, "itm_id").empty() || cell(firstMaster, "itm_type_cd").empty() || !firstValue.contains("itm_id")) {
    return std::unexpected(makeError("CMS item/values CSV headers not recognized", ErrorKind::invalidInput));
  }

  // Suffixes of the isc_ columns. Their order here is the order of the codes in rfas, whatever the
  // column order in the table.
  static constexpr std::string_view kReasons[] = {"01", "03", "04", "05", "06", "07", "08", "09", "XX"};
  CmsDictionary out;
  out.masterRows = static_cast<std::int64_t>(master->size());
  out.valueRows = static_cast<std::int64_t>(values->size());
  const std::string source = std::string(sourceName) + " / itm_mstr.csv";
  for (const CmsRow& row : *master) {
    const std::string id = asciiUpper(cell(row, "itm_id"));
    const std::string_view kind = cell(row, "itm_type_cd");
    // Skipped rows never reach the duplicate check, so fillers may repeat an id. The size limit
    // counts bytes.
    if (kind == "Filler" || id.empty() || id.size() > 90) continue;
    // Ids are compared in upper case, so "m0010" and "M0010" count as duplicates and fail the
    // whole parse.
    if (out.entries.contains(id)) return std::unexpected(makeError("duplicate CMS item " + id, ErrorKind::invalidInput));
    bool tooLarge = false;
    // An empty or non-numeric length becomes 0 and is accepted; only negative, oversized or
    // overflowing numbers are refused.
    const long long length = decimalOrZero(cell(row, "fixed_rec_lngth"), tooLarge);
    if (tooLarge || length < 0 || length > 10000) {
      return std::unexpected(makeError("invalid CMS field length", ErrorKind::invalidInput));
    }
    SpecCMSDetails details;
    details.dbId = std::string(cell(row, "itm_db_id"));
    details.section = std::string(cell(row, "itm_sect_label"));
    details.kind = std::string(kind);
    details.length = static_cast<int>(length);
    for (std::string_view code : kReasons) {
      if (util::equalsIgnoreCase(cell(row, "isc_" + std::string(code)), "x")) details.rfas.emplace_back(code);
    }
    SpecDictionaryEntry entry;
    entry.tag = id;
    entry.description = std::string(cell(row, "itm_shrt_label"));
    entry.source = source;
    entry.evidenceKind = "cms-item-master";
    // Set for each entry that is stored, which lets the values loop below dereference cms without
    // a check.
    entry.cms = std::move(details);
    out.entries.emplace(id, std::move(entry));
  }
  for (const CmsRow& row : *values) {
    // Rows for an unknown or skipped id are ignored, as are those beyond kCmsChoicesMax for one
    // item. The rest keep table order, repeats included.
    auto it = out.entries.find(asciiUpper(cell(row, "itm_id")));
    if (it == out.entries.end() || it->second.cms->choices.size() >= kCmsChoicesMax) continue;
    it->second.cms->choices.push_back({std::string(cell(row, "val_id")), std::string(cell(row, "val_txt"))});
  }
  return out;
}

}  // namespace halvane::spec
