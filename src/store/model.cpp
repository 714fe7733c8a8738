/*
 * Turns the whole stored state into ordered JSON and back. Reading starts in dataFromJson from the
 * default state: lists go through readList, which hands each element to a record decoder, and the
 * first fault ends the decoding with an error that names the member by its path. Writing runs the
 * other way, each record building its own object and the document collecting them. Answers change
 * form on both routes, since an assessment holds them as packed text while the JSON tree needs
 * them as a map.
 */
#include "store/model.h"

#include "store/store_codec.h"
#include "util/json_read.h"
#include "util/json_writer.h"

namespace halvane::store {
namespace {

using OJ = nlohmann::ordered_json;

Error typeError(const std::string& where, std::string_view expected, const OJ& found) {
  return util::decodeTypeError("member ", where, expected, found);
}

// Absent and null keep the default, as a decoder into a record does.
const OJ* member(const OJ& object, const char* key) { return util::presentMember(object, key); }

Status readText(const OJ& object, const char* key, std::string& out, const std::string& where) {
  return util::readTextMember(object, key, out, where, "member ");
}

// Stricter than the record decoders: a null value inside the settings is an error here, because
// only a text passes the check. One bad value rejects the whole map, so the caller merges either
// all of the settings or none.
Result<Settings> settingsFromJson(const OJ& j) {
  if (!j.is_object()) return std::unexpected(typeError("settings", "an object", j));
  Settings out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it->is_string()) return std::unexpected(typeError("settings." + it.key(), "a text", *it));
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

// Fills `out` from a list member, using `decode` for one element and its path. On a failure `out`
// still holds the elements read before the fault, so callers must discard it, as dataFromJson does
// by returning only the error.
template <class T, class F>
Status readList(const OJ& object, const char* key, std::vector<T>& out, F decode) {
  const OJ* v = member(object, key);
  if (!v) return ok();  // a null list is repaired to an empty one
  if (!v->is_array()) return fail(typeError(key, "a list", *v));
  // Cleared only after the type check, so a member that is not a list leaves `out` as it was.
  out.clear();
  out.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) {
    const OJ& el = (*v)[i];
    // A null element becomes a record with default fields instead of being dropped, so the list
    // keeps its length and positions. Its id is then empty.
    if (el.is_null()) {
      out.emplace_back();
      continue;
    }
    // The index counts from zero: a number as the third patient is reported at "patients[2]".
    if (!el.is_object()) return fail(typeError(std::string(key) + "[" + std::to_string(i) + "]", "an object", el));
    auto rec = decode(el, std::string(key) + "[" + std::to_string(i) + "]");
    if (!rec) return std::unexpected(rec.error());
    out.push_back(std::move(*rec));
  }
  return ok();
}

Result<Patient> decodePatient(const OJ& j, const std::string& where) {
  Patient p;
  // Each pair ties a JSON key to the address of the field it fills, so the loop writes straight
  // into `p`. The first pair is spelled out because the element type is deduced from it; the
  // braces after it only follow.
  for (auto [key, field] : {std::pair{"id", &p.id}, {"first", &p.first}, {"last", &p.last},
                            {"patient_id", &p.patientId}, {"dob", &p.dob}, {"updated", &p.updated}}) {
    if (auto s = readText(j, key, *field, where); !s) return std::unexpected(s.error());
  }
  return p;
}

// The patient reference is read from `patientId`, while a patient's own field is stored under
// `patient_id`. These are two different keys in the file and must not be unified.
Result<Assessment> decodeAssessment(const OJ& j, const std::string& where) {
  Assessment a;
  for (auto [key, field] : {std::pair{"id", &a.id}, {"patientId", &a.patientId}, {"status", &a.status},
                            {"updated", &a.updated}}) {
    if (auto s = readText(j, key, *field, where); !s) return std::unexpected(s.error());
  }
  // Absent, null and empty answers all end as an empty PackedValues, so the record alone cannot
  // tell them apart afterwards.
  if (const OJ* v = member(j, "values")) {
    if (!v->is_object()) return std::unexpected(typeError(where + ".values", "an object", *v));
    Values values;
    for (auto it = v->begin(); it != v->end(); ++it) {
      // Values keep whatever JSON they hold; nested objects come back with their keys sorted.
      values[it.key()] = nlohmann::json(*it);
    }
    a.values = PackedValues(values);
  }
  return a;
}

Result<Audit> decodeAudit(const OJ& j, const std::string& where) {
  Audit a;
  for (auto [key, field] : {std::pair{"action", &a.action}, {"id", &a.id}, {"when", &a.when}, {"actor", &a.actor}}) {
    if (auto s = readText(j, key, *field, where); !s) return std::unexpected(s.error());
  }
  return a;
}

}  // namespace

PackedValues::PackedValues(const Values& values) {
  // An empty map stores no text at all, since empty() tests the text itself and would be false for
  // a stored "{}".
  if (!values.empty()) text_ = encodeValues(values);
}

Values PackedValues::unpack() const { return decodeValues(text_); }

Data defaultData() {
  Data d;
  // dataFromJson builds on these two entries, so a document without settings still yields both
  // keys.
  d.settings = {{"agency", ""}, {"ccn", ""}};
  return d;
}

OJ toJson(const Patient& p) {
  OJ j = OJ::object();
  j["id"] = p.id;
  j["first"] = p.first;
  j["last"] = p.last;
  j["patient_id"] = p.patientId;
  j["dob"] = p.dob;
  j["updated"] = p.updated;
  return j;
}

// Follows the map, so item codes come out in ascending byte order whatever order they were read
// in.
OJ toJson(const Values& v) {
  OJ j = OJ::object();
  for (const auto& [code, value] : v) j[code] = OJ(value);
  return j;
}

OJ toJson(const Assessment& a) {
  OJ j = OJ::object();
  j["id"] = a.id;
  j["patientId"] = a.patientId;
  j["values"] = toJson(a.values.unpack());
  j["status"] = a.status;
  j["updated"] = a.updated;
  return j;
}

OJ toJson(const Audit& a) {
  OJ j = OJ::object();
  j["action"] = a.action;
  j["id"] = a.id;
  j["when"] = a.when;
  // Reading an entry without this member gives an empty actor again, so leaving it out loses
  // nothing.
  if (!a.actor.empty()) j["actor"] = a.actor;
  return j;
}

OJ toJson(const Settings& s) {
  OJ j = OJ::object();
  for (const auto& [k, v] : s) j[k] = v;
  return j;
}

// An ordered object keeps the order of insertion, so the sequence of assignments here is the
// member order in the output; moving one changes the written text.
OJ toJson(const Data& d) {
  OJ j = OJ::object();
  if (d.syntheticLifecycleLab) j["syntheticLifecycleLab"] = *d.syntheticLifecycleLab;
  OJ patients = OJ::array();
  for (const auto& p : d.patients) patients.push_back(toJson(p));
  j["patients"] = std::move(patients);
  OJ assessments = OJ::array();
  for (const auto& a : d.assessments) assessments.push_back(toJson(a));
  j["assessments"] = std::move(assessments);
  j["settings"] = toJson(d.settings);
  OJ audit = OJ::array();
  for (const auto& a : d.audit) audit.push_back(toJson(a));
  j["audit"] = std::move(audit);
  if (d.specPackage) j["specPackage"] = *d.specPackage;
  if (d.specComparison) j["specComparison"] = *d.specComparison;
  // An empty object read for this member gives an empty map, so it is not written back.
  if (!d.mappingReviews.empty()) {
    OJ reviews = OJ::object();
    for (const auto& [code, review] : d.mappingReviews) reviews[code] = review;
    j["mappingReviews"] = std::move(reviews);
  }
  return j;
}

// The object check belongs here because decodePatient does not make it; for list elements readList
// has already done so.
Result<Patient> patientFromJson(const OJ& j) {
  if (!j.is_object()) return std::unexpected(typeError("patient", "an object", j));
  return decodePatient(j, "patient");
}

Result<Assessment> assessmentFromJson(const OJ& j) {
  if (!j.is_object()) return std::unexpected(typeError("assessment", "an object", j));
  return decodeAssessment(j, "assessment");
}

Result<Audit> auditFromJson(const OJ& j) {
  if (!j.is_object()) return std::unexpected(typeError("audit", "an object", j));
  return decodeAudit(j, "audit");
}

// A null document gives the plain defaults. Members are checked in the order of the code, not of
// the document: with faults in both `audit` and `patients`, the one in `patients` is reported.
Result<Data> dataFromJson(const OJ& j) {
  Data d = defaultData();
  if (j.is_null()) return d;
  if (!j.is_object()) return std::unexpected(typeError("document", "an object", j));

  if (const OJ* lab = member(j, "syntheticLifecycleLab")) d.syntheticLifecycleLab = *lab;
  if (auto s = readList(j, "patients", d.patients, decodePatient); !s) return std::unexpected(s.error());
  if (auto s = readList(j, "assessments", d.assessments, decodeAssessment); !s) return std::unexpected(s.error());
  // With only `ccn` set to "12" and an extra key `x`, the result has three entries: `agency` still
  // empty, `ccn` "12" and `x`.
  if (const OJ* s = member(j, "settings")) {
    auto settings = settingsFromJson(*s);
    if (!settings) return std::unexpected(settings.error());
    // Merged into the defaults, so agency and ccn are always present.
    for (auto& [k, v] : *settings) d.settings[k] = std::move(v);
  }
  if (auto s = readList(j, "audit", d.audit, decodeAudit); !s) return std::unexpected(s.error());
  // A null here leaves the optional unset, so the member disappears at the next write.
  if (const OJ* p = member(j, "specPackage")) d.specPackage = *p;
  if (const OJ* c = member(j, "specComparison")) d.specComparison = *c;
  if (const OJ* m = member(j, "mappingReviews")) {
    if (!m->is_object()) return std::unexpected(typeError("mappingReviews", "an object", *m));
    // Reviews are copied without looking inside them, so a null review stays as an entry.
    for (auto it = m->begin(); it != m->end(); ++it) d.mappingReviews[it.key()] = *it;
  }
  return d;
}

// The full JSON tree exists beside the data while the text is made, so memory use peaks here for a
// large store.
std::string serialize(const Data& d) { return util::writeJson(toJson(d)); }

}  // namespace halvane::store
