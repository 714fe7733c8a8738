#pragma once
// Test support: writes ZIP archives byte by byte, so a test can make any archive it needs,
// including the damaged and hostile ones no ordinary ZIP writer produces (names with NUL bytes,
// declared sizes that lie, unknown methods, symbolic links, cut-off central directories).
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::testing {

struct ZipEntry {
  std::string name{};                  // raw bytes; may hold anything, NUL included
  std::string data{};                  // the uncompressed content
  bool deflate = false;                // store the data deflated (method 8)
  std::optional<std::uint16_t> method{};  // the method written in the headers (default 0 or 8)
  std::optional<std::uint32_t> declaredSize{};  // the uncompressed size written (default: true size)
  std::optional<std::string> rawData{};  // bytes written as the entry's data instead of `data`
  std::optional<std::uint32_t> crc{};  // the CRC-32 written (default: that of `data`)
  std::uint32_t unixMode = 0;          // non-zero: "made by Unix" with this st_mode in the attributes
};

inline std::string rawDeflate(std::string_view data, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A raw deflate stream that inflates to `mebibytes` MiB of zeros, made without compressing them
// all: each fully flushed MiB compresses to the same bytes, so one block is repeated.
inline std::string deflatedZeros(std::size_t mebibytes, std::uint32_t* crcOut) {
  const std::string mib(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  auto run = [&z](std::string_view in, int flush) {
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const uLong before = z.total_out;
    deflate(&z, flush);
    out.resize(z.total_out - before);
    return out;
  };
  std::string first = run(mib, Z_FULL_FLUSH);
  std::string block = run(mib, Z_FULL_FLUSH);
  std::string out = first;
  for (std::size_t i = 1; i < mebibytes; ++i) out += block;
  out += run({}, Z_FINISH);
  deflateEnd(&z);
  uLong crc = crc32(0, nullptr, 0);
  for (std::size_t i = 0; i < mebibytes; ++i) crc = crc32(crc, reinterpret_cast<const Bytef*>(mib.data()), mib.size());
  if (crcOut) *crcOut = static_cast<std::uint32_t>(crc);
  return out;
}

namespace zipdetail {
inline void put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
}  // namespace zipdetail

struct ZipOptions {
  bool centralOnly = false;  // write only the central directory (no local headers, no data)
  std::optional<std::uint32_t> crc{};  // used for every entry instead of the computed CRC
  std::size_t cutCentralDirectory = 0;  // drop this many bytes of the central directory's end while
                                        // the end record still claims its full size
  std::string comment{};     // the archive comment, after the end record
};

inline std::string buildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
  using zipdetail::put16;
  using zipdetail::put32;
  std::string out;
  std::string central;
  for (const ZipEntry& e : entries) {
    const std::string payload = e.rawData ? *e.rawData : (e.deflate ? rawDeflate(e.data) : e.data);
    const std::uint16_t method = e.method ? *e.method : (e.deflate ? 8 : 0);
    const std::uint32_t crc = e.crc ? *e.crc
                              : options.crc ? *options.crc
                                            : static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                                                             reinterpret_cast<const Bytef*>(e.data.data()),
                                                                             static_cast<uInt>(e.data.size())));
    const std::uint32_t size = e.declaredSize ? *e.declaredSize : static_cast<std::uint32_t>(e.data.size());
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::string local;
    put32(local, 0x04034b50);
    put16(local, 20);
    put16(local, 0);
    put16(local, method);
    put16(local, 0);  // time
    put16(local, 0x21);  // date 1980-01-01
    put32(local, crc);
    put32(local, static_cast<std::uint32_t>(payload.size()));
    put32(local, size);
    put16(local, static_cast<std::uint32_t>(e.name.size()));
    put16(local, 0);
    local += e.name;
    local += payload;
    if (!options.centralOnly) out += local;

    put32(central, 0x02014b50);
    put16(central, e.unixMode ? (3u << 8) | 20u : 20u);
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(payload.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.unixMode << 16);
    put32(central, offset);
    central += e.name;
  }
  const std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
  const std::uint32_t cdSize = static_cast<std::uint32_t>(central.size());
  if (options.cutCentralDirectory) central.resize(central.size() - options.cutCentralDirectory);
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, cdSize);
  put32(out, cdOffset);
  put16(out, static_cast<std::uint32_t>(options.comment.size()));
  out += options.comment;
  return out;
}

// `entries` archived with a second, fake central directory and end record hidden in the archive
// comment: its records are the real ones with the names of `fakeNames` (same order), pointing at
// the same local headers. A reader that looks for the end record from the back finds the fake one
// first; libzip checks the directories against the local headers and keeps the real one.
inline std::string buildZipWithHiddenDirectory(const std::vector<ZipEntry>& entries,
                                               const std::vector<std::string>& fakeNames) {
  using zipdetail::put16;
  using zipdetail::put32;
  const std::string plain = buildZip(entries);
  auto le = [&plain](std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(plain[at + i])) << (8 * i);
    return v;
  };
  const std::size_t end = plain.size() - 22;
  std::size_t pos = le(end + 16, 4);
  std::string fake;
  for (const std::string& name : fakeNames) {
    const std::size_t nameLen = le(pos + 28, 2);
    std::string record = plain.substr(pos, 46);
    record[28] = static_cast<char>(name.size() & 0xFF);
    record[29] = static_cast<char>(name.size() >> 8);
    fake += record + name;
    pos += 46 + nameLen;
  }
  const std::uint32_t fakeOffset = static_cast<std::uint32_t>(plain.size());  // the comment starts there
  const std::uint32_t fakeSize = static_cast<std::uint32_t>(fake.size());
  put32(fake, 0x06054b50);
  put16(fake, 0);
  put16(fake, 0);
  put16(fake, static_cast<std::uint32_t>(fakeNames.size()));
  put16(fake, static_cast<std::uint32_t>(fakeNames.size()));
  put32(fake, fakeSize);
  put32(fake, fakeOffset);
  put16(fake, 0);
  return buildZip(entries, {.comment = fake});
}

}  // namespace halvane::testing
