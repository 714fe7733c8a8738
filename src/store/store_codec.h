#pragma once
// The store file's text and the model, converted straight into each other: no JSON tree of the
// whole document is ever built, so a large store costs one pass of the lexer to read and one pass
// of the writer to write.
//
// Both sides keep exactly the rules of the tree-based forms (util::parseOrderedJson, then toJson,
// dataFromJson and serialize of model.h, which stay as the reference): the same bytes out, the same Data in, the same error
// texts, including the order in which a document's errors are found (members in declared order,
// list elements in order, record fields in declared order) and "the last of two equal keys wins".
// Only the records of other features (the lab, the specification package and comparison, the
// mapping reviews) and the answers are built as JSON values, one small value at a time; each
// assessment's answers are packed into their text (PackedValues) as soon as they end.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/model.h"
#include "util/error.h"
#include "util/json_parse.h"

namespace halvane::store {

// Decodes a whole store document onto the defaults, as dataFromJson does with the text parsed by
// util::parseOrderedJson under the same limits (whose depth limit keeps a hostile or damaged file
// from exhausting the stack of the code that later walks its values). Errors: the reader's
// "invalid JSON: ..." texts (of `limits.kind`), or the decoder's "member <where>: expected
// <type>, found <type>" (corrupt).
Result<Data> decodeData(std::string_view text, const util::JsonLimits& limits);

// Room a buffer for a store text gets beyond its expected length, so that it seldom has to grow
// (which copies it into one of twice its size): what a change usually adds, the writer's room for
// the escapes of the longest text it writes, and the encryption's head and tag. A change that adds
// more (an imported package, a restore) or a file from elsewhere whose text is shorter than ours
// makes the buffer grow once.
inline std::size_t textRoom(std::size_t expected) { return expected / 16 > 65536 ? expected / 16 : 65536; }

// The compact text of `d`, byte for byte what serialize(d) gives. `sizeHint` (for example the
// length of the previous text) only saves reallocations.
std::string encodeData(const Data& d, std::size_t sizeHint = 0);
// The same text appended to `out` (reserve its room first to keep a large text in one buffer).
void appendData(std::string& out, const Data& d);

// A member of a backup envelope that should hold a text.
struct EnvelopeText {
  bool present = false;  // there and not null
  bool text = false;     // a JSON text
  std::string value;     // when it is one
};

// A backup envelope {"format", "created", "data"} read in one pass: what reading its JSON tree
// with util::parseOrderedJson and then looking at its members shows (the last of two equal keys
// wins, null counts as absent), with `data` decoded as decodeData decodes a store document.
struct Envelope {
  std::string notAnObject;  // the kind of value the text holds when it is not an object ("list")
  EnvelopeText format;
  EnvelopeText created;
  enum class Content { absent, object, other } content = Content::absent;  // `data`
  bool collections = false;            // data holds patients, assessments and settings, none null
  std::vector<bool> assessmentValues;  // per element of data's assessments list: an object whose
                                       // values are there and not null
  Result<Data> data = defaultData();   // data decoded (the defaults when absent), or its error
};

// Errors: the reader's "invalid JSON: ..." texts (of `limits.kind`) for a text that is not one
// JSON value within the limits; the data's own errors are in `data`.
Result<Envelope> decodeEnvelope(std::string_view text, const util::JsonLimits& limits);

// The compact text of one assessment's answers ("{}" for none), as encodeData writes them.
std::string encodeValues(const Values& values);
// The answers of a text encodeValues wrote (which it is the caller's to make sure of: any other
// text throws).
Values decodeValues(std::string_view text);

}  // namespace halvane::store
