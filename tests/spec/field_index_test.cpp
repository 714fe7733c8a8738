/*
 * Checks the field index built into the program and the decoder that turns JSON text into such an
 * index. The first test pins the number of fields, how many are active for each reason and their
 * order; the second feeds small documents to the decoder.
 */
#include "spec/field_index.h"

#include <gtest/gtest.h>

namespace halvane::spec {
namespace {

TEST(FieldIndex, EmbeddedIndexHasEveryFieldAndTheCountsPerReason) {
  auto index = cmsFieldIndex();
  ASSERT_TRUE(index) << index.error().message;
  EXPECT_EQ(index->size(), 420u);
  const std::pair<const char*, std::size_t> perReason[] = {{"01", 292}, {"03", 268}, {"04", 87},
                                                           {"05", 87},  {"06", 78},  {"07", 78},
                                                           {"08", 59},  {"09", 251}, {"XX", 27}};
  // The counts add up to far more than 420 because one field can be active for several reasons.
  for (auto [rfa, count] : perReason) EXPECT_EQ(fieldsInOrder(*index, rfa).size(), count) << rfa;

  const CmsFieldMeta& reason = index->at("M0100_ASSMT_REASON");
  EXPECT_EQ(reason.kind, "Code");
  EXPECT_EQ(reason.length, 2);
  EXPECT_EQ(reason.choices, (std::vector<std::string>{"01", "03", "04", "05", "06", "07", "08", "09"}));

  auto soc = fieldsInOrder(*index, "01");
  EXPECT_EQ(soc.front()->tag, "ASMT_SYS_CD");
  for (std::size_t i = 1; i < soc.size(); ++i) EXPECT_LE(soc[i - 1]->order, soc[i]->order);
}

TEST(FieldIndex, DecoderNamesTheFaultAndLetsALaterDuplicateWin) {
  auto dup = decodeFieldIndex(R"([{"tag":"A","kind":"Code","length":1},{"tag":"A","kind":"Text","length":3}])");
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->at("A").kind, "Text");
  EXPECT_EQ(dup->at("A").length, 3);

  struct Case { const char* doc; const char* message; };
  // A message names the path to the first fault, with list positions counted from zero:
  // [0].rfas[1] is the second reason of the first field.
  const Case bad[] = {
      {"{", "decode CMS field index: the file is not valid JSON"},
      {"{}", "decode CMS field index: document: expected a list, found object"},
      {"[1]", "decode CMS field index: [0]: expected an object, found number"},
      {R"([{"tag":"A","length":"2"}])", "decode CMS field index: [0].length: expected an integer, found text"},
      {R"([{"tag":"A","rfas":["01",3]}])", "decode CMS field index: [0].rfas[1]: expected a text, found number"},
  };
  for (const auto& c : bad) {
    auto r = decodeFieldIndex(c.doc);
    ASSERT_FALSE(r) << c.doc;
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace halvane::spec
