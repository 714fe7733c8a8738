/*
 * Answers page requests from the embedded file table. serveWeb handles the start page first,
 * adding the bootstrap script to it; other paths are cleaned, stripped of their leading slash and
 * looked up by name. A file goes out only if it is in the table and contentTypeFor knows its
 * extension, and the remaining cases end in the same 404, so the client cannot tell them apart.
 */
#include "host/web_assets.h"

#include <vector>

#include "host/security.h"
#include "util/embedded_files.h"

namespace halvane::host {
namespace {

constexpr std::string_view kNotFound = "404 page not found";
// The catalog reaches the page through get_state and catalog.js; the raw document stays private.
constexpr std::string_view kRefusedFile = "catalog.json";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Works element by element with a stack of views into `path`. "/a/../../b" pushes "a", pops it,
// drops the second climb because the path is rooted, and gives "/b"; the relative "../b" stays
// "../b".
std::string cleanWindowsPath(std::string_view path) {
  const bool rooted = !path.empty() && isSeparator(path.front());
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && isSeparator(path[i])) ++i;
    std::size_t start = i;
    while (i < path.size() && !isSeparator(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    // A trailing separator leaves an empty last element, so "/a/" comes back as "/a".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path keeps the climb; a rooted one cannot climb
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  // Only a relative path can end up empty, as "a/.." does; a rooted one still has its slash.
  if (out.empty()) out = ".";
  return out;
}

std::optional<std::string_view> contentTypeFor(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = fileName.substr(dot);
  if (ext.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  // The comparison is exact, so ".JS" gets no type. HTML is left out as well: the start page sets
  // its own type in serveWeb.
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".png") return "image/png";
  return std::nullopt;
}

std::string withBootstrap(std::string_view page) {
  constexpr std::string_view closeHead = "</head>";
  // The second half of the page begins at the tag itself, so the script becomes the last thing
  // inside the head.
  std::size_t at = page.find(closeHead);
  if (at == std::string_view::npos) return std::string(page);
  std::string out;
  out.reserve(page.size() + kBootstrapScript.size());
  out.append(page.substr(0, at));
  out.append(kBootstrapScript);
  out.append(page.substr(at));
  return out;
}

HttpResponse serveWeb(const HttpRequest& request, std::string_view path) {
  // HEAD is refused along with the other methods.
  if (request.method != "GET") return plainText(405, "Method not allowed");

  // This must come before the general lookup, where "index.html" would end in a 404 for want of a
  // content type.
  if (path == "/" || path == "/index.html") {
    auto page = util::embeddedFile("index.html");
    if (!page) return plainText(500, "Application resources unavailable");
    HttpResponse response;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    response.body = withBootstrap(*page);
    return response;
  }

  // Files are addressed without the folder name.
  if (path.starts_with("/web/")) return plainText(404, kNotFound);

  std::string cleaned = cleanWindowsPath(path);
  // This matches two dots anywhere, so a file named "a..b.js" could not be served either.
  if (cleaned.find("..") != std::string::npos) return plainText(404, kNotFound);
  // The embedded table is keyed by the names inside web/, so the folder prefix is implied.
  std::string_view name = cleaned;
  if (name.starts_with('/')) name.remove_prefix(1);
  // Comparing after cleaning lets spellings such as "/./catalog.json" meet the same refusal.
  if (name == kRefusedFile) return plainText(404, kNotFound);

  auto bytes = util::embeddedFile(name);
  if (!bytes) return plainText(404, kNotFound);
  auto type = contentTypeFor(name);
  if (!type) return plainText(404, kNotFound);

  HttpResponse response;
  response.headers.emplace_back("Content-Type", std::string(*type));
  response.body.assign(bytes->data(), bytes->size());
  return response;
}

}  // namespace halvane::host
