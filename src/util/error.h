#pragma once
// Errors are values. An Error carries a kind that callers branch on (never its text) and the
// user-facing message exactly as the program shows it; wrap() prefixes context and keeps the
// cause's kind and text ("load question catalog: <cause>").
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace halvane {

enum class ErrorKind {
  invalidInput,  // the caller's input is wrong (the default: most errors are about a request)
  notFound,      // a named record, file or entry does not exist
  corrupt,       // stored or uploaded data cannot be decoded
  io,            // the operating system failed a read, write, rename or lock
  refused,       // a rule or limit refuses the operation
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::invalidInput;
};

inline Error makeError(std::string message, ErrorKind kind = ErrorKind::invalidInput) {
  return Error{std::move(message), kind};
}

// "prefix" + cause.message with the cause's kind, e.g. wrap("create local data directory: ", e).
inline Error wrap(std::string_view prefix, const Error& cause) {
  return Error{std::string(prefix) + cause.message, cause.kind};
}
// The same with a new kind, where the context changes what the failure means.
inline Error wrap(std::string_view prefix, const Error& cause, ErrorKind kind) {
  return Error{std::string(prefix) + cause.message, kind};
}

template <class T>
using Result = std::expected<T, Error>;

// Result<void> helpers.
using Status = std::expected<void, Error>;
inline Status ok() { return {}; }
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::invalidInput) {
  return std::unexpected(Error{std::move(message), kind});
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace halvane
