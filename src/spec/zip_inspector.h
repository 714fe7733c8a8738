#pragma once
// Shape checks of a synthetic submission ZIP of fictional records: the archive, each XML file in
// it and each CMS item in each file, against the built-in field index. Examined in memory only;
// nothing is stored or sent, and the report always says the archive is not ready for submission.
//
// Bounds, all checked before or while reading: 5 MiB for the archive, 200 directory entries,
// 1 MiB declared and read per XML entry, 5 MiB declared in total, item texts judged at 100
// bytes, findings listed up to the caps below. Embedded ZIPs are never opened. Pure apart from reading the embedded field index;
// thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "spec/field_index.h"
#include "util/error.h"

namespace halvane::spec {

inline constexpr std::size_t kTestZipMaxBytes = 5'242'880;       // 5 MiB
inline constexpr std::size_t kTestZipNameMax = 260;              // bytes
inline constexpr std::size_t kTestZipEntriesMax = 200;
inline constexpr std::uint64_t kTestXmlMaxBytes = 1'048'576;     // 1 MiB
inline constexpr std::uint64_t kTestZipDeclaredMax = 5'242'880;  // 5 MiB
inline constexpr std::size_t kTestValueMax = 100;                // bytes
// A hostile file can repeat one fault hundreds of thousands of times: each file lists the first
// findings of each code, then one finding that counts the rest, and the report lists at most
// kFindingsReportMax in all, then one MORE_FINDINGS finding that counts what was left out.
inline constexpr std::size_t kFindingsPerCodeMax = 50;   // per file
inline constexpr std::size_t kFindingsReportMax = 5000;

inline constexpr std::string_view kInspectionPassed = "SHAPE_CHECKS_PASSED_NOT_IQIES";
inline constexpr std::string_view kInspectionBlocked = "BLOCKED";

struct ZipRecord {
  std::string filename;
  std::int64_t itemCount = 0;
  std::int64_t expectedActive = 0;
  std::int64_t missingActive = 0;
  std::string rfa;
};

struct ZipIssue {
  std::string file;
  std::string code;
  std::string message;
  std::string severity = "error";
};

struct ZipInspection {
  bool ok = false;
  std::string status;
  std::int64_t size = 0;
  std::vector<ZipRecord> files;
  std::vector<ZipIssue> issues;
};

// The findings of one inspection as they are made, with the caps above applied.
class ZipFindings {
 public:
  explicit ZipFindings(std::vector<ZipIssue>& out) : out_(out) {}
  void add(const std::string& file, std::string code, std::string message);
  // Ends one file's findings: one finding per code that passed its cap, counting the rest.
  void closeFile(const std::string& file);
  // Ends the report: one finding for the archive when findings were left out for its cap.
  void closeReport(const std::string& archive);
  // Every finding made so far, listed or not.
  std::size_t made() const { return made_; }

 private:
  void list(ZipIssue issue, std::size_t stands);
  std::vector<ZipIssue>& out_;
  std::vector<std::pair<std::string, std::size_t>> fileCodes_;  // this file's codes in order met
  std::size_t made_ = 0;
  std::size_t unlisted_ = 0;  // left out for the report's cap
};

nlohmann::ordered_json toJson(const ZipInspection& report);

// The whole inspection with the embedded field index.
ZipInspection inspectSyntheticZIP(std::string_view bytes, std::string_view name);
// The same with a given index (or the error of loading one), for callers that hold their own.
ZipInspection inspectSyntheticZIP(std::string_view bytes, std::string_view name, const Result<CmsFieldIndex>& index);

// The XML checks of one entry; findings go to `findings` with `filename` as their file, and the
// file's findings are closed at the end.
ZipRecord inspectAssessmentXML(std::string_view bytes, const std::string& filename, const CmsFieldIndex& index,
                               ZipFindings& findings);

}  // namespace halvane::spec
