#pragma once
// RFC 3339 times in UTC, the two forms the program stores:
//   rfc3339Seconds     "2026-12-21T02:14:51Z"              (record `updated`, package import times)
//   rfc3339Fractional  "2026-12-21T02:14:51.123456789Z"    (audit `when`, lab times): up to nine
//                      fraction digits, trailing zeros dropped, no dot at all on a whole second.
// Pure and thread-safe (no use of the C library's shared time buffers).
#include <chrono>
#include <string>

namespace halvane::util {

std::string rfc3339Seconds(std::chrono::system_clock::time_point t);
std::string rfc3339Fractional(std::chrono::system_clock::time_point t);

}  // namespace halvane::util
