#include "store/records.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "platform/platform.h"
#include "rules/validation.h"
#include "util/text.h"
#include "util/time.h"

namespace halvane::store {

namespace {

std::string clean(std::string_view text, std::size_t max) { return util::trimAndCut(text, max); }

std::string nowWholeSeconds() { return util::rfc3339Seconds(std::chrono::system_clock::now()); }

Result<std::string> newRecordId(Store& store) { return platform::randomHex(store.platform(), 16); }

}  // namespace

void audit(Data& data, std::string_view action, std::string_view id) {
  Audit entry;
  entry.action = std::string(action);
  entry.id = std::string(id);
  entry.when = util::rfc3339Fractional(std::chrono::system_clock::now());
  entry.actor = platform::currentUserId();
  data.audit.push_back(std::move(entry));
}

Values cleanValues(const rules::Catalog& catalog, const nlohmann::json& incoming) {
  Values out;
  if (!incoming.is_object()) return out;
  std::unordered_set<std::string_view> codes;
  codes.reserve(catalog.items.size());
  for (const auto& item : catalog.items) codes.insert(item.code);

  for (const auto& [key, value] : incoming.items()) {
    if (!codes.contains(key)) continue;
    if (value.is_string()) {
      out[key] = clean(value.get_ref<const std::string&>(), kTextAnswerMax);
    } else if (value.is_array()) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& el : value) {
        if (list.size() >= kListLengthMax) break;
        if (!el.is_string()) continue;
        list.push_back(clean(el.get_ref<const std::string&>(), kListElementMax));
      }
      out[key] = std::move(list);
    }
    // Numbers, booleans, null and objects are not answers the editor ever produces: dropped.
  }
  return out;
}

Result<std::string> savePatient(Store& store, const PatientFields& in) {
  std::lock_guard lock(store.mu);
  Result<Data> read = store.readLocked();
  if (!read) return std::unexpected(read.error());
  Data& data = *read;

  const std::string updated = nowWholeSeconds();
  Patient fields;
  fields.first = clean(in.first, kFirstNameMax);
  fields.last = clean(in.last, kLastNameMax);
  fields.patientId = clean(in.patientId, kPatientIdMax);
  fields.dob = clean(in.dob, kDobMax);
  fields.updated = updated;

  std::string id = in.id;
  if (!id.empty()) {
    auto it = std::find_if(data.patients.begin(), data.patients.end(),
                           [&id](const Patient& p) { return p.id == id; });
    if (it == data.patients.end()) return fail("Patient to update was not found");
    fields.id = id;
    *it = std::move(fields);
  } else {
    Result<std::string> fresh = newRecordId(store);
    if (!fresh) return std::unexpected(fresh.error());
    id = *fresh;
    fields.id = id;
    data.patients.push_back(std::move(fields));
  }

  audit(data, "patient_saved", id);
  if (Status written = store.writeLocked(std::move(data)); !written) return std::unexpected(written.error());
  return id;
}

Status deletePatient(Store& store, const std::string& id) {
  std::lock_guard lock(store.mu);
  Result<Data> read = store.readLocked();
  if (!read) return std::unexpected(read.error());
  Data& data = *read;

  const bool referenced = std::any_of(data.assessments.begin(), data.assessments.end(),
                                      [&id](const Assessment& a) { return a.patientId == id; });
  if (referenced) return fail("Remove associated draft assessments before deleting this patient.");

  std::erase_if(data.patients, [&id](const Patient& p) { return p.id == id; });
  audit(data, "patient_deleted", id);
  return store.writeLocked(std::move(data));
}

Result<SavedAssessment> saveAssessment(Store& store, const rules::Catalog& catalog, const AssessmentInput& in) {
  std::lock_guard lock(store.mu);
  Result<Data> read = store.readLocked();
  if (!read) return std::unexpected(read.error());
  Data& data = *read;

  auto owner = std::find_if(data.patients.begin(), data.patients.end(),
                            [&in](const Patient& p) { return p.id == in.patientId; });
  if (owner == data.patients.end()) return fail("Choose an existing patient before saving the assessment");
  const Patient patient = *owner;

  Assessment saved;
  saved.patientId = in.patientId;
  saved.values = cleanValues(catalog, in.values);
  // The name always follows the patient record; the agency id and birth date only fill gaps, so
  // a value the user typed on purpose is kept.
  saved.values["M0040_FIRST"] = patient.first;
  saved.values["M0040_LAST"] = patient.last;
  for (auto [code, fallback] : {std::pair<const char*, const std::string*>{"M0020", &patient.patientId},
                                std::pair<const char*, const std::string*>{"M0066", &patient.dob}}) {
    auto it = saved.values.find(code);
    if (it == saved.values.end() || (it->second.is_string() && it->second.get_ref<const std::string&>().empty())) {
      saved.values[code] = *fallback;
    }
  }
  saved.status = "Draft";
  saved.updated = nowWholeSeconds();

  if (!in.id.empty()) {
    auto it = std::find_if(data.assessments.begin(), data.assessments.end(),
                           [&in](const Assessment& a) { return a.id == in.id; });
    if (it == data.assessments.end()) return fail("Assessment to update was not found");
    if (it->patientId != in.patientId) return fail("Cannot change patient for existing assessment");
    saved.id = in.id;
    *it = saved;
  } else {
    Result<std::string> fresh = newRecordId(store);
    if (!fresh) return std::unexpected(fresh.error());
    saved.id = *fresh;
    data.assessments.push_back(saved);
  }

  SavedAssessment result{saved.id, rules::validate(saved, patient, catalog)};
  audit(data, "assessment_saved", saved.id);
  if (Status written = store.writeLocked(std::move(data)); !written) return std::unexpected(written.error());
  return result;
}

Status deleteAssessment(Store& store, const std::string& id) {
  std::lock_guard lock(store.mu);
  Result<Data> read = store.readLocked();
  if (!read) return std::unexpected(read.error());
  Data& data = *read;

  std::erase_if(data.assessments, [&id](const Assessment& a) { return a.id == id; });
  audit(data, "assessment_deleted", id);
  return store.writeLocked(std::move(data));
}

Status saveSettings(Store& store, const std::string& agency, const std::string& ccn) {
  std::lock_guard lock(store.mu);
  Result<Data> read = store.readLocked();
  if (!read) return std::unexpected(read.error());
  Data& data = *read;

  data.settings["agency"] = clean(agency, kAgencyMax);
  data.settings["ccn"] = clean(ccn, kCcnMax);
  audit(data, "settings_saved", "local");
  return store.writeLocked(std::move(data));
}

}  // namespace halvane::store
