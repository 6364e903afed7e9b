// The grey images the eye locator works on: regions of the caller's image cut, turned,
// mirrored and resampled in 16.16 fixed point, the turned upright work image sampled on a
// Q15 grid, and the exact integrals of both. Only plane 0 and pitch 0 of an image are read.
#ifndef PORTRIX_ENGINES_EYES_EYE_IMAGE_H
#define PORTRIX_ENGINES_EYES_EYE_IMAGE_H

#include <cstdint>

#include "portrix/engine_base.h"
#include "portrix/face_engine_types.h"

namespace portrix::eyes {

inline constexpr int32_t kUnsupported = FD_ERR_UNSUPPORTED;
// Depth of the signed 32-bit integral images.
inline constexpr MInt32 kSigned32 = MInt32(0x80000020u);

// Whether the region cropper reads a format: 16-bit colour words, 3- and 4-byte colour,
// packed 4:2:2 luma and every 8-bit luma or grey plane.
bool CropReads(uint32_t format);
// Whether the turned-image sampler reads a format.
bool TurnReads(uint32_t format);

// Resamples the region (x, y, w, h) of source, turned upright by orientation 1 to 4 and
// mirrored left to right when mirror is 1, to the whole of the 8-bit destination: the coarse
// search's eye band. The region's right column x + w and bottom row y + h are sampled where
// they lie inside the image; on them a sample takes the single pixel there. 0 when drawn,
// also (drawing nothing) for an orientation outside 1..4; 3 for a format CropReads refuses,
// destination untouched.
int32_t CropGrey(const FDOffscreen& source, ImageHeader* destination, int32_t x, int32_t y,
                 int32_t w, int32_t h, int32_t mirror, int32_t orientation);

// The same for the fine search's eye regions and the fallback's band: orientations 1 to 12,
// each drawn by the quarter turn of its group (1, 5, 12 upright; 2, 6, 7 and 3, 10, 11
// sideways; 4, 8, 9 upside down), and a sample's right and lower neighbours read wherever
// they lie in the image, each axis on its own.
int32_t CropRegion(const FDOffscreen& source, ImageHeader* destination, int32_t x, int32_t y,
                   int32_t w, int32_t h, int32_t mirror, int32_t orientation);

// Exact integral of an 8-bit image into a signed 32-bit image one row and column larger,
// squares too when sqsum is not null; false, writing nothing, when they do not match.
bool Integral(void* src, void* sum, void* sqsum);

}  // namespace portrix::eyes

#endif  // PORTRIX_ENGINES_EYES_EYE_IMAGE_H
