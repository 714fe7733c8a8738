#pragma once
// Serves the embedded web application. Files come only from the table compiled into the
// program, never from the disk, so no request path can reach anything outside it.
#include <optional>
#include <string>
#include <string_view>

#include "host/http_server.h"

namespace halvane::host {

// Inserted before the first </head> of the start page: hands the session token from the
// address fragment to the page and then removes it from the address bar and history.
inline constexpr std::string_view kBootstrapScript =
    "<script>window.OASIS_NATIVE=true;window.OASIS_SESSION=new URLSearchParams("
    "location.hash.slice(1)).get(\"session\")||\"\";history.replaceState(null,\"\","
    "location.pathname+location.search);</script>";

// Cleans a request path the way a Windows path is cleaned: "/" and "\" both separate,
// repeated separators collapse, "." goes, ".." takes the element before it (and is dropped at
// the root). Separators come back as "/".
std::string cleanWindowsPath(std::string_view path);

// The Content-Type served for a file name, or nothing when files of that kind are never served.
std::optional<std::string_view> contentTypeFor(std::string_view fileName);

// The start page with the bootstrap script before its first </head> (unchanged without one).
std::string withBootstrap(std::string_view page);

// The handler for every path outside /api/. `path` is the decoded request path.
HttpResponse serveWeb(const HttpRequest& request, std::string_view path);

}  // namespace halvane::host
