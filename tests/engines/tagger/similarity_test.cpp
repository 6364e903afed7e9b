#include <math.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engines/tagger/similarity.h"
#include "tagger_fixtures.h"

namespace portrix::tagger {
namespace {

using testing::BareEngine;
using testing::RecordSet;

TEST(DotProduct, AgreesWithThePlainSumIncludingTheExtremes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int n : {0, 1, 7, 8, 9, 200, 400, 4001}) {
    std::vector<int16_t> a(n), b(n);
    for (int i = 0; i < n; ++i) {
      a[i] = static_cast<int16_t>(value(random));
      b[i] = static_cast<int16_t>(value(random));
    }
    EXPECT_EQ(DotProduct(a.data(), b.data(), n), DotProductPlain(a.data(), b.data(), n)) << n;
  }
  // Two products of (-32768)^2 in one lane sum to 2^31.
  std::vector<int16_t> low(16, -32768);
  EXPECT_EQ(DotProduct(low.data(), low.data(), 16), int64_t{16} << 30);
  std::vector<int16_t> high(16, 32767);
  EXPECT_EQ(DotProduct(low.data(), high.data(), 16), -int64_t{16} * 32768 * 32767);
}

// The pair score from its definition, in double precision throughout.
double ReferenceScore(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  auto cosine = [&](int offset, int length) {
    double ab = 0, aa = 0, bb = 0;
    for (int i = offset; i < offset + length; ++i) {
      ab += double(a[i]) * b[i];
      aa += double(a[i]) * a[i];
      bb += double(b[i]) * b[i];
    }
    return ab / (floor(sqrt(aa)) * floor(sqrt(bb)));
  };
  double gabor = 0;
  for (int g = 0; g < 9; ++g) gabor += cosine(400 * g, 400);
  return 0.6 * ((gabor / 9 + 0.8) / 1.8) + 0.2 * ((cosine(3800, 200) + 0.8) / 1.8) +
         0.2 * ((cosine(3600, 200) + 0.8) / 1.8);
}

TEST(PairMatching, ScoresAsTheDefinitionSays) {
  FTagEngine engine = BareEngine();
  RecordSet set(3, 2, 0.7, 11);
  for (int i = 0; i < set.count(); ++i) {
    for (int j = 0; j < set.count(); ++j) {
      float score = -5.0f;
      ASSERT_EQ(KFTAG_FacePairMatching(&engine, &set.items()[i]->feature, &set.items()[j]->feature,
                                       &score),
                FD_OK);
      EXPECT_NEAR(score, ReferenceScore(set.record(i), set.record(j)), 2e-6) << i << " " << j;
    }
  }
}

TEST(PairMatching, SelfAndOppositeRecords) {
  FTagEngine engine = BareEngine();
  RecordSet set(1, 1, 0.0, 3);
  std::vector<int16_t> negated = set.record(0);
  for (int16_t& v : negated) v = static_cast<int16_t>(-v);
  FTagFeature a = set.items()[0]->feature;
  FTagFeature b{negated.data(), 8002};
  float score = 0;
  ASSERT_EQ(KFTAG_FacePairMatching(&engine, &a, &a, &score), FD_OK);
  EXPECT_NEAR(score, 1.0, 1e-4);
  EXPECT_GE(score, 1.0f - 1e-6f);
  ASSERT_EQ(KFTAG_FacePairMatching(&engine, &a, &b, &score), FD_OK);
  EXPECT_NEAR(score, (-1 + 0.8) / 1.8, 1e-4);

  // The glasses element is not compared.
  std::vector<int16_t> glasses = set.record(0);
  glasses[4000] = 2;
  FTagFeature c{glasses.data(), 8002};
  float with_glasses = 0;
  ASSERT_EQ(KFTAG_FacePairMatching(&engine, &a, &c, &with_glasses), FD_OK);
  ASSERT_EQ(KFTAG_FacePairMatching(&engine, &a, &a, &score), FD_OK);
  EXPECT_EQ(with_glasses, score);
}

TEST(PairMatching, RefusesWhatCannotBeCompared) {
  FTagEngine engine = BareEngine();
  RecordSet set(1, 2, 0.5, 5);
  std::vector<int16_t> zero_lbp = set.record(1);
  for (int i = 3800; i < 4000; ++i) zero_lbp[i] = 0;
  FTagFeature good = set.items()[0]->feature;
  struct Case {
    const char* name;
    FTagFeature other;
  } cases[] = {
      {"short", {set.record(1).data(), 8000}},
      {"long", {set.record(1).data(), 8004}},
      {"no data", {nullptr, 8002}},
      {"zero part", {zero_lbp.data(), 8002}},
  };
  for (Case& c : cases) {
    float score = 0.5f;
    EXPECT_EQ(KFTAG_FacePairMatching(&engine, &good, &c.other, &score), FD_ERR_INVALID_PARAM)
        << c.name;
    EXPECT_EQ(KFTAG_FacePairMatching(&engine, &c.other, &good, &score), FD_ERR_INVALID_PARAM)
        << c.name;
  }
  float score = 0;
  EXPECT_EQ(KFTAG_FacePairMatching(nullptr, &good, &good, &score), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_FacePairMatching(&engine, &good, &good, nullptr), FD_ERR_INVALID_PARAM);
}

TEST(GroupMatching, MeanOfPairsCappedAtTheTop) {
  FTagEngine engine = BareEngine();
  RecordSet set(2, 2, 0.6, 9);
  FACE_ITEM_GROUP a{set.items(), 1};
  FACE_ITEM_GROUP b{set.items() + 2, 2};
  float pair = 0;
  ASSERT_EQ(
      KFTAG_FacePairMatching(&engine, &set.items()[0]->feature, &set.items()[2]->feature, &pair),
      FD_OK);
  float pair2 = 0;
  ASSERT_EQ(
      KFTAG_FacePairMatching(&engine, &set.items()[0]->feature, &set.items()[3]->feature, &pair2),
      FD_OK);
  int32_t score = 0;
  FACE_ITEM_GROUP single{set.items() + 2, 1};
  ASSERT_EQ(KFTAG_FaceGroupMatching(&engine, &a, &single, &score), FD_OK);
  EXPECT_EQ(score, static_cast<int32_t>(10000.0f * pair));
  ASSERT_EQ(KFTAG_FaceGroupMatching(&engine, &a, &b, &score), FD_OK);
  EXPECT_EQ(score, static_cast<int32_t>(10000.0f * ((pair + pair2) / 2.0f)));
  ASSERT_EQ(KFTAG_FaceGroupMatching(&engine, &a, &a, &score), FD_OK);
  EXPECT_EQ(score, 10000);

  FACE_ITEM* holes[2] = {set.items()[0], nullptr};
  FACE_ITEM_GROUP holed{holes, 2};
  FACE_ITEM_GROUP empty{set.items(), 0};
  EXPECT_EQ(KFTAG_FaceGroupMatching(&engine, &a, &holed, &score), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_FaceGroupMatching(&engine, &empty, &a, &score), FD_ERR_INVALID_PARAM);
}

TEST(InternalSimilarity, MeanOfThePairsInside) {
  FTagEngine engine = BareEngine();
  RecordSet set(1, 3, 0.5, 21);
  float expected = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      float pair = 0;
      KFTAG_FacePairMatching(&engine, &set.items()[i]->feature, &set.items()[j]->feature, &pair);
      expected += pair;
    }
  }
  FACE_ITEM_GROUP group{set.items(), 3};
  EXPECT_FLOAT_EQ(KFTAG_GetInternalSimilarity(&engine, &group), expected / 3.0f);
  FACE_ITEM_GROUP one{set.items(), 1};
  EXPECT_TRUE(isnan(KFTAG_GetInternalSimilarity(&engine, &one)));
}

}  // namespace
}  // namespace portrix::tagger
