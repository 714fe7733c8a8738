#pragma once
// Reading a ZIP archive that is held in memory (libzip over a buffer). Nothing touches the file
// system: entry names are data, never paths. Every read is bounded before and while it runs: the
// caller checks the declared size first, and `read` takes at most the declared size plus one
// byte, so an entry whose data is longer or shorter than its directory says is refused instead
// of being inflated without end.
//
// Names are the raw bytes of the central directory, NUL bytes included (libzip itself would turn
// them into blanks, which would hide them from the callers that must refuse them). An archive
// whose directories disagree about a name is refused as ambiguous (kAmbiguousZip).
//
// Not thread-safe per archive; separate archives are independent.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace halvane::util {

inline constexpr std::string_view kAmbiguousZip =
    "ambiguous ZIP archive: its central directories name the entries differently";

struct ZipEntryInfo {
  std::string name;                // raw name bytes
  std::uint64_t size = 0;          // declared uncompressed size
  std::uint16_t method = 0;        // compression method (0 stored, 8 deflate, ...)
  bool directory = false;          // the name ends in "/" or "\", or the attributes say so
  bool symlink = false;            // Unix attributes of a symbolic link
};

class ZipArchive {
 public:
  // Opens the archive over `bytes`, which must outlive the archive. Error: the reader's text
  // (see zipErrorText) or kAmbiguousZip, kind corrupt.
  static Result<ZipArchive> open(std::string_view bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  const std::vector<ZipEntryInfo>& entries() const { return entries_; }

  // The entry's data. Refused before any byte is inflated when the declared size is above
  // `limit` ("entry is larger than the allowed size"); reads at most the declared size plus one
  // byte; data that is longer or shorter than declared is an error ("entry data does not match
  // its declared size"); open and inflate failures carry the reader's text.
  Result<std::string> read(std::size_t index, std::uint64_t limit) const;

  // Opening an entry without reading it, for callers that report opening and reading apart.
  Status canOpen(std::size_t index) const;

 private:
  struct Handle;
  explicit ZipArchive(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
  std::vector<ZipEntryInfo> entries_;
};

// The program's wording of a libzip error code.
std::string zipErrorText(int libzipCode);

}  // namespace halvane::util
