// The vectorised transforms equal the plain loops bit for bit, hostile inputs included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/codecs/jpeg/jpeg_fdct.h"
#include "image/codecs/jpeg/jpeg_idct.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

// The plain full transform sets the expected bytes, and each vectorised build must reproduce them
// exactly. The seed is fixed, so the trial number in a failure message identifies the same block
// and table on every run.
TEST(JpegIdct, VectorisedEqualsPlainLoop) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(16) int16_t block[64];
    alignas(16) int32_t table[64];
    // Coefficients fall in -range to range. With 32767 the draw is 0 to 65534 before the shift, so
    // -32768 never occurs.
    const int range = trial % 3 == 0 ? 32767 : trial % 3 == 1 ? 2000 : 60;
    // Some blocks have nothing below row 3 or right of column 3, or neither.
    const int sparse = trial % 7;
    for (int i = 0; i < 64; ++i) {
      block[i] = int16_t(int(random() % (2 * range + 1)) - range);
      if (random() % 4 == 0) block[i] = 0;
      if (((sparse & 1) && i >= 32) || ((sparse & 2) && i % 8 >= 4)) block[i] = 0;
      // Dequantisation factors: 8- and 16-bit quantisers times the scale table.
      const int q = trial % 5 == 0 ? int(random() % 65536) : int(1 + random() % 255);
      // The product is formed in unsigned arithmetic, where overflow is defined, and only then
      // turned back into a signed factor.
      table[i] = int32_t(uint32_t(q) * uint32_t(int32_t(kIdctScale[0][i])));
    }
    // The stride is 9 for 8 samples, so the ninth byte of each row stays zero unless a transform
    // writes past its row, and the comparison covers that byte too.
    uint8_t plain[8 * 9] = {};
    Idct8x8FullPlain(plain, 9, block, table);
    std::vector<FullIdctFn> builds = {Idct8x8Full, Idct8x8FullSse2};
    // The SSE4.1 builds may run only where the processor has those instructions.
    if (HasSse41()) builds.push_back(Idct8x8FullSse41);
    // Only 3 sets both mask bits, which leaves the upper-left 4 x 4 coefficients. On such blocks
    // the shortened transforms must match the full one.
    if (sparse == 3) {
      builds.insert(builds.end(), {Idct8x8UpperLeft, Idct8x8UpperLeftSse2});
      if (HasSse41()) builds.push_back(Idct8x8UpperLeftSse41);
    }
    for (FullIdctFn idct : builds) {
      uint8_t out[8 * 9] = {};
      idct(out, 9, block, table);
      ASSERT_EQ(0, std::memcmp(out, plain, sizeof(out))) << "trial " << trial;
    }
  }
}

// Blocks of coefficients 0, 1 and 8 alone take a path of their own.
TEST(JpegIdct, TwoTermPathEqualsPlainLoop) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 20000; ++trial) {
    alignas(16) int16_t block[64] = {};
    alignas(16) int32_t table[64];
    const int range = trial % 2 ? 32767 : 1000;
    for (int i : {0, 1, 8}) block[i] = int16_t(int(random() % (2 * range + 1)) - range);
    for (int i = 0; i < 64; ++i) {
      const int q = trial % 5 == 0 ? int(random() % 65536) : int(1 + random() % 255);
      table[i] = int32_t(uint32_t(q) * uint32_t(int32_t(kIdctScale[0][i])));
    }
    // The reference here is the two-term plain loop, not the full transform.
    uint8_t plain[8 * 9] = {}, out[8 * 9] = {};
    Idct8x8TwoTermsPlain(plain, 9, block, table);
    Idct8x8TwoTerms(out, 9, block, table);
    ASSERT_EQ(0, std::memcmp(out, plain, sizeof(out))) << "trial " << trial;
  }
}

// A DC-only block with coefficient 80 and quantiser 2 is 148 everywhere at every scale.
TEST(JpegIdct, DcOnlyBlock) {
  alignas(16) int16_t block[64] = {80};
  for (int shift = 0; shift < 4; ++shift) {
    int32_t table[64];
    // The unit differs by scale: the DC factor is 2 x 16384 = 32768 at full size but 2 x 64 = 128
    // at shift 3. The sample is 80 x 2 / 8 + 128 = 148 in both cases.
    for (int i = 0; i < 64; ++i) table[i] = 2 * kIdctScale[shift][i];
    uint8_t out[64];
    kIdcts[shift](out, 8, block, table, 0);
    const int n = 8 >> shift;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) EXPECT_EQ(out[y * 8 + x], 148) << shift;
  }
}

// Entry 79 lies past the 64 coefficients and repeats 63, so an index that overshoots the block
// still lands inside it. The inverse of 3 is 32768 / 3 = 10922.67, rounded to 10923.
TEST(JpegTables, RuleTablesMatchTheirDefinitions) {
  EXPECT_EQ(kIdctScale[0][0], 16384);
  EXPECT_EQ(kIdctScale[0][1], 22725);
  EXPECT_EQ(kIdctScale[0][2], 21407);
  EXPECT_EQ(kIdctScale[0][3], 19266);
  EXPECT_EQ(kIdctScale[1][1], 20995);
  EXPECT_EQ(kIdctScale[1][2], 15137);
  EXPECT_EQ(kIdctScale[1][3], 7373);
  EXPECT_EQ(kIdctScale[3][0], 64);
  EXPECT_EQ(kNaturalOrder[2], 8);
  EXPECT_EQ(kNaturalOrder[63], 63);
  EXPECT_EQ(kNaturalOrder[79], 63);
  EXPECT_EQ(kInverseQuant[0], 32768);
  EXPECT_EQ(kInverseQuant[3], 10923);
}

}  // namespace
}  // namespace portrix::jpeg

namespace portrix::jpeg {
namespace {

TEST(JpegFdct, VectorisedEqualsPlainLoop) {
  std::mt19937 random(9);
  for (int trial = 0; trial < 20000; ++trial) {
    uint8_t samples[8 * 11];
    for (uint8_t& s : samples)
      s = trial % 4 == 0 ? uint8_t(random() % 2 ? 255 : 0) : uint8_t(random());
    uint16_t scale[128];
    for (int i = 0; i < 64; ++i) {
      scale[i] = uint16_t(random() % 4097);
      scale[64 + i] = uint16_t(random() % 2 ? 16384 : random() % 2048);
    }
    const bool rounding = trial % 2;
    // Both outputs start uninitialised, so equality depends on each function writing all 64
    // entries.
    alignas(16) int16_t a[64], b[64];
    ForwardDctQuantise(a, samples, 11, scale, rounding);
    ForwardDctQuantisePlain(b, samples, 11, scale, rounding);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "trial " << trial;
  }
}

}  // namespace
}  // namespace portrix::jpeg
