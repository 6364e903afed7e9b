// The exported cascade operations against the engine's own cascades and integrals.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engines/base/integral_image.h"
#include "engines/base/sparse_cascade.h"
#include "engines/base/table_sqrt.h"
#include "engines/detect/detector_context.h"
#include "engines/detect/model_tables.h"
#include "portrix/face_detect.h"

namespace portrix::detect {
namespace {

// The value of kS32 has the top bit set and does not fit a signed 32-bit literal, hence the cast.
constexpr MInt32 kU8 = 8, kU16 = 16, kS32 = static_cast<MInt32>(0x80000020u);

// The header points at the data without owning it, so the buffer must outlive it. The step counts
// bytes, not entries: 51 entries of four bytes make 204.
ImageHeader Header(void* data, int32_t width, int32_t height, MInt32 depth, int32_t step) {
  return {28, width, height, depth, 1, step, static_cast<MUInt8*>(data)};
}

// One empty table among the poses is enough to answer false, and the tests below then skip.
bool Trained() {
  for (int32_t p = 0; p < kPoses; ++p)
    if (LutTable(p).bytes == 0 || SparseTable(p).bytes == 0) return false;
  return true;
}

TEST(DetectCascadeExports, LoadersTakeTheCompiledTablesWithTheirPartners) {
  if (!Trained()) GTEST_SKIP() << "the detector's tables are not trained yet";
  LUTHidCascade* lut[kPoses] = {};
  LUTHidSparseCascade* sparse[kPoses] = {};
  // A table with a partner is loaded with the partner's finished cascade. The arrays start out
  // null, so going upwards works as long as a partner has a lower pose number than its mirror.
  for (int32_t p = 0; p < kPoses; ++p) {
    const ModelTable l = LutTable(p), s = SparseTable(p);
    lut[p] = fpkf_LoadLUTHidCascade(nullptr, l.partner >= 0 ? lut[l.partner] : nullptr, l.data, 5);
    sparse[p] = fpkf_LoadLUTHidSparseCascade(nullptr, s.partner >= 0 ? sparse[s.partner] : nullptr,
                                             s.data, 5);
    EXPECT_NE(lut[p], nullptr) << "pose " << p;
    EXPECT_NE(sparse[p], nullptr) << "pose " << p;
  }
  const ModelTable mirror = LutTable(2), sparseMirror = SparseTable(2);
  // Has the same bytes at another address. The loader must refuse it, because it recognises tables
  // by their address and not by their content.
  std::vector<uint8_t> copy(LutTable(0).data, LutTable(0).data + LutTable(0).bytes);
  // Addresses the library does not know, a table of the other kind, a mirror without its
  // partner or with another, a normal table with a partner, no scale.
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, nullptr, copy.data(), 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, nullptr, LutTable(0).data + 4, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, nullptr, SparseTable(0).data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidSparseCascade(nullptr, nullptr, LutTable(0).data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, nullptr, mirror.data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, lut[3], mirror.data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, lut[0], LutTable(1).data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidSparseCascade(nullptr, nullptr, sparseMirror.data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidSparseCascade(nullptr, sparse[5], sparseMirror.data, 5), nullptr);
  EXPECT_EQ(fpkf_LoadLUTHidCascade(nullptr, nullptr, LutTable(0).data, 0), nullptr);
  // Freed from the last pose to the first, so a mirror goes before the lower-numbered partner it
  // was loaded with.
  for (int32_t p = kPoses - 1; p >= 0; --p) {
    // The free function takes the address of a void pointer, so the typed pointer is first copied
    // to a local.
    void* block = lut[p];
    fpkf_kfFree(&block, nullptr);
    block = sparse[p];
    fpkf_kfFree(&block, nullptr);
  }
}

// Inverse deviation over the 18 x 18 inset of the window at (x, y), from the pixels.
int32_t DirectInverseDeviation(const std::vector<uint8_t>& image, int32_t side, int32_t x,
                               int32_t y, int shift, int64_t area) {
  // Indices 1 to 18 on both axes cover 324 pixels. With that area, area * squares - sum * sum is
  // the variance times 324 squared: if half the pixels are 0 and half 1, it is 324 * 162 - 162 *
  // 162 = 26244. Full-range pixels can pass 32 bits here, hence the 64-bit sums.
  int64_t sum = 0, squares = 0;
  for (int32_t j = 1; j < 19; ++j)
    for (int32_t i = 1; i < 19; ++i) {
      const int64_t p = image[(y + j) * side + x + i] >> shift;
      sum += p;
      squares += p * p;
    }
  return InverseDeviation(area * squares - sum * sum);
}

std::vector<uint8_t> RandomImage(int32_t side, uint32_t seed) {
  // A fixed seed makes the picture repeatable. The patches add 0, 60 or 120 and the noise at most
  // 39, so the sum never passes 159 and the cast loses nothing.
  std::mt19937 rng(seed);
  std::vector<uint8_t> image(static_cast<size_t>(side) * side);
  // Smooth patches and noise, so that windows differ in deviation.
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x)
      image[y * side + x] = static_cast<uint8_t>(((x / 7 + y / 5) % 3) * 60 + rng() % 40);
  return image;
}

// The frontal LUT cascade bound to halved-pixel integrals of `pitch` entries a row.
struct LutSetUp {
  // The integrals and their headers are members, so they live as long as the cascade that is bound
  // to them.
  LUTHidCascade* cascade = nullptr;
  // Stays zero throughout: the constructor fills just the 16-bit sums and the squares.
  std::vector<int32_t> sum = std::vector<int32_t>(51 * 51);
  std::vector<uint16_t> sum16;
  std::vector<uint32_t> sq;
  ImageHeader sumImage, sqImage, sum16Image;
  LutSetUp(const std::vector<uint8_t>& image, int32_t side, int32_t pitch)
      : sum16(static_cast<size_t>(pitch) * (side + 3)),
        sq(static_cast<size_t>(pitch) * (side + 3)) {
    cascade = fpkf_LoadLUTHidCascade(nullptr, nullptr, LutTable(0).data, 5);
    // Steps are in bytes, so the same pitch becomes 2 * pitch for the 16-bit sums and 4 * pitch
    // for the squares.
    ikfIntegralImage_8u16u_32s_C1R_FD(image.data(), side, sum16.data(), 2 * pitch, sq.data(),
                                      4 * pitch, side, side);
    // Integrals have one more row than the image, hence side + 1 in the headers below; the buffers
    // hold two rows beyond that.
    sumImage = Header(sum.data(), 51, 51, kS32, 51 * 4);
    sqImage = Header(sq.data(), pitch, side + 1, kS32, 4 * pitch);
    sum16Image = Header(sum16.data(), pitch, side + 1, kU16, 2 * pitch);
    fpkf_kfInitialCascade(cascade, &sumImage, &sqImage, &sum16Image);
  }
  ~LutSetUp() {
    void* block = cascade;
    fpkf_kfFree(&block, nullptr);
  }
};

TEST(DetectCascadeExports, InverseDeviationsOfHalvedPixels) {
  if (!Trained()) GTEST_SKIP() << "the detector's tables are not trained yet";
  constexpr int32_t kSide = 60;
  const std::vector<uint8_t> image = RandomImage(kSide, 3);
  struct Case {
    int32_t pitch;
    int rowShift;
    void (*fill)(LUTHidCascade*, MInt32, MUInt32*, MInt32);
  };
  // The pitch is 1 << rowShift, so x + (y << rowShift) is also the entry's offset in the integral:
  // with pitch 512, x = 5 and y = 3 give 5 + 1536 = 1541.
  for (const Case& c : {Case{512, 9, ComputeInvVar_FD}, Case{256, 8, ComputeInvVar_FT}}) {
    LutSetUp set(image, kSide, c.pitch);
    ASSERT_NE(set.cascade, nullptr);
    std::vector<uint32_t> entries;
    for (uint32_t y = 0; y + 20 <= kSide; y += 3)
      for (uint32_t x = 0; x + 20 <= kSide; x += 5)
        entries.insert(entries.end(), {x + (y << c.rowShift), 7});
    // A window whose corners fall below the integrals reads nothing.
    entries.insert(entries.end(), {static_cast<uint32_t>(kSide - 10) << c.rowShift, 7});
    // The count is in pairs, not in array elements.
    c.fill(set.cascade, 0, entries.data(), static_cast<MInt32>(entries.size() / 2));
    // Stops before the last pair, because the window outside the image has no direct value to
    // compare with.
    for (size_t i = 0; i + 2 < entries.size(); i += 2) {
      const int32_t x = entries[i] & ((1 << c.rowShift) - 1), y = entries[i] >> c.rowShift;
      // The shift of 1 halves the pixels as the integrals do.
      EXPECT_EQ(static_cast<int32_t>(entries[i + 1]),
                DirectInverseDeviation(image, kSide, x, y, 1, 324))
          << "pitch " << c.pitch << " at " << x << "," << y;
    }
    EXPECT_EQ(entries.back(), 0u);
  }
}

// A drawn face in the middle of a 64 x 64 image, with a little texture: windows over it
// pass some or all stages of the frontal sparse cascade, so that the margins count.
std::vector<uint8_t> DrawnFace() {
  constexpr int32_t kSide = 64;
  std::vector<uint8_t> image(kSide * kSide);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      // An ellipse around (32, 34), 10 wide and 12 high from the centre, at 150 on a background of
      // 70.
      const double fx = (x - 32) / 10.0, fy = (y - 34) / 12.0;
      double v = fx * fx + fy * fy > 1 ? 70 : 150;
      const auto darken = [&](double cx, double cy, double r, double by) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) v -= by;
      };
      darken(27.6, 28.4, 2.2, 90);  // eyes
      darken(36.4, 28.4, 2.2, 90);
      if (y >= 37 && y <= 38 && x >= 29 && x <= 35) v -= 60;  // mouth
      if (y >= 25 && y <= 26 && ((x >= 25 && x <= 30) || (x >= 34 && x <= 39))) v -= 50;
      // The darkest base value is 70 - 50 = 20, where a brow reaches outside the ellipse, and the
      // brightest result is 150 + 8 = 158, so the cast stays in range.
      image[y * kSide + x] = static_cast<uint8_t>(v + (x * 7 + y * 13) % 9);
    }
  return image;
}

// Four level images of side `side` one after another, as the engine builds them.
std::vector<uint8_t> Levels(const std::vector<uint8_t>& image, int32_t side) {
  // Level k starts k * side * side bytes in; a side of 64 gives 0, 4096, 8192 and 12288.
  std::vector<uint8_t> levels(4 * static_cast<size_t>(side) * side);
  std::copy(image.begin(), image.end(), levels.begin());
  std::vector<uint16_t> sum((side + 3) * 512);
  LevelIntegral(image.data(), side, side, side, sum.data(), 512, nullptr, 0);
  // Levels 1 to 3 are all averaged from the integral of the original image, not from one another.
  for (int k = 1; k <= 3; ++k)
    BoxMeans(levels.data() + k * side * side, side, sum.data(), 512, side, side, k);
  return levels;
}

TEST(DetectCascadeExports, OlderSparseSetUpAndEvaluatorsAgreeWithTheEngines) {
  if (!Trained()) GTEST_SKIP() << "the detector's tables are not trained yet";
  constexpr int32_t kSide = 64;
  const std::vector<uint8_t> image = DrawnFace();
  std::vector<uint8_t> levels = Levels(image, kSide);
  // The 16-bit integral and the squares, 256 entries a row; the second set's sums at their
  // own width.
  std::vector<uint16_t> sum16(256 * (kSide + 3)), sum(65 * 65 + 512);
  std::vector<uint32_t> sq(256 * (kSide + 3));
  LevelIntegral(image.data(), kSide, kSide, kSide, sum16.data(), 256, sq.data(), 256);
  LevelIntegral(image.data(), kSide, kSide, kSide, sum.data(), 65, nullptr, 0);
  ImageHeader sum16Image = Header(sum16.data(), 256, kSide + 1, kU16, 512);
  // This set is packed: 65 entries a row, two bytes each, so 130 bytes, against 512 for the set
  // with 256 entries.
  ImageHeader sumImage = Header(sum.data(), 65, 65, kU16, 130);
  ImageHeader sqImage = Header(sq.data(), 256, kSide + 1, kS32, 1024);
  ImageHeader level[4], *levelSet[4];
  for (int k = 0; k < 4; ++k) {
    level[k] = Header(levels.data() + k * kSide * kSide, kSide, kSide, kU8, kSide);
    levelSet[k] = &level[k];
  }
  const ModelTable table = SparseTable(kFrontal);
  LUTHidSparseCascade* c = fpkf_LoadLUTHidSparseCascade(nullptr, nullptr, table.data, 5);
  ASSERT_NE(c, nullptr);
  fpkf_InitialSparseCascade(c, &sumImage, &sqImage, &sum16Image, levelSet, levelSet);

  // The engine's cascade over the same levels.
  std::vector<uint64_t> block(SparseCascadeBytes(table.data, table.bytes, nullptr, 5) / 8 + 1);
  // The cascade is built inside the block, so the block must outlive it and there is nothing to
  // free separately.
  SparseCascade* own = BuildSparseCascade(block.data(), static_cast<uint32_t>(block.size() * 8),
                                          table.data, table.bytes, nullptr, 5);
  ASSERT_NE(own, nullptr);
  // Offsets for four levels 4096 bytes apart with 64 bytes a row, the layout that Levels produces.
  SetUpSparseOffsets(own, {kSide * kSide, {kSide, kSide, kSide, kSide}});

  int passed = 0;
  // Window corners run from 0 to 44 on both axes, so four rotations give 45 * 45 * 4 = 8100
  // comparisons per evaluator.
  for (int32_t y = 0; y + 20 <= kSide; ++y)
    for (int32_t x = 0; x + 20 <= kSide; ++x) {
      const int32_t invSD = DirectInverseDeviation(image, kSide, x, y, 0, 324);
      MUInt32 entry[2] = {static_cast<MUInt32>(x + (y << 8)), 0};
      fpkf_ComputeSparseInvVar(c, 4, entry, 1);
      // Settled before the evaluators run, so a later mismatch points at the stages and not at the
      // deviation.
      ASSERT_EQ(static_cast<int32_t>(entry[1]), invSD) << x << "," << y;
      const uint8_t* window = levels.data() + y * kSide + x;
      // The exported functions count rotations from 1 and RunSparseStages from 0, hence rotation -
      // 1 below.
      for (int32_t rotation = 1; rotation <= 4; ++rotation) {
        int32_t expected = 0, got = 0;
        // Varies the starting stage from 0 to 3 across windows and rotations: x = 3, y = 5 and
        // rotation 2 give 10 % 4 = 2.
        const int32_t first = (x + y + rotation) % 4;
        const int32_t result =
            RunSparseStages(*own, window, invSD, rotation - 1, first, own->stageCount, &expected);
        EXPECT_EQ(fpkf_runSparseClassifier(c, entry, rotation, &got, first), result);
        EXPECT_EQ(got, expected);
        // The other two evaluators take no starting stage, so they are compared with a run from
        // stage 0.
        const int32_t whole =
            RunSparseStages(*own, window, invSD, rotation - 1, 0, own->stageCount, &expected);
        EXPECT_EQ(fpkf_kfRunLUTSparseClassifierCascade(c, x, y, rotation, &got), whole);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(fpkf_kfRunLUTSparseClassifierCascade_32shift(c, x, y, rotation, &got), whole);
        EXPECT_EQ(got, expected);
        passed += whole > 0 || whole < -3;
      }
    }
  // Keeps the test from passing on a picture whose results all lie between -3 and 0, where the
  // comparison would say little.
  EXPECT_GT(passed, 20);
  // Windows past the levels are not read.
  int32_t confidence = 5;
  // x = 45 would end the window at column 65 of 64. The result is 0, and the confidence is reset
  // rather than left at 5.
  EXPECT_EQ(fpkf_kfRunLUTSparseClassifierCascade(c, kSide - 19, 0, 1, &confidence), 0);
  EXPECT_EQ(confidence, 0);

  // Levels too large for 16-bit offsets leave the earlier set-up in place.
  constexpr int32_t kLarge = 160;
  std::vector<uint8_t> large(4 * kLarge * kLarge, 1);
  ImageHeader big[4], *bigSet[4];
  for (int k = 0; k < 4; ++k) {
    big[k] = Header(large.data() + k * kLarge * kLarge, kLarge, kLarge, kU8, kLarge);
    bigSet[k] = &big[k];
  }
  // Just the last argument is too large; the rest is as in the first set-up.
  fpkf_InitialSparseCascade(c, &sumImage, &sqImage, &sum16Image, levelSet, bigSet);
  // The window at x = 3, y = 5 on the 256-entry pitch, 1283 in all. On the 64-byte level the same
  // window starts at 5 * 64 + 3.
  MUInt32 entry[2] = {3 + (5 << 8), 0};
  fpkf_ComputeSparseInvVar(c, 4, entry, 1);
  int32_t before = 0, after = 0;
  const int32_t result =
      RunSparseStages(*own, levels.data() + 5 * kSide + 3, static_cast<int32_t>(entry[1]), 0, 0,
                      own->stageCount, &before);
  // Agreement with the engine's cascade on the small levels shows that the refused set-up changed
  // no offsets.
  EXPECT_EQ(fpkf_runSparseClassifier(c, entry, 1, &after, 0), result);
  EXPECT_EQ(after, before);
  void* freed = c;
  fpkf_kfFree(&freed, nullptr);
}

}  // namespace
}  // namespace portrix::detect
