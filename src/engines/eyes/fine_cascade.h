// The fine path's boosted cascades of Haar-like features (open eye, closed eye), read from
// their compiled-in tables.
//
// Table layout, little-endian i32 unless noted: header {tail size, stage count, weak count,
// window width, window height}; then per stage {n, 13 kind counts adding up to n, threshold},
// n pairs (a, b), n lookup tables of 48 votes and n x 8 geometry bytes, the weak
// classifiers of each stage ordered by kind (1 to 13).
//
// A window is variance-normalised (N = 2^27 / sigma over the window less its border); each
// weak classifier bins t = (f N + a) >> 14 as (t b + 2^19) >> 20 into 0..47 and votes its
// table entry; a stage passes when its vote exceeds its threshold. All arithmetic on f, t
// and the bins is 32-bit two's complement, as the tables were fitted to.
#ifndef PORTRIX_ENGINES_EYES_FINE_CASCADE_H
#define PORTRIX_ENGINES_EYES_FINE_CASCADE_H

#include <cstdint>

#include "engines/eyes/box_feature.h"
#include "portrix/types.h"

namespace portrix::eyes {

inline constexpr int kFineKinds = 13;
inline constexpr int kFineBins = 48;
inline constexpr int32_t kFineMaxScales = 10;

struct FineWeak {
  int32_t kind;  // 1..13
  int32_t a, b;
  int32_t lut[kFineBins];
  uint8_t g[8];
  PlacedBoxes at;  // at the current scale
};

struct FineStage {
  int32_t threshold;
  int32_t count;
  FineWeak* weak;
};

struct FineCascade {
  int32_t stagesInUse;
  int32_t stageCount;
  int32_t scaleCount;  // as loaded
  int32_t windowWidth, windowHeight;
  FineStage* stages;
  // Bound to the integral images of the search (row strides in elements).
  const int32_t* sum;
  const uint32_t* squareSum;
  int32_t sumStride, squareStride;
  // At the current scale: inner window area, its corners as element offsets, and the
  // columns and rows a window reads past its top-left corner.
  int32_t area;
  int32_t corner[4], squareCorner[4];
  int32_t reachX, reachY;
};

// Builds a cascade from a table of `bytes` bytes; null for an empty or malformed table, more
// than kFineMaxScales scales, or no memory.
FineCascade* LoadFineCascade(const uint8_t* table, uint32_t bytes, int32_t scales,
                             MMEM_HANDLE memory);
void FreeFineCascade(FineCascade** cascade, MMEM_HANDLE memory);

// Binds the integral images a search reads (strides in elements).
void BindFineCascade(FineCascade* cascade, const int32_t* sum, int32_t sumStride,
                     const uint32_t* squareSum, int32_t squareStride);
// Prepares scale s (double) with its Q24 factor for every stage in use.
void PrepareFineScale(FineCascade* cascade, double s, int32_t factorQ24);
// Scales one weak classifier's geometry by the Q24 factor into element offsets over a sum
// image of `stride` elements per row, raising *reachX and *reachY to the columns and rows it
// reads past a window's corner.
void PrepareFineWeak(FineWeak* weak, int32_t factorQ24, int32_t stride, int32_t* reachX,
                     int32_t* reachY);
// The raw feature value of a prepared weak classifier over the sum image at a window's corner.
inline int32_t FineFeatureValue(const FineWeak& weak, const int32_t* sum) {
  return BoxFeatureValue(weak.kind, sum, weak.at);
}
// -1 when the window at (x, y) passes every stage in use, k >= 1 when stage k rejects it,
// 0 for a flat window; the margin (sum over the stages run of vote - threshold) is written
// for -1 and k.
int32_t RunFineCascade(const FineCascade* cascade, int32_t x, int32_t y, int64_t* margin);

}  // namespace portrix::eyes

#endif  // PORTRIX_ENGINES_EYES_FINE_CASCADE_H
