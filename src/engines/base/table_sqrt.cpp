#include "engines/base/table_sqrt.h"

#include <cmath>

namespace portrix {

uint32_t ExactSquareRoot(uint64_t v) {
  // The double root is within one of the exact one; the steps make it the exact floor.
  uint64_t root = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  if (root > UINT32_MAX) root = UINT32_MAX;
  while (root * root > v) --root;
  while (root < UINT32_MAX && (root + 1) * (root + 1) <= v) ++root;
  return static_cast<uint32_t>(root);
}

uint32_t TableRoot(uint32_t v) {
  // The smallest even shift e that brings v below 256; the table holds 16 x sqrt, so the
  // entry is shifted by e / 2 - 4 places.
  int e = 0;
  while ((v >> e) >= 256) e += 2;
  const uint32_t t = static_cast<uint32_t>(kSquareRootTable[v >> e]);
  return e < 8 ? t >> (4 - e / 2) : t << (e / 2 - 4);
}

uint32_t DeviationRoot(uint64_t v) {
  return v >= (uint64_t{1} << 31) ? ExactSquareRoot(v) : TableRoot(static_cast<uint32_t>(v));
}

int32_t InverseDeviation(int64_t v) {
  if (v <= 0) return 0;
  return static_cast<int32_t>(0x10000000 / DeviationRoot(static_cast<uint64_t>(v)));
}

}  // namespace portrix
