#pragma once
// The API actions of encrypted backups: `backup_create` (body not read) answers {ok, backup} with
// the backup's Base64 text; `backup_restore` takes {backup, confirm: "RESTORE"} and answers {ok}.
#include <string_view>

#include "host/application.h"
#include "host/dispatcher.h"

namespace halvane::host {

// The largest request body of `backup_restore`: the Base64 text of the largest backup and the
// JSON around it.
inline constexpr std::size_t kBackupRestoreBodyLimit = kRestoreBodyLimit;

// The reply for `action` ("backup_create" or "backup_restore"; anything else is unsupported).
Reply backupAPI(const Application& app, std::string_view action, const ApiBody& body);

}  // namespace halvane::host
