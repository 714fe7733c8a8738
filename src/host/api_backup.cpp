// The backup actions: backup_create (body not read) answers {ok, backup} with the Base64 text of
// an encrypted backup; backup_restore takes {backup, confirm: "RESTORE"} and answers {ok}.
#include "host/api_handlers.h"
#include "store/backup.h"
#include "util/base64.h"

namespace halvane::host {

namespace {

Reply backupAPI(const ActionContext& ctx, std::string_view action) {
  if (action == "backup_create") {
    auto backup = store::backupCreate(ctx.app.store);
    if (!backup) return failure(backup.error());
    Reply reply = success();
    reply["backup"] = util::base64Encode(*backup);
    return reply;
  }

  // Anything but one object with the two texts, the confirmation exactly as written, is not an
  // explicit request to replace every record.
  // The Base64 text is read where the request holds it: it is as large as the store.
  auto text = textMemberView(ctx.json, "backup");
  auto confirm = textMember(ctx.json, "confirm");
  if (ctx.followedByContent || !text || !confirm || *confirm != store::kRestoreConfirmation) {
    return failure(store::kConfirmationRequired);
  }
  if (text->size() > store::kBackupMaxBase64Chars) return failure(store::kBackupTooLarge);
  auto bytes = util::base64Decode(*text);
  if (!bytes) return failure(store::kInvalidBackupEncoding);
  if (auto restored = store::backupRestore(ctx.app.store, std::move(*bytes)); !restored) return failure(restored.error());
  return success();
}

}  // namespace

ActionReply backupCreateAction(const ActionContext& ctx) { return backupAPI(ctx, "backup_create"); }
ActionReply backupRestoreAction(const ActionContext& ctx) { return backupAPI(ctx, "backup_restore"); }

Error unreadableRestoreBody(const ApiBody& body, const Error& cause) {
  // A body over the action's limit is refused like every other action's; any other body that
  // cannot be read is no confirmation.
  if (body.tooLarge) return cause;
  return makeError(std::string(store::kConfirmationRequired));
}

}  // namespace halvane::host
