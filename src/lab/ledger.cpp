/*
 * Turns request bodies into changes on chains of record snapshots and answers with JSON.
 * labProcess decodes the body, rebuilds the ledger with labFromJson, lets apply choose the
 * transition, and puts the toJson form back inside the same store transaction. New snapshots pass
 * through appendRevision, which runs the window and XML checks before it touches the ledger.
 * Revisions link backwards through parent, and the work is done on a private LifecycleLab, so a
 * failed action is abandoned by dropping that copy.
 */
#include "lab/ledger.h"

#include <algorithm>
#include <limits>

#include "lab/record_xml.h"
#include "util/json_read.h"
#include "util/time.h"

namespace halvane::lab {

namespace {

using J = nlohmann::json;
using OJ = nlohmann::ordered_json;

// These words are written into the stored ledger, and the two outcomes double as event texts.
// Changing one makes labFromJson refuse ledgers that still hold the old word.
constexpr std::string_view kPending = "pending";
constexpr std::string_view kAccepted = "simulated accepted";
constexpr std::string_view kRejected = "simulated rejected";
// Must contain each kind that apply hands to appendRevision. A kind missing here would be stored
// once and then refused on the next load.
constexpr std::array<std::string_view, 4> kKinds = {"original", "modification", "inactivation", "replacement"};
constexpr std::array<std::string_view, 3> kStatuses = {kPending, kAccepted, kRejected};

// --- request decoding ----------------------------------------------------------------------------

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the first JSON value of `s` ends (or s.size() when it never does). Containers deeper than
// a request can be are cut short here so that the parser never sees them.
constexpr int kMaxDepth = 16;
// Scans brackets and quotes without validating, so that the parser gets just the first value and
// decodeLabRequest can judge the rest. For {"id":1} x it returns 8, and the x is later refused as
// unexpected content.
std::size_t valueEnd(std::string_view s, bool& tooDeep) {
  std::size_t i = 0;
  while (i < s.size() && isJsonSpace(s[i])) ++i;
  int depth = 0;
  bool inString = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') {
        inString = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') {
      // Sixteen open containers are accepted and the seventeenth sets tooDeep. Brackets inside
      // strings are not counted.
      if (++depth > kMaxDepth) {
        tooDeep = true;
        return s.size();
      }
    } else if (c == '}' || c == ']') {
      // A closer with nothing open takes depth to -1 and also ends the value here, leaving the
      // parser to reject it.
      if (--depth <= 0) return i + 1;
    } else if (depth == 0 && (isJsonSpace(c) || c == ',' || c == ':')) {
      return i;
    }
  }
  return s.size();
}

std::string typeName(const J& v) { return util::jsonTypeName(v); }

std::unexpected<Error> typeError(const std::string& what, std::string_view expected, const J& got) {
  return fail(what + " must be " + std::string(expected) + ", not " + typeName(got));
}

Result<std::int64_t> integer(const J& v, const std::string& what) {
  // The library reports unsigned numbers as integers too, and parses a plain 5 as unsigned but -5
  // as signed. The two cases are split so that the range test below runs on the unsigned value
  // before any cast.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 still passes; one more is out of range.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(what + " is out of range");
    return static_cast<std::int64_t>(u);
  }
  return typeError(what, "an integer", v);
}

// --- stored ledger -------------------------------------------------------------------------------

std::unexpected<Error> storedError(const std::string& where, std::string_view what) {
  return fail("read lifecycle lab: " + where + ": " + std::string(what), ErrorKind::corrupt);
}

// A member that presentMember does not find leaves `out` at its default and counts as success. For
// kind and status that default is empty text, which labFromJson then refuses as an unknown word.
Status storedText(const OJ& o, const char* key, std::string& out, const std::string& where) {
  const OJ* v = util::presentMember(o, key);
  if (!v) return ok();
  if (!v->is_string()) return storedError(where + "." + key, "expected a text");
  out = v->get<std::string>();
  return ok();
}

Status storedInt(const OJ& o, const char* key, int& out, const std::string& where) {
  const OJ* v = util::presentMember(o, key);
  if (!v) return ok();
  if (!v->is_number_integer()) return storedError(where + "." + key, "expected an integer");
  auto n = v->get<long long>();
  if (n < 0 || n > std::numeric_limits<int>::max()) return storedError(where + "." + key, "out of range");
  out = static_cast<int>(n);
  return ok();
}

template <std::size_t N>
bool oneOf(std::string_view v, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// The pointer goes into the revisions vector, so it must not be used after a revision has been
// appended.
LabRevision* findMutable(LifecycleLab& lab, std::int64_t id) {
  for (auto& r : lab.revisions)
    if (r.id == id) return &r;
  return nullptr;
}

// ordered_json keeps insertion order, so the members have to be set in ascending order by hand,
// here and in labProcess.
OJ failureReply(const Error& e) {
  OJ reply = OJ::object();
  reply["error"] = e.message;
  reply["ok"] = false;
  return reply;
}

}  // namespace

// --- request decoding ----------------------------------------------------------------------------

Result<LabRequest> decodeLabRequest(std::string_view body) {
  bool tooDeep = false;
  // An empty body gives an end of 0, and the parser then reports the empty text as invalid JSON.
  std::size_t end = valueEnd(body, tooDeep);
  if (tooDeep) return fail("invalid JSON: the request is nested too deeply");
  J value;
  try {
    value = J::parse(body.substr(0, end));
  } catch (const std::exception& e) {
    // The parser's own message names the place and the fault.
    return fail(std::string("invalid JSON: ") + e.what());
  }
  if (!value.is_object()) return typeError("the request", "an object", value);
  LabRequest request;
  for (const auto& [key, member] : value.items()) {
    // The name is tested before the null check, so an unknown member is refused even when its
    // value is null. A known member that is null keeps its default, as if it were absent.
    if (key != "action" && key != "rfa" && key != "id" && key != "ids") return fail("unknown member \"" + key + "\"");
    if (member.is_null()) continue;
    if (key == "action" || key == "rfa") {
      if (!member.is_string()) return typeError(key, "a text", member);
      (key == "action" ? request.action : request.rfa) = member.get<std::string>();
    } else if (key == "id") {
      auto n = integer(member, "id");
      if (!n) return std::unexpected(n.error());
      request.id = *n;
    } else {
      if (!member.is_array()) return typeError("ids", "a list of integers", member);
      for (std::size_t i = 0; i < member.size(); ++i) {
        auto n = integer(member[i], "ids[" + std::to_string(i) + "]");
        if (!n) return std::unexpected(n.error());
        request.ids.push_back(*n);
      }
    }
  }
  // Runs last, so a fault inside the first value is reported in preference to trailing text.
  for (std::size_t i = end; i < body.size(); ++i)
    if (!isJsonSpace(body[i])) return fail("unexpected request content");
  return request;
}

// --- JSON forms ----------------------------------------------------------------------------------

nlohmann::ordered_json toJson(const LifecycleLab& lab) {
  OJ j = OJ::object();
  if (lab.revisions.empty()) {
    j["revisions"] = nullptr;
  } else {
    OJ list = OJ::array();
    for (const auto& r : lab.revisions) {
      OJ o = OJ::object();
      o["id"] = r.id;
      // labFromJson leaves parent at 0 when the member is absent, so leaving it out survives the
      // round trip.
      if (r.parent != 0) o["parent"] = r.parent;
      o["rfa"] = r.rfa;
      o["kind"] = r.kind;
      o["status"] = r.status;
      OJ values = OJ::object();
      // FieldMap iterates in key order, which is what makes the stored keys ascending.
      for (const auto& [tag, value] : r.values) values[tag] = value;
      o["values"] = std::move(values);
      o["created"] = r.created;
      list.push_back(std::move(o));
    }
    j["revisions"] = std::move(list);
  }
  if (lab.events.empty()) {
    j["events"] = nullptr;
  } else {
    OJ list = OJ::array();
    for (const auto& e : lab.events) list.push_back(OJ{{"id", e.id}, {"action", e.action}, {"when", e.when}});
    j["events"] = std::move(list);
  }
  return j;
}

Result<LifecycleLab> labFromJson(const nlohmann::ordered_json& j) {
  LifecycleLab lab;
  // A null document is an empty ledger, not an error.
  if (j.is_null()) return lab;
  if (!j.is_object()) return storedError("lab", "expected an object");
  if (const OJ* revisions = util::presentMember(j, "revisions")) {
    if (!revisions->is_array()) return storedError("revisions", "expected a list");
    for (std::size_t i = 0; i < revisions->size(); ++i) {
      const OJ& o = (*revisions)[i];
      std::string where = "revisions[" + std::to_string(i) + "]";
      if (!o.is_object()) return storedError(where, "expected an object");
      LabRevision r;
      // The braced list runs all six reads, in the order written, before the loop looks at them.
      // When several members are bad, the first in this order is the one reported.
      for (auto s : {storedInt(o, "id", r.id, where), storedInt(o, "parent", r.parent, where),
                     storedText(o, "rfa", r.rfa, where), storedText(o, "kind", r.kind, where),
                     storedText(o, "status", r.status, where), storedText(o, "created", r.created, where)})
        if (!s) return std::unexpected(s.error());
      // Kind and status name download files and drive the transitions: only known words.
      if (!oneOf(r.kind, kKinds)) return storedError(where + ".kind", "unknown kind");
      if (!oneOf(r.status, kStatuses)) return storedError(where + ".status", "unknown status");
      if (const OJ* values = util::presentMember(o, "values")) {
        if (!values->is_object()) return storedError(where + ".values", "expected an object");
        for (const auto& [tag, value] : values->items()) {
          if (!value.is_string()) return storedError(where + ".values." + tag, "expected a text");
          r.values.emplace(tag, value.get<std::string>());
        }
      }
      lab.revisions.push_back(std::move(r));
    }
  }
  if (const OJ* events = util::presentMember(j, "events")) {
    if (!events->is_array()) return storedError("events", "expected a list");
    for (std::size_t i = 0; i < events->size(); ++i) {
      const OJ& o = (*events)[i];
      std::string where = "events[" + std::to_string(i) + "]";
      if (!o.is_object()) return storedError(where, "expected an object");
      LabEvent e;
      for (auto s : {storedInt(o, "id", e.id, where), storedText(o, "action", e.action, where),
                     storedText(o, "when", e.when, where)})
        if (!s) return std::unexpected(s.error());
      lab.events.push_back(std::move(e));
    }
  }
  return lab;
}

// --- the ledger ----------------------------------------------------------------------------------

const LabRevision* findRevision(const LifecycleLab& lab, std::int64_t id) {
  // The id stays 64 bits wide, so a request number too large for an int simply matches nothing
  // instead of being cut down to some existing id.
  for (const auto& r : lab.revisions)
    if (r.id == id) return &r;
  return nullptr;
}

// Counts successors of any status: a pending or rejected one blocks its parent just as an accepted
// one does.
bool child(const LifecycleLab& lab, int id) {
  return std::any_of(lab.revisions.begin(), lab.revisions.end(), [id](const LabRevision& r) { return r.parent == id; });
}

void event(LifecycleLab& lab, int id, std::string action, Clock::time_point now) {
  lab.events.push_back(LabEvent{id, std::move(action), util::rfc3339Fractional(now)});
}

Result<int> appendRevision(LifecycleLab& lab, std::string_view kind, int parent, FieldMap fields,
                           Clock::time_point now) {
  // This check and the two below come before the first change to the lab, which is what keeps it
  // unchanged on error.
  if (lab.revisions.size() >= kLabRevisionLimit)
    return fail("local lab limit of 64 revisions reached", ErrorKind::refused);
  if (auto r = labWindow(fields, now); !r) return fail(r.error());
  // The XML text is thrown away; building it is how the snapshot gets its full record check, since
  // labXML fails on the first broken rule.
  if (auto xml = labXML(fields); !xml) return fail(xml.error());
  LabRevision r;
  // Ids run from 1 without gaps because revisions are not removed: with three recorded, the next
  // is 4. Removing one would let an id be given out twice. It also keeps 0 free to mean no parent.
  r.id = static_cast<int>(lab.revisions.size()) + 1;
  r.parent = parent;
  r.rfa = std::string(fieldText(fields, "M0100_ASSMT_REASON"));
  r.kind = std::string(kind);
  r.status = std::string(kPending);
  r.values = std::move(fields);
  r.created = util::rfc3339Fractional(now);
  int id = r.id;
  lab.revisions.push_back(std::move(r));
  event(lab, id, "created " + std::string(kind), now);
  return id;
}

// Actions fall into three groups: "new" needs no existing revision, retry, accept and reject
// change a status in place, and modify, inactivate and replace append a successor. The id is
// looked up before the last two groups, so an unknown action with an unknown id is answered with
// "revision not found".
Result<int> apply(LifecycleLab& lab, std::string_view action, std::string_view rfa, std::int64_t id,
                  const std::vector<std::int64_t>& /*ids: only downloads use them*/, Clock::time_point now) {
  const auto refused = [](std::string text) { return fail(std::move(text), ErrorKind::refused); };
  // One original per RFA for the life of the ledger, whatever its status. Replacements have their
  // own kind and do not count here.
  if (action == "new") {
    for (const auto& r : lab.revisions)
      if (r.rfa == rfa && r.kind == "original") return refused("duplicate original fixture");
    auto fixture = labFixture(rfa);
    if (!fixture) return fail(fixture.error());
    return appendRevision(lab, "original", 0, std::move(*fixture), now);
  }

  LabRevision* rev = findMutable(lab, id);
  if (!rev) return fail("revision not found", ErrorKind::notFound);

  if (action == "retry") {
    // The window is tested again because time has passed since the revision was created. It comes
    // before the status test, so an expired revision gets the window message whatever its status.
    if (auto r = labWindow(rev->values, now); !r) return fail(r.error());
    if (rev->status != kRejected) return refused("only rejected revision may retry");
    rev->status = std::string(kPending);
    event(lab, rev->id, "retry same correction number", now);
    return rev->id;
  }
  if (action == "accept" || action == "reject") {
    // An outcome can be given once per pending state; a rejected revision must go through retry
    // before it can receive another, and an accepted one is final.
    if (rev->status != kPending) return refused("only pending revision can receive simulated outcome");
    rev->status = std::string(action == "accept" ? kAccepted : kRejected);
    event(lab, rev->id, rev->status, now);
    return rev->id;
  }
  if (action != "modify" && action != "inactivate" && action != "replace") return fail("unknown laboratory action");

  // Together the two conditions keep each chain unbranched. After 1 is accepted and modified into
  // 2, only 2 can be built on, and only once it is accepted too.
  if (rev->status != kAccepted || child(lab, rev->id))
    return refused("requires latest simulated accepted revision with no successor");
  if (rev->kind == "inactivation") {
    if (action != "replace") return refused("inactivated record cannot be modified or inactivated again");
  } else if (action == "replace") {
    return refused("replacement requires simulated accepted inactivation");
  }
  auto number = labNumber(rev->values);
  if (!number) return fail(number.error());
  // The number has two digits, so 99 + 1 would give "100", which labNumber refuses. A replacement
  // restarts at "00" and is exempt.
  if (action != "replace" && *number >= 99) return refused("correction number exhausted");

  // Copies are taken before appendRevision, which may move the revisions' storage.
  const FieldMap own = rev->values;
  const int revId = rev->id;
  if (action == "modify") {
    FieldMap next = own;
    // Swaps the value so that the modification differs from its source. The field is not part of
    // the locator, so both still describe the same assessment.
    next["M0080_ASSESSOR_DISCIPLINE"] = fieldText(own, "M0080_ASSESSOR_DISCIPLINE") == "01" ? "02" : "01";
    next["TRANS_TYPE_CD"] = "2";
    next["CORRECTION_NUM"] = twoDigits(*number + 1);
    if (labLoc(next) != labLoc(own)) return refused("7050: locator changed");
    return appendRevision(lab, "modification", revId, std::move(next), now);
  }
  if (action == "inactivate") {
    // The inactivation carries just the XX subset. If a locator value were lost in that reduction,
    // the comparison below would refuse the result.
    auto next = labInactivation(own, *number + 1);
    if (!next) return fail(next.error());
    if (labLoc(*next) != labLoc(own)) return refused("7050: locator changed");
    return appendRevision(lab, "inactivation", revId, std::move(*next), now);
  }
  // replace
  const LabRevision* predecessor = findRevision(lab, rev->parent);
  // An inactivation's parent is the revision it withdrew, which still holds the full field set.
  // With original 1 and inactivation 2, replacing 2 copies the values of 1 and records 2 as the
  // parent.
  if (!predecessor || predecessor->kind == "inactivation") return refused("original snapshot missing");
  FieldMap next = predecessor->values;
  // The last name is a locator field, so this gives the replacement an identity of its own. Both
  // names keep the EXAMPLE prefix that labXML insists on.
  next["M0040_PAT_LNAME"] = fieldText(predecessor->values, "M0040_PAT_LNAME") == "EXAMPLEFIX" ? "EXAMPLEFIX2" : "EXAMPLEFIX";
  next["TRANS_TYPE_CD"] = "1";
  next["CORRECTION_NUM"] = "00";
  const std::string identity = labLoc(next);
  // Only type 1 records are compared, as modifications and inactivations share the locator of the
  // record they correct. If the first replacement in a chain is EXAMPLEFIX, the second is
  // EXAMPLEFIX2 and a third would be EXAMPLEFIX again, which is refused here.
  for (const auto& r : lab.revisions)
    if (fieldText(r.values, "TRANS_TYPE_CD") == "1" && labLoc(r.values) == identity)
      return refused("duplicate replacement identity");
  return appendRevision(lab, "replacement", revId, std::move(next), now);
}

nlohmann::ordered_json labProcess(store::Store& store, std::string_view body, Clock::time_point now) {
  auto request = decodeLabRequest(body);
  if (!request) return failureReply(request.error());
  const auto stored = [](const store::Data& data) {
    return data.syntheticLifecycleLab ? labFromJson(*data.syntheticLifecycleLab) : Result<LifecycleLab>{};
  };
  OJ reply = OJ::object();
  // Listing and the download actions only read: an empty lab is never stored.
  if (request->action == "list" || request->action == "xml" || request->action == "zip") {
    // The ledger is decoded before the action is looked at, so a corrupt ledger is reported even
    // for xml and zip, which otherwise just point to the download endpoint.
    auto lab = store.read([&](const store::Data& data) -> Result<OJ> {
      auto lab = stored(data);
      if (!lab) return std::unexpected(lab.error());
      if (request->action != "list") return fail("use dedicated download endpoint");
      return toJson(*lab);
    });
    if (!lab) return failureReply(lab.error());
    reply["lab"] = std::move(*lab);
    reply["ok"] = true;
    return reply;
  }
  // Load, change and write share one transaction. Errors return before tx.data is assigned, so a
  // refused action leaves the stored form as it was.
  auto changed = store.update([&](store::Transaction& tx) -> Result<std::pair<int, OJ>> {
    auto lab = stored(tx.data);
    if (!lab) return std::unexpected(lab.error());
    auto id = apply(*lab, request->action, request->rfa, request->id, request->ids, now);
    if (!id) return std::unexpected(id.error());
    OJ json = toJson(*lab);
    // Copied rather than moved, because the same JSON goes into the reply below.
    tx.data.syntheticLifecycleLab = json;
    return std::pair{*id, std::move(json)};
  });
  if (!changed) return failureReply(changed.error());
  reply["id"] = changed->first;
  reply["lab"] = std::move(changed->second);
  reply["ok"] = true;
  return reply;
}

}  // namespace halvane::lab
