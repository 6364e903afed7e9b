// Square test images and the turns the detector's rotation variants read them in.
#ifndef PORTRIX_TESTS_ENGINES_DETECT_TURNED_IMAGE_H
#define PORTRIX_TESTS_ENGINES_DETECT_TURNED_IMAGE_H

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace portrix::testing {

struct SquareImage {
  explicit SquareImage(int n) : side(n), p(static_cast<size_t>(n) * n) {}
  uint8_t& at(int x, int y) { return p[y * side + x]; }
  uint8_t at(int x, int y) const { return p[y * side + x]; }
  int side;
  std::vector<uint8_t> p;
};

// Pixels drawn uniformly from 0..top.
inline SquareImage RandomImage(int side, uint32_t seed, int top = 255) {
  std::mt19937 rng(seed);
  SquareImage image(side);
  for (auto& v : image.p) v = static_cast<uint8_t>(rng() % (top + 1));
  return image;
}

// The image as rotation variant v sees it: the model point (x, y) of an upright window of
// side S is read at column y, row S - 1 - x (1); column S - 1 - y, row x (2); column
// S - 1 - x, row S - 1 - y (3).
inline SquareImage Turn(const SquareImage& u, int variant) {
  SquareImage t(u.side);
  const int n = u.side - 1;
  for (int y = 0; y < u.side; ++y)
    for (int x = 0; x < u.side; ++x) {
      const uint8_t v = u.at(x, y);
      if (variant == 0) t.at(x, y) = v;
      if (variant == 1) t.at(y, n - x) = v;
      if (variant == 2) t.at(n - y, x) = v;
      if (variant == 3) t.at(n - x, n - y) = v;
    }
  return t;
}

// Where the window at (x, y) of side s lands in the turned image.
inline std::pair<int, int> TurnedOrigin(int x, int y, int s, int side, int variant) {
  switch (variant) {
    case 1:
      return {y, side - x - s};
    case 2:
      return {side - y - s, x};
    case 3:
      return {side - x - s, side - y - s};
  }
  return {x, y};
}

inline SquareImage Mirror(const SquareImage& u) {
  SquareImage m(u.side);
  for (int y = 0; y < u.side; ++y)
    for (int x = 0; x < u.side; ++x) m.at(u.side - 1 - x, y) = u.at(x, y);
  return m;
}

}  // namespace portrix::testing

#endif  // PORTRIX_TESTS_ENGINES_DETECT_TURNED_IMAGE_H
