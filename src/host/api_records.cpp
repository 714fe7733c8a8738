// The record actions: state, patients, assessments, settings, validation, and ping.
#include <string_view>
#include <utility>

#include "host/api_handlers.h"
#include "host/security.h"
#include "rules/validation.h"
#include "store/records.h"

namespace halvane::host {

ActionReply pingAction(const ActionContext&) { return success(); }

// {ok, data, catalog, sections, catalogVersion}: the data written by the store straight into
// the answer (no model is copied), between the parts of the answer built at start.
ActionReply getStateAction(const ActionContext& ctx) {
  auto body = ctx.app.store.text(ctx.catalog.stateHead, ctx.catalog.stateTail);
  if (!body) return failure(body.error());
  HttpResponse r;
  r.status = 200;
  setHeader(r, "Content-Type", "application/json; charset=utf-8");
  r.body = std::move(*body);
  return r;
}

ActionReply savePatientAction(const ActionContext& ctx) {
  store::PatientFields fields;
  for (auto [name, target] : {std::pair{"id", &fields.id}, {"first", &fields.first}, {"last", &fields.last},
                              {"patient_id", &fields.patientId}, {"dob", &fields.dob}}) {
    auto text = textMember(ctx.json, name);
    if (!text) return failure(text.error());
    *target = std::move(*text);
  }
  auto id = store::savePatient(ctx.app.store, fields);
  if (!id) return failure(id.error());
  Reply reply = success();
  reply["id"] = *id;
  return reply;
}

namespace {

// The deletions take the record's id as the whole body: one JSON text.
ActionReply deleteById(const ActionContext& ctx, Status (*remove)(store::Store&, const std::string&)) {
  auto id = textValue(ctx.json);
  if (!id) return failure(id.error());
  if (auto done = remove(ctx.app.store, *id); !done) return failure(done.error());
  return success();
}

}  // namespace

ActionReply deletePatientAction(const ActionContext& ctx) { return deleteById(ctx, store::deletePatient); }

ActionReply saveAssessmentAction(const ActionContext& ctx) {
  store::AssessmentInput input;
  auto id = textMember(ctx.json, "id");
  if (!id) return failure(id.error());
  auto patientId = textMember(ctx.json, "patientId");
  if (!patientId) return failure(patientId.error());
  input.id = std::move(*id);
  input.patientId = std::move(*patientId);
  if (auto it = ctx.json.find("values"); it != ctx.json.end() && !it->is_null()) {
    if (!it->is_object()) return failure(typeError("values", *it, "an object"));
    input.values = *it;
  }
  auto saved = store::saveAssessment(ctx.app.store, ctx.catalog.answerCodes, input);
  if (!saved) return failure(saved.error());
  Reply reply = success();
  reply["id"] = saved->assessment.id;
  reply["issues"] = rules::validate(saved->values, saved->patient, ctx.app.catalog);
  return reply;
}

ActionReply deleteAssessmentAction(const ActionContext& ctx) { return deleteById(ctx, store::deleteAssessment); }

ActionReply validateAssessmentAction(const ActionContext& ctx) {
  auto id = textValue(ctx.json);
  if (!id) return failure(id.error());
  auto found = store::findAssessment(ctx.app.store, *id);
  if (!found) return failure(found.error());
  Reply reply = success();
  reply["issues"] = rules::validate(found->values, found->patient, ctx.app.catalog);
  reply["notice"] = kValidationNotice;
  return reply;
}

ActionReply saveSettingsAction(const ActionContext& ctx) {
  // Every member must be a text, used or not: the settings are a map of texts.
  for (const auto& [key, value] : ctx.json.items()) {
    if (!value.is_string() && !value.is_null()) return failure(typeError(key, value, "a text"));
  }
  auto saved = store::saveSettings(ctx.app.store, *textMember(ctx.json, "agency"), *textMember(ctx.json, "ccn"));
  if (!saved) return failure(saved.error());
  return success();
}

}  // namespace halvane::host
