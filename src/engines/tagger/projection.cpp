// Basis projections with 16-bit multiply-adds, and the octant angle of a gradient.
#include "engines/tagger/projection.h"

#include <math.h>

#include "engines/tagger/similarity.h"

namespace portrix::tagger {

int64_t ProjectRowPlain(const int16_t* basis_row, int32_t length, const int32_t* d) {
  int64_t sum = 0;
  for (int32_t j = 0; j < length; ++j) sum += int64_t{basis_row[j]} * d[j];
  return sum;
}

void ProjectRows(const int16_t* basis, int32_t rows, int32_t length, const int32_t* d,
                 int32_t shift, int16_t* halves, int16_t* out) {
  // d = 65536 high + (low + 32768) with high and low signed 16-bit, so that each product
  // sum is three 16-bit dot products: 65536 b.high + b.low + 32768 sum(b).
  int16_t* high = halves;
  int16_t* low = halves + length;
  for (int32_t j = 0; j < length; ++j) {
    high[j] = static_cast<int16_t>(d[j] >> 16);
    low[j] = static_cast<int16_t>((d[j] & 0xFFFF) - 32768);
  }
  for (int32_t k = 0; k < rows; ++k) {
    const int16_t* row = basis + static_cast<intptr_t>(k) * length;
    int64_t weights = 0;
    for (int32_t j = 0; j < length; ++j) weights += row[j];
    const int64_t sum =
        DotProduct(row, high, length) * 65536 + DotProduct(row, low, length) + weights * 32768;
    out[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(sum >> shift)));
  }
}

int32_t OctantAtan(int32_t small, int32_t large) {
  return static_cast<int32_t>(
      lround(atan(static_cast<double>(small) / large) * 4.0 / M_PI * 65536.0));
}

int32_t GradientOctant(int32_t dx, int32_t dy) {
  const int32_t ax = dx < 0 ? -dx : dx;
  const int32_t ay = dy < 0 ? -dy : dy;
  if (ax == ay) {
    if (dx == 0) return 0x40000;
    if (dx > 0) return dy < 0 ? 0x30000 : 0x50000;
    return dy < 0 ? 0x10000 : 0x70000;
  }
  if (ax > ay) {
    const int32_t a = OctantAtan(ay, ax);
    if (dx < 0) return dy >= 0 ? 0x80000 - a : a;
    return dy >= 0 ? 0x40000 + a : 0x40000 - a;
  }
  const int32_t a = OctantAtan(ax, ay);
  if (dy > 0) return dx >= 0 ? 0x60000 - a : 0x60000 + a;
  return dx < 0 ? 0x20000 - a : 0x20000 + a;
}

}  // namespace portrix::tagger
