/*
 * Checks the sparse cascade against slow references written out in the tests. Random weak
 * classifiers are serialised into a table, Build turns the table into a cascade, and
 * SetUpSparseOffsets must then fit that cascade to an image layout before any stage is evaluated.
 * Levels supplies the box means the points read. Single stage sums are compared with means taken
 * directly from the image, whole runs with the stage rule applied to full sums, and batches with
 * single-window runs, so each test leans on what an earlier one established. Fixed seeds keep the
 * random cases repeatable.
 */
#include "engines/base/sparse_cascade.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engines/base/integral_image.h"
#include "table_builder.h"
#include "turned_image.h"

namespace portrix {
namespace {

using testing::BuildSparseTable;
using testing::SparsePoint;
using testing::SparseStageSpec;
using testing::SparseWeak;
using testing::TableBytes;

// A 20-pixel window fits this side at origins 0..28 in both directions, the range the tests draw
// from.
constexpr int kSide = 48;
constexpr int kLevelBytes = kSide * kSide;

using Image = testing::SquareImage;
using testing::Mirror;
using testing::Turn;

// Values 0..5 keep every point difference inside the bins.
Image SmallValues(uint32_t seed) { return testing::RandomImage(kSide, seed, 5); }

// The four level images of an image as the engine builds them: the image and its 2, 4 and
// 8-pixel box means from the 16-bit integral.
std::vector<uint8_t> Levels(const Image& image) {
  // The levels lie one after another, kLevelBytes apart, which is the spacing later given to
  // SetUpSparseOffsets. Positions whose box would cross the right or bottom edge hold 0 instead of
  // a mean, so a test may only read points whose whole box lies inside the image.
  std::vector<uint8_t> levels(4 * kLevelBytes);
  std::copy(image.p.begin(), image.p.end(), levels.begin());
  std::vector<uint16_t> sum((kSide + 1) * 64);
  LevelIntegral(image.p.data(), kSide, kSide, kSide, sum.data(), 64, nullptr, 0);
  for (int k = 1; k <= 3; ++k)
    BoxMeans(levels.data() + k * kLevelBytes, kSide, sum.data(), 64, kSide, kSide, k);
  return levels;
}

// Reference for one stored box mean, summed pixel by pixel. The division truncates, and the stored
// means must do the same: four pixels adding up to 7 give 1.
int MeanAt(const Image& image, int x, int y, int level) {
  const int s = 1 << level;
  int total = 0;
  for (int j = 0; j < s; ++j)
    for (int i = 0; i < s; ++i) total += image.at(x + i, y + j);
  return total / (s * s);
}

// With invSD 2^14, offset 24 x 2^14 and scale 2^21 a weak's bin is f + 24, and its votes
// are the bin itself: the stage sum of a one-weak stage shows the feature value.
SparseWeak ValueWeak(std::vector<SparsePoint> points) {
  // For example f = -3 gives (-3 + 24) x 2^14, which the scale brings to bin 21 and so to vote 21;
  // taking 24 off the stage sum returns -3.
  SparseWeak w{std::move(points), 24 << 14, 1 << 21, {}};
  for (int i = 0; i < 48; ++i) w.lut[i] = static_cast<int16_t>(i);
  return w;
}
constexpr int32_t kUnitInvSD = 1 << 14;

SparseWeak RandomWeak(int pairs, std::mt19937& rng) {
  std::vector<SparsePoint> points;
  for (int i = 0; i < 2 * pairs; ++i) {
    const int level = static_cast<int>(rng() % 4);
    const int room = 20 - (1 << level);
    // Braces evaluate their elements left to right, so x is drawn before y and a seed gives the
    // same points with every compiler.
    points.push_back({static_cast<uint8_t>(rng() % (room + 1)),
                      static_cast<uint8_t>(rng() % (room + 1)), static_cast<uint8_t>(level)});
  }
  return ValueWeak(points);
}

// Keeps a table, the memory for its cascade and the cascade together. The cascade is built in
// block's storage, so it must not be used after block is reassigned or destroyed, and a copied
// Built would still point into the original's block.
struct Built {
  TableBytes table;
  std::vector<uint64_t> block;
  SparseCascade* cascade = nullptr;
};

// Asks for the size first, where 0 means the table is refused, then builds into a zeroed block of
// 64-bit words rounded up to hold that size. A second call on the same Built replaces block and
// cascade, so the offsets have to be set up again afterwards.
bool Build(Built& b, const SparseCascade* partner = nullptr) {
  const uint32_t bytes =
      SparseCascadeBytes(b.table.data(), static_cast<uint32_t>(b.table.size()), partner, 5);
  if (bytes == 0) return false;
  b.block.assign(bytes / 8 + 1, 0);
  b.cascade = BuildSparseCascade(b.block.data(), bytes, b.table.data(),
                                 static_cast<uint32_t>(b.table.size()), partner, 5);
  return b.cascade != nullptr;
}

// One weak per stage makes the stage index equal the weak index. The threshold plays no part here,
// because these tests read SparseStageSum and not the outcome of a run.
std::vector<SparseStageSpec> OneWeakStages(const std::vector<SparseWeak>& weak) {
  std::vector<SparseStageSpec> stages;
  for (const SparseWeak& w : weak) stages.push_back({-1000, {w}});
  return stages;
}

TEST(SparseCascade, EveryPairCountLevelAndRotationAgreesWithTheTurnedWindow) {
  std::mt19937 rng(1);
  std::vector<SparseWeak> weak;
  for (int pairs = 1; pairs <= 4; ++pairs)
    for (int n = 0; n < 10; ++n) weak.push_back(RandomWeak(pairs, rng));
  Built b;
  b.table = BuildSparseTable(OneWeakStages(weak));
  ASSERT_TRUE(Build(b));
  // The layout gives the distance between levels and the row stride of each level. It is stored in
  // the cascade, so it applies to every later evaluation until it is set again.
  SetUpSparseOffsets(b.cascade, {kLevelBytes, {kSide, kSide, kSide, kSide}});
  const Image upright = SmallValues(2);
  const int ox = 13, oy = 7;
  for (int variant = 0; variant < 4; ++variant) {
    const Image turned = Turn(upright, variant);
    const std::vector<uint8_t> levels = Levels(turned);
    // Finds where the upright window at (13, 7) lands in the turned image. Variant 1 sends (x, y)
    // to (y, 47 - x), so the window moves to (7, 15); variant 2 sends it to (47 - y, x), giving
    // (21, 13); variant 3 is the half turn, giving (15, 21). The half turn is therefore number 3,
    // not 2.
    const int tx = variant == 1   ? oy
                   : variant == 2 ? kSide - oy - 20
                   : variant == 3 ? kSide - ox - 20
                                  : ox;
    const int ty = variant == 1   ? kSide - ox - 20
                   : variant == 2 ? ox
                   : variant == 3 ? kSide - oy - 20
                                  : oy;
    const uint8_t* window = levels.data() + ty * kSide + tx;
    for (size_t s = 0; s < weak.size(); ++s) {
      // The first half of the points is added and the second half subtracted, point i being paired
      // with point k + i. The reference reads the upright image for every variant, since a turned
      // box covers the same pixels.
      const auto& points = weak[s].points;
      const size_t k = points.size() / 2;
      int expected = 0;
      for (size_t i = 0; i < k; ++i)
        expected +=
            MeanAt(upright, ox + points[i].x, oy + points[i].y, points[i].level) -
            MeanAt(upright, ox + points[k + i].x, oy + points[k + i].y, points[k + i].level);
      EXPECT_EQ(SparseStageSum(b.cascade->stages[s], variant, window, kUnitInvSD) - 24, expected)
          << "stage " << s << " variant " << variant;
    }
  }
}

TEST(SparseCascade, CutWindowAgreesWithTheLevelImages) {
  std::mt19937 rng(4);
  std::vector<SparseWeak> weak;
  for (int pairs = 1; pairs <= 4; ++pairs) weak.push_back(RandomWeak(pairs, rng));
  Built b;
  b.table = BuildSparseTable(OneWeakStages(weak));
  ASSERT_TRUE(Build(b));
  const Image image = SmallValues(9);
  const std::vector<uint8_t> levels = Levels(image);
  std::vector<uint8_t> cut(4 * 400);
  // Cuts the 20 x 20 window at (11, 5) into four 400-byte levels of its own and returns its
  // normaliser. Both evaluations below use that one normaliser, so they can differ only through
  // the pixels read.
  const int32_t invSD = MakeSparseWindow(image.p.data() + 5 * kSide + 11, kSide, 20, cut.data());
  EXPECT_GT(invSD, 0);
  std::vector<int32_t> fromLevels, fromCut;
  SetUpSparseOffsets(b.cascade, {kLevelBytes, {kSide, kSide, kSide, kSide}});
  for (const SparseStage* s = b.cascade->stages; s != b.cascade->stages + b.cascade->stageCount;
       ++s)
    fromLevels.push_back(SparseStageSum(*s, 2, levels.data() + 5 * kSide + 11, invSD));
  // Replaces the offsets in the same cascade, so the sums over the level images must have been
  // collected before this call.
  SetUpSparseOffsets(b.cascade, {400, {20, 20, 20, 20}});
  for (const SparseStage* s = b.cascade->stages; s != b.cascade->stages + b.cascade->stageCount;
       ++s)
    fromCut.push_back(SparseStageSum(*s, 2, cut.data(), invSD));
  EXPECT_EQ(fromLevels, fromCut);
  std::vector<uint8_t> flat(400, 90);
  // A flat window has no deviation to normalise by and reports 0.
  EXPECT_EQ(MakeSparseWindow(flat.data(), 20, 20, cut.data()), 0);
}

TEST(SparseCascade, MirrorTableReadsTheMirroredWindowWithThePartnersVotes) {
  std::mt19937 rng(6);
  std::vector<SparseWeak> weak;
  for (int pairs = 1; pairs <= 4; ++pairs) weak.push_back(RandomWeak(pairs, rng));
  std::vector<SparseWeak> mirrored = weak;
  // Reflects the box's left edge within the 20-pixel window: a 4-pixel box at x = 3 covers 3..6,
  // its reflection covers 13..16, and 20 - 3 - 4 = 13. Leaving out the box size would move all but
  // nothing-wide boxes to the right.
  for (auto& w : mirrored)
    for (auto& p : w.points) p.x = static_cast<uint8_t>(20 - p.x - (1 << p.level));
  Built partner, mirror;
  partner.table = BuildSparseTable({{-3, weak}});
  mirror.table = BuildSparseTable({{-3, mirrored}}, true);
  ASSERT_TRUE(Build(partner));
  ASSERT_TRUE(Build(mirror, partner.cascade));
  EXPECT_EQ(mirror.cascade->stages[0].luts, partner.cascade->stages[0].luts);
  const Image upright = SmallValues(8);
  const Image flipped = Mirror(upright);
  const SparseLevelLayout layout{kLevelBytes, {kSide, kSide, kSide, kSide}};
  SetUpSparseOffsets(partner.cascade, layout);
  SetUpSparseOffsets(mirror.cascade, layout);
  const auto a = Levels(upright);
  const auto b = Levels(flipped);
  // The partner's window starts at column 4 and covers 4..23; in the flipped image those columns
  // are 24..43, hence kSide - 4 - 20.
  EXPECT_EQ(SparseStageSum(mirror.cascade->stages[0], 0, b.data() + 3 * kSide + (kSide - 4 - 20),
                           kUnitInvSD),
            SparseStageSum(partner.cascade->stages[0], 0, a.data() + 3 * kSide + 4, kUnitInvSD));
  Built unlike;
  // Only the threshold differs, -4 against the partner's -3, and that is enough for the mirror
  // table to be refused.
  unlike.table = BuildSparseTable({{-4, mirrored}}, true);
  EXPECT_FALSE(Build(unlike, partner.cascade));
}

TEST(SparseCascade, StageRuleAndConfidence) {
  // Votes fixed per stage: every bin of stage k votes v[k]; thresholds 0.
  const int32_t votes[] = {5000, 4000, 3000, 2500, 9000, -1, 7000};
  std::vector<SparseStageSpec> stages;
  for (int32_t v : votes) {
    // With scale 0 the bin no longer depends on the pixels, and as all 48 votes are equal the
    // stage sum is exactly v.
    SparseWeak w{{{0, 0, 0}, {1, 0, 0}}, 0, 0, {}};
    for (auto& e : w.lut) e = static_cast<int16_t>(v);
    stages.push_back({0, {w}});
  }
  Built b;
  b.table = BuildSparseTable(stages);
  ASSERT_TRUE(Build(b));
  SetUpSparseOffsets(b.cascade, {400, {20, 20, 20, 20}});
  std::vector<uint8_t> window(1600, 7);
  int32_t confidence = 0;
  // Starting at stage 3, margins 2500 and 9000 pass and -1 fails at stage 5, so the result is -5.
  // Each margin is shifted before adding: 2 + 8 = 10, over the 4 stages from the first to the
  // cascade's end, gives 2. The stage that was never reached still counts in the divisor.
  EXPECT_EQ(RunSparseCascade(*b.cascade, window.data(), 1, 0, 3, &confidence), -5);
  EXPECT_EQ(confidence, ((2500 >> 10) + (9000 >> 10)) / (7 - 3));
  EXPECT_EQ(RunSparseCascade(*b.cascade, window.data(), 1, 0, 6, &confidence), 1);
  EXPECT_EQ(confidence, 7000 >> 10);
  stages[0].weak[0].lut[0] = 0;  // the sum equal to the threshold rejects
  for (auto& e : stages[0].weak[0].lut) e = 0;
  b.table = BuildSparseTable(stages);
  ASSERT_TRUE(Build(b));
  SetUpSparseOffsets(b.cascade, {400, {20, 20, 20, 20}});
  // A rejection at stage k returns -k, so at stage 0 it is plain 0. Callers can take only a
  // positive result as a pass.
  EXPECT_EQ(RunSparseCascade(*b.cascade, window.data(), 1, 0, 0, &confidence), 0);
  EXPECT_EQ(confidence, 0);
}

// Stages of random weak classifiers of every pair count, with votes and thresholds of the
// same order, so that stages both pass and fail.
std::vector<SparseStageSpec> RandomStages(std::mt19937& rng, int count, int32_t thresholds) {
  std::vector<SparseStageSpec> stages;
  for (int s = 0; s < count; ++s) {
    std::vector<SparseWeak> weak;
    for (int pairs = 1; pairs <= 4; ++pairs)
      for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
        SparseWeak w = RandomWeak(pairs, rng);
        w.offset = static_cast<int32_t>(rng() % (48 << 14));
        // The scale runs from -2^20 to 2^21 - 1, so the bin can also fall as the feature value
        // grows.
        w.scale = static_cast<int32_t>(rng() % (3 << 20)) - (1 << 20);
        // The cast to int comes before the subtraction; in unsigned arithmetic a draw below 2000
        // would wrap.
        for (auto& v : w.lut) v = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
        weak.push_back(w);
      }
    // All four pair counts can draw zero weaks, and this keeps the stage from being empty.
    if (weak.empty()) weak.push_back(RandomWeak(1, rng));
    const int32_t threshold =
        static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * thresholds + 1)) - thresholds;
    stages.push_back({threshold, weak});
  }
  return stages;
}

// The cascade stops a stage as soon as its votes can no longer pass; the result and the
// confidence must be those of the stage rule on full stage sums, also for thresholds so far
// out that a margin wraps.
TEST(SparseCascade, EarlyRejectionAgreesWithFullStageSums) {
  std::mt19937 rng(11);
  const int32_t far[] = {INT32_MIN + 5, INT32_MAX - 5};
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<SparseStageSpec> stages = RandomStages(rng, 6, 3000);
    // These thresholds make ordinary sums wrap. Against INT32_MAX - 5 a sum of -6 gives INT32_MIN
    // and fails, while -7 wraps to INT32_MAX and passes. An early stop that reasons without
    // wrapping would decide such stages differently.
    if (trial % 10 == 9)
      for (size_t s = 0; s < stages.size(); ++s) stages[s].threshold = far[s % 2];
    Built b;
    b.table = BuildSparseTable(stages);
    ASSERT_TRUE(Build(b));
    SetUpSparseOffsets(b.cascade, {kLevelBytes, {kSide, kSide, kSide, kSide}});
    const std::vector<uint8_t> levels = Levels(testing::RandomImage(kSide, trial, 255));
    for (int window = 0; window < 20; ++window) {
      const uint8_t* at = levels.data() + (rng() % 28) * kSide + rng() % 28;
      const int32_t invSD = static_cast<int32_t>(rng() % (1 << 16));
      const int variant = static_cast<int>(rng() % 4);
      const int32_t first = static_cast<int32_t>(rng() % 3);
      int32_t acc = 0, expected = 1;
      for (int32_t k = first; k < b.cascade->stageCount; ++k) {
        const SparseStage& stage = b.cascade->stages[k];
        // Subtracts as unsigned because signed overflow is undefined in C++; the cast back gives
        // the wrapped margin that the rule tests.
        const int32_t margin =
            static_cast<int32_t>(static_cast<uint32_t>(SparseStageSum(stage, variant, at, invSD)) -
                                 static_cast<uint32_t>(stage.threshold));
        if (margin <= 0) {
          expected = -k;
          break;
        }
        acc += margin >> 10;
      }
      int32_t confidence = 0;
      EXPECT_EQ(RunSparseCascade(*b.cascade, at, invSD, variant, first, &confidence), expected)
          << "trial " << trial << " window " << window;
      // The divisor is the number of stages from first on, even after an early rejection. It is at
      // least 4 here, with six stages and first at most 2.
      EXPECT_EQ(confidence, acc / (b.cascade->stageCount - first));
    }
  }
}

// Windows evaluated in a batch get what one window at a time gets on the cascade cut to the
// batch's last stage: rows of neighbouring windows (steps of 1 and 1.5 pixels, with holes) and
// scattered ones, any normaliser (also 0 and values whose products wrap), every variant, every
// pair count, stage ranges of the first passes and of the later stages, and stages whose
// margins could wrap (evaluated without the early stop).
TEST(SparseCascade, BatchesAgreeWithOneWindowAtATime) {
  std::mt19937 rng(5);
  const int32_t far[] = {INT32_MIN + 5, INT32_MAX - 5};
  for (int trial = 0; trial < 24; ++trial) {
    std::vector<SparseStageSpec> stages = RandomStages(rng, 1 + trial % 7, 3000);
    // Applies to trials 5, 11, 17 and 23, which alternate between the two extremes, and only to
    // stage 0, leaving the other stages with ordinary margins.
    if (trial % 6 == 5) stages[0].threshold = far[trial % 4 == 1];
    Built b;
    b.table = BuildSparseTable(stages);
    ASSERT_TRUE(Build(b));
    SetUpSparseOffsets(b.cascade, {kLevelBytes, {kSide, kSide, kSide, kSide}});
    std::vector<uint8_t> levels = Levels(testing::RandomImage(kSide, 100 + trial, 255));
    levels.resize(levels.size() + 16);  // the vectorised path reads past a point's pixel
    std::vector<int32_t> window, invSD;
    while (window.size() < 600) {
      const int32_t y = static_cast<int32_t>(rng() % 29);
      if (rng() % 3 == 0) {
        window.push_back(y * kSide + static_cast<int32_t>(rng() % 29));
      } else {
        // A wide row steps by 1 and 2 in turn, 1.5 on average: from 3 it visits 3, 4, 6, 7, 9.
        // About one window in eight is dropped to leave holes. The row may push the count past
        // 600, so later buffers are sized from window.size().
        const bool wide = rng() % 2;
        for (int32_t x = static_cast<int32_t>(rng() % 8), k = 0; x <= 28;
             x += wide ? 1 + k % 2 : 1, ++k)
          if (rng() % 8) window.push_back(y * kSide + x);
      }
    }
    for (size_t i = 0; i < window.size(); ++i) {
      // One draw in eight gives 0 and one gives values up to 2^28, where a feature value of 9 can
      // already take the product past 2^31.
      const uint32_t pick = rng() % 8;
      invSD.push_back(pick == 0   ? 0
                      : pick == 1 ? static_cast<int32_t>(rng() % (1u << 28))
                                  : static_cast<int32_t>(rng() % (1u << 16)));
    }
    const int32_t count = b.cascade->stageCount;
    const int32_t ranges[][2] = {{0, 1},     {0, 2},     {0, 3},        {2, count},
                                 {3, count}, {0, count}, {count, count}};
    for (const auto& range : ranges) {
      // Ends past the last stage are cut to count, and ranges that start beyond it are skipped. An
      // empty range, first equal to end, still runs.
      const int32_t first = range[0], end = range[1] < count ? range[1] : count;
      if (first > end) continue;
      const int variant = static_cast<int>(rng() % 4);
      const SparseWindows windows{levels.data(), window.data(), invSD.data(),
                                  static_cast<int32_t>(window.size())};
      std::vector<int32_t> result(window.size()), confidence(window.size());
      std::vector<int32_t> plainResult(window.size()), plainConfidence(window.size());
      RunSparseBatch(*b.cascade, windows, variant, first, end, result.data(), confidence.data());
      RunSparseBatchPlain(*b.cascade, windows, variant, first, end, plainResult.data(),
                          plainConfidence.data());
      // Lowering stageCount in a copy makes the single-window run stop at end and divide its
      // confidence by end - first, while b.cascade keeps its full count for the next range.
      SparseCascade cut = *b.cascade;
      cut.stageCount = end;
      for (size_t i = 0; i < window.size(); ++i) {
        int32_t expected = 0;
        const int32_t outcome =
            RunSparseCascade(cut, levels.data() + window[i], invSD[i], variant, first, &expected);
        ASSERT_EQ(result[i], outcome)
            << "trial " << trial << " window " << i << " stages " << first << ".." << end;
        ASSERT_EQ(confidence[i], expected) << "trial " << trial << " window " << i;
        ASSERT_EQ(plainResult[i], outcome);
        ASSERT_EQ(plainConfidence[i], expected);
      }
      // Without confidences the results are the same.
      std::vector<int32_t> bare(window.size());
      RunSparseBatch(*b.cascade, windows, variant, first, end, bare.data(), nullptr);
      EXPECT_EQ(bare, result);
    }
  }
}

TEST(SparseCascade, MalformedTablesAreRefused) {
  const auto table = [](SparsePoint p) {
    return BuildSparseTable({{-1, {ValueWeak({{0, 0, 0}, p})}}});
  };
  struct Case {
    SparsePoint point;
    bool accepted;
  };
  // A point is accepted when its whole box fits the 20-pixel window and its level is 0..3: 12 + 8
  // = 20 fits, 13 + 8 = 21 does not, and 18 + 2 fits where 19 + 2 does not. Both axes are tested,
  // since a check on one alone would let the other read outside.
  const Case cases[] = {{{19, 19, 0}, true},  {{12, 12, 3}, true}, {{13, 12, 3}, false},
                        {{12, 13, 3}, false}, {{0, 0, 4}, false},  {{18, 0, 1}, true},
                        {{19, 0, 1}, false}};
  for (const Case& c : cases) {
    Built b;
    b.table = table(c.point);
    EXPECT_EQ(Build(b), c.accepted)
        << int(c.point.x) << "," << int(c.point.y) << " level " << int(c.point.level);
  }
  // The byte count has to match the contents exactly: four bytes too many are refused just like
  // two too few.
  TableBytes longer = table({1, 1, 0});
  longer.I32(0);
  TableBytes shorter = table({1, 1, 0});
  shorter.Truncate(shorter.size() - 2);
  TableBytes counts = table({1, 1, 0});
  counts.Patch32(16 + 8, 0);  // no one-pair weak, yet the weak count says one
  for (TableBytes* t : {&longer, &shorter, &counts})
    EXPECT_EQ(SparseCascadeBytes(t->data(), static_cast<uint32_t>(t->size()), nullptr, 5), 0u);
  // An absent table takes the same path as a malformed one: size 0, which Build reports as false
  // before it allocates anything.
  EXPECT_EQ(SparseCascadeBytes(nullptr, 0, nullptr, 5), 0u);
}

}  // namespace
}  // namespace portrix
