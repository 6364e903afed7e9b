// The codec's exported tables, checked against the rules they follow.
#include <gtest/gtest.h>

#include <cmath>

#include "portrix/kjl_jpeg_tables.h"

namespace portrix::test {
namespace {

TEST(JpegTables, FollowTheirRules) {
  for (int i = 0; i < 64; ++i) EXPECT_EQ(jpg_zigzag_tbl[jpg_natural_order[i]], i);
  for (int i = 64; i < 80; ++i) EXPECT_EQ(jpg_natural_order[i], 63);
  EXPECT_EQ(jpg_natural_order[2], 8);  // the walk turns down after (0, 1)
  for (int k = 0; k < 16; ++k) EXPECT_EQ(jpg_extend_tbl[k], 1 - (1 << k));
  EXPECT_EQ(jpg_invquant_tbl[0], 32768);
  for (int q = 1; q < 256; ++q) EXPECT_EQ(jpg_invquant_tbl[q], int(32768.0 / q + 0.5));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(jpg_valbits_tbl[i], i ? int(std::log2(i)) + 1 : 0);
  // A Huffman table's counts add up to its symbols.
  const struct {
    const uint8_t* bits;
    int symbols;
  } huffman[] = {{jpg_bits_dc_luminance, 12},      {jpg_bits_dc_chrominance, 12},
                 {jpg_bits_ac_luminance, 162},     {jpg_bits_ac_chrominance, 162},
                 {jpg_bits_ac_luminance_clip, 41}, {jpg_bits_ac_chrominance_clip, 41}};
  for (const auto& h : huffman) {
    int total = 0;
    for (int n = 0; n <= 16; ++n) total += h.bits[n];
    EXPECT_EQ(h.bits[0], 0);
    EXPECT_EQ(total, h.symbols);
  }
  EXPECT_EQ(jpg_std_luminance_quant_tbl[0], 16);
  EXPECT_EQ(jpg_std_chrominance_quant_tbl[63], 99);
  EXPECT_EQ(jpg_aanscale_tbl[0], 4096);  // 32768 / 8
  // White is Y 255, Cb and Cr 128.
  const int r = 255, g = 255, b = 255;
  EXPECT_EQ((jpg_rgb2ycc_tbl[0][r] + jpg_rgb2ycc_tbl[1][g] + jpg_rgb2ycc_tbl[2][b]) >> 16, 255);
  EXPECT_EQ((jpg_rgb2ycc_tbl[3][r] + jpg_rgb2ycc_tbl[4][g] + jpg_rgb2ycc_tbl[5][b]) >> 16, 128);
  EXPECT_EQ((jpg_rgb2ycc_tbl[5][r] + jpg_rgb2ycc_tbl[6][g] + jpg_rgb2ycc_tbl[7][b]) >> 16, 128);
  // Layouts by largest factors: 2 x 2 is 4:2:0, 2 x 1 4:2:2, 1 x 2 4:4:0, 1 x 1 4:4:4.
  EXPECT_EQ(jpg_yuvsample_tbl[2 * 3 + 2], 0u);
  EXPECT_EQ(jpg_yuvsample_tbl[1 * 3 + 2], 1u);
  EXPECT_EQ(jpg_yuvsample_tbl[2 * 3 + 1], 2u);
  EXPECT_EQ(jpg_yuvsample_tbl[1 * 3 + 1], 3u);
  EXPECT_EQ(jpg_scalese_tbl[0], 63u);
  EXPECT_EQ(jpg_scalese_tbl[3], 0u);
  // Packed 4:2:2 rows step 2 bytes between Y samples and 4 between chroma samples.
  EXPECT_EQ(jpg_yccrun_tbl[7][0], 2);
  EXPECT_EQ(jpg_yccrun_tbl[7][1], 4);
  EXPECT_EQ(jpg_yccrun_tbl[21][0], 1);
  EXPECT_EQ(jpg_yccrun_tbl[21][2], 2);
  EXPECT_EQ(jpg_layer_tbl[17], 0u);
  EXPECT_EQ(jpg_yuv_tbl[0], 4u);
  EXPECT_EQ(jpg_mcumode_tbl[8], 4u);
  EXPECT_EQ(jpg_yccsubsample_tbl[0], 3u);
  // Full-size dequantisation of the DC term: 16384 x a(0)^2 with a(0) = 1.
  EXPECT_EQ(jpg_idct_scale_tbl[0][0], 16384);
}

}  // namespace
}  // namespace portrix::test
