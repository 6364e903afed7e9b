/*
 * Maps colour ids to a PixelInfo with MMapPixel and checks the class, depth and channel or
 * sampling values, including ids that must be refused. The later tests carry that PixelInfo on
 * through MFormatColorID_GetBPP and MInitConvertParam, which share one PlaneLayout, and the last
 * one then hands the layout to MInitConvertData together with the caller's planes and pitches.
 * They keep to this order because each step builds on the results before it.
 */
#include "image/convert/pixel_class.h"

#include <gtest/gtest.h>

namespace portrix::mpp {
namespace {

struct ClassCase {
  uint32_t id;
  int32_t result;
  uint32_t cls;
  // Bits per pixel for kClassRgb, as 16 for 0x15000454; the other classes hold a constant such as
  // kBt601Full here instead.
  uint32_t depth;
  // Channel masks for kClassRgb, otherwise the horizontal sampling of the three components, with
  // the vertical one in field2. In 0x50000813 the last two digits give 1+1=2 across and 3+1=4
  // down; in 0x15000454 the last three give widths 5, 6 and 5, hence 0x1F, 0x7E0 and 0xF800.
  uint32_t field[3];
  uint32_t field2[3];
};

TEST(PixelClass, MapsColourIds) {
  const ClassCase cases[] = {
      {0x50000811, 0, kClassI420, kBt601Video, {1, 2, 2}, {1, 2, 2}},
      {0x50001811, 0, kClassI420, kBt601Full, {1, 2, 2}, {1, 2, 2}},
      {0x50003811, 0, kClassI420, kBt709Full, {1, 2, 2}, {1, 2, 2}},
      {0x50000A11, 0, kClassI420VFirst, kBt601Video, {1, 2, 2}, {1, 2, 2}},
      {0x50000813, 0, kClassPlanar, kBt601Video, {1, 2, 2}, {1, 4, 4}},
      {0x50000A20, 0, kClassPlanarVFirst, kBt601Video, {1, 3, 3}, {1, 1, 1}},
      {0x50000010, 0, kClassYuyv, kBt601Video, {1, 2, 2}, {1, 1, 1}},
      {0x50000710, 0, kClassVyuySwapped, kBt601Video, {1, 2, 2}, {1, 1, 1}},
      {0x50000900, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      {0x64000000, 0, kClassGrey, kBt601Video, {1, 1, 1}, {1, 1, 1}},
      {0x65000000, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      {0x70001002, 0, kClassSemiPlanar420A, kBt601Full, {1, 2, 2}, {1, 2, 2}},
      {0x70000006, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      {0x44000000, 0, kClassRgb, 8, {0, 0, 0}, {0, 0, 0}},
      {0x42000000, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      // Masks are blue, green, red.
      {0x15000454, 0, kClassRgb, 16, {0x1F, 0x7E0, 0xF800}, {0, 0, 0}},
      {0x15001454, 0, kClassRgb, 16, {0xF800, 0x7E0, 0x1F}, {0, 0, 0}},
      {0x35000333, 0, kClassRgb, 16, {0xF0, 0xF00, 0xF000}, {0, 0, 0}},
      {0x35001333, 0, kClassRgb, 16, {0xF000, 0xF00, 0xF0}, {0, 0, 0}},
      {0x37004777, 0, kClassRgb, 32, {0xFF00, 0xFF0000, 0xFF000000}, {0, 0, 0}},
      {0x17000777, 0, kClassRgb, 32, {0xFF, 0xFF00, 0xFF0000}, {0, 0, 0}},
      {0x18000777, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      // Channel widths above 8 or above the depth leave no valid masks.
      {0x17000977, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      {0x15000777, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
      {0x20000000, 3, 0, 0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const ClassCase& t : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << t.id);
    const MPP_FORMAT format{t.id, 7, 5, nullptr};
    PixelInfo info;
    // A wrong result ends the test here. Rows expecting 3 compare nothing further, so their zeros
    // are only fillers.
    ASSERT_EQ(MMapPixel(&info, &format), t.result);
    if (t.result != 0) continue;
    EXPECT_EQ(info.cls, t.cls);
    EXPECT_EQ(info.depth, t.depth);
    EXPECT_EQ(info.width, 7);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(info.field[i], t.field[i]) << i;
      if (t.cls != kClassRgb) {
        EXPECT_EQ(info.field2[i], t.field2[i]) << i;
      }
    }
  }
  // Null arguments give 2, distinct from the 3 of a refused id.
  EXPECT_EQ(MMapPixel(nullptr, nullptr), 2);
}

TEST(PixelClass, ChannelShiftsOf565) {
  EXPECT_EQ(MGetMaskSize(0xF800), 5);
  EXPECT_EQ(MGetMaskPos(0xF800), 11);
  EXPECT_EQ(MGetMaskSize(0x7E0), 6);
  EXPECT_EQ(MGetMaskPos(0x7E0), 5);
  EXPECT_EQ(MGetMaskPos(0), 0);
}

TEST(PixelClass, LayoutsAndCallPlanes) {
  struct LayoutCase {
    uint32_t id;
    int32_t bits, planes;
    // Byte distance between samples of a component, byte of its first sample, then three
    // horizontal and three vertical samplings. For 0x50000610, a four-byte pair has component 0 at
    // bytes 1 and 3, component 1 at byte 2 and component 2 at byte 0.
    int32_t step[3], offset[3], sub[6];
  };
  const LayoutCase cases[] = {
      {0x50000811, 8, 3, {1, 1, 1}, {0, 0, 0}, {1, 2, 2, 1, 2, 2}},
      {0x50000813, 8, 3, {1, 1, 1}, {0, 0, 0}, {1, 2, 2, 1, 4, 4}},
      {0x50000610, 16, 1, {2, 4, 4}, {1, 2, 0}, {1, 2, 2, 1, 1, 1}},
      {0x50000400, 24, 1, {3, 3, 3}, {2, 0, 1}, {1, 1, 1, 1, 1, 1}},
      {0x70000003, 8, 3, {1, 2, 2}, {0, 0, 0}, {1, 2, 2, 1, 2, 2}},
      {0x16000777, 24, 1, {3, 3, 3}, {0, 0, 0}, {1, 1, 1, 1, 1, 1}},
  };
  for (const LayoutCase& t : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << t.id);
    const MPP_FORMAT format{t.id, 8, 8, nullptr};
    PixelInfo info;
    PlaneLayout layout{};
    int32_t sub[6];
    ASSERT_EQ(MMapPixel(&info, &format), 0);
    EXPECT_EQ(MFormatColorID_GetBPP(&info, &layout), t.bits);
    ASSERT_EQ(MInitConvertParam(&info, &layout, sub), 0);
    EXPECT_EQ(layout.planes, t.planes);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(layout.step[i], t.step[i]);
      EXPECT_EQ(layout.offset[i], t.offset[i]);
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sub[i], t.sub[i]) << i;
  }
}

TEST(PixelClass, VFirstPlanesExchangeWithTheirPitches) {
  const MPP_FORMAT format{0x50000A11, 8, 8, nullptr};
  PixelInfo info;
  PlaneLayout layout{};
  int32_t sub[6];
  ASSERT_EQ(MMapPixel(&info, &format), 0);
  MFormatColorID_GetBPP(&info, &layout);
  ASSERT_EQ(MInitConvertParam(&info, &layout, sub), 0);
  uint8_t a[1], b[1], c[1];
  uint8_t* planes[3] = {a, b, c};
  // Unequal chroma pitches reveal a swap that moves the pointers but leaves the pitches in place.
  const int32_t pitches[3] = {8, 4, 5};
  MInitConvertData(&layout, planes, pitches);
  EXPECT_EQ(layout.base[1], c);
  EXPECT_EQ(layout.base[2], b);
  EXPECT_EQ(layout.pitch[1], 5);
  EXPECT_EQ(layout.pitch[2], 4);
}

}  // namespace
}  // namespace portrix::mpp
