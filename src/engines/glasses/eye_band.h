// The glasses detector's eye band: the source turned about the eyes, scaled to a given eye
// distance and cut to the band, then its integrals and box-mean levels.
#ifndef PORTRIX_ENGINES_GLASSES_EYE_BAND_H
#define PORTRIX_ENGINES_GLASSES_EYE_BAND_H

#include <cstdint>

#include "portrix/engine_base.h"
#include "portrix/face_engine_types.h"

namespace portrix::glasses {

// The largest eye distance and band side the cropper takes.
inline constexpr int32_t kMaxBandSide = 4096;

// Fills the width x height band (rows `step` bytes apart) so that eye 1 lies at column
// (width - distance) / 2 and eye 2 distance columns to its right, both on row
// trunc(0.45 distance + 2); pixels whose 2 x 2 neighbourhood is not in the image are 255.
// A level eye line whose eye 1 lies to the right (an upside-down face) gives the band turned
// by 180 degrees. 0; 2 for coincident eyes, a step below the width, or a distance or side
// outside 1..kMaxBandSide; 3 for a format it cannot read (band all 255); 4 out of memory
// (band untouched).
int32_t CutEyeBand(MMEM_HANDLE memory, const FDOffscreen& source, uint8_t* band, int32_t step,
                   int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t distance);

// Level `level` (1..3) of the band from its exact 32-bit integral (rows `stride` apart):
// floor means of the 2^level boxes, cut at the right and bottom edges, where a cut box is
// averaged from the integral's entries taken modulo 2^16, as the model was fitted to.
void BoxMeanLevel(uint8_t* destination, int32_t step, const int32_t* sum, int32_t stride,
                  int32_t width, int32_t height, int32_t level);
// The same from a 16-bit integral that holds those entries modulo 2^16.
void BoxMeanLevel(uint8_t* destination, int32_t step, const uint16_t* sum, int32_t stride,
                  int32_t width, int32_t height, int32_t level);

}  // namespace portrix::glasses

#endif  // PORTRIX_ENGINES_GLASSES_EYE_BAND_H
