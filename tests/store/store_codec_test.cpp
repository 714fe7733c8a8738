#include "store/store_codec.h"

#include <gtest/gtest.h>

#include <limits>

#include "util/json_parse.h"
#include "util/json_writer.h"

namespace halvane::store {
namespace {

using OJ = nlohmann::ordered_json;
using J = nlohmann::json;

// The store's limits on its decrypted text.
const util::JsonLimits kLimits{.maxBytes = std::size_t{1} << 30, .kind = ErrorKind::corrupt};

// The tree-based path the streaming codec replaces: parse the whole text, then decode the tree.
Result<Data> referenceDecode(std::string_view text, const util::JsonLimits& limits = kLimits) {
  auto document = util::parseOrderedJson(text, limits);
  if (!document) return std::unexpected(document.error());
  return dataFromJson(*document);
}

// A store holding every member, every kind of answer and text that needs escaping.
Data richData() {
  Data d = defaultData();
  d.syntheticLifecycleLab = OJ::parse(R"({"zeta":1,"alpha":[{"b":2,"a":1}],"n":null,"f":-0.5,"big":18446744073709551615})");
  d.patients.push_back({"p1", "Zoë", "O'Brien \"Jr\" <b>&", "A\\1\t", "1815-12-10", "2026-12-21T02:14:51Z"});
  d.patients.push_back({"p2", "", "", "", "", ""});
  d.patients.push_back({"p3", "\xF0\x9F\x98\x80 emoji", std::string("nul\0byte", 8), "bad \xC3 utf8 \xFF", "\x01\x1F",
                        "line\u2028sep\u2029"});
  Values values;
  values["M0100"] = "1";
  values["A1005"] = J::array({"A", "X"});
  values["EMPTY_LIST"] = J::array();
  values["N"] = 3;
  values["NEG"] = -42;
  values["F"] = 1.25e-7;
  values["B"] = false;
  values["Z"] = nullptr;
  values["O"] = J::parse(R"({"k":true,"a":[1,{"y":2,"x":1}]})");
  values["\xE2\x80\xA8key<>"] = "value\n\r";
  Assessment a{"a1", "p1", values, "Draft", "2026-12-21T02:14:51Z"};
  d.assessments.push_back(a);
  d.assessments.push_back({"a2", "p2", {}, "", ""});
  d.settings["zz"] = "kept";
  d.settings["agency"] = "Agency & Co <Home>";
  d.settings[""] = "empty key";
  d.audit.push_back({"patient_saved", "p1", "2026-12-21T02:14:51.5Z", ""});
  d.audit.push_back({"assessment_saved", "a1", "2026-12-21T02:14:52Z", "S-1-22-1-0"});
  d.specPackage = OJ::parse(R"({"version":"3.02","fields":{"y":1,"x":2},"list":[]})");
  d.specComparison = OJ::parse(R"({"added":[],"removed":["X"],"note":"\u003c"})");
  d.mappingReviews["M0100"] = OJ::parse(R"({"status":"ok","note":"n"})");
  d.mappingReviews["A0000"] = OJ();
  return d;
}

TEST(StoreCodec, WritesTheSameBytesAsTheTreeWriter) {
  Data rich = richData();
  Data bare = defaultData();
  Data nulls = richData();  // optional members present but null, an empty review map
  nulls.syntheticLifecycleLab = OJ();
  nulls.specPackage = OJ();
  nulls.specComparison = OJ::object();
  nulls.mappingReviews.clear();
  Data noSettings = bare;
  noSettings.settings.clear();
  for (const Data* d : {&rich, &bare, &nulls, &noSettings}) {
    const std::string expected = serialize(*d);
    EXPECT_EQ(encodeData(*d), expected);
    EXPECT_EQ(encodeData(*d, expected.size()), expected);
  }
  EXPECT_EQ(encodeData(bare), R"({"patients":[],"assessments":[],"settings":{"agency":"","ccn":""},"audit":[]})");
}

// An assessment's answers packed into their text come back as the same map, written as the tree
// writer writes the map; no answers are "{}".
TEST(StoreCodec, PackedAnswersUnpackToTheSameMap) {
  const std::vector<Values> cases = {
      {},
      {{"M0100", "01"}},
      {{"A1005", J::array({"A", "X"})}, {"EMPTY", J::array()}, {"M0090", "2026-09-03"}},
      {{"N", 3}, {"NEG", -42}, {"F", 1.25e-7}, {"BIG", 18446744073709551615u}, {"B", false}, {"Z", nullptr}},
      {{"O", J::parse(R"({"k":true,"a":[1,{"y":2,"x":1}]})")}, {"L", J::array({1, "x", nullptr, J::array()})}},
      {{"\xE2\x80\xA8key<>", "value\n\r\t\"\\ & \x01"}, {"emoji", "\xF0\x9F\x98\x80"}, {"", ""}},
  };
  for (const Values& values : cases) {
    const PackedValues packed(values);
    const std::string tree = util::writeJson(toJson(values));
    EXPECT_EQ(packed.text(), tree);
    EXPECT_EQ(packed.unpack(), values) << tree;
    EXPECT_EQ(packed.empty(), values.empty());
    EXPECT_EQ(PackedValues(packed.unpack()), packed);
  }
  EXPECT_EQ(PackedValues().text(), "{}");
  // Bytes that are not UTF-8 (only code can put them in a map: the reader refuses them) are
  // written as U+FFFD, so they come back as that character.
  const PackedValues damaged(Values{{"k", "bad \xC3 byte"}});
  EXPECT_EQ(damaged.text(), R"({"k":"bad \ufffd byte"})");
  EXPECT_EQ(damaged.unpack().at("k"), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(PackedValues({{"b", "2"}, {"a", "1"}}).text(), R"({"a":"1","b":"2"})");
}

// Every document is decoded both ways: the same Data (compared through its text) or the same
// error text.
TEST(StoreCodec, ReadsEveryDocumentAsTheTreeDecoderDoes) {
  const std::string rich = serialize(richData());
  const std::vector<std::string> documents = {
      rich,
      // the document itself
      "null", "{}", "[]", "5", "\"text\"", "true", " \n{ } \t", "\xEF\xBB\xBF{}",
      // nulls keep or repair the defaults; unknown members are passed over whatever they hold
      R"({"patients":null,"assessments":null,"settings":null,"audit":null,"mappingReviews":null,"specPackage":null,)"
      R"("syntheticLifecycleLab":null,"specComparison":null})",
      R"({"settings":{"agency":"X"},"future":{"a":[1,{"b":[[]]}]},"other":[{"x":null}],"n":1.5})",
      R"({"patients":[null,{"id":null,"first":"A","extra":{"deep":[1]}}],"audit":[null],"assessments":[null]})",
      R"({"assessments":[{"id":"a","values":{"n":3,"o":{"k":true,"a":1},"z":null,"l":[1,"x",null]}},{"values":null}]})",
      R"({"mappingReviews":{"b":null,"a":{"z":1,"y":[2]}},"syntheticLifecycleLab":[1,2],"specPackage":"text"})",
      // numbers as the library reads them
      R"({"assessments":[{"values":{"a":18446744073709551615,"b":-9223372036854775808,"c":1E2,"d":-0.0,)"
      R"("e":1.5e300,"f":0.1,"g":123456789012345678901234567890}}]})",
      // the last of two equal keys wins, at every level
      R"({"patients":5,"patients":[{"first":"B"}]})",
      R"({"patients":[{"first":"A"}],"patients":null})",
      R"({"patients":[{"first":7,"first":"A","first":null}]})",
      R"({"settings":{"agency":5,"agency":"x"},"settings":{"ccn":"1"}})",
      R"({"settings":{"a":"x","b":"y","a":"z"}})",
      R"({"assessments":[{"values":{"k":1,"j":2,"k":{"b":1,"b":2}},"values":{"only":"this"}}]})",
      R"({"specPackage":{"a":1,"b":2,"a":3},"mappingReviews":{"m":1,"m":{"x":1,"x":2}}})",
      R"({"audit":[{"actor":"x","actor":""}],"specComparison":{"a":1},"specComparison":null})",
      // errors, and which one is reported when there are several
      R"({"patients":{"a":1}})", R"({"patients":"x"})", R"({"assessments":true})", R"({"audit":1})",
      R"({"settings":[]})", R"({"settings":{"agency":null}})", R"({"settings":{"a":"x","b":5,"a":6}})",
      R"({"settings":{"b":[1],"a":{"x":1}}})", R"({"mappingReviews":[]})",
      R"({"audit":5,"patients":5})", R"({"mappingReviews":1,"settings":1,"assessments":1})",
      R"({"patients":[{"updated":1,"id":2}]})", R"({"patients":[{"first":[]}]})",
      R"({"patients":[{}, 5, {"first":1}]})", R"({"patients":[{"first":1}, 5]})",
      R"({"assessments":[{"values":5,"status":3}]})", R"({"assessments":[{"values":[],"id":"a"}]})",
      R"({"assessments":[{"id":"a"},{"patientId":{}}]})", R"({"audit":[{"when":false,"action":"x"}]})",
      R"({"patients":[{"first":7}],"patients":[{"first":"ok"}],"audit":[{"id":[]}]})",
      R"({"patients":[{"first":1},{"first":2}],"assessments":[{"id":1}]})",
      // syntax errors win over decoding errors, wherever they are
      "", "{", "{\"patients\":5,", "{} x", "{}}", "{\"patients\":5, oops}", "{\"a\":\"\xC3\"}",
      "{\"a\":\"\xFF\"}", R"({"a":"\ud800"})", R"({"a":01})", "{\"a\":\"tab\there\"}", R"({"patients":[1,]})",
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text.substr(0, 120));
    auto expected = referenceDecode(text);
    auto actual = decodeData(text, kLimits);
    ASSERT_EQ(actual.has_value(), expected.has_value()) << (actual ? "" : actual.error().message)
                                                        << (expected ? "" : expected.error().message);
    if (expected) {
      EXPECT_EQ(serialize(*actual), serialize(*expected));
      EXPECT_EQ(encodeData(*actual), serialize(*expected));
    } else {
      EXPECT_EQ(actual.error().message, expected.error().message);
      EXPECT_EQ(actual.error().kind, ErrorKind::corrupt);
    }
  }
  // What was read is written back unchanged (the first pass turned its damaged bytes into U+FFFD).
  const std::string once = encodeData(*decodeData(rich, kLimits));
  EXPECT_EQ(encodeData(*decodeData(once, kLimits)), once);
}

TEST(StoreCodec, RefusesNestingBeyondTheLimitAndTextBeyondTheSize) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string tooDeep = nested(100'000);
  const std::string places[] = {
      tooDeep,
      R"({"syntheticLifecycleLab":)" + tooDeep + "}",
      R"({"assessments":[{"values":{"X":)" + tooDeep + "}}]}",
      R"({"unknown":)" + tooDeep + "}",
      R"({"mappingReviews":{"M":)" + tooDeep + "}}",
  };
  for (const auto& text : places) {
    auto d = decodeData(text, kLimits);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message, referenceDecode(text).error().message);
    EXPECT_EQ(d.error().message, "invalid JSON: nesting deeper than 256 levels");
  }
  // The document, the list, the record and its values object take four levels.
  const std::size_t room = kLimits.maxDepth - 4;
  auto d = decodeData(R"({"assessments":[{"values":{"X":)" + nested(room) + "}}]}", kLimits);
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_FALSE(decodeData(R"({"assessments":[{"values":{"X":)" + nested(room + 1) + "}}]}", kLimits));

  const util::JsonLimits small{.maxBytes = 10, .kind = ErrorKind::corrupt};
  for (const std::string text : {"{}", "{\"a\":12345}", "{\"a\":123456}"}) {
    auto mine = decodeData(text, small);
    auto reference = referenceDecode(text, small);
    ASSERT_EQ(mine.has_value(), reference.has_value()) << text;
    if (!mine) {
      EXPECT_EQ(mine.error().message, reference.error().message);
    }
  }
}

}  // namespace
}  // namespace halvane::store
