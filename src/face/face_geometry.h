// The face service's size and rectangle rules. Stored feature records were made from
// bitmaps of exactly these sizes, so the arithmetic (single-precision scale, truncation
// toward zero) is part of the record format.
#pragma once

#include <stdint.h>

#include "platform/float_model.h"
#include "portrix/bitmap.h"

namespace portrix::face {

struct WorkingSize {
  int32_t width;
  int32_t height;
  double scale;  // photo pixels per working pixel
};

// The working bitmap of a photo: long side at most long_side, even sides.
WorkingSize ComputeWorkingSize(uint32_t photo_width, uint32_t photo_height, int32_t long_side);

// A region to decode and the face inside it, both in photo pixels.
struct Region {
  MRECT area;
  MRECT face;
};

// The thumbnail's crop around face (right and bottom inside the face) in a width x height
// bitmap: 0.6 face widths left and right, 0.6 face heights above, and below 0.2 of the height
// from the new top. What a border cuts off one side is added to the other.
MRECT ThumbnailCrop(const MRECT& face, int32_t width, int32_t height);

// The thumbnail's size for a crop of w x h: unchanged up to a long side of side, else
// scaled down to it (true).
bool ThumbnailSize(int32_t w, int32_t h, int32_t side, int32_t* out_w, int32_t* out_h);

// The region of the full-resolution photo decoded for a small face: the face scaled by
// scale, with one face width and height on each side, shifted away from the borders.
Region RedecodeRegion(const MRECT& face, double scale, int32_t photo_width, int32_t photo_height);

}  // namespace portrix::face
