// The glasses detector's sparse point cascade over a 29 x 16 window of the eye band and its
// three box-mean levels, read from the compiled-in table (the sparse table format of
// engines/base/sparse_cascade.h, with a window that need not be square).
#ifndef PORTRIX_ENGINES_GLASSES_GLASSES_CASCADE_H
#define PORTRIX_ENGINES_GLASSES_GLASSES_CASCADE_H

#include <cstdint>

#include "engines/base/sparse_cascade.h"
#include "portrix/types.h"

namespace portrix::glasses {

// The eye band and its levels: four 32 x 19 images, rows 32 bytes apart, one after another.
inline constexpr int32_t kBandWidth = 32;
inline constexpr int32_t kBandHeight = 19;
inline constexpr int32_t kLevelBytes = kBandWidth * kBandHeight;
// The smallest window side a table may have; the largest is the band's.
inline constexpr int32_t kMinWindowSide = 3;

// Builds the cascade, its point offsets set for the band's level layout; null for an empty
// or malformed table (a point whose box leaves the window included) or no memory. The
// cascade points into the table.
SparseCascade* LoadGlassesCascade(const uint8_t* table, uint32_t bytes, MMEM_HANDLE memory);
void FreeGlassesCascade(SparseCascade** cascade, MMEM_HANDLE memory);

// Sets the point offsets for four levels laid `levelBytes` apart with rows `step` bytes
// apart; the loader sets them for the band's own layout.
void SetGlassesOffsets(SparseCascade* cascade, int32_t levelBytes, int32_t step);

// Runs the window at (x, y) of the band: 1 when it passes every stage, else -k for the
// rejecting stage k. `sum` and `squareSum` are 32-bit integrals of level 0 with rows
// `stride` entries apart. A window whose variance is not positive passes with confidence 0.
int32_t RunGlassesCascade(const SparseCascade& cascade, const uint8_t* levels, const int32_t* sum,
                          const uint32_t* squareSum, int32_t stride, int32_t x, int32_t y,
                          int32_t* confidence);

// The same for the window whose pixel in level 0 is `window`, given the sum and the sum of
// squares (modulo 2^32) of its inset: the window less a one-pixel border.
int32_t RunGlassesWindow(const SparseCascade& cascade, const uint8_t* window, uint32_t insetSum,
                         uint32_t insetSquares, int32_t* confidence);

}  // namespace portrix::glasses

#endif  // PORTRIX_ENGINES_GLASSES_GLASSES_CASCADE_H
