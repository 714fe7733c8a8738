#pragma once
// The gate in front of every response: the request must be addressed to our own loopback
// host and port, and every answer that passes carries the fixed browser-hardening headers.
#include <functional>
#include <string>
#include <string_view>

#include "host/http_server.h"

namespace halvane::host {

// The five headers set on every response that passed the host check, in the order they are sent.
struct HeaderPair {
  std::string_view name;
  std::string_view value;
};
inline constexpr HeaderPair kSecurityHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
    {"Content-Security-Policy",
     "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
     "script-src 'self' 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
     "base-uri 'none'; form-action 'self'"},
};

// A plain-text refusal: the message and a newline, text/plain and nosniff.
HttpResponse plainText(int status, std::string_view message);

// Sets a header, replacing an earlier one of the same name (names compare case-insensitively).
void setHeader(HttpResponse& response, std::string_view name, std::string_view value);

// Equal length first, then every byte compared without stopping early. An empty secret never
// matches, so a token that failed to initialise cannot be "guessed" by sending nothing.
bool secretsEqual(std::string_view given, std::string_view expected);

// True when the request carries exactly one Host header equal to "127.0.0.1:" + port.
// A browser sends the host it resolved; anything else (a DNS name pointing at us, "localhost",
// a missing port) means the page was not loaded from our own origin.
bool hostAllowed(const HttpRequestHead& head, std::string_view port);

// The request path without query, percent-decoded. Empty when the target is not a path
// (asterisk or authority form) or its escapes are malformed.
std::string requestPath(std::string_view target);

// Applies the gate around `inner`: refuses foreign hosts with 403 "Invalid host" (only the two
// plain-text headers), otherwise answers with inner's response under the security headers.
// The response's own headers win over the defaults (a download may tighten Cache-Control).
HttpResponse securityHeaders(std::string_view port, const HttpRequest& request,
                             const std::function<HttpResponse(const HttpRequest&)>& inner);

}  // namespace halvane::host
