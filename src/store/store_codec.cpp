#include "store/store_codec.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json_writer.h"

namespace halvane::store {
namespace {

using OJ = nlohmann::ordered_json;
using J = nlohmann::json;

// ---- reading ----------------------------------------------------------------------------------

enum class Kind { null, boolean, number, text, list, object };

std::string_view kindName(Kind k) {
  switch (k) {
    case Kind::null: return "null";
    case Kind::boolean: return "boolean";
    case Kind::number: return "number";
    case Kind::text: return "text";
    case Kind::list: return "list";
    case Kind::object: return "object";
  }
  return "number";
}

// The decoder's message for a member of the wrong type, as the tree decoder words it.
Error typeError(std::string_view where, std::string_view expected, Kind found) {
  std::string m = "member ";
  m.append(where).append(": expected ").append(expected).append(", found ").append(kindName(found));
  return makeError(std::move(m), ErrorKind::corrupt);
}

// One scalar event of the parser.
struct Scalar {
  enum Type { null, boolean, integer, natural, floating, text };
  Type type;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  const std::string* s = nullptr;

  Kind kind() const {
    switch (type) {
      case null: return Kind::null;
      case boolean: return Kind::boolean;
      case text: return Kind::text;
      default: return Kind::number;
    }
  }
};

// Builds one JSON value from the events of its text, exactly as the library's own tree parser
// does (an object's repeated key keeps its first position and takes the last value).
template <class Json>
class ValueBuilder {
 public:
  bool active() const { return root_ != nullptr; }
  void begin(Json& root) { root_ = &root; }
  void scalar(const Scalar& v) {
    place(make(v));
    if (stack_.empty()) root_ = nullptr;
  }
  void start(bool object) { stack_.push_back(place(object ? Json::object() : Json::array())); }
  void key(const std::string& k) { element_ = &(*stack_.back())[k]; }
  void end() {
    stack_.pop_back();
    if (stack_.empty()) root_ = nullptr;
  }

 private:
  static Json make(const Scalar& v) {
    switch (v.type) {
      case Scalar::null: return Json(nullptr);
      case Scalar::boolean: return Json(v.b);
      case Scalar::integer: return Json(v.i);
      case Scalar::natural: return Json(v.u);
      case Scalar::floating: return Json(v.d);
      case Scalar::text: return Json(*v.s);
    }
    return Json(nullptr);
  }
  // Children are only ever added to the innermost open container, so the pointers on the stack
  // stay valid while their container is open.
  Json* place(Json&& v) {
    if (stack_.empty()) {
      *root_ = std::move(v);
      return root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *element_ = std::move(v);
    return element_;
  }

  Json* root_ = nullptr;
  Json* element_ = nullptr;
  std::vector<Json*> stack_;
};

// The document's members in the order the tree decoder checks them.
enum Member { kLab, kPatients, kAssessments, kSettings, kAudit, kSpecPackage, kSpecComparison, kReviews, kMembers };
constexpr std::array<std::string_view, kMembers> kMemberNames = {
    "syntheticLifecycleLab", "patients", "assessments", "settings", "audit", "specPackage", "specComparison",
    "mappingReviews"};

// Record fields in the order the tree decoder checks them (an assessment's `values` comes last).
constexpr std::array<std::pair<std::string_view, std::string Patient::*>, 6> kPatientFields = {{
    {"id", &Patient::id}, {"first", &Patient::first}, {"last", &Patient::last},
    {"patient_id", &Patient::patientId}, {"dob", &Patient::dob}, {"updated", &Patient::updated}}};
constexpr std::array<std::pair<std::string_view, std::string Assessment::*>, 4> kAssessmentFields = {{
    {"id", &Assessment::id}, {"patientId", &Assessment::patientId}, {"status", &Assessment::status},
    {"updated", &Assessment::updated}}};
constexpr int kValuesField = 4;
constexpr std::array<std::pair<std::string_view, std::string Audit::*>, 4> kAuditFields = {{
    {"action", &Audit::action}, {"id", &Audit::id}, {"when", &Audit::when}, {"actor", &Audit::actor}}};

std::string_view nameOf(std::string_view name) { return name; }
template <class Field>
std::string_view nameOf(const Field& field) {
  return field.first;
}

template <class Fields>
int fieldIndex(const Fields& fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (nameOf(fields[i]) == key) return static_cast<int>(i);
  }
  return -1;
}

enum class Frame { envelope, document, list, patient, assessment, audit, settings, reviews, values };

// A backup envelope's members in the order they are checked.
constexpr std::array<std::string_view, 3> kEnvelopeMembers = {"format", "created", "data"};

struct Level {
  Frame frame;
  int field = -1;              // document: the member; records: the field; -1: ignored
  std::size_t index = 0;       // list: elements seen
  bool failed = false;         // list: an element failed, the rest is skipped
  std::array<std::optional<Error>, 6> errors{};  // record: per field, the last value's error
};

// The parser's event handler (the library's SAX interface). It never stops at a decoding error:
// a syntax error later in the text must still win, as it does when the text is parsed first. It
// only stops at the nesting limit. Reading a backup envelope, the store document is its `data`.
class Decoder {
 public:
  Decoder(const util::JsonLimits& limits, bool envelope)
      : maxDepth_(limits.maxDepth), kind_(limits.kind), envelope_(envelope) {}

  Data data = defaultData();

  bool null() { return scalar({Scalar::null}); }
  bool boolean(bool v) { return scalar({Scalar::boolean, v}); }
  bool number_integer(std::int64_t v) { return scalar({Scalar::integer, false, v}); }
  bool number_unsigned(std::uint64_t v) { return scalar({Scalar::natural, false, 0, v}); }
  bool number_float(double v, const std::string&) { return scalar({Scalar::floating, false, 0, 0, v}); }
  bool string(std::string& v) { return scalar({Scalar::text, false, 0, 0, 0, &v}); }
  bool binary(J::binary_t&) { return true; }  // JSON text has none
  bool start_object(std::size_t) { return open(Kind::object); }
  bool start_array(std::size_t) { return open(Kind::list); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (skip_ > 0) return true;
    if (ordered_.active()) {
      ordered_.key(k);
    } else if (plain_.active()) {
      plain_.key(k);
    } else {
      Level& top = levels_.back();
      switch (top.frame) {
        case Frame::envelope: top.field = fieldIndex(kEnvelopeMembers, k); break;
        case Frame::document: top.field = fieldIndex(kMemberNames, k); break;
        case Frame::patient: top.field = fieldIndex(kPatientFields, k); break;
        case Frame::assessment:
          top.field = k == "values" ? kValuesField : fieldIndex(kAssessmentFields, k);
          break;
        case Frame::audit: top.field = fieldIndex(kAuditFields, k); break;
        default: key_ = k;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (complete_) {
      trailing_ = true;
    } else if (message_.empty()) {
      message_ = util::describeParseError(ex);
    }
    return false;
  }

  // The reader's texts (util/json_parse.h) for a text that is not one JSON value within the
  // limits; otherwise the first decoding error in the tree decoder's order.
  Result<Data> finish(bool parsed) {
    if (auto e = syntaxError(parsed)) return fail(std::move(*e));
    return document();
  }

  Result<Envelope> finishEnvelope(bool parsed) {
    if (auto e = syntaxError(parsed)) return fail(std::move(*e));
    Envelope out;
    out.notAnObject = std::move(notAnObject_);
    out.format = std::move(envelopeTexts_[0]);
    out.created = std::move(envelopeTexts_[1]);
    out.content = content_;
    out.collections = content_ == Envelope::Content::object && present_[kPatients] && present_[kAssessments] &&
                      present_[kSettings];
    out.assessmentValues = std::move(assessmentValues_);
    out.data = document();
    return out;
  }

 private:
  bool open(Kind kind) {
    if (++depth_ > maxDepth_) {
      message_ = "nesting deeper than " + std::to_string(maxDepth_) + " levels";
      return false;
    }
    if (skip_ > 0) {
      ++skip_;
    } else if (ordered_.active()) {
      ordered_.start(kind == Kind::object);
    } else if (plain_.active()) {
      plain_.start(kind == Kind::object);
    } else {
      value(kind, nullptr);
    }
    return true;
  }

  bool close() {
    if (--depth_ == 0) complete_ = true;
    if (skip_ > 0) {
      --skip_;
    } else if (ordered_.active()) {
      ordered_.end();
    } else if (plain_.active()) {
      plain_.end();
    } else {
      leave();
    }
    return true;
  }

  bool scalar(const Scalar& v) {
    if (depth_ == 0) complete_ = true;
    if (skip_ > 0) return true;
    if (ordered_.active()) {
      ordered_.scalar(v);
    } else if (plain_.active()) {
      plain_.scalar(v);
    } else {
      value(v.kind(), &v);
    }
    return true;
  }

  // A value the decoder does not keep: a container is passed over up to its end.
  void skip(Kind kind) {
    if (kind == Kind::list || kind == Kind::object) skip_ = 1;
  }

  template <class Json>
  static void build(ValueBuilder<Json>& builder, Json& root, Kind kind, const Scalar* s) {
    builder.begin(root);
    if (s) {
      builder.scalar(*s);
    } else {
      builder.start(kind == Kind::object);
    }
  }

  // Where an error inside the current record is: "patients[3]".
  std::string recordPlace() const {
    const Level& list = levels_[levels_.size() - 2];
    return std::string(kMemberNames[static_cast<std::size_t>(list.field)]) + "[" + std::to_string(list.index - 1) +
           "]";
  }

  std::optional<Error> syntaxError(bool parsed) const {
    if (parsed) return std::nullopt;
    if (complete_ && trailing_) return makeError("invalid JSON: unexpected content after the value", kind_);
    return makeError("invalid JSON: " + (message_.empty() ? std::string("unreadable text") : message_), kind_);
  }

  Result<Data> document() {
    if (documentError_) return fail(*documentError_);
    for (auto& e : memberErrors_) {
      if (e) return fail(*e);
    }
    return std::move(data);
  }

  // A member of a backup envelope: the two texts are kept as they are, the data is decoded as a
  // store document (the last of two `data` members replaces the first whole).
  void envelopeMember(int field, Kind kind, const Scalar* s) {
    if (field < 0) return skip(kind);
    if (field < 2) {
      envelopeTexts_[static_cast<std::size_t>(field)] = {kind != Kind::null, kind == Kind::text,
                                                         kind == Kind::text ? *s->s : std::string()};
      return skip(kind);
    }
    data = defaultData();
    memberErrors_ = {};
    documentError_.reset();
    settingsErrors_.clear();
    settingsOrder_.clear();
    present_ = {};
    assessmentValues_.clear();
    content_ = kind == Kind::object ? Envelope::Content::object
               : kind == Kind::null ? Envelope::Content::absent
                                    : Envelope::Content::other;
    if (kind == Kind::object) {
      levels_.push_back({Frame::document});
    } else {
      skip(kind);
    }
  }

  // A value starts outside the values the decoder builds whole. `s` is null for a container.
  void value(Kind kind, const Scalar* s) {
    if (levels_.empty() && envelope_) {  // the envelope itself
      if (kind == Kind::object) {
        levels_.push_back({Frame::envelope});
      } else {
        notAnObject_ = std::string(kindName(kind));
        skip(kind);
      }
      return;
    }
    if (levels_.empty()) {  // the document itself
      if (kind == Kind::object) {
        levels_.push_back({Frame::document});
      } else {
        if (kind != Kind::null) documentError_ = typeError("document", "an object", kind);
        skip(kind);
      }
      return;
    }
    Level& top = levels_.back();
    switch (top.frame) {
      case Frame::envelope: return envelopeMember(top.field, kind, s);
      case Frame::document: return member(top.field, kind, s);
      case Frame::list: return element(top, kind);
      case Frame::patient: return text(top, kPatientFields, data.patients.back(), kind, s);
      case Frame::audit: return text(top, kAuditFields, data.audit.back(), kind, s);
      case Frame::assessment: {
        if (top.field != kValuesField) return text(top, kAssessmentFields, data.assessments.back(), kind, s);
        data.assessments.back().values = PackedValues();
        answers_.clear();
        assessmentValues_.back() = kind != Kind::null;
        top.errors[kValuesField].reset();
        if (kind == Kind::object) {
          levels_.push_back({Frame::values});
        } else if (kind != Kind::null) {
          top.errors[kValuesField] = typeError(recordPlace() + ".values", "an object", kind);
          skip(kind);
        }
        return;
      }
      case Frame::values: {
        // Keys arrive in ascending order from our own writer: the hint makes each insert O(1).
        auto it = answers_.emplace_hint(answers_.end(), key_, J());
        return build(plain_, it->second, kind, s);
      }
      case Frame::reviews: return build(ordered_, data.mappingReviews[key_], kind, s);
      case Frame::settings: return setting(kind, s);
    }
  }

  void member(int m, Kind kind, const Scalar* s) {
    // Each occurrence replaces the earlier one whole: the last of two equal keys wins.
    if (m >= 0) present_[static_cast<std::size_t>(m)] = kind != Kind::null;
    if (m == kAssessments) assessmentValues_.clear();
    switch (m) {
      case kLab:
      case kSpecPackage:
      case kSpecComparison: {
        auto& slot = m == kLab ? data.syntheticLifecycleLab
                               : m == kSpecPackage ? data.specPackage : data.specComparison;
        slot.reset();
        if (kind != Kind::null) build(ordered_, slot.emplace(), kind, s);
        return;
      }
      case kPatients:
      case kAssessments:
      case kAudit:
        if (m == kPatients) data.patients.clear();
        if (m == kAssessments) data.assessments.clear();
        if (m == kAudit) data.audit.clear();
        return container(m, kind, Kind::list, "a list", Frame::list);
      case kSettings:
        data.settings = defaultData().settings;
        settingsOrder_.clear();
        settingsErrors_.clear();
        return container(m, kind, Kind::object, "an object", Frame::settings);
      case kReviews:
        data.mappingReviews.clear();
        return container(m, kind, Kind::object, "an object", Frame::reviews);
      default:
        return skip(kind);  // members the program does not know are ignored
    }
  }

  void container(int m, Kind kind, Kind expected, std::string_view expectedName, Frame frame) {
    memberErrors_[static_cast<std::size_t>(m)].reset();
    if (kind == expected) {
      levels_.push_back({frame, m});
    } else if (kind != Kind::null) {  // null keeps the default (an empty list or map)
      memberErrors_[static_cast<std::size_t>(m)] = typeError(kMemberNames[static_cast<std::size_t>(m)], expectedName, kind);
      skip(kind);
    }
  }

  void element(Level& list, Kind kind) {
    const std::size_t i = list.index++;
    if (list.field == kAssessments) assessmentValues_.push_back(false);
    if (list.failed) return skip(kind);
    if (kind != Kind::null && kind != Kind::object) {
      memberErrors_[static_cast<std::size_t>(list.field)] =
          typeError(std::string(kMemberNames[static_cast<std::size_t>(list.field)]) + "[" + std::to_string(i) + "]",
                    "an object", kind);
      list.failed = true;
      return skip(kind);
    }
    Frame frame = Frame::patient;
    switch (list.field) {
      case kPatients: data.patients.emplace_back(); break;
      case kAssessments: data.assessments.emplace_back(); frame = Frame::assessment; break;
      default: data.audit.emplace_back(); frame = Frame::audit; break;
    }
    if (kind == Kind::object) levels_.push_back({frame});  // null: a default record
  }

  template <class Fields, class Record>
  void text(Level& rec, const Fields& fields, Record& record, Kind kind, const Scalar* s) {
    if (rec.field < 0) return skip(kind);
    std::string& target = record.*(fields[static_cast<std::size_t>(rec.field)].second);
    auto& error = rec.errors[static_cast<std::size_t>(rec.field)];
    error.reset();
    if (kind == Kind::text) {
      target = *s->s;
    } else if (kind == Kind::null) {
      target.clear();
    } else {
      error = typeError(recordPlace() + "." + std::string(fields[static_cast<std::size_t>(rec.field)].first),
                        "a text", kind);
      skip(kind);
    }
  }

  void setting(Kind kind, const Scalar* s) {
    // Errors are reported for the first key, in the order keys first appear, whose last value
    // is not a text.
    auto [at, fresh] = settingsErrors_.try_emplace(key_);
    if (fresh) settingsOrder_.push_back(at);
    at->second.reset();
    if (kind == Kind::text) {
      data.settings[key_] = *s->s;
    } else {
      at->second = typeError("settings." + key_, "a text", kind);
      skip(kind);
    }
  }

  void leave() {
    Level& done = levels_.back();
    if (done.frame == Frame::patient || done.frame == Frame::assessment || done.frame == Frame::audit) {
      for (auto& e : done.errors) {
        if (!e) continue;
        Level& list = levels_[levels_.size() - 2];
        memberErrors_[static_cast<std::size_t>(list.field)] = std::move(*e);
        list.failed = true;
        break;
      }
    } else if (done.frame == Frame::values) {
      // One assessment's answers at a time are a map: they are packed as soon as they end.
      data.assessments.back().values = PackedValues(answers_);
      answers_.clear();
    } else if (done.frame == Frame::settings) {
      for (auto it : settingsOrder_) {
        if (it->second) {
          memberErrors_[kSettings] = it->second;
          break;
        }
      }
    }
    levels_.pop_back();
  }

  std::vector<Level> levels_;
  ValueBuilder<OJ> ordered_;  // the records of other features and the mapping reviews
  ValueBuilder<J> plain_;     // answers
  std::size_t skip_ = 0;      // open containers of a value being passed over
  std::size_t depth_ = 0;
  std::string key_;           // the last key inside settings, reviews or values
  Values answers_;            // the answers of the assessment being read
  std::map<std::string, std::optional<Error>> settingsErrors_;
  std::vector<std::map<std::string, std::optional<Error>>::iterator> settingsOrder_;
  std::array<std::optional<Error>, kMembers> memberErrors_;
  std::optional<Error> documentError_;
  // Only for an envelope: its own members, and what a tree of its data would show.
  std::string notAnObject_;
  std::array<EnvelopeText, 2> envelopeTexts_;
  Envelope::Content content_ = Envelope::Content::absent;
  std::array<bool, kMembers> present_{};  // the document's members, there and not null
  std::vector<bool> assessmentValues_;    // per assessment: an object with answers, not null
  const std::size_t maxDepth_;
  const ErrorKind kind_;
  const bool envelope_;
  bool complete_ = false;  // the top-level value has ended: a later syntax error is trailing content
  bool trailing_ = false;
  std::string message_;    // the parser's description of the fault
};

// ---- writing ----------------------------------------------------------------------------------
// Records are written through one bounded buffer write each (room for the worst case of every
// escape, then the real length kept), which keeps the per-answer cost to a few stores.

template <class Fill>
void appendRaw(std::string& out, std::size_t bound, Fill fill) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + bound, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(fill(p + old) - p);
  });
}

char* putLiteral(char* at, std::string_view s) {
  std::memcpy(at, s.data(), s.size());
  return at + s.size();
}

// One record of text fields: {"name":"value",...}, the first `used` of them.
struct TextField {
  std::string_view keyAndColon;  // "\"id\":"
  const std::string* value;
};

template <std::size_t N>
void appendRecord(std::string& out, bool comma, const std::array<TextField, N>& fields, std::size_t used = N) {
  std::size_t bound = 3 + N;
  for (std::size_t i = 0; i < used; ++i) bound += fields[i].keyAndColon.size() + util::jsonStringBound(fields[i].value->size());
  appendRaw(out, bound, [&](char* at) {
    if (comma) *at++ = ',';
    *at++ = '{';
    for (std::size_t i = 0; i < used; ++i) {
      if (i > 0) *at++ = ',';
      at = util::writeJsonString(putLiteral(at, fields[i].keyAndColon), *fields[i].value);
    }
    *at++ = '}';
    return at;
  });
}

void appendPatient(std::string& out, bool comma, const Patient& p) {
  appendRecord<6>(out, comma, {{{"\"id\":", &p.id}, {"\"first\":", &p.first}, {"\"last\":", &p.last},
                               {"\"patient_id\":", &p.patientId}, {"\"dob\":", &p.dob}, {"\"updated\":", &p.updated}}});
}

void appendAudit(std::string& out, bool comma, const Audit& a) {
  appendRecord<4>(out, comma,
                  {{{"\"action\":", &a.action}, {"\"id\":", &a.id}, {"\"when\":", &a.when}, {"\"actor\":", &a.actor}}},
                  a.actor.empty() ? 3 : 4);
}

// An answer: the texts and lists of texts the editor stores in one buffer write, anything else
// through the general writer.
void appendAnswer(std::string& out, bool comma, const std::string& code, const J& value) {
  const std::size_t keyBound = 2 + util::jsonStringBound(code.size());
  auto key = [&](char* at) {
    if (comma) *at++ = ',';
    at = util::writeJsonString(at, code);
    *at++ = ':';
    return at;
  };
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    appendRaw(out, keyBound + util::jsonStringBound(text.size()),
              [&](char* at) { return util::writeJsonString(key(at), text); });
    return;
  }
  if (value.is_array()) {
    std::size_t bound = keyBound + 2;
    bool texts = true;
    for (const auto& el : value) {
      if (!el.is_string()) {
        texts = false;
        break;
      }
      bound += 1 + util::jsonStringBound(el.get_ref<const std::string&>().size());
    }
    if (texts) {
      appendRaw(out, bound, [&](char* at) {
        at = key(at);
        *at++ = '[';
        bool first = true;
        for (const auto& el : value) {
          if (!first) *at++ = ',';
          first = false;
          at = util::writeJsonString(at, el.get_ref<const std::string&>());
        }
        *at++ = ']';
        return at;
      });
      return;
    }
  }
  appendRaw(out, keyBound, key);
  util::appendJson(out, value);
}

// Text fields written one after another, each preceded by its key (which carries its comma).
void appendFields(std::string& out, std::initializer_list<TextField> fields) {
  std::size_t bound = 0;
  for (const auto& f : fields) bound += f.keyAndColon.size() + util::jsonStringBound(f.value->size());
  appendRaw(out, bound, [&](char* at) {
    for (const auto& f : fields) at = util::writeJsonString(putLiteral(at, f.keyAndColon), *f.value);
    return at;
  });
}

void appendAssessment(std::string& out, bool comma, const Assessment& a) {
  if (comma) out += ',';
  appendFields(out, {{"{\"id\":", &a.id}, {",\"patientId\":", &a.patientId}});
  out += ",\"values\":";
  out += a.values.text();
  appendFields(out, {{",\"status\":", &a.status}, {",\"updated\":", &a.updated}});
  out += '}';
}

template <class T, class F>
void appendList(std::string& out, std::string_view keyAndBracket, const std::vector<T>& list, F each) {
  out.append(keyAndBracket);
  bool first = true;
  for (const auto& item : list) {
    each(out, !first, item);
    first = false;
  }
  out += ']';
}

template <class Map>
void appendMap(std::string& out, const Map& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    util::appendJsonString(out, key);
    out += ':';
    if constexpr (std::is_same_v<typename Map::mapped_type, std::string>) {
      util::appendJsonString(out, value);
    } else {
      util::appendJson(out, value);
    }
  }
  out += '}';
}

}  // namespace

std::string encodeValues(const Values& values) {
  if (values.empty()) return "{}";
  // Written into a buffer that is reused, then copied at its exact length: the writer reserves
  // room for the worst case of every escape, which a kept text should not carry.
  thread_local std::string scratch;
  scratch.assign("{");
  bool first = true;
  for (const auto& [code, value] : values) {
    appendAnswer(scratch, !first, code, value);
    first = false;
  }
  scratch += '}';
  return std::string(scratch);
}

Values decodeValues(std::string_view text) {
  Values out;
  if (text.empty()) return out;
  J parsed = J::parse(text.begin(), text.end());
  auto& object = parsed.get_ref<J::object_t&>();
  // The parser's map orders its keys the same way; its nodes move over without a copy.
  while (!object.empty()) out.insert(out.end(), object.extract(object.begin()));
  return out;
}

namespace {

// One pass of the parser over `text` into a decoder, then `finish(decoder, parsed)`.
template <class Finish>
auto runDecoder(std::string_view text, const util::JsonLimits& limits, bool envelope, Finish finish)
    -> decltype(finish(std::declval<Decoder&>(), true)) {
  if (text.size() > limits.maxBytes) {
    return fail("invalid JSON: text longer than " + std::to_string(limits.maxBytes) + " bytes", limits.kind);
  }
  Decoder decoder(limits, envelope);
  bool parsed = false;
  try {
    parsed = J::sax_parse(text.begin(), text.end(), &decoder, J::input_format_t::json, /*strict=*/true);
  } catch (const std::exception& e) {  // only an allocation failure can get here
    return fail("invalid JSON: " + util::describeParseError(e), limits.kind);
  }
  return finish(decoder, parsed);
}

}  // namespace

Result<Data> decodeData(std::string_view text, const util::JsonLimits& limits) {
  return runDecoder(text, limits, false, [](Decoder& d, bool parsed) { return d.finish(parsed); });
}

Result<Envelope> decodeEnvelope(std::string_view text, const util::JsonLimits& limits) {
  return runDecoder(text, limits, true, [](Decoder& d, bool parsed) { return d.finishEnvelope(parsed); });
}

std::string encodeData(const Data& d, std::size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint + textRoom(sizeHint));
  appendData(out, d);
  return out;
}

void appendData(std::string& out, const Data& d) {
  out += '{';
  if (d.syntheticLifecycleLab) {
    out += "\"syntheticLifecycleLab\":";
    util::appendJson(out, *d.syntheticLifecycleLab);
    out += ',';
  }
  appendList(out, "\"patients\":[", d.patients, appendPatient);
  appendList(out, ",\"assessments\":[", d.assessments, appendAssessment);
  out += ",\"settings\":";
  appendMap(out, d.settings);
  appendList(out, ",\"audit\":[", d.audit, appendAudit);
  if (d.specPackage) {
    out += ",\"specPackage\":";
    util::appendJson(out, *d.specPackage);
  }
  if (d.specComparison) {
    out += ",\"specComparison\":";
    util::appendJson(out, *d.specComparison);
  }
  if (!d.mappingReviews.empty()) {
    out += ",\"mappingReviews\":";
    appendMap(out, d.mappingReviews);
  }
  out += '}';
}

}  // namespace halvane::store
