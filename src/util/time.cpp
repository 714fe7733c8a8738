/*
 * Formats clock times as UTC text and checks whether a text has that kind of form. Both formatters
 * go through wholeSeconds, which returns the date and time without a zone and hands back the
 * leftover nanoseconds; the caller drops or appends these and adds the "Z". isRfc3339 stands
 * apart: it tests fixed positions up to the seconds, then moves a cursor over the fraction and the
 * zone, and computes no time.
 */
#include "util/time.h"

#include <cstdio>

namespace halvane::util {
namespace {

// Whole seconds text plus the nanoseconds inside the second. Floors toward the past so a time
// before 1970 still gives a non-negative fraction.
std::string wholeSeconds(std::chrono::system_clock::time_point t, long long& nanos) {
  using namespace std::chrono;
  auto ns = time_point_cast<nanoseconds>(t);
  // For 0.25 s before 1970 this gives second -1 and 750000000 ns, written as 23:59:59.75; a plain
  // cast would give second 0 and a negative fraction.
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
  // A nonzero value has a nonzero digit among its nine, so dropping zeros stops before the dot:
  // 120000000 becomes ".120000000", then ".12".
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

namespace halvane::util {
namespace {

// Reads `n` digits at `pos` into `out`; false when any is not a digit or the text is too short.
bool digits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

bool isRfc3339(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The separators are indexed directly, so the length test must stand before text[4]; only digits
  // checks its own bounds.
  if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return false;
  }
  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // ok() knows leap years: 2024-02-29 passes and 2023-02-29 does not.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return false;
  std::size_t pos = 19;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos == text.size()) return false;
  if (text[pos] == 'Z') return pos + 1 == text.size();
  if (text[pos] != '+' && text[pos] != '-') return false;
  int offHour = 0, offMinute = 0;
  // Two digits prove only that the text reaches pos + 3, so the colon's own position needs a
  // bounds test before it is read.
  if (!digits(text, pos + 1, 2, offHour) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
      !digits(text, pos + 4, 2, offMinute)) {
    return false;
  }
  return pos + 6 == text.size() && offHour <= 23 && offMinute <= 59;
}

}  // namespace halvane::util
