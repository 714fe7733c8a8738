#pragma once
// Test support: a minimal blocking HTTP/1.1 client over plain sockets, for 127.0.0.1 only.
//
//   using namespace halvane::testing;
//   HttpReply r = httpRequest(port, "GET", "/");                        // one request, Connection: close
//   r.status; r.header("Content-Type"); r.body;
//   HttpReply a = apiCall(port, token, "get_state", "{}");             // POST /api/get_state, the page's headers
//   HttpConnection c(port); c.send("GET", "/", {}); c.send(...);        // keep-alive on one connection
//   c.sendRaw("GET / HTTP/1.1\r\n..."); c.readReply();                  // hand-made requests
//   std::optional<HttpReply> r = rawExchange(port, bytes);              // exactly these bytes, once
//
// Headers: Host "127.0.0.1:<port>" is added unless the caller gives a Host header (a Host header
// with an empty value is not sent at all); Content-Length is added for a body or a POST.
// Every call throws std::runtime_error on a socket error, a time-out or a reply it cannot parse.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline bool headerNameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

struct HttpReply {
  int status = 0;
  std::string reason;
  HeaderList headers;
  std::string body;
  bool closedByServer = false;  // the server said Connection: close or ended the connection

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (headerNameEquals(n, name)) return v;
    }
    return std::nullopt;
  }
  int headerCount(std::string_view name) const {
    int c = 0;
    for (const auto& [n, v] : headers) c += headerNameEquals(n, name) ? 1 : 0;
    return c;
  }
};

class HttpConnection {
 public:
  explicit HttpConnection(int port, std::chrono::milliseconds timeout = std::chrono::milliseconds(10'000))
      : port_(port), timeout_(timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      int err = errno;
      ::close(fd_);
      fd_ = -1;
      throw std::runtime_error("connect 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(err));
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Writes a request (adding Host and Content-Length as described above) and reads the reply.
  HttpReply send(std::string_view method, std::string_view target, const HeaderList& headers = {},
                 std::string_view body = {}, bool headRequest = false) {
    sendRaw(formatRequest(method, target, headers, body));
    return readReply(headRequest || method == "HEAD");
  }

  std::string formatRequest(std::string_view method, std::string_view target, const HeaderList& headers,
                            std::string_view body) const {
    std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    bool hasHost = false, hasLength = false;
    for (const auto& [n, v] : headers) {
      if (headerNameEquals(n, "Host")) {
        hasHost = true;
        if (v.empty()) continue;
      }
      if (headerNameEquals(n, "Content-Length")) hasLength = true;
      req += n + ": " + v + "\r\n";
    }
    if (!hasHost) req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!hasLength && (!body.empty() || method == "POST")) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n";
    req += body;
    return req;
  }

  void sendRaw(std::string_view bytes) {
    if (!trySendRaw(bytes)) throw std::runtime_error("send: " + std::string(std::strerror(errno)));
  }

  // Sends the bytes while reading whatever the server answers meanwhile (a server that refuses a
  // large body answers before reading it all). False when the server stopped taking bytes; its
  // answer may still be waiting to be read.
  bool trySendRaw(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      pollfd pfd{fd_, POLLIN | POLLOUT, 0};
      int r = ::poll(&pfd, 1, static_cast<int>(timeout_.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (pfd.revents & POLLOUT) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      } else if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
        if (!fill()) return false;
      }
    }
    return true;
  }

  // Reads one reply. A reply without Content-Length or chunked coding runs to the end of the
  // connection.
  HttpReply readReply(bool headRequest = false) {
    std::size_t headerEnd;
    while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) throw std::runtime_error("connection closed before a reply header");
    }
    HttpReply r;
    std::string head = buffer_.substr(0, headerEnd);
    buffer_.erase(0, headerEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.rfind("HTTP/1.", 0) != 0 || statusLine.size() < 12) {
      throw std::runtime_error("bad status line: " + statusLine);
    }
    r.status = std::stoi(statusLine.substr(9, 3));
    r.reason = statusLine.size() > 13 ? statusLine.substr(13) : "";
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      pos = e + 2;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    if (r.status == 100) return readReply(headRequest);  // an interim reply: the real one follows
    if (headRequest || r.status == 204 || r.status == 304) return r;
    if (auto te = r.header("Transfer-Encoding"); te && headerNameEquals(*te, "chunked")) {
      for (;;) {
        std::size_t e;
        while ((e = buffer_.find("\r\n")) == std::string::npos) {
          if (!fill()) throw std::runtime_error("connection closed inside a chunk");
        }
        std::size_t size = std::stoul(buffer_.substr(0, e), nullptr, 16);
        buffer_.erase(0, e + 2);
        while (buffer_.size() < size + 2) {
          if (!fill()) throw std::runtime_error("connection closed inside a chunk");
        }
        r.body += buffer_.substr(0, size);
        buffer_.erase(0, size + 2);
        if (size == 0) break;
      }
    } else if (auto cl = r.header("Content-Length")) {
      std::size_t length = std::stoul(*cl);
      while (buffer_.size() < length) {
        if (!fill()) throw std::runtime_error("connection closed inside the body");
      }
      r.body = buffer_.substr(0, length);
      buffer_.erase(0, length);
    } else {
      while (fill()) {
      }
      r.body = std::move(buffer_);
      buffer_.clear();
      r.closedByServer = true;
    }
    if (auto c = r.header("Connection"); c && headerNameEquals(*c, "close")) r.closedByServer = true;
    return r;
  }

  // True when the server has closed the connection (reads end-of-stream within `wait`).
  bool closedByPeer(std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
    auto saved = timeout_;
    timeout_ = wait;
    bool closed = false;
    try {
      closed = !fill();
    } catch (const std::exception&) {
      closed = false;
    }
    timeout_ = saved;
    return closed;
  }

  int fd() const { return fd_; }

 private:
  bool fill() {
    pollfd pfd{fd_, POLLIN, 0};
    int r;
    do {
      r = ::poll(&pfd, 1, static_cast<int>(timeout_.count()));
    } while (r < 0 && errno == EINTR);
    if (r == 0) throw std::runtime_error("timed out waiting for the server");
    if (r < 0) throw std::runtime_error("poll: " + std::string(std::strerror(errno)));
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == ECONNRESET) return false;
      throw std::runtime_error("recv: " + std::string(std::strerror(errno)));
    }
    if (n == 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int port_;
  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
};

// One request on a fresh connection (Connection: close).
inline HttpReply httpRequest(int port, std::string_view method, std::string_view target, HeaderList headers = {},
                             std::string_view body = {}) {
  bool hasConnection = false;
  for (const auto& [n, v] : headers) hasConnection = hasConnection || headerNameEquals(n, "Connection");
  if (!hasConnection) headers.emplace_back("Connection", "close");
  HttpConnection c(port);
  return c.send(method, target, headers, body);
}

// An API call as the page makes it: POST /api/<action> with Origin, X-OASIS-Session and
// Content-Type: application/json. `extra` headers are appended after these.
inline HttpReply apiCall(int port, std::string_view token, std::string_view action, std::string_view jsonBody = "{}",
                         HeaderList extra = {}) {
  HeaderList headers = {{"Origin", "http://127.0.0.1:" + std::to_string(port)},
                        {"X-OASIS-Session", std::string(token)},
                        {"Content-Type", "application/json"}};
  for (auto& h : extra) headers.push_back(std::move(h));
  return httpRequest(port, "POST", "/api/" + std::string(action), std::move(headers), jsonBody);
}

// Sends exactly `request` (odd Host headers, backslashes, wrong methods: what an attacker or a
// confused client would send, not what a polite library would normalise it into) on a fresh
// connection and reads one reply. Nothing when no complete reply arrived in time.
inline std::optional<HttpReply> rawExchange(int port, std::string_view request,
                                            std::chrono::seconds limit = std::chrono::seconds(30)) {
  try {
    HttpConnection c(port, std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    c.trySendRaw(request);
    return c.readReply(request.starts_with("HEAD "));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace halvane::testing
