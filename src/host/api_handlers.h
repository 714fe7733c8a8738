#pragma once
// The handlers of the route table (routes.cpp), by the file that holds them. Each takes the
// request's context and answers a JSON reply or a response of its own (see routes.h).
#include "host/routes.h"

namespace halvane::host {

// Every action whose feature is not built yet: {"ok":false,"error":"Unsupported operation"}.
ActionReply unsupportedAction(const ActionContext& ctx);

// api_records.cpp
ActionReply pingAction(const ActionContext& ctx);
ActionReply getStateAction(const ActionContext& ctx);
ActionReply savePatientAction(const ActionContext& ctx);
ActionReply deletePatientAction(const ActionContext& ctx);
ActionReply saveAssessmentAction(const ActionContext& ctx);
ActionReply deleteAssessmentAction(const ActionContext& ctx);
ActionReply validateAssessmentAction(const ActionContext& ctx);
ActionReply saveSettingsAction(const ActionContext& ctx);

// api_reports.cpp
ActionReply exportPdfAction(const ActionContext& ctx);
Error unreadablePrintBody(const ApiBody& body, const Error& cause);

// api_spec.cpp
ActionReply importSpecsAction(const ActionContext& ctx);
ActionReply inspectSyntheticZipAction(const ActionContext& ctx);
ActionReply exportDevXmlAction(const ActionContext& ctx);
ActionReply saveMappingReviewAction(const ActionContext& ctx);

// api_lab.cpp
ActionReply lifecycleLabAction(const ActionContext& ctx);
ActionReply lifecycleDownloadAction(const ActionContext& ctx);

// api_backup.cpp
ActionReply backupCreateAction(const ActionContext& ctx);
ActionReply backupRestoreAction(const ActionContext& ctx);
Error unreadableRestoreBody(const ApiBody& body, const Error& cause);

}  // namespace halvane::host
