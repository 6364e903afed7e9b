// A drawn face for the glasses tests: skin with shading, two dark eyes, and optionally a dark
// spectacle frame (two rims and a bridge) across the eye band.
#ifndef PORTRIX_TESTS_TAGGER_GLASSES_FIXTURES_H
#define PORTRIX_TESTS_TAGGER_GLASSES_FIXTURES_H

#include <stdint.h>
#include <stdlib.h>

#include <vector>

namespace portrix::tagger::testing {

constexpr int kDrawnWidth = 100;
constexpr int kDrawnHeight = 112;

inline std::vector<uint8_t> DrawnFace(bool glasses) {
  std::vector<uint8_t> face(kDrawnWidth * kDrawnHeight);
  for (int y = 0; y < kDrawnHeight; ++y) {
    for (int x = 0; x < kDrawnWidth; ++x) {
      int v = 150 + (x - 50) / 5 + y / 8;
      for (int eye_x : {25, 75}) {
        const int dx = x - eye_x;
        const int dy = y - 34;
        if (dx * dx + 3 * dy * dy < 50) v = 60;
      }
      face[y * kDrawnWidth + x] = static_cast<uint8_t>(v);
    }
  }
  if (!glasses) return face;
  auto dark = [&](int x, int y) { face[y * kDrawnWidth + x] = 35; };
  for (int left : {7, 57}) {
    const int right = left + 36;
    for (int y = 22; y <= 49; ++y) {
      for (int x = left; x <= right; ++x) {
        const bool rim = y <= 24 || y >= 47 || x <= left + 2 || x >= right - 2;
        if (rim) dark(x, y);
      }
    }
  }
  for (int y = 28; y <= 30; ++y) {
    for (int x = 43; x <= 57; ++x) dark(x, y);
  }
  return face;
}

// Mean absolute difference of two faces over face rows y0..y1.
inline double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int y0,
                             int y1) {
  double total = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = 0; x < kDrawnWidth; ++x)
      total += abs(a[y * kDrawnWidth + x] - b[y * kDrawnWidth + x]);
  }
  return total / ((y1 - y0 + 1) * kDrawnWidth);
}

}  // namespace portrix::tagger::testing

#endif  // PORTRIX_TESTS_TAGGER_GLASSES_FIXTURES_H
