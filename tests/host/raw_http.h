/*
 * Sends one request over a new loopback connection and collects the reply until it forms a
 * complete response, the peer closes or the time runs out. Sending and receiving share one poll
 * loop, so an answer that arrives before the whole request is out is still read. After each read
 * the entire buffer is parsed again from the start, and the framing headers decide whether the
 * body is complete. The result carries status, headers in arrival order and the unframed body.
 */
#pragma once
// A deliberately dumb HTTP/1.1 client for the gate tests: it sends exactly the bytes it is
// given (odd Host headers, backslashes, wrong methods) so the server sees what an attacker or a
// confused client would send, not what a polite library would normalise it into.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvane::testing_raw {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool closedByServer = false;  // the server closed the connection after this response

  // Names compare without regard to case and the first match wins; headerCount shows whether there
  // were repeats.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < n.size(); ++i) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold.
        same = same && std::tolower(static_cast<unsigned char>(n[i])) ==
                           std::tolower(static_cast<unsigned char>(name[i]));
      }
      if (same) return v;
    }
    return std::nullopt;
  }
  int headerCount(std::string_view name) const {
    int c = 0;
    for (const auto& [n, v] : headers) {
      std::string a = n, b(name);
      for (auto& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (auto& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      c += a == b;
    }
    return c;
  }
};

// One request on a fresh connection to 127.0.0.1:port. Returns nothing when no complete
// response arrived within the time limit.
inline std::optional<RawResponse> rawExchange(int port, const std::string& request,
                                              std::chrono::seconds limit = std::chrono::seconds(30)) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The clock starts once the connection stands, so time spent in connect does not count against
  // the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string in;
  std::size_t sent = 0;
  bool sendFailed = false;
  auto remainingMs = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at zero because poll takes a negative timeout as "wait forever".
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  // Parse what has arrived; returns a response once one is complete.
  auto complete = [&](bool eof) -> std::optional<RawResponse> {
    // Nothing is removed from the buffer, so a call that comes too early has no effect and can be
    // repeated after the next read.
    auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    RawResponse r;
    std::string head = in.substr(0, end);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    auto sp = statusLine.find(' ');
    if (sp == std::string::npos) return std::nullopt;
    // atoi stops at the next space: "HTTP/1.1 200 OK" gives 200.
    r.status = std::atoi(statusLine.c_str() + sp + 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t next = head.find("\r\n", pos);
      // The last header has no line break of its own, since the head was cut before the blank
      // line.
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(pos, next - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        r.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = next + 2;
    }
    std::string rest = in.substr(end + 4);
    if (auto cl = r.header("Content-Length")) {
      std::size_t n = std::stoul(*cl);
      // Fewer bytes than announced means wait for more; any beyond the announced length are left
      // out of the body.
      if (rest.size() < n) return std::nullopt;
      r.body = rest.substr(0, n);
    } else if (auto te = r.header("Transfer-Encoding"); te && te->find("chunked") != std::string::npos) {
      std::string body;
      std::size_t p = 0;
      for (;;) {
        auto le = rest.find("\r\n", p);
        if (le == std::string::npos) return std::nullopt;
        // The size is hexadecimal, and parsing stops at the first other character, so a chunk
        // extension is ignored. For "4\r\nWiki\r\n0\r\n", le is 1, the data starts at 3 and the
        // next size line at 1 + 2 + 4 + 2 = 9.
        std::size_t size = std::stoul(rest.substr(p, le - p), nullptr, 16);
        if (size == 0) break;
        if (rest.size() < le + 2 + size + 2) return std::nullopt;
        body.append(rest, le + 2, size);
        p = le + 2 + size + 2;
      }
      r.body = body;
    } else {
      // Without a length or chunks, only the end of the connection marks the end of the body.
      if (!eof) return std::nullopt;
      r.body = rest;
    }
    // The header alone sets the flag, before any close has been seen on the socket.
    if (auto c = r.header("Connection"); c && *c == "close") r.closedByServer = true;
    return r;
  };

  std::optional<RawResponse> result;
  char buf[65536];
  while (remainingMs() > 0) {
    // Writability is asked for only while bytes remain to be sent; an idle socket is usually
    // writable, so poll would return at once and the loop would spin.
    pollfd p{fd, static_cast<short>(POLLIN | (!sendFailed && sent < request.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, std::min(remainingMs(), 1000)) < 0) break;
    if (p.revents & POLLOUT) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and by default end the test process.
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      else sendFailed = true;  // the server may stop reading early; its answer can still arrive
    }
    // Hang-up and error also lead to recv, which hands over data still queued before it reports
    // the end.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n > 0) {
        in.append(buf, static_cast<std::size_t>(n));
        if ((result = complete(false))) break;
      } else {
        // Close and receive error are treated alike: what has arrived is parsed one last time, now
        // letting the end of the stream complete an unframed body.
        result = complete(true);
        if (result) result->closedByServer = true;
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

}  // namespace halvane::testing_raw
