#pragma once
// Importing a ZIP that a developer believes to be a CMS data-specification package: an inventory
// of the archive (entries, sizes, extensions, embedded ZIPs), its SHA-256, and a candidate
// dictionary from three kinds of content: tables whose header names an item column, XML Schema
// files (with their facets), and the CMS item master and values tables inside an embedded ZIP.
// Nothing in the package is trusted as official; the package says so in its claim.
//
// Every read is bounded: 25 MiB for the archive, 2000 directory entries, 500 MiB declared at the
// top level, 50 MiB for an embedded ZIP (opened one level deep only), 6 MiB for a table or
// schema, 6000 records a table, 1000 candidate tags from tables and schemas, 2000 entries inside
// embedded ZIPs in all, 100 notes on single files.
#include <map>
#include <string>
#include <string_view>

#include "spec/spec_model.h"
#include "store/store.h"
#include "util/error.h"
#include "util/zip_reader.h"

namespace halvane::spec {

inline constexpr std::size_t kSpecArchiveMaxBytes = 26'214'400;        // 25 MiB
inline constexpr std::size_t kSpecArchiveEntriesMax = 2000;
inline constexpr std::uint64_t kSpecDeclaredTotalMax = 524'288'000;    // 500 MiB
inline constexpr std::uint64_t kSpecEmbeddedZipMax = 52'428'800;       // 50 MiB
inline constexpr std::uint64_t kSpecTableMax = 6'291'456;              // 6 MiB
inline constexpr std::size_t kSpecTableRecordsMax = 6000;
inline constexpr std::size_t kSpecCandidatesMax = 1000;
inline constexpr std::size_t kSpecListingMax = 100;
inline constexpr std::size_t kSpecNestedListingMax = 150;
// Entries inside embedded ZIPs that are examined, over all of them (like the top level's 2000):
// each may be a table or schema read up to 6 MiB. The rest are passed over with one note.
inline constexpr std::size_t kSpecNestedEntriesMax = 2000;
// Notes on single files that are listed; the rest are counted in one note.
inline constexpr std::size_t kSpecFileNotesMax = 100;

inline constexpr std::string_view kSpecClaim =
    "User-selected ZIP with candidate dictionary extraction. The archive is NOT authenticated as CMS-issued; "
    "extracted codes and CMS edit compliance have NOT been verified.";
inline constexpr std::string_view kCmsSourceName = "Official CMS CSV package";

using Candidates = std::map<std::string, SpecDictionaryEntry>;  // by tag, in byte order

// The stored name of an uploaded file: trimmed, "\" as "/", the last path element without a
// drive prefix, at most 150 bytes; "cms-reference.zip" when nothing is left.
std::string specFilename(std::string_view given);

// Inventories the archive and extracts its candidate dictionary. Reads only; nothing is stored.
// Errors: "reference ZIP must be between 1 byte and 25 MB", "invalid ZIP: %w",
// "ZIP contains an unsupported number of entries", "unsafe file path in ZIP",
// "ZIP uncompressed size exceeds safe inventory limit", "ZIP contains no files".
Result<SpecPackage> inspectSpecArchive(std::string_view bytes, std::string_view name);

// Candidates from one table entry. Never fails: an oversize, unreadable or unrecognised table
// adds nothing.
void appendReferenceCSV(const util::ZipArchive& zip, std::size_t index, std::string_view displayName,
                        SpecPackage& package, Candidates& candidates);

// Candidates from one schema entry; merges facets into entries that have none. Never fails;
// a schema that does not parse gets a note.
void appendReferenceXSD(const util::ZipArchive& zip, std::size_t index, std::string_view displayName,
                        SpecPackage& package, Candidates& candidates);

// Makes `package` the stored one, with the comparison against the package stored before it, and
// one audit entry "cms_reference_inventory_saved" (id: the first 12 digits of its SHA-256).
// Error: the store's.
Status saveSpecPackage(store::Store& store, const SpecPackage& package);

// inspectSpecArchive then saveSpecPackage; a store failure becomes
// "Unable to record inventory metadata: %w".
Result<SpecPackage> importSpecPackage(store::Store& store, std::string_view bytes, std::string_view name);

}  // namespace halvane::spec
