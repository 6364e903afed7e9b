// Separable Gaussian smoothing in Q16 fixed point with the image edges replicated.
#ifndef PORTRIX_ENGINES_TAGGER_GAUSSIAN_SMOOTHING_H
#define PORTRIX_ENGINES_TAGGER_GAUSSIAN_SMOOTHING_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

// A symmetric Q16 kernel: half[0] is the outermost tap, half[radius] the centre.
struct HalfKernel {
  const int32_t* half;
  int32_t radius;
};

// The half kernels of 5, 7, 19, 23 and 25 taps (sigma 0.5, 1, 3, 3.53 and 4); radius 0 for
// any other count.
HalfKernel GaussianKernel(int32_t taps);

// The whole 19- and 23-tap kernels.
inline constexpr int32_t g_Gaussian_19[19] = {96,   249,  573,  1181, 2176, 3588, 5293,
                                              6988, 8256, 8727, 8256, 6988, 5293, 3588,
                                              2176, 1181, 573,  249,  96};
inline constexpr int32_t g_Gaussian_23[23] = {57,   134,  287,  568,  1037, 1748, 2719, 3901,
                                              5167, 6315, 7122, 7414, 7122, 6315, 5167, 3901,
                                              2719, 1748, 1037, 568,  287,  134,  57};

// 8-bit smoothing: each pass rounds ((sum + 32768) >> 16) and stores bytes, so the
// horizontal results are cut to 8 bits before the vertical pass reads them. src and dst may
// be the same image. 2 for a tap count other than 19 or 23 or sizes that differ, 4 no memory.
ENGINE_RESULT GaussFilterFast(MMEM_HANDLE memory, const GreyView& src, const GreyView& dst,
                              int32_t taps);

// 32-bit smoothing of packed arrays with 64-bit sums; taps 5, 7, 19 or 25 (0 with nothing
// written for another count); 2 for a null array or an empty size.
ENGINE_RESULT GaussFilterFastInt32(MMEM_HANDLE memory, const int32_t* src, int32_t* dst,
                                   int32_t width, int32_t height, int32_t taps);

// Smoothing with any odd kernel of taps Q16 weights (given whole), rounding when round is
// set and truncating otherwise.
ENGINE_RESULT GaussFilterKernel(MMEM_HANDLE memory, const GreyView& src, const GreyView& dst,
                                const int32_t* kernel, int32_t taps, bool round);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_GAUSSIAN_SMOOTHING_H
