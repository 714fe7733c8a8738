#pragma once
// Lifecycle test downloads: one revision as CMS-style test XML, or several as one ZIP archive.
// Every file is named as a test file that must never be submitted; the download reads the store
// and never changes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lab/ledger.h"
#include "store/store.h"
#include "util/error.h"

namespace halvane::lab {

inline constexpr std::size_t kBatchByteLimit = 5'000'000;
inline constexpr std::string_view kBatchFileName = "SYN-P3-LIFECYCLE-VUT-TEST-ONLY.zip";

// "SYN-P3-%03d-RFA%s-%s-%s-VUT-TEST-ONLY.xml": id, RFA, kind, correction number.
std::string revisionFileName(const LabRevision& revision);

// The ZIP of the listed revisions, in the order given: Deflate entries named like single
// downloads, every MS-DOS date and time zero. `byteLimit` bounds the finished archive.
Result<std::string> batch(const LifecycleLab& lab, const std::vector<std::int64_t>& ids,
                          std::size_t byteLimit = kBatchByteLimit);

struct LabFile {
  std::string name;
  std::string contentType;  // "application/xml" or "application/zip"
  std::string bytes;
};

// The lifecycle_download action up to its response: decodes the request (as lifecycle_lab does),
// reads the store once, and builds the file from that private copy. The HTTP layer answers it with
// Content-Disposition and X-OASIS-Submission-Allowed "false", or an error as a JSON failure.
Result<LabFile> labDownload(store::Store& store, std::string_view body);

}  // namespace halvane::lab
