// Illumination normalisation and contrast operations of the face chain.
#include "engines/tagger/illumination.h"

#include <math.h>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/clustering.h"
#include "engines/tagger/gaussian_smoothing.h"
#include "engines/tagger/integral_image.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// floor(65536 ln i) for i = 1 .. 256; entry 0 is never read.
struct LogTable {
  int32_t entry[257];
};

LogTable MakeLogTable() {
  LogTable table;
  table.entry[0] = 1;
  for (int i = 1; i <= 256; ++i) table.entry[i] = static_cast<int32_t>(floor(65536.0 * log(i)));
  return table;
}

// Cheek windows of the aligned face, and the asymmetry (Q10) above which the narrower kernel
// is taken.
constexpr int32_t kCheekTop = 48, kCheekBottom = 73;
// The windows cover columns 9..29 and 69..89 of rows 48..73, 546 pixels each, so their sums
// compare without dividing by an area.
constexpr int32_t kLeftCheek = 9, kRightCheek = 69, kCheekWidth = 21;
constexpr int64_t kAsymmetryBound = 204;

int64_t WindowSum(const GreyView& image, int32_t left) {
  int64_t total = 0;
  for (int32_t y = kCheekTop; y <= kCheekBottom; ++y) {
    for (int32_t x = left; x < left + kCheekWidth; ++x) total += image.At(x, y);
  }
  return total;
}

// Percentile samples: rows 10, 12, .., 62 and columns 11, 13, .., 89.
constexpr int32_t kSampleRows = 27, kSampleColumns = 40;
// Indices into the 27 x 40 = 1080 sorted samples: 129 / 1080 is 12% and 972 / 1080 is 90%. They
// have to move with the sampling grid.
constexpr int32_t kLowSample = 129, kHighSample = 972;

// The comparison is done in 64 bits before narrowing, so 256 becomes 255 and not 0.
uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// dst is written only in the last loop, after the last read of src, so both may be the same image
// and every error return leaves dst as it was.
ENGINE_RESULT IllumNormal(MMEM_HANDLE memory, const GreyView& src, const GreyView& dst) {
  if (!IsFaceSized(src) || !IsFaceSized(dst)) return FD_ERR_INVALID_PARAM;
  WorkBuffer<uint8_t> smooth_pixels(memory, kFacePixels);
  WorkBuffer<int32_t> quotient(memory, kFacePixels);
  WorkBuffer<int32_t> samples(memory, kSampleRows * kSampleColumns);
  if (!smooth_pixels || !quotient || !samples) return FD_ERR_NO_MEMORY;
  const GreyView smooth{smooth_pixels.get(), kFaceWidth, kFaceHeight, kFaceWidth};

  const int64_t left = WindowSum(src, kLeftCheek);
  const int64_t right = WindowSum(src, kRightCheek);
  // Ratio of the difference to the sum in Q10. Cheek sums 60000 and 40000 give 20480512 / 100000 =
  // 204, not above the bound, so 23 taps; 61000 and 39000 give 225 and 19 taps.
  const int64_t difference = left > right ? left - right : right - left;
  // Black cheeks have no asymmetry to measure: they take the narrower kernel, as any cheek
  // sum below 3 would.
  const bool one_sided =
      left + right == 0 || ((difference << 10) + 512) / (left + right) > kAsymmetryBound;
  const ENGINE_RESULT smoothed = GaussFilterFast(memory, src, smooth, one_sided ? 19 : 23);
  if (smoothed != FD_OK) return smoothed;

  const LogTable table = MakeLogTable();
  const int32_t* g = table.entry;
  for (int32_t y = 0; y < kFaceHeight; ++y) {
    for (int32_t x = 0; x < kFaceWidth; ++x) {
      // Adding 1 to a level, or taking it from 256, keeps the table index within 1..256 for levels
      // 0..255. A pixel equal to its smoothed value gives g[256] / 2 = 181704; brighter ones lie
      // above that, darker ones below. The offset drops out when lo is subtracted later.
      const int32_t i = src.At(x, y);
      const int32_t s = smooth.At(x, y);
      quotient[y * kFaceWidth + x] =
          ((g[256] - g[256 - i] + g[256 - s]) >> 1) + ((g[i + 1] - g[s + 1]) >> 1);
    }
  }
  // The percentiles come from every second pixel of the inner upper face, so the outer border and
  // the rows below 62 have no say in the stretch, though they are stretched too.
  int32_t count = 0;
  for (int32_t r = 0; r < kSampleRows; ++r) {
    for (int32_t c = 0; c < kSampleColumns; ++c) {
      samples[count++] = quotient[(10 + 2 * r) * kFaceWidth + 11 + 2 * c];
    }
  }
  fr_qsort(count, samples.get());
  const int64_t lo = samples[kLowSample];
  const int64_t hi = samples[kHighSample];
  // A flat quotient has no spread to divide by; leaving here also keeps dst unwritten.
  if (hi == lo) return FD_ERR_INVALID_PARAM;
  // 234.5 in Q32 over the spread, kept whole: a spread below 470 would not fit 32 bits.
  const int64_t k = ((int64_t{234} << 32) + (int64_t{1} << 31)) / (hi - lo);
  for (int32_t y = 0; y < kFaceHeight; ++y) {
    for (int32_t x = 0; x < kFaceWidth; ++x) {
      // A quotient at lo gives 14 and one at hi 248 or 249; values beyond the percentiles run on
      // until the limits 8 and 254. k is below 2^40 and quotients differ by less than 2^20, so the
      // product fits 64 bits.
      const int64_t v = (((quotient[y * kFaceWidth + x] - lo) * k - (int64_t{1} << 31)) >> 32) + 15;
      dst.At(x, y) = static_cast<uint8_t>(v >= 255 ? 254 : (v < 8 ? 8 : v));
    }
  }
  return FD_OK;
}

// Mean and spread are complete before the first pixel is written, which is what lets src and dst
// be the same image.
void MeanContrNormal(const GreyView& src, const GreyView& dst) {
  const uint64_t n = static_cast<uint64_t>(src.width) * src.height;
  if (n == 0) return;
  uint64_t total = 0;
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) total += src.At(x, y);
  }
  const int64_t mean = static_cast<int64_t>((total << 16) / n);  // Q16
  uint64_t squares = 0;
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) {
      // d is in Q16, so its square is in Q32 and the root of the sum is again in Q16.
      const int64_t d = (int64_t{src.At(x, y)} << 16) - mean;
      squares += static_cast<uint64_t>(d * d);
    }
  }
  const uint32_t spread = ExactSquareRoot(squares);
  // The scale divides by spread, so a uniform image is settled here, with the level that a pixel
  // at the mean gets below.
  if (spread == 0) {
    for (int32_t y = 0; y < src.height; ++y) {
      for (int32_t x = 0; x < src.width; ++x) dst.At(x, y) = 149;
    }
    return;
  }
  // 50 sqrt(n) in Q32 over the root of the squared deviations: 50 over the deviation.
  const int32_t k = static_cast<int32_t>(
      ((static_cast<uint64_t>(ExactSquareRoot(2500 * n)) << 32) - (uint64_t{1} << 31)) / spread);
  constexpr int64_t kTarget = int64_t{0x958} << 28;  // 149.5 in Q32
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) {
      // k and d are both Q16, their product Q32. With a deviation of 25, k is about 2.0, and a
      // pixel 10 above the mean becomes 149.5 + 20, cut to 169.
      const int64_t d = (int64_t{src.At(x, y)} << 16) - mean;
      dst.At(x, y) = ClampByte((k * d + kTarget) >> 32);
    }
  }
}

void MeanContrNormalFloat(const GreyView& image) {
  const int32_t n = image.width * image.height;
  if (n <= 0) return;
  float total = 0.0f;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) total += image.At(x, y);
  }
  const float mean = total / static_cast<float>(n);
  float squares = 0.0f;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const float d = image.At(x, y) - mean;
      squares += d * d;
    }
  }
  if (squares == 0.0f) {
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) image.At(x, y) = 150;
    }
    return;
  }
  // The scale is the ratio of the variances, applied to d squared before the root. With variance
  // 625 it is 4, and a pixel 10 below the mean gives sqrt(100 x 4) = 20, hence 130.
  const float scale = 2500.0f / (squares / static_cast<float>(n));
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const float d = image.At(x, y) - mean;
      // The root loses the side of the mean on which the pixel lies, so the sign is put back
      // separately.
      const float sign = d > 0.0f ? 1.0f : (d < 0.0f ? -1.0f : 0.0f);
      const float v = sqrtf(d * d * scale) * sign + 150.0f;
      image.At(x, y) =
          static_cast<uint8_t>(v < 0.0f ? 0 : (v > 255.0f ? 255 : static_cast<int32_t>(v)));
    }
  }
}

void CountLevels(const GreyView& image, int64_t counts[256]) {
  // The counts are cleared here, so callers pass an uninitialised array.
  for (int32_t i = 0; i < 256; ++i) counts[i] = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) ++counts[image.At(x, y)];
  }
}

void InteEqualize(const GreyView& src, const GreyView& dst) {
  if (src.width < 1 || src.height < 1) return;
  int64_t counts[256];
  CountLevels(src, counts);
  uint8_t table[256];
  int64_t cumulative = 0;
  // The table is the cumulative share of pixels times 255, rounded down. If 5600 of 11200 pixels
  // are at or below a level, that level maps to 127. It is finished before dst is written, so src
  // may be dst.
  for (int i = 0; i < 256; ++i) {
    cumulative += counts[i];
    table[i] = static_cast<uint8_t>(cumulative * 255 / src.height / src.width);
  }
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) dst.At(x, y) = table[src.At(x, y)];
  }
}

ENGINE_RESULT WienerFilter(const GreyView& image, const Int32View& sum, const Int32View& sqsum,
                           int32_t* mean, int32_t* variance, int32_t kw, int32_t kh) {
  if (!image.pixels || !sum.pixels || !sqsum.pixels || !mean || !variance) {
    return FD_ERR_INVALID_PARAM;
  }
  const int32_t width = image.width;
  const int32_t height = image.height;
  const int32_t n = kw * kh;
  if (kw < 1 || kh < 1 || n < 1 || width < 1 || height < 1 || sum.width != width + 1 ||
      sum.height != height + 1 || sqsum.width != width + 1 || sqsum.height != height + 1) {
    return FD_ERR_INVALID_PARAM;
  }
  const int32_t r = kw / 2;
  // Q16 reciprocal, rounded down, so means come out slightly low: a full 3 x 3 window of level 100
  // gives 900 x 7281, or 99.99. The rounding in the second pass brings it back to 100.
  const int32_t inverse = 65536 / n;
  fr_kfIntegral(image, sum, &sqsum);
  int64_t total_variance = 0;
  // The first pass only fills mean and variance. The noise level is the average over the whole
  // image, so no pixel can be filtered before this pass ends.
  for (int32_t y = 0; y < height; ++y) {
    const int32_t y0 = y - r < 0 ? 0 : y - r;
    const int32_t y1 = y + r + 1 > height ? height : y + r + 1;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t x0 = x - r < 0 ? 0 : x - r;
      const int32_t x1 = x + r + 1 > width ? width : x + r + 1;
      const int64_t s = RectangleSum(sum, x0, y0, x1, y1);
      const int64_t ss = RectangleSum(sqsum, x0, y0, x1, y1);
      mean[y * width + x] = static_cast<int32_t>(s * inverse);
      // This is n squared times the window's variance, which avoids a division. The noise carries
      // the same factor, so it cancels in the gain.
      variance[y * width + x] = static_cast<int32_t>(n * ss - s * s);
      total_variance += variance[y * width + x];
    }
  }
  // Average variance of all windows in Q10, taken as the noise level.
  const int64_t noise = static_cast<uint32_t>(static_cast<uint64_t>(total_variance << 10) /
                                              static_cast<uint64_t>(int64_t{width} * height));
  // Pixels are overwritten in place, but the window figures were all stored earlier, so filtered
  // neighbours do not affect later pixels.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int64_t v = int64_t{variance[y * width + x]} << 10;
      const int64_t m = mean[y * width + x];
      int64_t out;
      // A window no more varied than the noise is replaced by its mean. Since noise is not
      // negative, the other branch has a positive variance to divide by.
      if (v <= noise) {
        out = (m + 32768) >> 16;
      } else {
        // The share (v - noise) / v of the pixel's distance from the mean is kept. At twice the
        // noise that is half: mean 100 and pixel 120 give 110. The terms are summed in Q26, with
        // 2^25 as the rounding half.
        const int64_t detail = (int64_t{image.At(x, y)} << 16) - m;
        out =
            ((m << 10) + (int64_t{1} << 25) + (v - noise) * detail / variance[y * width + x]) >> 26;
      }
      image.At(x, y) = ClampByte(out);
    }
  }
  return FD_OK;
}

void Stretchlim(const GreyView& image, uint32_t* low, uint32_t* high) {
  int64_t counts[256];
  CountLevels(image, counts);
  int64_t cumulative[256];
  int64_t running = 0;
  for (int i = 0; i < 256; ++i) cumulative[i] = running += counts[i];
  const int64_t total = cumulative[255];
  const int64_t below_low = static_cast<int64_t>(0.01 * static_cast<double>(total));
  const int64_t below_high = static_cast<int64_t>(0.99 * static_cast<double>(total));
  *low = 0;
  *high = 0;
  // Going down, the last assignment wins, so each limit ends as the lowest level whose cumulative
  // count exceeds its bound. With 11200 pixels the bounds are 112 and 11088.
  for (int i = 255; i >= 0; --i) {
    if (cumulative[i] > below_low) *low = static_cast<uint32_t>(i);
    if (cumulative[i] > below_high) *high = static_cast<uint32_t>(i);
  }
  // Equal limits, as from a uniform or empty image, would make ImageAdjust divide by zero.
  if (*low == *high) {
    *low = 0;
    *high = 1;
  }
}

ENGINE_RESULT ImageAdjust(const GreyView& src, const GreyView& dst, uint32_t out_low,
                          uint32_t out_high) {
  if (!src.pixels || !dst.pixels || src.width != dst.width || src.height != dst.height ||
      src.stride != dst.stride) {
    return FD_ERR_INVALID_PARAM;
  }
  uint32_t low = 0;
  uint32_t high = 1;
  Stretchlim(src, &low, &high);
  // Q16 slope. The difference is taken unsigned, so out_low must not exceed out_high.
  const int32_t scale = static_cast<int32_t>((static_cast<int64_t>(out_high - out_low) << 16) /
                                             (int64_t{high} - low));
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < src.width; ++x) {
      int64_t c = src.At(x, y);
      // Levels outside the limits are pulled onto them first, so they land on out_low and
      // out_high. With limits 50 and 200 and output 0..255 the slope is 111411, and level 125
      // becomes 127.
      c = c < low ? low : (c > high ? high : c);
      dst.At(x, y) = ClampByte(((int64_t{out_low} << 16) + (c - low) * scale + 32768) >> 16);
    }
  }
  return FD_OK;
}

}  // namespace portrix::tagger
