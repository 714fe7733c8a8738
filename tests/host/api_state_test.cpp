// get_state written by the store straight into its answer must be byte for byte the answer built
// the old way (the whole reply assembled from the decoded model as one JSON tree), on a store that holds every member and
// every kind of text, before and after a change.
#include <gtest/gtest.h>

#include <fstream>

#include "host/dispatcher.h"
#include "host/routes.h"
#include "rules/catalog.h"
#include "store/records.h"
#include "store/store.h"
#include "support/temp_env.h"
#include "util/embedded_files.h"
#include "util/json_parse.h"

namespace halvane::host {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A store document with every member, texts that need escaping or are not ASCII, answers of every
// JSON type and the opaque records of other features (members out of order, repeated keys).
const std::string kRichStore =
    R"({"syntheticLifecycleLab":{"zeta":1,"alpha":[{"b":2,"a":1}],"f":-0.5,"big":18446744073709551615},)"
    R"("patients":[{"id":"p1","first":"Zo\u00eb <b>","last":"O'Brien \"Jr\" & co","patient_id":"A\\1\t",)"
    R"("dob":"1815-12-10","updated":"2026-12-21T02:14:51Z","extra":[1]},)"
    "{\"id\":\"p2\",\"first\":\"caf\xC3\xA9 \\ud83d\\ude00\",\"last\":\"\xF0\x9F\x98\x80\",\"patient_id\":\"\\u2028\",\"dob\":null}],"
    R"("assessments":[{"id":"a1","patientId":"p1","values":{"M0100":"1","A1005":["A","X"],"N":3,"F":1.25e-7,)"
    R"("B":false,"Z":null,"O":{"k":true,"a":[1,{"y":2,"x":1}]},"M0014":"<script>"},"status":"Draft",)"
    R"("updated":"2026-12-21T02:14:51Z"},{"id":"a2","patientId":"p2","values":{}}],)"
    R"("settings":{"zz":"kept","agency":"Agency & Co","":"empty key"},)"
    R"("audit":[{"action":"patient_saved","id":"p1","when":"2026-12-21T02:14:51.5Z"},)"
    R"({"action":"assessment_saved","id":"a1","when":"2026-12-21T02:14:52Z","actor":"S-1-22-1-0","actor":"x"}],)"
    R"("specPackage":{"version":"3.02","fields":{"y":1,"x":2,"y":3}},"specComparison":{"removed":["X"]},)"
    R"("mappingReviews":{"M0100":{"status":"ok","note":"n"},"A0000":null},"unknown":{"ignored":true}})";

// Equal texts, or where they part (the answers hold the whole catalog: too long to print).
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "first difference at byte " << at << ":\n  actual   ..."
                                       << actual.substr(from, 100) << "\n  expected ..." << expected.substr(from, 100);
}

class State : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    auto catalog = rules::parseCatalog(*util::embeddedFile("catalog.json"));
    ASSERT_TRUE(catalog) << catalog.error().message;
    catalog_ = std::move(*catalog);
    auto store = store::newStore(tmp_ / "data", platform::defaultPlatform());
    ASSERT_TRUE(store);
    store_ = std::move(*store);
    app_.emplace(Application{*store_, catalog_, std::string(64, 'a'), "http://127.0.0.1:1", "1"});
    dispatcher_.emplace(*app_);
  }

  HttpResponse getState() {
    HttpRequest request;
    request.method = "POST";
    request.target = "/api/get_state";
    request.headers.items = {{"Content-Type", "application/json"}, {std::string(kSessionHeader), app_->token}};
    return dispatcher_->dispatch(request, "/api/get_state");
  }

  // The answer as it was first built: the whole reply from the model as one JSON tree.
  std::string oldAnswer(const store::Data& data) {
    Reply reply = success();
    reply["data"] = store::toJson(data);
    reply["catalog"] = rules::itemsToJson(catalog_);
    reply["sections"] = catalog_.sections;
    reply["catalogVersion"] = kCatalogVersion;
    return jsonResponse(reply).body;
  }

  TempDir tmp_;
  ScopedEnv env_;
  rules::Catalog catalog_;
  std::unique_ptr<store::Store> store_;
  std::optional<Application> app_;
  std::optional<Dispatcher> dispatcher_;
};

TEST_F(State, AnswerWrittenByTheStoreIsTheTreeAnswerByteForByte) {
  // No file yet: the defaults.
  HttpResponse fresh = getState();
  EXPECT_TRUE(sameText(fresh.body, oldAnswer(store::defaultData())));

  // A rich file written by someone else: the data as the store decoded them.
  auto blob = platform::defaultPlatform().protect(kRichStore, platform::kStoreDescription);
  ASSERT_TRUE(blob);
  std::ofstream(store_->path, std::ios::binary) << *blob;
  auto document = util::parseOrderedJson(kRichStore);
  ASSERT_TRUE(document) << document.error().message;
  auto expected = store::dataFromJson(*document);
  ASSERT_TRUE(expected) << expected.error().message;
  HttpResponse rich = getState();
  EXPECT_EQ(rich.status, 200);
  EXPECT_EQ(rich.headers, jsonResponse(success()).headers);
  EXPECT_TRUE(sameText(rich.body, oldAnswer(*expected)));

  // After a change: the text the store wrote.
  ASSERT_TRUE(store::saveSettings(*store_, "New <agency>", "123456"));
  auto changed = store_->read();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->settings.at("zz"), "kept");
  EXPECT_TRUE(sameText(getState().body, oldAnswer(*changed)));

  // An unreadable file is the same failure as before.
  std::ofstream(store_->path, std::ios::binary) << "damaged";
  EXPECT_EQ(getState().body, jsonResponse(failure(store_->read().error())).body);
}

}  // namespace
}  // namespace halvane::host
