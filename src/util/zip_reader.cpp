#include "util/zip_reader.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <optional>

namespace halvane::util {

struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  ~Handle() {
    if (archive) zip_discard(archive);
  }
};

namespace {

std::uint64_t le(std::string_view b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

bool hasSignature(std::string_view b, std::uint64_t at, std::string_view sig) {
  return at <= b.size() && b.size() - at >= sig.size() && b.substr(at, sig.size()) == sig;
}

// The names of the central directory as stored, for the archives whose directory can be walked
// from the end record without libzip's help (every archive without data in front of it). Nothing
// when the walk does not give exactly `expected` names: the caller then keeps libzip's names.
// The directory found here need not be the one libzip chose (a second end record can hide in the
// archive comment), so the caller compares every name with libzip's before it uses any.
std::optional<std::vector<std::string>> rawCentralNames(std::string_view b, std::size_t expected) {
  static constexpr std::string_view kEnd("PK\x05\x06", 4), kLocator("PK\x06\x07", 4),
      kEnd64("PK\x06\x06", 4), kCentral("PK\x01\x02", 4);
  if (b.size() < 22) return std::nullopt;
  const std::size_t lowest = b.size() > 22 + 65535 ? b.size() - 22 - 65535 : 0;
  for (std::size_t at = b.size() - 22 + 1; at-- > lowest;) {
    if (!hasSignature(b, at, kEnd)) continue;
    std::uint64_t count = le(b, at + 10, 2), offset = le(b, at + 16, 4);
    if ((count == 0xFFFF || offset == 0xFFFFFFFF) && at >= 20 && hasSignature(b, at - 20, kLocator)) {
      const std::uint64_t end64 = le(b, at - 20 + 8, 8);
      if (!hasSignature(b, end64, kEnd64) || b.size() - end64 < 56) continue;
      count = le(b, end64 + 32, 8);
      offset = le(b, end64 + 48, 8);
    }
    if (count != expected) continue;
    std::vector<std::string> names;
    names.reserve(expected);
    std::uint64_t pos = offset;
    bool walked = true;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!hasSignature(b, pos, kCentral) || b.size() - pos < 46) {
        walked = false;
        break;
      }
      const std::uint64_t nameLen = le(b, pos + 28, 2), extraLen = le(b, pos + 30, 2), commentLen = le(b, pos + 32, 2);
      if (b.size() - pos - 46 < nameLen) {
        walked = false;
        break;
      }
      names.emplace_back(b.substr(pos + 46, nameLen));
      pos += 46 + nameLen + extraLen + commentLen;
    }
    if (walked) return names;
  }
  return std::nullopt;
}

// Whether a name from our own walk is the name libzip holds for the same entry: libzip keeps the
// bytes up to the first NUL, or the whole name with each NUL turned into a blank.
bool sameEntryName(std::string_view raw, std::string_view libzipName) {
  if (libzipName == raw.substr(0, raw.find('\0'))) return true;
  if (libzipName.size() != raw.size()) return false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (libzipName[i] != (raw[i] == '\0' ? ' ' : raw[i])) return false;
  }
  return true;
}

Error zipError(zip_error_t* error) { return makeError(zipErrorText(zip_error_code_zip(error)), ErrorKind::corrupt); }

}  // namespace

std::string zipErrorText(int code) {
  switch (code) {
    case ZIP_ER_NOZIP: return "not a ZIP archive (no end of central directory record)";
    case ZIP_ER_INCONS: return "damaged ZIP archive: its central directory is inconsistent";
    case ZIP_ER_MULTIDISK: return "multi-part ZIP archives are not supported";
    case ZIP_ER_CRC: return "ZIP entry data does not match its CRC-32 checksum";
    case ZIP_ER_COMPRESSED_DATA: return "ZIP entry data cannot be decompressed";
    case ZIP_ER_COMPNOTSUPP: return "ZIP compression method not supported";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return "encrypted ZIP entries are not supported";
    case ZIP_ER_MEMORY: return "not enough memory to read the ZIP archive";
    case ZIP_ER_EOF: return "ZIP archive ends early";
    default: return "ZIP archive cannot be read (reader error " + std::to_string(code) + ")";
  }
}

ZipArchive::ZipArchive(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty buffer would open as an empty archive; it is no archive at all.
  if (bytes.empty()) return std::unexpected(makeError(zipErrorText(ZIP_ER_NOZIP), ErrorKind::corrupt));
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    Error e = zipError(&error);
    zip_error_fini(&error);
    return std::unexpected(e);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    Error e = zipError(&error);
    zip_error_fini(&error);
    return std::unexpected(e);
  }
  zip_error_fini(&error);
  auto handle = std::make_unique<Handle>();
  handle->archive = archive;
  ZipArchive out(std::move(handle));

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  const auto raw = rawCentralNames(bytes, n);
  out.entries_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ZipEntryInfo info;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st) == 0) {
      if (st.valid & ZIP_STAT_SIZE) info.size = st.size;
      if (st.valid & ZIP_STAT_COMP_METHOD) info.method = st.comp_method;
      if (st.valid & ZIP_STAT_NAME && st.name) info.name = st.name;
    }
    if (raw) {
      // Two directories that name the same entry differently make the archive mean two things:
      // the names checked here must be the names of the data that is read.
      const char* libzipName = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
      if (!libzipName || !sameEntryName((*raw)[i], libzipName)) {
        return std::unexpected(makeError(std::string(kAmbiguousZip), ErrorKind::corrupt));
      }
      info.name = (*raw)[i];
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes) == 0) {
      const unsigned mode = (attributes >> 16) & S_IFMT;
      if (opsys == ZIP_OPSYS_UNIX && mode == S_IFLNK) info.symlink = true;
      if (opsys == ZIP_OPSYS_UNIX && mode == S_IFDIR) info.directory = true;
      if (opsys == ZIP_OPSYS_DOS && (attributes & 0x10)) info.directory = true;
    }
    if (!info.name.empty() && (info.name.back() == '/' || info.name.back() == '\\')) info.directory = true;
    out.entries_.push_back(std::move(info));
  }
  return out;
}

Status ZipArchive::canOpen(std::size_t index) const {
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (!file) return fail(makeError(zipErrorText(zip_error_code_zip(zip_get_error(handle_->archive))), ErrorKind::corrupt));
  zip_fclose(file);
  return ok();
}

Result<std::string> ZipArchive::read(std::size_t index, std::uint64_t limit) const {
  if (index >= entries_.size()) return std::unexpected(makeError("no such ZIP entry", ErrorKind::notFound));
  const std::uint64_t declared = entries_[index].size;
  if (declared > limit) return std::unexpected(makeError("ZIP entry is larger than the allowed size", ErrorKind::refused));
  zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
  if (!file) {
    return std::unexpected(makeError(zipErrorText(zip_error_code_zip(zip_get_error(handle_->archive))), ErrorKind::corrupt));
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, 1 << 20)));
  const std::uint64_t bound = declared + 1;
  char chunk[64 * 1024];
  Status status = ok();
  while (data.size() < bound) {
    const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, bound - data.size());
    const zip_int64_t got = zip_fread(file, chunk, want);
    if (got < 0) {
      status = fail(makeError(zipErrorText(zip_error_code_zip(zip_file_get_error(file))), ErrorKind::corrupt));
      break;
    }
    if (got == 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
  }
  zip_fclose(file);
  if (!status) return std::unexpected(status.error());
  if (data.size() != declared) {
    return std::unexpected(makeError("ZIP entry data does not match its declared size", ErrorKind::corrupt));
  }
  return data;
}

}  // namespace halvane::util
