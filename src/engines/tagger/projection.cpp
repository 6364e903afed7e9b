// Basis projections with 16-bit multiply-adds, and the octant angle of a gradient.
#include "engines/tagger/projection.h"

#include <math.h>

#include "engines/tagger/similarity.h"

namespace portrix::tagger {

// Widens the weight before multiplying, so each product is formed in 64 bits and d needs no
// splitting.
int64_t ProjectRowPlain(const int16_t* basis_row, int32_t length, const int32_t* d) {
  int64_t sum = 0;
  for (int32_t j = 0; j < length; ++j) sum += int64_t{basis_row[j]} * d[j];
  return sum;
}

void ProjectRows(const int16_t* basis, int32_t rows, int32_t length, const int32_t* d,
                 int32_t shift, int16_t* halves, int16_t* out, int32_t used_rows) {
  // d = 65536 high + (low + 32768) with high and low signed 16-bit, so that each product
  // sum is three 16-bit dot products: 65536 b.high + b.low + 32768 sum(b).
  int16_t* high = halves;
  int16_t* low = halves + length;
  int16_t* ones = halves + 2 * length;
  // For d = 100000, high is 1 and low is 34464 - 32768 = 1696, and 65536 + 1696 + 32768 gives
  // 100000 back. For d = -1, high is -1 and low is 32767.
  for (int32_t j = 0; j < length; ++j) {
    high[j] = static_cast<int16_t>(d[j] >> 16);
    low[j] = static_cast<int16_t>((d[j] & 0xFFFF) - 32768);
    ones[j] = 1;
  }
  if (used_rows < 0 || used_rows > rows) used_rows = rows;
  for (int32_t k = 0; k < used_rows; ++k) {
    const int16_t* row = basis + static_cast<intptr_t>(k) * length;
    // The row of ones turns the third dot product into the sum of the weights, which undoes the
    // 32768 taken from each low half.
    const int64_t sum = DotProduct(row, high, length) * 65536 + DotProduct(row, low, length) +
                        DotProduct(row, ones, length) * 32768;
    out[k] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(sum >> shift)));
  }
  // Rows past the used ones are zero, and so are their sums.
  for (int32_t k = used_rows; k < rows; ++k) out[k] = 0;
}

// Scans from the last row back and stops at the first non-zero value, so zero rows lying between
// used ones are still counted.
int32_t UsedRows(const int16_t* basis, int32_t rows, int32_t length) {
  for (int32_t k = rows; k > 0; --k) {
    const int16_t* row = basis + static_cast<intptr_t>(k - 1) * length;
    for (int32_t j = 0; j < length; ++j) {
      if (row[j] != 0) return k;
    }
  }
  return 0;
}

// Equal arguments give atan(1) = pi / 4, hence exactly 65536, one octant.
int32_t OctantAtan(int32_t small, int32_t large) {
  return static_cast<int32_t>(
      lround(atan(static_cast<double>(small) / large) * 4.0 / M_PI * 65536.0));
}

// Row small has 255 - small entries. Equal pairs are left out: their 65536 would not fit in 16
// bits.
void MakeAtanTable(uint16_t* table) {
  for (int32_t small = 0; small < 255; ++small) {
    for (int32_t large = small + 1; large <= 255; ++large) {
      table[AtanIndex(small) + large - small - 1] = static_cast<uint16_t>(OctantAtan(small, large));
    }
  }
}

namespace {

int32_t Atan(int32_t small, int32_t large, const uint16_t* table) {
  // The table has no entry for small == large, so callers must settle that case first, as
  // GradientOctant does.
  if (table && large <= 255) return table[AtanIndex(small) + large - small - 1];
  return OctantAtan(small, large);
}

}  // namespace

int32_t GradientOctant(int32_t dx, int32_t dy, const uint16_t* atan_table) {
  const int32_t ax = dx < 0 ? -dx : dx;
  const int32_t ay = dy < 0 ? -dy : dy;
  // Equal components lie on a diagonal, an odd number of octants, or are both zero.
  if (ax == ay) {
    if (dx == 0) return 0x40000;
    if (dx > 0) return dy < 0 ? 0x30000 : 0x50000;
    return dy < 0 ? 0x10000 : 0x70000;
  }
  // The x axis is the nearer one, so the angle is an offset from 0x40000 or from the two ends of
  // the turn. With dx < 0 and dy == 0 the result is 0x80000, not 0.
  if (ax > ay) {
    const int32_t a = Atan(ay, ax, atan_table);
    if (dx < 0) return dy >= 0 ? 0x80000 - a : a;
    return dy >= 0 ? 0x40000 + a : 0x40000 - a;
  }
  // The y axis is nearer here: the offset is taken from 0x60000 for dy > 0 and from 0x20000 for dy
  // < 0.
  const int32_t a = Atan(ax, ay, atan_table);
  if (dy > 0) return dx >= 0 ? 0x60000 - a : 0x60000 + a;
  return dx < 0 ? 0x20000 - a : 0x20000 + a;
}

}  // namespace portrix::tagger
