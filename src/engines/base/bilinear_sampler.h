// Fixed-point bilinear resampling of the face engines. Positions are 16.16 (10.10 for the
// verification patch); output pixel centres map onto source pixel centres, and a position
// past the last sample holds the last sample. The pyramid levels of the detector are one
// such tap per pixel, with no low-pass filter. Portable C++ with no platform calls, so that
// the model trainer cuts its samples exactly as the engines do.
#ifndef PORTRIX_ENGINES_BASE_BILINEAR_SAMPLER_H
#define PORTRIX_ENGINES_BASE_BILINEAR_SAMPLER_H

#include <cstdint>

namespace portrix {

// The 16.16 step of a zoom (source pixels per output pixel) and the start position of output
// pixel 0: step = (int)((double)(zoom x 65536.0f) + 0.5), start = (step >> 1) - 32768.
struct SampleGrid {
  int32_t step;
  int32_t start;
};
SampleGrid SampleGridFor(float zoom);

// One axis of the sampling rule: samples k and k + 1 with weight f (0..65536) for a 16.16
// position u over n samples (n >= 1; a single sample is used twice).
struct AxisTap {
  int32_t k;
  int32_t next;  // k + 1, or k for n = 1
  int32_t f;
};
AxisTap AxisTapAt(int32_t u, int32_t n);

// Blend of two samples with a 16.16 weight: ((a << 16) + (b - a) x f) >> 16.
constexpr int32_t Blend16(int32_t a, int32_t b, int32_t f) {
  return ((a << 16) + (b - a) * f) >> 16;
}

// Bilinear value between two rows of samples `stride` bytes apart, at the taps of a position.
inline int32_t BlendTaps(const uint8_t* upper, const uint8_t* lower, int32_t stride,
                         const AxisTap& x, const AxisTap& y) {
  const int32_t top = Blend16(upper[x.k * stride], upper[x.next * stride], x.f);
  const int32_t bottom = Blend16(lower[x.k * stride], lower[x.next * stride], x.f);
  return Blend16(top, bottom, y.f);
}

// Bilinear value of an image of 8-bit samples `stride` bytes apart (1 for a plane, 2 for the
// luma of packed 4:2:2) at a 16.16 position.
int32_t SampleBilinear(const uint8_t* src, int32_t srcStep, int32_t stride, int32_t width,
                       int32_t height, int32_t x16, int32_t y16);

// dst(i, j) = the source at (start + (x0 + i) x step, start + (y0 + j) x step): the pyramid
// level of a working image when x0 = y0 = 0, or any window of that level.
void ResampleBilinear(const uint8_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                      uint8_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                      SampleGrid grid, int32_t x0, int32_t y0);

// The verification patch: a dstWidth x dstHeight crop centred on (cx, cy) with zoom source
// pixels per patch pixel, in 10.10 fixed point. Every patch pixel is written; source
// positions outside the image take its nearest edge pixel.
void CropPatch(uint8_t* dst, int32_t dstStep, const uint8_t* src, int32_t srcStep, int32_t srcWidth,
               int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, float zoom, int32_t cx,
               int32_t cy);

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_BILINEAR_SAMPLER_H
