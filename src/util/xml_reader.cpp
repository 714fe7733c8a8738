#include "util/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

#include "util/text.h"

namespace halvane::util {
namespace {

constexpr std::size_t kChunk = 64 * 1024;  // bytes handed to the parser at a time
constexpr char kSeparator = '\x01';  // cannot occur in XML 1.0 text, so it splits URI and name safely

void splitName(const XML_Char* name, std::string& ns, std::string& local) {
  std::string_view n(name);
  const auto at = n.find(kSeparator);
  if (at == std::string_view::npos) {
    ns.clear();
    local.assign(n);
  } else {
    ns.assign(n.substr(0, at));
    local.assign(n.substr(at + 1));
  }
}

// The same split as views into Expat's own buffer, for the end tag, which needs no copy.
std::pair<std::string_view, std::string_view> splitNameView(const XML_Char* name) {
  std::string_view n(name);
  const auto at = n.find(kSeparator);
  if (at == std::string_view::npos) return {std::string_view(), n};
  return {n.substr(0, at), n.substr(at + 1)};
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct Session {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  const XmlReadOptions* options = nullptr;
  std::optional<Error> error;
  int pendingNamespaces = 0;
  std::string text;  // character data gathered until the next tag, so handlers see one piece
  XmlStartTag tag;   // reused for every start tag, so its strings keep their room

  void stop(Error e) {
    if (!error) error = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
  void check(const Status& s) {
    if (!s) stop(s.error());
  }
  void flushText() {
    if (text.empty() || error) return;
    check(handler->characters(text));
    text.clear();
  }
};

Session& of(void* data) { return *static_cast<Session*>(data); }

void onXmlDecl(void* data, const XML_Char* version, const XML_Char* encoding, int) {
  Session& s = of(data);
  if (version && std::string_view(version) != "1.0") {
    s.stop(makeError("unsupported XML version " + quoted(version), ErrorKind::corrupt));
    return;
  }
  if (encoding) {
    for (const auto& allowed : s.options->encodings) {
      if (equalsIgnoreCase(encoding, allowed)) return;
    }
    s.stop(makeError("unsupported XML charset " + std::string(encoding), ErrorKind::corrupt));
  }
}

void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  Session& s = of(data);
  if (s.error) return;
  s.flushText();
  if (s.error) return;
  XmlStartTag& tag = s.tag;
  splitName(name, tag.ns, tag.local);
  tag.attributes.clear();
  for (const XML_Char** a = attributes; a && *a; a += 2) {
    XmlAttribute attribute;
    splitName(a[0], attribute.ns, attribute.local);
    attribute.value = a[1];
    tag.attributes.push_back(std::move(attribute));
  }
  tag.namespaceDeclarations = s.pendingNamespaces;
  s.pendingNamespaces = 0;
  s.check(s.handler->startElement(tag));
}

void onEnd(void* data, const XML_Char* name) {
  Session& s = of(data);
  if (s.error) return;
  s.flushText();
  if (s.error) return;
  const auto [ns, local] = splitNameView(name);
  s.check(s.handler->endElement(ns, local));
}

void onText(void* data, const XML_Char* text, int length) {
  Session& s = of(data);
  if (s.error) return;
  s.text.append(text, static_cast<std::size_t>(length));
}

void onNamespace(void* data, const XML_Char*, const XML_Char*) { ++of(data).pendingNamespaces; }

void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Session& s = of(data);
  if (s.error) return;
  s.flushText();
  if (!s.error) s.check(s.handler->directive());
}

void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                  const XML_Char*, const XML_Char*) {
  of(data).stop(makeError("XML entity declarations are not allowed", ErrorKind::corrupt));
}

void onSkippedEntity(void* data, const XML_Char* name, int) {
  of(data).stop(makeError("undeclared XML entity " + std::string(name), ErrorKind::corrupt));
}

}  // namespace

namespace {

// One parser over one piece of the input. `lineBase` and `columnBase` place the piece in the
// whole document for the error messages. Sets `resumeAt` when the piece ended at a further root
// element that the caller asked to read on.
Status parsePiece(std::string_view bytes, XmlHandler& handler, const XmlReadOptions& options, bool first,
                  std::size_t lineBase, std::size_t columnBase, std::optional<std::size_t>& resumeAt) {
  resumeAt.reset();
  // The protocol encoding forces UTF-8 decoding whatever the declaration says; the declaration
  // is still checked against the allowed names.
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
  if (!parser) return fail("not enough memory to read XML", ErrorKind::io);
  Session s;
  s.parser = parser;
  s.handler = &handler;
  s.options = &options;
  XML_SetUserData(parser, &s);
  if (first) XML_SetXmlDeclHandler(parser, onXmlDecl);
  XML_SetElementHandler(parser, onStart, onEnd);
  XML_SetCharacterDataHandler(parser, onText);
  XML_SetStartNamespaceDeclHandler(parser, onNamespace);
  XML_SetStartDoctypeDeclHandler(parser, onDoctype);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
  XML_SetSkippedEntityHandler(parser, onSkippedEntity);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

  // Fed in chunks: Expat copies what it is given into its own buffer, so handing it the whole
  // rest of the document for every further root would copy the document once per root.
  XML_Status status = XML_STATUS_OK;
  for (std::size_t at = 0;;) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const bool last = at + n == bytes.size();
    status = XML_Parse(parser, bytes.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    at += n;
    if (status != XML_STATUS_OK || last) break;
  }
  if (status == XML_STATUS_OK && !s.error) s.flushText();
  Status result = ok();
  if (s.error) {
    result = fail(*s.error);
  } else if (status != XML_STATUS_OK) {
    const XML_Error code = XML_GetErrorCode(parser);
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT && options.severalRoots && at > 0 &&
        static_cast<std::size_t>(at) + 1 < bytes.size() && bytes[static_cast<std::size_t>(at)] == '<' &&
        bytes[static_cast<std::size_t>(at) + 1] != '?' && bytes[static_cast<std::size_t>(at) + 1] != '!') {
      s.flushText();
      resumeAt = static_cast<std::size_t>(at);
    } else {
      const std::size_t line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser));
      std::size_t column = static_cast<std::size_t>(XML_GetCurrentColumnNumber(parser)) + 1;
      if (line == 1) column += columnBase;
      const XML_LChar* what = XML_ErrorString(code);
      result = fail(makeError("XML line " + std::to_string(line + lineBase) + ", column " + std::to_string(column) +
                                  ": " + (what ? what : "unreadable XML"),
                              ErrorKind::corrupt));
    }
  }
  XML_ParserFree(parser);
  return result;
}

}  // namespace

Status readXml(std::string_view bytes, XmlHandler& handler, const XmlReadOptions& options) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("XML document too large", ErrorKind::refused);
  std::size_t offset = 0, lineBase = 0, columnBase = 0;
  bool first = true;
  for (std::size_t roots = 1;; ++roots) {
    std::optional<std::size_t> resumeAt;
    const std::string_view piece = bytes.substr(offset);
    if (Status s = parsePiece(piece, handler, options, first, lineBase, columnBase, resumeAt); !s) return s;
    if (!resumeAt || roots >= options.rootsMax) return ok();
    // Place the next piece: count the lines and the columns of the part just read.
    const std::string_view done = piece.substr(0, *resumeAt);
    const std::size_t lastBreak = done.rfind('\n');
    const std::size_t breaks = static_cast<std::size_t>(std::count(done.begin(), done.end(), '\n'));
    if (breaks == 0) {
      columnBase += codePointCount(done);
    } else {
      columnBase = codePointCount(done.substr(lastBreak + 1));
    }
    lineBase += breaks;
    offset += *resumeAt;
    first = false;
  }
}

}  // namespace halvane::util
