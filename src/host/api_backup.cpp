#include "host/api_backup.h"

#include "store/backup.h"
#include "util/base64.h"

namespace halvane::host {

namespace {

Reply createBackup(const Application& app) {
  auto backup = store::backupCreate(app.store);
  if (!backup) return failure(backup.error().message);
  Reply reply = success();
  reply["backup"] = util::base64Encode(*backup);
  return reply;
}

Reply restoreBackup(const Application& app, const ApiBody& body) {
  // A body over the limit is refused as any other action's would be, before anything is decoded.
  if (body.tooLarge) return failure(readObject(body).error().message);
  auto request = readObject(body);
  Result<std::string> text = request ? textMember(*request, "backup") : std::unexpected(request.error());
  Result<std::string> confirm = request ? textMember(*request, "confirm") : std::unexpected(request.error());
  if (!text || !confirm || *confirm != store::kRestoreConfirmation) {
    return failure(store::kConfirmationRequired);
  }
  if (text->size() > store::kBackupMaxBase64Chars) return failure(store::kBackupTooLarge);
  auto bytes = util::base64Decode(*text);
  if (!bytes) return failure(store::kInvalidBackupEncoding);
  text->clear();
  text->shrink_to_fit();
  if (auto restored = store::backupRestore(app.store, *bytes); !restored) return failure(restored.error().message);
  return success();
}

}  // namespace

Reply backupAPI(const Application& app, std::string_view action, const ApiBody& body) {
  if (action == "backup_create") return createBackup(app);
  if (action == "backup_restore") return restoreBackup(app, body);
  return failure(kUnsupported);
}

}  // namespace halvane::host
