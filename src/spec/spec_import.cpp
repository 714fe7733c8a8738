/*
 * Turns an uploaded ZIP into a SpecPackage and stores it with a comparison against the package
 * stored before. inspectSpecArchive walks the top-level entries, and one level into embedded ZIPs,
 * handing tables and schemas to appendReferenceCSV and appendReferenceXSD. Both fill one shared
 * Candidates map, so archive order decides which file first describes a tag. The CMS master and
 * values tables are set aside during the walk and parsed after it, so that their entries replace
 * earlier ones. The store is untouched until inspection has succeeded.
 */
#include "spec/spec_import.h"

#include <chrono>
#include <optional>
#include <set>

#include "spec/cms_csv.h"
#include "spec/spec_compare.h"
#include "spec/xsd_facets.h"
#include "util/csv.h"
#include "util/sha256.h"
#include "util/text.h"
#include "util/time.h"

namespace halvane::spec {
namespace {

// The path helpers below look for "/" alone, so names pass through here first.
std::string slashes(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Expects a name already passed through slashes(). "../" is refused wherever it stands, as in
// "a/../b", and so is a zero byte.
bool unsafePath(std::string_view name) {
  return name.find("../") != std::string_view::npos || name.starts_with('/') ||
         name.find('\0') != std::string_view::npos;
}

std::string_view lastElement(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Lower-cased extension with its dot, from the last "." of the last path element; empty when none.
std::string extensionOf(std::string_view path) {
  // Searching the last element alone keeps a dot in a folder name from counting: "v3.02/readme"
  // has no extension, while "v3.02/ITEMS.CSV" gives ".csv".
  const std::string_view last = lastElement(path);
  const auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : util::asciiLower(last.substr(dot));
}

// The first `max` bytes, backed off so that no UTF-8 sequence is split.
std::string cutBytes(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so end moves back: with max 180 and a three-byte character at bytes 179 to 181, the
  // result has 179 bytes.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Keeps ASCII letters and digits alone, in lower case, so "Item ID", "item_id" and "ITEM-ID" all
// become "itemid".
std::string normalHeader(std::string_view cell) {
  std::string out;
  for (char c : cell) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

bool oneOf(std::string_view s, std::initializer_list<std::string_view> options) {
  for (auto o : options) {
    if (s == o) return true;
  }
  return false;
}

// A cell as a candidate tag: white space and surrounding quotes removed, upper case.
std::string candidateTag(std::string_view cell) {
  std::string_view v = util::trimSpace(cell);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
  // The second trim removes white space that stood inside the quotes: the cell "' m0100 '" becomes
  // "M0100".
  return asciiUpper(util::trimSpace(v));
}

// A note on one file, listed while fewer than kSpecFileNotesMax are, otherwise only counted.
void fileNote(SpecPackage& package, std::string note) {
  if (package.dictionaryNotes.size() < kSpecFileNotesMax) {
    package.dictionaryNotes.push_back(std::move(note));
  } else {
    ++package.notesLeftOut;
  }
}

// The declared size is tested before the read so that an oversize entry is turned away without
// reading it, and the read gets the same limit. An oversize entry and a failed read look the same
// to the caller.
std::optional<std::string> boundedRead(const util::ZipArchive& zip, std::size_t index, std::uint64_t limit) {
  if (zip.entries()[index].size > limit) return std::nullopt;
  auto bytes = zip.read(index, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string specFilename(std::string_view given) {
  std::string name = slashes(util::trimSpace(given));
  while (!name.empty() && name.back() == '/') name.pop_back();
  std::string last(lastElement(name));
  // Handles a drive prefix directly before the name, as in "C:ref.zip". In "C:\dir\ref.zip" it has
  // already gone with the folders.
  if (last.size() >= 2 && last[1] == ':' && ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= 'a' && last[0] <= 'z'))) {
    last.erase(0, 2);
  }
  if (last.empty() || last == ".") last = "cms-reference.zip";
  return cutBytes(last, 150);
}

void appendReferenceCSV(const util::ZipArchive& zip, std::size_t index, std::string_view displayName,
                        SpecPackage& package, Candidates& candidates) {
  if (zip.entries()[index].size > kSpecTableMax || candidates.size() >= kSpecCandidatesMax) return;
  auto bytes = boundedRead(zip, index, kSpecTableMax);
  if (!bytes) return;
  std::string_view text = *bytes;
  // Without this the UTF-8 byte order mark would become part of the first cell.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  // The table streams by: only the records up to the header, the 50 after it that choose the
  // identifier column, and then the identifier and description cells of each record are kept.
  enum class Stage { header, window, walk } stage = Stage::header;
  std::size_t examined = 0;
  util::CsvRecord head;
  std::optional<std::size_t> descriptionColumn;
  std::optional<std::size_t> idColumn;
  std::vector<util::CsvRecord> window;
  // New candidates of this file, merged only when the whole table has been read: a table that
  // fails part-way adds nothing.
  std::vector<SpecDictionaryEntry> found;
  std::set<std::string, std::less<>> foundTags;

  // Picks, among columns whose header contains "item", "element" or "xml", the one with the most
  // valid identifiers in the window. A header alone does not decide: "Item Text" with 0 matches
  // loses to "Item ID" with 40. On a tie the leftmost column wins, and with no match idColumn
  // stays empty.
  auto chooseColumn = [&] {
    std::size_t best = 0;
    for (std::size_t c = 0; c < head.size(); ++c) {
      const std::string n = normalHeader(head[c]);
      if (n.find("item") == std::string::npos && n.find("element") == std::string::npos && n.find("xml") == std::string::npos) {
        continue;
      }
      std::size_t matches = 0;
      for (const auto& record : window) {
        if (c < record.size() && isItemIdentifier(candidateTag(record[c]))) ++matches;
      }
      if (matches > best) {
        best = matches;
        idColumn = c;
      }
    }
  };
  // Needs idColumn to be set. The first record with a tag wins, both within this table and over
  // the files read before it, so a repeated tag keeps its earlier description and source.
  auto take = [&](const util::CsvRecord& record) {
    if (*idColumn >= record.size()) return;
    std::string tag = candidateTag(record[*idColumn]);
    if (!isItemIdentifier(tag) || candidates.contains(tag) || foundTags.contains(tag)) return;
    // Entries waiting in found count towards the limit too: with 990 candidates already known,
    // this table can add 10.
    if (candidates.size() + found.size() >= kSpecCandidatesMax) return;
    SpecDictionaryEntry entry;
    entry.tag = tag;
    if (descriptionColumn && *descriptionColumn < record.size()) {
      entry.description = cutBytes(util::trimSpace(record[*descriptionColumn]), 180);
    }
    entry.source = std::string(displayName);
    entry.evidenceKind = "csv-header";
    foundTags.insert(tag);
    found.push_back(std::move(entry));
  };
  // The window's records were held back while the column was being chosen, so they go through
  // take() now, ahead of later records and in table order. False means that no column held an
  // identifier.
  auto walkWindow = [&] {
    chooseColumn();
    if (!idColumn) return false;
    for (const auto& record : window) take(record);
    window.clear();
    stage = Stage::walk;
    return true;
  };

  Status read = util::forEachCsvRecord(text, {.lenient = true, .maxRecords = kSpecTableRecordsMax}, [&](util::CsvRecord& record) {
    switch (stage) {
      case Stage::header: {
        // The header must be among the first 31 records; the 32nd ends the search.
        if (examined++ >= 31) return false;
        bool isHeader = false;
        for (std::size_t c = 0; c < record.size(); ++c) {
          const std::string n = normalHeader(record[c]);
          // One matching cell is enough to make the record the header. These names must match in
          // full, unlike the looser search in chooseColumn. If several cells match the description
          // names, the last one is used.
          if (oneOf(n, {"item", "itemid", "itemcode", "itemname", "xmlelement", "itemidentifier", "xmlelementname"})) isHeader = true;
          if (oneOf(n, {"itemtext", "itemlabel", "itemtitle", "description", "itemdescription"})) descriptionColumn = c;
        }
        if (isHeader) {
          head = std::move(record);
          stage = Stage::window;
        }
        return true;
      }
      case Stage::window:
        window.push_back(std::move(record));
        // The 50th record triggers the choice of column, and a failed choice returns false to stop
        // reading. Shorter tables get their choice after the loop.
        return window.size() < 50 || walkWindow();
      case Stage::walk:
        take(record);
        return true;
    }
    return false;
  });
  if (!read) return;
  if (stage == Stage::header) return;
  // A table with fewer than 50 records after its header ends in this stage, with its records still
  // waiting in the window.
  if (stage == Stage::window && !walkWindow()) return;

  const std::size_t added = found.size();
  for (auto& entry : found) {
    // The key is copied out first because the entry, tag included, is moved away in the same call.
    std::string tag = entry.tag;
    candidates.emplace(std::move(tag), std::move(entry));
  }
  // Counts a recognised table even when it adds nothing. inspectSpecArchive relies on this to tell
  // a plain inventory from a package with known tables.
  ++package.dictionaryFiles;
  if (added == 0) fileNote(package, "Recognized CSV header but no new item identifiers in " + std::string(displayName));
}

void appendReferenceXSD(const util::ZipArchive& zip, std::size_t index, std::string_view displayName,
                        SpecPackage& package, Candidates& candidates) {
  if (zip.entries()[index].size > kSpecTableMax || candidates.size() >= kSpecCandidatesMax) return;
  auto bytes = boundedRead(zip, index, kSpecTableMax);
  if (!bytes) return;
  auto entries = parseXSDFacets(*bytes);
  if (!entries) {
    fileNote(package, "Malformed/unsupported XSD: " + std::string(displayName));
    return;
  }
  std::size_t added = 0;
  for (auto& entry : *entries) {
    if (!isItemIdentifier(entry.tag)) continue;
    auto it = candidates.find(entry.tag);
    if (it == candidates.end()) {
      // At the limit the loop ends, so the schema's remaining entries are not looked at.
      if (candidates.size() >= kSpecCandidatesMax) break;
      entry.source = std::string(displayName);
      std::string tag = entry.tag;
      candidates.emplace(std::move(tag), std::move(entry));
      ++added;
    } else if (!it->second.constraints && entry.constraints) {
      // Facets complete an entry that had none, typically one from a table. Its description stays,
      // while type, evidence kind and source now point to the schema. A later schema finds
      // constraints set and leaves them alone.
      it->second.constraints = std::move(entry.constraints);
      it->second.type = entry.type;
      it->second.evidenceKind = "xsd-facets";
      it->second.source = std::string(displayName);
    }
  }
  ++package.schemaFiles;
  // Merged facets do not count as added, so a schema that only completed known entries also gets
  // this note.
  if (added == 0) fileNote(package, "XSD had no new recognized element identifiers in " + std::string(displayName));
}

Result<SpecPackage> inspectSpecArchive(std::string_view bytes, std::string_view name) {
  if (bytes.empty() || bytes.size() > kSpecArchiveMaxBytes) {
    return std::unexpected(makeError("reference ZIP must be between 1 byte and 25 MB", ErrorKind::refused));
  }
  auto zip = util::ZipArchive::open(bytes);
  if (!zip) return std::unexpected(wrap("invalid ZIP: ", zip.error()));
  const auto& entries = zip->entries();
  if (entries.empty() || entries.size() > kSpecArchiveEntriesMax) {
    return std::unexpected(makeError("ZIP contains an unsupported number of entries", ErrorKind::refused));
  }

  SpecPackage package;
  package.sha256 = util::sha256Hex(bytes);
  package.importedAt = util::rfc3339Seconds(std::chrono::system_clock::now());
  package.filename = specFilename(name);
  package.claim = std::string(kSpecClaim);
  Candidates candidates;
  std::string master, values;
  std::uint64_t declared = 0;
  std::size_t nestedExamined = 0;
  bool nestedPassedOver = false;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const util::ZipEntryInfo& info = entries[i];
    // Directories are skipped before counting, so an archive holding nothing else ends with
    // entries at 0 and is refused after the walk.
    if (info.directory) continue;
    const std::string path = slashes(info.name);
    // One unsafe name refuses the whole archive here, whereas inside an embedded ZIP it only skips
    // that entry.
    if (unsafePath(path)) return std::unexpected(makeError("unsafe file path in ZIP", ErrorKind::refused));
    declared += info.size;
    // The entry's own size is tested as well because the unsigned sum could wrap: a size close to
    // 2^64 added to a small total would give a small total again.
    if (info.size > kSpecDeclaredTotalMax || declared > kSpecDeclaredTotalMax) {
      return std::unexpected(makeError("ZIP uncompressed size exceeds safe inventory limit", ErrorKind::refused));
    }
    const std::string ext = extensionOf(path);
    ++package.types[ext.empty() ? "(none)" : ext];
    ++package.entries;
    if (ext == ".csv") appendReferenceCSV(*zip, i, path, package, candidates);
    if (ext == ".xsd") appendReferenceXSD(*zip, i, path, package, candidates);
    if (package.listing.size() < kSpecListingMax) package.listing.push_back({path, info.size, ext.empty() ? "(none)" : ext});
    if (ext != ".zip") continue;

    ++package.embeddedZips;
    // The counter runs over all embedded ZIPs together. Once it is used up, further ones are
    // counted and listed but not opened.
    if (nestedExamined >= kSpecNestedEntriesMax) {
      nestedPassedOver = true;  // not even read
      continue;
    }
    auto inner = boundedRead(*zip, i, kSpecEmbeddedZipMax);
    // An embedded ZIP that is too large or unreadable stays in the inventory; its contents are
    // passed over without failing the import.
    if (!inner) continue;
    auto nested = util::ZipArchive::open(*inner);
    if (!nested) continue;
    for (std::size_t j = 0; j < nested->entries().size(); ++j) {
      // Directories and unsafe names use up the allowance too, since counting comes before those
      // tests. The 2000th entry is still examined and the 2001st ends the loop.
      if (nestedExamined++ >= kSpecNestedEntriesMax) {
        nestedPassedOver = true;
        break;
      }
      const util::ZipEntryInfo& in = nested->entries()[j];
      if (in.directory) continue;
      const std::string innerPath = slashes(in.name);
      if (unsafePath(innerPath)) continue;
      const std::string display = path + " / " + innerPath;
      const std::string innerExt = extensionOf(innerPath);
      // Created with the first file found inside an embedded ZIP, so an absent list differs from
      // an empty one in the stored JSON.
      if (!package.nestedListing) package.nestedListing.emplace();
      if (package.nestedListing->size() < kSpecNestedListingMax) package.nestedListing->push_back({display, in.size, innerExt});
      if (innerExt == ".csv") {
        const std::string base = util::asciiLower(lastElement(innerPath));
        // Matched by file name in whatever folder or embedded ZIP it lies. If a name occurs twice,
        // the later readable copy replaces the earlier one.
        if (in.size <= kSpecTableMax && (base == "itm_mstr.csv" || base == "itm_val.csv")) {
          if (auto table = boundedRead(*nested, j, kSpecTableMax)) (base == "itm_mstr.csv" ? master : values) = std::move(*table);
        }
        // The two CMS tables pass through here as well, so they can still yield plain candidates
        // if parseCMSCSV fails later.
        appendReferenceCSV(*nested, j, display, package, candidates);
      } else if (innerExt == ".xsd") {
        appendReferenceXSD(*nested, j, display, package, candidates);
      }
    }
  }

  if (package.notesLeftOut > 0) {
    package.dictionaryNotes.push_back("\u2026 and " + std::to_string(package.notesLeftOut) + " more notes on single files.");
  }
  if (nestedPassedOver) {
    package.dictionaryNotes.push_back("Entries inside embedded ZIPs beyond the first " + std::to_string(kSpecNestedEntriesMax) +
                                      " were not examined.");
  }
  // Waits until the walk is over because the two tables can come in either order, and parsing
  // needs both.
  if (!master.empty() && !values.empty()) {
    auto cms = parseCMSCSV(master, values, kCmsSourceName);
    if (!cms) {
      package.dictionaryNotes.push_back("CMS item master/values parsing failed: " + cms.error().message);
    } else {
      // Assignment replaces the whole entry a table or schema gave for the tag. kSpecCandidatesMax
      // is not applied here, so the dictionary can grow beyond 1000.
      for (auto& [tag, entry] : cms->entries) candidates[tag] = std::move(entry);
      package.cmsMasterRows = cms->masterRows;
      package.cmsValueRows = cms->valueRows;
      package.cmsFields = static_cast<std::int64_t>(cms->entries.size());
      package.dictionaryNotes.push_back(
          "Parsed CMS itm_mstr.csv and itm_val.csv, including RFA flags and response codes. Full edits and iQIES XML "
          "are not validated.");
    }
  }
  if (package.entries == 0) return std::unexpected(makeError("ZIP contains no files", ErrorKind::invalidInput));

  package.dictionary.reserve(candidates.size());
  // The map's order carries over, so the dictionary is sorted by tag in byte order without
  // duplicate keys.
  for (auto& [tag, entry] : candidates) package.dictionary.push_back(std::move(entry));
  if (package.dictionaryFiles == 0 && package.schemaFiles == 0) {
    package.dictionaryNotes.push_back(
        "No recognized data-dictionary CSV or XSD element candidates found; this is an archive inventory only.");
  }
  return package;
}

Status saveSpecPackage(store::Store& store, const SpecPackage& package) {
  return store.update([&](store::Transaction& tx) -> Status {
    store::Data& data = tx.data;
    std::optional<SpecPackage> previous;
    // The old package must be read before it is overwritten below. Doing both in one update ties
    // the comparison to the package actually being replaced.
    if (data.specPackage) previous = specPackageFromJson(*data.specPackage);
    auto comparison = compareSpecPackages(previous ? &*previous : nullptr, &package);
    if (comparison) {
      data.specComparison = toJson(*comparison);
    } else {
      // With no earlier package there is nothing to compare, and a leftover comparison would
      // describe other archives.
      data.specComparison.reset();
    }
    data.specPackage = toJson(package);
    tx.audit("cms_reference_inventory_saved", package.sha256.substr(0, 12));
    return ok();
  });
}

Result<SpecPackage> importSpecPackage(store::Store& store, std::string_view bytes, std::string_view name) {
  auto package = inspectSpecArchive(bytes, name);
  if (!package) return package;
  // A package that cannot be stored is not returned, so success means that it was both inspected
  // and saved.
  if (Status saved = saveSpecPackage(store, *package); !saved) {
    return std::unexpected(wrap("Unable to record inventory metadata: ", saved.error()));
  }
  return package;
}

}  // namespace halvane::spec
