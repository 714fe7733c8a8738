#pragma once
// The lifecycle lab's revision ledger: fictional records created from the fixtures, simulated
// outcomes, corrections, inactivations and replacements. Every revision is a complete field
// snapshot that passed the record checks before it was recorded; revisions are never removed or
// changed except for their simulated status.
//
// The ledger lives in the store (Data::syntheticLifecycleLab) as JSON:
//   {"revisions": [...] | null, "events": [...] | null}
// A revision: id, parent (left out when 0), rfa, kind, status, values (keys ascending), created.
// An event: id, action, when. Times are RFC 3339 in UTC with fractional seconds.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lab/record_rules.h"
#include "store/store.h"
#include "util/error.h"

namespace halvane::lab {

inline constexpr std::size_t kLabRevisionLimit = 64;

struct LabRevision {
  int id = 0;
  int parent = 0;        // the revision this one succeeds; 0 for an original
  std::string rfa;       // the snapshot's M0100_ASSMT_REASON
  std::string kind;      // "original", "modification", "inactivation" or "replacement"
  std::string status;    // "pending", "simulated accepted" or "simulated rejected"
  FieldMap values;       // the complete field snapshot
  std::string created;
};

struct LabEvent {
  int id = 0;            // the revision concerned
  std::string action;    // "created <kind>", "simulated accepted", "simulated rejected",
                         // "retry same correction number"
  std::string when;
};

struct LifecycleLab {
  std::vector<LabRevision> revisions;
  std::vector<LabEvent> events;
};

// The body of lifecycle_lab and lifecycle_download.
struct LabRequest {
  std::string action;
  std::string rfa;
  std::int64_t id = 0;
  std::vector<std::int64_t> ids;
};

using Clock = std::chrono::system_clock;

// One LabRequest object; members it lacks are refused, and so is anything but white space after
// the value ("unexpected request content"). Other errors carry the decoder's text.
Result<LabRequest> decodeLabRequest(std::string_view body);

nlohmann::ordered_json toJson(const LifecycleLab& lab);
// The stored form back into the ledger. Error: "read lifecycle lab: <where>: <what>".
Result<LifecycleLab> labFromJson(const nlohmann::ordered_json& j);

// The revision with this id, or nullptr.
const LabRevision* findRevision(const LifecycleLab& lab, std::int64_t id);
// Whether any revision names `id` as its parent.
bool child(const LifecycleLab& lab, int id);

// Appends {id, action, now} to the events.
void event(LifecycleLab& lab, int id, std::string action, Clock::time_point now = Clock::now());

// Checks the snapshot (limit, 24-month window, every record check) and records it as a pending
// revision of `kind` with an event; returns its id. On error the lab is unchanged.
Result<int> appendRevision(LifecycleLab& lab, std::string_view kind, int parent, FieldMap fields,
                           Clock::time_point now = Clock::now());

// One lab action on the ledger in memory; returns the id of the revision created or changed. On
// error the lab is unchanged.
Result<int> apply(LifecycleLab& lab, std::string_view action, std::string_view rfa, std::int64_t id,
                  const std::vector<std::int64_t>& ids = {}, Clock::time_point now = Clock::now());

// The lifecycle_lab action: decodes the request, applies it to the stored lab in one store
// transaction, and writes the store only after a successful change (list only reads). Returns the reply object, members in
// ascending order: {"id", "lab", "ok": true} ("id" left out for list) or {"error", "ok": false}.
nlohmann::ordered_json labProcess(store::Store& store, std::string_view body, Clock::time_point now = Clock::now());

}  // namespace halvane::lab
