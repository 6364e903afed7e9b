// Square roots of the face engines: the exact 64-bit root, and that of window variances as
// the classifiers take them, a 256-entry table for the common case and the exact root above
// 2^31. Portable C++ with no platform calls, so that the model trainer computes exactly what
// the engines compute.
#ifndef PORTRIX_ENGINES_BASE_TABLE_SQRT_H
#define PORTRIX_ENGINES_BASE_TABLE_SQRT_H

#include <array>
#include <cstdint>

namespace portrix {

// Entry i = floor(16 x sqrt(i)) for i < 256; the 36 entries after them are 0 and never read.
inline constexpr int kSquareRootEntries = 292;

constexpr std::array<int32_t, kSquareRootEntries> MakeSquareRootTable() {
  std::array<int32_t, kSquareRootEntries> table{};
  for (int32_t i = 0; i < 256; ++i) {
    int32_t root = 0;  // floor(sqrt(256 i)) = floor(16 sqrt(i))
    while ((root + 1) * (root + 1) <= 256 * i) ++root;
    table[i] = root;
  }
  return table;
}

inline constexpr std::array<int32_t, kSquareRootEntries> kSquareRootTable = MakeSquareRootTable();

// floor(sqrt(v)) over all 64 bits.
uint32_t ExactSquareRoot(uint64_t v);

// The table rule alone, for any v >= 1 below 2^32: about 1% low, never below 1.
uint32_t TableRoot(uint32_t v);

// The deviation root of a variance v >= 1: below 2^31 the table rule (up to about 1% low,
// never below 1), from 2^31 up the exact root.
uint32_t DeviationRoot(uint64_t v);

// 2^28 / root of v, the inverse deviation a window carries; 0 when v <= 0.
int32_t InverseDeviation(int64_t v);

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_TABLE_SQRT_H
