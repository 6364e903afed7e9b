// A grey image laid out in each of the pixel formats the detector reads, with neutral chroma.
#ifndef PORTRIX_TESTS_ENGINES_DETECT_DETECTOR_PICTURE_H
#define PORTRIX_TESTS_ENGINES_DETECT_DETECTOR_PICTURE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "portrix/face_engine_types.h"

namespace portrix::testing {

// The image points into the plane vectors. Moving a Picture keeps those pointers good, but a
// copy's image still points into the source's planes, so the source must stay alive.
struct Picture {
  std::vector<uint8_t> planes[3];
  FDOffscreen image{};
};

inline Picture Make(const std::vector<uint8_t>& grey, int w, int h, uint32_t format) {
  Picture p;
  p.image.format = format;
  p.image.width = w;
  p.image.height = h;
  // Adds 64 bytes behind the plane that neither the pitch nor the image size counts.
  const auto plane = [&](int k, size_t bytes, int pitch, uint8_t fill) {
    p.planes[k].assign(bytes + 64, fill);
    p.image.plane[k] = p.planes[k].data();
    p.image.pitch[k] = pitch;
  };
  switch (format) {
    case FD_FMT_YUYV:
      plane(0, size_t(2) * w * h, 2 * w, 128);
      // Luma takes the even bytes; the odd ones keep the neutral 128.
      for (int i = 0; i < w * h; ++i) p.planes[0][2 * i] = grey[i];
      return p;
    case FD_FMT_BGR24:
      plane(0, size_t(3) * w * h, 3 * w, 0);
      for (int i = 0; i < w * h; ++i)
        p.planes[0][3 * i] = p.planes[0][3 * i + 1] = p.planes[0][3 * i + 2] = grey[i];
      return p;
  }
  // The remaining formats share a full-size luma plane and differ in their chroma. Halved sizes
  // round down: 101 x 701 in I420 gets chroma planes of 50 x 350.
  plane(0, size_t(w) * h, w, 0);
  std::memcpy(p.planes[0].data(), grey.data(), grey.size());
  switch (format) {
    case FD_FMT_I420:
      plane(1, size_t(w / 2) * (h / 2), w / 2, 128), plane(2, size_t(w / 2) * (h / 2), w / 2, 128);
      break;
    case FD_FMT_I422:
      plane(1, size_t(w / 2) * h, w / 2, 128), plane(2, size_t(w / 2) * h, w / 2, 128);
      break;
    case FD_FMT_NV16:
      plane(1, size_t(w) * h, w, 128);
      break;
    default:
      // NV12 and NV21 can share this case because equal chroma bytes read the same in either
      // order.
      plane(1, size_t(w) * (h / 2), w, 128);
      break;
  }
  return p;
}

constexpr uint32_t kFormats[] = {FD_FMT_I420, FD_FMT_I422, FD_FMT_NV12, FD_FMT_NV21,
                                 FD_FMT_NV16, FD_FMT_YUYV, FD_FMT_BGR24};

}  // namespace portrix::testing

#endif  // PORTRIX_TESTS_ENGINES_DETECT_DETECTOR_PICTURE_H
