// Tan-Triggs preprocessing in single precision: outlier smoothing, gamma, difference of
// Gaussians, two-stage contrast equalisation, tanh compression and a stretch back to bytes.
#ifndef PORTRIX_ENGINES_TAGGER_TAN_TRIGGS_H
#define PORTRIX_ENGINES_TAGGER_TAN_TRIGGS_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

// The 65536-entry tables of the equalisation and the compression, from their rules.
struct TanTriggsTables {
  float pow[65536];   // (10 i / 65535)^0.1
  float tanh[65536];  // 10 tanh(i / 6553.5)
};
void MakeTanTriggsTables(TanTriggsTables* tables);

// Rewrites image in place; 4 when a buffer cannot be had (image untouched). An image whose
// values all agree after compression comes out all 0. Without tables the values are
// computed as needed, alike.
ENGINE_RESULT PreprocessingChain(MMEM_HANDLE memory, const GreyView& image,
                                 const TanTriggsTables* tables = nullptr);

// Zero-bordered separable convolution of a w x h Q16 plane with a 7- or 13-tap Q16 kernel
// (sigma 1 or 2); dst may be src. 2 for another tap count, 4 no memory.
ENGINE_RESULT ConvolveZeroBorder(MMEM_HANDLE memory, const int32_t* src, int32_t* dst, int32_t w,
                                 int32_t h, int32_t taps);

// Q16 conversion of a float plane (nearest) followed by the 7-tap (sigma 1.0) or, for any
// other sigma, the 13-tap convolution.
ENGINE_RESULT GaussianFilterFloat(MMEM_HANDLE memory, const float* src, int32_t* dst, int32_t w,
                                  int32_t h, float sigma);

// The table values of the chain, from their rules.
float GammaValue(int32_t level);  // level^0.2
float PowValue(int32_t index);    // (10 index / 65535)^0.1
float TanhValue(int32_t index);   // 10 tanh(index / 6553.5)

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_TAN_TRIGGS_H
