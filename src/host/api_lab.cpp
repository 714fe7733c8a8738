// The lifecycle lab actions: lifecycle_lab and lifecycle_download.
#include "host/api_handlers.h"

namespace halvane::host {

ActionReply lifecycleLabAction(const ActionContext& ctx) { return unsupportedAction(ctx); }
ActionReply lifecycleDownloadAction(const ActionContext& ctx) { return unsupportedAction(ctx); }

}  // namespace halvane::host
