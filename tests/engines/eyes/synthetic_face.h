// A synthetic grey face with two dark eye stripes, upright or turned by the face engines'
// orientation codes, for the eye locator's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "portrix/face_engine_types.h"

namespace portrix::test {

struct Point {
  int32_t x, y;
};

inline constexpr int32_t kFaceImageSide = 200;

// The upright picture: skin 180, eyes 14 x 6 of 40 centred on kUprightEyes.
inline constexpr Point kUprightEyes[2] = {{76, 84}, {124, 84}};
inline constexpr int32_t kUprightFace[4] = {40, 40, 159, 159};

// Where an upright pixel lands in the picture turned by orientation 1 to 4.
inline Point Turn(Point p, int32_t orientation) {
  const int32_t last = kFaceImageSide - 1;
  switch (orientation) {
    case FACE_ORIENT_90:  // the face's top to the image's left
      return {p.y, last - p.x};
    case FACE_ORIENT_270:  // to its right
      return {last - p.y, p.x};
    case FACE_ORIENT_180:
      return {last - p.x, last - p.y};
    default:
      return p;
  }
}

inline std::vector<uint8_t> FacePicture(int32_t orientation) {
  std::vector<uint8_t> upright(kFaceImageSide * kFaceImageSide, 230);
  for (int32_t y = kUprightFace[1]; y <= kUprightFace[3]; ++y)
    for (int32_t x = kUprightFace[0]; x <= kUprightFace[2]; ++x)
      upright[y * kFaceImageSide + x] = 180;
  for (const Point& e : kUprightEyes)
    for (int32_t y = e.y - 3; y < e.y + 3; ++y)
      for (int32_t x = e.x - 7; x < e.x + 7; ++x) upright[y * kFaceImageSide + x] = 40;
  std::vector<uint8_t> turned(upright.size());
  for (int32_t y = 0; y < kFaceImageSide; ++y)
    for (int32_t x = 0; x < kFaceImageSide; ++x) {
      const Point t = Turn({x, y}, orientation);
      turned[t.y * kFaceImageSide + t.x] = upright[y * kFaceImageSide + x];
    }
  return turned;
}

inline FDOffscreen GreyImage(uint8_t* pixels, int32_t width, int32_t height,
                             uint32_t format = FD_FMT_I420) {
  FDOffscreen image{};
  image.format = format;
  image.width = width;
  image.height = height;
  image.plane[0] = pixels;
  image.pitch[0] = width;
  return image;
}

}  // namespace portrix::test
