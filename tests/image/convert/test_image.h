// Exact-size test images for the conversion engine: every plane is its own vector, so a read or
// write past a plane is caught by the sanitizers.
#ifndef PORTRIX_TESTS_IMAGE_CONVERT_TEST_IMAGE_H
#define PORTRIX_TESTS_IMAGE_CONVERT_TEST_IMAGE_H

#include <stdint.h>

#include <random>
#include <vector>

#include "portrix/mpp.h"

namespace portrix::mpp::test {

// Owns the pixel bytes in plane while ptr holds raw addresses into them, so a copy's ptr still
// aims at the original's buffers; pass an Image by reference.
struct Image {
  uint32_t id = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> plane[3];
  int32_t pitch[3] = {0, 0, 0};
  uint8_t* ptr[3] = {nullptr, nullptr, nullptr};
  int subX = 1, subY = 1;  // chroma subsampling of planar and semi-planar ids

  Image() = default;
  Image(uint32_t colorId, int32_t w, int32_t h) : id(colorId), width(w), height(h) {
    const uint32_t family = id >> 28;
    // Drops bits 12 and 13, so 0x50001811 and 0x50003811 get the same buffers as 0x50000811.
    const uint32_t layout = id & ~0x3000u;
    auto one = [&](int32_t rowBytes) {
      pitch[0] = rowBytes;
      plane[0].assign(static_cast<size_t>(rowBytes) * h, 0);
    };
    if (family == 1 || family == 3) {
      const int bytes = ((id >> 24) & 15) == 5 ? 2 : ((id >> 24) & 15) == 6 ? 3 : 4;
      one(bytes * w);
    } else if (family == 4) {
      const int bits = id == 0x41000000u ? 1 : id == 0x43000000u ? 4 : 8;
      // Rounds a partly used last byte up: 9 pixels of 1 bit take (9+7)/8 = 2 bytes.
      one((w * bits + 7) / 8);
    } else if (family == 6) {
      one(w);
    } else if (layout == 0x70000008u || layout == 0x70000009u) {
      // These two ids have a single plane although their top digit is 7, so they must be caught
      // before the general branch for that family.
      one((layout == 0x70000009u ? 4 : 2) * w);
    } else if (family == 7) {
      subX = 2;
      subY = (layout == 0x70000004u || layout == 0x70000005u) ? 1 : 2;
      one(w);
      // Rounding up keeps a chroma sample for an odd edge: width 5 gives cw 3 and a pitch of 6
      // bytes.
      const int32_t cw = (w + 1) / 2, ch = (h + subY - 1) / subY;
      pitch[1] = pitch[2] = 2 * cw;
      plane[1].assign(static_cast<size_t>(2 * cw) * ch, 0);
    } else if ((layout & 0x800) != 0) {
      // Each digit stores its factor less one: 0x50000813 gives subX 2 and subY 4, so a 5x5 image
      // has chroma planes of 3x2.
      subX = static_cast<int>((id >> 4) & 15) + 1;
      subY = static_cast<int>(id & 15) + 1;
      one(w);
      const int32_t cw = (w + subX - 1) / subX, ch = (h + subY - 1) / subY;
      for (int p = 1; p < 3; ++p) {
        pitch[p] = cw;
        plane[p].assign(static_cast<size_t>(cw) * ch, 0);
      }
    } else if ((layout & 0xF0) == 0x10) {
      one(4 * ((w + 1) / 2));  // whole pairs
    } else {
      one(3 * w);
    }
    // Addresses are taken only after the last assign, which may move a vector's storage; empty
    // planes get null.
    for (int p = 0; p < 3; ++p) ptr[p] = plane[p].empty() ? nullptr : plane[p].data();
    if (family == 7 && !plane[1].empty()) {
      // Planes 1 and 2 point at the U and the V byte of the first pair.
      uint8_t* chroma = plane[1].data();
      pitch[2] = pitch[1];
      const bool vFirst = layout == 0x70000002u || layout == 0x70000004u;
      ptr[1] = vFirst ? chroma + 1 : chroma;
      ptr[2] = vFirst ? chroma : chroma + 1;
    }
  }

  // The same seed and plane sizes give the same bytes again, so a failing case can be repeated.
  void Fill(uint32_t seed) {
    std::mt19937 rng(seed);
    for (auto& p : plane) {
      for (auto& b : p) b = static_cast<uint8_t>(rng());
    }
  }

  const uint8_t* const* src() const { return const_cast<const uint8_t* const*>(ptr); }
};

inline MPP_PARAM Param(int32_t resample = 0, int32_t orientation = 0, int32_t blockLevel = 1) {
  MPP_PARAM p{};
  p.resample = resample;
  p.orientation = orientation;
  p.blockLevel = blockLevel;
  p.alpha = 255;
  return p;
}

// Converts the whole destination area; returns the engine's result of creation or processing.
inline int32_t Convert(const Image& src, Image& dst, const MPP_PARAM& param,
                       const MRECT* rect = nullptr, const uint8_t* palette = nullptr) {
  const MPP_FORMAT d{dst.id, dst.width, dst.height, nullptr};
  const MPP_FORMAT s{src.id, src.width, src.height, palette};
  MPP_HANDLE* h = nullptr;
  int32_t r = MPPCreate(&d, &s, &param, &h);
  if (r != 0) return r;
  // The result is kept so that the handle is destroyed when processing fails too.
  r = MPProcess(h, dst.ptr, rect, dst.pitch, src.src(), src.pitch);
  MPPDestroy(h);
  return r;
}

}  // namespace portrix::mpp::test

#endif  // PORTRIX_TESTS_IMAGE_CONVERT_TEST_IMAGE_H
