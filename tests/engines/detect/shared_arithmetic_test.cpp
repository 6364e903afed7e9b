// The face engines' shared arithmetic: table square root, 48-bin vote, integral images,
// box means and the bilinear sampler.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engines/base/bilinear_sampler.h"
#include "engines/base/bin_vote.h"
#include "engines/base/integral_image.h"
#include "engines/base/table_sqrt.h"

namespace portrix {
namespace {

// Checks roots on both sides of 2^31. The table entries match 16 x sqrt(i) cut to a whole number:
// i = 2 gives 22.6, stored as 22, and i = 256 gives 256, whose low eight bits are 0.
TEST(TableSqrt, RootsOfTheTableRuleAndTheExactRoot) {
  EXPECT_EQ(kSquareRootTable[1], 16);
  EXPECT_EQ(kSquareRootTable[2], 22);
  EXPECT_EQ(kSquareRootTable[255], 255);
  EXPECT_EQ(kSquareRootTable[256], 0);
  struct Case {
    uint64_t v;
    uint32_t root;
  };
  // Below 2^31 the expected root can be the table's approximation: the true root of 100000 is 316,
  // but 100000 >> 10 = 97, 16 x sqrt(97) cuts to 157, and doubling gives 314. The cases from 2^31
  // on expect the exact root rounded down, so an exact root used throughout would fail here.
  const Case cases[] = {{1, 1},
                        {3, 1},
                        {300, 17},
                        {100000, 314},
                        {1706516100, 40960},
                        {uint64_t{1} << 31, 46340},
                        {uint64_t{1} << 32, 65536},
                        {~uint64_t{0}, 0xFFFFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(DeviationRoot(c.v), c.root) << c.v;
  // The inverse is 2^28 over the root, rounded down: 2^28 / 40960 = 6553.6 gives 6553. Zero and
  // negative arguments give 0 instead of a division by zero.
  EXPECT_EQ(InverseDeviation(3), 1 << 28);
  EXPECT_EQ(InverseDeviation(1706516100), 6553);
  EXPECT_EQ(InverseDeviation(int64_t{1} << 32), 4096);
  EXPECT_EQ(InverseDeviation(0), 0);
  EXPECT_EQ(InverseDeviation(-5), 0);
}

TEST(BinVote, BinsAreClampedAndWrapLikeThirtyTwoBits) {
  // scale 2^21: the bin is ((f x invSD + offset) >> 14) rounded.
  EXPECT_EQ(VoteBin(5, 1 << 14, 0, 1 << 21), 5);
  // Bins outside 0..47 move to the nearer end, which keeps them inside a weak's 48 votes.
  EXPECT_EQ(VoteBin(-20, 1 << 14, 0, 1 << 21), 0);
  EXPECT_EQ(VoteBin(80, 1 << 14, 0, 1 << 21), 47);
  // f x invSD past 2^31 wraps to a negative value.
  EXPECT_EQ(VoteBin(1 << 17, 1 << 14, 0, 1 << 21), 0);
  // The margin is a 32-bit modular difference, so INT32_MIN - 1 comes out as INT32_MAX.
  EXPECT_EQ(StageMargin(100, 100), 0);
  EXPECT_EQ(StageMargin(INT32_MIN, 1), INT32_MAX);
}

TEST(IntegralImage, SixteenBitSumsGiveExactBoxesAndSquaresWrap) {
  for (int height : {180, 7, 1}) {
    const int width = 180;
    std::vector<uint8_t> level(width * height);
    for (size_t i = 0; i < level.size(); ++i)
      level[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : i * 13);
    // The 0xAAAA fill makes the comparison with the zero-filled plain buffer below also check that
    // the top row and left column get written.
    std::vector<uint16_t> sum(512 * (height + 1), 0xAAAA);
    std::vector<uint32_t> sq(512 * (height + 1), 0xAAAA);
    LevelIntegral(level.data(), width, width, height, sum.data(), 512, sq.data(), 512);
    uint64_t total = 0, totalSq = 0;
    for (uint8_t p : level) total += p, totalSq += uint64_t{p} * p;
    EXPECT_EQ(sum[height * 512 + width], static_cast<uint16_t>(total));
    EXPECT_EQ(sq[height * 512 + width], static_cast<uint32_t>(totalSq));
    // A box of at most 257 pixels through modular differences.
    const int bx = 3, by = 0, bw = 16, bh = height < 16 ? height : 16;
    uint32_t expected = 0;
    for (int y = by; y < by + bh; ++y)
      for (int x = bx; x < bx + bw; ++x) expected += level[y * width + x];
    // At most 16 x 16 pixels sum to at most 65280, which fits 16 bits, so corners that have
    // wrapped still subtract to the exact sum. Width and height are passed as element offsets,
    // hence bh * 512.
    EXPECT_EQ(BoxSum16(sum.data() + by * 512 + bx, bw, bh * 512), expected);
    std::vector<uint16_t> plain(512 * (height + 1));
    LevelIntegral(level.data(), width, width, height, plain.data(), 512, nullptr, 0);
    for (int y = 0; y <= height; ++y)
      for (int x = 0; x <= width; ++x) ASSERT_EQ(plain[y * 512 + x], sum[y * 512 + x]);
  }
  std::vector<uint8_t> white(180 * 180, 255);
  std::vector<uint16_t> sum(512 * 181);
  LevelIntegral(white.data(), 180, 180, 180, sum.data(), 512, nullptr, 0);
  // 180 x 180 x 255 = 8262000, which is 4464 modulo 65536.
  EXPECT_EQ(sum[180 * 512 + 180], 4464);
  EXPECT_EQ(BoxSum16(sum.data() + 20 * 512 + 30, 16, 16 * 512), 255u * 256);
}

TEST(IntegralImage, BoxMeansOfAConstantLevel) {
  const int w = 30, h = 20;
  std::vector<uint8_t> level(w * h, 201);
  std::vector<uint16_t> sum(64 * (h + 1));
  LevelIntegral(level.data(), w, w, h, sum.data(), 64, nullptr, 0);
  std::vector<uint8_t> means(w * h, 9);
  BoxMeans(means.data(), w, sum.data(), 64, w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A mean is stored at its box's top-left pixel. 8-pixel boxes fit up to x = 22 and y = 12;
      // columns beyond are set to 0, while rows from 13 on keep the 9.
      const uint8_t expected = y > h - 8 ? 9 : (x > w - 8 ? 0 : 201);
      ASSERT_EQ(means[y * w + x], expected) << x << "," << y;
    }
}

TEST(IntegralImage, SmallIntegralIsExact) {
  std::vector<uint8_t> patch(50 * 50);
  for (size_t i = 0; i < patch.size(); ++i) patch[i] = static_cast<uint8_t>(i * 31);
  std::vector<int32_t> sum(51 * 51);
  std::vector<uint32_t> sq(51 * 51);
  SmallIntegral(patch.data(), 50, 50, 50, sum.data(), 51, sq.data(), 51);
  int32_t total = 0;
  uint32_t totalSq = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x)
      total += patch[y * 50 + x], totalSq += patch[y * 50 + x] * patch[y * 50 + x];
  // Entry (23, 17) sums the pixels strictly above and to the left of it, so the integral has one
  // more row and column than the patch.
  EXPECT_EQ(sum[17 * 51 + 23], total);
  EXPECT_EQ(sq[17 * 51 + 23], totalSq);
  EXPECT_EQ(sum[0], 0);
  EXPECT_EQ(sum[5 * 51], 0);
}

TEST(BilinearSampler, GridAndTaps) {
  EXPECT_EQ(SampleGridFor(1.0f).step, 65536);
  EXPECT_EQ(SampleGridFor(1.0f).start, 0);
  const SampleGrid grid = SampleGridFor(1.6666666f);
  // 1.6666666 x 65536 = 109226.66 rounds to 109227. The start, 54613 - 32768 = 21845, aligns pixel
  // centres, which is why unit zoom starts at 0.
  EXPECT_EQ(grid.step, 109227);
  EXPECT_EQ(grid.start, (109227 >> 1) - 32768);
  // Past the last sample: samples n - 2 and n - 1 with weight 65536.
  const AxisTap last = AxisTapAt(9 << 16, 10);
  EXPECT_EQ(last.k, 8);
  EXPECT_EQ(last.f, 65536);
  const AxisTap before = AxisTapAt(-5, 10);
  EXPECT_EQ(before.k, 0);
  EXPECT_EQ(before.f, 0);
  // With one sample there is no neighbour to blend, so both taps read sample 0 at any position.
  const AxisTap single = AxisTapAt(70000, 1);
  EXPECT_EQ(single.k, 0);
  EXPECT_EQ(single.next, 0);
}

TEST(BilinearSampler, UnitZoomCopiesAndWindowsMatchTheWholeLevel) {
  std::vector<uint8_t> src(37 * 29);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 37);
  std::vector<uint8_t> copy(37 * 29);
  ResampleBilinear(src.data(), 37, 37, 29, copy.data(), 37, 37, 29, SampleGridFor(1.0f), 0, 0);
  EXPECT_EQ(copy, src);
  const SampleGrid grid = SampleGridFor(1.44f);
  const int lw = 25, lh = 20;
  std::vector<uint8_t> level(lw * lh), window(8 * 6);
  ResampleBilinear(src.data(), 37, 37, 29, level.data(), lw, lw, lh, grid, 0, 0);
  // The origin (11, 9) counts in level pixels. The window has to take its positions from the whole
  // level's grid; a grid restarted at the window would shift them.
  ResampleBilinear(src.data(), 37, 37, 29, window.data(), 8, 8, 6, grid, 11, 9);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 8; ++i) ASSERT_EQ(window[j * 8 + i], level[(9 + j) * lw + 11 + i]);
}

TEST(BilinearSampler, PatchCropWritesEveryPixelWithEdgesReplicated) {
  const int w = 40, h = 30;
  std::vector<uint8_t> src(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * w + x] = static_cast<uint8_t>(3 * x + 2 * y);
  std::vector<uint8_t> patch(50 * 50, 0xEE);
  // Source point (20, 15) lands on patch pixel (25, 25). Column 0 would read x = -5 and is held at
  // 0; columns from 45 on are held at 39.
  CropPatch(patch.data(), 50, src.data(), w, w, h, 50, 50, 1.0f, 20, 15);
  // Unit zoom: the patch is the image shifted by (25, 25) with its edges held.
  for (int r = 0; r < 50; ++r)
    for (int c = 0; c < 50; ++c) {
      const int x = std::clamp(c - 5, 0, w - 1), y = std::clamp(r - 10, 0, h - 1);
      ASSERT_EQ(patch[r * 50 + c], src[y * w + x]) << c << "," << r;
    }
  CropPatch(patch.data(), 50, src.data(), w, w, h, 50, 50, 2.0f, 0, 0);
  // The source reaches only 3 x 39 + 2 x 29 = 175 and blending cannot exceed that, so a remaining
  // 0xEE (238) marks an unwritten pixel.
  for (uint8_t p : patch) ASSERT_NE(p, 0xEE);
  EXPECT_EQ(patch[0], src[0]);
}

}  // namespace
}  // namespace portrix
