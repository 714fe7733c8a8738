/*
 * Checks how a reviewer's choice of a candidate tag for a local code is normalised, refused,
 * stored, replaced and cleared. The fixture opens a real store in a temporary folder; a test first
 * puts a reference package in it with importPackage, then calls save and reads the stored data
 * back. A review is tied to the package's SHA-256, so saving one needs the hash of the package
 * that is stored at that moment. The last test covers decoding the request body and needs no
 * store.
 */
#include "spec/mapping_review.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "../rules/real_catalog.h"
#include "platform/platform.h"
#include "store/model.h"
#include "support/isolated_config.h"

namespace halvane::spec {
namespace {

namespace fs = std::filesystem;
using testing::realCatalog;

// Being at namespace scope, this runs before the tests start, so the configuration folder is
// already redirected when SetUp opens the first store.
const bool kIsolatedConfig = testing::isolateConfigFolder("halvane-mapping-config");

// Lower case on purpose: the first test sends the same hash in capitals and expects this form
// back.
const std::string kSha = std::string(64, 'a');

class MappingReview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kIsolatedConfig);
    dir_ = fs::temp_directory_path() / ("halvane-mapping-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process number may have left; a test must start
    // from an empty store.
    fs::remove_all(dir_);
    store_ = std::move(*store::newStore(dir_, platform::defaultPlatform()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the package straight into the stored data, without a ZIP, giving it just a hash and
  // three tags. Calling it again replaces the package but leaves the saved reviews in place.
  void importPackage(const std::string& sha) {
    Status written = store_->update([&](store::Transaction& tx) -> Status {
      tx.data.specPackage = nlohmann::ordered_json{
          {"sha256", sha},
          {"dictionary", {{{"tag", "M0100_ASSMT_REASON"}}, {{"tag", "A0810"}}, {{"tag", "B0200"}}}}};
      return ok();
    });
    ASSERT_TRUE(written);
  }

  Status save(const std::string& code, const std::string& tag, const std::string& sha, const std::string& notes = "") {
    return saveMappingReview(*store_, realCatalog(), {code, tag, sha, notes});
  }

  // Returns a copy of what is stored now, so a copy taken before a save does not show that save.
  store::Data data() { return *store_->read(); }

  fs::path dir_;
  std::unique_ptr<store::Store> store_;
};

TEST_F(MappingReview, SavesNormalisedAndReplaces) {
  importPackage(kSha);
  // Without the outer blanks this is 301 characters, and the stored text ends after 300, that is
  // after the first accented letter. Counted in bytes that is 301, so the limit is in characters.
  std::string notes = "  " + std::string(299, 'n') + "\u00e9\u00e9  ";
  ASSERT_TRUE(save("  m0100 ", " m0100_assmt_reason ", " " + std::string(64, 'A') + " ", notes));
  auto d = data();
  ASSERT_EQ(d.mappingReviews.size(), 1u);
  const auto& review = d.mappingReviews.at("M0100");
  EXPECT_EQ(review["localCode"], "M0100");
  EXPECT_EQ(review["candidateTag"], "M0100_ASSMT_REASON");
  EXPECT_EQ(review["sourceSHA256"], kSha);
  EXPECT_EQ(review["notes"], std::string(299, 'n') + "\u00e9");
  EXPECT_EQ(std::string(review.begin().key()), "localCode");
  // Twenty characters is the length of a UTC time to the second, such as 2026-04-15T10:30:00Z.
  EXPECT_EQ(review["reviewedAt"].get<std::string>().size(), 20u);
  EXPECT_EQ(d.audit.back().action, "mapping_candidate_reviewed");
  EXPECT_EQ(d.audit.back().id, "M0100");

  ASSERT_TRUE(save("M0100", "M0100_ASSMT_REASON", kSha, "again"));  // the same tag again: no duplicate
  EXPECT_EQ(data().mappingReviews.at("M0100")["notes"], "again");
}

TEST_F(MappingReview, Refusals) {
  importPackage(kSha);
  // Takes the tag A0810 for the code A0810, which the last case then runs into. That case asks for
  // it in lower case, so the tag is normalised before it is compared.
  ASSERT_TRUE(save("A0810", "A0810", kSha));
  struct Case { const char* label; std::string code, tag, sha, message; };
  const Case cases[] = {
      {"code too long", std::string(91, 'A'), "A0810", kSha, "Invalid mapping length"},
      {"tag too long", "M0100", std::string(101, 'A'), kSha, "Invalid mapping length"},
      {"unknown code", "ZZ999", "A0810", kSha, "Local code not in current assessment catalog"},
      {"legacy item", "M2401", "A0810", kSha, "Cannot map legacy draft notes"},
      {"another package", "M0100", "B0200", std::string(64, 'b'), "Reference ZIP has changed; refresh review before saving"},
      {"unknown tag", "M0100", "C0100", kSha, "Chosen candidate does not exist in imported reference"},
      {"taken", "M0100", "a0810", kSha, "Candidate already assigned to A0810; investigate duplicate before proceeding"},
  };
  // A refused save must leave no trace, not even an audit record.
  const std::size_t auditBefore = data().audit.size();
  for (const auto& c : cases) {
    Status s = save(c.code, c.tag, c.sha);
    ASSERT_FALSE(s) << c.label;
    EXPECT_EQ(s.error().message, c.message) << c.label;
  }
  EXPECT_EQ(data().audit.size(), auditBefore);
  EXPECT_EQ(data().mappingReviews.size(), 1u);

  // A review made against an earlier package does not block the tag for the current one.
  importPackage(std::string(64, 'c'));
  EXPECT_TRUE(save("M0100", "A0810", std::string(64, 'c')));
}

TEST_F(MappingReview, ClearingWorksWithoutAPackageAndLeavesNoMember) {
  EXPECT_EQ(save("M0100", "A0810", kSha).error().message, "Reference ZIP has changed; refresh review before saving");
  ASSERT_TRUE(save("M0100", "", ""));  // nothing to clear: still recorded
  EXPECT_EQ(data().audit.back().action, "mapping_review_cleared");

  importPackage(kSha);
  ASSERT_TRUE(save("M0100", "A0810", kSha));
  // An empty tag means clear. The hash is not compared then, which is why the word "ignored"
  // passes where a wrong hash with a tag is refused.
  ASSERT_TRUE(save("m0100", "", "ignored", "ignored"));
  auto d = data();
  EXPECT_TRUE(d.mappingReviews.empty());
  EXPECT_EQ(store::serialize(d).find("mappingReviews"), std::string::npos);
}

TEST(MappingReviewBody, DecodesTheRequest) {
  // A null member reads as empty text and an unknown member is passed over, while a number in
  // place of a text is an error.
  auto in = mappingReviewFromBody(R"({"localCode":"M0100","candidateTag":"A0810","sourceSHA256":"ab","notes":null,"extra":1})");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->localCode, "M0100");
  EXPECT_EQ(in->candidateTag, "A0810");
  EXPECT_EQ(in->sourceSHA256, "ab");
  EXPECT_EQ(in->notes, "");
  EXPECT_EQ(mappingReviewFromBody(R"({"localCode":5})").error().message,
            "mapping review: member localCode: expected a text, found number");
  EXPECT_EQ(mappingReviewFromBody("[]").error().message, "mapping review: expected an object, found list");
  EXPECT_FALSE(mappingReviewFromBody(""));
  // The body is read up to 10,000 bytes: a longer one is cut there and fails to parse.
  const std::string padded = R"({"localCode":"M0100","notes":")" + std::string(10'000, 'n') + R"("})";
  EXPECT_FALSE(mappingReviewFromBody(padded));
  EXPECT_TRUE(mappingReviewFromBody(R"({"localCode":"M0100","notes":")" + std::string(9'900, 'n') + R"("})"));
}

}  // namespace
}  // namespace halvane::spec
