// Removal of a spectacle frame from an aligned face: the eye band is normalised, the frame
// traced, the lower rims confirmed, and the frame with the dark lens area it bounds replaced by
// the surrounding skin.
//
// The band's outline mask holds one byte per band pixel: bit 7 frame outline, bit 2 protected
// (eyes and nose; never marked by the test, never smoothed), bit 0 to be replaced. Labels are the
// darker-side codes of the band's gradient (0 right, 2 below, 4 left, 6 above).
#ifndef PORTRIX_ENGINES_TAGGER_GLASSES_REMOVAL_H
#define PORTRIX_ENGINES_TAGGER_GLASSES_REMOVAL_H

#include <stdint.h>

#include "engines/tagger/band_normalisation.h"
#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

constexpr uint8_t kOutlineBit = 128;
constexpr uint8_t kProtectedBit = 4;
constexpr uint8_t kMarkedBit = 1;

// The eye band of a face of the given width: its first face row and its height.
struct BandGeometry {
  int32_t top;
  int32_t height;
};
BandGeometry EyeBand(int32_t width);

// Whether both lower rims show as a dark bar below the eyes: in columns width / 4 - 1 and
// 3 width / 4 - 1, from band row trunc(0.58 height + 0.5) down, the last outline pixel with a
// brighter upper side lies above the last one with a brighter lower side.
bool ConfirmRims(const uint8_t* mask, const uint8_t* labels, int32_t width, int32_t height);

// Protects the two eyes and the nose in a band mask of width x height.
void GetProtectArea(uint8_t* mask, int32_t width, int32_t height);

// 1 when band pixel (x, y) lies between frame outline pixels within 4 pixels, or directly beside
// the frame's outside (width 100 only); (dx, dy) then points toward the frame, else (0, 0).
int32_t IsInGlassArea(const uint8_t* mask, const uint8_t* labels, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t* dx, int32_t* dy);

// Marks the frame and the area it bounds in mask, then fills the marks of F (the face copy,
// W x H packed) from their unmarked neighbours. band is in face rows. 0, or 4 no memory with F
// unfilled.
ENGINE_RESULT RemoveGlassArea2(MMEM_HANDLE memory, const uint8_t* face, uint8_t* f, int32_t width,
                               int32_t height, const uint8_t* labels, uint8_t* mask,
                               const BandRect& band);

// The filling alone: F = face, holes of the marks closed, up to five passes of neighbour means.
// The mask keeps the closed marks. 0, or 4 no memory.
ENGINE_RESULT ErosionGlassesArea(MMEM_HANDLE memory, const uint8_t* face, uint8_t* f, int32_t width,
                                 int32_t height, uint8_t* mask, const BandRect& band);

// 4 x 4 box means of the band copy (through its integral image) for every unprotected pixel
// next to a mark, two pixels in from the band's edges.
void SmoothImage(uint8_t* f, int32_t width, const Int32View& band_integral, const uint8_t* mask,
                 const BandRect& band);

// The 72-value HOG descriptor (3 x 3 cells of 8 orientation bins) of each point inside the
// maps, over a window of the given side; points outside leave their 72 outputs alone.
void ExtractFaceHogFeatures(const int32_t* magnitude, const int32_t* angle, int32_t width,
                            int32_t height, int32_t window, const int32_t* points, int32_t count,
                            int32_t* out);

// Adds 1 to *glasses when a horizontal structure crosses the bridge in the HOG features.
void GlassesDetection(const int32_t* hog, int32_t* glasses);

// The whole removal on a 100 x 112 face, in place; *glasses (the record's glasses value) may
// rise by 1 when both lower rims are confirmed. 0; 2 for another size or null arguments; 4 no
// memory, with the face and *glasses unchanged. atan_table may be null.
ENGINE_RESULT RemoveBadArea(MMEM_HANDLE memory, const GreyView& face, int32_t* glasses,
                            const uint16_t* atan_table);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_GLASSES_REMOVAL_H
