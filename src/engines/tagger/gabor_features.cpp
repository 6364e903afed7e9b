// Separable Gabor filtering at the sampling points and the per-region projection.
#include "engines/tagger/gabor_features.h"

#include <math.h>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/similarity.h"
#include "portrix/recognition_tables.h"

// The sampling points, compiled in: 7 rows of 9 at face rows 8 + 16 R, grid columns 1, 3, .. 17,
// then 6 rows of 10 at face rows 16 + 16 R, grid columns 0, 2, .. 18.
#define PORTRIX_ROW_OF_9(y) \
  {1, y}, {3, y}, {5, y}, {7, y}, {9, y}, {11, y}, {13, y}, {15, y}, {17, y},
#define PORTRIX_ROW_OF_10(y) \
  {0, y}, {2, y}, {4, y}, {6, y}, {8, y}, {10, y}, {12, y}, {14, y}, {16, y}, {18, y},
// GaborRegionPoint relies on this order: entries 0 to 62 are the rows of nine, 63 to 122 the rows
// of ten. The first number is a grid column, not a pixel; column x lies at face column 5 + 5x.
const int32_t landmarks_equal[123][2] = {
    PORTRIX_ROW_OF_9(8) PORTRIX_ROW_OF_9(24) PORTRIX_ROW_OF_9(40) PORTRIX_ROW_OF_9(56)
        PORTRIX_ROW_OF_9(72) PORTRIX_ROW_OF_9(88) PORTRIX_ROW_OF_9(104) PORTRIX_ROW_OF_10(16)
            PORTRIX_ROW_OF_10(32) PORTRIX_ROW_OF_10(48) PORTRIX_ROW_OF_10(64) PORTRIX_ROW_OF_10(80)
                PORTRIX_ROW_OF_10(96)};
#undef PORTRIX_ROW_OF_10
#undef PORTRIX_ROW_OF_9

namespace portrix::tagger {
namespace {

// Replicated pixels on each side of the face. Grid column 18 is face column 95, so on a face 100
// wide it has 4 + 42 = 46 pixels to its right, which limits the filter half length.
constexpr int32_t kBorder = 42;

// The largest value passed in is 16384, which fits 16 bits.
int16_t RoundShort(double v) { return static_cast<int16_t>(lround(v)); }

}  // namespace

// Stores only the half t = -h..0 of each filter, with the centre at index h; the filtering code
// derives the other half by symmetry.
void MakeGaborTables(GaborTables* tables) {
  for (int32_t s = 0; s < kGaborScales; ++s) {
    const int32_t h = kGaborHalfLength[s];
    // Every second scale doubles sigma and halves both amplitude and frequency: scale 2 has 8,
    // 8192 and pi/4. Amplitude times sigma stays 65536, so the Gaussian's total weight is about
    // the same at all scales.
    const double sigma = 4.0 * pow(2.0, s / 2.0);
    const double amplitude = 16384.0 * pow(2.0, -s / 2.0);
    const double k = (M_PI / 2.0) * pow(2.0, -s / 2.0);
    for (int32_t t = -h; t <= 0; ++t) {
      const double g = amplitude * exp(-t * t / (2.0 * sigma * sigma));
      tables->gauss[s][t + h] = RoundShort(g);
      for (int32_t j = 0; j < 5; ++j) {
        // The component of the wave along one axis for a direction of j * 22.5 degrees. At j = 4
        // it vanishes, leaving the plain Gaussian and a zero sine.
        const double f = k * cos(j * M_PI / 8.0) * t;
        tables->cosine[s][j][t + h] = RoundShort(g * cos(f));
        tables->sine[s][j][t + h] = RoundShort(g * sin(f));
      }
    }
  }
}

void FillGaborPoints(int32_t* points) {
  for (int32_t p = 0; p < kGaborPoints; ++p) {
    points[2 * p] = landmarks_equal[p][0];
    points[2 * p + 1] = landmarks_equal[p][1];
  }
}

// A region has 14 points: three from each of two rows of nine, then four from each of two rows of
// ten. Region 4, point 0 is 18 + 3 = 21, the entry {7, 40}. Regions side by side share a point in
// the rows of ten, since four are taken at a spacing of three.
int32_t GaborRegionPoint(int32_t b, int32_t i) {
  const int32_t r = b / 3;
  const int32_t c = b % 3;
  if (i < 3) return 18 * r + 3 * c + i;
  if (i < 6) return 18 * r + 9 + 3 * c + i - 3;
  if (i < 10) return 63 + 20 * r + 3 * c + i - 6;
  return 63 + 20 * r + 10 + 3 * c + i - 10;
}

namespace {

// The nine horizontal filters of one scale at one position: the even ones (cosines and the
// Gaussian) share the sums of mirrored pixels, the odd ones (sines) their differences.
void HorizontalFilters(const uint8_t* centre, const GaborTables& tables, int32_t s, int32_t h,
                       int32_t* out) {
  // At the finest scale the Gaussian weights total about 164,000; times 255 that is some 42
  // million, so 32 bits are enough.
  int32_t sum[9];
  for (int32_t j = 0; j < 4; ++j) {
    sum[2 * j] = tables.cosine[s][j][h] * centre[0];
    sum[2 * j + 1] = tables.sine[s][j][h] * centre[0];
  }
  sum[8] = tables.gauss[s][h] * centre[0];
  for (int32_t t = 1; t <= h; ++t) {
    const int32_t even = centre[-t] + centre[t];
    // The sine at +t is minus the stored one at -t, so one coefficient times left minus right
    // covers both pixels.
    const int32_t odd = centre[-t] - centre[t];
    for (int32_t j = 0; j < 4; ++j) {
      sum[2 * j] += tables.cosine[s][j][h - t] * even;
      sum[2 * j + 1] += tables.sine[s][j][h - t] * odd;
    }
    sum[8] += tables.gauss[s][h - t] * even;
  }
  for (int32_t v = 0; v < 9; ++v) out[v] = sum[v] >> 10;
}

// Vertical sum of coefficient x horizontal value `value` of grid column x, rows clamped.
int64_t VerticalSum(const int32_t* horizontal, int32_t x, int32_t y, int32_t value,
                    const int16_t* half, int32_t h, bool odd) {
  int64_t sum = 0;
  for (int32_t t = -h; t <= h; ++t) {
    int32_t row = y + t;
    row = row < 0 ? 0 : (row > kFaceHeight - 1 ? kFaceHeight - 1 : row);
    // Both halves read the stored one: t = 2 uses the entry of t = -2, with its sign reversed for
    // odd filters.
    const int32_t at = t <= 0 ? t + h : h - t;
    const int32_t coefficient = odd && t > 0 ? -half[at] : half[at];
    // The product is formed in 32 bits: horizontal values stay near 41,000 at most after their
    // shift, and times 16384 that is about 670 million. The sum over all rows needs 64 bits.
    sum += coefficient * horizontal[(row * kGaborGridColumns + x) * 9 + value];
  }
  return sum;
}

uint32_t Magnitude(int64_t re, int64_t im) {
  return ExactSquareRoot(static_cast<uint64_t>(re * re) + static_cast<uint64_t>(im * im));
}

}  // namespace

// Checks all arguments before writing anything, then pads the face and filters it scale by scale.
// Each point gets eight magnitudes per scale at 40 * p + 8 * s. The horizontal buffer needs nine
// values for each grid column of each face row and is overwritten at every scale.
ENGINE_RESULT ExtractGaborFeatures(const GreyView& face, const GreyView& border,
                                   const int32_t* points, int32_t count, uint32_t* responses,
                                   int32_t length, const GaborTables& tables, int32_t* horizontal) {
  if (!IsFaceSized(face) || !border.pixels || border.width != kBorderWidth ||
      border.height != kBorderHeight || border.stride < kBorderWidth || !points ||
      count != kGaborPoints || !responses || length != kGaborResponses || !horizontal) {
    return FD_ERR_INVALID_PARAM;
  }
  for (int32_t p = 0; p < count; ++p) {
    if (points[2 * p] < 0 || points[2 * p] >= kGaborGridColumns || points[2 * p + 1] < 0 ||
        points[2 * p + 1] >= kFaceHeight) {
      return FD_ERR_INVALID_PARAM;
    }
  }
  for (int32_t y = 0; y < kBorderHeight; ++y) {
    // Repeats the nearest face pixel outward: border rows 0 to 42 all read face row 0, and row 43
    // reads face row 1.
    const int32_t fy =
        y < kBorder ? 0 : (y >= kBorder + kFaceHeight ? kFaceHeight - 1 : y - kBorder);
    for (int32_t x = 0; x < kBorderWidth; ++x) {
      const int32_t fx =
          x < kBorder ? 0 : (x >= kBorder + kFaceWidth ? kFaceWidth - 1 : x - kBorder);
      border.At(x, y) = face.At(fx, fy);
    }
  }
  for (int32_t s = 0; s < kGaborScales; ++s) {
    const int32_t h = kGaborHalfLength[s];
    for (int32_t y = 0; y < kFaceHeight; ++y) {
      for (int32_t gx = 0; gx < kGaborGridColumns; ++gx) {
        const uint8_t* centre = border.Row(kBorder + y) + kBorder + 5 + 5 * gx;
        HorizontalFilters(centre, tables, s, h, horizontal + (y * kGaborGridColumns + gx) * 9);
      }
    }
    for (int32_t p = 0; p < count; ++p) {
      const int32_t x = points[2 * p];
      const int32_t y = points[2 * p + 1];
      uint32_t* r = responses + 40 * p + 8 * s;
      const auto v = [&](int32_t value, const int16_t* half, bool odd) {
        return VerticalSum(horizontal, x, y, value, half, h, odd);
      };
      // Entry 0 has its wave along x and a plain Gaussian along y; entry 4 is the reverse.
      r[0] = Magnitude(v(0, tables.gauss[s], false) >> 6, v(1, tables.gauss[s], false) >> 6);
      r[4] = Magnitude(v(8, tables.cosine[s][0], false) >> 6, v(8, tables.sine[s][0], true) >> 6);
      for (int32_t o = 1; o <= 3; ++o) {
        // The vertical component of direction o is the cosine of the complementary angle: o = 1
        // pairs 22.5 degrees with m = 3, or 67.5 degrees.
        const int32_t m = 4 - o;
        const int64_t a = v(2 * o, tables.cosine[s][m], false);
        const int64_t b = v(2 * o + 1, tables.sine[s][m], true);
        const int64_t c = v(2 * o, tables.sine[s][m], true);
        const int64_t d = v(2 * o + 1, tables.cosine[s][m], false);
        // By the angle sum formulas, a - b and c + d are the cosine and sine parts of the wave x +
        // y, and a + b and c - d those of its mirror image. Four sums thus serve two directions,
        // such as entries 1 and 7.
        r[o] = Magnitude((a - b) >> 6, (c + d) >> 6);
        r[8 - o] = Magnitude((a + b) >> 6, (c - d) >> 6);
      }
    }
  }
  return FD_OK;
}

void NormalizeGaborRegion(const uint32_t* responses, int32_t b, int32_t* v) {
  for (int32_t i = 0; i < 14; ++i) {
    const uint32_t* point = responses + 40 * GaborRegionPoint(b, i);
    for (int32_t k = 0; k < 40; ++k) v[40 * i + k] = static_cast<int32_t>(point[k]);
  }
  uint64_t squares = 0;
  for (int32_t i = 0; i < kGaborRegionLength; ++i) {
    squares += static_cast<uint64_t>(int64_t{v[i]} * v[i]);
  }
  // A region without any response stays all zero, and the division below is avoided.
  if (squares == 0) return;
  // Scaled to length 65536 (Q16).
  const int64_t q = static_cast<int64_t>((uint64_t{1} << 62) / ExactSquareRoot(squares));
  // The net factor is 65536 / length: values 3 and 4 alone have length 5 and become 39321 and
  // 52428. No value exceeds the length, so the product stays within 2^62.
  for (int32_t i = 0; i < kGaborRegionLength; ++i) v[i] = static_cast<int32_t>((v[i] * q) >> 46);
}

// Handles the regions one after another in the same work buffer, leaving the responses unchanged.
// Region b writes kGaborRows values from out + kGaborRows * b.
ENGINE_RESULT GaborProjection(const int32_t* mean, const int16_t* basis, const uint32_t* responses,
                              int32_t* work, int16_t* halves, int16_t* out,
                              const int32_t* used_rows) {
  if (!mean || !basis || !responses || !work || !halves || !out) return FD_ERR_INVALID_PARAM;
  for (int32_t b = 0; b < kGaborRegions; ++b) {
    NormalizeGaborRegion(responses, b, work);
    const int32_t* region_mean = mean + b * kGaborRegionLength;
    // The mean must be on the same Q16 scale as the normalized region, since it is subtracted
    // without conversion.
    for (int32_t i = 0; i < kGaborRegionLength; ++i) work[i] -= region_mean[i];
    ProjectRows(basis + static_cast<intptr_t>(b) * kGaborRows * kGaborRegionLength, kGaborRows,
                kGaborRegionLength, work, 16, halves, out + kGaborRows * b,
                used_rows ? used_rows[b] : -1);
  }
  return FD_OK;
}

}  // namespace portrix::tagger
