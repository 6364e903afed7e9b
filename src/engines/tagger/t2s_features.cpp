// Gradient-orientation pooling and its projection.
#include "engines/tagger/t2s_features.h"

#include <math.h>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/similarity.h"

namespace portrix::tagger {
namespace {

// Must stay (kT2sWindow - 1) / 2, as it turns offsets -11 .. 11 into indices 0 .. 22.
constexpr int32_t kHalfWindow = 11;
constexpr int64_t kClipQ20 = 209715;  // 0.2

struct Cone {
  double x, y, radius;
};

// Ring centres and cone radii: the outer axis regions reach the point with weight 1/3, the
// diagonal ones just miss it; the inner regions weigh 2/3 there (7/12 toward +y).
constexpr double kDiagonal = 3.5355339059327378;  // 5 / sqrt(2)
// The order is part of the data format: region k fills values 8k .. 8k + 7 of each point, and the
// projection's mean and basis are applied by position.
constexpr Cone kCones[kT2sRegions] = {{5, 0, 7.5},    {kDiagonal, kDiagonal, 5},
                                      {0, 5, 7.5},    {-kDiagonal, kDiagonal, 5},
                                      {-5, 0, 7.5},   {-kDiagonal, -kDiagonal, 5},
                                      {0, -5, 7.5},   {kDiagonal, -kDiagonal, 5},
                                      {2.7, 0, 8.1},  {0, 3.375, 8.1},
                                      {-2.7, 0, 8.1}, {0, -2.7, 8.1},
                                      {0, 0, 4}};

// Sum of squares that stops at the top instead of wrapping.
uint64_t SaturatingSquares(const int64_t* v, int32_t n) {
  uint64_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t magnitude = static_cast<uint64_t>(v[i] < 0 ? -v[i] : v[i]);
    // Above 32 bits the square itself would wrap, so this test precedes the multiplication, and
    // the next one guards the addition.
    if (magnitude > 0xFFFFFFFFull) return UINT64_MAX;
    const uint64_t square = magnitude * magnitude;
    if (total > UINT64_MAX - square) return UINT64_MAX;
    total += square;
  }
  return total;
}

}  // namespace

void MakeT2sWeights(int32_t* weights) {
  for (int32_t dy = -kHalfWindow; dy <= kHalfWindow; ++dy) {
    for (int32_t dx = -kHalfWindow; dx <= kHalfWindow; ++dx) {
      // The regions of one offset lie together: offset (0, 0) starts at (11 * 23 + 11) * 13 =
      // 3432.
      int32_t* cell = weights + ((dy + kHalfWindow) * kT2sWindow + dx + kHalfWindow) * kT2sRegions;
      for (int32_t k = 0; k < kT2sRegions; ++k) {
        const Cone& c = kCones[k];
        const double distance = hypot(dx - c.x, dy - c.y);
        const double w = 1.0 - distance / c.radius;
        // 121 is the squared disc radius. At the centre, region 0 has distance 5 and radius 7.5,
        // giving 1/3 or 21845.
        cell[k] =
            dx * dx + dy * dy > 121 || w <= 0.0 ? 0 : static_cast<int32_t>(lround(65536.0 * w));
      }
    }
  }
}

void CalcGradient(const uint8_t* pixels, int32_t* magnitude, int32_t* orientation, int32_t width,
                  int32_t height, int32_t stride, const uint16_t* atan_table) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t at = y * width + x;
      // Border pixels lack a neighbour on some side, so reading one would leave the row or the
      // image. Their zero magnitude keeps the placeholder octant from adding energy.
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) {
        magnitude[at] = 0;
        orientation[at] = 0x40000;
        continue;
      }
      // The source rows are stride apart, but both output maps are packed at width.
      const uint8_t* p = pixels + static_cast<intptr_t>(y) * stride + x;
      const int32_t dx = p[1] - p[-1];
      const int32_t dy = p[stride] - p[-stride];
      magnitude[at] = dx * dx + dy * dy;
      orientation[at] = GradientOctant(dx, dy, atan_table);
    }
  }
}

ENGINE_RESULT ExtractT2sFeatures(const int32_t* magnitude, const int32_t* orientation,
                                 int32_t width, int32_t height, int32_t diameter,
                                 const int32_t* weights, int64_t* work, int32_t* descriptor) {
  // A diameter below 24 keeps r at 11 or less, the reach of the weight table.
  if (!magnitude || !orientation || !weights || !work || !descriptor || diameter < 0 ||
      diameter >= 24) {
    return FD_ERR_INVALID_PARAM;
  }
  const int32_t r = diameter / 2;
  int32_t point = 0;
  // For 100 x 112 and r = 11, y runs 11 .. 95 in 8 steps and x runs 11 .. 83 in 7, giving the 56
  // points. A larger face would yield more points than the descriptor holds.
  for (int32_t y = r; y < height - r; y += 12) {
    for (int32_t x = r; x < width - r; x += 12, ++point) {
      int64_t* bins = work;
      for (int32_t i = 0; i < kT2sRegions * 8; ++i) bins[i] = 0;
      int64_t region_sum[kT2sRegions] = {};
      for (int32_t dy = -r; dy <= r; ++dy) {
        for (int32_t dx = -r; dx <= r; ++dx) {
          const int32_t px = x + dx;
          const int32_t py = y + dy;
          if (px < 0 || py < 0 || px >= width || py >= height || dx * dx + dy * dy > r * r)
            continue;
          const int64_t m = magnitude[py * width + px];
          const int32_t t = orientation[py * width + px];
          // The high part is the octant and the low 16 bits the fraction toward the next: 0x2C000
          // splits its energy 1/4 to bin 2 and 3/4 to bin 3. Bin 7 wraps to 0.
          const int32_t bin = (t >> 16) & 7;
          const int64_t f = t & 0xFFFF;
          const int32_t* cell =
              weights + ((dy + kHalfWindow) * kT2sWindow + dx + kHalfWindow) * kT2sRegions;
          for (int32_t k = 0; k < kT2sRegions; ++k) {
            if (cell[k] == 0) continue;
            // Summed even where the magnitude is 0, so the division below gives a weighted mean
            // over the whole region.
            region_sum[k] += cell[k];
            const int64_t q = cell[k] * m;
            bins[k * 8 + bin] += (q * (0x10000 - f)) >> 18;
            bins[k * 8 + ((bin + 1) & 7)] += (q * f) >> 18;
          }
        }
      }
      for (int32_t k = 0; k < kT2sRegions; ++k) {
        // A small diameter can miss a region entirely: with r = 0 the diagonal cones have no
        // weight, and their bins stay 0.
        if (region_sum[k] == 0) continue;
        for (int32_t i = 0; i < 8; ++i) bins[k * 8 + i] = (bins[k * 8 + i] << 16) / region_sum[k];
      }
      const int32_t n = kT2sRegions * 8;
      uint64_t squares = SaturatingSquares(bins, n);
      if (squares != 0) {
        // Scales to unit length in Q20, then clips at 0.2 so that a few strong edges cannot
        // dominate. Bins 3 and 4 alone have root 5; 3 becomes 629145 and is cut to 209715, as is
        // 4.
        const int64_t k = (int64_t{1} << 40) / ExactSquareRoot(squares);
        for (int32_t i = 0; i < n; ++i) {
          const int64_t v = (bins[i] * k) >> 20;
          bins[i] = v < kClipQ20 ? v : kClipQ20;
        }
      }
      int32_t* out = descriptor + point * n;
      // Clipping shortened the vector, so it is normalised again, now to Q16: the two clipped bins
      // above end near 46341, or 0.707.
      squares = SaturatingSquares(bins, n);
      // A patch without gradient has no direction to normalise; it gets zeros, and the loop still
      // advances point.
      if (squares == 0) {
        for (int32_t i = 0; i < n; ++i) out[i] = 0;
        continue;
      }
      const int64_t k = (int64_t{1} << 40) / ExactSquareRoot(squares);
      for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>((bins[i] * k) >> 24);
    }
  }
  return FD_OK;
}

ENGINE_RESULT T2sReduction(const int32_t* mean, const int16_t* basis, const int32_t* descriptor,
                           int32_t* difference, int16_t* work, int16_t* out, int32_t used_rows) {
  if (!mean || !basis || !descriptor || !difference || !work || !out) return FD_ERR_INVALID_PARAM;
  // The centred values go to the caller's scratch buffer, leaving the descriptor intact.
  for (int32_t j = 0; j < kT2sDescriptorLength; ++j) difference[j] = descriptor[j] - mean[j];
  ProjectRows(basis, kProjectedLength, kT2sDescriptorLength, difference, 17, work, out, used_rows);
  return FD_OK;
}

}  // namespace portrix::tagger
