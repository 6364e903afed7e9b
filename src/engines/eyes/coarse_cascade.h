// The coarse path's LUT Haar cascade: an eye in an 80 x 80 grey band, found by rectangle
// features whose variance-normalised values pick one of 48 votes.
//
// Table layout, little-endian: header {unused i32, stage count, window width, window
// height}; per stage a 52-byte record {weak count, 11 counts by feature type 0..10,
// threshold} and its weak classifiers grouped by type: rectangles A and B (and, for type 4,
// a third that is not read) as u8 x, y, width, height, 48 i32 votes, i32 offset a and i32
// scale b. A weak classifier bins ((((F norm + 8192 - a) >> 14) b + 2^20) >> 21) with
// norm = 2^28 / sigma; a stage passes when its sum is at least its threshold. Products and
// sums wrap in 32 bits.
#ifndef PORTRIX_ENGINES_EYES_COARSE_CASCADE_H
#define PORTRIX_ENGINES_EYES_COARSE_CASCADE_H

#include <cstdint>

#include "engines/eyes/box_feature.h"
#include "portrix/engine_base.h"

namespace portrix::eyes {

inline constexpr int kCoarseTypes = 11;
inline constexpr int kCoarseBins = 48;
inline constexpr int32_t kCoarseMaxScales = 8;

struct CoarseWeak {
  int32_t type;        // 0..10
  uint8_t a[4], b[4];  // rectangles x, y, width, height in window pixels
  int32_t binOffset;   // 8192 - a
  int32_t binScale;
  int32_t lut[kCoarseBins];
  // The boxes per scale; valid false when the record's rectangles do not fit its type's
  // rule.
  PlacedBoxes g[kCoarseMaxScales];
  bool valid[kCoarseMaxScales];
};

struct CoarseStage {
  int32_t threshold;  // table threshold - 1
  int32_t count;
  CoarseWeak* weak;
};

struct CoarseCascade {
  int32_t stageCount;  // stages evaluated
  int32_t tableStages;
  int32_t scaleCount;
  int32_t windowWidth, windowHeight;
  int64_t scaleArea[kCoarseMaxScales];  // index 0 the largest scale
  CoarseStage* stages;
  // The integral images of the running search and, per scale, the inner window's corners.
  const int32_t* sum;
  const int32_t* squareSum;
  int32_t stride;  // elements per row of both
  int32_t corner[kCoarseMaxScales][4];
};

// One candidate or grouped hit of the search, in work-image pixels.
struct CoarseHit {
  int32_t x, y, width, height;
  int32_t neighbours;
  int32_t confidence;
};

// Scale factor k of a search over scaleCount scales: index 0 the largest, each next one
// 1/1.2 of the last, the smallest 1.3225.
double CoarseScaleFactor(int32_t scaleCount, int32_t k);
// The boxes g of a weak classifier at the scale s (1/1024) over integral images of stride L,
// and the columns and rows they read past a window's corner (raised in *reachX, *reachY);
// false when the rectangles do not fit the type's rule.
bool CoarseGeometry(const CoarseWeak& w, int32_t s, int32_t L, PlacedBoxes* g, int32_t* reachX,
                    int32_t* reachY);
// The raw feature value of a weak classifier over the integral image I at a window's corner.
inline int32_t CoarseFeatureValue(const CoarseWeak& w, const int32_t* I, const PlacedBoxes& g) {
  return BoxFeatureValue(w.type + 1, I, g);
}

// Builds the cascade for `scales` scales; null for an empty or malformed table or no memory.
CoarseCascade* LoadCoarseCascade(const uint8_t* table, uint32_t bytes, int32_t scales,
                                 MMEM_HANDLE memory);
void FreeCoarseCascade(CoarseCascade** cascade, MMEM_HANDLE memory);

// 1 when the window at (x, y) of scale k passes every stage (confidence written), 0 when the
// first stage rejects it or it is flat (confidence 0 written then), minus the stages passed
// when a later stage rejects it.
int32_t RunCoarseCascade(const CoarseCascade* cascade, int32_t x, int32_t y, int32_t k,
                         int32_t* confidence);

// Searches an 8-bit image: the grouped hits (classes of the largest size, at least
// minNeighbours members, not enclosed by a stronger hit) into out, at most capacity, their
// number in *count. 0, or 4 when out of memory.
int32_t DetectCoarse(const ImageHeader* image, CoarseCascade* cascade, MemStorage* storage,
                     MMEM_HANDLE memory, int32_t minNeighbours, CoarseHit* out, int32_t capacity,
                     int32_t* count);

}  // namespace portrix::eyes

#endif  // PORTRIX_ENGINES_EYES_COARSE_CASCADE_H
