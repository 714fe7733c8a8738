#pragma once
// The lifecycle lab's fixed fictional records and the CMS-style test XML of one revision.
// Every function reads the embedded fixture and field index files afresh and keeps no state, so
// all are safe from any number of threads.
#include <string>
#include <string_view>

#include "lab/record_rules.h"
#include "spec/field_index.h"
#include "util/error.h"

namespace halvane::lab {

// The version the lab stamps on every record it creates.
inline constexpr std::string_view kLabProductVersion = "3.1.0";

// The fixed fictional record of a reason (from the embedded pass3_fixtures.json), with this
// program's product version. Errors: "unsupported RFA", "fixture missing", or the file's own
// read or decode error.
Result<FieldMap> labFixture(std::string_view rfa);

// Every record check (transaction, dates, synthetic identifiers, active fields, lengths, codes),
// then the XML: a US-ASCII declaration, <ASSESSMENT>, one two-space-indented element per active
// field in record layout order, </ASSESSMENT>, each line ending in a single newline. The first
// failing check ends the function; no partial XML is returned.
Result<std::string> labXML(const FieldMap& fields);
Result<std::string> labXML(const FieldMap& fields, const spec::CmsFieldIndex& index);

// The inactivation record of `fields`: every field active for inactivations ("XX") with the
// record's value (empty when it lacks one), transaction "3", subset "XX", the given correction
// number, and a caret for an empty discharge/transfer/death date. Error: the field index's.
Result<FieldMap> labInactivation(const FieldMap& fields, int correction);

// Two digits, "00" to "99".
std::string twoDigits(int n);

}  // namespace halvane::lab
