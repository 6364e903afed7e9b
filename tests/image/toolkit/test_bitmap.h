// A bitmap record that a test owns: its planes are freed when it goes. Made with kAllocate it
// has planes of its own size at once; without, a load that is given it allocates them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "portrix/toolkit.h"

namespace portrix::test {

inline constexpr bool kAllocate = true;

struct TestBitmap {
  TestBitmap(uint32_t colour, int32_t width, int32_t height, bool allocate = false) {
    b = {colour, width, height, {}, {}};
    if (allocate) {
      EXPECT_EQ(MdBitmapAlloc(&b), 0u);
    }
  }
  ~TestBitmap() { MdBitmapFree(&b); }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;

  uint8_t& At(int plane, int32_t x, int32_t y) {
    return b.plane[plane][int64_t{y} * b.pitch[plane] + x];
  }
  uint8_t At(int plane, int32_t x, int32_t y) const {
    return b.plane[plane][int64_t{y} * b.pitch[plane] + x];
  }
  // The little-endian 16-bit pixel (x, y) of plane 0.
  uint32_t Word(int32_t x, int32_t y) const { return At(0, 2 * x, y) | At(0, 2 * x + 1, y) << 8; }

  MBITMAP b{};
};

}  // namespace portrix::test
