#include "engines/base/integral_image.h"

namespace portrix {

void LevelIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                   uint16_t* sum16, int32_t sum16Pitch, uint32_t* sq, int32_t sqPitch,
                   int pixelShift) {
  // Running column sums. Only their low bits are stored (16 of the sums, 32 of the squares),
  // and the low bits of a sum depend only on the low bits of its terms, so 32-bit sums that
  // wrap store what exact ones would.
  uint32_t column[kMaxIntegralWidth + 1];
  uint32_t columnSq[kMaxIntegralWidth + 1];
  for (int32_t x = 0; x <= width; ++x) {
    sum16[x] = 0;
    column[x] = 0;
    if (sq) {
      sq[x] = 0;
      columnSq[x] = 0;
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + static_cast<intptr_t>(y) * srcStep;
    uint16_t* out = sum16 + static_cast<intptr_t>(y + 1) * sum16Pitch;
    out[0] = 0;
    uint32_t run = 0;
    if (sq) {
      uint32_t* outSq = sq + static_cast<intptr_t>(y + 1) * sqPitch;
      outSq[0] = 0;
      uint32_t runSq = 0;
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t p = row[x] >> pixelShift;
        run += p;
        runSq += p * p;
        column[x] += run;
        columnSq[x] += runSq;
        out[x + 1] = static_cast<uint16_t>(column[x]);
        outSq[x + 1] = columnSq[x];
      }
    } else {
      for (int32_t x = 0; x < width; ++x) {
        run += row[x] >> pixelShift;
        column[x] += run;
        out[x + 1] = static_cast<uint16_t>(column[x]);
      }
    }
  }
}

void BoxMeans(uint8_t* dst, int32_t dstStep, const uint16_t* sum16, int32_t sum16Pitch,
              int32_t width, int32_t height, int k) {
  const int32_t side = 1 << k;
  if (height < side) return;
  const int32_t down = side * sum16Pitch;
  for (int32_t y = 0; y + side <= height; ++y) {
    const uint16_t* corner = sum16 + static_cast<intptr_t>(y) * sum16Pitch;
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstStep;
    int32_t x = 0;
    // 65536 >> 2k is a multiple of 256, so the low byte of the shifted modular sum is the
    // floor mean whatever the wrap of the four corners.
    for (; x + side <= width; ++x)
      out[x] = static_cast<uint8_t>(BoxSum16(corner + x, side, down) >> (2 * k));
    for (; x < width; ++x) out[x] = 0;
  }
}

void SmallIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height, int32_t* sum,
                   int32_t sumPitch, uint32_t* sq, int32_t sqPitch) {
  for (int32_t x = 0; x <= width; ++x) {
    sum[x] = 0;
    if (sq) sq[x] = 0;
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = src + static_cast<intptr_t>(y) * srcStep;
    const int32_t* above = sum + static_cast<intptr_t>(y) * sumPitch;
    int32_t* out = sum + static_cast<intptr_t>(y + 1) * sumPitch;
    out[0] = 0;
    int32_t run = 0;
    for (int32_t x = 0; x < width; ++x) {
      run += row[x];
      out[x + 1] = above[x + 1] + run;
    }
    if (sq) {
      const uint32_t* aboveSq = sq + static_cast<intptr_t>(y) * sqPitch;
      uint32_t* outSq = sq + static_cast<intptr_t>(y + 1) * sqPitch;
      outSq[0] = 0;
      uint32_t runSq = 0;
      for (int32_t x = 0; x < width; ++x) {
        runSq += static_cast<uint32_t>(row[x]) * row[x];
        outSq[x + 1] = aboveSq[x + 1] + runSq;
      }
    }
  }
}

void TiltedIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                    int32_t* tilted, int32_t tiltedPitch, int32_t* row) {
  // The triangle above pixel (x, y) is the one above (x - 1, y - 1), plus the pixel, plus the
  // two diagonals that run up to the right from (x, y - 1) and (x + 1, y - 1) to the image's
  // edge; for x = 0 it is the one above (0, y - 1), the pixel and the second diagonal.
  // diagonal[c] holds the diagonal from column c of the last row done; diagonal[width] is 0.
  auto* out = reinterpret_cast<uint32_t*>(tilted);
  auto* diagonal = reinterpret_cast<uint32_t*>(row);
  for (int32_t x = 0; x <= width; ++x) out[x] = 0;
  if (height < 1) return;
  uint32_t* first = out + tiltedPitch;
  first[0] = 0;
  for (int32_t x = 0; x < width; ++x) first[x + 1] = diagonal[x] = src[x];
  diagonal[width] = 0;
  for (int32_t y = 1; y < height; ++y) {
    const uint8_t* pixels = src + static_cast<intptr_t>(y) * srcStep;
    const uint32_t* above = out + static_cast<intptr_t>(y) * tiltedPitch;
    uint32_t* entry = out + static_cast<intptr_t>(y + 1) * tiltedPitch;
    // Column 0 is the triangle centred left of the image: the one above at column 1.
    entry[0] = above[1];
    entry[1] = above[1] + pixels[0] + diagonal[1];
    uint32_t left = pixels[0];
    for (int32_t x = 1; x < width; ++x) {
      const uint32_t up = diagonal[x];
      diagonal[x - 1] = left + up;
      left = pixels[x];
      entry[x + 1] = above[x] + up + left + diagonal[x + 1];
    }
    diagonal[width - 1] = pixels[width - 1];
  }
}

}  // namespace portrix
