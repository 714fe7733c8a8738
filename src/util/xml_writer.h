#pragma once
// The program's XML writing: one escaping rule for attribute values and character content
// alike, and a line-oriented writer for the small fixed documents the program produces.
//
// Escaping: & < > " ' become &amp; &lt; &gt; &#34; &#39;; tab, line feed and carriage return
// become &#x9; &#xA; &#xD; (so they survive attribute normalisation and reading back unchanged);
// every character XML 1.0 does not allow (other control characters, U+FFFE, U+FFFF) and every
// byte that is not valid UTF-8 becomes U+FFFD. The output is always well-formed UTF-8.
// Pure and thread-safe.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane::util {

void appendXmlEscaped(std::string& out, std::string_view text);
std::string xmlEscaped(std::string_view text);

// Builds a document line by line: lines are joined with a single line feed and the document has
// no line feed after its last line. Names are written as given (callers use fixed names).
class XmlLines {
 public:
  void raw(std::string_view line, int indent = 0);
  // <name a="v"...>text</name>; empty content still gets a separate end tag, never "<name/>".
  void element(std::string_view name, std::string_view text, int indent = 0,
               const std::vector<std::pair<std::string_view, std::string_view>>& attributes = {});
  void open(std::string_view name, int indent = 0,
            const std::vector<std::pair<std::string_view, std::string_view>>& attributes = {});
  void close(std::string_view name, int indent = 0);
  const std::string& text() const { return out_; }

 private:
  void startLine(int indent);
  std::string out_;
  bool any_ = false;
};

}  // namespace halvane::util
