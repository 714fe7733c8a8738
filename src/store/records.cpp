/*
 * Applies each change to patients, assessments and settings as one lambda run by Store::update,
 * and looks up a single assessment through Store::read. Inside a change, the checks and any new id
 * come before the edit of tx.data, and the audit entry comes last. An early error makes the store
 * drop its in-memory copy, so nothing half done is kept or written. Assessments point to patients
 * by id and also carry copies of identity items, which saveAssessment fills in from the patient
 * record.
 */
#include "store/records.h"

#include <algorithm>
#include <chrono>

#include "util/text.h"
#include "util/time.h"

namespace halvane::store {

namespace {

std::string clean(std::string_view text, std::size_t max) { return util::trimAndCut(text, max); }

// Gives the `updated` stamps of records; audit entries get their own time, with fractions of a
// second, from Transaction::audit.
std::string nowWholeSeconds() { return util::rfc3339Seconds(std::chrono::system_clock::now()); }

}  // namespace

Values cleanValues(const AnswerCodes& codes, const nlohmann::json& incoming) {
  Values out;
  // An empty map is a valid result: saving it over an existing assessment replaces the earlier
  // answers with just the identity items.
  if (!incoming.is_object()) return out;
  for (const auto& [key, value] : incoming.items()) {
    if (!codes.contains(key)) continue;
    if (value.is_string()) {
      out[key] = clean(value.get_ref<const std::string&>(), kTextAnswerMax);
    } else if (value.is_array()) {
      nlohmann::json list = nlohmann::json::array();
      for (const auto& el : value) {
        // The limit counts texts kept, not elements seen: five numbers followed by 40 texts give
        // the first 30 texts.
        if (list.size() >= kListLengthMax) break;
        if (!el.is_string()) continue;
        list.push_back(clean(el.get_ref<const std::string&>(), kListElementMax));
      }
      // Stored even when no element was a text, so the code is then present with an empty list.
      out[key] = std::move(list);
    }
    // Numbers, booleans, null and objects are not answers the editor ever produces: dropped.
  }
  return out;
}

Result<std::string> savePatient(Store& store, const PatientFields& in) {
  Patient fields;
  fields.first = clean(in.first, kFirstNameMax);
  fields.last = clean(in.last, kLastNameMax);
  fields.patientId = clean(in.patientId, kPatientIdMax);
  fields.dob = clean(in.dob, kDobMax);
  if (fields.first.empty() || fields.last.empty()) return fail("First and last names are required.");

  return store.update([&](Transaction& tx) -> Result<std::string> {
    std::vector<Patient>& patients = tx.data.patients;
    // Taken once the lock is held, so time spent waiting for another request does not make the
    // stamp older than the change.
    fields.updated = nowWholeSeconds();
    if (!in.id.empty()) {
      auto it = std::find_if(patients.begin(), patients.end(), [&](const Patient& p) { return p.id == in.id; });
      if (it == patients.end()) return fail("Patient to update was not found", ErrorKind::notFound);
      // The whole record is replaced, so an empty patientId or dob in the request clears the
      // stored one. Names already copied into this patient's assessments change only when those
      // are next saved.
      fields.id = in.id;
      *it = fields;
    } else {
      Result<std::string> fresh = tx.newRecordId();
      if (!fresh) return std::unexpected(fresh.error());
      fields.id = *fresh;
      patients.push_back(fields);
    }
    tx.audit("patient_saved", fields.id);
    return fields.id;
  });
}

Status deletePatient(Store& store, const std::string& id) {
  return store.update([&](Transaction& tx) -> Status {
    // Checked in the same update as the removal, so no assessment for this patient can be added in
    // between. The status of the assessment plays no part.
    const bool referenced = std::any_of(tx.data.assessments.begin(), tx.data.assessments.end(),
                                        [&id](const Assessment& a) { return a.patientId == id; });
    if (referenced) return fail("Remove associated draft assessments before deleting this patient.", ErrorKind::refused);
    std::erase_if(tx.data.patients, [&id](const Patient& p) { return p.id == id; });
    tx.audit("patient_deleted", id);
    return ok();
  });
}

Result<AssessmentRecord> saveAssessment(Store& store, const AnswerCodes& codes, const AssessmentInput& in) {
  // Needs nothing from the store, so it runs before the lock is taken and other requests wait
  // less.
  Values cleaned = cleanValues(codes, in.values);
  return store.update([&](Transaction& tx) -> Result<AssessmentRecord> {
    Data& data = tx.data;
    auto owner = std::find_if(data.patients.begin(), data.patients.end(),
                              [&in](const Patient& p) { return p.id == in.patientId; });
    if (owner == data.patients.end()) return fail("Choose an existing patient before saving the assessment");
    const Patient& patient = *owner;

    Assessment saved;
    saved.patientId = in.patientId;
    Values values = cleaned;
    // The name always follows the patient record; the agency id and birth date only fill gaps, so
    // a value the user typed on purpose is kept.
    values["M0040_FIRST"] = patient.first;
    values["M0040_LAST"] = patient.last;
    for (auto [code, fallback] : {std::pair<const char*, const std::string*>{"M0020", &patient.patientId},
                                  std::pair<const char*, const std::string*>{"M0066", &patient.dob}}) {
      auto it = values.find(code);
      // Only a missing code or an empty text is a gap. With patientId "A17", a M0020 of "" becomes
      // "A17", while "B2" stays, and so does a list, even an empty one.
      if (it == values.end() || (it->second.is_string() && it->second.get_ref<const std::string&>().empty())) {
        values[code] = *fallback;
      }
    }
    // Packed only after the identity items are in; a later change to `values` would reach the
    // caller but not the stored record.
    saved.values = PackedValues(values);
    // Set on every save, so an update also replaces whatever status the record had.
    saved.status = "Draft";
    saved.updated = nowWholeSeconds();

    if (!in.id.empty()) {
      auto it = std::find_if(data.assessments.begin(), data.assessments.end(),
                             [&in](const Assessment& a) { return a.id == in.id; });
      if (it == data.assessments.end()) return fail("Assessment to update was not found", ErrorKind::notFound);
      // Compared with the stored record, so answers saved for one patient cannot move to another
      // through an update.
      if (it->patientId != in.patientId) return fail("Cannot change patient for existing assessment", ErrorKind::refused);
      saved.id = in.id;
      *it = saved;
    } else {
      Result<std::string> fresh = tx.newRecordId();
      if (!fresh) return std::unexpected(fresh.error());
      saved.id = *fresh;
      data.assessments.push_back(saved);
    }
    tx.audit("assessment_saved", saved.id);
    // Moving is fine here because the list already holds its own copy and the audit entry has used
    // the id. The patient is copied while the lock is held, so the result does not refer into the
    // store's data.
    return AssessmentRecord{std::move(saved), patient, std::move(values)};
  });
}

Result<AssessmentRecord> findAssessment(Store& store, std::string_view id) {
  // Runs under the lock on the kept data, so only this assessment and its patient are copied, not
  // the whole store.
  return store.read([&](const Data& data) -> Result<AssessmentRecord> {
    auto found = std::find_if(data.assessments.begin(), data.assessments.end(),
                              [&id](const Assessment& a) { return a.id == id; });
    if (found == data.assessments.end()) return fail("Assessment not found.", ErrorKind::notFound);
    AssessmentRecord record{*found, {}, found->values.unpack()};
    auto owner = std::find_if(data.patients.begin(), data.patients.end(),
                              [&found](const Patient& p) { return p.id == found->patientId; });
    if (owner != data.patients.end()) record.patient = *owner;
    return record;
  });
}

Status deleteAssessment(Store& store, const std::string& id) {
  return store.update([&](Transaction& tx) -> Status {
    std::erase_if(tx.data.assessments, [&id](const Assessment& a) { return a.id == id; });
    // Recorded even when nothing matched, so such a call still rewrites the store file.
    tx.audit("assessment_deleted", id);
    return ok();
  });
}

Status saveSettings(Store& store, const std::string& agency, const std::string& ccn) {
  return store.update([&](Transaction& tx) -> Status {
    // A text that is empty after cleaning is stored as such; the key is not removed.
    tx.data.settings["agency"] = clean(agency, kAgencyMax);
    tx.data.settings["ccn"] = clean(ccn, kCcnMax);
    tx.audit("settings_saved", "local");
    return ok();
  });
}

}  // namespace halvane::store
