// Gabor magnitudes of 5 scales x 8 orientations at 123 points of the equalised face, by
// separable integer filters, and their projection per face region.
#ifndef PORTRIX_ENGINES_TAGGER_GABOR_FEATURES_H
#define PORTRIX_ENGINES_TAGGER_GABOR_FEATURES_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"

namespace portrix::tagger {

constexpr int32_t kGaborScales = 5;
constexpr int32_t kGaborPoints = 123;
constexpr int32_t kGaborResponses = kGaborPoints * 40;  // 4920
constexpr int32_t kGaborRegions = 9;
constexpr int32_t kGaborRegionLength = 14 * 40;  // 560
constexpr int32_t kGaborRows = 400;
constexpr int32_t kBorderWidth = 184;
constexpr int32_t kBorderHeight = 196;
constexpr int32_t kGaborGridColumns = 19;
// The horizontal results of one scale: 112 rows x 19 grid columns x 9 values.
constexpr int32_t kGaborHorizontalLength = kFaceHeight * kGaborGridColumns * 9;

// Half filters (taps -h .. 0) of every scale, int16 Q14-ish weights from their rule.
struct GaborTables {
  // [scale][t + h]: the Gaussian, and cosine and sine of frequency k_s cos(j pi / 8).
  int16_t gauss[kGaborScales][41];
  int16_t cosine[kGaborScales][5][41];
  int16_t sine[kGaborScales][5][41];
};

constexpr int32_t kGaborHalfLength[kGaborScales] = {12, 16, 24, 32, 40};

void MakeGaborTables(GaborTables* tables);

// The 123 sampling points {grid column 0..18 (face column 5 + 5x), face row}.
void FillGaborPoints(int32_t* points);

// responses[40 p + 8 s + o] for the 123 points. face 100 x 112, border 184 x 196; horizontal
// holds kGaborHorizontalLength values. 2 for other sizes or counts, or points off the grid.
ENGINE_RESULT ExtractGaborFeatures(const GreyView& face, const GreyView& border,
                                   const int32_t* points, int32_t count, uint32_t* responses,
                                   int32_t length, const GaborTables& tables, int32_t* horizontal);

// Region b's 560 magnitudes, scaled to length 65536 unless all zero.
void NormalizeGaborRegion(const uint32_t* responses, int32_t b, int32_t* v);

// out[400 b + k]: region b's magnitudes scaled to length 65536, less mean[b], on basis rows
// of block b, bits 16 .. 31. work holds 560 i32 and halves 1680 int16. used_rows, when
// given, holds each block's rows up to its last non-zero one.
ENGINE_RESULT GaborProjection(const int32_t* mean, const int16_t* basis, const uint32_t* responses,
                              int32_t* work, int16_t* halves, int16_t* out,
                              const int32_t* used_rows = nullptr);

// Point p of region b, slot i (0..13).
int32_t GaborRegionPoint(int32_t b, int32_t i);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_GABOR_FEATURES_H
