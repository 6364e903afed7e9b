// The exported glasses cascade, integral and levels against the engine's own search path and
// a direct computation.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engines/base/integral_image.h"
#include "engines/glasses/exported_cascade.h"
#include "engines/glasses/eye_band.h"
#include "engines/glasses/glasses_cascade.h"
#include "engines/glasses/model_table.h"
#include "portrix/glasses_detector.h"

namespace portrix::glasses {
namespace {

// The low bits give the bits per entry and the top bit marks signed entries, so kS16 and kS32 are
// negative as MInt32. The sums also bind under plain 16, which the binding test uses.
constexpr MInt32 kS16 = MInt32(0x80000010u), kS32 = MInt32(0x80000020u), kS64 = 64;

// The step is in bytes, whatever the entry size. The header only points at the data, so the buffer
// behind it must outlive it.
ImageHeader Header(void* data, int32_t width, int32_t height, MInt32 depth, int32_t step) {
  return {28, width, height, depth, 1, step, static_cast<MUInt8*>(data)};
}

// The images of the engine's pass: four levels in one piece, the 16-bit integral with its two
// spare rows, and the squares.
struct BandImages {
  // The sums start as 0xBEEF so that entries no call has written can be told apart. The headers
  // point into this object's own vectors and members, so use it where it was built: a copy's
  // pointers would still lead to the source.
  explicit BandImages(MInt32 squaresDepth = kS32)
      : pixels(4 * kLevelBytes),
        sums(34 * 22, 0xBEEF),
        squares(34 * 20 * (squaresDepth == kS64 ? 2 : 1)) {
    // The levels lie kLevelBytes apart (32 x 19 = 608), because the binding refuses levels that do
    // not follow one another.
    for (int k = 0; k < 4; ++k) level[k] = Header(pixels.data() + k * kLevelBytes, 32, 19, 8, 32);
    // A 32 x 19 level needs 33 x 20 entries. The step of 68 bytes is 34 entries, so each row ends
    // in one spare entry, and rows 20 and 21 are spare too.
    sum = Header(sums.data(), 33, 22, kS16, 68);
    const int32_t bytes = squaresDepth == kS64 ? 8 : 4;
    // 32-bit squares take 136 bytes a row, with one spare entry as in the sums; 64-bit squares
    // take 264 bytes with no padding, which the flat copy in Build relies on.
    sq = Header(squares.data(), 33, 20, squaresDepth, 33 * bytes + (bytes == 4 ? 4 : 0));
    for (int k = 0; k < 4; ++k) levels[k] = &level[k];
  }
  // Integral of level 0, then levels 1 to 3, through the exported calls.
  void Build() {
    // With 64-bit squares this call gets a null pointer and writes only the sums, since its output
    // is 32-bit entries.
    KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE(pixels.data(), 32, sums.data(), sum.step,
                                               sq.depth == kS32 ? squares.data() : nullptr, sq.step,
                                               32, 19);
    if (sq.depth == kS64) {
      // Low words of 64-bit entries; the high words stay as they were.
      std::vector<uint32_t> low(33 * 20);
      KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE(pixels.data(), 32, sums.data(), sum.step,
                                                 low.data(), 33 * 4, 32, 19);
      // Entry i covers words 2i and 2i + 1, low word first as on a little-endian machine. Entry
      // (1, 0) is i = 33, word 66, byte 264, which is one step of the 64-bit image.
      for (int32_t i = 0; i < 33 * 20; ++i) squares[size_t(i) * 2] = low[size_t(i)];
    }
    // The levels are computed from the sums, so this must come after the integral. Calling Build
    // again after changing level 0 refreshes everything in place, and a cascade bound to these
    // images stays bound.
    for (int32_t l = 1; l <= 3; ++l)
      KVGD_ComputeimgpyramidbasedonIntegral(&level[l], &sum, 32, 19, l, 0, 0);
  }
  std::vector<uint8_t> pixels;
  std::vector<uint16_t> sums;
  std::vector<uint32_t> squares;
  ImageHeader level[4], sum, sq;
  ImageHeader* levels[4];
};

// Totals over the stages, to compare with what the loader reports. bytes is the offset just past
// the last stage, so it equals the table's size only if the walk stayed in step with the format.
struct TableShape {
  int32_t stages = 0, weak = 0, pairs = 0;
  uint32_t bytes = 0;
};

// Walks the table format directly: header, then per stage its record, points, {a, b} pairs
// and score tables.
TableShape Walk(const uint8_t* table) {
  // Copies the four bytes instead of casting the pointer, as the byte table promises no alignment.
  auto i32 = [table](uint32_t at) {
    int32_t v;
    std::memcpy(&v, table + at, 4);
    return v;
  };
  TableShape shape;
  shape.stages = i32(4);
  shape.bytes = 16;
  for (int32_t s = 0; s < shape.stages; ++s) {
    const int32_t n = i32(shape.bytes);
    int32_t p = 0;
    // The four counts at offset 8 are of features made of 1, 2, 3 and 4 pairs. Counts 2, 1, 0, 1
    // give 2 + 2 + 0 + 4 = 8 pairs.
    for (int k = 0; k < 4; ++k) p += (k + 1) * i32(shape.bytes + 8 + 4 * uint32_t(k));
    shape.weak += n;
    shape.pairs += p;
    // A stage takes 24 bytes of record, 4 per pair (two 16-bit points) and 104 per weak
    // classifier. With 4 weak classifiers and 8 pairs that is 24 + 32 + 416 = 472 bytes to the
    // next stage.
    shape.bytes += uint32_t(24 + 4 * p + 104 * n);
  }
  return shape;
}

// For the tests that need the compiled table. The integral and level tests below use plain TEST,
// so they run even when the table is empty.
class GlassesCascadeExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies may take a filled table for
    // granted.
    if (GlassesTable().size == 0) GTEST_SKIP() << "the glasses table is not trained yet";
  }
};

TEST_F(GlassesCascadeExports, LoaderReadsTheWholeCompiledTableAndNothingElse) {
  const ModelBytes own = GlassesTable();
  const TableShape shape = Walk(kfGlassModelTable);
  // Equality means the last stage ends exactly at the end of the table, with no bytes left over
  // and none missing.
  EXPECT_EQ(shape.bytes, own.size);
  GDSparseCascade* c = KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->cascade->stageCount, shape.stages);
  int32_t weak = 0;
  for (int32_t s = 0; s < c->cascade->stageCount; ++s) weak += c->cascade->stages[s].weakCount;
  EXPECT_EQ(weak, shape.weak);
  EXPECT_EQ(c->cascade->pointTotal, 2 * shape.pairs);
  EXPECT_EQ(c->cascade->windowWidth, 29);
  EXPECT_EQ(c->cascade->windowHeight, 16);
  EXPECT_EQ(c->scaleAreas[0], 729);
  // Free takes the address of the handle and sets it to null, which is what makes a second call on
  // the same handle harmless.
  KVGD_FreeLUTHidSparseCascade(nullptr, &c);
  EXPECT_EQ(c, nullptr);
  // Sides trunc(1.2^k x 27 + 0.5), largest first.
  c = KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 3);
  ASSERT_NE(c, nullptr);
  // 27 x 1.44 + 0.5 = 39.38 gives 39, and 27 x 1.2 + 0.5 = 32.9 gives 32. The areas run against k,
  // so the unscaled 27 comes last.
  EXPECT_EQ(c->scaleAreas[0], 39 * 39);
  EXPECT_EQ(c->scaleAreas[1], 32 * 32);
  EXPECT_EQ(c->scaleAreas[2], 27 * 27);
  // A copy, an address inside the table, a shared cascade (the table is no mirror), no or too
  // many scales.
  std::vector<uint8_t> copy(own.data, own.data + own.size);
  // The copy has the same bytes and is still refused: the loader goes by the table's address, not
  // its content.
  EXPECT_EQ(KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, copy.data(), 1), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable + 16, 1), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidSparseCascade(nullptr, c, kfGlassModelTable, 1), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 0), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 17), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, nullptr, 1), nullptr);
  // The first call clears c, the second meets a null handle, and the third gets no handle at all;
  // the last two must do nothing.
  KVGD_FreeLUTHidSparseCascade(nullptr, &c);
  KVGD_FreeLUTHidSparseCascade(nullptr, &c);
  KVGD_FreeLUTHidSparseCascade(nullptr, nullptr);
}

TEST_F(GlassesCascadeExports, BindingPlacesThePointsInTheCallersLevels) {
  GDSparseCascade* c = KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 1);
  ASSERT_NE(c, nullptr);
  const SparseCascade& cascade = *c->cascade;
  // Recomputes each point's offset from its packed form. An ASSERT here leaves only the lambda,
  // not the test around it.
  auto expectOffsets = [&cascade](int32_t levelBytes, int32_t step) {
    for (int32_t s = 0; s < cascade.stageCount; ++s) {
      const SparseStage& stage = cascade.stages[s];
      int32_t points = 0;
      for (int k = 0; k < 4; ++k) points += 2 * (k + 1) * stage.pairCount[k];
      for (int32_t i = 0; i < points; ++i) {
        // Bits 0 to 4 are x, bits 5 to 9 are y and the rest is the level. With levels 880 bytes
        // apart and a step of 44, 0x0C25 gives 5 + 44 + 2,640 = 2,689.
        const uint16_t p = stage.points[i];
        ASSERT_EQ(stage.pairOffsets[0][i],
                  (p & 31) + ((p >> 5) & 31) * step + levelBytes * (p >> 10))
            << "stage " << s << " point " << i;
      }
    }
  };
  // Levels 40 wide with rows 44 bytes apart, 20 rows: the offsets follow.
  std::vector<uint8_t> wide(4 * 44 * 20, 7);
  // This layout differs from the band's in width, step and level size, so offsets fixed for 32 x
  // 19 levels would show up as wrong.
  ImageHeader level[4];
  ImageHeader* levels[4];
  for (int k = 0; k < 4; ++k) {
    level[k] = Header(wide.data() + k * 44 * 20, 40, 20, 8, 44);
    levels[k] = &level[k];
  }
  std::vector<uint16_t> sums(42 * 21);
  std::vector<uint32_t> squares(41 * 21);
  ImageHeader sum = Header(sums.data(), 41, 21, 16, 84);
  ImageHeader sq = Header(squares.data(), 41, 21, kS32, 164);
  KVGD_InitialSparseCascade(c, &sum, &sq, levels);
  ASSERT_TRUE(c->bound);
  expectOffsets(44 * 20, 44);
  // Refused bindings change nothing: levels not one after another, an integral no larger than
  // the level, a 32-bit sum image, no squares.
  ImageHeader moved = level[2];
  // One byte off is enough to break the run of levels.
  moved.data += 1;
  ImageHeader* apart[4] = {&level[0], &level[1], &moved, &level[3]};
  // 40 entries for a level 40 wide: an integral needs one more column than its image.
  ImageHeader small = Header(sums.data(), 40, 21, 16, 84);
  ImageHeader sum32 = Header(squares.data(), 41, 21, kS32, 164);
  BandImages band;
  KVGD_InitialSparseCascade(c, &band.sum, &band.sq, apart);
  KVGD_InitialSparseCascade(c, &small, &sq, levels);
  KVGD_InitialSparseCascade(c, &sum32, &sq, levels);
  // The band images would bind if complete, as they do at the end of this test, so only the null
  // argument can cause these refusals. Had one been accepted, the offsets would have moved to a
  // step of 32.
  KVGD_InitialSparseCascade(c, &band.sum, nullptr, band.levels);
  KVGD_InitialSparseCascade(c, &band.sum, &band.sq, nullptr);
  KVGD_InitialSparseCascade(nullptr, &band.sum, &band.sq, band.levels);
  expectOffsets(44 * 20, 44);
  EXPECT_EQ(c->levels[0].width, 40);
  // The band's own layout: point 0x0C25 (x 5, y 1, level 3) would sit at 5 + 32 + 1,824.
  KVGD_InitialSparseCascade(c, &band.sum, &band.sq, band.levels);
  // Binding again replaces the earlier offsets, so one cascade can move between layouts without
  // being reloaded.
  expectOffsets(kLevelBytes, 32);
  KVGD_FreeLUTHidSparseCascade(nullptr, &c);
}

// Bands the runner must agree on: noise, gradients with noise, bright and dark, hard edges
// and uniform.
std::vector<std::vector<uint8_t>> Bands() {
  // The fixed seed gives the same bands on every call, so both depths of squares are tried on the
  // same pixels.
  std::mt19937 rng(13);
  std::vector<std::vector<uint8_t>> bands;
  for (int b = 0; b < 48; ++b) {
    std::vector<uint8_t> band(kLevelBytes);
    const int kind = b % 6;
    const int32_t base = int32_t(rng() % 256), spread = 1 + int32_t(rng() % 64);
    for (int32_t y = 0; y < 19; ++y)
      for (int32_t x = 0; x < 32; ++x) {
        int32_t v = 0;
        // Drawn for every pixel, even where the kind ignores it. A spread of 64 gives -32 to 31.
        const int32_t noise = int32_t(rng() % uint32_t(spread)) - spread / 2;
        switch (kind) {
          case 0:
            v = int32_t(rng() % 256);
            break;
          case 1:
            // The horizontal slope runs from 0 to 4 over the bands of this kind; b % 3 is 1 for
            // each of them, so the vertical slope stays 1.
            v = base + (x - 16) * (b % 5) + (y - 9) * (b % 3) + noise;
            break;
          case 2:
            v = 245 + noise / 8;
            break;  // both inset halves near the 16-bit limit
          case 3:
            // A checkerboard with cells 3 rows high. b is odd here, so b % 4 is 1 or 3 and the
            // cells are 3 or 5 columns wide.
            v = (x / (2 + b % 4) + y / 3) % 2 ? 255 : 0;
            break;
          case 4:
            // The condition equals (x - 16)² + (y - 8)² < 104: a disc of radius about 10 around
            // (16, 8), 130 darker than its surroundings before noise and clamping.
            v = base + ((x - 8) * (x - 24) + (y - 8) * (y - 8) < 40 ? -90 : 40) + noise;
            break;
          default:
            v = base;
            break;
        }
        // Clamped before narrowing, as the cast alone would wrap 300 to 44.
        band[size_t(y * 32 + x)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    bands.push_back(band);
  }
  return bands;
}

TEST_F(GlassesCascadeExports, RunnerGivesTheEnginesAnswerOnEveryWindow) {
  for (MInt32 depth : {kS32, kS64}) {
    GDSparseCascade* c = KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 1);
    ASSERT_NE(c, nullptr);
    BandImages images(depth);
    // Bound once, before any pixels are set. The loop then rewrites the same buffers, so the
    // binding must follow their current content.
    KVGD_InitialSparseCascade(c, &images.sum, &images.sq, images.levels);
    ASSERT_TRUE(c->bound);
    const SparseCascade& cascade = *c->cascade;
    int passed = 0, failedLate = 0, flat = 0;
    for (const std::vector<uint8_t>& band : Bands()) {
      // The engine's pass: exact 32-bit integrals, its level maker and runner.
      uint8_t levels[4 * kLevelBytes];
      int32_t sum[33 * 20];
      uint32_t sq[33 * 20];
      std::memcpy(levels, band.data(), kLevelBytes);
      SmallIntegral(levels, 32, 32, 19, sum, 33, sq, 33);
      for (int32_t l = 1; l <= 3; ++l)
        BoxMeanLevel(levels + l * kLevelBytes, 32, sum, 33, 32, 19, l);
      std::memcpy(images.pixels.data(), band.data(), kLevelBytes);
      images.Build();
      // Compares the pyramids first, so that a difference between the runners further down cannot
      // come from their input.
      ASSERT_EQ(std::memcmp(images.pixels.data(), levels, sizeof levels), 0);
      // A 29 x 16 window fits a 32 x 19 band at x 0 to 3 and y 0 to 3, so each band gives 16
      // windows.
      for (int32_t y = 0; y + 16 <= 19; ++y)
        for (int32_t x = 0; x + 29 <= 32; ++x) {
          // Different start values, so a confidence that neither runner writes fails the
          // comparison instead of matching.
          int32_t want = -1, got = -2;
          const int32_t r = RunGlassesCascade(cascade, levels, sum, sq, 33, x, y, &want);
          ASSERT_EQ(KVGD_kfRunLUTSparseClassifierCascade(c, x, y, 1, &got), r) << x << "," << y;
          ASSERT_EQ(got, want) << x << "," << y;
          passed += r == 1;
          failedLate += r < 0;
          // Counts passes with confidence 0, as uniform windows give. Requiring passed > flat
          // below demands at least one pass with another confidence.
          flat += r == 1 && got == 0;
        }
    }
    // The bands reach deep stages, pass and fail, so equal answers say something.
    EXPECT_GT(passed, flat);
    EXPECT_GT(failedLate, 0);
    // A uniform band (the last kind) passes every window with confidence 0.
    std::memset(images.pixels.data(), 140, kLevelBytes);
    images.Build();
    for (int32_t y = 0; y + 16 <= 19; ++y)
      for (int32_t x = 0; x + 29 <= 32; ++x) {
        int32_t confidence = -1;
        EXPECT_EQ(KVGD_kfRunLUTSparseClassifierCascade(c, x, y, 1, &confidence), 1);
        EXPECT_EQ(confidence, 0);
      }
    // Windows outside level 0 and other variants are refused with confidence 0.
    const int32_t refused[][3] = {{-1, 0, 1}, {4, 0, 1}, {0, 4, 1},
                                  {0, -1, 1}, {0, 0, 0}, {0, 0, 2}};
    for (const auto& r : refused) {
      int32_t confidence = -1;
      EXPECT_EQ(KVGD_kfRunLUTSparseClassifierCascade(c, r[0], r[1], r[2], &confidence), 0);
      EXPECT_EQ(confidence, 0);
    }
    EXPECT_EQ(KVGD_kfRunLUTSparseClassifierCascade(c, 0, 0, 1, nullptr), 0);
    KVGD_FreeLUTHidSparseCascade(nullptr, &c);
  }
  // An unbound cascade reads nothing.
  GDSparseCascade* c = KVGD_LoadLUTHidSparseCascade(nullptr, nullptr, kfGlassModelTable, 1);
  int32_t confidence = -1;
  EXPECT_EQ(KVGD_kfRunLUTSparseClassifierCascade(c, 0, 0, 1, &confidence), 0);
  EXPECT_EQ(confidence, 0);
  EXPECT_EQ(KVGD_kfRunLUTSparseClassifierCascade(nullptr, 0, 0, 1, &confidence), 0);
  KVGD_FreeLUTHidSparseCascade(nullptr, &c);
}

}  // namespace
}  // namespace portrix::glasses

namespace portrix::glasses {
namespace {

// Integral entry (y, x) of a width-wide image, exact.
int64_t DirectSum(const std::vector<uint8_t>& image, int32_t width, int32_t y, int32_t x,
                  bool squares) {
  // Sums the rows above y and the columns left of x, so row 0 and column 0 are 0. 64 bits keep the
  // total exact, and callers cut it to the width they compare.
  int64_t total = 0;
  for (int32_t j = 0; j < y; ++j)
    for (int32_t i = 0; i < x; ++i) {
      const int64_t p = image[size_t(j * width + i)];
      total += squares ? p * p : p;
    }
  return total;
}

TEST(GlassesBandExports, IntegralIsTheSumsModulo16Bits) {
  std::mt19937 rng(5);
  // 255 gives the largest sums a band can reach; -1 asks for random pixels.
  for (int32_t fill : {255, -1}) {
    std::vector<uint8_t> band(kLevelBytes);
    for (uint8_t& p : band) p = uint8_t(fill >= 0 ? fill : int32_t(rng() % 256));
    BandImages images;
    std::memcpy(images.pixels.data(), band.data(), kLevelBytes);
    images.Build();
    for (int32_t y = 0; y <= 19; ++y)
      for (int32_t x = 0; x <= 32; ++x) {
        // The index uses 34 entries a row, the step of the buffer, not the 33 that hold values.
        ASSERT_EQ(images.sums[size_t(y * 34 + x)], uint16_t(DirectSum(band, 32, y, x, false)))
            << y << "," << x;
        ASSERT_EQ(images.squares[size_t(y * 34 + x)], uint32_t(DirectSum(band, 32, y, x, true)))
            << y << "," << x;
      }
    if (fill == 255) {
      // 608 pixels x 255 = 155,040, less 2 x 65,536, leaves 23,968. The squares, 608 x 65,025,
      // still fit in 32 bits.
      EXPECT_EQ(images.sums[19 * 34 + 32], 23968);  // 155,040 mod 65,536
      EXPECT_EQ(images.squares[19 * 34 + 32], 39535200u);
    }
    // The sums' spare rows are not written.
    for (size_t i = 20 * 34; i < images.sums.size(); ++i) ASSERT_EQ(images.sums[i], 0xBEEF);
  }
  // Steps that do not hold a row of entries, a source wider than 511, null images: nothing.
  std::vector<uint8_t> wide(512 * 2, 1);
  std::vector<uint16_t> sums(513 * 3, 0xBEEF);
  std::vector<uint32_t> squares(513 * 3, 7);
  struct Case {
    const uint8_t* src;
    int32_t srcStep;
    uint16_t* sum;
    int32_t sumStep;
    uint32_t* sq;
    int32_t sqStep, width;
  };
  // Each case breaks one condition. The first has steps that fit 513 entries, so only its width is
  // at fault; the sum step of 67 is long enough for 33 entries but not a whole number of them.
  const Case refused[] = {
      {wide.data(), 512, sums.data(), 1026, squares.data(), 2052, 512},
      {wide.data(), 31, sums.data(), 66, squares.data(), 132, 32},
      {wide.data(), 32, sums.data(), 64, squares.data(), 132, 32},
      {wide.data(), 32, sums.data(), 67, squares.data(), 132, 32},
      {wide.data(), 32, sums.data(), 66, squares.data(), 128, 32},
      {nullptr, 32, sums.data(), 66, squares.data(), 132, 32},
      {wide.data(), 32, nullptr, 66, squares.data(), 132, 32},
  };
  for (const Case& r : refused) {
    KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE(r.src, r.srcStep, r.sum, r.sumStep, r.sq, r.sqStep,
                                               r.width, 2);
    // Entry 0 shows whether anything was written, since an accepted call sets it to 0.
    ASSERT_EQ(sums[0], 0xBEEF);
    ASSERT_EQ(squares[0], 7u);
  }
  // Null squares are allowed, unlike a null source or sum, and their step of 0 is then accepted.
  // Two rows of 32 ones make the last sum 64.
  KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE(wide.data(), 32, sums.data(), 66, nullptr, 0, 32, 2);
  EXPECT_EQ(sums[2 * 33 + 32], 64);
  EXPECT_EQ(squares[0], 7u);
}

// Level pixel (x, y) of a width x height region at (column, row) of an image `stride` wide,
// from the entries modulo 2^16 as the level operation takes them.
int32_t DirectLevel(const std::vector<uint8_t>& image, int32_t stride, int32_t column, int32_t row,
                    int32_t width, int32_t height, int32_t level, int32_t x, int32_t y) {
  const int32_t f = 1 << level;
  // The box is cut at the region's own right and bottom edges, even where the image goes on beyond
  // them.
  const int32_t right = x + f > width ? width : x + f, bottom = y + f > height ? height : y + f;
  int64_t exact = 0;
  for (int32_t j = y; j < bottom; ++j)
    for (int32_t i = x; i < right; ++i) exact += image[size_t((row + j) * stride + column + i)];
  // A whole box sums to at most 64 x 255 = 16,320, so the wrap of the 16-bit entries cannot change
  // its mean and the exact sum serves.
  if (right == x + f && bottom == y + f) return int32_t(exact / (f * f)) & 255;
  auto entry = [&](int32_t j, int32_t i) {
    return int32_t(uint16_t(DirectSum(image, stride, row + j, column + i, false)));
  };
  // At a cut box the wrap is kept, as int32_t does not reduce the difference modulo 2^16. If a 4 x
  // 3 box of 250 has only its bottom right entry wrapped once, d is 3,000 - 65,536 = -62,536;
  // divided by 12 that is -5,211, and & 255 makes it 165, not 250.
  const int32_t d = entry(bottom, right) - entry(y, right) - entry(bottom, x) + entry(y, x);
  return (d / ((right - x) * (bottom - y))) & 255;
}

TEST(GlassesBandExports, LevelsAreBoxMeansOfTheIntegral) {
  std::mt19937 rng(8);
  for (int32_t fill : {60, 250, -1}) {
    std::vector<uint8_t> band(kLevelBytes);
    for (uint8_t& p : band)
      p = uint8_t(fill >= 0 ? fill - int32_t(rng() % 4) * (fill > 200) : int32_t(rng() % 256));
    BandImages images;
    std::memcpy(images.pixels.data(), band.data(), kLevelBytes);
    images.Build();
    for (int32_t l = 1; l <= 3; ++l)
      for (int32_t y = 0; y < 19; ++y)
        for (int32_t x = 0; x < 32; ++x) {
          const int32_t got = images.pixels[size_t(l * kLevelBytes + y * 32 + x)];
          ASSERT_EQ(got, DirectLevel(band, 32, 0, 0, 32, 19, l, x, y))
              << "level " << l << " at " << x << "," << y;
          // 608 x 60 = 36,480 stays below 65,536, so nothing wraps and even the cut boxes must
          // give exactly 60.
          if (fill == 60) {
            ASSERT_EQ(got, 60);
          }
        }
    // A 20 x 12 region at column 5, row 3 of the band.
    std::vector<uint8_t> out(20 * 12, 1);
    ImageHeader destination = Header(out.data(), 20, 12, 8, 20);
    // The region ends at column 25 and row 15, inside the band, so this checks that boxes are cut
    // at the region's edge and not at the band's.
    KVGD_ComputeimgpyramidbasedonIntegral(&destination, &images.sum, 20, 12, 2, 5, 3);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 20; ++x)
        ASSERT_EQ(out[size_t(y * 20 + x)], DirectLevel(band, 32, 5, 3, 20, 12, 2, x, y))
            << x << "," << y;
  }
  // Refused: level 0 or 4, a region past the integral, a destination too small, a 32-bit sum.
  BandImages images;
  // Filled with 1 to show any write: these sums are never built, and box differences of their
  // equal entries would give 0.
  std::vector<uint8_t> out(32 * 19, 1);
  ImageHeader destination = Header(out.data(), 32, 19, 8, 32);
  ImageHeader small = Header(out.data(), 31, 19, 8, 32);
  ImageHeader sum32 = Header(images.squares.data(), 33, 20, kS32, 136);
  KVGD_ComputeimgpyramidbasedonIntegral(&destination, &images.sum, 32, 19, 0, 0, 0);
  KVGD_ComputeimgpyramidbasedonIntegral(&destination, &images.sum, 32, 19, 4, 0, 0);
  // Column 1 plus 32 needs entry column 33, but the integral's columns end at 32.
  KVGD_ComputeimgpyramidbasedonIntegral(&destination, &images.sum, 32, 19, 1, 1, 0);
  // Row 3 plus 19 needs entry row 22. The header counts the two spare rows and so ends at row 21,
  // which is why a smaller row offset would not do here.
  KVGD_ComputeimgpyramidbasedonIntegral(&destination, &images.sum, 20, 19, 1, 0, 3);
  KVGD_ComputeimgpyramidbasedonIntegral(&small, &images.sum, 32, 19, 1, 0, 0);
  KVGD_ComputeimgpyramidbasedonIntegral(&destination, &sum32, 32, 19, 1, 0, 0);
  KVGD_ComputeimgpyramidbasedonIntegral(nullptr, &images.sum, 32, 19, 1, 0, 0);
  KVGD_ComputeimgpyramidbasedonIntegral(&destination, nullptr, 32, 19, 1, 0, 0);
  for (uint8_t v : out) ASSERT_EQ(v, 1);
}

}  // namespace
}  // namespace portrix::glasses
