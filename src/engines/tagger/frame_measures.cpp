// The bridge, rim-edge and skin measures of the frame search, and its 3 x 3 edge contrast.
#include <math.h>

#include "engines/tagger/glasses_frame.h"

namespace portrix::tagger {
namespace {

// Steps of the eight headings.
constexpr int32_t kStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Rows grow downward, so heading 0 is east, 2 is up, 4 is west and 6 is down. Adding 4 modulo 8
// reverses a heading.
constexpr int32_t kStepY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// For heading 2 the bright-side candidate b weighs neighbours 1, 2, 3 by 1, 2, 1 and a weighs 5,
// 6, 7 likewise. An invalid heading or an empty band gives no contrast.
EdgeContrast Getdiff(const GreyBand& band, int32_t x, int32_t y, int32_t heading) {
  if (heading < 0 || heading > 7 || band.width < 1 || band.height < 1) return {0, 0};
  // Stands in for neighbours beyond the band, so points on its rim can still be measured. The
  // position is clamped for small bands: at width 20 it is column 19.
  const uint8_t reference = band.At(Clamp(24, 0, band.width - 1), Clamp(19, 0, band.height - 1));
  int32_t n[8];
  for (int32_t d = 0; d < 8; ++d) {
    const int32_t nx = x + kStepX[d];
    const int32_t ny = y + kStepY[d];
    n[d] = band.Inside(nx, ny) ? band.At(nx, ny) : reference;
  }
  // The side in the heading is its neighbour with the two beside it; the other side faces it.
  const int32_t b = n[(heading + 7) & 7] + 2 * n[heading] + n[(heading + 1) & 7];
  const int32_t a = n[(heading + 3) & 7] + 2 * n[(heading + 4) & 7] + n[(heading + 5) & 7];
  // The weights add up to 4, so the largest sum, 1020, shifts down to 255 and fits a byte.
  return {static_cast<uint8_t>(a >> 2), static_cast<uint8_t>(b >> 2)};
}

uint32_t MatSum(const GreyBand& band, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  uint32_t sum = 0;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) sum += band.At(x, y);
  }
  return sum;
}

// Slides three stacked bars of equal size over the band and looks for a dark one between two
// bright ones. On success p1 lies just above the dark bar's left end and p2 just below its right
// end; without a positive score both stay (0, 0).
void Findmid(const GreyBand& band, int32_t x0, int32_t x1, FramePoint* p1, FramePoint* p2) {
  const int32_t w = band.width;
  int32_t hc = FrameRound(0.06 * w);
  if (hc <= 2) hc = 3;
  const int32_t thickest = FrameRound(0.08 * w);
  // The first (width, thickness) pair with the greatest best value wins, and within a pair the
  // first position: one strict comparison in scan order gives both.
  int64_t best = 0;
  *p1 = {0, 0};
  *p2 = {0, 0};
  for (int32_t hw = hc - 2; hw <= hc + 2; ++hw) {
    if (hw < 1) continue;
    for (int32_t t = 1; t <= thickest; ++t) {
      // The upper bar starts at row 0, and each thickness gets height - 3 * thickest positions. A
      // band no taller than three times the greatest thickness gets none.
      for (int32_t y = t; y <= t + band.height - 3 * thickest - 1; ++y) {
        if (y + 2 * t - 1 >= band.height) break;
        for (int32_t x = x0 < 0 ? 0 : x0; x <= x1 && x + hw - 1 < w; ++x) {
          // MatSum is unsigned; the sums are widened to signed values because top - mid may be
          // negative.
          const int64_t top = MatSum(band, x, x + hw - 1, y - t, y - 1);
          const int64_t mid = MatSum(band, x, x + hw - 1, y, y + t - 1);
          const int64_t bottom = MatSum(band, x, x + hw - 1, y + t, y + 2 * t - 1);
          // Dividing by the area of one bar makes sizes comparable: bars of 200, 50, 200 score 350
          // at any size.
          const int64_t v = (top - mid + bottom) / (int64_t{hw} * t);
          if (v > best) {
            best = v;
            *p1 = {x, y - 1};
            *p2 = {x + hw - 1, y + t};
          }
        }
      }
    }
  }
}

// Looks along one row below the bridge's middle for the strongest rise on either side. Rows 10 and
// 15 give 12.5, rounded up to 13, plus 1: row 14.
void Findmid2(const GreyBand& band, FramePoint p1, FramePoint p2, FramePoint* p3, FramePoint* p4) {
  const int32_t row = static_cast<int32_t>(ceilf(static_cast<float>(p1.y + p2.y) * 0.5f)) + 1;
  const int32_t centre = static_cast<int32_t>(static_cast<float>(p1.x + p2.x) * 0.5f + 0.5f);
  const int32_t w = band.width;
  int32_t best = 0;
  int32_t left = centre - 1;
  // The cast drops the fraction: at width 100, -11.5 starts the scan at -11. Equal rises keep the
  // column farthest from the centre here, but the nearest one in the scan to the right.
  for (int32_t k = static_cast<int32_t>(0.5 - 0.12 * w); k <= 0; ++k) {
    const int32_t d = Getdiff(band, centre + k, row, kWest).Rise();
    if (d > best) {
      best = d;
      left = centre + k;
    }
  }
  best = 0;
  int32_t right = centre + 1;
  for (int32_t k = 0; k <= FrameRound(0.12 * w); ++k) {
    const int32_t d = Getdiff(band, centre + k, row, kEast).Rise();
    if (d > best) {
      best = d;
      right = centre + k;
    }
  }
  *p3 = {left, row};
  *p4 = {right, row};
}

// Takes the mean of the fullest of eight 32-level bins, so a minority of dark or bright pixels
// does not shift it. On equal counts the darker bin wins.
uint8_t GetSkinColor(uint8_t* grey, int32_t width, int32_t height, bool paint) {
  const int32_t pixels = width * height;
  if (pixels <= 0) return 0;
  int32_t count[8] = {};
  int32_t sum[8] = {};
  for (int32_t i = 0; i < pixels; ++i) {
    ++count[grey[i] >> 5];
    sum[grey[i] >> 5] += grey[i];
  }
  int32_t bin = 0;
  for (int32_t k = 1; k < 8; ++k) {
    if (count[k] > count[bin]) bin = k;
  }
  // With at least one pixel the fullest bin has a nonzero count, so this division is defined.
  const uint8_t skin = static_cast<uint8_t>(sum[bin] / count[bin]);
  if (paint) {
    // Rows scale with the width, not the height, hence the clamp to the last row.
    const int32_t y0 = FrameRound(0.14 * width);
    const int32_t y1 = Clamp(FrameRound(0.24 * width), -1, height - 1);
    const int32_t columns[2][2] = {{FrameRound(0.19 * width), FrameRound(0.29 * width)},
                                   {FrameRound(0.69 * width), FrameRound(0.79 * width)}};
    for (const auto& range : columns) {
      const int32_t x1 = Clamp(range[1], -1, width - 1);
      for (int32_t y = y0; y <= y1; ++y) {
        for (int32_t x = range[0]; x <= x1; ++x) grey[y * width + x] = skin;
      }
    }
  }
  return skin;
}

// The angle is negated because rows grow downward: (0, -1) gives -pi/2, v = 2, code 2. Adding 8
// lifts negative codes, so (0, 1) gives -2 and then 6. A zero move counts as heading 0.
int32_t MoveCode(int32_t dx, int32_t dy) {
  const float angle = static_cast<float>(atan2(static_cast<double>(dy), static_cast<double>(dx)));
  const float v = -angle * 4.0f / 3.14159265f;
  return (static_cast<int32_t>(floorf(v + 0.5f)) + 8) % 8;
}

// Mirrored boundaries add up to 0.98 of the width, so the zones are centred slightly left of the
// middle.
FrameZones MakeFrameZones(int32_t width) {
  const double w = width;
  return {FrameRound(0.09 * w), FrameRound(0.19 * w), FrameRound(0.29 * w), FrameRound(0.34 * w),
          FrameRound(0.64 * w), FrameRound(0.69 * w), FrameRound(0.79 * w), FrameRound(0.89 * w)};
}

}  // namespace portrix::tagger
