// Gradient-orientation features: energy pooled into 8 orientation bins over 13 regions
// around 56 grid points of the preprocessed face, normalised and projected to 200 values.
#ifndef PORTRIX_ENGINES_TAGGER_T2S_FEATURES_H
#define PORTRIX_ENGINES_TAGGER_T2S_FEATURES_H

#include <stdint.h>

#include "portrix/face_engine_types.h"

namespace portrix::tagger {

constexpr int32_t kT2sRegions = 13;
constexpr int32_t kT2sWindow = 23;  // weights cover offsets -11 .. 11
constexpr int32_t kT2sWeightCount = kT2sWindow * kT2sWindow * kT2sRegions;
constexpr int32_t kT2sDescriptorLength = 56 * kT2sRegions * 8;  // 5824

// Fills the Q16 pooling weights [dy + 11][dx + 11][region]: an outer ring of 8 regions
// centred 5 pixels out (region 0 toward +x, 2 toward +y), an inner ring of 4 toward +x, +y,
// -x, -y and the centre, each a cone falling linearly to 0; 0 outside the disc of radius 11.
void MakeT2sWeights(int32_t* weights);

// Squared magnitude and darker-side octant of the central differences; the border pixels
// get magnitude 0 and octant 0x40000.
void CalcGradient(const uint8_t* pixels, int32_t* magnitude, int32_t* orientation, int32_t width,
                  int32_t height, int32_t stride, const uint16_t* atan_table = nullptr);

// The 5824-value descriptor for diameter 22 on a 100 x 112 face (Q16); 2 for a diameter
// above 23 or null arguments. work holds 104 values.
ENGINE_RESULT ExtractT2sFeatures(const int32_t* magnitude, const int32_t* orientation,
                                 int32_t width, int32_t height, int32_t diameter,
                                 const int32_t* weights, int64_t* work, int32_t* descriptor);

// out[k] = bits 17 .. 32 of basis row k times (descriptor - mean); work holds 2 x 5824 int16.
ENGINE_RESULT T2sReduction(const int32_t* mean, const int16_t* basis, const int32_t* descriptor,
                           int32_t* difference, int16_t* work, int16_t* out,
                           int32_t used_rows = -1);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_T2S_FEATURES_H
