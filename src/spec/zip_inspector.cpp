/*
 * Checks a ZIP of synthetic assessment XML files and reports what breaks the fixture rules.
 * inspectSyntheticZIP tests the archive as a whole, then walks its entries; an entry that passes
 * the name, type and size checks is read and handed to inspectAssessmentScan. There AssessmentScan
 * judges the tags as they stream by, and the checks across items run only if that pass made no
 * finding. Findings go through one shared ZipFindings, which limits how many are listed per code
 * and per report, so closeFile must follow each file and closeReport must come last.
 */
#include "spec/zip_inspector.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "lab/record_rules.h"
#include "spec/spec_model.h"
#include "util/text.h"
#include "util/xml_reader.h"
#include "util/zip_reader.h"

namespace halvane::spec {
namespace {

// Accepts 1 to 30 characters, A-Z first and then A-Z, 0-9 or "_". This tests only the shape;
// whether the tag is known is settled by the index in closeItem.
bool itemTagShape(std::string_view tag) {
  if (tag.empty() || tag.size() > 30 || tag[0] < 'A' || tag[0] > 'Z') return false;
  for (char c : tag) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool allWhiteSpace(std::string_view text) { return util::trimSpace(text).empty(); }

// The extension of the last "/"-separated element, from its last ".", lower-cased.
std::string extensionOf(std::string_view name) {
  // Cutting at the slash first keeps a dot in a folder name from counting: "a.b/c" has no
  // extension, while "x.tar.ZIP" gives ".zip".
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : util::asciiLower(last.substr(dot));
}

// The index by tag in a hash table: an archive of 200 files looks up some 60,000 tags, and the
// ordered index's string comparisons were most of the inspection's own time.
using TagLookup = std::unordered_map<std::string_view, const CmsFieldMeta*>;

// The keys and pointers refer into `index`, which must therefore outlive the lookup and stay
// unchanged while it is in use.
TagLookup tagLookup(const CmsFieldIndex& index) {
  TagLookup lookup;
  lookup.reserve(index.size());
  for (const auto& [tag, meta] : index) lookup.emplace(tag, &meta);
  return lookup;
}

class AssessmentScan final : public util::XmlHandler {
 public:
  AssessmentScan(const std::string& file, const TagLookup& index, ZipFindings& findings)
      : file_(file), index_(index), findings_(findings) {}

  // Open elements at this moment: 0 outside the root, 1 between items, 2 inside an item. A value
  // other than 0 after reading means the document broke off early.
  int depth = 0;
  // Root elements seen so far; inspectAssessmentScan requires exactly one.
  int roots = 0;
  lab::FieldMap items;
  // The items in document order, by their index entry (null for a tag the index lacks), so the
  // sequence checks need no second look-up.
  std::vector<const CmsFieldMeta*> order;

  void issue(std::string code, std::string message) { findings_.add(file_, std::move(code), std::move(message)); }

  Status directive() override {
    issue("DTD", "XML directives are prohibited by the fixture inspector.");
    return ok();
  }

  Status startElement(const util::XmlStartTag& tag) override {
    if (depth == 0) {
      if (!tag.ns.empty() || !tag.attributes.empty() || tag.namespaceDeclarations > 0 || tag.local != "ASSESSMENT") {
        issue("ROOT", "Exactly one uppercase ASSESSMENT root without attributes is required.");
      }
      ++roots;
    } else if (depth == 1) {
      current_ = tag.local;
      text_.clear();
      if (!tag.ns.empty() || !itemTagShape(tag.local)) {
        issue("TAG", "Item tags must be uppercase CMS identifiers up to 30 characters.");
      }
      for (const auto& a : tag.attributes) {
        if (a.ns.empty() && (a.local == "LOINC_ITEM" || a.local == "LOINC_RESP")) continue;
        issue("ATTR", "Unsupported XML element attribute.");
      }
      // A namespace declaration is an attribute of the item as written, and not a supported one.
      for (int i = 0; i < tag.namespaceDeclarations; ++i) issue("ATTR", "Unsupported XML element attribute.");
    }
    ++depth;
    // The depth is already raised here, so an item itself gives 2 and the first element inside it
    // gives 3.
    if (depth > 2) issue("NESTING", "Nested elements are not permitted inside CMS item tags.");
    return ok();
  }

  Status characters(std::string_view text) override {
    if (depth == 2) {
      // Appends because the reader may deliver one item's text in several pieces.
      text_ += text;
    } else if (!allWhiteSpace(text)) {
      issue("TEXT", "Unexpected text outside a CMS item.");
    }
    return ok();
  }

  Status endElement(std::string_view, std::string_view) override {
    // Depth 2 at an end tag means the item itself is closing; a nested element closes at 3 or more
    // and leaves the collected text alone.
    if (depth == 2) closeItem();
    --depth;
    return ok();
  }

 private:
  const std::string& file_;
  const TagLookup& index_;
  ZipFindings& findings_;
  std::string current_;
  std::string text_;

  void closeItem() {
    const std::string& tag = current_;
    // A repeated tag is reported and its last value kept, yet `order` gains an entry for each
    // occurrence.
    auto [slot, added] = items.try_emplace(tag, text_);
    if (!added) {
      issue("DUPLICATE_TAG", "Repeated CMS XML item: " + tag);
      slot->second = text_;
    }
    if (text_.size() > kTestValueMax) issue("VALUE_LEN", tag + " exceeds CMS 100-character parser cap.");
    auto field = index_.find(tag);
    if (field == index_.end()) {
      order.push_back(nullptr);
      issue("UNKNOWN_TAG", "Unrecognized/control-unsupported item tag: " + tag);
      return;
    }
    const CmsFieldMeta& meta = *field->second;
    order.push_back(&meta);
    // A length of 0 or less means no limit is checked. The code check is skipped for an over-long
    // value, so one value does not yield both findings.
    if (meta.length > 0 && static_cast<std::size_t>(meta.length) < text_.size()) {
      issue("ITEM_LEN", tag + " exceeds its source item length.");
    } else if ((meta.kind == "Code" || meta.kind == "Checklist") && !meta.choices.empty() &&
               std::find(meta.choices.begin(), meta.choices.end(), text_) == meta.choices.end()) {
      issue("ITEM_CODE", tag + " has a response absent from its published codes.");
    }
  }
};

// Two-digit codes only: "1" fails, and so does "02", which is absent from the list.
bool validReason(std::string_view r) {
  for (std::string_view code : {"01", "03", "04", "05", "06", "07", "08", "09"}) {
    if (r == code) return true;
  }
  return false;
}

}  // namespace

void ZipFindings::add(const std::string& file, std::string code, std::string message) {
  // Counts findings that are not listed too, so that inspectAssessmentScan can tell from made()
  // that a file had findings even when the caps hide them.
  ++made_;
  auto seen = std::find_if(fileCodes_.begin(), fileCodes_.end(), [&code](const auto& c) { return c.first == code; });
  // Appending keeps the codes in the order they first occurred, which is also the order of the
  // closing findings.
  if (seen == fileCodes_.end()) seen = fileCodes_.insert(fileCodes_.end(), {code, 0});
  if (++seen->second > kFindingsPerCodeMax) return;  // counted in the file's closing finding
  list({file, std::move(code), std::move(message)}, 1);
}

void ZipFindings::closeFile(const std::string& file) {
  for (const auto& [code, count] : fileCodes_) {
    if (count <= kFindingsPerCodeMax) continue;
    // With a cap of N and N + 3 findings of one code, N are already listed and this gives 3.
    const std::size_t more = count - kFindingsPerCodeMax;
    list({file, code, "\u2026 and " + std::to_string(more) + " more findings of this kind in this file."}, more);
  }
  // Without this reset, the counts of one file would use up the cap of the next.
  fileCodes_.clear();
}

void ZipFindings::closeReport(const std::string& archive) {
  if (unlisted_ == 0) return;
  // Goes past list() on purpose: the report is full by now, so list() would only count this
  // closing line and not show it. The report can thus hold one more than its cap.
  out_.push_back({archive, "MORE_FINDINGS",
                  "\u2026 and " + std::to_string(unlisted_) + " more findings; the first " +
                      std::to_string(kFindingsReportMax) + " are listed."});
  unlisted_ = 0;
}

// `stands` is how many findings the listed one stands for, so that the report's closing count
// includes the findings a file's closing finding would have counted.
void ZipFindings::list(ZipIssue issue, std::size_t stands) {
  if (out_.size() >= kFindingsReportMax) {
    unlisted_ += stands;
    return;
  }
  out_.push_back(std::move(issue));
}

namespace {

// `lookup` must be built from this same `index`, since the missing-item check compares entry
// pointers. The caller has to call closeFile afterwards; this function does not.
ZipRecord inspectAssessmentScan(std::string_view bytes, const std::string& filename, const CmsFieldIndex& index,
                                const TagLookup& lookup, ZipFindings& findings) {
  ZipRecord record;
  record.filename = filename;
  const std::size_t before = findings.made();
  AssessmentScan scan(filename, lookup, findings);
  util::XmlReadOptions options;
  options.encodings = {"UTF-8", "US-ASCII"};
  // A second root has to reach the scan for its root count to pass one and be reported as
  // STRUCTURE.
  options.severalRoots = true;
  if (Status read = util::readXml(bytes, scan, options); !read) scan.issue("MALFORMED_XML", read.error().message);

  const bool shapeWrong = scan.roots != 1 || scan.depth != 0 || scan.order.empty();
  // Stopping here guarantees that `order` holds no null pointer and no repeated item for the
  // checks below. The record returned carries just the filename.
  if (findings.made() != before || shapeWrong) {
    if (shapeWrong) scan.issue("STRUCTURE", "Exactly one assessment and at least one CMS item are required.");
    return record;
  }
  record.itemCount = static_cast<std::int64_t>(scan.order.size());
  const std::string reason(lab::fieldText(scan.items, "M0100_ASSMT_REASON"));
  if (reason.empty()) {
    scan.issue("RFA_MISSING", "Missing M0100_ASSMT_REASON item.");
    return record;
  }
  if (!validReason(reason)) {
    scan.issue("RFA_INVALID", "Unsupported synthetic assessment type.");
    // The unsupported reason is still shown in the record, but the active-item counts stay unset
    // because no item set can be chosen for it.
    record.rfa = reason;
    return record;
  }
  if (lab::fieldText(scan.items, "ITM_SET_VRSN_CD") != "E2-042026" || lab::fieldText(scan.items, "SPEC_VRSN_CD") != "3.02" ||
      lab::fieldText(scan.items, "ASMT_SYS_CD") != "OASIS") {
    scan.issue("VERSION", "CMS control fields must identify OASIS / E2-042026 / 3.02.");
  }
  // For reason "01" and transaction type "3" the subset must be "XX", and the activity checks
  // below use the "XX" item set; the record and the INACTIVE message still show "01".
  const std::string recordType = lab::fieldText(scan.items, "TRANS_TYPE_CD") == "3" ? "XX" : reason;
  if (lab::fieldText(scan.items, "ITM_SBST_CD") != recordType) {
    scan.issue("SUBSET", "Transaction requires matching subset, or XX for inactivation.");
  }
  // The transaction rules read a one-digit correction number as its two-digit form. The items
  // are only looked up by tag from here on, so the padding is made in place.
  if (auto it = scan.items.find("CORRECTION_NUM"); it != scan.items.end() && it->second.size() == 1) {
    it->second.insert(0, 1, '0');
  }
  if (Status tx = lab::labTransaction(scan.items); !tx) scan.issue("TRANSACTION", tx.error().message);

  bool havePrevious = false;
  int previous = 0;
  for (const CmsFieldMeta* field : scan.order) {
    const CmsFieldMeta& meta = *field;  // every tag is in the index: unknown ones stopped above
    const std::string& tag = meta.tag;
    if (!meta.activeFor(recordType)) scan.issue("INACTIVE", "Item " + tag + " is inactive for RFA " + reason);
    // Each item is compared with the one just before it, not with the highest so far: orders 10,
    // 30, 20, 25 give one finding, for 20. Equal orders pass.
    if (havePrevious && meta.order < previous) scan.issue("ORDER", "Item " + tag + " is out of official item-master sequence.");
    previous = meta.order;
    havePrevious = true;
  }

  std::int64_t expected = 0, missing = 0;
  const std::unordered_set<const CmsFieldMeta*> present(scan.order.begin(), scan.order.end());
  for (const CmsFieldMeta* field : fieldsInOrder(index, recordType)) {
    ++expected;
    if (present.contains(field)) continue;
    ++missing;
    // With five items missing, the first three are named and a summary gives the total of 5; with
    // exactly three there is no summary.
    if (missing <= 3) scan.issue("MISSING_ACTIVE", "Active CMS tag absent: " + field->tag);
  }
  if (missing > 3) {
    scan.issue("MISSING_ACTIVE_SUMMARY",
               std::to_string(missing) + " active CMS items missing in total; first three listed.");
  }
  record.expectedActive = expected;
  record.missingActive = missing;
  record.rfa = reason;
  return record;
}

}  // namespace

ZipRecord inspectAssessmentXML(std::string_view bytes, const std::string& filename, const CmsFieldIndex& index,
                               ZipFindings& findings) {
  // The temporary lookup lives until the end of this statement, which covers the whole scan.
  ZipRecord record = inspectAssessmentScan(bytes, filename, index, tagLookup(index), findings);
  findings.closeFile(filename);
  return record;
}

ZipInspection inspectSyntheticZIP(std::string_view bytes, std::string_view name) {
  return inspectSyntheticZIP(bytes, name, cmsFieldIndex());
}

ZipInspection inspectSyntheticZIP(std::string_view bytes, std::string_view name, const Result<CmsFieldIndex>& index) {
  ZipInspection report;
  report.size = static_cast<std::int64_t>(bytes.size());
  const std::string archive(name);
  ZipFindings findings(report.issues);
  // The closing count is added before the verdict is taken, so `ok` reflects the finished list.
  // Every return path ends here.
  auto finish = [&]() -> ZipInspection {
    findings.closeReport(archive);
    report.ok = report.issues.empty();
    report.status = std::string(report.ok ? kInspectionPassed : kInspectionBlocked);
    return report;
  };
  auto archiveIssue = [&](std::string code, std::string message) {
    findings.add(archive, std::move(code), std::move(message));
    return finish();
  };

  if (bytes.empty() || bytes.size() > kTestZipMaxBytes) {
    return archiveIssue("ZIP_SIZE", "ZIP must be nonempty and no more than 5 MiB for this local test.");
  }
  // Prefix and extension are compared without regard to case, so "syn-a.ZIP" passes.
  if (!asciiUpper(archive).starts_with("SYN-") || extensionOf(archive) != ".zip" || archive.size() > kTestZipNameMax ||
      archive.find_first_of("/\\") != std::string::npos) {
    return archiveIssue("SYNTHETIC_ONLY",
                        "Test filename must begin SYN-, use .zip, contain no path and be at most 260 characters.");
  }
  // A failed index is reported as a finding, not as an error, and only once the archive's size and
  // name have passed.
  if (!index) return archiveIssue("SOURCE", "Bundled official item reference missing or unreadable.");
  auto zip = util::ZipArchive::open(bytes);
  if (!zip) return archiveIssue("ZIP_PARSE", zip.error().message);
  const auto& entries = zip->entries();
  if (entries.empty() || entries.size() > kTestZipEntriesMax) {
    return archiveIssue("ZIP_FILES", "ZIP must contain 1 to 200 XML files.");
  }

  std::uint64_t total = 0;
  // Built once and shared by all entries, as building it visits the whole index.
  const TagLookup lookup = tagLookup(*index);
  std::set<std::string> taken;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const util::ZipEntryInfo& entry = entries[i];
    const std::string& entryName = entry.name;
    auto entryIssue = [&](std::string code, std::string message) { findings.add(entryName, std::move(code), std::move(message)); };
    // Entry names may repeat: each entry's findings are closed when the walk leaves it.
    struct CloseEntry {
      ZipFindings& findings;
      const std::string& name;
      // Runs on each `continue`, on the `break` and at the normal end, and so before finish()
      // writes the report's closing count.
      ~CloseEntry() { findings.closeFile(name); }
    } closeEntry{findings, entryName};
    if (entryName.empty() || entryName.find_first_of("/\\") != std::string::npos || entryName.starts_with('.') ||
        entryName.size() > kTestZipNameMax || !asciiUpper(entryName).starts_with("SYN-") ||
        extensionOf(entryName) != ".xml" || entryName.find('\0') != std::string::npos) {
      entryIssue("XML_NAME", "Every test entry must be a flat SYN-*.xml filename of at most 260 characters.");
      continue;
    }
    // Names differing only in case count as duplicates: "SYN-A.xml" and "syn-a.XML" clash. A name
    // is taken even if its entry is turned down by a later check.
    if (!taken.insert(util::asciiLower(entryName)).second) {
      entryIssue("DUPLICATE_FILE", "Duplicate archive entry filename.");
      continue;
    }
    // Method 0 is stored and 8 is deflate.
    if (entry.directory || entry.symlink || (entry.method != 0 && entry.method != 8)) {
      entryIssue("ZIP_METHOD", "Directory, symlink or unsupported compression method.");
      continue;
    }
    if (entry.size > kTestXmlMaxBytes) {
      entryIssue("XML_SIZE", "XML uncompressed size exceeds 1 MiB local fixture limit.");
      continue;
    }
    // Entries over the single-file limit were turned away above, so each step adds a bounded
    // amount and the sum cannot wrap.
    total += entry.size;
    if (total > kTestZipDeclaredMax) {
      entryIssue("TOTAL_SIZE", "Uncompressed fixture data exceeds 5 MiB.");
      // Ends the walk, unlike the other checks: entries after this one are not looked at.
      break;
    }
    if (Status opened = zip->canOpen(i); !opened) {
      entryIssue("XML_OPEN", opened.error().message);
      continue;
    }
    // The limit is passed again so that the read itself is bounded, not just the size the entry
    // states.
    auto data = zip->read(i, kTestXmlMaxBytes);
    if (!data) {
      entryIssue("XML_READ", "Unable to read bounded XML fixture.");
      continue;
    }
    for (char c : *data) {
      // The cast matters where char is signed, as bytes from 0x80 up would otherwise be negative
      // and never match.
      if (static_cast<unsigned char>(c) >= 0x80) {
        entryIssue("ASCII", "CMS v3.02 XML files must use ASCII encoding; non-ASCII byte found.");
        // Leaves only the byte loop, giving one finding per entry. The file is still inspected,
        // because inspectAssessmentScan counts findings from its own start.
        break;
      }
    }
    // The entry's findings are closed by closeEntry as the walk leaves it.
    report.files.push_back(inspectAssessmentScan(*data, entryName, *index, lookup, findings));
  }
  return finish();
}

nlohmann::ordered_json toJson(const ZipInspection& r) {
  using OJ = nlohmann::ordered_json;
  // An ordered object writes members in the order they are assigned, so moving a line changes the
  // output.
  OJ j = OJ::object();
  j["ok"] = r.ok;
  j["status"] = r.status;
  j["size"] = r.size;
  OJ files = OJ::array();
  for (const auto& f : r.files) {
    files.push_back(OJ{{"filename", f.filename},
                       {"itemCount", f.itemCount},
                       {"expectedActive", f.expectedActive},
                       {"missingActive", f.missingActive},
                       {"rfa", f.rfa}});
  }
  j["files"] = std::move(files);
  OJ issues = OJ::array();
  for (const auto& i : r.issues) {
    issues.push_back(OJ{{"file", i.file}, {"code", i.code}, {"message", i.message}, {"severity", i.severity}});
  }
  j["issues"] = std::move(issues);
  // This and the next member are fixed, whatever the result: a passed inspection never claims
  // readiness for submission.
  j["cmsReady"] = false;
  j["noSubmission"] = true;
  j["reference"] = "CMS OASIS-E2 v3.02.0 ZIP/XML overview §9 and item/values CSVs";
  j["note"] =
      "Synthetic-only engineering audit; does not evaluate all CMS edit rules, file acceptance, patient data, or "
      "iQIES transmission.";
  return j;
}

}  // namespace halvane::spec
