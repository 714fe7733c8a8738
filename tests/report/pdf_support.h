#pragma once
// Test support for the report tests: reading back what a content stream draws, running the
// poppler and qpdf tools on a generated file, and the folder where sample pages are kept.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace halvane::testing {

struct DrawnText {
  bool bold = false;
  double size = 0;
  std::string colour;
  double x = 0;
  double y = 0;
  std::string text;  // still escaped, as it stands in the stream
};

// Every text operator of a content stream, in drawing order.
inline std::vector<DrawnText> drawnTexts(const std::string& stream) {
  static const std::regex op(R"(BT /F([12]) ([0-9.]+) Tf ([0-9. ]+) rg (-?[0-9.]+) (-?[0-9.]+) Td \((.*)\) Tj ET)");
  std::vector<DrawnText> out;
  std::istringstream lines(stream);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, op)) continue;
    out.push_back({m[1] == "2", std::stod(m[2]), m[3], std::stod(m[4]), std::stod(m[5]), m[6]});
  }
  return out;
}

inline std::vector<std::string> textsOf(const std::string& stream) {
  std::vector<std::string> out;
  for (const DrawnText& t : drawnTexts(stream)) out.push_back(t.text);
  return out;
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

inline CommandResult run(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.output.append(buf.data(), n);
  const int raw = ::pclose(pipe);
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// $HALVANE_ARTIFACTS/report, or test-artifacts/report in the source tree.
inline std::filesystem::path artifactDir() {
  const char* env = std::getenv("HALVANE_ARTIFACTS");
  std::filesystem::path dir = env != nullptr && *env != '\0' ? std::filesystem::path(env)
                                                             : std::filesystem::path(HALVANE_SOURCE_DIR) / "test-artifacts";
  dir /= "report";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace halvane::testing
