#include "util/time.h"

#include <cstdio>

namespace halvane::util {
namespace {

// Whole seconds text plus the nanoseconds inside the second. Floors toward the past so a time
// before 1970 still gives a non-negative fraction.
std::string wholeSeconds(std::chrono::system_clock::time_point t, long long& nanos) {
  using namespace std::chrono;
  auto ns = time_point_cast<nanoseconds>(t);
  auto secs = floor<seconds>(ns);
  nanos = (ns - secs).count();
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd{days};
  hh_mm_ss<seconds> hms{secs - days};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

}  // namespace

std::string rfc3339Seconds(std::chrono::system_clock::time_point t) {
  long long nanos;
  return wholeSeconds(t, nanos) + "Z";
}

std::string rfc3339Fractional(std::chrono::system_clock::time_point t) {
  long long nanos;
  std::string out = wholeSeconds(t, nanos);
  if (nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

}  // namespace halvane::util
