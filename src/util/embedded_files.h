#pragma once
// The files of web/, compiled into the program (the build generates embedded_web.cpp). The
// program never reads web/ from the disk at run time. Names are the bare file names of web/
// ("index.html", "catalog.json"). Read-only data: safe from every thread.
#include <optional>
#include <span>
#include <string_view>

namespace halvane::util {

// The bytes of an embedded file, or nothing when no file has that exact name.
std::optional<std::string_view> embeddedFile(std::string_view name);

// Every embedded name, in ascending byte order.
std::span<const std::string_view> embeddedFileNames();

}  // namespace halvane::util
