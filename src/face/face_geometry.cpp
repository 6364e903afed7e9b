/*
 * Computes the sizes and rectangles that decide which pixels the engines and the thumbnails get. A
 * photo is first reduced to its working size, whose scale later maps a small face back to photo
 * pixels for a sharper decode. Crops and decode regions grow around a face by the same rule:
 * margin lost at the left or top border is added on the opposite side, then the result is cut at
 * the far border.
 */
#include "face/face_geometry.h"

#include <algorithm>

#include "portrix/face_service.h"

namespace portrix::face {
namespace {

// Start of a span grown by `before`, and what the border at 0 cut off it.
int32_t GrowDown(int32_t start, int32_t before, int32_t* shortfall) {
  // A start of 30 grown by 60 gives -30, so the span starts at 0 and the shortfall is 30.
  const int32_t grown = start - before;
  *shortfall = grown < 0 ? -grown : 0;
  return std::max(grown, 0);
}

}  // namespace

// For 1920 x 1084 and a long side of 480 the scale is 4; the sides come to 480 and 271, and
// clearing the low bit makes the second 270. A photo that already fits keeps scale 1.0 but still
// loses an odd last row or column.
WorkingSize ComputeWorkingSize(uint32_t photo_width, uint32_t photo_height, int32_t long_side) {
  const uint32_t longest = std::max(photo_width, photo_height);
  const double scale =
      longest <= static_cast<uint32_t>(long_side)
          ? 1.0
          : static_cast<double>(static_cast<float>(longest) / static_cast<float>(long_side));
  const auto side = [scale](uint32_t photo_side) {
    const auto working =
        static_cast<int32_t>(static_cast<double>(static_cast<float>(photo_side)) / scale);
    return working & ~1;
  };
  return {side(photo_width), side(photo_height), scale};
}

// A face from (30, 100) to (130, 200) in a 480 x 360 bitmap has margins of 60: left stops at 0 and
// right becomes 130 + 60 + 30 = 220. Top is 40, the lower margin is 0.2 of 160 = 32, so bottom is
// 232. Margin lost at the right or bottom is not given back.
MRECT ThumbnailCrop(const MRECT& face, int32_t width, int32_t height) {
  int32_t shortfall_x = 0, shortfall_y = 0;
  const auto dx = static_cast<int32_t>((face.right - face.left) * FACE_EXTERN_X);
  const int32_t left = GrowDown(face.left, dx, &shortfall_x);
  const int32_t right = std::min(face.right + dx + shortfall_x, width);
  const auto dy = static_cast<int32_t>((face.bottom - face.top) * FACE_EXTERN_Y1);
  const int32_t top = GrowDown(face.top, dy, &shortfall_y);
  // The lower margin is measured from the new top, margin included.
  const auto below = static_cast<int32_t>((face.bottom - top) * FACE_EXTERN_Y2);
  const int32_t bottom = std::min(face.bottom + below + shortfall_y, height);
  return {left, top, right, bottom};
}

bool ThumbnailSize(int32_t w, int32_t h, int32_t side, int32_t* out_w, int32_t* out_h) {
  const int32_t longest = std::max(w, h);
  if (longest <= side) {
    *out_w = w;
    *out_h = h;
    return false;
  }
  // A 440 x 300 crop with side 220 has factor 0.5 and becomes 220 x 150.
  const double factor = static_cast<double>(side) / longest;
  *out_w = static_cast<int32_t>(w * factor);
  *out_h = static_cast<int32_t>(h * factor);
  return true;
}

// The margins come from the scaled, truncated corners. A face from (10, 20) to (40, 60) at scale 4
// is 120 x 160 photo pixels at (40, 80); left and top both fall 80 short, so the area runs from
// (0, 0) to (360, 480) if the photo is that large.
Region RedecodeRegion(const MRECT& face, double scale, int32_t photo_width, int32_t photo_height) {
  const auto left = static_cast<int32_t>(face.left * scale);
  const auto top = static_cast<int32_t>(face.top * scale);
  const auto right = static_cast<int32_t>(face.right * scale);
  const auto bottom = static_cast<int32_t>(face.bottom * scale);
  const int32_t w = right - left, h = bottom - top;
  int32_t shortfall_x = 0, shortfall_y = 0;
  Region region;
  region.face = {left, top, right, bottom};
  region.area.left = GrowDown(left, w, &shortfall_x);
  region.area.top = GrowDown(top, h, &shortfall_y);
  region.area.right = std::min(right + w + shortfall_x, photo_width);
  region.area.bottom = std::min(bottom + h + shortfall_y, photo_height);
  return region;
}

}  // namespace portrix::face
