#pragma once
// A strict, namespace-aware XML token reader over a byte buffer (Expat). The caller receives
// start tags (namespace URI, local name, attributes), end tags, character data (CDATA sections
// included, possibly in several pieces) and directives (a DOCTYPE); processing instructions and
// comments are passed over.
//
// Safety: no external entity or external DTD subset is ever loaded; any entity declaration
// (internal or external) ends the read, so entity expansion cannot grow a small document; a
// reference to an undeclared entity is an error.
//
// The XML declaration, when present, must say version 1.0 and one of the allowed encodings
// (compared without regard to case); the bytes are always decoded as UTF-8 (US-ASCII is a subset).
//
// Messages (kind corrupt):
//   "XML line %d, column %d: %s"          Expat's description of a well-formedness error
//   "unsupported XML version %q"
//   "unsupported XML charset %s"
//   "XML entity declarations are not allowed"
//   "undeclared XML entity %s"
// A handler may end the read with its own error, which is returned unchanged.
// Not thread-safe per call; separate calls are independent.
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace halvane::util {

struct XmlAttribute {
  std::string ns;     // namespace URI; empty for an unprefixed attribute
  std::string local;  // local name
  std::string value;  // as normalised by the parser
};

struct XmlStartTag {
  std::string ns;      // namespace URI; empty when the element is in no namespace
  std::string local;   // local name
  std::vector<XmlAttribute> attributes;  // in document order, namespace declarations excluded
  int namespaceDeclarations = 0;         // xmlns / xmlns:p attributes on this tag
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual Status startElement(const XmlStartTag& tag) = 0;
  virtual Status endElement(std::string_view ns, std::string_view local) = 0;
  virtual Status characters(std::string_view text) { (void)text; return ok(); }
  virtual Status directive() { return ok(); }
};

struct XmlReadOptions {
  std::vector<std::string> encodings{"UTF-8"};  // the encodings an XML declaration may name
  // Read a sequence of root elements as one token stream (the second root is reported as a
  // start tag outside any element) instead of failing at the second one. For callers that judge
  // the document's structure themselves.
  bool severalRoots = false;
  // With severalRoots: the read ends, without an error, where root number rootsMax + 1 would
  // begin. A second root already settles the structure, and every further one costs a parser.
  std::size_t rootsMax = 2;
};

Status readXml(std::string_view bytes, XmlHandler& handler, const XmlReadOptions& options = {});

}  // namespace halvane::util
