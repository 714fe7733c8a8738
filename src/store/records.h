#pragma once
// Record operations on patients, assessments and the agency settings, and the activity trail.
//
// Each operation is one Store::update: it either writes the record change together with exactly
// one audit entry, or leaves the file as it was and returns the error (a store read or write
// error comes back with its own text).
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/model.h"
#include "store/store.h"
#include "util/error.h"

namespace halvane::store {

// Stored lengths, in code points after trimming.
inline constexpr std::size_t kFirstNameMax = 60;
inline constexpr std::size_t kLastNameMax = 60;
inline constexpr std::size_t kPatientIdMax = 40;
inline constexpr std::size_t kDobMax = 10;
inline constexpr std::size_t kAgencyMax = 100;
inline constexpr std::size_t kCcnMax = 20;
inline constexpr std::size_t kTextAnswerMax = 250;
inline constexpr std::size_t kListElementMax = 30;
inline constexpr std::size_t kListLengthMax = 30;

struct PatientFields {
  std::string id;         // empty: create a new patient
  std::string first;
  std::string last;
  std::string patientId;  // the agency's own identifier (`patient_id`)
  std::string dob;
};

// Creates or updates a patient and returns its id. The fields are trimmed and cut to their
// stored lengths first. Errors: "First and last names are required." (when either is empty after
// trimming; the store is not touched), "Patient to update was not found".
Result<std::string> savePatient(Store& store, const PatientFields& patient);

// Error: "Remove associated draft assessments before deleting this patient." An id that matches
// no patient is not an error (the deletion is still recorded in the trail).
Status deletePatient(Store& store, const std::string& id);

struct AssessmentInput {
  std::string id;          // empty: create a new assessment
  std::string patientId;   // the store id of the patient it belongs to
  nlohmann::json values;   // as received; anything but an object counts as no answers
};

// An assessment with the patient it belongs to, as stored.
struct AssessmentRecord {
  Assessment assessment;
  Patient patient;  // all fields empty when no patient has the assessment's patientId
  Values values;    // the assessment's answers, unpacked (for the caller's checks)
};

// Cleans the answers (`codes` only; texts trimmed and cut; lists of texts), fills the identity
// items from the patient and stores the draft. Returns it as saved, with its patient, for the
// caller's validation.
// Errors: "Choose an existing patient before saving the assessment",
//         "Assessment to update was not found", "Cannot change patient for existing assessment".
Result<AssessmentRecord> saveAssessment(Store& store, const AnswerCodes& codes, const AssessmentInput& input);

// The stored assessment with this id and its patient. Error: "Assessment not found." (notFound).
Result<AssessmentRecord> findAssessment(Store& store, std::string_view id);

// Removes every assessment with this id; none matching is not an error.
Status deleteAssessment(Store& store, const std::string& id);

// Sets `agency` and `ccn` (trimmed, cut to 100 and 20); other keys of the map stay as they are.
Status saveSettings(Store& store, const std::string& agency, const std::string& ccn);

// The cleaning rule of saveAssessment on its own (exposed for the tests and for callers that need
// the stored shape without saving): only the given codes, texts trimmed and cut to 250 code points,
// lists reduced to at most 30 texts of at most 30 code points, every other value dropped.
Values cleanValues(const AnswerCodes& codes, const nlohmann::json& incoming);

}  // namespace halvane::store
