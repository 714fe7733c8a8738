// The rule cases the server and the page must agree on, read from the file both test suites share
// (tests/fixtures/shared_rules_cases.json). A case with one expected value holds on both sides; a
// case with separate "page" and "server" values is one of the documented differences, and only
// the server's value is checked here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "real_catalog.h"
#include "rules/applicability.h"

namespace halvane::rules {
namespace {

using halvane::testing::realCatalog;
using nlohmann::json;

const json& sharedCases() {
  static const json cases = [] {
    std::ifstream in(HALVANE_SOURCE_DIR "/tests/fixtures/shared_rules_cases.json", std::ios::binary);
    if (!in) throw std::runtime_error("cannot open tests/fixtures/shared_rules_cases.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }();
  return cases;
}

// The server's expected value: the shared one, or the server's own where the sides differ.
const json& serverValue(const json& c, const char* shared) { return c.contains("server") ? c.at("server") : c.at(shared); }

Answers answersOf(const json& object) {
  Answers out;
  for (const auto& [code, value] : object.items()) out[code] = value;
  return out;
}

std::size_t applicableCount(const Answers& answers) {
  std::size_t n = 0;
  for (const auto& item : realCatalog().items) n += applicable(answers, item) ? 1 : 0;
  return n;
}

TEST(SharedCases, ReasonTextsReasonsAndAnsweredValues) {
  for (const auto& c : sharedCases().at("timepoints")) {
    const auto tp = timepointOf(c.at("reason").get<std::string>());
    if (c.at("timepoint").is_null()) {
      EXPECT_FALSE(tp.has_value()) << c.dump();
    } else {
      ASSERT_TRUE(tp.has_value()) << c.dump();
      EXPECT_EQ(*tp, c.at("timepoint").get<std::string>()) << c.dump();
    }
  }
  for (const auto& c : sharedCases().at("reasons")) {
    EXPECT_EQ(reasonOf(answersOf(c.at("answers"))), serverValue(c, "reason").get<std::string>()) << c.dump();
  }
  for (const auto& c : sharedCases().at("answered")) {
    EXPECT_EQ(answered(&c.at("value")), serverValue(c, "answered").get<bool>()) << c.dump();
  }
}

TEST(SharedCases, ApplicabilityOnTheShippedCatalog) {
  for (const auto& c : sharedCases().at("applicableWithOnlyTheReason")) {
    const auto reason = c.at("reason").get<std::string>();
    const auto expected = serverValue(c, "count").get<std::size_t>();
    EXPECT_EQ(applicableCount(answersOf({{"M0100", reason}})), expected) << c.dump();
    EXPECT_EQ(applicableCount(answersOf({{"M0100_ASSMT_REASON", "0" + reason}})), expected) << c.dump();
  }
  for (const auto& c : sharedCases().at("applicable")) {
    Item item;
    if (c.contains("item")) {
      auto parsed = catalogFromJson(json{{"items", json::array({c.at("item")})}, {"sections", json::array()}});
      ASSERT_TRUE(parsed) << c.dump() << ": " << parsed.error().message;
      item = parsed->items.at(0);
    } else {
      const Item* found = realCatalog().find(c.at("code").get<std::string>());
      ASSERT_NE(found, nullptr) << c.dump();
      item = *found;
    }
    EXPECT_EQ(applicable(answersOf(c.at("answers")), item), serverValue(c, "applicable").get<bool>()) << c.dump();
  }
}

}  // namespace
}  // namespace halvane::rules
