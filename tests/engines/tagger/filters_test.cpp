// Smoothers, integral images, illumination and Tan-Triggs against their definitions.
#include <math.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engines/tagger/gaussian_smoothing.h"
#include "engines/tagger/illumination.h"
#include "engines/tagger/integral_image.h"
#include "engines/tagger/tan_triggs.h"

namespace portrix::tagger {
namespace {

struct Image {
  Image(int w, int h, int value = 0) : width(w), height(h), pixels(size_t(w) * h, uint8_t(value)) {}
  GreyView view() { return {pixels.data(), width, height, width}; }
  uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  int width, height;
  std::vector<uint8_t> pixels;
};

Image RandomImage(int w, int h, uint32_t seed) {
  Image image(w, h);
  std::mt19937 random(seed);
  for (auto& p : image.pixels) p = uint8_t(random());
  return image;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

TEST(GaussFilterFast, MatchesTheDirectFormAndItsEdgeCases) {
  for (int taps : {19, 23}) {
    const HalfKernel half = GaussianKernel(taps);
    std::vector<int> kernel(taps);
    for (int k = 0; k <= half.radius; ++k) kernel[k] = kernel[taps - 1 - k] = half.half[k];
    for (auto [w, h] : {std::pair{100, 112}, {7, 5}, {1, 1}}) {
      Image src = RandomImage(w, h, taps + w);
      Image dst(w, h);
      ASSERT_EQ(GaussFilterFast(nullptr, src.view(), dst.view(), taps), FD_OK);
      std::vector<int> across(size_t(w) * h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int sum = 0;
          for (int k = 0; k < taps; ++k)
            sum += kernel[k] * src.at(Clamp(x + k - half.radius, 0, w - 1), y);
          across[y * w + x] = (sum + 32768) >> 16;
        }
      }
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          int sum = 0;
          for (int k = 0; k < taps; ++k)
            sum += kernel[k] * across[Clamp(y + k - half.radius, 0, h - 1) * w + x];
          ASSERT_EQ(dst.at(x, y), (sum + 32768) >> 16) << taps << " " << x << "," << y;
        }
      }
    }
    Image white(100, 112, 255);
    ASSERT_EQ(GaussFilterFast(nullptr, white.view(), white.view(), taps), FD_OK);
    for (uint8_t p : white.pixels) ASSERT_EQ(p, 255);
  }
  Image dot(100, 112);
  dot.at(50, 50) = 255;
  ASSERT_EQ(GaussFilterFast(nullptr, dot.view(), dot.view(), 19), FD_OK);
  EXPECT_EQ(dot.at(50, 50), 5);
  EXPECT_EQ(GaussFilterFast(nullptr, dot.view(), dot.view(), 21), FD_ERR_INVALID_PARAM);
}

TEST(GaussFilterFastInt32, KernelSumsAndCountsWithoutAKernel) {
  std::vector<int32_t> flat(30 * 20, 1 << 20), out(30 * 20, -1);
  struct Case {
    int taps;
    bool exact;
  } cases[] = {{5, false}, {7, true}, {19, false}, {25, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(GaussFilterFastInt32(nullptr, flat.data(), out.data(), 30, 20, c.taps), FD_OK);
    if (c.exact) {
      EXPECT_EQ(out[10 * 30 + 15], 1 << 20) << c.taps;
    } else {
      EXPECT_LT(out[10 * 30 + 15], 1 << 20) << c.taps;
    }
  }
  // A count without a kernel writes nothing, and is no error.
  std::vector<int32_t> untouched(30 * 20, 7);
  EXPECT_EQ(GaussFilterFastInt32(nullptr, flat.data(), untouched.data(), 30, 20, 9), FD_OK);
  EXPECT_EQ(untouched, std::vector<int32_t>(30 * 20, 7));
}

TEST(Integral, SumsSquaresAndTiltedTables) {
  Image one(1, 1, 7);
  std::vector<int32_t> s(4, -1), q(4, -1);
  Int32View sum{s.data(), 2, 2, 2}, sq{q.data(), 2, 2, 2};
  fr_kfIntegral(one.view(), sum, &sq);
  EXPECT_EQ(s, (std::vector<int32_t>{0, 0, 0, 7}));
  EXPECT_EQ(q, (std::vector<int32_t>{0, 0, 0, 49}));

  Image src = RandomImage(13, 9, 3);
  std::vector<int32_t> ts(14 * 10), tt(14 * 10);
  Int32View tsum{ts.data(), 14, 10, 14}, tilt{tt.data(), 14, 10, 14};
  fr_kfIntegralEx(nullptr, src.view(), tsum, nullptr, &tilt);
  for (int Y = 0; Y <= 9; ++Y) {
    for (int X = 0; X <= 13; ++X) {
      int expected = 0, tilted = 0;
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
          if (x < X && y < Y) expected += src.at(x, y);
          if (y < Y && abs(x - X + 1) <= Y - y - 1) tilted += src.at(x, y);
        }
      }
      ASSERT_EQ(tsum.At(X, Y), expected);
      ASSERT_EQ(tilt.At(X, Y), tilted) << X << "," << Y;
    }
  }
  std::vector<int32_t> small(13 * 9, -3);
  fr_kfIntegral(src.view(), Int32View{small.data(), 13, 9, 13}, nullptr);
  EXPECT_EQ(small[0], -3);
}

TEST(Illumination, EdgeCasesOfTheDefinitions) {
  Image flat(100, 112, 120), out(100, 112, 9);
  EXPECT_EQ(IllumNormal(nullptr, flat.view(), out.view()), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(out.pixels[0], 9);

  Image halves(100, 112);
  for (int y = 0; y < 112; ++y) {
    for (int x = 50; x < 100; ++x) halves.at(x, y) = 255;
  }
  MeanContrNormal(halves.view(), halves.view());
  EXPECT_EQ(halves.at(0, 0), 99);
  EXPECT_EQ(halves.at(99, 0), 199);
  MeanContrNormal(flat.view(), out.view());
  EXPECT_EQ(out.at(3, 3), 149);
  Image flat_float(4, 4, 30);
  MeanContrNormalFloat(flat_float.view());
  EXPECT_EQ(flat_float.at(1, 1), 150);

  Image wiener(100, 112, 100);
  std::vector<int32_t> s(101 * 113), q(101 * 113), mean(11200), variance(11200);
  Int32View sum{s.data(), 101, 113, 101}, sq{q.data(), 101, 113, 101};
  ASSERT_EQ(WienerFilter(wiener.view(), sum, sq, mean.data(), variance.data(), 3, 3), FD_OK);
  EXPECT_EQ(wiener.at(50, 50), 100);
  EXPECT_EQ(wiener.at(0, 50), 99);
  EXPECT_EQ(wiener.at(50, 111), 99);
  EXPECT_EQ(wiener.at(0, 0), 98);
  EXPECT_EQ(WienerFilter(wiener.view(), sum, sq, mean.data(), variance.data(), 0, 3),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(WienerFilter(wiener.view(), Int32View{s.data(), 100, 112, 100}, sq, mean.data(),
                         variance.data(), 3, 3),
            FD_ERR_INVALID_PARAM);

  Image level(10, 10, 77);
  InteEqualize(level.view(), level.view());
  EXPECT_EQ(level.at(4, 4), 255);
  uint32_t low = 9, high = 9;
  Stretchlim(flat.view(), &low, &high);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 1u);
  ASSERT_EQ(ImageAdjust(flat.view(), flat.view(), 0, 255), FD_OK);
  EXPECT_EQ(flat.at(5, 5), 255);
  Image black(100, 112, 0);
  ASSERT_EQ(ImageAdjust(black.view(), black.view(), 0, 255), FD_OK);
  EXPECT_EQ(black.at(5, 5), 0);
  Image other(100, 111);
  EXPECT_EQ(ImageAdjust(flat.view(), other.view(), 0, 255), FD_ERR_INVALID_PARAM);
}

TEST(Illumination, NarrowSpreadsAndBlackCheeksStayInRange) {
  // A gentle ramp: its quotient spread is small, where a 32-bit factor would wrap.
  Image ramp(100, 112), out(100, 112);
  for (int y = 0; y < 112; ++y) {
    for (int x = 0; x < 100; ++x) ramp.at(x, y) = uint8_t(100 + (x + y) % 3);
  }
  ASSERT_EQ(IllumNormal(nullptr, ramp.view(), out.view()), FD_OK);
  const auto [low, high] = std::minmax_element(out.pixels.begin(), out.pixels.end());
  EXPECT_GE(*low, 8);
  EXPECT_LE(*high, 254);

  Image cheeks = RandomImage(100, 112, 5);
  for (int y = 48; y <= 73; ++y) {
    for (int x = 0; x < 100; ++x) cheeks.at(x, y) = 0;
  }
  EXPECT_EQ(IllumNormal(nullptr, cheeks.view(), out.view()), FD_OK);
}

TEST(TanTriggs, FlatBlackOutliersAndTheFilter) {
  for (int v : {0, 90, 255}) {
    Image flat(100, 112, v);
    ASSERT_EQ(PreprocessingChain(nullptr, flat.view()), FD_OK) << v;
    for (uint8_t p : flat.pixels) ASSERT_EQ(p, 0) << v;
  }
  Image spot(100, 112, 100);
  spot.at(40, 40) = 255;
  // Only the outlier step is checked here: the rest of the chain maps the face anew.
  Image copy = spot;
  ASSERT_EQ(PreprocessingChain(nullptr, copy.view()), FD_OK);
  for (uint8_t p : copy.pixels) ASSERT_EQ(p, 0);  // the spot became 100: the face is flat

  std::vector<int32_t> plane(20 * 10, 0), out(20 * 10);
  plane[5 * 20 + 10] = 1 << 16;
  EXPECT_EQ(ConvolveZeroBorder(nullptr, plane.data(), out.data(), 20, 10, 9), FD_ERR_INVALID_PARAM);
  ASSERT_EQ(ConvolveZeroBorder(nullptr, plane.data(), out.data(), 20, 10, 7), FD_OK);
  const int kernel[7] = {291, 3539, 15862, 26152, 15862, 3539, 291};
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      EXPECT_EQ(out[(5 + dy) * 20 + 10 + dx], (int64_t(kernel[dy + 3]) * (kernel[dx + 3])) >> 16);
    }
  }
  EXPECT_NEAR(PowValue(65535), pow(10.0, 0.1), 1e-6);
  EXPECT_NEAR(TanhValue(65535), 10 * tanh(10.0), 1e-5);
  EXPECT_NEAR(GammaValue(32), 2.0f, 1e-6);

  Image textured = RandomImage(100, 112, 8);
  ASSERT_EQ(PreprocessingChain(nullptr, textured.view()), FD_OK);
  const auto [low, high] = std::minmax_element(textured.pixels.begin(), textured.pixels.end());
  EXPECT_EQ(*low, 0);
  EXPECT_GE(*high, 254);
}

}  // namespace
}  // namespace portrix::tagger
