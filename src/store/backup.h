#pragma once
// Encrypted backups of the whole store, and restoring one.
//
// A backup is the compact JSON envelope {"format","created","data"} (data in the store file's own
// JSON form), protected exactly as the store file is (user-scope protection, the store's blob
// description), so only the same user's key opens it again. On disk (a downloaded file or a
// rollback copy) it is the protected bytes themselves; on the API it travels as standard Base64.
//
// A restore first writes an encrypted rollback copy of the current data into the data folder
// ("pre-restore-<digits>.oasbackup", created exclusively, owner-only, never deleted once complete),
// then replaces every member with the backup's while keeping the activity trail of both sides.
// A failed restore never changes the store file.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "store/model.h"
#include "store/store.h"
#include "util/error.h"

namespace halvane::store {

inline constexpr std::string_view kBackupFormat = "KAVEL-OASIS-DPAPI-BACKUP-1";
// Envelope JSON and encrypted bytes, both ways.
inline constexpr std::size_t kBackupMaxBytes = 25'165'824;
// The Base64 text of a backup on the API.
inline constexpr std::size_t kBackupMaxBase64Chars = 33'554'432;
inline constexpr std::string_view kRollbackPrefix = "pre-restore-";
inline constexpr std::string_view kRollbackSuffix = ".oasbackup";
inline constexpr std::string_view kRestoreConfirmation = "RESTORE";

// Messages (callers and tests compare kinds, the page shows the texts).
inline constexpr std::string_view kBackupTooLarge = "Backup exceeds preview size limit";
inline constexpr std::string_view kEncryptedBackupTooLarge = "Encrypted backup exceeds preview size limit";
inline constexpr std::string_view kInvalidEncryptedSize = "Invalid encrypted backup size";
// Names what the backup is bound to: the Windows account, or the user's own key on Linux.
inline constexpr std::string_view kCannotDecryptBackup = platform::kBackupDecryptFailedMessage;
inline constexpr std::string_view kInvalidBackupSize = "Invalid backup size";
inline constexpr std::string_view kUnsupportedBackupFormat = "Unsupported backup format";
inline constexpr std::string_view kInvalidBackupCreated = "Invalid backup creation timestamp";
inline constexpr std::string_view kMissingCollections = "Backup is missing required collections";
inline constexpr std::string_view kInvalidPatient = "Invalid or duplicate patient in backup";
inline constexpr std::string_view kInvalidAssessment = "Invalid, duplicate or orphan assessment in backup";
inline constexpr std::string_view kRestoreIncomplete = "Restore did not complete; encrypted rollback retained: ";
inline constexpr std::string_view kConfirmationRequired = "Explicit restore confirmation required";
inline constexpr std::string_view kInvalidBackupEncoding = "Invalid backup encoding";

// Protects or opens bytes given up by the caller; the store's are the platform's protectBuffer
// (with the store's description) and unprotectBuffer, which work in the buffer they are given.
using ProtectFunction = std::function<Result<std::string>(std::string&& plain)>;
using UnprotectFunction = std::function<Result<std::string>(std::string&& blob)>;

// The consistency rules every backup's data meets, checked when creating and when restoring:
//   patients: ids of 32 lowercase hex digits, unique, non-empty first and last names
//     -> kInvalidPatient (kind corrupt)
//   assessments: ids of the same form, unique, naming a patient of the same data, with answers
//     -> kInvalidAssessment (kind corrupt)
// (A decoded backup also needs its patients, assessments and settings present and not null:
// kMissingCollections; a Data in memory always has them.) Nothing else is examined.
Status validateBackupData(const Data& data);

// Validates, builds the envelope with the current time, protects it. Errors: the consistency
// rules' texts, kBackupTooLarge (envelope over the limit), the protect function's error
// unchanged, kEncryptedBackupTooLarge.
// `sizeHint` (the length of the data's text, when known) sizes the envelope's buffer.
Result<std::string> encodeBackup(const ProtectFunction& protect, const Data& data, std::size_t sizeHint = 0);

// Opens and checks a backup. Errors, in the order they are checked: kInvalidEncryptedSize (empty
// or over the limit), kCannotDecryptBackup (any failure to open), kInvalidBackupSize,
// kUnsupportedBackupFormat (with the decoder's reason after ": " when the JSON itself cannot be
// decoded, e.g. nested too deep), kInvalidBackupCreated, the consistency rules' texts.
Result<Data> decodeBackup(std::string bytes, const UnprotectFunction& unprotect);

// The data a restore writes: every member is the restored one's (members the backup lacks are
// absent afterwards), except the trail: the current entries in their order, then the backup's
// entries the current trail lacks (an entry present on both sides is kept as often as on the side
// where it occurs more often, entries compared whole). The restore itself then records its
// `backup_restored` entry in the same change, with the time and user of the transaction.
Data restoredData(const Data& current, Data restored);

// One store transaction: records `backup_created`, encodes the data with it, writes the store and
// returns the backup. Nothing is written when encoding fails; the bytes are dropped when the
// write fails.
Result<std::string> backupCreate(Store& store);

// Decodes and checks `bytes` before the store transaction; then, inside it, writes the encrypted
// rollback copy of the current data (a partial copy is removed and the system's error returned),
// replaces the data with restoredData(current, backup) and records `backup_restored`. A failed
// final write returns kRestoreIncomplete + the write's error (kind io) and leaves the store file
// and the rollback copy in place.
Status backupRestore(Store& store, std::string bytes);

}  // namespace halvane::store
