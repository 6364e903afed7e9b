// The frame search's measures, tracing steps and gradient, on drawn bands.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "engines/tagger/glasses_frame.h"
#include "engines/tagger/projection.h"

namespace portrix::tagger {
namespace {

constexpr int kW = 100;
constexpr int kH = 50;

struct Band {
  explicit Band(uint8_t grey = 120) : pixels(kW * kH, grey) {}
  GreyBand view() const { return {pixels.data(), kW, kH}; }
  uint8_t& at(int x, int y) { return pixels[y * kW + x]; }
  void Rows(int y0, int y1, uint8_t grey) {
    for (int y = y0; y <= y1; ++y) {
      for (int x = 0; x < kW; ++x) at(x, y) = grey;
    }
  }
  std::vector<uint8_t> pixels;
};

// The contrast as the sides are named: b the side in the heading, a the opposite side.
TEST(FrameMeasures, ContrastFollowsItsSideTableWithOutsideNeighboursAtTheReferenceGrey) {
  std::mt19937 random(3);
  Band band;
  for (auto& p : band.pixels) p = uint8_t(random());
  const GreyBand view = band.view();
  auto p = [&](int x, int y) { return view.Inside(x, y) ? view.At(x, y) : view.At(24, 19); };
  for (const auto& point : {FramePoint{30, 20}, FramePoint{0, 0}, FramePoint{kW - 1, kH - 1},
                            FramePoint{-11, 1}, FramePoint{kW + 3, kH + 2}}) {
    const int x = point.x, y = point.y;
    const int nw = p(x - 1, y - 1), n = p(x, y - 1), ne = p(x + 1, y - 1), w = p(x - 1, y),
              e = p(x + 1, y), sw = p(x - 1, y + 1), s = p(x, y + 1), se = p(x + 1, y + 1);
    const int sides[8][2] = {{nw + 2 * w + sw, ne + 2 * e + se}, {w + 2 * sw + s, e + 2 * ne + n},
                             {sw + 2 * s + se, nw + 2 * n + ne}, {s + 2 * se + e, n + 2 * nw + w},
                             {ne + 2 * e + se, nw + 2 * w + sw}, {n + 2 * ne + e, s + 2 * sw + w},
                             {nw + 2 * n + ne, sw + 2 * s + se}, {n + 2 * nw + w, s + 2 * se + e}};
    for (int d = 0; d < 8; ++d) {
      const EdgeContrast c = Getdiff(view, x, y, d);
      EXPECT_EQ(c.a, sides[d][0] >> 2) << x << "," << y << " d " << d;
      EXPECT_EQ(c.b, sides[d][1] >> 2) << x << "," << y << " d " << d;
    }
    EXPECT_EQ(Getdiff(view, x, y, 8).Rise(), 0);
  }
}

TEST(FrameMeasures, BridgeOfUniformBlackAndBarredBands) {
  FramePoint p1, p2, p3, p4;
  Findmid(Band(90).view(), 43, 52, &p1, &p2);
  EXPECT_EQ(p1, (FramePoint{43, 0}));
  EXPECT_EQ(p2, (FramePoint{46, 2}));

  const Band black(0);
  Findmid(black.view(), 43, 52, &p1, &p2);
  EXPECT_EQ(p1, (FramePoint{0, 0}));
  EXPECT_EQ(p2, (FramePoint{0, 0}));
  // Without a bridge the left rim point lies outside the band, and its scan reads only
  // the reference grey there.
  Findmid2(black.view(), p1, p2, &p3, &p4);
  EXPECT_EQ(p3, (FramePoint{-1, 1}));
  EXPECT_EQ(p4, (FramePoint{1, 1}));

  // A dark bar three rows thick across columns 40..55 at rows 12..14.
  Band barred(150);
  for (int y = 12; y <= 14; ++y) {
    for (int x = 40; x <= 55; ++x) barred.at(x, y) = 30;
  }
  Findmid(barred.view(), 43, 52, &p1, &p2);
  EXPECT_EQ(p1.y, 11);
  EXPECT_EQ(p2.y, 15);
  EXPECT_EQ(p1.x, 43);
  Findmid2(barred.view(), p1, p2, &p3, &p4);
  EXPECT_EQ(p3.y, 14);
  EXPECT_EQ(p4.y, 14);
  EXPECT_EQ(p3.x, 39);  // the first of the two columns where the bright left side meets the bar
  EXPECT_EQ(p4.x, 55);
}

TEST(FrameMeasures, SkinGreyTiesToTheDarkerBinAndPaintsOnlyWhenAsked) {
  Band band(70);                                               // bin 2
  for (int i = 0; i < kW * kH / 2; ++i) band.pixels[i] = 100;  // bin 3, as many
  band.pixels[0] = 96;
  std::vector<uint8_t> before = band.pixels;
  EXPECT_EQ(GetSkinColor(band.pixels.data(), kW, kH, false), 70);
  EXPECT_EQ(band.pixels, before);
  band.pixels[kW * kH - 1] = 127;  // bin 3 now the larger
  before = band.pixels;
  const uint8_t skin = GetSkinColor(band.pixels.data(), kW, kH, true);
  EXPECT_EQ(skin, (2499 * 100 + 96 + 127) / 2501);
  int painted = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool eye = y >= 14 && y <= 24 && ((x >= 19 && x <= 29) || (x >= 69 && x <= 79));
      if (eye) {
        painted += band.at(x, y) == skin;
      } else {
        EXPECT_EQ(band.at(x, y), before[y * kW + x]);
      }
    }
  }
  EXPECT_EQ(painted, 2 * 11 * 11);
}

TEST(FrameTracing, MoveCodesOfTheUnitStepsAndJumps) {
  const struct {
    int dx, dy, code;
  } cases[] = {{1, 0, 0}, {1, -1, 1}, {0, -1, 2}, {-1, -1, 3}, {-1, 0, 4},  {-1, 1, 5},
               {0, 1, 6}, {1, 1, 7},  {0, 0, 0},  {-3, 10, 6}, {-5, -1, 4}, {4, -3, 1}};
  for (const auto& c : cases) EXPECT_EQ(MoveCode(c.dx, c.dy), c.code) << c.dx << "," << c.dy;
}

// Trace 1 moving west at (50, 20): brighter rows above 20 make the west neighbour's edge the
// strongest, at a rise of the given size.
struct WestStep {
  explicit WestStep(int rise, uint8_t west_grey = 100) : band(100) {
    band.Rows(0, 19, uint8_t(100 + rise));
    band.at(49, 20) = west_grey;
  }
  FramePoint Step(uint8_t* weak) {
    FramePoint next{-7, -7};
    *weak = 9;
    FindNextPoint(band.view(), MakeFrameZones(kW), {50, 20}, {51, 20}, 1, false, {nullptr, 0},
                  &next, weak);
    return next;
  }
  Band band;
};

TEST(FrameTracing, StepTakesTheStrongestBrightEnoughNeighbourAboveForty) {
  uint8_t weak;
  EXPECT_EQ(WestStep(41).Step(&weak), (FramePoint{49, 20}));
  EXPECT_EQ(weak, 0);
  const FramePoint unchanged = WestStep(40).Step(&weak);
  EXPECT_EQ(weak, 1);
  EXPECT_EQ(unchanged, (FramePoint{-7, -7}));
  // The west neighbour itself at 79 is passed over for the north-west one.
  EXPECT_EQ(WestStep(60, 80).Step(&weak), (FramePoint{49, 20}));
  EXPECT_EQ(WestStep(60, 79).Step(&weak), (FramePoint{49, 19}));
  EXPECT_EQ(weak, 0);
}

TEST(FrameTracing, StepsIgnoreNeighboursOutsideTheBandAndOutsideTheOuterTrace) {
  Band band(100);
  band.Rows(0, 19, 200);
  uint8_t weak = 0;
  FramePoint next{};
  FindNextPoint(band.view(), MakeFrameZones(kW), {0, 0}, {1, 0}, 1, false, {nullptr, 0}, &next,
                &weak);
  EXPECT_EQ(weak, 1);

  FramePoint outer[3] = {{49, 20}, {48, 25}, kNoPoint};
  EXPECT_EQ(Outside(49, 20, {outer, 3}, 5), 1);
  EXPECT_EQ(Outside(49, 21, {outer, 3}, 5), 0);
  EXPECT_EQ(Outside(49, 19, {outer, 3}, 5), 1);
  EXPECT_EQ(Outside(47, 0, {outer, 3}, 5), 0);
  EXPECT_EQ(Outside(48, 24, {outer, 3}, 7), 0);
  EXPECT_EQ(Outside(48, 26, {outer, 3}, 7), 1);
  EXPECT_EQ(Outside(48, 25, {outer, 3}, 7), 1);
  EXPECT_EQ(Outside(48, 25, {outer, 3}, 1), 0);
  // Trace 5 moving west at (50, 20) below a brighter lower half takes its west neighbour,
  // unless trace 1 has a point there.
  band.Rows(0, kH - 1, 100);
  band.Rows(21, kH - 1, 160);
  FindNextPoint(band.view(), MakeFrameZones(kW), {50, 20}, {51, 20}, 5, false, {nullptr, 0}, &next,
                &weak);
  EXPECT_EQ(weak, 0);
  EXPECT_EQ(next, (FramePoint{49, 20}));
  FindNextPoint(band.view(), MakeFrameZones(kW), {50, 20}, {51, 20}, 5, false, {outer, 3}, &next,
                &weak);
  EXPECT_EQ(weak, 1);
}

TEST(FrameTracing, DarknessWeightsAreTheirFormulaUpToWhite) {
  float coef[256];
  MakeGrayCoef(coef);
  for (int g = 0; g < 256; ++g) EXPECT_EQ(coef[g], float(2.0 - pow(g / 255.0, 3.2))) << g;
  EXPECT_EQ(coef[0], 2.0f);
  EXPECT_EQ(coef[255], 1.0f);
}

// A band with one strong pixel for trace 3 (rows refY + 5 .. H - 3, heading S in the middle
// zone): the pixel at (c, r) is dark with a brighter row below of the given rise.
TEST(FrameTracing, TrueEdgeWeighsContrastByDarkness) {
  float coef[256];
  MakeGrayCoef(coef);
  const FrameZones zones = MakeFrameZones(kW);
  auto probe = [&](uint8_t grey, int rise) {
    Band band(grey);
    for (int x = 0; x < kW; ++x) band.at(x, 31) = uint8_t(grey + rise);
    return FindTrueEdge(band.view(), zones, coef, {30, 20}, 3, 20, {nullptr, 0});
  };
  EXPECT_EQ(probe(0, 58), (FramePoint{29, 30}));
  EXPECT_EQ(probe(0, 57), kNoPoint);
  // A left trace in column 0 scans nothing; so does trace 1 with its rows cut off.
  Band strong(0);
  strong.Rows(0, 25, 200);
  EXPECT_EQ(FindTrueEdge(strong.view(), zones, coef, {0, 20}, 3, 20, {nullptr, 0}), kNoPoint);
  EXPECT_EQ(FindTrueEdge(strong.view(), zones, coef, {40, 20}, 1, 2, {nullptr, 0}), kNoPoint);
  EXPECT_EQ(FindTrueEdge(strong.view(), zones, coef, {40, 20}, 9, 20, {nullptr, 0}), kNoPoint);
}

TEST(FrameTracing, TrueEdgeKeepsTenSlotsAndInnerJumpsNearTheOuterTrace) {
  float coef[256];
  MakeGrayCoef(coef);
  const FrameZones zones = MakeFrameZones(kW);
  // Column 8 (the temple zone of trace 3: headings W, SW, S) is strong on every row, its
  // western neighbour being bright. Of rows 25..47 only the first ten count: row 34 is the
  // nearest of them to row 40.
  Band band(0);
  for (int y = 0; y < kH; ++y) band.at(7, y) = 200;
  EXPECT_EQ(FindTrueEdge(band.view(), zones, coef, {9, 40}, 3, 20, {nullptr, 0}),
            (FramePoint{8, 34}));
  // Trace 7 (rows refY .. H - 6, heading N in the middle zone) abandons a column more than 4
  // pixels from the outer list and takes the next one that is near it.
  Band lower(0);
  for (int x = 0; x < kW; ++x) lower.at(x, 29) = 120;
  const FramePoint outer[2] = {{24, 26}, kNoPoint};
  EXPECT_EQ(FindTrueEdge(lower.view(), zones, coef, {30, 30}, 7, 20, {outer, 2}),
            (FramePoint{28, 30}));
}

TEST(FrameSearch, MeetingPointsListsAndCuts) {
  // Empty entries near the top-left corner are never met.
  FramePoint list[5] = {kNoPoint, {5, 5}, {6, 6}, {5, 6}, kNoPoint};
  FramePoint meet{};
  EXPECT_EQ(CheckEnd(&meet, list, 5, 0, 0), 0);
  EXPECT_EQ(meet, kNoPoint);
  EXPECT_EQ(CheckEnd(&meet, list, 5, 6, 7), 1);
  EXPECT_EQ(meet, (FramePoint{6, 6}));  // the lowest matching index
  EXPECT_EQ(CheckOutside({list, 5}, 0, 0), 1);
  EXPECT_EQ(CheckOutside({list, 5}, 10, 10), 0);
  EXPECT_EQ(CheckOutside({list, 5}, 11, 10), 1);
  EXPECT_EQ(CheckOutside({list, 0}, 5, 5), 1);
  CutIndex(list, 5, 6, 6);
  EXPECT_EQ(list[2], (FramePoint{6, 6}));
  EXPECT_EQ(list[3], kNoPoint);
  CutIndex(list, 5, 9, 9);
  EXPECT_EQ(list[1], (FramePoint{5, 5}));
}

TEST(FrameSearch, GradientAnglesAndCodes) {
  // Columns 0..2 of a 3 x 3 image; the interior pixel's Sobel gives the listed values.
  const struct {
    uint8_t left, middle, right;
    int32_t magnitude, angle, code;
  } cases[] = {{50, 50, 50, 0, 0x40000, 4},
               {90, 50, 10, 80, 0x80000, 0},
               {10, 50, 90, 80, 0x40000, 4},
               {50, 50, 56, 0, 0x40000, 4},
               {54, 50, 50, 0, 0x80000, 0}};
  std::vector<uint16_t> atan(kAtanEntries);
  MakeAtanTable(atan.data());
  for (const auto& c : cases) {
    const uint8_t grey[9] = {c.left,  c.middle, c.right,  c.left, c.middle,
                             c.right, c.left,   c.middle, c.right};
    uint8_t labels[9];
    int32_t magnitude[9], angle[9];
    FrameGradient(grey, 3, 3, atan.data(), labels, magnitude, angle);
    EXPECT_EQ(magnitude[4], c.magnitude);
    EXPECT_EQ(angle[4], c.angle);
    EXPECT_EQ(labels[4], c.code);
    EXPECT_EQ(labels[0] | magnitude[8] | angle[3], 0);
  }
  // Against the direction of (-gx, -gy) in floating point, and small magnitudes kept out.
  std::mt19937 random(8);
  std::vector<uint8_t> grey(kW * kH);
  for (auto& p : grey) p = uint8_t(random() % 40 + (random() % 3) * 100);
  std::vector<uint8_t> labels(kW * kH);
  std::vector<int32_t> magnitude(kW * kH), angle(kW * kH);
  FrameGradient(grey.data(), kW, kH, atan.data(), labels.data(), magnitude.data(), angle.data());
  int small = 0;
  for (int y = 1; y < kH - 1; ++y) {
    for (int x = 1; x < kW - 1; ++x) {
      auto p = [&](int dx, int dy) { return int(grey[(y + dy) * kW + x + dx]); };
      const int gx = (p(1, -1) - p(-1, -1) + 2 * (p(1, 0) - p(-1, 0)) + p(1, 1) - p(-1, 1)) / 4;
      const int gy = (p(-1, 1) - p(-1, -1) + 2 * (p(0, 1) - p(0, -1)) + p(1, 1) - p(1, -1)) / 4;
      const int at = y * kW + x;
      const int m = abs(gx) + abs(gy);
      EXPECT_EQ(magnitude[at], m < 10 ? 0 : m);
      small += m > 0 && m < 10;
      if (m == 0) continue;
      double a = atan2(-double(gy), -double(gx)) / M_PI * 4.0 * 65536.0;
      if (a <= 0) a += 0x80000;
      EXPECT_NEAR(angle[at], a, 1.0) << gx << "," << gy;
      EXPECT_EQ(labels[at], ((angle[at] + 0x8000) >> 16) % 8);
    }
  }
  EXPECT_GT(small, 0);
}

TEST(FrameSearch, BlackBandMarksItsStartPointsAndKeepsEverythingElse) {
  Band band(0);
  const std::vector<uint8_t> before = band.pixels;
  std::vector<uint8_t> mask(kW * kH, 3), labels(kW * kH, 9);
  std::vector<int32_t> magnitude(kW * kH, 5), angle(kW * kH, 5);
  uint8_t skin = 77;
  SearchGlassesFrame(mask.data(), labels.data(), magnitude.data(), angle.data(), band.pixels.data(),
                     kW, kH, &skin, nullptr);
  EXPECT_EQ(skin, 0);
  EXPECT_EQ(band.pixels, before);
  for (int i = 0; i < kW * kH; ++i) {
    const bool start = i == 0 || i == kW + 1;  // P1 = P2 = (0, 0) and P4 = (1, 1)
    EXPECT_EQ(mask[i], start ? 128 : 3) << i;
    const bool border = i % kW == 0 || i % kW == kW - 1 || i < kW || i >= kW * (kH - 1);
    EXPECT_EQ(labels[i], border ? 0 : 4);
    EXPECT_EQ(magnitude[i], 0);
    EXPECT_EQ(angle[i], border ? 0 : 0x40000);
  }
}

}  // namespace
}  // namespace portrix::tagger
