// The CSV reader's lenient mode, the XML reader's token stream and the XML writer's escaping.
#include <gtest/gtest.h>

#include "util/csv.h"
#include "util/xml_reader.h"
#include "util/xml_writer.h"

namespace halvane::util {
namespace {

// Runs small in-memory documents through the CSV and XML readers and the escaper, and compares
// whole results, down to the line and column in error messages. The XML tests route callbacks
// through one handler that flattens each into a string, so order and content are checked by
// comparing a single vector. Events accumulate in that handler, so each document needs a fresh
// one. Early stops are shown by placing broken input after the point where reading must end.
TEST(CsvReader, LenientModeTakesStrayQuotesAsCharacters) {
  struct Case { const char* text; std::vector<CsvRecord> records; };
  const Case cases[] = {
      {"a\"b,  c\r\n", {{"a\"b", "c"}}},
      {"\"a\"b\",x\n", {{"a\"b", "x"}}},
      {"  \"quoted, comma\",y\n", {{"quoted, comma", "y"}}},
      {"\"closed\"  ,y\n", {{"closed\"  ,y\n"}}},  // a quote before blanks closes nothing
      {"\"never closed\nstill", {{"never closed\nstill"}}},
      {"\n\r\none\n\ntwo,,\n", {{"one"}, {"two", "", ""}}},
  };
  for (const auto& c : cases) {
    auto r = readCsv(c.text, {.lenient = true, .maxRecords = 0});
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.records) << c.text;
  }
  auto capped = readCsv("a\nb\nc\n\"unterminated", {.lenient = false, .maxRecords = 2});
  ASSERT_TRUE(capped);  // the rest of the input is never read
  EXPECT_EQ(capped->size(), 2u);
}

TEST(CsvReader, RefusesRecordsOfTooManyFieldsInBothModes) {
  const std::string full = "h\n" + std::string(kCsvFieldsMax - 1, ',') + "\n";
  const std::string over = "h\n" + std::string(kCsvFieldsMax, ',') + "\n";
  for (bool lenient : {false, true}) {
    auto fits = readCsv(full, {.lenient = lenient});
    ASSERT_TRUE(fits) << lenient;
    EXPECT_EQ((*fits)[1].size(), kCsvFieldsMax);
    auto refused = readCsv(over, {.lenient = lenient});
    ASSERT_FALSE(refused) << lenient;
    // Column 1000 is the last comma, the one that would open field 1001.
    EXPECT_EQ(refused.error().message, "CSV line 2, column 1000: more than 1000 fields in one record");
  }
  // Streaming stops where the caller says.
  std::vector<std::string> seen;
  // The callback returns true after "a" (size 1) and false after "b" (size 2). Stopping this way
  // counts as success, so the unterminated quote raises no error.
  ASSERT_TRUE(forEachCsvRecord("a\nb\n\"never read", {}, [&seen](CsvRecord& r) {
    seen.push_back(r[0]);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

struct Recorder : XmlHandler {
  std::vector<std::string> events;
  Status startElement(const XmlStartTag& tag) override {
    // The name is written as {uri}local, so a test sees the resolved namespace and not the prefix;
    // the braces are left out when there is none.
    std::string e = "<" + (tag.ns.empty() ? "" : "{" + tag.ns + "}") + tag.local;
    for (const auto& a : tag.attributes) e += " " + (a.ns.empty() ? "" : "{" + a.ns + "}") + a.local + "=" + a.value;
    // Namespace declarations are counted apart from the attributes, and a zero count adds nothing:
    // xmlns:p shows up as " ns1", not as an attribute.
    if (tag.namespaceDeclarations) e += " ns" + std::to_string(tag.namespaceDeclarations);
    events.push_back(e);
    return ok();
  }
  Status endElement(std::string_view, std::string_view local) override {
    events.push_back("/" + std::string(local));
    return ok();
  }
  // One event per call, so text delivered in pieces would show as several entries and fail the
  // comparisons.
  Status characters(std::string_view text) override {
    events.push_back("'" + std::string(text) + "'");
    return ok();
  }
  Status directive() override {
    events.push_back("!");
    return ok();
  }
};

TEST(XmlReader, ReportsTokensWithNamespaces) {
  Recorder r;
  ASSERT_TRUE(readXml("<?xml version='1.0'?><!DOCTYPE a><?pi x?><!-- c --><a xmlns:p='urn:p' p:x=' 1 ' y='2'>"
                      "t<![CDATA[<c>]]>&amp;<p:b/></a>",
                      r));
  // The four items before the root yield a single "!". Plain text, CDATA and &amp; arrive merged
  // as one run, and the blanks inside the value of p:x survive.
  EXPECT_EQ(r.events, (std::vector<std::string>{"!", "<a {urn:p}x= 1  y=2 ns1", "'t<c>&'", "<{urn:p}b", "/b", "/a"}));

  Recorder several;
  XmlReadOptions options;
  options.severalRoots = true;
  ASSERT_TRUE(readXml("<a>1</a>\n<b>2</b>", several, options));
  // The newline between the two roots produces no characters event.
  EXPECT_EQ(several.events, (std::vector<std::string>{"<a", "'1'", "/a", "<b", "'2'", "/b"}));
  Recorder strict;
  auto one = readXml("<a>1</a>\n<b>2</b>", strict);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message, "XML line 2, column 1: junk after document element");
  // A long run of roots is read no further than the second: nothing after it is seen.
  std::string roots;
  for (int i = 0; i < 20000; ++i) roots += "<r>" + std::to_string(i) + "</r>";
  Recorder many;
  ASSERT_TRUE(readXml(roots + "<broken", many, options));
  EXPECT_EQ(many.events, (std::vector<std::string>{"<r", "'0'", "/r", "<r", "'1'", "/r"}));
  Recorder broken;
  // The second root is still read in full, so its error is reported. In "<c></b>" column 6 is the
  // name inside the end tag, after three characters of "<c>" and two of "</".
  auto later = readXml("<a/>\n<b>\n<c></b>", broken, options);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message, "XML line 3, column 6: mismatched tag");
}

TEST(XmlReader, RefusesEntityTricksAndForeignDeclarations) {
  struct Case { std::string doc, message; };
  const std::string laughs = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><l>&b;</l>";
  // The first two fail on the declaration itself, even if harmless in size. With only an external
  // DOCTYPE the reference is refused by name; with no DOCTYPE the error carries a position
  // instead, column 4 being the "&" after "<l>".
  const Case cases[] = {
      {laughs, "XML entity declarations are not allowed"},
      {"<!DOCTYPE l [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><l>&x;</l>", "XML entity declarations are not allowed"},
      {"<!DOCTYPE l SYSTEM \"file:///etc/passwd\"><l>&x;</l>", "undeclared XML entity x"},
      {"<l>&x;</l>", "XML line 1, column 4: undefined entity"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><l/>", "unsupported XML charset UTF-16"},
      {"<l a=1/>", "XML line 1, column 6: not well-formed (invalid token)"},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto s = readXml(c.doc, r);
    ASSERT_FALSE(s) << c.doc;
    EXPECT_EQ(s.error().message, c.message) << c.doc;
  }
  // Documents longer than one chunk of input: text and errors past the first chunk.
  const std::string longText(200'000, 'x');
  Recorder whole;
  ASSERT_TRUE(readXml("<l>" + longText + "</l>", whole));
  // All 200,000 characters must come back as one event, however the input was chunked.
  EXPECT_EQ(whole.events, (std::vector<std::string>{"<l", "'" + longText + "'", "/l"}));
  std::string lines = "<l>";
  for (int i = 0; i < 30000; ++i) lines += "<i>line</i>\n";
  Recorder late;
  auto lateError = readXml(lines + "<i></l>", late);
  ASSERT_FALSE(lateError);
  EXPECT_EQ(lateError.error().message, "XML line 30001, column 6: mismatched tag");

  Recorder ascii;
  XmlReadOptions options;
  // The document spells the charset in lower case, so the match against this list ignores case.
  options.encodings = {"UTF-8", "US-ASCII"};
  EXPECT_TRUE(readXml("<?xml version=\"1.0\" encoding=\"us-ascii\"?><l/>", ascii, options));
}

TEST(XmlWriter, EscapesEveryCharacterXmlCannotHoldAsIs) {
  // Tab, newline and carriage return become numeric references because an XML parser would
  // otherwise normalize them in attribute values.
  EXPECT_EQ(xmlEscaped("a&b<c>d\"e'f\tg\nh\ri"), "a&amp;b&lt;c&gt;d&#34;e&#39;f&#x9;g&#xA;h&#xD;i");
  // The explicit length keeps the leading NUL, which would end a plain C string.
  EXPECT_EQ(xmlEscaped(std::string("\x00\x1F", 2)), "\uFFFD\uFFFD");
  EXPECT_EQ(xmlEscaped("\xEF\xBF\xBE\xEF\xBF\xBF"), "\uFFFD\uFFFD");
  EXPECT_EQ(xmlEscaped("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate is three bad bytes
  EXPECT_EQ(xmlEscaped("caf\u00e9 \U0001F600"), "caf\u00e9 \U0001F600");
  XmlLines lines;
  lines.raw("<r>");
  lines.element("e", "", 2, {{"k", "v\"1"}});
  lines.close("r");
  // The 2 passed to element() becomes two spaces of indent. Empty text still gives a start and end
  // tag pair, and no newline follows the last line.
  EXPECT_EQ(lines.text(), "<r>\n  <e k=\"v&#34;1\"></e>\n</r>");
}

}  // namespace
}  // namespace halvane::util
