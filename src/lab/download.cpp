#include "lab/download.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include <zip.h>

#include "lab/record_xml.h"

namespace halvane::lab {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct SourceFreer {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

std::string zipMessage(zip_error_t* e) { return e ? std::string(zip_error_strerror(e)) : "unknown error"; }

std::uint32_t readLE(const std::string& z, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(z[at + static_cast<std::size_t>(i)]);
  return v;
}

// libzip (1.7) turns a zero MS-DOS date into a real one on the way through its time_t
// conversion, so the finished archive gets its date and time fields cleared here, in every
// central directory record and in the local header it points to. Neither field is covered by a
// checksum. Returns false when the archive does not have the shape libzip writes.
bool clearDosTimes(std::string& z) {
  const std::string eocdSig("PK\x05\x06", 4), centralSig("PK\x01\x02", 4), localSig("PK\x03\x04", 4);
  if (z.size() < 22) return false;
  std::size_t eocd = z.rfind(eocdSig);
  if (eocd == std::string::npos || eocd + 22 > z.size()) return false;
  std::size_t count = readLE(z, eocd + 10, 2);
  std::size_t at = readLE(z, eocd + 16, 4);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 46 > z.size() || z.compare(at, 4, centralSig) != 0) return false;
    std::size_t local = readLE(z, at + 42, 4);
    if (local + 30 > z.size() || z.compare(local, 4, localSig) != 0) return false;
    std::fill_n(z.begin() + static_cast<std::ptrdiff_t>(at + 12), 4, '\0');
    std::fill_n(z.begin() + static_cast<std::ptrdiff_t>(local + 10), 4, '\0');
    at += 46 + readLE(z, at + 28, 2) + readLE(z, at + 30, 2) + readLE(z, at + 32, 2);
  }
  return true;
}

struct Entry {
  std::string name;
  std::string bytes;
};

// Writes the entries into a ZIP in memory. The archive lives in a buffer source that this function
// keeps a reference to, so its bytes can be read back after zip_close has written them.
Result<std::string> writeArchive(const std::vector<Entry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<zip_source_t, SourceFreer> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    std::string m = zipMessage(&error);
    zip_error_fini(&error);
    return fail("create ZIP: " + m, ErrorKind::io);
  }
  zip_source_keep(buffer.get());
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string m = zipMessage(&error);
    zip_error_fini(&error);
    return fail("create ZIP: " + m, ErrorKind::io);
  }
  zip_error_fini(&error);
  for (const Entry& e : entries) {
    // The entry's bytes stay owned by `entries` until zip_close has read them.
    zip_source_t* data = zip_source_buffer(archive.get(), e.bytes.data(), e.bytes.size(), 0);
    if (!data) return fail("add ZIP entry: " + zipMessage(zip_get_error(archive.get())), ErrorKind::io);
    zip_int64_t index = zip_file_add(archive.get(), e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return fail("add ZIP entry: " + zipMessage(zip_get_error(archive.get())), ErrorKind::io);
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), i, ZIP_CM_DEFLATE, 9) < 0 ||
        zip_file_set_dostime(archive.get(), i, 0, 0, 0) < 0)
      return fail("add ZIP entry: " + zipMessage(zip_get_error(archive.get())), ErrorKind::io);
  }
  if (zip_close(archive.get()) < 0) return fail("write ZIP: " + zipMessage(zip_get_error(archive.get())), ErrorKind::io);
  archive.release();  // closed and freed by zip_close

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer.get(), &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer.get()) < 0)
    return fail("read ZIP: " + zipMessage(zip_source_error(buffer.get())), ErrorKind::io);
  std::string out(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t got = out.empty() ? 0 : zip_source_read(buffer.get(), out.data(), out.size());
  zip_source_close(buffer.get());
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
    return fail("read ZIP: " + zipMessage(zip_source_error(buffer.get())), ErrorKind::io);
  if (!clearDosTimes(out)) return fail("write ZIP: unexpected archive layout", ErrorKind::io);
  return out;
}

}  // namespace

std::string revisionFileName(const LabRevision& r) {
  char id[16];
  std::snprintf(id, sizeof id, "%03d", r.id);
  return "SYN-P3-" + std::string(id) + "-RFA" + r.rfa + "-" + r.kind + "-" +
         std::string(fieldText(r.values, "CORRECTION_NUM")) + "-VUT-TEST-ONLY.xml";
}

Result<std::string> batch(const LifecycleLab& lab, const std::vector<std::int64_t>& ids, std::size_t byteLimit) {
  if (ids.empty() || ids.size() > kLabRevisionLimit) return fail("select 1–64 test revisions");
  std::set<std::int64_t> seen;
  std::set<std::string> identities;
  std::vector<Entry> entries;
  entries.reserve(ids.size());
  for (std::int64_t id : ids) {
    const LabRevision* r = findRevision(lab, id);
    if (!r || !seen.insert(id).second) return fail("unknown or duplicate revision");
    std::string identity = labLoc(r->values) + "|" + std::string(fieldText(r->values, "CORRECTION_NUM"));
    if (!identities.insert(std::move(identity)).second) return fail("duplicate assessment/correction identity");
    auto xml = labXML(r->values);
    if (!xml) return fail(xml.error());
    entries.push_back(Entry{revisionFileName(*r), std::move(*xml)});
  }
  auto zip = writeArchive(entries);
  if (!zip) return zip;
  if (zip->size() > byteLimit) return fail("5 MB limit exceeded", ErrorKind::refused);
  return zip;
}

Result<LabFile> labDownload(store::Store& store, std::string_view body) {
  auto request = decodeLabRequest(body);
  if (!request) return fail(request.error());
  // Only the lab's own record is read out of the store.
  auto stored = store.read([](const store::Data& data) -> Result<std::optional<nlohmann::ordered_json>> {
    return data.syntheticLifecycleLab;
  });
  if (!stored) return fail(stored.error());
  if (!*stored) return fail("no lab history", ErrorKind::notFound);
  auto lab = labFromJson(**stored);
  if (!lab) return fail(lab.error());
  if (request->action == "xml") {
    const LabRevision* r = findRevision(*lab, request->id);
    if (!r) return fail("revision not found", ErrorKind::notFound);
    auto xml = labXML(r->values);
    if (!xml) return fail(xml.error());
    return LabFile{revisionFileName(*r), "application/xml", std::move(*xml)};
  }
  if (request->action == "zip") {
    auto zip = batch(*lab, request->ids);
    if (!zip) return fail(zip.error());
    return LabFile{std::string(kBatchFileName), "application/zip", std::move(*zip)};
  }
  return fail("unknown download action");
}

}  // namespace halvane::lab
