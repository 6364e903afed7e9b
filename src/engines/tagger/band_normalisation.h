// Normalisation of the eye band before the frame search: a two-stage adaptive compression, a
// difference of Gaussians, a standardisation and a clipped stretch back to 0..255, so that the
// frame's edges stand out whatever the lighting. Values are signed 32-bit, grey levels in Q16,
// packed rows.
#ifndef PORTRIX_ENGINES_TAGGER_BAND_NORMALISATION_H
#define PORTRIX_ENGINES_TAGGER_BAND_NORMALISATION_H

#include <stdint.h>

#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

// Inclusive rectangle {left, top, right, bottom}.
struct BandRect {
  int32_t left, top, right, bottom;

  bool Empty() const { return left > right || top > bottom; }
  int64_t Pixels() const { return Empty() ? 0 : int64_t{right - left + 1} * (bottom - top + 1); }
  bool Within(int32_t width, int32_t height) const {
    return left >= 0 && top >= 0 && right < width && bottom < height;
  }
};

// The whole chain from src into dst inside rect; dst keeps src's pixels elsewhere. src and dst
// may be the same band. 0; 2 for a row step other than the width or a rectangle outside the
// band; 4 no memory, dst then holding src. An empty rectangle leaves dst a copy of src.
ENGINE_RESULT RitenaNorm(MMEM_HANDLE memory, const uint8_t* src, uint8_t* dst, int32_t width,
                         int32_t height, int32_t stride, const BandRect& rect);

// Adaptive compression in place: twice, each value x becomes (M + F) x / (x + F), with F its
// smoothing (7 taps, then 19) plus half the mean and M the largest value. smoothed receives a
// copy of the result. 0, or 4 no memory (values then partly compressed).
ENGINE_RESULT AdaptiveFilter(MMEM_HANDLE memory, int32_t* values, int32_t* smoothed, int32_t width,
                             int32_t height, const BandRect& rect);

// dst = 5-tap minus 25-tap smoothing of src inside rect; src and dst may be the same. 0 or 4.
ENGINE_RESULT DogFilter(MMEM_HANDLE memory, const int32_t* src, int32_t* dst, int32_t width,
                        int32_t height, const BandRect& rect);

// Q16 z-scores inside rect, halves rounded away from zero; nothing changes at zero deviation.
void StdVarNorm(int32_t* values, int32_t stride, const BandRect& rect);

// Clips to +-5.0 (Q16) and stretches the clipped range to 0..255 into dst; nothing is written
// when the range is empty.
void Supress2Image(int32_t* values, uint8_t* dst, int32_t stride, const BandRect& rect);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_BAND_NORMALISATION_H
