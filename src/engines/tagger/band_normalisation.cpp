// The band normalisation chain.
#include "engines/tagger/band_normalisation.h"

#include <string.h>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/gaussian_smoothing.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// One compression pass with the given largest value and half-mean; returns the new largest
// value (from 0) and sum.
void CompressPass(int32_t* values, const int32_t* smoothed, int32_t stride, const BandRect& rect,
                  int64_t largest, int64_t half_mean, int64_t* new_largest, int64_t* new_sum) {
  // The new maximum starts at 0, so it is never reported as negative.
  int64_t top = 0;
  int64_t sum = 0;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const int32_t at = y * stride + x;
      const int64_t v = values[at];
      // Smoothing was finished before this pass, so overwriting values in place does not disturb f
      // at later pixels.
      const int64_t f = smoothed[at] + half_mean;
      const int64_t den = v + f;
      // Lifts dark values most and keeps the largest in place: with largest 200 and f 50, 50
      // becomes (250 * 50 + 50) / 100 = 125, while 200 stays 200. Half of den rounds the quotient.
      const int64_t out = den == 0 ? 0 : ((largest + f) * v + (den >> 1)) / den;
      values[at] = static_cast<int32_t>(out);
      if (values[at] > top) top = values[at];
      sum += values[at];
    }
  }
  *new_largest = top;
  *new_sum = sum;
}

}  // namespace

// Rows are packed, with width as the stride. Smoothing gets the whole band, but statistics and
// compression cover rect alone.
ENGINE_RESULT AdaptiveFilter(MMEM_HANDLE memory, int32_t* values, int32_t* smoothed, int32_t width,
                             int32_t height, const BandRect& rect) {
  const size_t pixels = static_cast<size_t>(width) * height;
  if (!rect.Empty()) {
    const int64_t n = rect.Pixels();
    int64_t sum = 0;
    int64_t largest = INT64_MIN;
    for (int32_t y = rect.top; y <= rect.bottom; ++y) {
      for (int32_t x = rect.left; x <= rect.right; ++x) {
        const int64_t v = values[y * width + x];
        sum += v;
        if (v > largest) largest = v;
      }
    }
    ENGINE_RESULT result = GaussFilterFastInt32(memory, values, smoothed, width, height, 7);
    if (result != FD_OK) return result;
    // Half the mean, rounded: sum 100 over 8 pixels gives 108 / 16 = 6. The old largest and sum
    // are passed by value, so the same variables can receive the new ones for the second pass.
    CompressPass(values, smoothed, width, rect, largest, (sum + n) / (2 * n), &largest, &sum);
    // Smooths again because the first pass changed the values; the earlier smoothing no longer
    // matches them.
    result = GaussFilterFastInt32(memory, values, smoothed, width, height, 19);
    if (result != FD_OK) return result;
    CompressPass(values, smoothed, width, rect, largest, (sum + n) / (2 * n), &largest, &sum);
  }
  // Until here smoothed was working space. The copy covers the full band, so DogFilter also finds
  // valid pixels around rect.
  memcpy(smoothed, values, pixels * sizeof(int32_t));
  return FD_OK;
}

ENGINE_RESULT DogFilter(MMEM_HANDLE memory, const int32_t* src, int32_t* dst, int32_t width,
                        int32_t height, const BandRect& rect) {
  const size_t pixels = static_cast<size_t>(width) * height;
  // Both smoothings go to their own buffers, so src stays intact until the second is done, even
  // when dst is the same array.
  WorkBuffer<int32_t> narrow(memory, pixels);
  WorkBuffer<int32_t> wide(memory, pixels);
  if (!narrow || !wide) return FD_ERR_NO_MEMORY;
  ENGINE_RESULT result = GaussFilterFastInt32(memory, src, narrow.get(), width, height, 5);
  if (result == FD_OK) result = GaussFilterFastInt32(memory, src, wide.get(), width, height, 25);
  if (result != FD_OK) return result;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const int32_t at = y * width + x;
      dst[at] = narrow[at] - wide[at];
    }
  }
  return FD_OK;
}

// Takes two passes, because the mean and deviation must be complete before values are overwritten.
void StdVarNorm(int32_t* values, int32_t stride, const BandRect& rect) {
  if (rect.Empty()) return;
  const int64_t n = rect.Pixels();
  int64_t sum = 0;
  uint64_t squares = 0;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const int64_t v = values[y * stride + x];
      sum += v;
      squares += static_cast<uint64_t>(v * v);
    }
  }
  const int64_t mean = (sum + n / 2) / n;
  const int64_t e2 =
      static_cast<int64_t>((squares + static_cast<uint64_t>(n / 2)) / static_cast<uint64_t>(n));
  // The mean is rounded, so its square may pass E2 by a little.
  const int64_t variance = e2 - mean * mean;
  const int64_t sd = variance > 0 ? ExactSquareRoot(static_cast<uint64_t>(variance)) : 0;
  // Avoids dividing by zero. Where all values are equal, Supress2Image then finds no range and
  // leaves dst alone.
  if (sd == 0) return;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      int32_t& v = values[y * stride + x];
      const int64_t d = int64_t{v} - mean;
      const int64_t scaled = d * 65536;
      // Division truncates toward zero, so the half takes the sign of d: d = -5 with sd = 3 gives
      // -327681 / 3 = -109227, about -1.67 in Q16.
      v = static_cast<int32_t>(d >= 0 ? (scaled + sd / 2) / sd : (scaled - sd / 2) / sd);
    }
  }
}

void Supress2Image(int32_t* values, uint8_t* dst, int32_t stride, const BandRect& rect) {
  constexpr int32_t kLimit = 327680;  // 5.0 in Q16
  // The bounds start reversed, so the first clipped value sets them, and an empty rect leaves lo
  // above hi.
  int32_t lo = kLimit;
  int32_t hi = -kLimit;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      int32_t& v = values[y * stride + x];
      if (v > kLimit) v = kLimit;
      if (v < -kLimit) v = -kLimit;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  // Also keeps the division below from a zero range.
  if (lo >= hi) return;
  const int32_t range = hi - lo;
  for (int32_t y = rect.top; y <= rect.bottom; ++y) {
    for (int32_t x = rect.left; x <= rect.right; ++x) {
      const int32_t at = y * stride + x;
      // Maps lo to 0 and hi to 255, rounded: for -1.0..3.0, a value of 0 gives 64. The widest
      // range, 655360, times 255 still fits 32 bits.
      dst[at] = static_cast<uint8_t>(((values[at] - lo) * 255 + (range >> 1)) / range);
    }
  }
}

ENGINE_RESULT RitenaNorm(MMEM_HANDLE memory, const uint8_t* src, uint8_t* dst, int32_t width,
                         int32_t height, int32_t stride, const BandRect& rect) {
  // The later steps index rows by width, so padded rows cannot be accepted.
  if (!src || !dst || width < 1 || height < 1 || stride != width) return FD_ERR_INVALID_PARAM;
  if (!rect.Empty() && !rect.Within(width, height)) return FD_ERR_INVALID_PARAM;
  const size_t pixels = static_cast<size_t>(width) * height;
  // Copying first means that pixels outside rect, and every later early return, leave src's
  // content in dst. memcpy must not be given overlapping buffers, hence the test.
  if (src != dst) memcpy(dst, src, pixels);
  if (rect.Empty()) return FD_OK;
  WorkBuffer<int32_t> values(memory, pixels);
  WorkBuffer<int32_t> compressed(memory, pixels);
  if (!values || !compressed) return FD_ERR_NO_MEMORY;
  // Grey levels become Q16, at most 255 * 65536. src is not read after this loop, which is why dst
  // may share its memory.
  for (size_t i = 0; i < pixels; ++i) values[i] = int32_t{src[i]} << 16;
  ENGINE_RESULT result =
      AdaptiveFilter(memory, values.get(), compressed.get(), width, height, rect);
  if (result == FD_OK)
    result = DogFilter(memory, compressed.get(), compressed.get(), width, height, rect);
  if (result != FD_OK) return result;
  StdVarNorm(compressed.get(), width, rect);
  // The only step that writes normalised pixels to dst, reached once everything that can fail has
  // succeeded.
  Supress2Image(compressed.get(), dst, width, rect);
  return FD_OK;
}

}  // namespace portrix::tagger
