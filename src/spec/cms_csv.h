#pragma once
// The CMS item master (itm_mstr.csv) and item values (itm_val.csv) tables: Windows-1252 text,
// strict CSV with a header row. They become dictionary entries that carry each field's CMS
// details: database id, section, type, fixed length, the reasons whose records include it, and
// its response codes. Pure functions; thread-safe.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spec/spec_model.h"
#include "util/error.h"

namespace halvane::spec {

inline constexpr std::size_t kCmsCsvMaxBytes = 6'291'456;
inline constexpr std::size_t kCmsCsvMaxRecords = 20'000;  // header included
inline constexpr std::size_t kCmsChoicesMax = 200;

// Windows-1252 to UTF-8 (the WHATWG mapping; the five undefined bytes become the C1 controls of
// the same number). Input without any byte at or above 0x80 comes back unchanged. There is no
// UTF-8 detection: a UTF-8 file with accented letters decodes into two characters per letter.
std::string cms1252(std::string_view bytes);

using CmsRow = std::map<std::string, std::string, std::less<>>;

// The columns parseCMSCSV reads from the item master and the item values table.
inline constexpr std::string_view kCmsColumns[] = {
    "itm_id", "itm_db_id", "itm_shrt_label", "itm_sect_label", "itm_type_cd", "fixed_rec_lngth",
    "isc_01", "isc_03", "isc_04", "isc_05", "isc_06", "isc_07", "isc_08", "isc_09", "isc_XX",
    "val_id", "val_txt",
};

// The data rows of one table, each a map from header cell (as written) to cell (trimmed), holding
// only the named columns: the tables carry many more, and a row is read as it streams by, so a
// crafted table cannot grow far beyond its own size. Records hold at most util::kCsvFieldsMax
// fields. Errors: "CMS CSV too large", "invalid CMS CSV length", or the CSV reader's message.
Result<std::vector<CmsRow>> cmsReadCSV(std::string_view bytes, std::span<const std::string_view> columns = kCmsColumns);

struct CmsDictionary {
  std::map<std::string, SpecDictionaryEntry> entries;  // by upper-case tag
  std::int64_t masterRows = 0;  // data rows of the master, skipped ones included
  std::int64_t valueRows = 0;   // data rows of the values table, ignored ones included
};

// Errors: cmsReadCSV's, "CMS item/values CSV headers not recognized", "duplicate CMS item %s",
// "invalid CMS field length".
Result<CmsDictionary> parseCMSCSV(std::string_view master, std::string_view values, std::string_view sourceName);

}  // namespace halvane::spec
