// Fills (opaque, translucent, masked), the grey mask buffer and the mark.
#include <gtest/gtest.h>

#include <cstdint>

#include "portrix/toolkit.h"
#include "test_bitmap.h"

namespace {

using portrix::test::kAllocate;
using portrix::test::TestBitmap;

TEST(Fill, OpaqueTranslucentAndMasked) {
  TestBitmap bgr(MCOLOR_BGR565, 4, 4, kAllocate), rgb(MCOLOR_RGB565, 4, 4, kAllocate);
  MRECT all = {0, 0, 4, 4};
  ASSERT_EQ(MdBitmapFillColor(nullptr, &bgr.b, 0x00FF0000, &all, nullptr, 100), 0u);
  ASSERT_EQ(MdBitmapFillColor(nullptr, &rgb.b, 0x00FF0000, &all, nullptr, 100), 0u);
  // The same blue lands in opposite places: 255 keeps its top five bits as 31, which sits in the
  // high bits for BGR565 (31 << 11 is 0xF800) and in the low bits for RGB565.
  EXPECT_EQ(bgr.Word(3, 3), 0xF800u);
  EXPECT_EQ(rgb.Word(3, 3), 0x001Fu);

  TestBitmap rgb24(MCOLOR_RGB888, 3, 2, kAllocate);
  MRECT part = {1, 0, 9, 1};  // clipped to the bitmap
  ASSERT_EQ(MdBitmapFillColor(nullptr, &rgb24.b, 0x00FFFFFF, &part, nullptr, 50), 0u);
  EXPECT_EQ(rgb24.b.plane[0][0], 0);
  // Half of white over black comes out as 126, a little under the exact 127.5.
  EXPECT_EQ(rgb24.b.plane[0][3], 126);
  // The same column one row down must stay 0, as the rectangle ends at row 1.
  EXPECT_EQ(rgb24.b.plane[0][rgb24.b.pitch[0] + 3], 0);

  TestBitmap mask(MCOLOR_GREY8, 3, 2, kAllocate);
  // The mask works as protection: 255 leaves a pixel alone and 0 lets the fill through in full.
  mask.b.plane[0][0] = 255;  // keeps pixel (0, 0)
  TestBitmap masked(MCOLOR_RGB888, 3, 2, kAllocate);
  MRECT whole = {0, 0, 3, 2};
  ASSERT_EQ(MdBitmapFillColor(nullptr, &masked.b, 0x00FFFFFF, &whole, &mask.b, 100), 0u);
  EXPECT_EQ(masked.b.plane[0][0], 0);
  // Works out to 251, so a masked fill at 100 percent does not quite reach 255. The test pins this
  // fixed-point result.
  EXPECT_EQ(masked.b.plane[0][3], (255 * 255 * 100 * 81) >> 21);

  // The last argument is a percentage; values on either side of 0 to 100 are refused.
  EXPECT_EQ(MdBitmapFillColor(nullptr, &rgb24.b, 0, &whole, nullptr, 101), 2u);
  EXPECT_EQ(MdBitmapFillColor(nullptr, &rgb24.b, 0, &whole, nullptr, -1), 2u);
  MRECT outside = {5, 5, 9, 9};
  // A rectangle that misses the bitmap counts as success with nothing to fill.
  EXPECT_EQ(MdBitmapFillColor(nullptr, &rgb24.b, 0x123456, &outside, nullptr, 100), 0u);
  TestBitmap grey(MCOLOR_GREY8, 3, 2, kAllocate);
  // Grey serves as a mask but is refused as a target.
  EXPECT_EQ(MdBitmapFillColor(nullptr, &grey.b, 0, &whole, nullptr, 100), 3u);
  // Only a rectangle inside the bitmap is filled by the fast fill.
  MRECT wide = {-1, 0, 4, 1};
  EXPECT_EQ(FillColorFast(&rgb24.b, 1, 2, 3, &wide), 2u);
}

// The colour is 0x00BBGGRR whatever the bitmap's channel order: blue and red land where the
// format keeps them.
TEST(Fill, ColourIsBlueGreenRedInEveryFormat) {
  KMCM_MANAGER* cm = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &cm), 0);
  for (uint32_t id : {MCOLOR_RGB565, MCOLOR_BGR565, MCOLOR_RGB888, MCOLOR_BGR888, MCOLOR_ARGB8888,
                      MCOLOR_ABGR8888, MCOLOR_I420, MCOLOR_I420_FULL}) {
    TestBitmap filled(id, 4, 4, kAllocate), rgb(MCOLOR_RGB888, 4, 4, kAllocate);
    // The halves are two columns wide, so in I420 no chroma sample is shared between blue and red.
    MRECT left = {0, 0, 2, 4}, right = {2, 0, 4, 4};
    ASSERT_EQ(MdBitmapFillColor(cm, &filled.b, 0x00FF0000, &left, nullptr, 100), 0u) << id;
    ASSERT_EQ(MdBitmapFillColor(cm, &filled.b, 0x000000FF, &right, nullptr, 100), 0u) << id;
    // Converting to one common layout lets the same four checks serve all the formats. Their
    // limits of 200 and 50 leave room for rounding in the YUV ones.
    ASSERT_EQ(MdBitmapColorConvert(cm, &filled.b, &rgb.b), 0u) << id;
    // 24-bit RGB keeps blue, green, red in memory order.
    EXPECT_GT(rgb.b.plane[0][0], 200) << std::hex << id;
    EXPECT_LT(rgb.b.plane[0][2], 50) << std::hex << id;
    // Bytes 9 to 11 are the fourth pixel, inside the red half.
    EXPECT_LT(rgb.b.plane[0][9], 50) << std::hex << id;
    EXPECT_GT(rgb.b.plane[0][11], 200) << std::hex << id;
  }
  KMCM_Destroy(cm);
}

TEST(Fill, YuvWorksOnWholeChromaSamples) {
  KMCM_MANAGER* cm = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &cm), 0);
  TestBitmap yuv(MCOLOR_I420, 8, 8, kAllocate);
  MRECT odd = {1, 1, 4, 4};
  ASSERT_EQ(MdBitmapFillColor(cm, &yuv.b, 0x00FFFFFF, &odd, nullptr, 100), 0u);
  EXPECT_GT(yuv.b.plane[0][0], 200);  // rounded out to (0, 0)
  EXPECT_EQ(yuv.b.plane[0][4], 0);    // and in to column 4
  // One column wide: 7 is rounded in to 6, which leaves an empty region. The call still succeeds
  // and column 6 stays 0.
  MRECT thin = {6, 0, 7, 8};
  ASSERT_EQ(MdBitmapFillColor(cm, &yuv.b, 0x00FFFFFF, &thin, nullptr, 100), 0u);
  EXPECT_EQ(yuv.b.plane[0][6], 0);
  KMCM_Destroy(cm);
}

TEST(Mask, GradedByTheFirstDifferingChannel) {
  TestBitmap src(MCOLOR_RGB888, 2, 1, kAllocate), mask(MCOLOR_GREY8, 2, 1, kAllocate);
  // Byte 0 of a pixel is blue, the channel in which the two colours passed below differ.
  src.b.plane[0][0] = 0x80;
  src.b.plane[0][3] = 0xFF;  // colour B
  ASSERT_EQ(MdGetMaskBuffer(&src.b, 0x000000, 0xFF0000, &mask.b), 0u);
  // The grade is the position between the colours: 0x80 on the way from 0 to 255 gives 128, and a
  // pixel equal to the second colour gives 255.
  EXPECT_EQ(mask.b.plane[0][0], 128);
  EXPECT_EQ(mask.b.plane[0][1], 255);
  // Two equal colours have no differing channel to grade by.
  EXPECT_EQ(MdGetMaskBuffer(&src.b, 0xFF0000, 0xFF0000, &mask.b), 2u);
  EXPECT_EQ(MdGetMaskBuffer(&mask.b, 0, 1, &mask.b), 3u);
}

TEST(Mark, PlacedInsideTheBitmap) {
  TestBitmap small(MCOLOR_RGB565, 62, 40, kAllocate);
  // The mark is 62 x 20, so a bitmap exactly as wide is still refused.
  EXPECT_EQ(MdUtilsAddLogo(&small.b, 0, 0), 2u);
  TestBitmap b(MCOLOR_RGB565, 100, 30, kAllocate);
  // The requested place would run over the edge, so the mark is moved back to 100 - 62 = 38 and 30
  // - 20 = 10.
  ASSERT_EQ(MdUtilsAddLogo(&b.b, 90, 25), 0u);
  EXPECT_EQ(b.Word(38, 10), 0x289Eu);  // the frame's corner, in the mark's colour
  // One pixel to the left of the frame is untouched.
  EXPECT_EQ(b.Word(37, 10), 0u);
  EXPECT_EQ(b.Word(39, 11), 0u);  // the black inner border
  uint32_t w = 0, h = 0;
  EXPECT_EQ(MdUtilsGetLogoSize(&w, &h), 0u);
  EXPECT_EQ(w, 62u);
  EXPECT_EQ(h, 20u);
}

}  // namespace
