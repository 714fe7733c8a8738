#include "host/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "support/http_client.h"

namespace halvane::host {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::httpRequest;

// A server on a real loopback listener with a router the test controls.
class ServerTest : public ::testing::Test {
 protected:
  void start(HttpLimits limits = {}) {
    auto l = listenLoopback();
    ASSERT_TRUE(l) << l.error().message;
    listener_ = std::move(*l);
    Router router;
    router.bodyLimit = [this](const HttpRequestHead& head) -> std::size_t {
      if (head.target.rfind("/slow-head", 0) == 0) std::this_thread::sleep_for(slowHeadFor_);
      if (head.target.rfind("/nobody", 0) == 0) return 0;
      return bodyLimit_;
    };
    router.trusted = [](const HttpRequestHead& head) { return head.headers.get("X-Trusted") == "yes"; };
    router.handle = [this](const HttpRequest& req) {
      if (req.target == "/throw") throw std::runtime_error("boom");
      if (req.target == "/slow") std::this_thread::sleep_for(slowFor_);
      ++calls_;
      HttpResponse r;
      r.headers = {{"Content-Type", "text/plain"}, {"X-B", "2"}, {"X-A", "1"}};
      r.body = req.method + " " + req.target + " " + std::to_string(req.body.size()) +
               (req.bodyTooLarge ? " too-large" : "") + " host=" + std::string(req.headers.get("host").value_or("-"));
      // An answer larger than the socket buffers hold: writing it takes the client's reading.
      if (req.target.ends_with("/big")) r.body.append(kBigBody, 'b');
      return r;
    };
    server_ = makeHttpServer(*listener_, std::move(router), limits);
    server_->start([this](const Error& e) { serveError_ = e.message; });
  }
  void TearDown() override {
    if (server_) server_->shutdown(1s);
    EXPECT_EQ(serveError_, "");
  }
  int port() const { return listener_->port(); }

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<HttpServer> server_;
  std::size_t bodyLimit_ = 16;
  static constexpr std::size_t kBigBody = 8 << 20;
  std::chrono::milliseconds slowFor_{0};
  std::chrono::milliseconds slowHeadFor_{0};
  std::atomic<int> calls_{0};
  std::string serveError_;
};

TEST_F(ServerTest, AnswersAndKeepsConnectionsAlive) {
  start();
  EXPECT_EQ(listener_->address(), "127.0.0.1:" + std::to_string(port()));
  HttpConnection c(port());
  auto a = c.send("GET", "/one");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "GET /one 0 host=127.0.0.1:" + std::to_string(port()));
  // Headers in the router's order.
  ASSERT_GE(a.headers.size(), 3u);
  EXPECT_EQ(a.headers[0].first, "Content-Type");
  EXPECT_EQ(a.headers[1].first, "X-B");
  EXPECT_EQ(a.headers[2].first, "X-A");
  auto b = c.send("POST", "/two", {}, "hello");
  EXPECT_EQ(b.body.rfind("POST /two 5", 0), 0u);
  auto head = c.send("HEAD", "/three");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), std::to_string(std::string("HEAD /three 0 host=127.0.0.1:").size() +
                                                          std::to_string(port()).size()));
  auto d = c.send("GET", "/four");
  EXPECT_EQ(d.body.rfind("GET /four", 0), 0u);
}

TEST_F(ServerTest, HeaderLimitAndMalformedRequestsGet400AndClose) {
  const std::string kSmuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  start();
  {
    // Just under the limit is fine.
    HttpConnection c(port());
    auto r = c.send("GET", "/ok", {{"X-Pad", std::string(15'000, 'a')}});
    EXPECT_EQ(r.status, 200);
  }
  // The limit counts the whole header, request line and final empty line included.
  for (std::size_t total : {std::size_t{16'384}, std::size_t{16'385}}) {
    SCOPED_TRACE(total);
    const std::string head = "GET /exact HTTP/1.1\r\nHost: x\r\nX-Pad: ";
    HttpConnection conn(port());
    conn.sendRaw(head + std::string(total - head.size() - 4, 'a') + "\r\n\r\n");
    EXPECT_EQ(conn.readReply().status, total == 16'384 ? 200 : 400);
  }
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"header over 16 KiB", "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(17'000, 'a') + "\r\n\r\n"},
      {"garbage request line", "HELLO\r\n\r\n"},
      {"bad header line", "GET / HTTP/1.1\r\nno colon here\r\n\r\n"},
      {"bad content length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n"},
      // A body whose framing the server does not know must not be read as the next request.
      {"unknown transfer coding", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + kSmuggled},
      {"stacked transfer codings", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" + kSmuggled},
      {"compressed chunked body", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + kSmuggled},
      {"two transfer-encoding fields",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kSmuggled},
      {"transfer coding and length", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
      {"chunk size overflow", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFF\r\nx\r\n0\r\n\r\n"},
      {"chunk size not hexadecimal", "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nx\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection conn(port());
    conn.sendRaw(c.raw);
    auto r = conn.readReply();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(conn.closedByPeer());
  }
  EXPECT_EQ(calls_, 2) << "no broken request and no smuggled one reached the router";
  {
    // The one framing besides a length, in any letter case, is served.
    HttpConnection c(port());
    c.sendRaw("POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    auto r = c.readReply();
    EXPECT_EQ(r.body.rfind("POST /chunked 3 host", 0), 0u) << r.body;
  }
}

TEST_F(ServerTest, BodyLimitsAreEnforcedWhileReading) {
  start();
  {
    HttpConnection c(port());
    auto r = c.send("POST", "/exact", {}, std::string(16, 'x'));
    EXPECT_EQ(r.body.rfind("POST /exact 16 host", 0), 0u) << r.body;
    auto again = c.send("POST", "/again", {}, "x");  // still alive
    EXPECT_EQ(again.status, 200);
  }
  {
    HttpConnection c(port());
    auto r = c.send("POST", "/over", {}, std::string(17, 'x'));
    EXPECT_NE(r.body.find("too-large"), std::string::npos) << r.body;
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    HttpConnection c(port());
    c.sendRaw("POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
              "10\r\n0123456789abcdef\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n");
    auto r = c.readReply();
    EXPECT_NE(r.body.find("too-large"), std::string::npos) << r.body;
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    // Limit 0: the body is never read; the handler still answers and the connection closes.
    HttpConnection c(port());
    auto r = c.send("POST", "/nobody", {}, "ignored body");
    EXPECT_EQ(r.body.rfind("POST /nobody 0 host", 0), 0u) << r.body;
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    // A large refused upload: the client can send all of it and still read the answer (the
    // server drains instead of resetting the connection under it).
    HttpConnection c(port());
    std::string big(4 << 20, 'x');
    c.sendRaw(c.formatRequest("POST", "/nobody-big", {}, big));
    auto r = c.readReply();
    EXPECT_EQ(r.body.rfind("POST /nobody-big 0 host", 0), 0u) << r.body;
    EXPECT_TRUE(c.closedByPeer());
  }
  {
    // A client that waits for "100 Continue" before sending a large body gets it.
    HttpConnection c(port());
    c.sendRaw("POST /expect HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
    c.sendRaw("abcd");
    auto r = c.readReply();
    EXPECT_EQ(r.body.rfind("POST /expect 4", 0), 0u) << r.body;
  }
}

TEST_F(ServerTest, HandlerExceptionBecomes500) {
  start();
  auto r = httpRequest(port(), "GET", "/throw");
  EXPECT_EQ(r.status, 500);
}

TEST_F(ServerTest, HeaderAndIdleTimeoutsCloseTheConnection) {
  start(HttpLimits{300ms, 1500ms, 16'384});
  {
    HttpConnection c(port());
    c.sendRaw("GET / HTTP/1.1\r\nHost: x\r\n");  // never finishes the header
    EXPECT_TRUE(c.closedByPeer(6000ms));
  }
  {
    HttpConnection c(port());
    EXPECT_EQ(c.send("GET", "/").status, 200);
    std::this_thread::sleep_for(200ms);  // within the idle limit: still usable
    EXPECT_EQ(c.send("GET", "/").status, 200);
    EXPECT_TRUE(c.closedByPeer(6000ms));  // then the idle limit ends it
  }
}

TEST_F(ServerTest, ShutdownLetsRequestsInProgressFinish) {
  slowFor_ = 700ms;
  start();
  HttpConnection idle(port());
  EXPECT_EQ(idle.send("GET", "/warm").status, 200);
  auto slow = std::async(std::launch::async, [&] { return httpRequest(port(), "GET", "/slow"); });
  std::this_thread::sleep_for(200ms);
  auto began = std::chrono::steady_clock::now();
  server_->shutdown(5s);
  auto took = std::chrono::steady_clock::now() - began;
  auto r = slow.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(idle.closedByPeer(1000ms));
  // Nothing accepts any more.
  EXPECT_THROW(httpRequest(port(), "GET", "/after"), std::runtime_error);
}

TEST_F(ServerTest, ManyConcurrentClientsAllGetTheirOwnAnswers) {
  start();
  std::vector<std::future<int>> clients;
  for (int t = 0; t < 24; ++t) {
    clients.push_back(std::async(std::launch::async, [this, t] {
      int good = 0;
      HttpConnection c(port());
      for (int i = 0; i < 20; ++i) {
        std::string target = "/c" + std::to_string(t) + "-" + std::to_string(i);
        auto r = c.send("POST", target, {}, "abc");
        good += r.body.rfind("POST " + target + " 3 ", 0) == 0;
      }
      return good;
    }));
  }
  for (auto& f : clients) EXPECT_EQ(f.get(), 20);
  EXPECT_EQ(calls_, 24 * 20);
}

// A full server closes the least recently used connection that is not mid-request, anonymous
// ones first, and never lets anonymous connections take the room kept for trusted ones.
TEST_F(ServerTest, AFullServerMakesRoomInsteadOfRefusing) {
  HttpLimits limits;
  limits.maxConnections = 6;
  limits.trustedReserve = 2;
  slowFor_ = 1500ms;
  start(limits);
  const testing::HeaderList trusted = {{"X-Trusted", "yes"}};
  HttpConnection page(port());
  ASSERT_EQ(page.send("GET", "/page", trusted).status, 200);
  auto slow = std::async(std::launch::async, [&] {  // an anonymous request in its handler
    return httpRequest(port(), "GET", "/slow").status;
  });
  std::this_thread::sleep_for(300ms);
  // Anonymous idle connections, each used once, oldest first.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 12; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port()));
    ASSERT_EQ(idle.back()->send("GET", "/idle" + std::to_string(i)).status, 200) << i;
  }
  // The anonymous share is 6 - 2 = 4: the slow one and the three newest idle ones.
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(idle[i]->closedByPeer(2000ms)) << i;
  for (int i = 9; i < 12; ++i) EXPECT_EQ(idle[i]->send("GET", "/again").status, 200) << i;
  EXPECT_EQ(slow.get(), 200) << "a request in its handler is never cut off";
  EXPECT_EQ(page.send("GET", "/page-again", trusted).status, 200) << "the trusted connection kept its room";
  // A slow-header client holds a connection but is anonymous and not mid-handler: it makes room too.
  HttpConnection stalled(port());
  stalled.sendRaw("GET /never HTTP/1.1\r\nHost: x\r\n");
  std::this_thread::sleep_for(100ms);
  HttpConnection late(port());
  EXPECT_EQ(late.send("GET", "/late").status, 200);
}

// The server is full and a connection is chosen to make room while it is still reading a request
// head; it goes on to handle that request before the close reaches it. It has moved on, so it
// stays, and the answer arrives whole (the server is briefly one over its cap).
TEST_F(ServerTest, AConnectionThatMovesOnAfterBeingChosenIsAnsweredInFull) {
  HttpLimits limits;
  limits.maxConnections = 1;
  limits.trustedReserve = 0;
  slowHeadFor_ = 600ms;
  start(limits);
  HttpConnection busy(port());
  busy.sendRaw(busy.formatRequest("GET", "/slow-head/big", {}, {}));
  std::this_thread::sleep_for(200ms);
  HttpConnection late(port());
  EXPECT_EQ(late.send("GET", "/late").status, 200);
  testing::HttpReply r;
  ASSERT_NO_THROW(r = busy.readReply());
  EXPECT_EQ(r.status, 200);
  EXPECT_GT(r.body.size(), kBigBody);
  EXPECT_EQ(calls_, 2);
}

// Connections that end on their own just as the full server picks them to make room are freed all
// the same: every connection's loop holds descriptors of its own, and none stays behind.
TEST_F(ServerTest, ConnectionsEndingAsTheyAreChosenToMakeRoomAreFreed) {
  auto openDescriptors = [] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const std::size_t before = openDescriptors();
  HttpLimits limits;
  limits.maxConnections = 1;
  limits.trustedReserve = 0;
  start(limits);
  // Several clients at once keep the server full: connections are chosen while others end.
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([this] {
      for (int i = 0; i < 400; ++i) {
        try {
          HttpConnection c(port());
          c.send("GET", "/churn");
        } catch (const std::exception&) {
          // closed to make room for another client: expected here
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  server_->shutdown(1s);
  server_.reset();
  listener_.reset();
  EXPECT_EQ(openDescriptors(), before);
}

TEST(Listener, LoopbackOnlyWithSystemPort) {
  auto a = listenLoopback();
  auto b = listenLoopback();
  ASSERT_TRUE(a && b);
  EXPECT_NE((*a)->port(), (*b)->port());
  EXPECT_EQ((*a)->address().rfind("127.0.0.1:", 0), 0u);
}

}  // namespace
}  // namespace halvane::host
