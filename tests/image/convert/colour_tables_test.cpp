/*
 * Pins the fixed-point arithmetic behind colour conversion to exact integers. The gain helpers are
 * tried on single values, then the tone and RGB-to-YUV tables are built and read at chosen
 * entries. The expected numbers fix the rounding as well as the scale, so a result one level off
 * fails.
 */
#include "image/convert/colour_tables.h"

#include <gtest/gtest.h>

#include "image/convert/pixel_class.h"

namespace portrix::mpp {
namespace {

TEST(ColourTables, GainFunctions) {
  EXPECT_EQ(SliderGain(-1), 252);
  EXPECT_EQ(SliderGain(-2), 252);
  EXPECT_EQ(SliderGain(128), 768);
  EXPECT_EQ(SliderGain(-128), 0);
  EXPECT_EQ(MUL16x32_8Bit(-256, 5), -5);
  // The product is rounded, not cut: 128 * 1 is half of 256 and gives 1, where a bare shift by 8
  // would give 0.
  EXPECT_EQ(MUL16x32_8Bit(128, 1), 1);
  EXPECT_EQ(MUL16x32_8Bit(768, 76605), 229815);
  const Sliders none{0, 0, 0};
  int32_t out = 0;
  EXPECT_EQ(MCMul(none, &out, 76605, 1), 76605);
  EXPECT_EQ(out, 76605);
  EXPECT_EQ(MCAdd(none, nullptr, 12345, 128 << 16, 999), 12345);
  // Full contrast pivots around mid-grey: 3 (t - pivot) + pivot.
  const Sliders contrast{0, 128, 0};
  EXPECT_EQ(MCAdd(contrast, nullptr, 0, 128 << 16, 0), -(256 << 16));
}

TEST(ColourTables, RangeChangesBetweenYuvFormats) {
  const Sliders none{0, 0, 0};
  ToneTable tone;
  uint32_t src = kBt601Video, dst = kBt601Full;
  BuildTone(&tone, &src, &dst, none);
  EXPECT_EQ(tone.luma[16], 0);
  EXPECT_EQ(tone.luma[235], 255);
  src = kBt601Full, dst = kBt601Video;
  BuildTone(&tone, &src, &dst, none);
  EXPECT_EQ(tone.luma[0], 16);
  // Full-range white lands on 234, one below the nominal video white of 235.
  EXPECT_EQ(tone.luma[255], 234);
  EXPECT_EQ(tone.chroma[128], 128);
  // Brightness alone moves luma and leaves chroma.
  src = kBt601Video, dst = kBt601Video;
  BuildTone(&tone, &src, &dst, Sliders{10, 0, 0});
  EXPECT_EQ(tone.luma[100], 110);
  EXPECT_EQ(tone.luma[250], 255);
  EXPECT_EQ(tone.chroma[77], 77);
}

TEST(ColourTables, RgbToYuvTruncates) {
  RgbToYuvTable t;
  BuildRgbToYuv(&t, kBt601Video);
  auto yuv = [&](int r, int g, int b, int out[3]) {
    out[0] = ((t.t[0][r] + t.t[1][g] + t.t[2][b]) >> 16) & 255;
    out[1] = ((t.t[3][r] + t.t[4][g] + t.t[5][b]) >> 16) & 255;
    // Table 5 serves twice, for blue in U above and for red in V here, because the two weights are
    // equal.
    out[2] = ((t.t[5][r] + t.t[6][g] + t.t[7][b]) >> 16) & 255;
  };
  int out[3];
  yuv(255, 255, 255, out);
  EXPECT_EQ(out[0], 234);
  EXPECT_EQ(out[1], 127);
  EXPECT_EQ(out[2], 127);
  yuv(0xF8, 0xFC, 0xF8, out);  // 5-6-5 white without bit replication
  EXPECT_EQ(out[0], 230);
  EXPECT_EQ(out[1], 126);
  EXPECT_EQ(out[2], 126);
  yuv(0xF8, 0, 0, out);
  EXPECT_EQ(out[0], 79);
  EXPECT_EQ(out[1], 91);
  EXPECT_EQ(out[2], 236);
}

}  // namespace
}  // namespace portrix::mpp
