/*
 * Turns a window position into indices in two integrals, takes the window's sum and sum of squares
 * from four corners, and combines them into a scaled variance. The list filler runs this for each
 * entry and stores the inverse deviation beside its position.
 */
#include "engines/detect/inverse_deviation.h"

#include <cstring>

#include "engines/base/table_sqrt.h"

namespace portrix::detect {

namespace {

// With rowShift 10 and 640 columns, position 3077 is x = 5, y = 3 and becomes 5 + 3 * 640 = 1925.
int64_t IndexOf(uint32_t position, int32_t rowShift, int32_t columns) {
  if (!columns) return position;
  return int64_t{position & ((1u << rowShift) - 1)} + int64_t{position >> rowShift} * columns;
}

}  // namespace

void DeviationIndices(const DeviationRule& rule, uint32_t position, int64_t* sum, int64_t* sq) {
  *sum = IndexOf(position, rule.rowShift, rule.sumColumns);
  *sq = IndexOf(position, rule.rowShift, rule.squaresColumns);
}

int64_t WindowVariance(const DeviationCorners& corners, const DeviationRule& rule,
                       uint32_t position) {
  const uint16_t* const* s = corners.sum;
  int64_t sumIndex, sqIndex;
  DeviationIndices(rule, position, &sumIndex, &sqIndex);
  const auto p = static_cast<intptr_t>(sumIndex), j = static_cast<intptr_t>(sqIndex);
  const intptr_t mid = rule.halfRows;
  uint32_t sum;
  if (mid) {
    // Each half is reduced to 16 bits on its own and the halves are added in 32, so the whole sum
    // may exceed 65535 as long as neither half does.
    const uint32_t upper = (s[0][p] + 65536u - s[1][p] + s[1][p + mid] - s[0][p + mid]) & 0xFFFF;
    const uint32_t lower = (s[3][p] + 65536u - s[2][p] + s[0][p + mid] - s[1][p + mid]) & 0xFFFF;
    sum = upper + lower;
  } else {
    sum = (s[0][p] + s[3][p] - s[1][p] - s[2][p]) & 0xFFFF;
  }
  uint64_t sq;
  if (corners.sq64) {
    uint64_t c[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&c[k], corners.sq[k] + 8 * j, 8);
    sq = c[0] + c[3] - c[2] - c[1];
  } else {
    uint32_t c[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&c[k], corners.sq[k] + 4 * j, 4);
    // Differences wrap, so a 32-bit integral that has overflowed still gives the right result if
    // the window's own sum of squares fits.
    sq = static_cast<uint32_t>(c[0] + c[3] - c[2] - c[1]);
  }
  const int64_t total = sum;
  return static_cast<int64_t>(static_cast<uint64_t>(rule.area) * sq -
                              static_cast<uint64_t>(total * total));
}

void FillInverseDeviations(const DeviationCorners& corners, const DeviationRule& rule,
                           PositionEntry* list, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    list[i].invSD =
        static_cast<uint32_t>(InverseDeviation(WindowVariance(corners, rule, list[i].position)));
}

}  // namespace portrix::detect
