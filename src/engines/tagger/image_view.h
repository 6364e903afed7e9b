// Views of the engine's one-channel images: pixels, size and row step in elements.
#ifndef PORTRIX_ENGINES_TAGGER_IMAGE_VIEW_H
#define PORTRIX_ENGINES_TAGGER_IMAGE_VIEW_H

#include <stdint.h>

namespace portrix::tagger {

template <typename T>
struct PlaneView {
  T* pixels;
  int32_t width;
  int32_t height;
  int32_t stride;  // elements from one row to the next

  T* Row(int32_t y) const { return pixels + static_cast<intptr_t>(y) * stride; }
  T& At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

using GreyView = PlaneView<uint8_t>;
using Int32View = PlaneView<int32_t>;

// The aligned face: eyes at (25, 34) and (75, 34).
constexpr int32_t kFaceWidth = 100;
constexpr int32_t kFaceHeight = 112;
constexpr int32_t kFacePixels = kFaceWidth * kFaceHeight;

inline bool IsFaceSized(const GreyView& image) {
  return image.pixels && image.width == kFaceWidth && image.height == kFaceHeight &&
         image.stride >= kFaceWidth;
}

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_IMAGE_VIEW_H
