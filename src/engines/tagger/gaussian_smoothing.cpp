// Separable Gaussian passes: one row-major pass over edge-replicated rows into a work plane
// of the pass's own element type, then one over replicated columns.
#include "engines/tagger/gaussian_smoothing.h"

#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

constexpr int32_t kTaps5[] = {17, 6976, 51549};
constexpr int32_t kTaps7[] = {291, 3539, 15862, 26152};
constexpr int32_t kTaps19[] = {96, 249, 573, 1181, 2176, 3588, 5293, 6988, 8256, 8727};
constexpr int32_t kTaps23[] = {57, 134, 287, 568, 1037, 1748, 2719, 3901, 5167, 6315, 7122, 7414};
constexpr int32_t kTaps25[] = {73,   149,  288,  521,  886,  1416, 2126,
                               2998, 3971, 4942, 5778, 6346, 6548};

template <int32_t N>
constexpr HalfKernel Half(const int32_t (&taps)[N]) {
  return {taps, N - 1};
}

inline int32_t Clamp(int32_t v, int32_t low, int32_t high) {
  return v < low ? low : (v > high ? high : v);
}

// One pass of a whole kernel over `count` samples spaced `step` apart, edges replicated.
template <typename Sum, typename In>
Sum Convolve(const In* line, int32_t position, int32_t count, intptr_t step, const int32_t* kernel,
             int32_t radius) {
  Sum sum = 0;
  for (int32_t k = -radius; k <= radius; ++k) {
    const int32_t at = Clamp(position + k, 0, count - 1);
    sum += static_cast<Sum>(kernel[k + radius]) * line[at * step];
  }
  return sum;
}

// Smooths src into dst through a work plane; Sum is the accumulator, T the stored element,
// and store() narrows a rounded or truncated sum into T.
template <typename T, typename Sum, typename Store>
ENGINE_RESULT Smooth(MMEM_HANDLE memory, PlaneView<const T> src, PlaneView<T> dst,
                     const int32_t* kernel, int32_t radius, Sum rounding, Store store) {
  const int32_t width = src.width;
  const int32_t height = src.height;
  WorkBuffer<T> work(memory, static_cast<size_t>(width) * height);
  if (!work) return FD_ERR_NO_MEMORY;
  for (int32_t y = 0; y < height; ++y) {
    const T* row = src.Row(y);
    T* out = work.get() + static_cast<intptr_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      out[x] = store((Convolve<Sum>(row, x, width, 1, kernel, radius) + rounding) >> 16);
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    T* out = dst.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      out[x] =
          store((Convolve<Sum>(work.get() + x, y, height, width, kernel, radius) + rounding) >> 16);
    }
  }
  return FD_OK;
}

// The whole kernel of a half one.
void WholeKernel(HalfKernel half, int32_t* kernel) {
  for (int32_t k = 0; k <= half.radius; ++k) {
    kernel[k] = half.half[k];
    kernel[2 * half.radius - k] = half.half[k];
  }
}

constexpr int32_t kMaxRadius = 12;

uint8_t StoreByte(int32_t v) { return static_cast<uint8_t>(Clamp(v, 0, 255)); }

}  // namespace

HalfKernel GaussianKernel(int32_t taps) {
  switch (taps) {
    case 5:
      return Half(kTaps5);
    case 7:
      return Half(kTaps7);
    case 19:
      return Half(kTaps19);
    case 23:
      return Half(kTaps23);
    case 25:
      return Half(kTaps25);
    default:
      return {nullptr, 0};
  }
}

ENGINE_RESULT GaussFilterKernel(MMEM_HANDLE memory, const GreyView& src, const GreyView& dst,
                                const int32_t* kernel, int32_t taps, bool round) {
  if (!src.pixels || !dst.pixels || !kernel || taps < 1 || taps % 2 == 0 ||
      src.width != dst.width || src.height != dst.height || src.width < 1 || src.height < 1) {
    return FD_ERR_INVALID_PARAM;
  }
  // Positive Q16 weights and byte pixels: every sum of a 19- or 23-tap pass fits 32 bits.
  return Smooth<uint8_t, int32_t>(
      memory, PlaneView<const uint8_t>{src.pixels, src.width, src.height, src.stride}, dst, kernel,
      taps / 2, round ? 32768 : 0, StoreByte);
}

ENGINE_RESULT GaussFilterFast(MMEM_HANDLE memory, const GreyView& src, const GreyView& dst,
                              int32_t taps) {
  if (taps != 19 && taps != 23) return FD_ERR_INVALID_PARAM;
  int32_t kernel[2 * kMaxRadius + 1];
  const HalfKernel half = GaussianKernel(taps);
  WholeKernel(half, kernel);
  return GaussFilterKernel(memory, src, dst, kernel, taps, true);
}

ENGINE_RESULT GaussFilterFastInt32(MMEM_HANDLE memory, const int32_t* src, int32_t* dst,
                                   int32_t width, int32_t height, int32_t taps) {
  if (!src || !dst || width < 1 || height < 1) return FD_ERR_INVALID_PARAM;
  const HalfKernel half = GaussianKernel(taps);
  // A tap count without a kernel of its own smooths nothing.
  if (!half.half || taps == 23) return FD_OK;
  int32_t kernel[2 * kMaxRadius + 1];
  WholeKernel(half, kernel);
  return Smooth<int32_t, int64_t>(memory, PlaneView<const int32_t>{src, width, height, width},
                                  PlaneView<int32_t>{dst, width, height, width}, kernel,
                                  half.radius, int64_t{32768},
                                  [](int64_t v) { return static_cast<int32_t>(v); });
}

}  // namespace portrix::tagger
