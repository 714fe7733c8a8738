/*
 * Escapes text for XML and builds a document line by line in one growing string. appendXmlEscaped
 * holds the escaping loop; attribute values and element text pass through it, while raw lines,
 * element names and attribute keys go out as given. Each line begins with startLine, which writes
 * the line feed before it rather than after. Open elements are not tracked, so the caller must
 * pair open with close and choose the indents.
 */
#include "util/xml_writer.h"

#include "util/text.h"

namespace halvane::util {

void appendXmlEscaped(std::string& out, std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&#34;"; break;
        case '\'': out += "&#39;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default:
          // The other C0 controls are not XML 1.0 characters at all.
          if (c < 0x20) {
            out += kReplacement;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8SequenceLength(text.substr(i));
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    const std::string_view seq = text.substr(i, n);
    // The decoder accepts these two, U+FFFE and U+FFFF, as valid UTF-8, so they need a test of
    // their own.
    if (seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF") {
      out += kReplacement;
    } else {
      out += seq;
    }
    i += n;
  }
}

std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendXmlEscaped(out, text);
  return out;
}

void XmlLines::startLine(int indent) {
  // any_ and not out_.empty() decides, because an empty first line leaves out_ empty yet still
  // needs a line feed after it.
  if (any_) out_ += '\n';
  any_ = true;
  out_.append(static_cast<std::size_t>(indent), ' ');
}

void XmlLines::raw(std::string_view line, int indent) {
  startLine(indent);
  out_ += line;
}

void XmlLines::open(std::string_view name, int indent,
                    const std::vector<std::pair<std::string_view, std::string_view>>& attributes) {
  startLine(indent);
  out_ += '<';
  out_ += name;
  for (const auto& [key, value] : attributes) {
    out_ += ' ';
    out_ += key;
    out_ += "=\"";
    appendXmlEscaped(out_, value);
    out_ += '"';
  }
  out_ += '>';
}

void XmlLines::close(std::string_view name, int indent) {
  startLine(indent);
  out_ += "</";
  out_ += name;
  out_ += '>';
}

void XmlLines::element(std::string_view name, std::string_view text, int indent,
                       const std::vector<std::pair<std::string_view, std::string_view>>& attributes) {
  // open ends right after ">", so the text follows on the same line. The end tag is written here
  // because close would start a new line and add white space to the content.
  open(name, indent, attributes);
  appendXmlEscaped(out_, text);
  out_ += "</";
  out_ += name;
  out_ += '>';
}

}  // namespace halvane::util
