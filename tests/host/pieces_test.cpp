// The gate's pure pieces, where a table says more than a server round trip.
#include <string>

#include <gtest/gtest.h>

#include "host/request_decode.h"
#include "host/security.h"
#include "host/web_assets.h"

namespace halvane::host {
namespace {

using nlohmann::json;

TEST(WindowsPathCleaning, Table) {
  // Backslashes count as separators before dot segments are resolved. "/a\..\..\app.js" is read as
  // "/a/../../app.js"; the first ".." removes "a", the second has nothing left above the root and
  // is dropped, giving "/app.js". A relative path keeps its surplus, so "a/../../b" gives "../b".
  // Names that merely contain dots, such as "a..b" and "...", stay as they are.
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"/", "/"},
                        Case{"/app.js", "/app.js"},
                        Case{"/a\\..\\..\\app.js", "/app.js"},
                        Case{"\\\\server\\share\\x.js", "/server/share/x.js"},
                        Case{"//a//b///c.js", "/a/b/c.js"},
                        Case{"/./a/./b/../c.js", "/a/c.js"},
                        Case{"/../../../../etc/passwd", "/etc/passwd"},
                        Case{"/a/b/..", "/a"},
                        Case{"/a/b/../..", "/"},
                        Case{"/a..b/c", "/a..b/c"},
                        Case{"/...", "/..."},
                        Case{"a/../../b", "../b"},
                        Case{"", "."},
                        Case{"/a/", "/a"}}) {
    EXPECT_EQ(cleanWindowsPath(c.in), c.out) << c.in;
  }
}

TEST(ContentTypes, OnlyScriptsStylesAndImages) {
  EXPECT_EQ(contentTypeFor("app.js").value_or(""), "text/javascript; charset=utf-8");
  EXPECT_EQ(contentTypeFor("styles.css").value_or(""), "text/css; charset=utf-8");
  EXPECT_EQ(contentTypeFor("oasis_icon.png").value_or(""), "image/png");
  EXPECT_EQ(contentTypeFor("a.b.js").value_or(""), "text/javascript; charset=utf-8");
  // Only the last extension counts, in lower case, and the name may not go on past it with a
  // separator: "a.b.js" above passes, while "a.png.txt", "a.JS" and "x.js/y" do not. A bare "js"
  // has no dot and so no extension.
  for (const char* refused : {"catalog.json", "index.html", "README", "a.JS", "x.js/y", "x.js\\y", "js", "a.png.txt"}) {
    EXPECT_FALSE(contentTypeFor(refused).has_value()) << refused;
  }
}

// The script goes directly before the first "</head>". The match is case-sensitive, so a page with
// only "</HEAD>" comes back unchanged, as does an empty one.
TEST(Bootstrap, OnlyTheFirstHeadCloseAndNoneWithoutOne) {
  const std::string s(kBootstrapScript);
  EXPECT_EQ(withBootstrap("<head></head><x></head>"), "<head>" + s + "</head><x></head>");
  EXPECT_EQ(withBootstrap("<html>no head</HEAD>"), "<html>no head</HEAD>");
  EXPECT_EQ(withBootstrap(""), "");
}

TEST(SessionCompare, LengthAndEveryByte) {
  // The near misses differ from this token in one place each: last byte, first byte, one byte too
  // many, one byte too few. A comparison that skips an end or ignores the length fails at least
  // one of them.
  const std::string token(64, 'a');
  EXPECT_TRUE(secretsEqual(token, token));
  EXPECT_FALSE(secretsEqual(token.substr(0, 63) + "b", token));
  EXPECT_FALSE(secretsEqual("b" + token.substr(1), token));
  EXPECT_FALSE(secretsEqual(token + "a", token));
  EXPECT_FALSE(secretsEqual(token.substr(1), token));
  EXPECT_FALSE(secretsEqual("", ""));  // an unset token never matches
  // The explicit length keeps the NUL in the string; a comparison that stopped at NUL would call
  // the two equal.
  EXPECT_FALSE(secretsEqual(std::string("a\0", 2), "a"));
}

// Decoding does not clean the path: "%5C" becomes a backslash and ".." stays, which is the kind of
// input the cleaning table covers. An empty result marks a target that yields no path, such as a
// bad escape, a cut-off one or "*".
TEST(RequestPath, QueryDroppedEscapesDecoded) {
  EXPECT_EQ(requestPath("/api/ping?x=1"), "/api/ping");
  EXPECT_EQ(requestPath("/a%5C..%5Capp.js"), "/a\\..\\app.js");
  EXPECT_EQ(requestPath("/%41%62"), "/Ab");
  // The absolute form of a target is accepted too; scheme and host are dropped before the query
  // is.
  EXPECT_EQ(requestPath("http://127.0.0.1:1/x?y"), "/x");
  EXPECT_EQ(requestPath("/%zz"), "");
  EXPECT_EQ(requestPath("/%4"), "");
  EXPECT_EQ(requestPath("*"), "");
}

TEST(DecodeJsonBody, OneValueAndTheParserMessage) {
  // The second member says whether the body went over the size limit. Text after the first value
  // is no decoding error; it is reported through followedByContent, so the caller can decide.
  auto v = decodeJsonBody({R"({"a":1} trailing junk)", false});
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->value["a"], 1);
  EXPECT_TRUE(v->followedByContent);
  auto t = decodeJsonBody({R"(  "id" "second")", false});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->value, "id");

  auto empty = decodeJsonBody({"", false});
  ASSERT_FALSE(empty.has_value());
  // The message must not carry the JSON library's own exception prefix.
  EXPECT_EQ(empty.error().message.find("[json.exception"), std::string::npos) << empty.error().message;
  EXPECT_EQ(empty.error().kind, ErrorKind::invalidInput);
  EXPECT_FALSE(decodeJsonBody({"{\"a\":1", false}).has_value());
  // The size flag wins even though "{}" is valid JSON, and the error kind differs from that of
  // malformed input.
  auto tooLarge = decodeJsonBody({"{}", true});
  EXPECT_EQ(tooLarge.error().message, "request body too large");
  EXPECT_EQ(tooLarge.error().kind, ErrorKind::refused);
  // Nesting this deep must come back as an error; a parser recursing once per bracket could
  // exhaust the stack first.
  EXPECT_FALSE(decodeJsonBody({std::string(100'000, '['), false}).has_value());
  // Byte 0xFF cannot occur in UTF-8, so this is reported as corrupt, unlike the merely empty body
  // above.
  EXPECT_EQ(decodeJsonBody({"\"\xff\"", false}).error().kind, ErrorKind::corrupt);
  EXPECT_EQ(textValue(json::object()).error().message, "the request must be a text, not an object");
  EXPECT_EQ(textMember(json{{"first", 3}}, "first").error().message, "first must be a text, not a number");
  // A null member reads as empty text, while a number is an error that names the member.
  EXPECT_EQ(textMember(json{{"first", nullptr}}, "first").value(), "");
}

TEST(DecodeJsonBody, LoneSurrogateEscapesBecomeReplacementCharacters) {
  struct Case {
    const char* body;
    const char* text;
  };
  for (const Case& c : {Case{R"("a\ud83db")", "a\xEF\xBF\xBD" "b"},
                        Case{R"("\ude00")", "\xEF\xBF\xBD"},
                        Case{R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},          // a real pair is kept
                        Case{R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                        Case{R"("\\ud83d\ud83d")", "\\ud83d\xEF\xBF\xBD"},  // an escaped backslash is no escape
                        Case{R"("q\"\ud83d")", "q\"\xEF\xBF\xBD"}}) {
    auto v = decodeJsonBody({c.body, false});
    ASSERT_TRUE(v.has_value()) << c.body << ": " << v.error().message;
    EXPECT_EQ(v->value, c.text) << c.body;
  }
}

// The body may be a bare id or an object with id, mode and findings. A missing mode means "full",
// and missing findings stay unset, which is distinct from an empty list.
TEST(PrintRequest, ModesAndFindings) {
  auto r = decodePrintRequest({R"("abc")", false});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->id, "abc");
  EXPECT_EQ(r->mode, "full");
  EXPECT_FALSE(r->findings.has_value());
  for (const char* mode : {"full", "blank", "missing", "summary", "validation"}) {
    auto m = decodePrintRequest({std::string(R"({"id":"a","mode":")") + mode + "\"}", false});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->mode, mode);
  }
  // Unknown modes fall back to "full" without an error. The match is exact, so a capital letter or
  // a leading space is enough to miss.
  for (const char* mode : {"Summary", "preview", "", " full"}) {
    auto m = decodePrintRequest({std::string(R"({"id":"a","mode":")") + mode + "\"}", false});
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->mode, "full") << mode;
  }
  auto withEmpty = decodePrintRequest({R"({"id":"a","findings":[]})", false});
  ASSERT_TRUE(withEmpty.has_value());
  ASSERT_TRUE(withEmpty->findings.has_value());  // an empty list stays a list
  EXPECT_TRUE(withEmpty->findings->empty());
  auto withOne = decodePrintRequest(
      {R"({"id":"a","mode":"validation","findings":[{"code":"C","editId":"E","severity":"review","message":"M"}]})",
       false});
  ASSERT_TRUE(withOne.has_value());
  ASSERT_EQ(withOne->findings->size(), 1u);
  EXPECT_EQ((*withOne->findings)[0].editId, "E");
  EXPECT_EQ((*withOne->findings)[0].message, "M");
  // The size flag refuses even a well-formed id. Invalid UTF-8 gets the ID message, whereas broken
  // JSON and a wrong top-level type get the general one.
  EXPECT_EQ(decodePrintRequest({R"("x")", true}).error().message, "Invalid print request");
  EXPECT_EQ(decodePrintRequest({"\"\xff\"", false}).error().message, "Invalid assessment ID");
  EXPECT_EQ(decodePrintRequest({"\"abc", false}).error().message, "Invalid print request");
  EXPECT_EQ(decodePrintRequest({"[\"a\"]", false}).error().message, "Invalid print request");
  // The id is not trimmed, so a single space counts as present; only the missing id below is an
  // error.
  EXPECT_EQ(decodePrintRequest({R"({"id":" ","mode":"x"})", false})->id, " ");
  EXPECT_EQ(decodePrintRequest({R"({"mode":"full"})", false}).error().message, "Assessment ID required");
}

}  // namespace
}  // namespace halvane::host
