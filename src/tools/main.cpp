// halvane-tools: the program's archive and package checks for build pipelines, where no window
// runs. It reads the files named on its command line and never touches the store.
//
//   halvane-tools inspect [--json] FILE.zip   synthetic submission ZIP shape checks
//                                             exit 0 passed, 1 findings, 2 usage or read error
//   halvane-tools compare [--json] OLD.zip NEW.zip
//                                             candidate dictionaries of two specification ZIPs
//                                             exit 0 compared, 2 usage, read or archive error
//   halvane-tools fields                      the built-in CMS field index as CSV, exit 0 or 2
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "spec/field_index.h"
#include "spec/spec_compare.h"
#include "spec/spec_import.h"
#include "spec/zip_inspector.h"
#include "util/json_writer.h"
#include "util/text.h"

namespace {

using namespace halvane;

constexpr int kPassed = 0, kFindings = 1, kUsage = 2;

constexpr const char* kUsageText =
    "usage: halvane-tools inspect [--json] FILE.zip\n"
    "       halvane-tools compare [--json] OLD.zip NEW.zip\n"
    "       halvane-tools fields\n";

int usage() {
  std::cerr << kUsageText;
  return kUsage;
}

struct FileBytes {
  std::string bytes;
  std::uintmax_t size = 0;  // the file's whole length, even when only a bounded part was read
};

// Reads at most `limit` + 1 bytes: enough for every check to see that a larger file is too large.
std::optional<FileBytes> readBounded(const std::string& path, std::size_t limit) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    std::cerr << "halvane-tools: " << path << ": is a directory\n";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "halvane-tools: " << path << ": cannot open the file\n";
    return std::nullopt;
  }
  FileBytes out;
  out.bytes.resize(limit + 1);
  in.read(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
  if (in.bad()) {
    std::cerr << "halvane-tools: " << path << ": read error\n";
    return std::nullopt;
  }
  out.bytes.resize(static_cast<std::size_t>(in.gcount()));
  out.size = out.bytes.size();
  if (out.bytes.size() > limit) {
    const auto whole = std::filesystem::file_size(path, ec);
    if (!ec) out.size = whole;
  }
  return out;
}

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Archive entry names and reader messages come from the archive: written to a terminal as they
// are, their control characters could move the cursor, recolour or retitle it, or hide lines, and
// the bidirectional formatting characters could show a name in another order than it has.
// Control characters (C0, DEL, C1), those formatting characters (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) and bytes that are not UTF-8 are shown as \xNN instead.
bool isBidiControl(std::string_view c) {
  if (c == "\xD8\x9C") return true;  // U+061C
  if (c.size() != 3 || static_cast<unsigned char>(c[0]) != 0xE2) return false;
  const auto b1 = static_cast<unsigned char>(c[1]);
  const auto b2 = static_cast<unsigned char>(c[2]);
  return (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||  // U+200E/F, U+202A-E
         (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);                                  // U+2066-9
}

std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  };
  while (!text.empty()) {
    const std::size_t n = util::utf8SequenceLength(text);
    const unsigned char first = static_cast<unsigned char>(text[0]);
    const bool c0 = n == 1 && (first < 0x20 || first == 0x7F);
    const bool c1 = n == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    const bool bidi = isBidiControl(text.substr(0, n));
    if (n == 0 || c0 || c1 || bidi) {
      const std::size_t bytes = n == 0 ? 1 : n;
      for (std::size_t i = 0; i < bytes; ++i) escape(static_cast<unsigned char>(text[i]));
      text.remove_prefix(bytes);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

int inspect(const std::string& path, bool json) {
  auto file = readBounded(path, spec::kTestZipMaxBytes);
  if (!file) return kUsage;
  spec::ZipInspection report = spec::inspectSyntheticZIP(file->bytes, baseName(path));
  report.size = static_cast<std::int64_t>(file->size);
  if (json) {
    std::cout << util::writeJson(spec::toJson(report)) << '\n';
  } else {
    std::cout << shown(baseName(path)) << ": " << report.status << " (" << report.files.size() << " XML file"
              << (report.files.size() == 1 ? "" : "s") << " checked, " << report.issues.size() << " issue"
              << (report.issues.size() == 1 ? "" : "s") << ")\n";
    for (const auto& f : report.files) {
      std::cout << "  " << shown(f.filename) << ": RFA " << (f.rfa.empty() ? "-" : shown(f.rfa)) << ", " << f.itemCount
                << " items, " << f.expectedActive << " active fields expected, " << f.missingActive << " missing\n";
    }
    if (!report.issues.empty()) std::cout << "Issues:\n";
    for (const auto& i : report.issues) {
      std::cout << "  " << shown(i.file) << ": " << i.code << ": " << shown(i.message) << '\n';
    }
    std::cout << "Not for submission: shape checks only, not an iQIES validation.\n";
  }
  return report.ok ? kPassed : kFindings;
}

int compare(const std::string& oldPath, const std::string& newPath, bool json) {
  std::optional<spec::SpecPackage> packages[2];
  const std::string* paths[2] = {&oldPath, &newPath};
  for (int i = 0; i < 2; ++i) {
    auto file = readBounded(*paths[i], spec::kSpecArchiveMaxBytes);
    if (!file) return kUsage;
    auto package = spec::inspectSpecArchive(file->bytes, baseName(*paths[i]));
    if (!package) {
      std::cerr << "halvane-tools: " << shown(*paths[i]) << ": " << shown(package.error().message) << '\n';
      return kUsage;
    }
    packages[i] = std::move(*package);
  }
  const auto comparison = spec::compareSpecPackages(&*packages[0], &*packages[1]);
  if (json) {
    std::cout << util::writeJson(spec::toJson(*comparison)) << '\n';
    return kPassed;
  }
  std::cout << shown(baseName(oldPath)) << " -> " << shown(baseName(newPath)) << ": " << comparison->added << " added, "
            << comparison->removed << " removed, " << comparison->changed << " changed, " << comparison->unchanged
            << " unchanged\n";
  for (const auto& e : comparison->entries) std::cout << "  " << e.status << "  " << shown(e.tag) << '\n';
  if (comparison->truncated) std::cout << "  (the first " << spec::kComparisonEntriesMax << " differences are listed)\n";
  std::cout << comparison->summary << '\n';
  return kPassed;
}

std::string csvCell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const auto& v : values) out += (out.empty() ? "" : " ") + v;
  return out;
}

int fields() {
  auto index = spec::cmsFieldIndex();
  if (!index) {
    std::cerr << "halvane-tools: " << index.error().message << '\n';
    return kUsage;
  }
  std::vector<const spec::CmsFieldMeta*> rows;
  for (const auto& [tag, meta] : *index) rows.push_back(&meta);
  // Record order; the index is keyed by tag, so equal orders keep their tag order.
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) {
    return a->order != b->order ? a->order < b->order : a->tag < b->tag;
  });
  std::string out = "tag,kind,length,order,rfas,choices\r\n";
  for (const auto* m : rows) {
    out += csvCell(m->tag) + "," + csvCell(m->kind) + "," + std::to_string(m->length) + "," + std::to_string(m->order) +
           "," + csvCell(joined(m->rfas)) + "," + csvCell(joined(m->choices)) + "\r\n";
  }
  std::cout << out;
  return kPassed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string command = args.front();
  args.erase(args.begin());
  bool json = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a == "--json") {
      json = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsageText;
      return kPassed;
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (command == "inspect" && files.size() == 1) return inspect(files[0], json);
  if (command == "compare" && files.size() == 2) return compare(files[0], files[1], json);
  if (command == "fields" && files.empty() && !json) return fields();
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsageText;
    return kPassed;
  }
  return usage();
}
