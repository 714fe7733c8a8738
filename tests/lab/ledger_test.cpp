/*
 * Exercises the lab's state machine and the layers around it. The apply function moves a
 * LifecycleLab from one state to the next or refuses with a text, decodeLabRequest parses the
 * request, toJson and labFromJson convert the stored form, and labProcess ties these together
 * against a store. Long sessions are written as Step tables that run() plays in order on one lab,
 * so each row depends on the rows before it. Other tests edit a revision's status or values
 * directly to reach a state without playing the steps that lead there.
 */
#include "lab/ledger.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "lab/record_xml.h"
#include "platform/platform.h"
#include "support/private_store.h"
#include "store/store.h"

namespace halvane::lab {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using OJ = nlohmann::ordered_json;

// Passed as the current time to apply and labProcess. It also becomes the timestamp in revisions
// and events, which is why the tests can expect 2026-11-30T12:00:00Z.
const Clock::time_point kReview = sys_days{2026y / November / 30} + hours{12};

// One step of a lab session: the action, its id (and RFA for new), and the result: the id it
// returns, or the refusal text.
struct Step {
  const char* action;
  std::int64_t id;
  const char* rfa;
  int returns;          // 0 when refused
  const char* refusal;  // nullptr when it succeeds
};

// Plays the steps on one shared lab. A failed ASSERT leaves only this function, so the calling
// test goes on with the lab as far as it got.
void run(LifecycleLab& lab, std::initializer_list<Step> steps) {
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    std::string label = "step " + std::to_string(n) + ": " + s.action + " " + std::to_string(s.id);
    // A copy taken before each step lets a refusal be compared with the complete earlier state,
    // events included.
    LifecycleLab before = lab;
    // A null rfa is turned into empty text first, because a C++ string type must not be built from
    // a null pointer.
    auto r = apply(lab, s.action, s.rfa ? s.rfa : "", s.id, {}, kReview);
    if (s.refusal) {
      ASSERT_FALSE(r) << label;
      EXPECT_EQ(r.error().message, s.refusal) << label;
      EXPECT_EQ(toJson(lab), toJson(before)) << label << ": a refusal changed the lab";
    } else {
      ASSERT_TRUE(r) << label << ": " << r.error().message;
      EXPECT_EQ(*r, s.returns) << label;
    }
  }
}

// Throws instead of returning null, so a wrong id ends the test with a readable message. The
// reference is for immediate use: adding a revision to the lab may invalidate it.
const LabRevision& rev(const LifecycleLab& lab, int id) {
  const LabRevision* r = findRevision(lab, id);
  if (!r) throw std::runtime_error("no revision " + std::to_string(id));
  return *r;
}

// Uses at(), so an absent tag throws and fails the test rather than passing for empty text.
std::string val(const LifecycleLab& lab, int id, const char* tag) { return rev(lab, id).values.at(tag); }

// Walks one chain from original through modification and inactivation to replacement, trying
// forbidden moves at each stage. Modify and inactivate need an accepted revision that nothing has
// followed yet, retry needs a rejected one, and replace needs an accepted inactivation.
TEST(LabLedger, TransitionsAndRefusalsInOrder) {
  LifecycleLab lab;
  // A refused step uses up no id: the successful creations get 1 to 5 without gaps. Accept, reject
  // and retry return the id they were given, while the creating actions return the new one.
  run(lab, {
      {"new", 0, "02", 0, "unsupported RFA"},
      {"new", 0, "01", 1, nullptr},
      {"new", 0, "01", 0, "duplicate original fixture"},
      {"modify", 1, nullptr, 0, "requires latest simulated accepted revision with no successor"},
      {"retry", 1, nullptr, 0, "only rejected revision may retry"},
      {"accept", 1, nullptr, 1, nullptr},
      {"accept", 1, nullptr, 0, "only pending revision can receive simulated outcome"},
      {"reject", 1, nullptr, 0, "only pending revision can receive simulated outcome"},
      {"replace", 1, nullptr, 0, "replacement requires simulated accepted inactivation"},
      {"modify", 1, nullptr, 2, nullptr},
      {"modify", 1, nullptr, 0, "requires latest simulated accepted revision with no successor"},
      {"inactivate", 1, nullptr, 0, "requires latest simulated accepted revision with no successor"},
      {"reject", 2, nullptr, 2, nullptr},
      {"modify", 2, nullptr, 0, "requires latest simulated accepted revision with no successor"},
      {"retry", 2, nullptr, 2, nullptr},
      {"accept", 2, nullptr, 2, nullptr},
      {"replace", 2, nullptr, 0, "replacement requires simulated accepted inactivation"},
      {"inactivate", 2, nullptr, 3, nullptr},
      {"replace", 3, nullptr, 0, "requires latest simulated accepted revision with no successor"},
      {"accept", 3, nullptr, 3, nullptr},
      {"modify", 3, nullptr, 0, "inactivated record cannot be modified or inactivated again"},
      {"inactivate", 3, nullptr, 0, "inactivated record cannot be modified or inactivated again"},
      {"replace", 3, nullptr, 4, nullptr},
      {"replace", 3, nullptr, 0, "requires latest simulated accepted revision with no successor"},
      {"accept", 9, nullptr, 0, "revision not found"},
      {"bogus", 9, nullptr, 0, "revision not found"},  // the id is looked up before the action
      {"bogus", 1, nullptr, 0, "unknown laboratory action"},
      {"list", 1, nullptr, 0, "unknown laboratory action"},
      {"new", 0, "09", 5, nullptr},
  });

  // Original, modification, inactivation, replacement and the second original. The checks below
  // address them by these ids.
  ASSERT_EQ(lab.revisions.size(), 5u);
  EXPECT_EQ(rev(lab, 2).parent, 1);
  EXPECT_EQ(rev(lab, 2).kind, "modification");
  EXPECT_EQ(val(lab, 2, "TRANS_TYPE_CD"), "2");
  EXPECT_EQ(val(lab, 2, "CORRECTION_NUM"), "01");
  // A modification has to differ from its parent in some field, and the lab gets that difference
  // by switching the discipline from 01 to 02.
  EXPECT_EQ(val(lab, 2, "M0080_ASSESSOR_DISCIPLINE"), "02");
  EXPECT_EQ(rev(lab, 3).kind, "inactivation");
  // Pins the exact number of fields in an inactivation record, so adding or dropping one there has
  // to be matched here.
  EXPECT_EQ(rev(lab, 3).values.size(), 27u);
  EXPECT_EQ(val(lab, 3, "ITM_SBST_CD"), "XX");
  EXPECT_EQ(val(lab, 3, "TRANS_TYPE_CD"), "3");
  EXPECT_EQ(val(lab, 3, "CORRECTION_NUM"), "02");
  // The revision keeps its parent's RFA even though its subset code is XX, so the subset cannot be
  // used to recover the RFA.
  EXPECT_EQ(rev(lab, 3).rfa, "01");
  // The replacement is the inactivated revision's snapshot with the corrected last name.
  FieldMap expected = rev(lab, 2).values;
  expected["M0040_PAT_LNAME"] = "EXAMPLEFIX";
  expected["TRANS_TYPE_CD"] = "1";
  expected["CORRECTION_NUM"] = "00";
  EXPECT_EQ(rev(lab, 4).values, expected);
  EXPECT_EQ(rev(lab, 4).parent, 3);
  EXPECT_EQ(rev(lab, 4).status, "pending");
  // Parent 0 marks a revision that starts a chain.
  EXPECT_EQ(rev(lab, 5).parent, 0);

  std::vector<std::pair<int, std::string>> events;
  for (const auto& e : lab.events) events.emplace_back(e.id, e.action);
  // Ten successful steps give ten events, and the refusals leave no trace. The rejected and
  // retried revision 2 keeps its id throughout, so it appears four times.
  const std::vector<std::pair<int, std::string>> wanted = {
      {1, "created original"},   {1, "simulated accepted"}, {2, "created modification"},
      {2, "simulated rejected"}, {2, "retry same correction number"}, {2, "simulated accepted"},
      {3, "created inactivation"}, {3, "simulated accepted"}, {4, "created replacement"},
      {5, "created original"}};
  EXPECT_EQ(events, wanted);
  EXPECT_EQ(lab.events.front().when, "2026-11-30T12:00:00Z");
  EXPECT_EQ(rev(lab, 1).created, "2026-11-30T12:00:00Z");
}

TEST(LabLedger, DisciplineTogglesAndCorrectionNumbersRunOutAt99) {
  LifecycleLab lab;
  ASSERT_TRUE(apply(lab, "new", "04", 0, {}, kReview));
  std::vector<std::string> disciplines;
  // Each turn accepts revision id and modifies it into id + 1, ending with five revisions.
  // Acceptance has to come first, as a pending revision cannot be modified.
  for (int id = 1; id <= 4; ++id) {
    ASSERT_TRUE(apply(lab, "accept", "", id, {}, kReview));
    ASSERT_TRUE(apply(lab, "modify", "", id, {}, kReview));
    disciplines.push_back(val(lab, id + 1, "M0080_ASSESSOR_DISCIPLINE"));
  }
  EXPECT_EQ(disciplines, (std::vector<std::string>{"02", "01", "02", "01"}));
  // Revision 5 is the fourth modification, counted up from 00.
  EXPECT_EQ(val(lab, 5, "CORRECTION_NUM"), "04");

  // Any discipline but "01" becomes "01".
  LifecycleLab other;
  ASSERT_TRUE(apply(other, "new", "05", 0, {}, kReview));
  other.revisions[0].values["M0080_ASSESSOR_DISCIPLINE"] = "04";
  // Setting the status by hand stands in for an accept step, which modify requires.
  other.revisions[0].status = "simulated accepted";
  ASSERT_TRUE(apply(other, "modify", "", 1, {}, kReview));
  EXPECT_EQ(val(other, 2, "M0080_ASSESSOR_DISCIPLINE"), "01");

  struct Case { const char* number; const char* action; const char* next; const char* error; };
  // Two digits leave 99 as the last number: 98 can still move to 99, but 99 has no successor for
  // either action. A lone 9 is refused as malformed instead of being read as nine.
  const Case cases[] = {
      {"97", "modify", "98", nullptr},
      {"98", "modify", "99", nullptr},
      {"98", "inactivate", "99", nullptr},
      {"99", "modify", nullptr, "correction number exhausted"},
      {"99", "inactivate", nullptr, "correction number exhausted"},
      {"9", "modify", nullptr, "invalid correction number"},
  };
  for (const auto& c : cases) {
    // A fresh lab for each row keeps the revision made by one case from blocking the next as a
    // successor.
    LifecycleLab l;
    ASSERT_TRUE(apply(l, "new", "01", 0, {}, kReview));
    l.revisions[0].values["CORRECTION_NUM"] = c.number;
    // A nonzero correction number belongs with a modification, so the type is changed together
    // with the number.
    l.revisions[0].values["TRANS_TYPE_CD"] = "2";
    l.revisions[0].status = "simulated accepted";
    auto r = apply(l, c.action, "", 1, {}, kReview);
    if (c.error) {
      ASSERT_FALSE(r) << c.number << " " << c.action;
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << c.number << " " << c.action << ": " << r.error().message;
      EXPECT_EQ(val(l, 2, "CORRECTION_NUM"), c.next);
    }
  }
}

// Each round inactivates the current record and replaces it, giving originals or replacements the
// odd ids and inactivations the even ones. The last names differ between the first two
// replacements, while the third is refused because its identity is already in use.
TEST(LabLedger, ChainIsReplacedTwiceAndTheThirdReplacementCollides) {
  LifecycleLab lab;
  run(lab, {
      {"new", 0, "03", 1, nullptr},       {"accept", 1, nullptr, 1, nullptr},
      {"inactivate", 1, nullptr, 2, nullptr}, {"accept", 2, nullptr, 2, nullptr},
      {"replace", 2, nullptr, 3, nullptr},    {"accept", 3, nullptr, 3, nullptr},
      {"inactivate", 3, nullptr, 4, nullptr}, {"accept", 4, nullptr, 4, nullptr},
      {"replace", 4, nullptr, 5, nullptr},    {"accept", 5, nullptr, 5, nullptr},
      {"inactivate", 5, nullptr, 6, nullptr}, {"accept", 6, nullptr, 6, nullptr},
      {"replace", 6, nullptr, 0, "duplicate replacement identity"},
  });
  EXPECT_EQ(val(lab, 3, "M0040_PAT_LNAME"), "EXAMPLEFIX");
  // The second replacement needs a name other than EXAMPLEFIX, which revision 3 already holds.
  EXPECT_EQ(val(lab, 5, "M0040_PAT_LNAME"), "EXAMPLEFIX2");
  EXPECT_EQ(val(lab, 4, "CORRECTION_NUM"), "01");  // the replacement restarted at 00

  // An inactivation whose parent is gone, or is itself an inactivation, has no snapshot to copy.
  for (int parent : {0, 99, 2}) {
    // A copy per case, so the damage done to one parent link does not carry over.
    LifecycleLab broken = lab;
    // Index 5 is revision 6, the accepted inactivation. Parent 0 means none, 99 matches no
    // revision, and 2 is an inactivation itself.
    broken.revisions[5].parent = parent;
    auto r = apply(broken, "replace", "", 6, {}, kReview);
    ASSERT_FALSE(r) << parent;
    EXPECT_EQ(r.error().message, "original snapshot missing");
  }
}

TEST(LabLedger, AnEmptyDischargeDateAndItsCaretAreTheSameLocator) {
  // The inactivation writes a caret where the record had an empty date; that must not count as a
  // locator change.
  LifecycleLab lab;
  ASSERT_TRUE(apply(lab, "new", "01", 0, {}, kReview));
  lab.revisions[0].status = "simulated accepted";
  lab.revisions[0].values["M0906_DC_TRAN_DTH_DT"] = "";
  auto r = apply(lab, "inactivate", "", 1, {}, kReview);
  // The two locators are built from an empty date and a caret, so this succeeds only when they
  // compare as equal.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(val(lab, 2, "M0906_DC_TRAN_DTH_DT"), "^");
}

TEST(LabLedger, RetryHonoursTheTwentyFourMonthWindowAndTheLimitIs64) {
  LifecycleLab lab;
  ASSERT_TRUE(apply(lab, "new", "01", 0, {}, kReview));
  ASSERT_TRUE(apply(lab, "reject", "", 1, {}, kReview));
  // One hour into the day after the limit: 2026-09-01 plus 24 months is 2028-09-01.
  const auto late = sys_days{2028y / September / 2} + hours{1};  // start of care 2026-09-01
  auto r = apply(lab, "retry", "", 1, {}, late);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "local 24-month target-date policy: review date exceeds 2028-09-01; no test transaction created");
  // The refused retry must leave the revision rejected, which also allows the retry below to be
  // tried on it.
  EXPECT_EQ(rev(lab, 1).status, "simulated rejected");
  // Still allowed at 23:00 on the limit day, since the rule compares calendar days and not hours.
  EXPECT_TRUE(apply(lab, "retry", "", 1, {}, sys_days{2028y / September / 1} + hours{23}));
  // The window applies to new originals as well. RFA 03 counts from the resumption date, so
  // 2028-10-13 is one day too late.
  auto created = apply(lab, "new", "03", 0, {}, sys_days{2028y / October / 13});  // resumption 2026-10-12
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message,
            "local 24-month target-date policy: review date exceeds 2028-10-12; no test transaction created");

  // 64 revisions: eight originals and a chain of modifications; the 65th is refused.
  LifecycleLab full;
  int last = 0;
  for (const auto rfa : kLabRfas) {
    auto id = apply(full, "new", rfa, 0, {}, kReview);
    ASSERT_TRUE(id) << id.error().message;
    // After the loop this is the id of the last original, the one whose chain is extended below.
    last = *id;
  }
  // Each turn adds exactly one revision, so the loop ends at the limit without overshooting.
  while (full.revisions.size() < kLabRevisionLimit) {
    ASSERT_TRUE(apply(full, "accept", "", last, {}, kReview));
    auto id = apply(full, "modify", "", last, {}, kReview);
    ASSERT_TRUE(id) << id.error().message;
    last = *id;
  }
  // Accepting the last revision removes the other reason for refusing a modification, so the error
  // can come only from the limit.
  ASSERT_TRUE(apply(full, "accept", "", last, {}, kReview));
  auto over = apply(full, "modify", "", last, {}, kReview);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "local lab limit of 64 revisions reached");
  EXPECT_EQ(full.revisions.size(), 64u);
  // Eight originals leave room for 56 modifications in one chain, so revision 64 carries number
  // 56.
  EXPECT_EQ(val(full, 64, "CORRECTION_NUM"), "56");
}

// Unknown members, wrong types and content after the object are refused with a message that names
// the spot, while a null member and surrounding whitespace are accepted.
TEST(LabLedger, RequestDecodingIsStrict) {
  struct Case { const char* body; const char* error; };  // error nullptr: decodes
  // Integers must be written as integers and fit 64 bits: 1.5 and the twenty-digit id are both
  // reported as plain numbers. List errors count from zero, so ids[1] is the second element.
  const Case cases[] = {
      {R"({"action":"new","rfa":"01"})", nullptr},
      {R"( {"action":"zip","ids":[3,1,2],"id":null} )", nullptr},
      {"{}\n\t ", nullptr},
      {R"({"action":"list","note":"x"})", "unknown member \"note\""},
      {R"({"action":"list"} {"action":"list"})", "unexpected request content"},
      {R"({"action":"list"}x)", "unexpected request content"},
      {R"({"action":1})", "action must be a text, not number"},
      {R"({"id":"1"})", "id must be an integer, not text"},
      {R"({"id":1.5})", "id must be an integer, not number"},
      {R"({"ids":[1,"2"]})", "ids[1] must be an integer, not text"},
      {R"({"ids":5})", "ids must be a list of integers, not number"},
      {R"({"id":99999999999999999999})", "id must be an integer, not number"},
      {"[]", "the request must be an object, not list"},
      {"\"list\"", "the request must be an object, not text"},
  };
  for (const auto& c : cases) {
    auto r = decodeLabRequest(c.body);
    if (c.error) {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().message, c.error) << c.body;
    } else {
      EXPECT_TRUE(r) << c.body << ": " << r.error().message;
    }
  }
  auto zip = decodeLabRequest(R"({"action":"zip","ids":[3,1,2]})");
  ASSERT_TRUE(zip);
  // The order of the ids survives decoding, which matters because the archive lists its entries in
  // that order.
  EXPECT_EQ(zip->ids, (std::vector<std::int64_t>{3, 1, 2}));
  for (const char* broken : {"", "{", R"({"action":)", "nul", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]"}) {
    auto r = decodeLabRequest(broken);
    ASSERT_FALSE(r) << broken;
    // Calling rfind with position 0 tests for a prefix. The rest of the message is left open, as
    // it varies with the broken input.
    EXPECT_EQ(r.error().message.rfind("invalid JSON", 0), 0u) << r.error().message;
  }
}

// Covers the JSON layout, a round trip through labFromJson, and refusal of a damaged document with
// the path of the bad value.
TEST(LabLedger, StoredFormRoundTripsAndRefusesDamage) {
  LifecycleLab lab;
  ASSERT_TRUE(apply(lab, "new", "06", 0, {}, kReview));
  ASSERT_TRUE(apply(lab, "accept", "", 1, {}, kReview));
  ASSERT_TRUE(apply(lab, "modify", "", 1, {}, kReview));
  OJ j = toJson(lab);
  // A revision without a parent omits the member instead of writing 0.
  EXPECT_FALSE(j["revisions"][0].contains("parent"));
  EXPECT_EQ(j["revisions"][1]["parent"], 1);
  std::vector<std::string> keys;
  // An ordered_json object keeps insertion order, so this checks the order of the keys as well as
  // their names.
  for (const auto& [k, v] : j["revisions"][1].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "parent", "rfa", "kind", "status", "values", "created"}));
  auto back = labFromJson(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(toJson(*back), j);
  // Empty lists are written as null, not as [], and readers of the stored form have to expect
  // that.
  EXPECT_EQ(toJson(LifecycleLab{}).dump(), R"({"revisions":null,"events":null})");

  struct Case { const char* path; OJ value; const char* error; };
  // Each row overwrites one place, given as a JSON pointer, and the error must name that same
  // place in dotted form.
  const Case cases[] = {
      {"/revisions/0/kind", "deleted", "read lifecycle lab: revisions[0].kind: unknown kind"},
      {"/revisions/0/status", "submitted", "read lifecycle lab: revisions[0].status: unknown status"},
      {"/revisions/1/id", "2", "read lifecycle lab: revisions[1].id: expected an integer"},
      {"/revisions/0/values/B0200", 1, "read lifecycle lab: revisions[0].values.B0200: expected a text"},
      {"/events", OJ::object(), "read lifecycle lab: events: expected a list"},
  };
  for (const auto& c : cases) {
    // Damage goes into a fresh copy, so a row is judged only by its own fault.
    OJ damaged = j;
    damaged[OJ::json_pointer(c.path)] = c.value;
    auto r = labFromJson(damaged);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().message, c.error);
  }
}

// labProcess against a real store in a private folder.
class LabProcess : public testing::PrivateStoreTest {
 protected:
  OJ call(const std::string& body) { return labProcess(*store_, body, kReview); }
  // Tells whether anything has been written yet, by looking for the store's file on disk.
  bool stored() const { return fs::exists(store_->path); }
};

TEST_F(LabProcess, ListStoresNothingAndChangesAreWrittenOnlyOnSuccess) {
  // Listing an empty lab must succeed without creating the store file.
  OJ list = call(R"({"action":"list"})");
  EXPECT_EQ(list.dump(), R"({"lab":{"revisions":null,"events":null},"ok":true})");
  EXPECT_FALSE(stored());

  // These fail at different stages: an unsupported RFA, an id that does not exist, an action meant
  // for downloads, an unknown member and a second object. None may create the file.
  for (const char* refused : {R"({"action":"new","rfa":"02"})", R"({"action":"accept","id":1})",
                              R"({"action":"xml","id":1})", R"({"action":"list","note":1})", "{} {}"}) {
    OJ r = call(refused);
    EXPECT_EQ(r["ok"], false) << refused;
    EXPECT_FALSE(stored()) << refused;
  }
  // Archive requests belong to labDownload. The message points there even though no revision 1
  // exists yet.
  EXPECT_EQ(call(R"({"action":"zip","ids":[1]})")["error"], "use dedicated download endpoint");
  EXPECT_EQ(call(R"({"action":"list"} 1)")["error"], "unexpected request content");
  EXPECT_EQ(call(R"({"action":"list","note":1})")["error"], "unknown member \"note\"");

  // An id of 0 is harmless with the new action, and the answer carries the id that was assigned.
  OJ created = call(R"({"action":"new","rfa":"01","id":0})");
  ASSERT_EQ(created["ok"], true) << created.dump();
  EXPECT_EQ(created["id"], 1);
  std::vector<std::string> keys;
  for (const auto& [k, v] : created.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "lab", "ok"}));
  ASSERT_TRUE(stored());

  auto data = store_->read();
  // Checks both the read and the optional lab before they are dereferenced below.
  ASSERT_TRUE(data && data->syntheticLifecycleLab);
  // The answer shows the same lab that was saved, so a client need not list again after a change.
  EXPECT_EQ(*data->syntheticLifecycleLab, created["lab"]);
  // Lab changes are not entered in the store's audit list.
  EXPECT_TRUE(data->audit.empty());

  // A refused change leaves the file exactly as it was.
  auto before = store_->read();
  // Repeating the same original is refused, and the answer then carries only the error and ok,
  // without a lab.
  OJ again = call(R"({"action":"new","rfa":"01"})");
  EXPECT_EQ(again.dump(), R"({"error":"duplicate original fixture","ok":false})");
  auto after = store_->read();
  EXPECT_EQ(store::serialize(*after), store::serialize(*before));

  EXPECT_EQ(call(R"({"action":"accept","id":1})")["lab"]["revisions"][0]["status"], "simulated accepted");
  // Reads the lab back from the store in a separate request. Accepting changed the existing
  // revision, so there is still one.
  EXPECT_EQ(call(R"({"action":"list"})")["lab"]["revisions"].size(), 1u);
}

}  // namespace
}  // namespace halvane::lab
