#pragma once
// The whole persisted state and its records, with their JSON forms. Member order in JSON is the
// declaration order below; maps are written with their keys in ascending byte order.
//
// Records of features that keep their own model (the lifecycle lab, the imported specification
// package, its comparison, the mapping reviews) are held here as JSON values in the order they
// were read, so a file written by any version of the program round-trips without losing a member.
// Their owners convert them to and from their own types.
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace halvane::store {

// An assessment's answers: item code -> JSON value (normally a text or a list of texts; values
// that arrived by another road keep whatever type they had).
using Values = std::map<std::string, nlohmann::json>;
// The item codes an assessment may keep answers for (the catalog's codes; the host supplies them).
using AnswerCodes = std::set<std::string, std::less<>>;
// An assessment's answers as the store keeps them in memory: the compact JSON text of the object
// (keys in ascending byte order), byte for byte what this program writes for it. A text costs
// about one byte per byte of the file, where a map costs a node, a key and a value per answer;
// callers that look at the answers unpack them for the one assessment they work on.
class PackedValues {
 public:
  PackedValues() = default;  // no answers
  PackedValues(const Values& values);  // NOLINT(google-explicit-constructor): a map packs itself
  PackedValues(std::initializer_list<Values::value_type> values) : PackedValues(Values(values)) {}

  // The answers as a map (a fresh one on every call).
  Values unpack() const;
  // The compact text: "{}" when there are no answers.
  std::string_view text() const { return text_.empty() ? std::string_view("{}") : std::string_view(text_); }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const PackedValues& a, const PackedValues& b) { return a.text() == b.text(); }

 private:
  std::string text_;  // empty: no answers
};

// Agency settings: `agency`, `ccn` and any other key found in the file.
using Settings = std::map<std::string, std::string>;

struct Patient {
  std::string id;         // `id`
  std::string first;      // `first`
  std::string last;       // `last`
  std::string patientId;  // `patient_id`
  std::string dob;        // `dob`
  std::string updated;    // `updated`
};

struct Assessment {
  std::string id;         // `id`
  std::string patientId;  // `patientId` (the store id of the patient)
  PackedValues values;    // `values`
  std::string status;     // `status`
  std::string updated;    // `updated`
};

struct Audit {
  std::string action;  // `action`
  std::string id;      // `id`
  std::string when;    // `when`
  std::string actor;   // `actor`, left out when empty
};

struct Data {
  std::optional<nlohmann::ordered_json> syntheticLifecycleLab;  // left out when absent
  std::vector<Patient> patients;
  std::vector<Assessment> assessments;
  Settings settings;
  std::vector<Audit> audit;
  std::optional<nlohmann::ordered_json> specPackage;     // left out when absent
  std::optional<nlohmann::ordered_json> specComparison;  // left out when absent
  std::map<std::string, nlohmann::ordered_json> mappingReviews;  // left out when empty
};

// The state of a profile with no store file: empty lists, settings {agency: "", ccn: ""}.
Data defaultData();

// JSON forms, members in declared order.
nlohmann::ordered_json toJson(const Patient& p);
nlohmann::ordered_json toJson(const Assessment& a);
nlohmann::ordered_json toJson(const Audit& a);
nlohmann::ordered_json toJson(const Settings& s);
nlohmann::ordered_json toJson(const Values& v);
nlohmann::ordered_json toJson(const Data& d);

// Decoders. A member of the wrong type is an error (naming the member); unknown members are
// ignored; a null member keeps the default. Never throw.
Result<Patient> patientFromJson(const nlohmann::ordered_json& j);
Result<Assessment> assessmentFromJson(const nlohmann::ordered_json& j);
Result<Audit> auditFromJson(const nlohmann::ordered_json& j);

// Decodes a whole document onto the defaults: members present replace them, the settings map is
// merged into the default one, null collections are repaired (empty lists, default settings,
// empty mapping reviews). Error: the decoder's text (the store adds its own prefix).
Result<Data> dataFromJson(const nlohmann::ordered_json& j);

// The compact serialisation written to the store file (and to backups).
std::string serialize(const Data& d);

}  // namespace halvane::store
