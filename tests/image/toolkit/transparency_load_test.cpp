// Transparent-colour and alpha loads over the library's JPEG decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "test_photo.h"

namespace {

using Manager = portrix::test::CodecManager;

// Steps each bitmap by its own pitch and compares pixel bytes only, so differing row padding does
// not count. The size comes from a alone, so b must be at least as large.
bool SamePixels(const MBITMAP& a, const MBITMAP& b, int32_t bytesPerPixel) {
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width * bytesPerPixel; ++x) {
      if (a.plane[0][y * a.pitch[0] + x] != b.plane[0][y * b.pitch[0] + x]) return false;
    }
  }
  return true;
}

TEST(TransparencyLoad, OpaqueFilesLoadAsUsual) {
  Manager m;
  const std::string path =
      portrix::test::PublishedOrTestPhotoPath(m.cm, "formats/jpeg/Canon_40D.jpg", 100, 68);
  ASSERT_FALSE(path.empty());
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  MBITMAP plain{MCOLOR_RGB565, 50, 34, {}, {}}, drawn{MCOLOR_RGB565, 50, 34, {}, {}};
  // The one stream serves four loads with no seek between them, so a load must work on a stream
  // that an earlier one has read.
  ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &plain), 0u);
  ASSERT_EQ(MdBitmapLoadWithTransColor(m.cm, s, 0, &drawn), 0u);
  EXPECT_TRUE(SamePixels(plain, drawn, 2));

  // The sizes start at 0, and the loops below rely on the loads to fill them in.
  MBITMAP argb{MCOLOR_ARGB8888, 0, 0, {}, {}}, swapped{MCOLOR_ABGR8888_ALT, 0, 0, {}, {}};
  ASSERT_EQ(MdBitmapLoadWithAlphaTrans(m.cm, s, 0, &argb, 255), 0u);
  ASSERT_EQ(MdBitmapLoadWithTransColor(m.cm, s, 0, &swapped), 0u);
  ASSERT_EQ(argb.width, swapped.width);
  int mismatches = 0;
  for (int32_t y = 0; y < argb.height; ++y) {
    for (int32_t x = 0; x < argb.width; ++x) {
      const uint8_t* a = argb.plane[0] + y * argb.pitch[0] + 4 * x;
      const uint8_t* b = swapped.plane[0] + y * swapped.pitch[0] + 4 * x;
      // The two layouts exchange bytes 0 and 2 and share byte 1. Byte 3 is not compared. A pixel
      // adds at most 1, however many bytes differ.
      mismatches += a[0] != b[2] || a[1] != b[1] || a[2] != b[0];
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(MdBitmapLoad2WithAlphaTrans(m.cm, path.c_str(), 0, &argb, 128), 2u);
  EXPECT_EQ(MdBitmapLoadWithTransColor2(m.cm, "/nonexistent.png", 0, &argb), 0x1008u);
  MdBitmapFree(&plain);
  MdBitmapFree(&drawn);
  MdBitmapFree(&argb);
  MdBitmapFree(&swapped);
  MStreamClose(s);
}

}  // namespace
