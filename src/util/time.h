#pragma once
// RFC 3339 times in UTC, the two forms the program stores:
//   rfc3339Seconds     "2026-12-21T02:14:51Z"              (record `updated`, package import times)
//   rfc3339Fractional  "2026-12-21T02:14:51.123456789Z"    (audit `when`, lab times): up to nine
//                      fraction digits, trailing zeros dropped, no dot at all on a whole second.
// Pure and thread-safe (no use of the C library's shared time buffers).
#include <chrono>
#include <string>
#include <string_view>

namespace halvane::util {

std::string rfc3339Seconds(std::chrono::system_clock::time_point t);
std::string rfc3339Fractional(std::chrono::system_clock::time_point t);

// True when `text` is an RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS", optional fraction ("." and
// one or more digits), then "Z" or a "+HH:MM"/"-HH:MM" offset. Upper-case "T" and "Z" only; the
// day must exist in its month and year; hours 00-23, minutes and seconds 00-59.
bool isRfc3339(std::string_view text);

}  // namespace halvane::util
