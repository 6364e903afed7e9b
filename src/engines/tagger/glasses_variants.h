// Further detectors and removal variants around the glasses and hair areas of an aligned face:
// a Canny edge detector, a bridge-profile glasses test, the replacement value of a frame pixel,
// an older frame removal, a hair-area removal, least-squares skin planes, an edge count and a
// dark-image equalisation. The face chain itself uses none of them.
//
// Label codes and mask bits are those of the frame removal (glasses_removal.h); bit 3 of a mask
// marks pixels visited by the variants.
#ifndef PORTRIX_ENGINES_TAGGER_GLASSES_VARIANTS_H
#define PORTRIX_ENGINES_TAGGER_GLASSES_VARIANTS_H

#include <stdint.h>

#include "engines/tagger/band_normalisation.h"
#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

constexpr uint8_t kVisitedBit = 8;
// A skin-plane pixel without a value.
constexpr uint16_t kNoSkin = 0xFFFF;

// Canny edges of src (rows by stride): edges 128 on an edge, else 0; codes, magnitude and angle
// as the frame search's gradient (magnitudes up to 9 stored as 0). All maps are width x height
// with rows stride elements apart. 0, or 4 no memory.
ENGINE_RESULT KelCanny(MMEM_HANDLE memory, const uint8_t* src, uint8_t* edges, uint8_t* codes,
                       int32_t* magnitude, int32_t* angle, int32_t width, int32_t height,
                       int32_t stride, const uint16_t* atan_table);

// Adds 1 to *glasses when columns 45..54 of the face (rows n or more) show a dark horizontal bar
// across the nose between rows 10 and 39. Nothing is done for n below 40.
void GlassesDetection3(const uint8_t* face, int32_t stride, int32_t n, int32_t* glasses);

// The replacement value of band pixel (x, y) of a width x height band: an outline pixel takes
// its neighbour on the brighter side, a pixel within 5 of an outline pixel facing it the pixel
// beyond that one. 1 with *value written, or 0.
int32_t IsGlassesArea(const uint8_t* mask, const uint8_t* face, const uint8_t* labels, int32_t y,
                      int32_t x, int32_t width, int32_t height, uint8_t* value);

// The older removal: every frame pixel follows its offsets away from the frame to a pixel
// outside it and takes its value; what is left takes ring means, and marked pixels are then
// brightened to their neighbours' mean. F is width x height, band in face rows. 0 or 4.
ENGINE_RESULT RemoveGlassArea(MMEM_HANDLE memory, uint8_t* f, int32_t width, int32_t height,
                              const uint8_t* labels, uint8_t* mask, const BandRect& band);

// Hair over the upper face: from each outline pixel of rows 0..44 a region of 2 x 2 blocks of
// the reference grey beside it is grown and painted with the skin grey. orientation in radians,
// the integral image (width + 1) x (height + 1) of the face, block sums (height / 2) x
// (width / 2). 0, 2 for a face narrower than 85 or lower than 76 (the skin boxes), 4 no memory.
ENGINE_RESULT RemoveHairArea(MMEM_HANDLE memory, uint8_t* face, int32_t width, int32_t height,
                             const float* orientation, const int32_t* integral,
                             int32_t integral_stride, uint8_t* mask, const int32_t* block_sums);

// Determinant of a row-major 3 x 3 matrix, wrapping in 32 bits.
int32_t Calculate3x3Det(const int32_t* m);

// Fills the pixels without a value by the least-squares plane through the others, clipped to
// 0..255. 0, or 2 when no plane is determined (no valid pixel, or a singular system).
ENGINE_RESULT GetSkinDistribution(uint16_t* image, int32_t width, int32_t height);

// Drops the valid pixels darker than two thirds of their mean.
void CheckSkinArea(int16_t* image, int32_t width, int32_t height);

// Drops inner pixels with fewer than 4 valid pixels in their 3 x 3 neighbourhood, in place.
void CheckSkinArea2(uint16_t* image, int32_t width, int32_t height);

// The pixel's value, or the first valid one within 19 pixels down, up, right, left; -128.
int32_t FindReplacePixel(const uint16_t* image, int32_t x, int32_t y, int32_t width,
                         int32_t height);

// Every pixel without a value takes FindReplacePixel's, in raster order and in place.
void GetSkinDistribution2(uint16_t* image, int32_t width, int32_t height);

// Bytes of 128 or more among height rows of width bytes.
int32_t CountEdgeNumber(const uint8_t* image, int32_t width, int32_t height);

// Equalises the levels up to 50 of a dark image (mean at most 40) into dst; *applied tells
// whether it was. dst is a copy of src otherwise.
void Gphe(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t* applied);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_GLASSES_VARIANTS_H
