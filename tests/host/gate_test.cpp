// The loopback server's gate, asset serving and the dispatcher's transport checks, exercised
// over real HTTP against the program's own start-up.
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "client.h"

namespace halvane::testing_raw {
namespace {

// Sends requests to a running program and checks which are served, which are refused, and with
// what text and headers. The Host check comes before everything else and answers without most of
// the security headers; after it, API calls are checked for Origin, then session token, then
// content type, before an action runs. Transport refusals are plain text with a 4xx status,
// whereas failures of an action are JSON with status 200. The Gate tests share one program and its
// token, while the test with a huge declared length starts its own. Expected pages and assets are
// read from the source tree and compared byte for byte.
const char* const kSecurityHeaderNames[] = {"X-Content-Type-Options", "X-Frame-Options", "Referrer-Policy",
                                            "Cache-Control", "Content-Security-Policy"};

// Reads the file from the source tree, not from the running program, so the two can be compared. A
// missing file reads as an empty string.
std::string sourceFile(const std::string& relative) {
  std::ifstream in(std::string(HALVANE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expectSecurityHeaders(const RawResponse& r, const std::string& what) {
  EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff") << what;
  EXPECT_EQ(r.header("X-Frame-Options").value_or(""), "DENY") << what;
  EXPECT_EQ(r.header("Referrer-Policy").value_or(""), "no-referrer") << what;
  EXPECT_EQ(r.header("Content-Security-Policy").value_or(""),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
            "base-uri 'none'; form-action 'self'")
      << what;
  // Cache-Control must be present, but its value is left open here.
  EXPECT_TRUE(r.header("Cache-Control").has_value()) << what;
  // The checks above look at one value per name, so a header sent twice could pass them. The count
  // rules that out.
  for (const char* name : kSecurityHeaderNames) EXPECT_EQ(r.headerCount(name), 1) << what << " " << name;
}

// The text is given without its line end, since plain refusals close with a newline. Of the
// security headers only nosniff is checked, because a Host refusal carries no others; callers add
// expectSecurityHeaders() where the full set is due.
void expectPlain(const RawResponse& r, int status, const std::string& text, const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  EXPECT_EQ(r.body, text + "\n") << what;
  EXPECT_EQ(r.header("Content-Type").value_or(""), "text/plain; charset=utf-8") << what;
  EXPECT_EQ(r.header("X-Content-Type-Options").value_or(""), "nosniff") << what;
}

class Gate : public ::testing::Test {
 protected:
  // One start serves the whole suite, so all tests see the same port and token.
  static void SetUpTestSuite() {
    app_ = std::make_unique<Headless>();
    ASSERT_TRUE(app_->started()) << app_->startError();
  }
  static void TearDownTestSuite() { app_.reset(); }
  // Sends neither token nor Origin: the page and its assets are served without a session.
  static RawResponse get(const std::string& target) { return send(*app_, {.method = "GET", .target = target}); }
  static std::unique_ptr<Headless> app_;
};
std::unique_ptr<Headless> Gate::app_;

TEST_F(Gate, WindowAddressCarriesOriginAndToken) {
  // The token stands after the "#". Browsers do not send that part of an address to the server, so
  // it stays out of the request line.
  EXPECT_EQ(app_->url(), app_->base() + "/?desktop=1&native=1#session=" + app_->token());
  // The token must consist of lower-case hex digits; the upper-case variant tested further down
  // relies on that.
  EXPECT_EQ(app_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(Gate, StartPageGetsBootstrapBeforeFirstHeadClose) {
  const std::string page = sourceFile("web/index.html");
  // Stops here if the page cannot be read or has no head end, because the insert below would throw
  // on a position of npos.
  ASSERT_NE(page.find("</head>"), std::string::npos) << "web/index.html has no </head>";
  // The script takes the session out of the address fragment and then replaces the address with
  // one without it. It has to match the program's own text character by character.
  const std::string script =
      "<script>window.OASIS_NATIVE=true;window.OASIS_SESSION=new URLSearchParams(location.hash.slice(1))"
      ".get(\"session\")||\"\";history.replaceState(null,\"\",location.pathname+location.search);</script>";
  std::string expected = page;
  // find() gives the first match, so the script goes directly before the first closing head tag,
  // even if the same text occurs again later in the page.
  expected.insert(expected.find("</head>"), script);
  // The query does not affect which page is served, so the window's own address gets the same
  // bytes as "/".
  for (const char* target : {"/", "/index.html", "/?desktop=1&native=1"}) {
    RawResponse r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "text/html; charset=utf-8") << target;
    EXPECT_EQ(r.body, expected) << target;
    expectSecurityHeaders(r, target);
  }
}

TEST_F(Gate, AssetsServedByExtensionWithTheirExactBytes) {
  struct Case {
    const char* target;
    const char* file;
    const char* type;
  };
  // One case for each kind of asset; the type follows from the extension, and text types also name
  // the charset.
  for (const Case& c : {Case{"/app.js", "web/app.js", "text/javascript; charset=utf-8"},
                        Case{"/styles.css", "web/styles.css", "text/css; charset=utf-8"},
                        Case{"/oasis_icon.png", "web/oasis_icon.png", "image/png"},
                        Case{"/catalog.js", "web/catalog.js", "text/javascript; charset=utf-8"}}) {
    RawResponse r = get(c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.header("Content-Type").value_or(""), c.type) << c.target;
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing whole files, one of them
    // an image.
    EXPECT_TRUE(r.body == sourceFile(c.file)) << c.target << " differs from " << c.file;
    expectSecurityHeaders(r, c.target);
  }
}

TEST_F(Gate, TraversalAndBackslashPathsStayInsideTheEmbeddedFolder) {
  // All the accepted targets must give this file. Backslashes count as slashes, and percent
  // escapes are decoded before cleaning: "/a%5C..%5C..%5Capp.js" becomes /a/../../app.js, the
  // surplus step up is dropped, and /app.js is left.
  const std::string appJs = sourceFile("web/app.js");
  // Paths that clean to /app.js are served; the cleaning never climbs above the folder.
  for (const char* target : {"/a\\..\\..\\app.js", "/a%5C..%5C..%5Capp.js", "/../../app.js", "/x/./../app.js",
                             "//app.js", "/.\\app.js", "/%2e%2e/app.js"}) {
    RawResponse r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_TRUE(r.body == appJs) << target;
  }
  // None of these may be served: the folder name is not part of an address, the data files have no
  // address even when written with backslashes or capitals, and near misses such as "/app..js" are
  // not corrected. The start page answers to its plain names, so "/./index.html" is refused
  // although "/x/./../app.js" above is cleaned and served.
  for (const char* target : {"/web/index.html", "/web/app.js", "/catalog.json", "/pass3_fixtures.json",
                             "/cms_fieldmeta_v302.json", "/cms_print_reference_v302.json", "/a\\..\\catalog.json",
                             "/CATALOG.JSON", "/nope.js", "/app..js", "/index.html/", "/./index.html", "/etc/passwd",
                             "/..\\..\\..\\etc\\passwd", "/%00app.js", "/%zz"}) {
    RawResponse r = get(target);
    // "%zz" is no valid percent escape, so the target cannot be decoded and is answered with 400
    // instead of 404.
    if (std::string(target) == "/%zz") {
      EXPECT_EQ(r.status, 400) << target;
      continue;
    }
    expectPlain(r, 404, "404 page not found", target);
    expectSecurityHeaders(r, target);
  }
}

TEST_F(Gate, NonGetForAssetsIsRefused) {
  // Even "/" accepts none of these methods. Unlike a Host refusal, this answer carries the full
  // set of security headers.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    RawResponse r = send(*app_, {.method = method, .target = "/"});
    expectPlain(r, 405, "Method not allowed", method);
    expectSecurityHeaders(r, method);
  }
}

TEST_F(Gate, ForeignHostIsRefusedOnEveryPathWithoutTheSecurityHeaders) {
  const std::string port = std::to_string(app_->port());
  for (const std::string& host : std::vector<std::string>{"localhost:" + port, "127.0.0.1", "127.0.0.1:" + std::to_string(app_->port() + 1),
                                  "evil.example:" + port, "[::1]:" + port, std::string("0x7f000001:") + port,
                                  "127.0.0.1:0" + port, ""}) {
    for (const char* target : {"/", "/app.js", "/api/ping"}) {
      RequestSpec spec{.method = std::string(target) == "/api/ping" ? "POST" : "GET", .target = target};
      spec.host = host;
      // The API call gets valid headers, so the Host is the one thing wrong with it.
      if (spec.method == "POST") spec.headers = apiHeaders(*app_);
      RawResponse r = send(*app_, spec);
      std::string what = "Host '" + host + "' " + target;
      expectPlain(r, 403, "Invalid host", what);
      // X-Content-Type-Options is missing from this list because expectPlain() requires it even on
      // this answer.
      for (const char* name : {"X-Frame-Options", "Referrer-Policy", "Cache-Control", "Content-Security-Policy"}) {
        EXPECT_FALSE(r.header(name).has_value()) << what << " carries " << name;
      }
    }
  }
  // Two Host headers, one of them right, is not our own address either.
  RequestSpec twice{.method = "GET", .target = "/app.js", .headers = {{"Host", "evil.example"}}};
  // buildRequest() writes the correct Host first and the foreign one after it, so a check that
  // looked at the first alone would let this through.
  expectPlain(send(*app_, twice), 403, "Invalid host", "second Host header");
  // An absolute-form target names the host too.
  RequestSpec absolute{.method = "GET", .target = "http://evil.example/app.js"};
  // The Host header is correct here; the refusal comes from the host named in the target.
  expectPlain(send(*app_, absolute), 403, "Invalid host", "absolute-form target");
}

TEST_F(Gate, ApiTransportChecksInOrder) {
  const Headers good = apiHeaders(*app_);
  // Copies the good headers without the named one, then appends it with the new value. nullopt
  // leaves the header out, whereas an empty string sends it with an empty value.
  auto with = [&](std::string name, std::optional<std::string> value) {
    Headers h;
    for (const auto& [n, v] : good)
      if (n != name) h.emplace_back(n, v);
    if (value) h.emplace_back(name, *value);
    return h;
  };
  std::string token = app_->token();
  std::string lastOff = token;
  // Changes one character and is sure to differ: a final "a" becomes "b", anything else becomes
  // "a".
  lastOff.back() = lastOff.back() == 'a' ? 'b' : 'a';
  struct Case {
    std::string what;
    RequestSpec spec;
    int status;
    std::string text;
  };
  // Most rows start from valid headers and spoil one thing. Rows that spoil two fix the order: a
  // bad Origin wins over a missing token, and a bad token wins over a wrong content type.
  // Repeating the right Origin is refused as well. An encoded slash counts as a real one and gives
  // 404. The ZIP exemption covers the exact action path, so import_specs/x is again asked for
  // JSON. Rows without a method use POST, the default of RequestSpec.
  const std::vector<Case> cases = {
      {"GET with a valid token", {.method = "GET", .target = "/api/ping", .headers = good}, 405, "POST required"},
      {"PUT", {.method = "PUT", .target = "/api/get_state", .headers = good}, 405, "POST required"},
      {"foreign Origin", {.target = "/api/ping", .headers = with("Origin", "http://evil.example")}, 403, "Origin denied"},
      {"Origin with other port",
       {.target = "/api/ping", .headers = with("Origin", "http://127.0.0.1:" + std::to_string(app_->port() + 1))},
       403, "Origin denied"},
      {"Origin by host name",
       {.target = "/api/ping", .headers = with("Origin", "http://localhost:" + std::to_string(app_->port()))},
       403, "Origin denied"},
      {"Origin null", {.target = "/api/ping", .headers = with("Origin", "null")}, 403, "Origin denied"},
      // Only one Origin can be checked: a second one, whichever comes first, is refused.
      {"own Origin, then a foreign one",
       {.target = "/api/ping", .headers = [&] { Headers h = good; h.emplace_back("Origin", "http://evil.example"); return h; }()},
       403, "Origin denied"},
      {"foreign Origin, then the own one",
       {.target = "/api/ping", .headers = [&] { Headers h = with("Origin", "http://evil.example"); h.emplace_back("Origin", app_->base()); return h; }()},
       403, "Origin denied"},
      {"empty Origin, then a foreign one",
       {.target = "/api/ping", .headers = [&] { Headers h = with("Origin", ""); h.emplace_back("Origin", "http://evil.example"); return h; }()},
       403, "Origin denied"},
      {"own Origin twice",
       {.target = "/api/ping", .headers = [&] { Headers h = good; h.emplace_back("Origin", app_->base()); return h; }()},
       403, "Origin denied"},
      {"bad Origin before bad token",
       {.target = "/api/ping", .headers = {{"Origin", "http://evil.example"}, {"Content-Type", "text/plain"}}},
       403, "Origin denied"},
      {"token last character off", {.target = "/api/ping", .headers = with("X-OASIS-Session", lastOff)}, 403,
       "Session invalid"},
      {"token one longer", {.target = "/api/ping", .headers = with("X-OASIS-Session", token + "0")}, 403,
       "Session invalid"},
      {"token one shorter", {.target = "/api/ping", .headers = with("X-OASIS-Session", token.substr(1))}, 403,
       "Session invalid"},
      {"token upper case",
       {.target = "/api/ping", .headers = with("X-OASIS-Session", [&] {
          std::string t = token;
          // The cast to unsigned char is needed because toupper() is undefined for negative
          // values. The token comparison is case-sensitive, so the result must be refused.
          for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return t;
        }())},
       403, "Session invalid"},
      {"empty token", {.target = "/api/ping", .headers = with("X-OASIS-Session", "")}, 403, "Session invalid"},
      {"no token", {.target = "/api/ping", .headers = with("X-OASIS-Session", std::nullopt)}, 403,
       "Session invalid"},
      {"token before content type",
       {.target = "/api/ping", .headers = {{"Content-Type", "text/plain"}, {"X-OASIS-Session", lastOff}}}, 403,
       "Session invalid"},
      {"ping as text/plain", {.target = "/api/ping", .headers = with("Content-Type", "text/plain")}, 415,
       "JSON required"},
      {"no content type", {.target = "/api/get_state", .headers = with("Content-Type", std::nullopt)}, 415,
       "JSON required"},
      {"upper-case JSON type", {.target = "/api/ping", .headers = with("Content-Type", "Application/JSON")}, 415,
       "JSON required"},
      {"action with a slash", {.target = "/api/save_patient/x", .body = "{}", .headers = good}, 404,
       "404 page not found"},
      {"encoded slash", {.target = "/api/save_patient%2Fx", .body = "{}", .headers = good}, 404,
       "404 page not found"},
      {"ZIP route below its name", {.target = "/api/import_specs/x", .headers = with("Content-Type", "application/zip")},
       415, "JSON required"},
  };
  for (const Case& c : cases) {
    RawResponse r = send(*app_, c.spec);
    expectPlain(r, c.status, c.text, c.what);
    // These refusals carry the full header set, which tells a 403 for Origin or session apart from
    // one for the Host.
    expectSecurityHeaders(r, c.what);
  }
}

TEST_F(Gate, PingAndUnknownActionsAnswerExactJson) {
  // A missing Origin is accepted; a present one must match. The charset parameter is allowed too,
  // although the capitals in "Application/JSON" were refused above.
  Headers noOrigin = {{"Content-Type", "application/json; charset=utf-8"}, {"X-OASIS-Session", app_->token()}};
  struct Case {
    std::string what;
    RequestSpec spec;
    std::string body;
  };
  // Bodies are compared as text, so key order and the final newline are part of what clients get.
  // ping ignores its body and its query. The two-byte "PK" shows how the uploads differ: the
  // import fails with ok:false, whereas the inspector answers ok:true and puts the problem inside
  // its result, with size 2.
  const std::vector<Case> cases = {
      {"ping", {.target = "/api/ping", .body = "not even json", .headers = apiHeaders(*app_)}, "{\"ok\":true}\n"},
      {"ping without Origin", {.target = "/api/ping", .headers = noOrigin}, "{\"ok\":true}\n"},
      {"ping with a query", {.target = "/api/ping?x=1", .headers = noOrigin}, "{\"ok\":true}\n"},
      {"unknown action", {.target = "/api/format_disk", .body = "{}", .headers = noOrigin},
       "{\"error\":\"Unsupported operation\",\"ok\":false}\n"},
      {"empty action", {.target = "/api/", .headers = noOrigin}, "{\"error\":\"Unsupported operation\",\"ok\":false}\n"},
      // The two ZIP uploads skip the JSON content-type check (their features answer for themselves).
      {"import_specs as ZIP",
       {.target = "/api/import_specs", .body = "PK", .headers = {{"Content-Type", "application/zip"},
                                                                {"X-OASIS-Session", app_->token()}}},
       "{\"error\":\"invalid ZIP: not a ZIP archive (no end of central directory record)\",\"ok\":false}\n"},
      {"inspect_synthetic_zip as ZIP",
       {.target = "/api/inspect_synthetic_zip", .body = "PK",
        .headers = {{"Content-Type", "application/zip"}, {"X-OASIS-Session", app_->token()}, {"X-Test-Zip-Name", "SYN-a.zip"}}},
       "{\"ok\":true,\"result\":{\"ok\":false,\"status\":\"BLOCKED\",\"size\":2,\"files\":[],\"issues\":[{\"file\":"
       "\"SYN-a.zip\",\"code\":\"ZIP_PARSE\",\"message\":\"not a ZIP archive (no end of central directory record)\","
       "\"severity\":\"error\"}],\"cmsReady\":false,\"noSubmission\":true,\"reference\":\"CMS OASIS-E2 v3.02.0 ZIP/XML "
       "overview \u00a79 and item/values CSVs\",\"note\":\"Synthetic-only engineering audit; does not evaluate all CMS edit "
       "rules, file acceptance, patient data, or iQIES transmission.\"}}\n"},
  };
  for (const Case& c : cases) {
    RawResponse r = send(*app_, c.spec);
    // An unknown or empty action name also answers 200; the failure is in the JSON.
    EXPECT_EQ(r.status, 200) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
    EXPECT_EQ(r.header("Content-Type").value_or(""), "application/json; charset=utf-8") << c.what;
    expectSecurityHeaders(r, c.what);
  }
}

TEST_F(Gate, BodyLimitsArePerRoute) {
  // One byte over 1 MiB fails the read: the parser's error reaches the client and the
  // connection is closed after the answer.
  const std::string big(2 * 1024 * 1024, ' ');
  // The body starts with valid JSON, so the failure can only be about its length. keepAlive leaves
  // out "Connection: close", so a closed connection is the server's own decision.
  RequestSpec over{.target = "/api/save_assessment", .body = "{\"patientId\":\"x\"}" + big,
                   .headers = apiHeaders(*app_), .keepAlive = true};
  RawResponse r = send(*app_, over);
  EXPECT_EQ(r.status, 200);
  auto j = nlohmann::json::parse(r.body, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.body;
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["error"], "request body too large");
  EXPECT_TRUE(r.closedByServer);

  // Exactly 1 MiB is still read (and here fails on its own terms).
  std::string exact = "{\"patientId\":\"nobody\"}";
  // The JSON text has 22 characters, so 1,048,554 spaces fill it up to 1,048,576 bytes. Spaces
  // after a JSON value are legal and do not change its meaning.
  exact.append(1'048'576 - exact.size(), ' ');
  RequestSpec at{.target = "/api/save_assessment", .body = exact, .headers = apiHeaders(*app_), .keepAlive = true};
  r = send(*app_, at);
  EXPECT_EQ(r.body, "{\"error\":\"Choose an existing patient before saving the assessment\",\"ok\":false}\n");
  // The body was read to its end, so the same connection can carry another request.
  EXPECT_FALSE(r.closedByServer);

  // 30 MiB to backup_restore is within its 34 MiB limit: read in full, the connection stays usable.
  RequestSpec restore{.target = "/api/backup_restore", .body = std::string(30 * 1024 * 1024, ' '),
                      .headers = apiHeaders(*app_), .keepAlive = true};
  r = send(*app_, restore);
  EXPECT_EQ(r.status, 200);
  // Blanks alone are no valid request, so a failure is expected. The next check makes sure that it
  // is not about size.
  EXPECT_NE(r.body.find("\"ok\":false"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("too large"), std::string::npos) << r.body;
  EXPECT_FALSE(r.closedByServer);

  // An action that takes no arguments answers normally even when the body is huge.
  RequestSpec ping{.target = "/api/ping", .body = big, .headers = apiHeaders(*app_)};
  // These 2 MiB are over the limit that stopped save_assessment, yet ping still succeeds because
  // it does not need its body.
  EXPECT_EQ(send(*app_, ping).body, "{\"ok\":true}\n");
}

TEST_F(Gate, ActionsWithoutArgumentsKeepTheConnectionForTheNextCall) {
  // The page sends "{}" to them; the body is read and ignored, so every call goes over one
  // connection instead of a new one each time.
  testing::HttpConnection c(app_->port());
  const testing::HeaderList headers = apiHeaders(*app_);
  // get_state comes twice in a row and once more after backup_create, so the connection has to
  // survive repeated and mixed actions.
  for (const char* action : {"get_state", "get_state", "ping", "backup_create", "get_state"}) {
    SCOPED_TRACE(action);
    testing::HttpReply r;
    // A throw ends the test at this action, since the remaining calls depend on the same
    // connection.
    ASSERT_NO_THROW(r = c.send("POST", std::string("/api/") + action, headers, "{}"));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"ok\":true"), std::string::npos) << r.body.substr(0, 200);
    // Checked after every call, so a failure points to the action that caused the close.
    EXPECT_FALSE(r.closedByServer);
  }
}

TEST_F(Gate, AStalledRequestDoesNotHoldUpOthers) {
  // Connection A announces a body and sends only half of it; its task waits for the rest.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port and address go into the structure in network byte order, hence the conversions.
  addr.sin_port = htons(static_cast<uint16_t>(app_->port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The header promises 40 bytes but 14 follow, so the server is left waiting for 26 more while
  // the socket stays open.
  std::string partial = "POST /api/save_patient HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_->port()) +
                        "\r\nContent-Type: application/json\r\nX-OASIS-Session: " + app_->token() +
                        "\r\nContent-Length: 40\r\n\r\n{\"first\":\"Half";
  // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the whole
  // test process.
  ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
  // Meanwhile other clients are answered: the page, the asset loader, the state reload.
  EXPECT_EQ(apiRaw(*app_, "ping", "").body, "{\"ok\":true}\n");
  // These calls use connections of their own. A server that handled one request at a time would
  // still be stuck on the unfinished one.
  EXPECT_EQ(get("/app.js").status, 200);
  EXPECT_EQ(apiRaw(*app_, "get_state", "").status, 200);
  ::close(fd);
}

TEST_F(Gate, RefusedRequestsDoNotReadLargeBodies) {
  // A wrong token is answered from the header alone; the server does not wait for 30 MiB.
  RequestSpec spec{.target = "/api/backup_restore",
                   .body = std::string(30 * 1024 * 1024, 'x'),
                   .headers = {{"Content-Type", "application/json"}, {"X-OASIS-Session", "0"}}};
  // The headers are otherwise in order, and the 30 MiB would be within the route's limit, so the
  // token is the reason for the refusal.
  expectPlain(send(*app_, spec), 403, "Session invalid", "unauthenticated restore");
}

}  // namespace
}  // namespace halvane::testing_raw

namespace halvane::testing_raw {
namespace {

// A declared length far past the route's limit must be refused from the header, not buffered:
// the answer is the body-limit failure (or a closed connection) and the server lives on.
TEST(GateOwnProcess, HugeDeclaredBodyIsRefusedAndTheServerSurvives) {
  // A separate program, so that a crash here cannot take the shared one down with it.
  Headless app;
  ASSERT_TRUE(app.started()) << app.startError();
  // Two routes with different limits, 1 MiB and 34 MiB, must both withstand this.
  for (const char* action : {"save_assessment", "backup_restore"}) {
    // Written by hand because buildRequest() derives Content-Length from the real body. The
    // declared length is 1 TiB (2 to the power of 40), while 7 bytes are sent.
    std::string request = std::string("POST /api/") + action + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(app.port()) + "\r\nContent-Type: application/json\r\nX-OASIS-Session: " +
                          app.token() + "\r\nContent-Length: 1099511627776\r\n\r\n{\"a\":1}";
    auto r = rawExchange(app.port(), request, std::chrono::seconds(10));
    // No reply is acceptable here, since the server may simply close the connection. If there is
    // one, it must be the body-limit failure.
    if (r) {
      EXPECT_EQ(r->status, 200) << action;
      EXPECT_EQ(r->body, "{\"error\":\"request body too large\",\"ok\":false}\n") << action;
    }
    // A fresh request after each attempt proves that the program is still running and answering.
    RawResponse ping = apiRaw(app, "ping", "");
    EXPECT_EQ(ping.body, "{\"ok\":true}\n") << "after " << action;
  }
}

}  // namespace
}  // namespace halvane::testing_raw
