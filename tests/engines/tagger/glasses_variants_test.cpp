// The spare glasses and hair operations, on drawn images.
#include <gtest/gtest.h>

#include <vector>

#include "engines/tagger/glasses_frame.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/glasses_variants.h"
#include "glasses_fixtures.h"

namespace portrix::tagger {
namespace {

TEST(GlassesVariants, CannyOnFlatAndSteppedImages) {
  constexpr int w = 20, h = 12, stride = 24;
  std::vector<uint8_t> src(h * stride, 90), edges(h * stride), codes(h * stride);
  std::vector<int32_t> magnitude(h * stride), angle(h * stride);
  ASSERT_EQ(KelCanny(nullptr, src.data(), edges.data(), codes.data(), magnitude.data(),
                     angle.data(), w, h, stride, nullptr),
            FD_OK);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int at = y * stride + x;
      const bool inner = x > 0 && y > 0 && x < w - 1 && y < h - 1;
      EXPECT_EQ(edges[at], 0);
      EXPECT_EQ(magnitude[at], 0);
      EXPECT_EQ(codes[at], inner ? 4 : 0);
    }
  }
  // A vertical step from 0 to 200: one column of edges over every inner row, the rows below
  // the first joined by hysteresis.
  for (int y = 0; y < h; ++y) {
    for (int x = 10; x < w; ++x) src[y * stride + x] = 200;
  }
  ASSERT_EQ(KelCanny(nullptr, src.data(), edges.data(), codes.data(), magnitude.data(),
                     angle.data(), w, h, stride, nullptr),
            FD_OK);
  for (int y = 1; y < h - 1; ++y) {
    int on_row = 0;
    for (int x = 0; x < w; ++x) on_row += edges[y * stride + x] == 128;
    EXPECT_EQ(on_row, 1) << y;
    EXPECT_EQ(edges[y * stride + 9], 128) << y;
  }
  EXPECT_EQ(KelCanny(nullptr, src.data(), edges.data(), codes.data(), magnitude.data(),
                     angle.data(), w, h, w - 1, nullptr),
            FD_ERR_INVALID_PARAM);
}

TEST(GlassesVariants, BridgeProfileTest) {
  auto detect = [](int step, int n) {
    std::vector<uint8_t> face(100 * 112, 150);
    for (int y = 20; y < 26; ++y) {
      for (int x = 45; x <= 54; ++x) face[y * 100 + x] = uint8_t(150 - step);
    }
    int32_t glasses = 0;
    GlassesDetection3(face.data(), 100, n, &glasses);
    return glasses;
  };
  EXPECT_EQ(detect(60, 112), 1);
  EXPECT_EQ(detect(40, 112), 0);
  EXPECT_EQ(detect(60, 39), 0);
  EXPECT_EQ(detect(60, 40), 1);
}

TEST(GlassesVariants, ReplacementValuesOfFrameAndNearbyPixels) {
  constexpr int w = 10, h = 6;
  std::vector<uint8_t> face(w * h), mask(w * h, 0), labels(w * h, 0);
  for (int i = 0; i < w * h; ++i) face[i] = uint8_t(i);
  auto value = [&](int x, int y) {
    uint8_t v = 255;
    const int found = IsGlassesArea(mask.data(), face.data(), labels.data(), y, x, w, h, &v);
    return found ? int(v) : -1;
  };
  auto outline = [&](int x, int y, uint8_t code) {
    mask[y * w + x] = kOutlineBit;
    labels[y * w + x] = code;
  };
  outline(4, 2, 0);  // darker side right: the value comes from the left
  EXPECT_EQ(value(4, 2), 2 * w + 3);
  labels[2 * w + 4] = 9;
  EXPECT_EQ(value(4, 2), -1);
  outline(3, h - 1, 6);  // darker above: the neighbour below is outside, the pixel itself
  EXPECT_EQ(value(3, h - 1), (h - 1) * w + 3);
  mask[2 * w + 4] |= kProtectedBit;
  EXPECT_EQ(value(4, 2), -1);
  // A pixel two right of a left-edge outline pixel takes the pixel beyond it; one beside a
  // pixel facing away takes nothing.
  std::fill(mask.begin(), mask.end(), 0);
  outline(2, 3, 7);
  EXPECT_EQ(value(4, 3), 3 * w + 1);
  outline(2, 3, 4);
  EXPECT_EQ(value(4, 3), -1);
  EXPECT_EQ(value(8, 0), -1);
}

// The frame of the drawn face, traced as the removal traces it.
struct TracedFrame {
  TracedFrame() : face(testing::DrawnFace(true)), mask(5000, 0), labels(5000) {
    std::vector<uint8_t> band(5000), normalised(5000);
    std::copy(face.begin() + 1500, face.begin() + 6500, band.begin());
    EXPECT_EQ(RitenaNorm(nullptr, band.data(), normalised.data(), 100, 50, 100, {0, 0, 99, 49}),
              FD_OK);
    std::vector<int32_t> magnitude(5000), angle(5000);
    uint8_t skin;
    SearchGlassesFrame(mask.data(), labels.data(), magnitude.data(), angle.data(),
                       normalised.data(), 100, 50, &skin, nullptr);
    GetProtectArea(mask.data(), 100, 50);
  }
  std::vector<uint8_t> face, mask, labels;
};

TEST(GlassesVariants, OlderRemovalTakesTheFrameOutToo) {
  TracedFrame traced;
  const std::vector<uint8_t> clean = testing::DrawnFace(false);
  const double before = testing::MeanDifference(traced.face, clean, 15, 64);
  ASSERT_EQ(RemoveGlassArea(nullptr, traced.face.data(), 100, 112, traced.labels.data(),
                            traced.mask.data(), {0, 15, 99, 64}),
            FD_OK);
  EXPECT_LT(testing::MeanDifference(traced.face, clean, 15, 64), before / 4);
  EXPECT_EQ(testing::MeanDifference(traced.face, clean, 0, 14), 0.0);
  EXPECT_EQ(RemoveGlassArea(nullptr, traced.face.data(), 100, 112, traced.labels.data(),
                            traced.mask.data(), {0, 15, 99, 112}),
            FD_ERR_INVALID_PARAM);
  // With the band as the whole image, offsets from its first and last rows stay inside it.
  TracedFrame band_only;
  std::vector<uint8_t> band(band_only.face.begin() + 1500, band_only.face.begin() + 6500);
  std::vector<uint8_t> clean_band(clean.begin() + 1500, clean.begin() + 6500);
  const double band_before = testing::MeanDifference(band, clean_band, 0, 49);
  ASSERT_EQ(RemoveGlassArea(nullptr, band.data(), 100, 50, band_only.labels.data(),
                            band_only.mask.data(), {0, 0, 99, 49}),
            FD_OK);
  EXPECT_LT(testing::MeanDifference(band, clean_band, 0, 49), band_before / 4);
}

TEST(GlassesVariants, HairAboveAnOutlineIsPaintedWithSkin) {
  constexpr int w = 100, h = 112;
  // Looking up (or, turned, down and to the left) from the outline finds the hair and paints all
  // of it but a protected pixel; looking sideways finds skin on both sides and leaves the hair.
  const struct {
    float orientation;
    int hair_left;
  } cases[] = {{1.5707963f, 1}, {-1.5707963f, 1}, {0.0f, 20 * w}};
  for (const auto& c : cases) {
    const float orientation = c.orientation;
    std::vector<uint8_t> face(w * h, 160), mask(w * h, 0);
    for (int i = 0; i < 20 * w; ++i) face[i] = 40;
    mask[20 * w + 50] = kOutlineBit;
    mask[5 * w + 7] = kProtectedBit;
    std::vector<float> angles(w * h, orientation);
    std::vector<int32_t> integral((w + 1) * (h + 1), 0), blocks((w / 2) * (h / 2));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        integral[(y + 1) * (w + 1) + x + 1] = face[y * w + x] + integral[y * (w + 1) + x + 1] +
                                              integral[(y + 1) * (w + 1) + x] -
                                              integral[y * (w + 1) + x];
        blocks[(y / 2) * (w / 2) + x / 2] += face[y * w + x];
      }
    }
    ASSERT_EQ(RemoveHairArea(nullptr, face.data(), w, h, angles.data(), integral.data(), w + 1,
                             mask.data(), blocks.data()),
              FD_OK);
    int hair = 0;
    for (int i = 0; i < 20 * w; ++i) hair += face[i] == 40;
    EXPECT_EQ(hair, c.hair_left) << orientation;
    EXPECT_EQ(face[5 * w + 7], 40);
  }
  std::vector<uint8_t> small(80 * 70);
  EXPECT_EQ(
      RemoveHairArea(nullptr, small.data(), 80, 70, nullptr, nullptr, 81, small.data(), nullptr),
      FD_ERR_INVALID_PARAM);
}

TEST(GlassesVariants, SkinPlanes) {
  const int32_t identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int32_t m[9] = {2, -3, 1, 2, 0, -1, 1, 4, 5};
  const int32_t huge[9] = {65536, 0, 0, 0, 65536, 0, 0, 0, 1};
  EXPECT_EQ(Calculate3x3Det(identity), 1);
  EXPECT_EQ(Calculate3x3Det(m), 49);
  EXPECT_EQ(Calculate3x3Det(huge), 0);  // 2^32 wraps

  constexpr int w = 30, h = 20;
  std::vector<uint16_t> plane(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) plane[y * w + x] = uint16_t(3 * x + 2 * y + 20);
  }
  std::vector<uint16_t> holed = plane;
  for (int i = 0; i < w * h; i += 7) holed[i] = kNoSkin;
  ASSERT_EQ(GetSkinDistribution(holed.data(), w, h), FD_OK);
  // The normal equations are solved in whole units of their per-pixel means.
  double error = 0;
  for (int i = 0; i < w * h; ++i) {
    EXPECT_NEAR(holed[i], plane[i], 6) << i;
    error += abs(holed[i] - plane[i]);
  }
  EXPECT_LT(error / (w * h / 7), 6.0);
  std::vector<uint16_t> empty(w * h, kNoSkin);
  EXPECT_EQ(GetSkinDistribution(empty.data(), w, h), FD_ERR_INVALID_PARAM);
  std::vector<uint16_t> point(w * h, kNoSkin);
  point[5 * w + 7] = 100;  // one pixel: no plane
  EXPECT_EQ(GetSkinDistribution(point.data(), w, h), FD_ERR_INVALID_PARAM);

  std::vector<int16_t> skin = {90, 90, 90, 50, -1, 61, 59};  // mean 73: floor 48 ... 2 * 73 / 3
  CheckSkinArea(skin.data(), 7, 1);
  EXPECT_EQ(skin, (std::vector<int16_t>{90, 90, 90, 50, -1, 61, 59}));
  skin = {90, 90, 90, 40, -1, 61, 59};
  CheckSkinArea(skin.data(), 7, 1);
  EXPECT_EQ(skin, (std::vector<int16_t>{90, 90, 90, -1, -1, 61, 59}));
  std::vector<int16_t> none(5, -1);
  CheckSkinArea(none.data(), 5, 1);
  EXPECT_EQ(none, std::vector<int16_t>(5, -1));

  // Down, up, right, left; nothing within 19: -128.
  std::vector<uint16_t> sparse(25 * 25, kNoSkin);
  sparse[10 * 25 + 13] = 7;  // right, 3
  sparse[7 * 25 + 10] = 8;   // up, 3
  EXPECT_EQ(FindReplacePixel(sparse.data(), 10, 10, 25, 25), 8);
  sparse[13 * 25 + 10] = 9;  // down, 3
  EXPECT_EQ(FindReplacePixel(sparse.data(), 10, 10, 25, 25), 9);
  EXPECT_EQ(FindReplacePixel(sparse.data(), 10, 7, 25, 25), 8);
  EXPECT_EQ(FindReplacePixel(empty.data(), 3, 3, w, h), -128);
  EXPECT_EQ(FindReplacePixel(sparse.data(), 30, 3, 25, 25), -128);
  // In raster order, filled pixels serve the later ones.
  GetSkinDistribution2(sparse.data(), 25, 25);
  EXPECT_EQ(sparse[0 * 25 + 10], 8);
  EXPECT_EQ(sparse[0 * 25 + 11], 8);
  EXPECT_EQ(sparse[0], kNoSkin);

  std::vector<uint16_t> specks(5 * 5, 100);
  specks[0] = specks[1] = specks[5] = specks[2] = specks[10] = kNoSkin;
  specks[7] = kNoSkin;
  CheckSkinArea2(specks.data(), 5, 5);
  EXPECT_EQ(specks[6], kNoSkin);  // 3 valid of 9 around it
  EXPECT_EQ(specks[12], 100);
}

TEST(GlassesVariants, EdgeCountAndDarkEqualisation) {
  std::vector<uint8_t> image(30 * 4, 127);
  EXPECT_EQ(CountEdgeNumber(image.data(), 30, 4), 0);
  std::fill(image.begin(), image.end(), 128);
  EXPECT_EQ(CountEdgeNumber(image.data(), 30, 4), 120);

  std::vector<uint8_t> dark(100), out(100);
  for (int i = 0; i < 100; ++i) dark[i] = uint8_t(10 + i / 5);  // levels 10..29
  int32_t applied = 0;
  Gphe(dark.data(), out.data(), 10, 10, &applied);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(out[0], 0);  // the lowest level
  EXPECT_EQ(out[99], 255);
  for (int i = 1; i < 100; ++i) EXPECT_GE(out[i], out[i - 1]);
  std::vector<uint8_t> flat(100, 20);
  Gphe(flat.data(), out.data(), 10, 10, &applied);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(out, flat);
  std::vector<uint8_t> bright(100, 41);
  Gphe(bright.data(), out.data(), 10, 10, &applied);
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(out, bright);
}

}  // namespace
}  // namespace portrix::tagger
