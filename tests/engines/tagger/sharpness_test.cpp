#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engines/tagger/face_sharpness.h"

namespace portrix::tagger {
namespace {

struct Face {
  explicit Face(int value = 0, int w = 100, int h = 112)
      : pixels(size_t(w) * h, uint8_t(value)), width(w), height(h) {}
  GreyView view() { return {pixels.data(), width, height, width}; }
  std::vector<uint8_t> pixels;
  int width, height;
};

TEST(Sharpness, FlatFacesAndSmallImages) {
  Face flat(120);
  uint16_t flag = 9;
  for (int s : {200, 120, 50}) {
    ASSERT_EQ(CountStrongEdge11(flat.view(), &flag, s), FD_OK);
    EXPECT_EQ(flag, 1) << s;
  }
  EXPECT_EQ(CountStrongEdge(flat.view()), 0);
  EXPECT_EQ(CountStrongEdge2(flat.view()), 0);
  EXPECT_EQ(CountStrongEdge4(flat.view()), 0);
  EXPECT_EQ(CountStrongEdge5(flat.view()), 0);
  flag = 1;
  CountStrongEdge13(flat.view(), &flag);
  EXPECT_EQ(flag, 1);
  flag = 0;
  CountStrongEdge13(flat.view(), &flag);
  EXPECT_EQ(flag, 1);  // r = 0 below 2.5

  Face small(120, 60, 50);
  flag = 7;
  EXPECT_EQ(CountStrongEdge11(small.view(), &flag, 200), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(CountStrongEdge(small.view()), 0);
  EXPECT_EQ(CountStrongEdge6(small.view()), 0);
  EXPECT_EQ(CountStrongEdge9(nullptr, small.view(), &flag), FD_ERR_INVALID_PARAM);
}

TEST(Sharpness, MeasuresOfTheDefinitions) {
  Face halves;
  for (int y = 0; y < 112; ++y) {
    for (int x = 50; x < 100; ++x) halves.pixels[y * 100 + x] = 200;
  }
  EXPECT_EQ(CountStrongEdge2(halves.view()), 100);
  EXPECT_EQ(CountStrongEdge4(halves.view()), 693);  // ln 2
  // The edge columns 49 and 50 of rows 20 to 44: contrast 200.
  EXPECT_EQ(CountStrongEdge(halves.view()), 2 * 25);
  EXPECT_EQ(CountStrongEdge5(halves.view()), 200);
  int64_t count = 0, sum = 0;
  EXPECT_FLOAT_EQ(EdgeRatio(halves.view(), 1, 110, 1, 98, 40, &count, &sum),
                  float(220.0 * 220.0 / (220 * 200 + 1)));
  EXPECT_EQ(count, 220);

  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {2, 2, 2, 2};
  EXPECT_EQ(GetBlockGradient(a, b, 2, 2), 2u);

  // The weighted difference histogram over rows 1 to 7 of two column bands.
  Face dots;
  dots.pixels[4 * 100 + 20] = 255;
  // The dot sees its 8 neighbours (weight 12) and each of them sees the dot (12 more).
  EXPECT_EQ(CountStrongEdge6(dots.view()), int(255.0 * 255.0 * 24 / 578.0));
}

TEST(Sharpness, SharpenedBlocksAndEqualisation) {
  std::mt19937 random(3);
  Face noise;
  for (auto& p : noise.pixels) p = uint8_t(random());
  uint16_t flag = 5;
  ASSERT_EQ(CountStrongEdge9(nullptr, noise.view(), &flag), FD_OK);
  EXPECT_EQ(flag, 1);  // far too many edges
  Face flat(90);
  ASSERT_EQ(CountStrongEdge9(nullptr, flat.view(), &flag), FD_OK);
  EXPECT_EQ(flag, 1);  // none at all
  ASSERT_EQ(CountStrongEdge10(nullptr, flat.view(), &flag, 120), FD_OK);
  EXPECT_EQ(flag, 1);
}

TEST(ChangeTimes, FlagsAndUnmeasurableAreas) {
  std::vector<uint8_t> image(100 * 20, 200), mask(100 * 20, 255);
  uint16_t flag = 0;
  ASSERT_EQ(CountChangeTimes(image.data(), 79, 20, mask.data(), &flag), FD_OK);
  EXPECT_EQ(flag, 2);
  std::vector<uint8_t> none(100 * 20, 0);
  ASSERT_EQ(CountChangeTimes(image.data(), 100, 20, none.data(), &flag), FD_OK);
  EXPECT_EQ(flag, 2);
  std::vector<uint8_t> dark(100 * 20, 100);
  ASSERT_EQ(CountChangeTimes(dark.data(), 100, 20, mask.data(), &flag), FD_OK);
  EXPECT_EQ(flag, 2);
  ASSERT_EQ(CountChangeTimes(image.data(), 100, 20, mask.data(), &flag), FD_OK);
  EXPECT_EQ(flag, 0);
  // A checkerboard changes sign at every step both ways.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 100; ++x) image[y * 100 + x] = (x + y) % 2 ? 250 : 150;
  }
  ASSERT_EQ(CountChangeTimes(image.data(), 100, 20, mask.data(), &flag), FD_OK);
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace portrix::tagger
