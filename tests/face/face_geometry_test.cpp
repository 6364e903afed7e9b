#include "face/face_geometry.h"

#include <gtest/gtest.h>

namespace portrix::face {
namespace {

TEST(WorkingSize, SingleScaleAndEvenSides) {
  struct Case {
    uint32_t width, height;
    int32_t working_width, working_height;
  } cases[] = {
      {1000, 800, 800, 640},   // scale 1.25
      {2592, 1944, 798, 598},  // single-precision scale 3.24000001 truncates both sides
      {1024, 768, 800, 600},  {801, 601, 798, 600},
      {641, 481, 640, 480},  // no scaling; odd sides lowered
      {1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const WorkingSize size = ComputeWorkingSize(c.width, c.height, 800);
    EXPECT_EQ(size.width, c.working_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.working_height) << c.width << "x" << c.height;
  }
  EXPECT_DOUBLE_EQ(ComputeWorkingSize(1000, 800, 800).scale, 1.25);
  EXPECT_DOUBLE_EQ(ComputeWorkingSize(640, 480, 800).scale, 1.0);
  EXPECT_DOUBLE_EQ(ComputeWorkingSize(2592, 1944, 800).scale, static_cast<double>(3.24f));
}

TEST(ThumbnailCrop, MarginsAndBorders) {
  struct Case {
    MRECT face;
    MRECT crop;
  } cases[] = {
      {{100, 100, 200, 200}, {40, 40, 260, 232}},  // lower margin 0.2 of 160
      {{0, 100, 100, 200}, {0, 40, 220, 232}},     // the left shortfall goes right
      {{900, 0, 1000, 100}, {840, 0, 1000, 180}},  // cut at the right; top shortfall below
  };
  for (const Case& c : cases) {
    const MRECT crop = ThumbnailCrop(c.face, 1000, 1000);
    EXPECT_EQ(crop.left, c.crop.left);
    EXPECT_EQ(crop.top, c.crop.top);
    EXPECT_EQ(crop.right, c.crop.right);
    EXPECT_EQ(crop.bottom, c.crop.bottom);
  }
}

TEST(ThumbnailSize, NeverEnlarged) {
  int32_t w = 0, h = 0;
  EXPECT_FALSE(ThumbnailSize(220, 192, 220, &w, &h));
  EXPECT_EQ(w, 220);
  EXPECT_EQ(h, 192);
  EXPECT_TRUE(ThumbnailSize(220, 192, 200, &w, &h));
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 174);
  EXPECT_FALSE(ThumbnailSize(50, 40, 220, &w, &h));
  EXPECT_EQ(w, 50);
}

TEST(RedecodeRegion, ThreeFacesWideAndShiftedFromBorders) {
  // A face of 60 x 60 working pixels at scale 4 becomes 240 x 240 in a 720 x 720 region.
  Region region = RedecodeRegion({100, 100, 160, 160}, 4.0, 4000, 3000);
  EXPECT_EQ(region.face.left, 400);
  EXPECT_EQ(region.face.right, 640);
  EXPECT_EQ(region.area.left, 160);
  EXPECT_EQ(region.area.top, 160);
  EXPECT_EQ(region.area.right, 880);
  EXPECT_EQ(region.area.bottom, 880);

  // At the left and top borders the missing width and height go right and down.
  region = RedecodeRegion({10, 0, 70, 60}, 2.0, 4000, 3000);
  EXPECT_EQ(region.area.left, 0);
  EXPECT_EQ(region.area.right, 140 + 120 + 100);
  EXPECT_EQ(region.area.top, 0);
  EXPECT_EQ(region.area.bottom, 120 + 120 + 120);

  // And never past the photo.
  region = RedecodeRegion({700, 500, 790, 590}, 1.0, 800, 600);
  EXPECT_EQ(region.area.right, 800);
  EXPECT_EQ(region.area.bottom, 600);
}

}  // namespace
}  // namespace portrix::face
