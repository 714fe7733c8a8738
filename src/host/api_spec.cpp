// The specification tool actions: import_specs, inspect_synthetic_zip, export_dev_xml and
// save_mapping_review.
#include "host/api_handlers.h"

namespace halvane::host {

ActionReply importSpecsAction(const ActionContext& ctx) { return unsupportedAction(ctx); }
ActionReply inspectSyntheticZipAction(const ActionContext& ctx) { return unsupportedAction(ctx); }
ActionReply exportDevXmlAction(const ActionContext& ctx) { return unsupportedAction(ctx); }
ActionReply saveMappingReviewAction(const ActionContext& ctx) { return unsupportedAction(ctx); }

}  // namespace halvane::host
