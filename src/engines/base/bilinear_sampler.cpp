#include "engines/base/bilinear_sampler.h"

namespace portrix {

SampleGrid SampleGridFor(float zoom) {
  const float scaled = zoom * 65536.0f;
  const int32_t step = static_cast<int32_t>(static_cast<double>(scaled) + 0.5);
  return {step, static_cast<int32_t>((static_cast<uint32_t>(step) >> 1) - 32768u)};
}

AxisTap AxisTapAt(int32_t u, int32_t n) {
  if (n <= 1) return {0, 0, 0};
  int32_t k = u >> 16;
  int32_t f = u & 0xFFFF;
  if (k < 0) {
    k = 0;
    f = 0;
  } else if (k >= n - 1) {
    k = n - 2;
    f = 65536;
  }
  return {k, k + 1, f};
}

int32_t SampleBilinear(const uint8_t* src, int32_t srcStep, int32_t stride, int32_t width,
                       int32_t height, int32_t x16, int32_t y16) {
  const AxisTap x = AxisTapAt(x16, width);
  const AxisTap y = AxisTapAt(y16, height);
  return BlendTaps(src + static_cast<intptr_t>(y.k) * srcStep,
                   src + static_cast<intptr_t>(y.next) * srcStep, stride, x, y);
}

void ResampleBilinear(const uint8_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                      uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                      SampleGrid grid, int32_t x0, int32_t y0) {
  // Every row takes the same column taps: they are found once for a band of columns.
  constexpr int32_t kBand = 512;
  AxisTap columns[kBand];
  for (int32_t first = 0; first < dstWidth; first += kBand) {
    const int32_t band = dstWidth - first < kBand ? dstWidth - first : kBand;
    for (int32_t i = 0; i < band; ++i)
      columns[i] = AxisTapAt(static_cast<int32_t>(grid.start + int64_t{x0 + first + i} * grid.step),
                             srcWidth);
    for (int32_t j = 0; j < dstHeight; ++j) {
      const int32_t y16 = static_cast<int32_t>(grid.start + int64_t{y0 + j} * grid.step);
      const AxisTap y = AxisTapAt(y16, srcHeight);
      const uint8_t* upper = src + static_cast<intptr_t>(y.k) * srcStep;
      const uint8_t* lower = src + static_cast<intptr_t>(y.next) * srcStep;
      uint8_t* out = dst + static_cast<intptr_t>(j) * dstStep + first;
      for (int32_t i = 0; i < band; ++i)
        out[i] = static_cast<uint8_t>(BlendTaps(upper, lower, 1, columns[i], y));
    }
  }
}

namespace {

int32_t Clamp(int32_t v, int32_t last) { return v < 0 ? 0 : (v > last ? last : v); }

}  // namespace

void CropPatch(uint8_t* dst, int32_t dstStep, const uint8_t* src, int32_t srcStep, int32_t srcWidth,
               int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, float zoom, int32_t cx,
               int32_t cy) {
  if (srcWidth < 1 || srcHeight < 1) return;
  const int32_t s10 = static_cast<int32_t>(static_cast<double>(zoom) * 1024.0);
  const int32_t left = cx - ((s10 * (dstWidth >> 1) + 512) >> 10);
  const int32_t top = cy - ((s10 * (dstHeight >> 1) + 512) >> 10);
  const int32_t origin = (s10 >> 1) - 512;
  for (int32_t r = 0; r < dstHeight; ++r) {
    const int32_t y10 = s10 * r + origin;
    const int32_t sy = top + (y10 >> 10);
    const int32_t fy = y10 & 0x3FF;
    const uint8_t* upper = src + static_cast<intptr_t>(Clamp(sy, srcHeight - 1)) * srcStep;
    const uint8_t* lower = src + static_cast<intptr_t>(Clamp(sy + 1, srcHeight - 1)) * srcStep;
    uint8_t* out = dst + static_cast<intptr_t>(r) * dstStep;
    for (int32_t c = 0; c < dstWidth; ++c) {
      const int32_t x10 = s10 * c + origin;
      const int32_t sx = left + (x10 >> 10);
      const int32_t fx = x10 & 0x3FF;
      const int32_t x1 = Clamp(sx, srcWidth - 1);
      const int32_t x2 = Clamp(sx + 1, srcWidth - 1);
      const int32_t t = (upper[x1] << 10) + (upper[x2] - upper[x1]) * fx;
      const int32_t u = (lower[x1] << 10) + (lower[x2] - lower[x1]) * fx;
      out[c] = static_cast<uint8_t>(((t << 10) + (u - t) * fy) >> 20);
    }
  }
}

}  // namespace portrix
