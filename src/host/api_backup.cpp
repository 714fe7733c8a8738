// The backup actions: backup_create and backup_restore.
#include "host/api_handlers.h"

namespace halvane::host {

ActionReply backupCreateAction(const ActionContext& ctx) { return unsupportedAction(ctx); }
ActionReply backupRestoreAction(const ActionContext& ctx) { return unsupportedAction(ctx); }

}  // namespace halvane::host
