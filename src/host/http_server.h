#pragma once
// The loopback HTTP/1.1 server. It knows nothing about the program: start-up hands it a Router
// (the security gate, the dispatcher and the asset server) and an already-bound listener; the
// server reads requests within the limits below, asks the router how much body it may read,
// and writes whatever the router answers.
//
// Limits: 10 s to read a request header, 30 s idle on a kept-alive connection, 16,384 bytes of
// request header. No overall read or write timeout. A header over the limit or a malformed
// request is answered 400 (plain text) and the connection closed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace halvane::host {

// Ordered list of header fields as received; lookups are case-insensitive (ASCII).
struct HttpHeaders {
  std::vector<std::pair<std::string, std::string>> items;
  // The first field with this name.
  std::optional<std::string_view> get(std::string_view name) const;
  // How many fields have this name.
  int count(std::string_view name) const;
};

struct HttpRequestHead {
  std::string method;
  std::string target;
  HttpHeaders headers;
};

struct HttpRequest : HttpRequestHead {
  std::string body;           // at most the limit chosen by Router::bodyLimit
  bool bodyTooLarge = false;  // the body went past the limit: `body` holds what was read and the
                              // server closes the connection after the response
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // written in this order
  std::string body;
  bool close = false;  // close the connection after writing
};

struct Router {
  // Called once the header has been read, before any body byte. 0: do not read the body (the
  // server closes the connection afterwards if a body was announced).
  std::function<std::size_t(const HttpRequestHead&)> bodyLimit;
  // The whole response. Called on the connection's own thread; must be thread-safe. An escaping
  // exception is answered with a plain 500 and the connection closed.
  std::function<HttpResponse(const HttpRequest&)> handle;
  // Whether a request proves it comes from the program's own page (it carries the session
  // token). A connection that carried one is kept over anonymous ones when the server is full.
  // Empty: no request is trusted. Called on the connection's thread.
  std::function<bool(const HttpRequestHead&)> trusted;
};

struct HttpLimits {
  std::chrono::milliseconds headerTimeout{10'000};
  std::chrono::milliseconds idleTimeout{30'000};
  std::size_t headerLimit = 16'384;
  // At most this many open connections (one thread each). When a new connection finds the server
  // full, the least recently used connection that is not in the middle of a request is closed to
  // make room; anonymous connections go before trusted ones, and they may together hold at most
  // maxConnections - trustedReserve, so the page always finds room however many connections
  // another local process holds open.
  std::size_t maxConnections = 256;
  std::size_t trustedReserve = 64;
};

// A TCP listener bound to 127.0.0.1 with an OS-chosen port (IPv4 only).
class Listener {
 public:
  virtual ~Listener() = default;
  // "127.0.0.1:<port>"
  virtual std::string address() const = 0;
  virtual unsigned short port() const = 0;
  // Closes the listening socket (idempotent).
  virtual void close() = 0;
};

// Opens the listener on "127.0.0.1:0". Error: the system's text (start-up adds its prefix).
Result<std::unique_ptr<Listener>> listenLoopback();

class HttpServer {
 public:
  virtual ~HttpServer() = default;
  // Starts the accept loop on a thread of its own; each connection is served on its own thread.
  // `onServeError` is called (once, from the server's thread) when serving stops for any reason
  // other than shutdown(). The listener must stay alive until shutdown() returns.
  virtual void start(std::function<void(const Error&)> onServeError) = 0;
  // Stops accepting, closes idle connections, waits for requests in progress until `deadline`
  // from now, then closes whatever is left and joins every thread. Idempotent.
  virtual void shutdown(std::chrono::milliseconds deadline) = 0;
};

std::unique_ptr<HttpServer> makeHttpServer(Listener& listener, Router router, HttpLimits limits = {});

}  // namespace halvane::host
