#pragma once
// The built-in description of every field of the CMS OASIS-E2 v3.02.0 submission record, read from
// the embedded web/cms_fieldmeta_v302.json. The report projection, the synthetic ZIP inspector and
// the lifecycle lab read it. Every call decodes the embedded file afresh (about 58 KB), so no state
// is shared between requests: safe from every thread.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace halvane::spec {

struct CmsFieldMeta {
  std::string tag;                   // CMS field tag, e.g. "M0100_ASSMT_REASON"
  std::string kind;                  // "Code", "Checklist", "Text", "Number", "Date" or "ICD"
  int length = 0;                    // fixed length in characters
  int order = 0;                     // sequence number along the record layout
  std::vector<std::string> rfas;     // "01", "03".."09", and "XX" for inactivation records
  std::vector<std::string> choices;  // item values table entries, in table order

  bool activeFor(std::string_view rfa) const;
};

using CmsFieldIndex = std::map<std::string, CmsFieldMeta, std::less<>>;

// Decodes a field index document (a JSON array of records). A later record with the same tag
// replaces an earlier one. Errors name the record and member at fault.
Result<CmsFieldIndex> decodeFieldIndex(std::string_view jsonText);

// The embedded index, decoded once on first use (thread-safe) and kept for the process: the
// embedded file never changes, and decoding it took longer than inspecting a whole test archive.
// Error: "read CMS field index: embedded file cms_fieldmeta_v302.json is missing", or the
// decoder's error unchanged.
const Result<CmsFieldIndex>& cmsFieldIndex();

// The fields active for a reason, in record layout order (ascending `order`).
std::vector<const CmsFieldMeta*> fieldsInOrder(const CmsFieldIndex& index, std::string_view rfa);

}  // namespace halvane::spec
