#pragma once
// How much work a load test does. Under AddressSanitizer an unoptimised, instrumented build runs
// every store rewrite some twenty times slower; the properties the load tests check (nothing
// lost, nothing interleaved) do not need the full count, so they run a smaller one there.
namespace halvane::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// `full` normally, `reduced` under a sanitizer.
constexpr int scaledCount(int full, int reduced) { return kUnderSanitizer ? reduced : full; }

}  // namespace halvane::testing
