#include "store/backup.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <unordered_set>

#include "platform/platform.h"
#include "store/store_codec.h"
#include "util/json_parse.h"
#include "util/json_read.h"
#include "util/json_writer.h"
#include "util/time.h"

namespace halvane::store {
namespace {

using OJ = nlohmann::ordered_json;

bool isRecordId(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// What the decoded JSON says that a Data in memory cannot: whether the collections were there at
// all and which assessments came without answers.
struct Presence {
  bool collections = true;
  std::vector<bool> assessmentValues;  // by index; empty means "all present"
};

Status validate(const Data& data, const Presence& presence) {
  if (!presence.collections) return fail(std::string(kMissingCollections), ErrorKind::corrupt);

  std::unordered_set<std::string_view> patientIds;
  patientIds.reserve(data.patients.size());
  for (const Patient& p : data.patients) {
    if (!isRecordId(p.id) || !patientIds.insert(p.id).second || p.first.empty() || p.last.empty()) {
      return fail(std::string(kInvalidPatient), ErrorKind::corrupt);
    }
  }
  std::unordered_set<std::string_view> assessmentIds;
  assessmentIds.reserve(data.assessments.size());
  for (std::size_t i = 0; i < data.assessments.size(); ++i) {
    const Assessment& a = data.assessments[i];
    const bool hasValues = i >= presence.assessmentValues.size() || presence.assessmentValues[i];
    if (!isRecordId(a.id) || !assessmentIds.insert(a.id).second || !patientIds.contains(a.patientId) || !hasValues) {
      return fail(std::string(kInvalidAssessment), ErrorKind::corrupt);
    }
  }
  return ok();
}

std::unexpected<Error> unsupported(const std::string& reason = {}) {
  std::string message(kUnsupportedBackupFormat);
  if (!reason.empty()) message += ": " + reason;
  return fail(std::move(message), ErrorKind::corrupt);
}

using AuditKey = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view>;
AuditKey keyOf(const Audit& a) { return {a.action, a.id, a.when, a.actor}; }

ProtectFunction storeProtect(Store& store) {
  return [&store](std::string&& plain) {
    return store.platform().protectBuffer(std::move(plain), platform::kStoreDescription);
  };
}

UnprotectFunction storeUnprotect(Store& store) {
  return [&store](std::string&& blob) { return store.platform().unprotectBuffer(std::move(blob)); };
}

// Writes the rollback copy next to the store file, owner-only, under a name no other file has.
// It is complete on disk before it gets that name: a restore stopped half-way leaves at most a
// temporary file, which the next start removes, never a truncated copy that looks like a backup.
Status writeRollbackCopy(Store& store, std::string_view bytes) {
  auto written = platform::writeNewFile(store.platform(), store.path.parent_path(), bytes, kTempPrefix, kTempSuffix,
                                        kRollbackPrefix, kRollbackSuffix);
  if (!written) return std::unexpected(written.error());
  return ok();
}

}  // namespace

Status validateBackupData(const Data& data) { return validate(data, Presence{}); }

Result<std::string> encodeBackup(const ProtectFunction& protect, const Data& data, std::size_t sizeHint) {
  if (Status valid = validateBackupData(data); !valid) return std::unexpected(valid.error());

  // The store's own serialisation, framed by the two envelope members before it, in a buffer
  // with room for it (a store-sized text that grows is copied into one of twice its size).
  std::string json;
  if (sizeHint > 0) json.reserve(128 + sizeHint + textRoom(sizeHint));
  json += "{\"format\":";
  util::appendJsonString(json, kBackupFormat);
  json += ",\"created\":";
  util::appendJsonString(json, util::rfc3339Seconds(std::chrono::system_clock::now()));
  json += ",\"data\":";
  appendData(json, data);
  json += '}';
  if (json.size() > kBackupMaxBytes) return fail(std::string(kBackupTooLarge), ErrorKind::refused);

  auto sealed = protect(std::move(json));
  if (!sealed) return std::unexpected(sealed.error());
  if (sealed->size() > kBackupMaxBytes) return fail(std::string(kEncryptedBackupTooLarge), ErrorKind::refused);
  return sealed;
}

Result<Data> decodeBackup(std::string bytes, const UnprotectFunction& unprotect) {
  if (bytes.empty() || bytes.size() > kBackupMaxBytes) {
    return fail(std::string(kInvalidEncryptedSize), ErrorKind::invalidInput);
  }
  auto plain = unprotect(std::move(bytes));
  if (!plain) return fail(std::string(kCannotDecryptBackup), ErrorKind::refused);
  if (plain->size() > kBackupMaxBytes) return fail(std::string(kInvalidBackupSize), ErrorKind::corrupt);

  // The envelope is read in one pass straight into the model (no JSON tree of a backup as large
  // as the store), as the program's bounded JSON reader would read it: a crafted backup nested
  // absurdly deep is refused with the reader's message.
  Result<Envelope> envelope = decodeEnvelope(*plain, {.maxBytes = kBackupMaxBytes, .kind = ErrorKind::corrupt});
  *plain = std::string();
  if (!envelope) return unsupported(envelope.error().message);
  if (!envelope->notAnObject.empty()) return unsupported("expected an object, found " + envelope->notAnObject);

  const EnvelopeText& format = envelope->format;
  if (format.present && !format.text) return unsupported("member format: expected a text");
  if (!format.present || format.value != kBackupFormat) return unsupported();

  const EnvelopeText& created = envelope->created;
  if (created.present && !created.text) return unsupported("member created: expected a text");
  if (!created.present || !util::isRfc3339(created.value)) {
    return fail(std::string(kInvalidBackupCreated), ErrorKind::corrupt);
  }

  if (envelope->content == Envelope::Content::other) return unsupported("member data: expected an object");
  Presence presence;
  presence.collections = envelope->collections;
  presence.assessmentValues = std::move(envelope->assessmentValues);

  Result<Data>& data = envelope->data;
  if (!data) return unsupported(data.error().message);
  if (Status valid = validate(*data, presence); !valid) return std::unexpected(valid.error());
  return std::move(*data);
}

Data restoredData(const Data& current, Data restored) {
  std::vector<Audit> backupTrail = std::move(restored.audit);
  Data out = std::move(restored);
  out.audit = current.audit;
  std::map<AuditKey, std::size_t> counts;
  for (const Audit& a : current.audit) ++counts[keyOf(a)];
  for (Audit& a : backupTrail) {
    auto it = counts.find(keyOf(a));
    if (it != counts.end() && it->second > 0) {
      --it->second;
      continue;
    }
    out.audit.push_back(std::move(a));
  }
  return out;
}

Result<std::string> backupCreate(Store& store) {
  // The backup carries its own backup_created entry, and so does the store; a backup that cannot
  // be made leaves no entry behind, and a store that cannot be written gives no backup.
  return store.update([&store](Transaction& tx) -> Result<std::string> {
    tx.audit("backup_created", "local");
    return encodeBackup(storeProtect(store), tx.data, tx.textSize());
  });
}

Status backupRestore(Store& store, std::string bytes) {
  // Opening and checking the upload is the slow part and needs no lock.
  Result<Data> restored = decodeBackup(std::move(bytes), storeUnprotect(store));
  if (!restored) return std::unexpected(restored.error());

  // One transaction from reading the current data to the end of the write, so no other change
  // can come between the rollback copy and the replacement.
  bool rollbackKept = false;
  Status done = store.update([&](Transaction& tx) -> Status {
    Result<std::string> rollback = encodeBackup(storeProtect(store), tx.data, tx.textSize());
    if (!rollback) return std::unexpected(rollback.error());
    if (Status copied = writeRollbackCopy(store, *rollback); !copied) return copied;
    // From here on the rollback copy stays, whatever happens to the write.
    rollbackKept = true;
    tx.data = restoredData(tx.data, std::move(*restored));
    tx.audit("backup_restored", "local");
    return ok();
  });
  if (!done && rollbackKept) return fail(wrap(kRestoreIncomplete, done.error(), ErrorKind::io));
  return done;
}

}  // namespace halvane::store
