// The steps of the extended-buffer smoothing, for byte and 32-bit elements.
#include "engines/tagger/gaussian_passes.h"

#include <string.h>

namespace portrix::tagger {
namespace {

// One output from 2r + 1 consecutive samples spaced step apart.
template <typename T>
T Tap(const T* first, intptr_t step, int32_t radius, const PassKernel& kernel) {
  int64_t sum = 0;
  if (kernel.products) {
    // Symmetric pairs summed once, then looked up: only for bytes (sums up to 510).
    for (int32_t k = 0; k < radius; ++k) {
      const int32_t pair = int32_t{first[k * step]} + first[(2 * radius - k) * step];
      sum += kernel.products[k * 511 + pair];
    }
    sum += kernel.products[radius * 511 + first[radius * step]];
  } else {
    for (int32_t k = 0; k <= 2 * radius; ++k) sum += int64_t{kernel.weights[k]} * first[k * step];
  }
  if (kernel.round) sum += 32768;
  sum >>= 16;
  // Kernels of any weights may leave the byte range: clip rather than wrap.
  if constexpr (sizeof(T) == 1) sum = sum < 0 ? 0 : (sum > 255 ? 255 : sum);
  return static_cast<T>(sum);
}

}  // namespace

size_t ExtendedBufferElements(int32_t width, int32_t height, int32_t radius) {
  return static_cast<size_t>(height + 2 * radius + 1) * static_cast<size_t>(width + 2 * radius);
}

template <typename T>
void ExtendRows(T* buffer, const T* src, int32_t width, int32_t height, intptr_t stride,
                int32_t radius) {
  const int32_t row_length = width + 2 * radius;
  for (int32_t y = 0; y < height; ++y) {
    const T* in = src + y * stride;
    T* out = buffer + static_cast<intptr_t>(radius + 1 + y) * row_length;
    for (int32_t k = 0; k < radius; ++k) {
      out[k] = in[0];
      out[radius + width + k] = in[width - 1];
    }
    memcpy(out + radius, in, static_cast<size_t>(width) * sizeof(T));
  }
}

template <typename T>
void HorizontalPass(T* buffer, int32_t width, int32_t height, int32_t radius,
                    const PassKernel& kernel) {
  const int32_t row_length = width + 2 * radius;
  for (int32_t y = 0; y < height; ++y) {
    const T* in = buffer + static_cast<intptr_t>(radius + 1 + y) * row_length;
    T* out = buffer + static_cast<intptr_t>(radius + y) * row_length + radius;
    for (int32_t x = 0; x < width; ++x) out[x] = Tap(in + x, 1, radius, kernel);
  }
}

template <typename T>
void ExtendColumns(T* buffer, int32_t width, int32_t height, int32_t radius) {
  const int32_t row_length = width + 2 * radius;
  const T* top = buffer + static_cast<intptr_t>(radius) * row_length + radius;
  const T* bottom = buffer + static_cast<intptr_t>(radius + height - 1) * row_length + radius;
  for (int32_t k = 0; k < radius; ++k) {
    memcpy(buffer + static_cast<intptr_t>(k) * row_length + radius, top,
           static_cast<size_t>(width) * sizeof(T));
    memcpy(buffer + static_cast<intptr_t>(radius + height + k) * row_length + radius, bottom,
           static_cast<size_t>(width) * sizeof(T));
  }
}

template <typename T>
void VerticalPass(const T* buffer, T* dst, int32_t width, int32_t height, intptr_t stride,
                  int32_t radius, const PassKernel& kernel) {
  const int32_t row_length = width + 2 * radius;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      dst[y * stride + x] = Tap(buffer + static_cast<intptr_t>(y) * row_length + radius + x,
                                row_length, radius, kernel);
    }
  }
}

template void ExtendRows(uint8_t*, const uint8_t*, int32_t, int32_t, intptr_t, int32_t);
template void ExtendRows(int32_t*, const int32_t*, int32_t, int32_t, intptr_t, int32_t);
template void HorizontalPass(uint8_t*, int32_t, int32_t, int32_t, const PassKernel&);
template void HorizontalPass(int32_t*, int32_t, int32_t, int32_t, const PassKernel&);
template void ExtendColumns(uint8_t*, int32_t, int32_t, int32_t);
template void ExtendColumns(int32_t*, int32_t, int32_t, int32_t);
template void VerticalPass(const uint8_t*, uint8_t*, int32_t, int32_t, intptr_t, int32_t,
                           const PassKernel&);
template void VerticalPass(const int32_t*, int32_t*, int32_t, int32_t, intptr_t, int32_t,
                           const PassKernel&);

}  // namespace portrix::tagger
