// Integral images and box means of the face engines. An integral has one more row and one
// more column than its source: entry (y, x) sums the source pixels above row y and left of
// column x, so a box sum is top-left + bottom-right - top-right - bottom-left. Portable C++
// with no platform calls (the model trainer builds the same images).
#ifndef PORTRIX_ENGINES_BASE_INTEGRAL_IMAGE_H
#define PORTRIX_ENGINES_BASE_INTEGRAL_IMAGE_H

#include <cstdint>

namespace portrix {

// Widest source a level integral takes (its rows are at most 512 entries).
inline constexpr int32_t kMaxIntegralWidth = 511;

// Level integral: sums modulo 2^16 into sum16 (pitch in elements) and, when sq is not
// null, sums of squares modulo 2^32. Any box of at most 257 pixels is exact when its
// four-corner difference is taken modulo 2^16. Rows 0..height and columns 0..width are
// written. Requires 0 <= width <= kMaxIntegralWidth and pitches above width. With
// pixelShift 1 the halved pixels are summed (then a box of 516 pixels is exact).
void LevelIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                   uint16_t* sum16, int32_t sum16Pitch, uint32_t* sq, int32_t sqPitch,
                   int pixelShift = 0);

// Floor means of the 2^k x 2^k boxes (k = 1..4) whose top-left pixel is (x, y), from a level
// integral, for rows y <= height - 2^k; the last 2^k - 1 columns of those rows are 0 and the
// rows below are not written. Nothing is written when height < 2^k.
void BoxMeans(uint8_t* dst, int32_t dstStep, const uint16_t* sum16, int32_t sum16Pitch,
              int32_t width, int32_t height, int k);

// Exact 32-bit integral of a small image, and its squares modulo 2^32 when sq is not null.
// Rows 0..height and columns 0..width are written.
void SmallIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height, int32_t* sum,
                   int32_t sumPitch, uint32_t* sq, int32_t sqPitch);

// Tilted integral of an image of width >= 1: entry (Y, X) for Y >= 1 sums the source pixels
// (x, y) with y < Y and |x - (X - 1)| <= Y - 1 - y, the triangle above pixel (X - 1, Y - 1)
// whose sides run at 45 degrees, clipped to the image; row 0 is 0. One pass over the source
// with `row` as work, width + 1 entries; sums wrap modulo 2^32. Rows 0..height and columns
// 0..width are written.
void TiltedIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                    int32_t* tilted, int32_t tiltedPitch, int32_t* row);

// Sum of the box of `across` columns and `down` rows whose top-left entry is at `corner` in
// an integral of 16-bit entries; exact for boxes of at most 257 pixels.
inline uint32_t BoxSum16(const uint16_t* corner, int32_t across, int32_t downElements) {
  return static_cast<uint16_t>(corner[0] - corner[across] - corner[downElements] +
                               corner[downElements + across]);
}

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_INTEGRAL_IMAGE_H
