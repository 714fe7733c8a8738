#pragma once
// Errors are values. An Error carries the user-facing message exactly as the program shows it;
// wrap() prefixes context and keeps the cause's text after it ("load question catalog: <cause>").
#include <expected>
#include <string>
#include <utility>

namespace halvane {

struct Error {
  std::string message;
};

inline Error makeError(std::string message) { return Error{std::move(message)}; }

// "prefix" + cause.message, e.g. wrap("create local data directory: ", e).
inline Error wrap(std::string_view prefix, const Error& cause) {
  return Error{std::string(prefix) + cause.message};
}

template <class T>
using Result = std::expected<T, Error>;

// Result<void> helpers.
using Status = std::expected<void, Error>;
inline Status ok() { return {}; }
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace halvane
