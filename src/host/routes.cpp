#include "host/routes.h"

#include <algorithm>

#include "host/api_handlers.h"

namespace halvane::host {
namespace {

// An action that takes no arguments still reads (and ignores) a small body: the page sends "{}"
// with every call, and a body left unread would end the connection after each answer.
// Actions whose feature is not built yet answer "Unsupported operation" but keep their real
// limit and body kind, so a large request is read exactly as it will be later.
constexpr Route kRoutes[] = {
    // action                  limit                  body              content           handler
    {"ping",                   kJsonBodyLimit,        Body::none,       Content::json,    pingAction},
    {"get_state",              kJsonBodyLimit,        Body::none,       Content::json,    getStateAction},
    {"save_patient",           kJsonBodyLimit,        Body::jsonObject, Content::json,    savePatientAction},
    {"delete_patient",         kJsonBodyLimit,        Body::jsonValue,  Content::json,    deletePatientAction},
    {"save_assessment",        kJsonBodyLimit,        Body::jsonObject, Content::json,    saveAssessmentAction},
    {"delete_assessment",      kJsonBodyLimit,        Body::jsonValue,  Content::json,    deleteAssessmentAction},
    {"validate_assessment",    kJsonBodyLimit,        Body::jsonValue,  Content::json,    validateAssessmentAction},
    {"save_settings",          kJsonBodyLimit,        Body::jsonObject, Content::json,    saveSettingsAction},
    {"export_pdf",             kJsonBodyLimit,        Body::jsonValue,  Content::json,    exportPdfAction,
     unreadablePrintBody},
    {"import_specs",           kImportSpecsBodyLimit, Body::rawZip,     Content::handler, importSpecsAction},
    {"inspect_synthetic_zip",  kInspectZipBodyLimit,  Body::rawZip,     Content::handler, inspectSyntheticZipAction},
    {"export_dev_xml",         kJsonBodyLimit,        Body::none,       Content::json,    exportDevXmlAction},
    {"save_mapping_review",    kJsonBodyLimit,        Body::none,       Content::json,    saveMappingReviewAction},
    {"lifecycle_lab",          kJsonBodyLimit,        Body::none,       Content::json,    lifecycleLabAction},
    {"lifecycle_download",     kJsonBodyLimit,        Body::none,       Content::json,    lifecycleDownloadAction},
    {"backup_create",          kJsonBodyLimit,        Body::none,       Content::json,    backupCreateAction},
    {"backup_restore",         kRestoreBodyLimit,     Body::jsonObject, Content::json,    backupRestoreAction,
     unreadableRestoreBody},
};

}  // namespace

Reply success() { return Reply{{"ok", true}}; }

Reply failure(std::string_view text) { return Reply{{"error", std::string(text)}, {"ok", false}}; }

std::span<const Route> routes() { return kRoutes; }

const Route* findRoute(std::string_view action) {
  auto it = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) { return r.action == action; });
  return it == std::end(kRoutes) ? nullptr : &*it;
}

}  // namespace halvane::host
