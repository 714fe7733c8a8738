/*
 * Checks that a request names this loopback host, turns its target into a decoded path, and puts
 * the fixed headers on the answer. securityHeaders drives the flow: hostAllowed runs first, the
 * inner handler runs only if it passes, and the handler's answer is then rebuilt on top of the
 * defaults. hostAllowed and requestPath split absolute-form targets with the same helper, so the
 * authority that is checked and the path that is served come from one reading. Nothing here keeps
 * state between calls.
 */
#include "host/security.h"

#include <cstddef>
#include <exception>

#include "util/text.h"

namespace halvane::host {
namespace {

// Yields 0 to 15, or -1 for any other character, so callers must test the sign before combining
// digits.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits an absolute-form target ("http://host:port/path") into its authority and the rest.
// Returns false for every other form.
bool splitAbsolute(std::string_view target, std::string_view& authority, std::string_view& rest) {
  constexpr std::string_view scheme = "http://";
  if (target.size() < scheme.size() || !util::equalsIgnoreCase(target.substr(0, scheme.size()), scheme)) return false;
  std::string_view after = target.substr(scheme.size());
  std::size_t slash = after.find_first_of("/?");
  authority = after.substr(0, slash);
  rest = slash == std::string_view::npos ? std::string_view("/") : after.substr(slash);
  return true;
}

}  // namespace

HttpResponse plainText(int status, std::string_view message) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.body.reserve(message.size() + 1);
  response.body.append(message);
  response.body.push_back('\n');
  return response;
}

void setHeader(HttpResponse& response, std::string_view name, std::string_view value) {
  for (auto& [n, v] : response.headers) {
    if (util::equalsIgnoreCase(n, name)) {
      v.assign(value);
      return;
    }
  }
  response.headers.emplace_back(std::string(name), std::string(value));
}

bool secretsEqual(std::string_view given, std::string_view expected) {
  if (expected.empty() || given.size() != expected.size()) return false;
  // Each XOR is zero only for equal bytes and OR never clears a bit, so one mismatch anywhere
  // leaves diff nonzero to the end.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(given[i]) ^
                                              static_cast<unsigned char>(expected[i])));
  }
  // Read the accumulator through a volatile so the loop cannot be turned into an early exit.
  volatile unsigned char result = diff;
  return result == 0;
}

bool hostAllowed(const HttpRequestHead& head, std::string_view port) {
  if (port.empty() || head.headers.count("Host") != 1) return false;
  std::string expected = "127.0.0.1:";
  expected.append(port);
  auto host = head.headers.get("Host");
  if (!host || *host != expected) return false;
  // An absolute-form target names the host itself and takes precedence over the header.
  std::string_view authority, rest;
  if (splitAbsolute(head.target, authority, rest) && authority != expected) return false;
  return true;
}

std::string requestPath(std::string_view target) {
  std::string_view authority, rest;
  if (splitAbsolute(target, authority, rest)) target = rest;
  if (target.empty() || target.front() != '/') return {};
  // The query is cut before decoding, so an escaped question mark stays in the path: "/a%3Fb"
  // becomes "/a?b".
  std::string_view raw = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path.push_back(raw[i]);
      continue;
    }
    // Both digits must exist: in "/%4" the percent sits at 1 and the size is 3, so 1 + 2 >= 3
    // refuses it.
    if (i + 2 >= raw.size()) return {};
    int hi = hexDigit(raw[i + 1]);
    int lo = hexDigit(raw[i + 2]);
    if (hi < 0 || lo < 0) return {};
    // Decoding happens once: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%252F" comes out as the
    // text "%2F".
    path.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return path;
}

HttpResponse securityHeaders(std::string_view port, const HttpRequest& request,
                             const std::function<HttpResponse(const HttpRequest&)>& inner) {
  if (!hostAllowed(request, port)) return plainText(403, "Invalid host");
  HttpResponse answer;
  // A handler that throws becomes a 500 here, before the headers are added, so that answer carries
  // them too.
  try {
    answer = inner(request);
  } catch (const std::exception&) {
    answer = plainText(500, "Internal server error");
  } catch (...) {
    answer = plainText(500, "Internal server error");
  }
  // The answer is rebuilt field by field; a field added to HttpResponse has to be copied here or
  // it is lost.
  HttpResponse out;
  out.status = answer.status;
  out.close = answer.close;
  out.body = std::move(answer.body);
  // Defaults go in first so that setHeader can overwrite them in place, keeping their order. A
  // name that the inner answer repeats ends up once, with its last value.
  for (const auto& h : kSecurityHeaders) out.headers.emplace_back(std::string(h.name), std::string(h.value));
  for (const auto& [name, value] : answer.headers) setHeader(out, name, value);
  return out;
}

}  // namespace halvane::host
