// The one-pass tilted integral against its definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engines/base/integral_image.h"

namespace portrix {
namespace {

// Entry (Y, X) summed from the definition: the pixels of rows above Y within Y - 1 - y
// columns of column X - 1.
int32_t TriangleSum(const std::vector<uint8_t>& src, int32_t width, int32_t X, int32_t Y) {
  int32_t total = 0;
  for (int32_t y = 0; y < Y; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (std::abs(x - (X - 1)) <= Y - 1 - y) total += src[y * width + x];
  return total;
}

TEST(TiltedIntegral, EqualsTheTriangleSumsOfItsDefinition) {
  std::mt19937 random(23);
  const struct {
    int32_t width, height;
  } sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 7}, {7, 3}, {4, 4}, {17, 11}, {11, 17}};
  for (const auto& size : sizes) {
    for (int round = 0; round < 3; ++round) {
      const int32_t w = size.width, h = size.height;
      std::vector<uint8_t> src(size_t(w) * h);
      // Round 0 all 255, the largest sums; the others random.
      for (uint8_t& p : src) p = round == 0 ? 255 : uint8_t(random());
      // A pitch wider than the table and a guard column after it, to show what is written.
      const int32_t pitch = w + 3;
      std::vector<int32_t> tilted(size_t(pitch) * (h + 1), -7);
      std::vector<int32_t> row(size_t(w) + 1, -9);
      TiltedIntegral(src.data(), w, w, h, tilted.data(), pitch, row.data());
      for (int32_t Y = 0; Y <= h; ++Y) {
        for (int32_t X = 0; X <= w; ++X)
          ASSERT_EQ(tilted[Y * pitch + X], TriangleSum(src, w, X, Y))
              << w << "x" << h << " at " << X << "," << Y;
        ASSERT_EQ(tilted[Y * pitch + w + 1], -7);
      }
    }
  }
}

}  // namespace
}  // namespace portrix
