// The inverse deviation of candidate windows, 2^28 / sd with sd about N x sigma over the
// window less a one-pixel border, read from a 16-bit integral of sums and an integral of
// squares at the four corners of that inset window. The search and the exported operations
// of this family differ only in how a position addresses the two integrals and whether the
// sum is taken in two halves (a 16-bit difference is exact up to 257 pixels).
#ifndef PORTRIX_ENGINES_DETECT_INVERSE_DEVIATION_H
#define PORTRIX_ENGINES_DETECT_INVERSE_DEVIATION_H

#include <cstdint>

#include "engines/detect/detector_context.h"

namespace portrix::detect {

// The inset window's corners (top-left, top-right, bottom-left, bottom-right) for the
// window at position 0.
struct DeviationCorners {
  const uint16_t* sum[4];
  const uint8_t* sq[4];  // entries of 8 bytes when sq64, else 4
  bool sq64;
};

// A position is x + (y << rowShift). Each integral is indexed by the position itself, or by
// x + y x its columns when those are given.
struct DeviationRule {
  int32_t rowShift;
  int32_t sumColumns;      // 0: the sums are indexed by the position
  int32_t halfRows;        // elements from the window's top half to its lower half; 0: one sum
  int32_t squaresColumns;  // 0: the squares are indexed by the position
  int64_t area;            // N
};

// The element indices of the position in the sums and in the squares.
void DeviationIndices(const DeviationRule& rule, uint32_t position, int64_t* sum, int64_t* sq);

// N x (sum of squares) - sum^2 of the window at the position: N^2 times its variance.
int64_t WindowVariance(const DeviationCorners& corners, const DeviationRule& rule,
                       uint32_t position);

// Writes each entry's inverse deviation (0 for a flat window).
void FillInverseDeviations(const DeviationCorners& corners, const DeviationRule& rule,
                           PositionEntry* list, int32_t count);

}  // namespace portrix::detect

#endif  // PORTRIX_ENGINES_DETECT_INVERSE_DEVIATION_H
