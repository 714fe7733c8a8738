#pragma once
// Request builders over the test HTTP client's raw exchange: a polite API call by default, every
// part overridable.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "headless.h"
#include "support/http_client.h"

namespace halvane::testing_raw {

using RawResponse = testing::HttpReply;
using testing::rawExchange;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct RequestSpec {
  std::string method = "POST";
  std::string target = "/";
  std::string body{};
  Headers headers{};           // sent after Host, in this order
  std::optional<std::string> host{};  // default "127.0.0.1:<port>"; "" sends no Host header
  bool keepAlive = false;           // leave the connection open (no "Connection: close")
};

inline std::string buildRequest(int port, const RequestSpec& spec) {
  std::string r = spec.method + " " + spec.target + " HTTP/1.1\r\n";
  std::string host = spec.host.value_or("127.0.0.1:" + std::to_string(port));
  if (!host.empty()) r += "Host: " + host + "\r\n";
  for (const auto& [n, v] : spec.headers) r += n + ": " + v + "\r\n";
  if (!spec.body.empty() || spec.method == "POST") r += "Content-Length: " + std::to_string(spec.body.size()) + "\r\n";
  if (!spec.keepAlive) r += "Connection: close\r\n";
  r += "\r\n";
  r += spec.body;
  return r;
}

inline RawResponse send(const Headless& app, const RequestSpec& spec) {
  auto r = rawExchange(app.port(), buildRequest(app.port(), spec));
  EXPECT_TRUE(r.has_value()) << "no response to " << spec.method << " " << spec.target;
  return r.value_or(RawResponse{});
}

// The headers the page sends with every API call.
inline Headers apiHeaders(const Headless& app) {
  return {{"Content-Type", "application/json"}, {"X-OASIS-Session", app.token()}, {"Origin", app.base()}};
}

inline RawResponse apiRaw(const Headless& app, const std::string& action, const std::string& body) {
  return send(app, {.method = "POST", .target = "/api/" + action, .body = body, .headers = apiHeaders(app)});
}

// An API call whose answer must be a JSON document; returns it parsed (null when it is not).
inline nlohmann::json api(const Headless& app, const std::string& action, const std::string& body) {
  RawResponse r = apiRaw(app, action, body);
  EXPECT_EQ(r.status, 200) << action << ": " << r.body;
  EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json; charset=utf-8") << action;
  auto parsed = nlohmann::json::parse(r.body, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << action << " answered " << r.body;
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

inline nlohmann::json api(const Headless& app, const std::string& action, const nlohmann::json& body) {
  return api(app, action, body.dump());
}

}  // namespace halvane::testing_raw
