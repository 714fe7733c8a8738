// The loopback HTTP/1.1 server on Boost.Beast.
//
// Threads: one accept thread (the listener's io_context) and one thread per connection, each
// running an io_context of its own, so a slow request (a PDF, a large restore) never holds up
// another connection. The router is called synchronously on the connection's thread.
//
// Connection states: "idle" while waiting for the first byte of the next request (closed at once
// by shutdown), "active" from that byte until the response has been written (shutdown lets it
// finish, then closes instead of keeping it alive).
//
// Capacity: a full server makes room for a new connection by closing the least recently used one
// that is not in the middle of a request (see HttpLimits). Without that, any local process could
// lock the page out by holding enough idle connections open. The choice is made on the accept
// thread and carried out on the chosen connection's own: one that has begun or finished a step of
// a request in between is left alone, so a request is either answered or never handled, and the
// server is briefly over its cap instead.
#include "host/http_server.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/platform.h"
#include "util/text.h"

namespace halvane::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
  for (const auto& [n, v] : items) {
    if (util::equalsIgnoreCase(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

int HttpHeaders::count(std::string_view name) const {
  int c = 0;
  for (const auto& [n, v] : items) {
    if (util::equalsIgnoreCase(n, name)) ++c;
  }
  return c;
}

namespace {

// Runs an io_context until it has no more work. A handler that throws (an allocation that
// fails, a header Beast refuses to write) must not end the process through std::terminate: the
// failed piece of work is dropped, `onThrow` cleans up, and the loop goes on.
template <class OnThrow>
void runGuarded(asio::io_context& ctx, OnThrow onThrow) {
  for (;;) {
    try {
      ctx.run();
      return;
    } catch (...) {
      try {
        onThrow();
      } catch (...) {
      }
    }
  }
}

class LoopbackListener final : public Listener {
 public:
  asio::io_context ctx;
  tcp::acceptor acceptor{ctx};
  unsigned short port_ = 0;

  std::string address() const override { return "127.0.0.1:" + std::to_string(port_); }
  unsigned short port() const override { return port_; }
  void close() override {
    boost::system::error_code ec;
    acceptor.close(ec);
  }
};

struct Connection;

// State shared by the accept loop and every connection; outlives both through shared_ptr.
struct Shared {
  Router router;
  HttpLimits limits;
  std::atomic<bool> shuttingDown{false};
  std::mutex mu;
  std::condition_variable allDone;
  std::list<std::shared_ptr<Connection>> connections;  // guarded by mu
};

// What the accept thread may learn about a connection when it looks for one to close.
enum class Phase { waiting, reading, handling, writing };

std::int64_t nowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

struct Connection : std::enable_shared_from_this<Connection> {
  // Written on the connection's thread, read by the accept thread under Shared::mu.
  std::atomic<Phase> phase{Phase::waiting};
  std::atomic<std::uint64_t> step{0};  // counts phase changes: tells "still as chosen" from "moved on"
  std::atomic<std::int64_t> lastUsed{nowTicks()};
  std::atomic<bool> trusted{false};  // some request on it carried the session token
  std::atomic<bool> evicted{false};  // chosen to make room; its close is on the way

  std::shared_ptr<asio::io_context> ctxOwner;  // the connection's own context, accepted into
  asio::io_context& ctx;
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  asio::steady_timer idleTimer{ctx};
  std::chrono::steady_clock::time_point lingerUntil;
  std::array<char, 16384> drain{};
  std::shared_ptr<Shared> shared;
  std::optional<http::request_parser<http::string_body>> parser;
  bool idle = true;     // only touched on the connection's own thread
  bool firstRequest = true;
  std::thread thread;

  // `socket` was accepted straight into `context`, so the connection runs entirely on its own.
  Connection(std::shared_ptr<asio::io_context> context, tcp::socket&& socket, std::shared_ptr<Shared> s)
      : ctxOwner(std::move(context)), ctx(*ctxOwner), stream(std::move(socket)), shared(std::move(s)) {
    platform::keepSocketFromChildProcesses(stream.socket().native_handle());
  }

  void setPhase(Phase p) {
    phase = p;
    ++step;
  }

  void close() {
    boost::system::error_code ec;
    idleTimer.cancel();
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream.socket().close(ec);
  }

  // Closing a socket that still holds unread request bytes makes the kernel send a reset, which
  // can destroy the response before the client has read it (a refused upload would then look like
  // a broken connection). So after the last response: stop sending, discard what the client still
  // sends for a little while, then close.
  void lingerClose() {
    boost::system::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    idle = true;  // nothing more to answer: shutdown may close it at once
    setPhase(Phase::waiting);
    buffer.clear();
    lingerUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    discard();
  }

  void discard() {
    auto left = lingerUntil - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return close();
    stream.expires_after(left);
    stream.async_read_some(asio::buffer(drain), [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->discard();
    });
  }

  // The handlers below are posted from other threads. They hold the connection weakly: one posted
  // after the connection's loop has ended is never run, and a strong reference inside the
  // context the connection owns would keep both alive for good.

  // Called from another thread by shutdown(): closes an idle connection at once and makes an
  // active one close once its response is written.
  void closeIfIdle() {
    asio::post(ctx, [weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->idle) self->close();
    });
  }

  // Past shutdown's deadline: closes whatever the connection is doing.
  void forceClose() {
    asio::post(ctx, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->close();
    });
  }

  // Called from the accept thread for a connection chosen to make room while it was at `chosenAt`.
  // The choice was made from another thread: by the time this runs, the connection may have read
  // and handled a new request, and closing now would throw its answer away. So it closes only if
  // nothing happened since; otherwise it stays (the server is one over its cap until a
  // connection ends) and may be chosen again later.
  void evict(std::uint64_t chosenAt) {
    asio::post(ctx, [weak = weak_from_this(), chosenAt] {
      auto self = weak.lock();
      if (!self) return;
      if (self->step == chosenAt) return self->close();
      self->evicted = false;
    });
  }

  void waitForRequest() {
    if (shared->shuttingDown) return close();
    idle = true;
    setPhase(Phase::waiting);
    lastUsed = nowTicks();
    // A new connection gets the header time-out from the start; a kept-alive one the idle limit.
    if (buffer.size() > 0) return readHeader();  // a pipelined request is already here
    // The stream's own time-out covers only its reads, so the wait for the first byte gets a timer.
    idleTimer.expires_after(firstRequest ? shared->limits.headerTimeout : shared->limits.idleTimeout);
    idleTimer.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec && self->idle) self->close();
    });
    stream.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
      self->idleTimer.cancel();
      if (ec) return self->close();
      self->readHeader();
    });
  }

  void readHeader() {
    idle = false;
    setPhase(Phase::reading);
    lastUsed = nowTicks();
    firstRequest = false;
    stream.expires_after(shared->limits.headerTimeout);
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(shared->limits.headerLimit));
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t bytes) {
                              self->onHeader(ec, bytes);
                            });
  }

  void onHeader(boost::system::error_code ec, std::size_t headerBytes) {
    if (ec) {
      // Time-outs and a vanished peer just end the connection; a broken or oversized request
      // gets a plain 400 first.
      if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == asio::error::eof ||
          ec == asio::error::connection_reset || ec == asio::error::operation_aborted ||
          ec == asio::error::bad_descriptor) {
        return close();
      }
      return writeBadRequest();
    }
    // The parser's own limit applies to the request line and to the fields separately, so a
    // header of up to about twice the limit could pass it; the whole header is held to it here.
    if (headerBytes > shared->limits.headerLimit) return writeBadRequest();
    stream.expires_never();
    const auto& msg = parser->get();
    // The only framings this server reads are a length and plain chunked coding. Anything else
    // (an unknown or stacked coding, two Transfer-Encoding fields) would leave the body to be
    // parsed as the next request, so the request is refused and the connection closed.
    int codings = 0;
    bool plainChunked = false;
    for (const auto& field : msg) {
      if (field.name() != http::field::transfer_encoding) continue;
      ++codings;
      plainChunked = util::equalsIgnoreCase(util::trimSpace(std::string_view(field.value())), "chunked");
    }
    if (codings > 0 && (codings != 1 || !plainChunked || msg.count(http::field::content_length) > 0)) {
      return writeBadRequest();
    }
    auto request = std::make_shared<HttpRequest>();
    request->method = std::string(msg.method_string());
    request->target = std::string(msg.target());
    for (const auto& field : msg) {
      request->headers.items.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    try {
      if (!trusted && shared->router.trusted && shared->router.trusted(*request)) trusted = true;
    } catch (...) {
    }

    std::size_t limit = 0;
    try {
      limit = shared->router.bodyLimit ? shared->router.bodyLimit(*request) : 0;
    } catch (...) {
      return writeResponse(internalError(), false);
    }
    bool hasBody = parser->chunked() || (parser->content_length() && *parser->content_length() > 0);
    if (!hasBody || parser->is_done()) return handle(request, false);
    if (limit == 0) return handle(request, true);  // the body is never read: close afterwards
    // A declared length past the limit fails before a byte is read: the body reader would
    // otherwise reserve the declared size up front (any number the client likes) and read it all.
    if (parser->content_length() && *parser->content_length() > limit) {
      request->bodyTooLarge = true;
      return handle(request, true);
    }

    if (auto expect = request->headers.get("Expect"); expect && util::equalsIgnoreCase(*expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      boost::system::error_code wec;
      asio::write(stream.socket(), asio::buffer(kContinue.data(), kContinue.size()), wec);
      if (wec) return close();
    }
    // Read one byte past the limit so "exactly the limit" and "over it" can be told apart.
    std::uint64_t readLimit = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    parser->body_limit(readLimit);
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this(), request, limit](boost::system::error_code rec, std::size_t) {
                       if (rec == http::error::body_limit) {
                         std::string& body = self->parser->get().body();
                         if (body.size() > limit) body.resize(limit);
                         request->body = std::move(body);
                         request->bodyTooLarge = true;
                         return self->handle(request, true);
                       }
                       // A vanished peer just ends the connection; a body that breaks its own
                       // framing (a chunk size that overflows, a bad chunk line) gets a 400.
                       if (rec == http::error::end_of_stream || rec == http::error::partial_message ||
                           rec == asio::error::eof || rec == asio::error::connection_reset ||
                           rec == asio::error::operation_aborted || rec == asio::error::bad_descriptor ||
                           rec == beast::error::timeout) {
                         return self->close();
                       }
                       if (rec) return self->writeBadRequest();
                       request->body = std::move(self->parser->get().body());
                       if (request->body.size() > limit) {
                         request->body.resize(limit);
                         request->bodyTooLarge = true;
                         return self->handle(request, true);
                       }
                       self->handle(request, false);
                     });
  }

  static HttpResponse internalError() {
    HttpResponse r;
    r.status = 500;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = "Internal Server Error\n";
    r.close = true;
    return r;
  }

  void handle(const std::shared_ptr<HttpRequest>& request, bool mustClose) {
    setPhase(Phase::handling);
    HttpResponse response;
    try {
      response = shared->router.handle ? shared->router.handle(*request) : HttpResponse{404, {}, "", false};
    } catch (...) {
      response = internalError();
    }
    bool keepAlive = parser->get().keep_alive() && !mustClose && !response.close && !request->bodyTooLarge;
    writeResponse(std::move(response), keepAlive, request->method == "HEAD");
  }

  void writeBadRequest() {
    HttpResponse r;
    r.status = 400;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    r.body = "400 Bad Request\n";
    writeResponse(std::move(r), false);
  }

  static constexpr std::size_t kMaxHeaderValue = 8192;

  void writeResponse(HttpResponse response, bool keepAlive, bool head = false) {
    idle = false;
    setPhase(Phase::writing);
    auto res = std::make_shared<http::response<http::string_body>>();
    res->result(static_cast<unsigned>(response.status));
    res->version(11);
    for (auto& [name, value] : response.headers) {
      if (util::equalsIgnoreCase(name, "Content-Length") || util::equalsIgnoreCase(name, "Transfer-Encoding") ||
          util::equalsIgnoreCase(name, "Connection")) {
        continue;
      }
      // A header value never carries a line break (it would split the response) and stays
      // within what Beast writes; handlers that put file names into headers rely on this.
      std::string clean;
      clean.reserve(std::min<std::size_t>(value.size(), kMaxHeaderValue));
      for (char c : value) {
        if (clean.size() == kMaxHeaderValue) break;
        clean += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
      }
      res->insert(name, clean);
    }
    if (shared->shuttingDown) keepAlive = false;
    res->keep_alive(keepAlive);
    std::size_t length = response.body.size();
    if (!head) res->body() = std::move(response.body);
    res->content_length(length);
    http::async_write(stream, *res, [self = shared_from_this(), res, keepAlive](boost::system::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keepAlive) return self->lingerClose();
      self->waitForRequest();
    });
  }
};

class BeastServer final : public HttpServer {
 public:
  BeastServer(LoopbackListener& listener, Router router, HttpLimits limits)
      : listener_(listener), shared_(std::make_shared<Shared>()) {
    shared_->router = std::move(router);
    shared_->limits = limits;
  }

  ~BeastServer() override { shutdown(std::chrono::milliseconds(0)); }

  void start(std::function<void(const Error&)> onServeError) override {
    onServeError_ = std::move(onServeError);
    accept();
    acceptThread_ = std::thread([this] { runGuarded(listener_.ctx, [] {}); });
  }

  void shutdown(std::chrono::milliseconds deadline) override {
    if (stopped_.exchange(true)) return;
    auto until = std::chrono::steady_clock::now() + deadline;
    shared_->shuttingDown = true;
    // Stop accepting: closing the socket also refuses connections still in the kernel's queue.
    asio::post(listener_.ctx, [this] { listener_.close(); });
    if (acceptThread_.joinable()) acceptThread_.join();

    std::unique_lock lock(shared_->mu);
    for (auto& c : shared_->connections) c->closeIfIdle();
    shared_->allDone.wait_until(lock, until, [&] { return shared_->connections.empty(); });
    // Past the deadline: close whatever is left. A handler still running finishes its work (a
    // store write is never cut in half), its response then fails to write and the thread ends.
    for (auto& c : shared_->connections) c->forceClose();
    shared_->allDone.wait(lock, [&] { return shared_->connections.empty(); });
    lock.unlock();
    joinFinished(true);
  }

 private:
  void accept() {
    auto context = std::make_shared<asio::io_context>();
    listener_.acceptor.async_accept(*context, [this, context](boost::system::error_code ec, tcp::socket socket) {
      if (ec) {
        if (shared_->shuttingDown || ec == asio::error::operation_aborted) return;
        // Running out of descriptors or memory is passing: wait a moment and accept again.
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory || ec == asio::error::connection_aborted) {
          auto timer = std::make_shared<asio::steady_timer>(listener_.ctx, std::chrono::milliseconds(100));
          timer->async_wait([this, timer](boost::system::error_code) {
            if (!shared_->shuttingDown) accept();
          });
          return;
        }
        if (onServeError_) onServeError_(makeError(ec.message()));
        return;
      }
      if (shared_->shuttingDown) return;
      joinFinished(false);
      // A burst of connections (any local process can open them) must not exhaust threads or
      // memory, nor lock the page out: a full server closes an older connection to make room,
      // and refuses the new one only when every connection is in the middle of a request.
      if (!makeRoom()) {
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        try {
          startConnection(context, std::move(socket));
        } catch (const std::exception&) {
          // No thread or memory for this one: it is dropped, the server goes on.
          boost::system::error_code ignored;
          socket.close(ignored);
        }
      }
      accept();
    });
  }

  // Closes one connection when the new one would exceed the cap or the anonymous share; false
  // when no connection can be closed (all of them are busy), and the new one must be refused.
  bool makeRoom() {
    const std::size_t cap = std::max<std::size_t>(shared_->limits.maxConnections, 1);
    const std::size_t reserve = std::min(shared_->limits.trustedReserve, cap - 1);
    std::shared_ptr<Connection> victim;
    std::uint64_t chosenAt = 0;
    {
      std::lock_guard lock(shared_->mu);
      std::size_t open = 0, anonymous = 0;
      for (const auto& c : shared_->connections) {
        if (c->evicted) continue;
        ++open;
        if (!c->trusted) ++anonymous;
      }
      // The new connection is anonymous until it shows the token.
      const bool overShare = anonymous + 1 > cap - reserve;
      if (open + 1 <= cap && !overShare) return true;
      for (const auto& c : shared_->connections) {
        if (c->evicted) continue;
        // The step is read before the phase: a change in between shows as a changed step, and the
        // connection then stays.
        std::uint64_t at = c->step;
        Phase p = c->phase;
        // A handler is never cut off; a trusted connection only goes while it waits between requests.
        if (p == Phase::handling || (c->trusted && p != Phase::waiting)) continue;
        if (overShare && c->trusted) continue;
        if (!victim || (victim->trusted && !c->trusted) ||
            (victim->trusted == c->trusted && c->lastUsed < victim->lastUsed)) {
          victim = c;
          chosenAt = at;
        }
      }
      if (!victim) return false;
      victim->evicted = true;
    }
    victim->evict(chosenAt);
    return true;
  }

  void startConnection(const std::shared_ptr<asio::io_context>& context, tcp::socket socket) {
    auto conn = std::make_shared<Connection>(context, std::move(socket), shared_);
    {
      std::lock_guard lock(shared_->mu);
      shared_->connections.push_back(conn);
    }
    struct Unlist {  // if the thread cannot be started, the connection must not stay listed
      Shared& shared;
      std::shared_ptr<Connection>* conn;
      ~Unlist() {
        if (!conn) return;
        std::lock_guard lock(shared.mu);
        shared.connections.remove(*conn);
        shared.allDone.notify_all();
      }
    } unlist{*shared_, &conn};
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Shared> weakShared = shared_;
    std::thread t([conn, done, shared = shared_]() mutable {
      asio::post(conn->ctx, [conn] { conn->waitForRequest(); });
      runGuarded(conn->ctx, [&conn] { conn->close(); });
      {
        std::lock_guard lock(shared->mu);
        shared->connections.remove(conn);
      }
      conn.reset();
      done->store(true);
      shared->allDone.notify_all();
    });
    unlist.conn = nullptr;
    std::lock_guard lock(threadsMu_);
    threads_.push_back({std::move(t), done});
  }

  void joinFinished(bool all) {
    std::lock_guard lock(threadsMu_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (all || it->done->load()) {
        if (it->thread.joinable()) it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  LoopbackListener& listener_;
  std::shared_ptr<Shared> shared_;
  std::function<void(const Error&)> onServeError_;
  std::thread acceptThread_;
  std::atomic<bool> stopped_{false};
  std::mutex threadsMu_;
  std::list<Worker> threads_;
};

}  // namespace

Result<std::unique_ptr<Listener>> listenLoopback() {
  auto listener = std::make_unique<LoopbackListener>();
  boost::system::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
  listener->acceptor.open(endpoint.protocol(), ec);
  if (!ec) platform::keepSocketFromChildProcesses(listener->acceptor.native_handle());
  if (!ec) listener->acceptor.bind(endpoint, ec);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen tcp 127.0.0.1:0: " + ec.message());
  listener->port_ = listener->acceptor.local_endpoint(ec).port();
  if (ec) return fail("listen tcp 127.0.0.1:0: " + ec.message());
  return std::unique_ptr<Listener>(std::move(listener));
}

std::unique_ptr<HttpServer> makeHttpServer(Listener& listener, Router router, HttpLimits limits) {
  return std::make_unique<BeastServer>(static_cast<LoopbackListener&>(listener), std::move(router), limits);
}

}  // namespace halvane::host
