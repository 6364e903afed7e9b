// The kernel families hold against the generic path: same bytes on odd sizes, odd origins,
// every orientation and block level, in planes of exactly their size.
#include "image/convert/kernel_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "image/convert/conversion.h"
#include "test_image.h"

namespace portrix::mpp::test {
namespace {

struct FamilyCase {
  const char* kernel;  // the kernel that must run
  uint32_t src, dst;
  int32_t sw, sh, dw, dh;
  int32_t orientation, resample, level;
  int32_t srcOriginX, dstOriginX;
};

// Runs the case through the cascade and through the generic path; returns the kernel that ran.
std::string RunBoth(const FamilyCase& t, Image* viaFamily, Image* viaGeneric) {
  Image src(t.src, t.sw + t.srcOriginX, t.sh);
  src.Fill(t.sw * 31 + t.dw);
  src.width = t.sw;
  const MPP_FORMAT d{t.dst, t.dw, t.dh, nullptr}, s{t.src, t.sw, t.sh, nullptr};
  MPP_PARAM p = Param(t.resample, t.orientation, t.level);
  p.srcOriginX = t.srcOriginX;
  p.dstOriginX = t.dstOriginX;
  *viaFamily = Image(t.dst, t.dw + t.dstOriginX, t.dh);
  *viaGeneric = Image(t.dst, t.dw + t.dstOriginX, t.dh);
  MPP_HANDLE* family = nullptr;
  MPP_HANDLE* generic = nullptr;
  EXPECT_EQ(MPPCreate(&d, &s, &p, &family), 0);
  EXPECT_EQ(MPPCreate(&d, &s, &p, &generic), 0);
  if (family == nullptr || generic == nullptr) return "";
  UseGenericPathOnly(generic);
  EXPECT_EQ(MPProcess(family, viaFamily->ptr, nullptr, viaFamily->pitch, src.src(), src.pitch), 0);
  EXPECT_EQ(MPProcess(generic, viaGeneric->ptr, nullptr, viaGeneric->pitch, src.src(), src.pitch),
            0);
  // Which kernel the cascade picks for the whole area.
  const ConvertContext& c = *InstanceOf(family, 0);
  const char* chosen = "";
  ConvertWithCascade(c, c.dstArea, &chosen);
  MPPDestroy(family);
  MPPDestroy(generic);
  return chosen;
}

TEST(KernelFamilies, MatchTheGenericPath) {
  const FamilyCase cases[] = {
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000811, 33, 47, 47, 33, 3, 0, 1, 0, 0},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000811, 32, 18, 18, 32, 5, 0, 1, 0, 0},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000811, 32, 18, 32, 18, 6, 0, 1, 3, 1},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000811, 31, 17, 31, 17, 2, 0, 256, 2, 0},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000800, 0x50000800, 13, 9, 9, 13, 7, 0, 1, 0, 0},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000810, 0x50000810, 14, 9, 9, 14, 3, 0, 1, 0, 0},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000801, 0x50000801, 14, 9, 14, 9, 4, 0, 1, 1, 2},
      {"I420_To_I422_Fast_NORESAMPLE_90", 0x50000811, 0x50000810, 20, 12, 12, 20, 3, 0, 1, 0, 0},
      {"I420_To_I422_Fast_90", 0x50000811, 0x50000801, 21, 13, 15, 9, 0, 0, 1, 0, 0},
      {"I420_To_I420_REAMPLE_NOROTATE_BILINEAR_Fast", 0x50000811, 0x50000811, 40, 30, 22, 16, 0, 2,
       2, 0, 0},
      {"I420_To_I420_REAMPLE_NOROTATE_Fast", 0x50000811, 0x50000811, 40, 30, 22, 16, 0, 0, 3, 0, 0},
      {"I444_To_I444_REAMPLE_NOROTATE_Fast", 0x50000800, 0x50000800, 17, 11, 24, 16, 0, 0, 3, 0, 0},
      {"ANY_ANY_C_SLOW", 0x50000811, 0x50000811, 40, 30, 23, 17, 0, 2, 1, 0, 0},
      {"YUV_TO_YUV_NORESAMPLE_NO_1x1", 0x50000811, 0x50000811, 33, 21, 33, 21, 0, 0, 1, 1, 3},
      {"I422_TO_I420_NORESAMPLE_4x4", 0x50000810, 0x50000811, 33, 21, 33, 21, 4, 0, 1, 1, 0},
      {"NV12_TO_NV21_NORESAMPLE", 0x70000003, 0x70000002, 33, 21, 33, 21, 0, 0, 1, 1, 0},
      {"NV12_TO_NV12_NORESAMPLE_Rotate", 0x70000003, 0x70000003, 33, 21, 21, 33, 3, 0, 1, 0, 0},
      {"NV21toI420Fast_Nearest_RESAMPLE_R0_1x1", 0x70000002, 0x50000811, 33, 21, 20, 13, 0, 0, 1, 0,
       0},
      {"I420_To_YUYV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000010, 32, 20, 20, 32, 5, 0, 1, 0, 0},
      {"I420_To_YUYV_Fast", 0x50000811, 0x50000010, 33, 21, 19, 11, 2, 0, 1, 0, 0},
      {"RGB24_To_YUYV_NOREAMPLE_ROTATE_Fast", 0x16000777, 0x50000010, 21, 13, 21, 13, 0, 0, 1, 0,
       0},
      {"I420toRGB32_Fast_NORESAMPLE_1x1", 0x50000811, 0x17000777, 33, 21, 33, 21, 0, 0, 1, 0, 0},
      {"I420toRGB32_Any_Fast_1x1", 0x50000811, 0x17000777, 33, 21, 21, 33, 3, 0, 1, 0, 0},
      {"I420toBGR32_Any_Fast_1x1", 0x50000811, 0x17001777, 33, 21, 33, 21, 0, 0, 1, 3, 1},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000811, 38, 26, 26, 38, 3, 0, 1, 0, 0},
      {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast", 0x50000811, 0x50000811, 38, 26, 26, 38, 7, 0, 1, 0, 0},
      {"I420toBGR32_Fast_BilNear", 0x50000811, 0x17001777, 33, 21, 40, 30, 3, 2, 1, 0, 0},
      {"NV12_TO_RGB32Fast_NORESAMPLE", 0x70000003, 0x17000777, 33, 21, 33, 21, 0, 0, 1, 0, 0},
      {"YUVtoNV21Fast_NORESAMPLE_R90_4x4", 0x50000811, 0x70000002, 32, 20, 20, 32, 3, 0, 3, 0, 0},
      {"RGB2YUVFast_NORESAMPLE_R5G6B5", 0x15000454, 0x50000811, 33, 21, 21, 33, 5, 0, 1, 1, 0},
      {"RGB2YUVFast_NORESAMPLE_R5G6B5", 0x15000454, 0x50000811, 33, 21, 33, 21, 0, 0, 1, 3, 1},
      {"RGB2YUVFast_NORESAMPLE_R5G6B5", 0x15000454, 0x50000800, 33, 21, 33, 21, 0, 0, 1, 0, 0},
      {"RGB2YUVFast_R5G6B5", 0x15000454, 0x50000811, 33, 21, 20, 14, 0, 2, 1, 0, 0},
      {"ANY_ANY_C_SLOW", 0x15000454, 0x50000811, 33, 21, 20, 14, 0, 0, 1, 0, 0},
      {"ANY_ANY_C_SLOW", 0x15001454, 0x50000811, 33, 21, 33, 21, 0, 0, 1, 0, 0},
      {"YUV2RGBFast_NORESAMPLE_R5G6B5", 0x50000811, 0x15000454, 21, 13, 21, 13, 6, 0, 1, 0, 0},
      {"YUV2RGBFast_B5G6R5", 0x50000811, 0x15001454, 21, 13, 30, 20, 0, 2, 1, 0, 0},
      {"YUV2RGBFast_NORESAMPLE", 0x50000811, 0x16000777, 21, 13, 13, 21, 3, 0, 1, 0, 0},
      {"YUV2RGBFast_NORESAMPLE_B8G8R8", 0x50000811, 0x16001777, 21, 13, 21, 13, 0, 0, 1, 0, 0},
      {"YUV2RGBFast", 0x50000810, 0x16000777, 21, 13, 40, 30, 0, 2, 1, 0, 0},
      {"RGB2YUVFast_NORESAMPLE", 0x16000777, 0x50000800, 21, 13, 13, 21, 7, 0, 1, 0, 0},
      {"RGB2RGBFast_RGB888_N_RESIZE_4x4_SwapXY", 0x16000777, 0x16000777, 24, 16, 8, 12, 1, 0, 3, 0,
       0},
      {"RGB2RGBFast_RGB32_TO_RGB24_NORESAMPLE", 0x17000777, 0x16000777, 9, 7, 9, 7, 0, 0, 1, 0, 0},
      {"RGB888Fast_NORESAMPLE_R5G6B5", 0x16000777, 0x15000454, 9, 7, 9, 7, 0, 0, 1, 0, 0},
      {"RGB888Fast_R5G6B5_Resample", 0x16000777, 0x15000454, 9, 7, 4, 5, 2, 0, 1, 0, 0},
      {"RGB2RGBFast_R5G6B5", 0x15000454, 0x15000454, 9, 7, 20, 5, 0, 2, 1, 0, 0},
      {"ANY_ANY_C_SLOW", 0x15000444, 0x15000454, 9, 7, 20, 5, 0, 2, 1, 0, 0},
  };
  for (const FamilyCase& t : cases) {
    SCOPED_TRACE(testing::Message() << t.kernel << " " << std::hex << t.src << " to " << t.dst
                                    << std::dec << " o " << t.orientation);
    Image a, b;
    EXPECT_EQ(RunBoth(t, &a, &b), t.kernel);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(a.plane[p], b.plane[p]) << "plane " << p;
  }
}

// Where a kernel's chroma differs from the generic path: the luma is the same, and chosen
// chroma bytes of the YUYV destination hold the named source samples.
struct ChromaProbe {
  int32_t dstPlane, dstOffset;  // byte 0 of plane 0 (a luma byte) ends the list
  int32_t srcPlane, srcOffset;
};

// Byte of a 4-pixel-wide YUYV destination: pixel (x, y) of an even x, 1 for U, 3 for V.
constexpr ChromaProbe Yuyv(int32_t x, int32_t y, int32_t byte, int32_t srcPlane,
                           int32_t srcOffset) {
  return {0, y * 8 + 2 * x + byte, srcPlane, srcOffset};
}

struct ChromaCase {
  FamilyCase run;
  ChromaProbe probes[4];  // unused ones zero
};

TEST(KernelFamilies, KernelsTakeTheirOwnChroma) {
  constexpr uint32_t kI444 = 0x50000800, kI420 = 0x50000811, kYuyv = 0x50000010;
  constexpr uint32_t kSemi422 = 0x70000004;  // pairs V, U: U at the odd byte
  const ChromaCase cases[] = {
      // Turned pairs: U of the pair's first destination pixel, V of its second.
      {{"I420_To_YUYV_Fast_NORESAMPLE_2x2_SXY", kI444, kYuyv, 4, 4, 4, 4, 1, 0, 2, 0, 0},
       {Yuyv(0, 0, 1, 1, 0), Yuyv(0, 0, 3, 2, 4)}},
      {{"I420_To_YUYV_Fast_NORESAMPLE_2x2_R90", kI444, kYuyv, 4, 4, 4, 4, 3, 0, 2, 0, 0},
       {Yuyv(0, 0, 1, 1, 12), Yuyv(0, 0, 3, 2, 8)}},
      {{"I420_To_YUYV_Fast_NORESAMPLE_2x2_R270", kI444, kYuyv, 4, 4, 4, 4, 5, 0, 3, 0, 0},
       {Yuyv(0, 0, 1, 1, 3), Yuyv(0, 0, 3, 2, 7)}},
      {{"I420_To_YUYV_Fast_2x2_SXY", kI444, kYuyv, 8, 8, 4, 4, 1, 0, 2, 0, 0},
       {Yuyv(0, 0, 1, 1, 0), Yuyv(0, 0, 3, 2, 16)}},
      // First row of a block: the first pixel's chroma; second row: the first row's chroma
      // at the second pixel.
      {{"I420toYUYVFast_NORESAMPLE", kI444, kYuyv, 4, 4, 4, 4, 0, 0, 3, 0, 0},
       {Yuyv(0, 0, 1, 1, 0), Yuyv(0, 0, 3, 2, 0), Yuyv(0, 1, 1, 1, 1), Yuyv(0, 1, 3, 2, 1)}},
      // One chroma sample per block, at its first source column (1, chroma column 0).
      {{"I420toYUYVFast_NORESAMPLE_90", kI420, kYuyv, 4, 4, 4, 4, 3, 0, 3, 1, 0},
       {Yuyv(0, 1, 1, 1, 3), Yuyv(0, 1, 3, 2, 3)}},
      // Quarter turns of YUYV use each U and V of a block once.
      {{"YUYVtoYUYVFast_NORESAMPLE_90", kYuyv, kYuyv, 4, 4, 4, 4, 3, 0, 3, 0, 0},
       {Yuyv(0, 0, 1, 0, 3 * 8 + 1), Yuyv(0, 0, 3, 0, 2 * 8 + 3), Yuyv(0, 1, 1, 0, 2 * 8 + 1),
        Yuyv(0, 1, 3, 0, 3 * 8 + 3)}},
      {{"YUYVtoYUYVFast_NORESAMPLE_270", kYuyv, kYuyv, 4, 4, 4, 4, 5, 0, 3, 0, 0},
       {Yuyv(0, 2, 1, 0, 1 * 8 + 1), Yuyv(0, 2, 3, 0, 0 * 8 + 3), Yuyv(0, 3, 1, 0, 0 * 8 + 1),
        Yuyv(0, 3, 3, 0, 1 * 8 + 3)}},
      // Resampled YUYV: U of the even pixel's sample group, V of the odd pixel's.
      {{"YUYVtoYUYVFast_N_RESAMPLE_R0_4x4", kYuyv, kYuyv, 8, 2, 4, 2, 0, 0, 2, 0, 0},
       {Yuyv(0, 0, 1, 0, 1), Yuyv(0, 0, 3, 0, 7), Yuyv(0, 1, 1, 0, 16 + 1),
        Yuyv(0, 1, 3, 0, 16 + 7)}},
      // Turned 4:2:2 semi-planar, 4 bytes of chroma per row: U of a pair's first row, V of
      // its second.
      {{"YUV422toYUV422Fast_NORESAMPLE_R270_4x4", kSemi422, kSemi422, 4, 4, 4, 4, 5, 0, 3, 0, 0},
       {{1, 3 * 4 + 1, 1, 0 * 4 + 1},
        {1, 3 * 4 + 0, 1, 1 * 4 + 0},
        {1, 3 * 4 + 3, 1, 2 * 4 + 1},
        {1, 3 * 4 + 2, 1, 3 * 4 + 0}}},
      // Mirrored: the pairs cross the block's rows, all rows from its first source column.
      {{"YUV422toYUV422Fast_NORESAMPLE_R90_4x4", kSemi422, kSemi422, 4, 4, 4, 4, 3, 0, 3, 0, 0},
       {{1, 2 * 4 + 1, 1, 0 * 4 + 1},
        {1, 2 * 4 + 0, 1, 2 * 4 + 0},
        {1, 3 * 4 + 3, 1, 1 * 4 + 1},
        {1, 3 * 4 + 2, 1, 3 * 4 + 0}}},
      // From planes: the chroma row under the pair's first source row.
      {{"YUVtoYUV422Fast_NORESAMPLE_R90_4x4", kI444, kSemi422, 4, 4, 4, 4, 3, 0, 3, 0, 0},
       {{1, 1 * 4 + 1, 1, 2 * 4 + 1}, {1, 1 * 4 + 0, 2, 2 * 4 + 1}}},
      {{"YUVtoYUV422Fast_NORESAMPLE_SwapXY_4x4", kI444, kSemi422, 4, 4, 4, 4, 1, 0, 3, 0, 0},
       {{1, 1 * 4 + 3, 1, 2 * 4 + 1}, {1, 1 * 4 + 2, 2, 2 * 4 + 1}}},
  };
  for (const ChromaCase& t : cases) {
    SCOPED_TRACE(t.run.kernel);
    Image a, b;
    EXPECT_EQ(RunBoth(t.run, &a, &b), t.run.kernel);
    EXPECT_TRUE(a.plane[0] != b.plane[0] || a.plane[1] != b.plane[1]);
    const size_t lumaStep = t.run.dst == kYuyv ? 2 : 1;
    for (size_t i = 0; i < a.plane[0].size(); i += lumaStep)
      EXPECT_EQ(a.plane[0][i], b.plane[0][i]);
    Image src(t.run.src, t.run.sw + t.run.srcOriginX, t.run.sh);
    src.Fill(t.run.sw * 31 + t.run.dw);
    for (const ChromaProbe& p : t.probes) {
      if (p.dstPlane == 0 && p.dstOffset == 0) break;
      EXPECT_EQ(a.plane[p.dstPlane][p.dstOffset], src.plane[p.srcPlane][p.srcOffset])
          << "destination byte " << p.dstOffset;
    }
  }
}

// Creation lowers resampling into YUYV to block level 2, so the level-3 resampling kernels run
// only on a context raised by hand: both rows of a block take chroma from its first row; the
// planar kernel U at the pair's first pixel and V at its second, the 24-bit one both from the
// first sample.
TEST(KernelFamilies, Level3YuyvResamplingTakesTheBlocksFirstRow) {
  for (const uint32_t id : {0x50000800u, 0x16000777u}) {
    SCOPED_TRACE(id);
    Image src(id, 8, 8), flat(id, 8, 8), out(0x50000010, 4, 4), want(0x50000010, 4, 4);
    src.Fill(id);
    const MPP_FORMAT d{out.id, 4, 4, nullptr}, s{id, 8, 8, nullptr};
    const MPP_PARAM p = Param(0, 0, 2);
    MPP_HANDLE* h = nullptr;
    ASSERT_EQ(MPPCreate(&d, &s, &p, &h), 0);
    ASSERT_EQ(MPProcess(h, want.ptr, nullptr, want.pitch, src.src(), src.pitch), 0);
    ASSERT_EQ(MPProcess(h, out.ptr, nullptr, out.pitch, src.src(), src.pitch), 0);
    ConvertContext raised = *InstanceOf(h, 0);
    raised.blockLevel = 3;
    const char* chosen = "";
    ConvertWithCascade(raised, raised.dstArea, &chosen);
    MPPDestroy(h);
    const bool planar = id == 0x50000800u;
    EXPECT_STREQ(chosen, planar ? "I420toYUYVFast_RESAMPLE" : "RGB24toYUYVFast_RESAMPLE");
    // Destination (x, y) samples source (2x, 2y).
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t pair = 0; pair < 2; ++pair) {
        const uint8_t* o = &out.plane[0][y * 8 + pair * 4];
        const uint8_t* w = &want.plane[0][y * 8 + pair * 4];
        EXPECT_EQ(o[0], w[0]);
        EXPECT_EQ(o[2], w[2]);
        const int32_t row = 2 * (y & ~1), first = 4 * pair;
        if (planar) {
          EXPECT_EQ(o[1], src.plane[1][row * 8 + first]) << y << " " << pair;
          EXPECT_EQ(o[3], src.plane[2][row * 8 + first + 2]) << y << " " << pair;
        } else {
          // The level-2 kernel of the block's first row gives U of its first pixel.
          const uint8_t* top = &want.plane[0][(y & ~1) * 8 + pair * 4];
          EXPECT_EQ(o[1], top[1]) << y << " " << pair;
        }
      }
    }
  }
}

// The level-3 24-bit kernel takes each pair's chroma from its first pixel: the same as the
// generic path on a source whose pairs repeat their first pixel.
TEST(KernelFamilies, Rgb24BlockKernelTakesTheFirstPixelsChroma) {
  Image rgb(0x16000777, 4, 2), flat(0x16000777, 4, 2);
  rgb.Fill(7);
  flat.plane[0] = rgb.plane[0];
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 1; x < 4; x += 2) {
      for (int k = 0; k < 3; ++k)
        flat.plane[0][y * 12 + 3 * x + k] = rgb.plane[0][y * 12 + 3 * (x - 1) + k];
    }
  }
  Image block(0x50000010, 4, 2), luma(0x50000010, 4, 2), chroma(0x50000010, 4, 2);
  ASSERT_EQ(Convert(rgb, block, Param(0, 0, 3)), 0);
  ASSERT_EQ(Convert(rgb, luma, Param(0, 0, 1)), 0);
  ASSERT_EQ(Convert(flat, chroma, Param(0, 0, 1)), 0);
  EXPECT_NE(block.plane[0], luma.plane[0]);
  for (size_t i = 0; i < block.plane[0].size(); ++i) {
    EXPECT_EQ(block.plane[0][i], (i % 2 == 0 ? luma : chroma).plane[0][i]) << i;
  }
}

// Block kernels into RGB give each 2 x 2 block one chroma sample, which the generic path gives
// one pixel of the block: the 4:2:0 bilinear kernel into 32 bits that of the second row at the
// first column; the 5-6-5 kernels that of the first pixel, also where an odd origin offset
// puts the block's two columns under two chroma columns. Luma is flat, so equal chroma means
// equal pixels.
TEST(KernelFamilies, RgbBlockKernelsShareOneChromaSample) {
  struct BlockCase {
    FamilyCase run;
    int32_t bytes;     // per destination pixel
    int32_t sampleDy;  // row of the block whose generic pixel holds the block's chroma
  };
  const BlockCase cases[] = {
      {{"I420toRGB32_R0_Fast_BilNear_4x4", 0x50000811, 0x17000777, 12, 12, 8, 8, 0, 2, 3, 0, 0},
       4,
       1},
      {{"YUV2RGBFast_NORESAMPLE_R5G6B5_4x4", 0x50000811, 0x15000454, 8, 8, 8, 8, 0, 0, 3, 1, 0},
       2,
       0},
      {{"YUV2RGBFast_NORESAMPLE_B5G6R5_4x4", 0x50000800, 0x15001454, 8, 8, 8, 8, 0, 0, 3, 1, 0},
       2,
       0},
  };
  for (const BlockCase& b : cases) {
    const FamilyCase& t = b.run;
    SCOPED_TRACE(t.kernel);
    Image src(t.src, t.sw + t.srcOriginX, t.sh);
    std::fill(src.plane[0].begin(), src.plane[0].end(), 128);
    for (size_t i = 0; i < src.plane[1].size(); ++i) {
      src.plane[1][i] = static_cast<uint8_t>(40 + 37 * i);
      src.plane[2][i] = static_cast<uint8_t>(200 - 23 * i);
    }
    src.width = t.sw;
    const MPP_FORMAT d{t.dst, t.dw, t.dh, nullptr}, s{t.src, t.sw, t.sh, nullptr};
    MPP_PARAM p = Param(t.resample, t.orientation, t.level);
    p.srcOriginX = t.srcOriginX;
    Image viaFamily(t.dst, t.dw, t.dh), viaGeneric(t.dst, t.dw, t.dh);
    MPP_HANDLE* family = nullptr;
    MPP_HANDLE* generic = nullptr;
    ASSERT_EQ(MPPCreate(&d, &s, &p, &family), 0);
    ASSERT_EQ(MPPCreate(&d, &s, &p, &generic), 0);
    UseGenericPathOnly(generic);
    EXPECT_EQ(MPProcess(family, viaFamily.ptr, nullptr, viaFamily.pitch, src.src(), src.pitch), 0);
    EXPECT_EQ(MPProcess(generic, viaGeneric.ptr, nullptr, viaGeneric.pitch, src.src(), src.pitch),
              0);
    const ConvertContext& c = *InstanceOf(family, 0);
    const char* chosen = "";
    ConvertWithCascade(c, c.dstArea, &chosen);  // again, over the planes just given
    EXPECT_STREQ(chosen, t.kernel);
    MPPDestroy(family);
    MPPDestroy(generic);
    EXPECT_NE(viaFamily.plane[0], viaGeneric.plane[0]);
    const auto pixel = [&](const Image& im, int32_t x, int32_t y) {
      const uint8_t* q = &im.plane[0][y * im.pitch[0] + b.bytes * x];
      uint32_t v = 0;
      for (int32_t k = 0; k < b.bytes; ++k) v |= uint32_t{q[k]} << (8 * k);
      return v;
    };
    for (int32_t y = 0; y < t.dh; y += 2) {
      for (int32_t x = 0; x < t.dw; x += 2) {
        const uint32_t want = pixel(viaGeneric, x, y + b.sampleDy);
        for (int32_t k = 0; k < 4; ++k)
          EXPECT_EQ(pixel(viaFamily, x + (k & 1), y + k / 2), want) << x << "," << y << " " << k;
      }
    }
  }
}

// The 24-to-32-bit 2x2 kernel of the swapped and mirrored turn samples the nearest pixels
// even when interpolation is asked, and writes alpha into the spare byte.
TEST(KernelFamilies, Rgb24To32BlockKernelSamplesNearest) {
  Image src(0x16000777, 9, 7);
  src.Fill(11);
  Image block(0x17000777, 14, 18), nearest(0x17000777, 14, 18), blended(0x17000777, 14, 18);
  MPP_PARAM p = Param(2, 3, 2);
  p.alpha = 200;
  ASSERT_EQ(Convert(src, block, p), 0);
  p.blockLevel = 1;
  ASSERT_EQ(Convert(src, blended, p), 0);
  p.resample = 0;
  ASSERT_EQ(Convert(src, nearest, p), 0);
  EXPECT_NE(block.plane[0], blended.plane[0]);
  for (size_t i = 0; i < block.plane[0].size(); ++i) {
    if (i % 4 == 3) {
      EXPECT_EQ(block.plane[0][i], 200) << i;
    } else {
      EXPECT_EQ(block.plane[0][i], nearest.plane[0][i]) << i;
    }
  }
}

// Semi-planar bilinear resampling samples whole source rows; the generic path centres them.
TEST(KernelFamilies, SemiPlanarBilinearRowsAreNotCentred) {
  Image src(0x70000003, 4, 4), dst(0x70000003, 8, 8);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) src.plane[0][y * 4 + x] = static_cast<uint8_t>(10 * y);
  }
  ASSERT_EQ(Convert(src, dst, Param(2)), 0);
  EXPECT_EQ(dst.plane[0][1 * 8 + 3], 5);
  EXPECT_EQ(dst.plane[0][2 * 8 + 3], 10);
  Image grey(0x64000000, 8, 8);
  ASSERT_EQ(Convert(src, grey, Param(2)), 0);
  EXPECT_EQ(grey.plane[0][1 * 8 + 3], 2);
}

// At block level 3 the dither runs through 2 x 2 blocks: the same pixels laid out in that
// order on one row and converted pixel by pixel give the same values.
TEST(KernelFamilies, BlockDitherRunsThroughEachBlock) {
  Image square(0x50000800, 4, 2), line(0x50000800, 8, 1);
  square.Fill(5);
  for (int p = 1; p < 3; ++p) {
    std::fill(square.plane[p].begin(), square.plane[p].end(), 128);
    std::fill(line.plane[p].begin(), line.plane[p].end(), 128);
  }
  const int order[8][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {3, 1}};
  for (int i = 0; i < 8; ++i) line.plane[0][i] = square.plane[0][order[i][1] * 4 + order[i][0]];
  Image blocks(0x15000454, 4, 2), pixels(0x15000454, 8, 1);
  MPP_PARAM p = Param(0, 0, 3);
  p.dither = 1;
  ASSERT_EQ(Convert(square, blocks, p), 0);
  p.blockLevel = 1;
  ASSERT_EQ(Convert(line, pixels, p), 0);
  for (int i = 0; i < 8; ++i) {
    const int at = order[i][1] * 8 + order[i][0] * 2;
    EXPECT_EQ(blocks.plane[0][at], pixels.plane[0][2 * i]) << i;
    EXPECT_EQ(blocks.plane[0][at + 1], pixels.plane[0][2 * i + 1]) << i;
  }
}

// The YUYV block kernels take a pair's U from its even pixel and V from its odd one; the
// per-pixel kernels take both from the odd one.
TEST(KernelFamilies, YuyvBlockKernelsSplitThePair) {
  Image src(0x50000800, 4, 2);
  src.Fill(9);
  Image pixel(0x50000010, 4, 2), block(0x50000010, 4, 2);
  ASSERT_EQ(Convert(src, pixel, Param(0, 0, 1)), 0);
  ASSERT_EQ(Convert(src, block, Param(0, 2, 2)), 0);  // mirrored, 2x2 kernel
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t pair = 0; pair < 2; ++pair) {
      const uint8_t* p = &pixel.plane[0][y * 8 + pair * 4];
      const uint8_t* b = &block.plane[0][y * 8 + pair * 4];
      const int32_t odd = 2 * pair + 1;  // source column of the odd pixel, unmirrored
      EXPECT_EQ(p[1], src.plane[1][y * 4 + odd]);
      EXPECT_EQ(p[3], src.plane[2][y * 4 + odd]);
      // Mirrored: the even destination pixel shows source column 3 - 2 pair.
      EXPECT_EQ(b[1], src.plane[1][y * 4 + 3 - 2 * pair]);
      EXPECT_EQ(b[3], src.plane[2][y * 4 + 2 - 2 * pair]);
    }
  }
}

// The interpolating 32-bit kernel also serves nearest requests: it blends at the nearest
// positions.
TEST(KernelFamilies, NearestRequestsBlendInTheInterpolatingKernel) {
  Image src(0x50000810, 4, 1), out(0x17000777, 8, 1);
  src.plane[0] = {0, 100, 200, 40};
  src.plane[1] = {128, 128};
  src.plane[2] = {128, 128};
  ASSERT_EQ(Convert(src, out, Param(0)), 0);
  // Column 1 samples position 0.5: half way between 0 and 100 in luma.
  Image grey(0x64000000, 8, 1);
  ASSERT_EQ(Convert(src, grey, Param(0)), 0);
  EXPECT_EQ(grey.plane[0][1], 0);  // the generic path takes column 0
  EXPECT_GT(out.plane[0][4 + 1], out.plane[0][0 + 1]);
  EXPECT_LT(out.plane[0][4 + 1], out.plane[0][8 + 1]);
}

// The 24-bit copy into 5-6-5 dithers, nearest sampling into red-low 5-6-5 does not.
TEST(KernelFamilies, DitherWhereTheKernelsDither) {
  Image rgb(0x16000777, 4, 1), plain(0x15000454, 4, 1), dithered(0x15000454, 4, 1);
  rgb.plane[0] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  MPP_PARAM p = Param();
  ASSERT_EQ(Convert(rgb, plain, p), 0);
  p.dither = 1;
  ASSERT_EQ(Convert(rgb, dithered, p), 0);
  EXPECT_EQ(plain.plane[0][0] & 0x1F, 0);  // 5 >> 3 = 0
  // Carries 3 + 5 = 8 reach the next level in blue at once: 8 >> 3 = 1.
  EXPECT_EQ(dithered.plane[0][0] & 0x1F, 1);

  Image yuv(0x50000800, 4, 2), nearest(0x15001454, 8, 4), wanted(0x15001454, 8, 4);
  yuv.Fill(3);
  MPP_PARAM q = Param();
  q.dither = 1;
  ASSERT_EQ(Convert(yuv, nearest, q), 0);
  ASSERT_EQ(Convert(yuv, wanted, Param()), 0);
  EXPECT_EQ(nearest.plane[0], wanted.plane[0]);
}

// The planar family moves samples unchanged, also when the handle asks for adjustments.
// A change of tone or range reaches the samples of a planar copy too: the copies decline it
// and the generic path maps the samples through the tone table.
TEST(KernelFamilies, PlanarCopiesApplyToneAndRangeChanges) {
  Image src(0x50000811, 8, 6), turned(0x50000811, 6, 8), full(0x50001811, 8, 6);
  src.Fill(2);
  MPP_PARAM p = Param(0, 3);
  p.brightness = 40;
  ASSERT_EQ(Convert(src, turned, p), 0);
  EXPECT_GT(turned.plane[0][0], src.plane[0][5 * 8]);
  src.plane[0][0] = 16, src.plane[0][1] = 235, src.plane[1][0] = 128;
  ASSERT_EQ(Convert(src, full, Param()), 0);
  EXPECT_EQ(full.plane[0][0], 0);
  EXPECT_EQ(full.plane[0][1], 255);
  EXPECT_EQ(full.plane[1][0], 128);
  Image yuyv(0x50001010, 8, 6);
  ASSERT_EQ(Convert(src, yuyv, Param(0, 0, 3)), 0);
  EXPECT_EQ(yuyv.plane[0][0], 0);
  EXPECT_EQ(yuyv.plane[0][2], 255);
}

// The generic path's vector loops for interpolated luma write what its plain loops write, on
// random sizes and samples, scaling down and up, from planar, grey and packed sources, with
// origins and in turned orientations.
TEST(GenericPath, VectorLoopsEqualThePlainLoops) {
  std::mt19937 rng(25);
  const uint32_t sources[] = {0x50000811, 0x64000000, 0x50000010};
  for (int round = 0; round < 200; ++round) {
    const uint32_t id = sources[round % 3];
    const int32_t sw = 1 + int32_t(rng() % 300), sh = 1 + int32_t(rng() % 120);
    const int32_t dw = 1 + int32_t(rng() % 300), dh = 1 + int32_t(rng() % 120);
    const int32_t orientation = round % 7 == 6 ? 3 : 0;
    SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " to " + std::to_string(dw) + "x" +
                 std::to_string(dh) + " from " + std::to_string(id));
    const int32_t origin = int32_t(rng() % 3);
    Image src(id, sw + origin, sh);
    src.Fill(uint32_t(round));
    src.width = sw;
    const int32_t ow = orientation ? dh : dw, oh = orientation ? dw : dh;
    Image vector(0x50000811, ow, oh), plain(0x50000811, ow, oh);
    const MPP_FORMAT d{0x50000811, ow, oh, nullptr}, s{id, sw, sh, nullptr};
    MPP_PARAM p = Param(2, orientation, 1);
    p.srcOriginX = origin;
    MPP_HANDLE* fast = nullptr;
    MPP_HANDLE* slow = nullptr;
    ASSERT_EQ(MPPCreate(&d, &s, &p, &fast), 0);
    ASSERT_EQ(MPPCreate(&d, &s, &p, &slow), 0);
    UseGenericPathOnly(fast);
    UseGenericPathOnly(slow);
    UsePlainLoopsOnly(slow);
    EXPECT_EQ(MPProcess(fast, vector.ptr, nullptr, vector.pitch, src.src(), src.pitch), 0);
    EXPECT_EQ(MPProcess(slow, plain.ptr, nullptr, plain.pitch, src.src(), src.pitch), 0);
    for (int k = 0; k < 3; ++k) {
      const auto at =
          std::mismatch(vector.plane[k].begin(), vector.plane[k].end(), plain.plane[k].begin());
      ASSERT_TRUE(at.first == vector.plane[k].end())
          << "plane " << k << " differs at byte " << (at.first - vector.plane[k].begin());
    }
    MPPDestroy(fast);
    MPPDestroy(slow);
  }
}

}  // namespace
}  // namespace portrix::mpp::test
