// Band normalisation, the marking and filling of the frame area, the HOG bridge test and the
// removal on a drawn face with glasses.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "engines/tagger/gaussian_smoothing.h"
#include "engines/tagger/glasses_frame.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/integral_image.h"
#include "glasses_fixtures.h"
#include "support/allocation_failure.h"

namespace portrix::tagger {
namespace {

constexpr int kW = 100;
constexpr int kBandRows = 50;
constexpr int kBand = kW * kBandRows;
// Corners are inclusive on both ends, so the last column is kW - 1 and the last row kBandRows - 1;
// a rect ending at kW is refused further down.
const BandRect kWholeBand{0, 0, kW - 1, kBandRows - 1};

// StdVarNorm works in place and leaves Q16 standard scores, where 65536 is one deviation from the
// mean. The scores then feed Supress2Image, so the second half of the test depends on the first.
TEST(BandNormalisation, StandardisationAndStretchAgreeWithFloatingPoint) {
  std::mt19937 random(5);
  std::vector<int32_t> values(kBand);
  for (auto& v : values) v = int32_t(random() % 2000000) - 700000;
  std::vector<int32_t> z = values;
  const BandRect rect{3, 2, 80, 40};
  StdVarNorm(z.data(), kW, rect);
  double sum = 0, squares = 0;
  // The inclusive rect 3..80 by 2..40 holds 80 - 3 + 1 = 78 columns and 40 - 2 + 1 = 39 rows.
  const double n = 78.0 * 39.0;
  for (int y = 2; y <= 40; ++y) {
    for (int x = 3; x <= 80; ++x) {
      sum += values[y * kW + x];
      squares += double(values[y * kW + x]) * values[y * kW + x];
    }
  }
  const double mean = sum / n, sd = sqrt(squares / n - mean * mean);
  for (int i = 0; i < kBand; ++i) {
    const int x = i % kW, y = i / kW;
    if (x < 3 || x > 80 || y < 2 || y > 40) {
      // Pixels outside the rect must keep their raw values, neither scaled nor shifted.
      EXPECT_EQ(z[i], values[i]);
      continue;
    }
    EXPECT_NEAR(z[i], (values[i] - mean) / sd * 65536.0, 2.0) << i;
  }
  // Clipped to +-5 and stretched to 0..255, rounded.
  for (auto& v : z) v *= 3;
  // The values are uniform, so their scores end near +-1.73; tripled they reach about +-5.2, which
  // makes both clipping limits come into play. z itself stays unclipped as the source of the
  // expected values.
  std::vector<int32_t> clipped = z;
  // The fill of 7 shows afterwards that nothing outside the rect was written.
  std::vector<uint8_t> out(kBand, 7);
  Supress2Image(clipped.data(), out.data(), kW, rect);
  double lo = 1e9, hi = -1e9;
  for (int y = 2; y <= 40; ++y) {
    for (int x = 3; x <= 80; ++x) {
      // 327680 is 5 * 65536, five deviations in Q16. The stretch runs between the extremes found
      // after clipping, not between fixed limits.
      const double c = fmin(fmax(z[y * kW + x], -327680.0), 327680.0);
      lo = fmin(lo, c);
      hi = fmax(hi, c);
    }
  }
  for (int i = 0; i < kBand; ++i) {
    const int x = i % kW, y = i / kW;
    if (x < 3 || x > 80 || y < 2 || y > 40) {
      EXPECT_EQ(out[i], 7);
      continue;
    }
    const double c = fmin(fmax(z[i], -327680.0), 327680.0);
    // Rounding to the nearest grey may be off by half a step; the extra 1e-9 only absorbs
    // floating-point noise at exact halves.
    EXPECT_NEAR(out[i], (c - lo) * 255.0 / (hi - lo), 0.5 + 1e-9) << i;
  }
}

TEST(BandNormalisation, RoundedMeansNeverTakeARootOfANegativeVariance) {
  // Mean (3 + 1) / 2 = 2 and E2 (5 + 1) / 2 = 3: the variance comes out as -1.
  int32_t values[2] = {1, 2};
  // One row of two pixels. With so small a count the rounding of the two means outweighs the true
  // variance of 0.25, and the values have to come back untouched.
  StdVarNorm(values, 2, BandRect{0, 0, 1, 0});
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2);
}

TEST(BandNormalisation, CompressionAgreesWithItsFormula) {
  std::mt19937 random(2);
  std::vector<int32_t> values(kBand);
  // Greys enter as Q16, at most 255 << 16 = 16711680, which fits an int32_t; the sum over 5000
  // pixels does not, hence the double below.
  for (auto& v : values) v = int32_t(random() % 256) << 16;
  std::vector<int32_t> compressed = values, smoothed(kBand);
  ASSERT_EQ(AdaptiveFilter(nullptr, compressed.data(), smoothed.data(), kW, kBandRows, kWholeBand),
            FD_OK);
  // The result is delivered in both buffers: the input is overwritten with what the output
  // receives.
  EXPECT_EQ(smoothed, compressed);
  // The first pass in floating point over the same 7-tap smoothing.
  std::vector<int32_t> g7(kBand);
  ASSERT_EQ(GaussFilterFastInt32(nullptr, values.data(), g7.data(), kW, kBandRows, 7), FD_OK);
  double sum = 0, largest = 0;
  for (int32_t v : values) {
    sum += v;
    largest = fmax(largest, v);
  }
  std::vector<double> first(kBand);
  double sum2 = 0, largest2 = 0;
  for (int i = 0; i < kBand; ++i) {
    // f is the local smoothed value plus half the global mean. The curve maps 0 to 0 and the
    // largest value to itself, and lifts what lies between: with largest 100 and value 50, f = 50
    // gives 150 * 50 / 100 = 75, while darker surroundings with f = 10 give about 92.
    const double f = g7[i] + sum / (2.0 * kBand);
    first[i] = (largest + f) * values[i] / (values[i] + f);
    sum2 += first[i];
    largest2 = fmax(largest2, first[i]);
  }
  std::vector<int32_t> rounded(kBand), g19(kBand);
  // The second pass smooths integers, so the first result is rounded for the 19-tap filter, while
  // the formula below keeps the unrounded one. The tolerance of 3 Q16 units covers that
  // difference.
  for (int i = 0; i < kBand; ++i) rounded[i] = int32_t(lround(first[i]));
  ASSERT_EQ(GaussFilterFastInt32(nullptr, rounded.data(), g19.data(), kW, kBandRows, 19), FD_OK);
  for (int i = 0; i < kBand; ++i) {
    const double f = g19[i] + sum2 / (2.0 * kBand);
    const double second = (largest2 + f) * first[i] / (first[i] + f);
    EXPECT_NEAR(compressed[i], second, 3.0) << i;
  }
}

TEST(BandNormalisation, UniformBandsAndRefusals) {
  std::vector<uint8_t> band(kBand, 140), out(kBand, 1);
  ASSERT_EQ(RitenaNorm(nullptr, band.data(), out.data(), kW, kBandRows, kW, kWholeBand), FD_OK);
  EXPECT_EQ(out, band);  // no deviation: nothing is stretched
  EXPECT_EQ(RitenaNorm(nullptr, band.data(), out.data(), kW, kBandRows, kW + 4, kWholeBand),
            FD_ERR_INVALID_PARAM);
  // kW is one past the last valid column of an inclusive rect.
  EXPECT_EQ(RitenaNorm(nullptr, band.data(), out.data(), kW, kBandRows, kW, {0, 0, kW, 10}),
            FD_ERR_INVALID_PARAM);
  std::vector<uint8_t> varied(kBand);
  for (int i = 0; i < kBand; ++i) varied[i] = uint8_t(i * 7);
  std::vector<uint8_t> copy(kBand, 0);
  // The right edge 4 lies left of the left edge 5, so the rect is empty. That is no error: the
  // input is copied through unchanged.
  ASSERT_EQ(RitenaNorm(nullptr, varied.data(), copy.data(), kW, kBandRows, kW, {5, 5, 4, 9}),
            FD_OK);
  EXPECT_EQ(copy, varied);
  // In place and into another band alike.
  std::vector<uint8_t> in_place = varied;
  ASSERT_EQ(RitenaNorm(nullptr, varied.data(), out.data(), kW, kBandRows, kW, kWholeBand), FD_OK);
  ASSERT_EQ(RitenaNorm(nullptr, in_place.data(), in_place.data(), kW, kBandRows, kW, kWholeBand),
            FD_OK);
  EXPECT_EQ(in_place, out);
  // Guards the comparison above, which two plain copies of the input would also pass.
  EXPECT_NE(out, varied);
}

// A band mask and label map drawn by hand.
struct Marks {
  Marks() : mask(kBand, 0), labels(kBand, 0) {}
  // Code 0 is a real edge direction and also the initial label, so it is the mask bit, not the
  // label, that makes a pixel part of the outline.
  void Outline(int x, int y, uint8_t code) {
    mask[y * kW + x] |= kOutlineBit;
    labels[y * kW + x] = code;
  }
  std::vector<uint8_t> mask, labels;
};

TEST(GlassesArea, PixelsBetweenAndBesideTheFrame) {
  const struct {
    const char* name;
    int ox, oy;  // outline pixel relative to (50, 20)
    uint8_t code;
    int width;
    // dx and dy usually lead from the point to the outline pixel. For a lower edge directly above
    // or a right edge directly left, the point lies just past the frame, and the expected offset
    // is one pixel the other way: outline at (0, -1), result (0, 1).
    int inside, dx, dy;
  } cases[] = {
      {"upper edge 3 rows above", 0, -3, 2, kW, 1, 0, -3},
      {"lower edge directly above", 0, -1, 6, kW, 1, 0, 1},
      {"lower edge directly above, other width", 0, -1, 6, kW - 2, 0, 0, 0},
      {"lower edge 2 rows above", 0, -2, 6, kW, 0, 0, 0},
      {"lower edge below", 0, 4, 6, kW, 1, 0, 4},
      {"left edge to the left", -2, 0, 0, kW, 1, -2, 0},
      {"right edge to the right", 3, 0, 4, kW, 1, 3, 0},
      {"right edge directly left", -1, 0, 4, kW, 1, 1, 0},
      {"too far", 0, -5, 2, kW, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Marks marks;
    marks.Outline(50 + c.ox, 20 + c.oy, c.code);
    // Starting from 9 shows that a miss writes zeros instead of leaving the outputs alone.
    int dx = 9, dy = 9;
    EXPECT_EQ(
        IsInGlassArea(marks.mask.data(), marks.labels.data(), 50, 20, c.width, kBandRows, &dx, &dy),
        c.inside)
        << c.name;
    EXPECT_EQ(dx, c.dx) << c.name;
    EXPECT_EQ(dy, c.dy) << c.name;
  }
  // The nearest of several, ties in the order up, down, left, right.
  Marks marks;
  marks.Outline(50, 18, 2);
  marks.Outline(50, 22, 6);
  marks.Outline(47, 20, 0);
  int dx, dy;
  EXPECT_EQ(IsInGlassArea(marks.mask.data(), marks.labels.data(), 50, 20, kW, kBandRows, &dx, &dy),
            1);
  // The marks above and below are both 2 rows away and the left one is 3 columns away, so the
  // upper one wins.
  EXPECT_EQ(dy, -2);
}

TEST(GlassesArea, RimTestNeedsADarkBarUnderBothEyes) {
  auto rims = [](bool left, bool right, bool swapped) {
    Marks marks;
    for (int column : {24, 74}) {
      if ((column == 24 && !left) || (column == 74 && !right)) continue;
      // Code 2 is an upper edge and code 6 a lower one, so 2 at row 31 over 6 at row 35 encloses a
      // bar. Swapped, the same pixels enclose the gap between two bars, which must not count as a
      // rim.
      marks.Outline(column, 31, swapped ? 6 : 2);
      marks.Outline(column, 35, swapped ? 2 : 6);
    }
    marks.Outline(24, 20, 2);  // above the first test row: not looked at
    return ConfirmRims(marks.mask.data(), marks.labels.data(), kW, kBandRows);
  };
  EXPECT_TRUE(rims(true, true, false));
  EXPECT_FALSE(rims(true, false, false));
  EXPECT_FALSE(rims(false, true, false));
  EXPECT_FALSE(rims(false, false, false));
  EXPECT_FALSE(rims(true, true, true));
}

TEST(GlassesArea, FillingStaysInTheBandAndTakesFivePasses) {
  constexpr int kH = 112;
  // Rows 15..64 are the 50 band rows. The mask is indexed from the band's first row and the face
  // from its own, so mask row y belongs to face row 15 + y.
  const BandRect band{0, 15, kW - 1, 64};
  std::vector<uint8_t> face(kW * kH, 100);
  for (int x = 0; x < kW; ++x) face[14 * kW + x] = 255;  // the row above the band
  // A marked block on the band's first row, 12 columns wide and 11 rows deep: its middle is
  // more than five pixels from any unmarked one.
  std::vector<uint8_t> mask(kBand, 0);
  for (int y = 0; y <= 10; ++y) {
    for (int x = 30; x <= 41; ++x) {
      mask[y * kW + x] = kMarkedBit;
      face[(15 + y) * kW + x] = 10;
    }
  }
  std::vector<uint8_t> f(kW * kH);
  ASSERT_EQ(ErosionGlassesArea(nullptr, face.data(), f.data(), kW, kH, mask.data(), band), FD_OK);
  EXPECT_EQ(f[15 * kW + 30], 100);  // nothing from the row above the band
  EXPECT_EQ(f[14 * kW + 30], 255);
  EXPECT_EQ(f[(15 + 10) * kW + 35], 100);
  // Column 34 is the fifth marked column counted from the left edge at 30, and each pass moves the
  // fill in by one pixel.
  EXPECT_EQ(f[(15 + 5) * kW + 34], 100);     // five passes reach five pixels in
  // Column 35 is sixth from the left and seventh from the right, and row 2 is ninth from the
  // bottom. Only a fill from above, three rows away, could arrive in time, so this also shows that
  // the band's top edge gives none.
  EXPECT_EQ(f[(15 + 2) * kW + 35], 10);      // the sixth is not run
  EXPECT_EQ(mask[0 * kW + 35], kMarkedBit);  // the marks are kept
  // Smoothing: 4 x 4 box means next to the marks, but not on protected pixels nor on the
  // band's first two rows and columns.
  std::vector<uint8_t> copy(kBand);
  for (int i = 0; i < kBand; ++i) copy[i] = uint8_t(i % 97);
  // The integral has one extra row and column, and it covers the band copy only, so its
  // coordinates are band-relative like the marks.
  std::vector<int32_t> sum((kW + 1) * (kBandRows + 1));
  const Int32View integral{sum.data(), kW + 1, kBandRows + 1, kW + 1};
  fr_kfIntegral(GreyView{copy.data(), kW, kBandRows, kW}, integral, nullptr);
  std::vector<uint8_t> smoothed = face;
  std::vector<uint8_t> marks(kBand, 0);
  marks[1 * kW + 50] = kMarkedBit;
  marks[20 * kW + 1] = kMarkedBit;
  marks[30 * kW + 60] = kMarkedBit;
  marks[30 * kW + 61] = kProtectedBit;
  SmoothImage(smoothed.data(), kW, integral, marks.data(), band);
  for (int by = 0; by < kBandRows; ++by) {
    for (int x = 0; x < kW; ++x) {
      const int y = by + 15;
      // Each mark affects its 3 x 3 neighbourhood, itself included. The mark on row 1 keeps only
      // row 2 of its three, the mark in column 1 keeps only column 2, and the last one loses its
      // protected right neighbour.
      const bool near = (by == 2 && x >= 49 && x <= 51) ||
                        (by >= 29 && by <= 31 && x >= 59 && x <= 61 && !(by == 30 && x == 61)) ||
                        (x == 2 && by >= 19 && by <= 21);
      int box = 0;
      // The box reaches two pixels back and one forward, which is why the first two rows and
      // columns cannot be smoothed. Testing near in the loop condition also keeps this sum from
      // reading outside copy.
      for (int v = by - 2; v <= by + 1 && near; ++v) {
        for (int u = x - 2; u <= x + 1; ++u) box += copy[v * kW + u];
      }
      EXPECT_EQ(smoothed[y * kW + x], near ? box / 16 : face[y * kW + x]) << x << "," << by;
    }
  }
}

TEST(GlassesArea, HogCellsAndTheBridgeThreshold) {
  // One strong pixel at each offset from the point (50, 25) of a 100 x 50 map.
  auto hog = [](int dx, int32_t angle) {
    std::vector<int32_t> magnitude(kBand, 0), angles(kBand, 0);
    magnitude[25 * kW + 50 + dx] = 100;
    angles[25 * kW + 50 + dx] = angle;
    const int32_t point[2] = {50, 25};
    // The -1 fill would spoil the expected sums if any output were left unwritten or merely added
    // to.
    std::vector<int32_t> out(72, -1);
    ExtractFaceHogFeatures(magnitude.data(), angles.data(), kW, kBandRows, 36, point, 1,
                           out.data());
    return out;
  };
  // Centre cell row (1); 100 in Q16 is 6553600.
  std::vector<int32_t> far_left = hog(-18, 0x20000);
  // Offset -18 is the window's left edge, beyond the first cell centre. With no cell further left
  // to share with, the whole weight goes to column 0; angle 0x20000 is exactly bin 2.
  EXPECT_EQ(far_left[8 * 3 + 2], 6553600);
  std::vector<int32_t> shared = hog(-6, 0x28000);
  // Offset -6 is halfway between the centres at -12 and 0, and 0x28000 is bin 2.5, so the weight
  // is halved twice: once between cells 3 and 4, once between bins 2 and 3.
  EXPECT_EQ(shared[8 * 3 + 2], 6553600 / 4);
  EXPECT_EQ(shared[8 * 3 + 3], 6553600 / 4);
  EXPECT_EQ(shared[8 * 4 + 2], 6553600 / 4);
  EXPECT_EQ(shared[8 * 4 + 3], 6553600 / 4);
  std::vector<int32_t> weak = hog(0, 0x20000);
  weak = hog(0, 0x20000);
  int32_t total = 0;
  for (int32_t v : weak) total += v;
  EXPECT_EQ(total, 6553600);

  int32_t features[72] = {};
  int32_t glasses = 0;
  // Index 34 = 8 * 4 + 2 is bin 2 of the centre cell. A value of exactly 800 in Q16 is not yet
  // enough.
  features[34] = 800 << 16;
  GlassesDetection(features, &glasses);
  EXPECT_EQ(glasses, 0);
  // Index 58 = 8 * 7 + 2 is the same bin in the cell below, now one unit above the limit;
  // features[34] keeps its value for this call.
  features[58] = (800 << 16) + 1;
  GlassesDetection(features, &glasses);
  EXPECT_EQ(glasses, 1);
}

TEST(BadAreaRemoval, DrawnFrameIsReplacedBySkinAndBothRimsConfirmed) {
  std::vector<uint8_t> face = testing::DrawnFace(true);
  const std::vector<uint8_t> with_frame = face;
  const std::vector<uint8_t> clean = testing::DrawnFace(false);
  // The flag goes both ways: 1 on entry reports glasses, and 2 on return means both rims were
  // confirmed.
  int32_t glasses = 1;
  ASSERT_EQ(RemoveBadArea(nullptr, GreyView{face.data(), kW, 112, kW}, &glasses, nullptr), FD_OK);
  EXPECT_EQ(glasses, 2);
  const double before = testing::MeanDifference(with_frame, clean, 15, 64);
  const double after = testing::MeanDifference(face, clean, 15, 64);
  EXPECT_GT(before, 15.0);
  // The mean runs over the whole band, 50 rows of 100 pixels, so the total error left must stay
  // under 5000 grey levels.
  EXPECT_LT(after, 1.0);
  for (int y = 0; y < 112; ++y) {
    if (y >= 15 && y <= 64) continue;
    for (int x = 0; x < kW; ++x)
      ASSERT_EQ(face[y * kW + x], with_frame[y * kW + x]) << x << "," << y;
  }
  // Without glasses reported and with no bar on the bridge, nothing changes.
  std::vector<uint8_t> bare = clean;
  glasses = 0;
  ASSERT_EQ(RemoveBadArea(nullptr, GreyView{bare.data(), kW, 112, kW}, &glasses, nullptr), FD_OK);
  EXPECT_EQ(glasses, 0);
  EXPECT_EQ(bare, clean);
}

TEST(BadAreaRemoval, RefusalsHardFacesAndAllocationFailures) {
  // Large enough for each view below, so the refusals concern the 100 x 112 shape and the null
  // flag, not the buffer size.
  std::vector<uint8_t> face(120 * 112, 100);
  int32_t glasses = 1;
  EXPECT_EQ(RemoveBadArea(nullptr, GreyView{face.data(), 120, 112, 120}, &glasses, nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(RemoveBadArea(nullptr, GreyView{face.data(), 100, 100, 100}, &glasses, nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(RemoveBadArea(nullptr, GreyView{face.data(), 100, 112, 100}, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  // Flat, black, white and striped faces, with a wider row step.
  for (int kind = 0; kind < 4; ++kind) {
    std::vector<uint8_t> hard(120 * 112);
    for (int i = 0; i < 120 * 112; ++i) {
      // The last kind has vertical stripes three columns wide, alternating 0 and 255. The row step
      // of 120 leaves 20 columns beyond the 100 that the view covers.
      hard[i] = kind == 0 ? 128 : kind == 1 ? 0 : kind == 2 ? 255 : ((i % 120) / 3) % 2 * 255;
    }
    glasses = 1;
    EXPECT_EQ(RemoveBadArea(nullptr, GreyView{hard.data(), 100, 112, 120}, &glasses, nullptr),
              FD_OK);
    // A face that offers no usable frame must not clear glasses that were already reported.
    EXPECT_GE(glasses, 1);
  }
  // Noise and random blocks give the traces every kind of edge to follow; only the band
  // may change.
  std::mt19937 random(12);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<uint8_t> levels(100 * 112), noisy(100 * 112);
    for (auto& v : levels) v = uint8_t(random());
    // Block sizes run from 1 to 7; size 1 is plain pixel noise, larger ones give straight edges
    // and corners.
    const int block = 1 + trial % 7;  // square blocks of one random grey
    for (int y = 0; y < 112; ++y) {
      for (int x = 0; x < 100; ++x) noisy[y * 100 + x] = levels[(y / block) * 100 + x / block];
    }
    const std::vector<uint8_t> before = noisy;
    // Alternates between 1 and 2, so an already confirmed flag is exercised as input too.
    glasses = 1 + trial % 2;
    ASSERT_EQ(RemoveBadArea(nullptr, GreyView{noisy.data(), 100, 112, 100}, &glasses, nullptr),
              FD_OK);
    for (int i = 0; i < 100 * 112; ++i) {
      if (i >= 15 * 100 && i < 65 * 100) continue;
      ASSERT_EQ(noisy[i], before[i]) << trial;
    }
  }
  const std::vector<uint8_t> drawn = testing::DrawnFace(true);
  const int runs = test::SweepAllocationFailures([&] {
    // Each run needs a fresh copy and flag, because a successful removal rewrites both.
    std::vector<uint8_t> copy = drawn;
    int32_t g = 1;
    const ENGINE_RESULT result =
        RemoveBadArea(nullptr, GreyView{copy.data(), kW, 112, kW}, &g, nullptr);
    if (result == FD_OK) return;
    // A failed run has to be all or nothing: the flag is still 1 and no pixel has changed, so the
    // caller can go on with the face as it was.
    EXPECT_EQ(result, FD_ERR_NO_MEMORY);
    EXPECT_EQ(g, 1);
    EXPECT_EQ(copy, drawn);
  });
  // Keeps the sweep from passing emptily, since the checks inside say nothing if hardly any run
  // takes place.
  EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace portrix::tagger
