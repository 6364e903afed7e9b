// The road of a photo in the face service: the toolkit creates the decoder through the
// component manager and loads PNG, BMP and GIF pictures into RGB 5-6-5.
#include <gtest/gtest.h>

#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "support/image_files.h"

namespace portrix::test {
namespace {

uint32_t Rgb565(uint32_t rgb) {
  return (rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31);
}

// Loads `file` into a 5-6-5 bitmap of its own size; the pixels, top row first.
std::vector<uint32_t> Load(const Bytes& file, int32_t width, int32_t height, uint32_t* result) {
  const CodecManager m(true);
  Bytes copy = file;
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(copy.data(), uint32_t(copy.size()));
  MBITMAP bitmap{};
  bitmap.colorId = MCOLOR_RGB565;
  bitmap.width = width;
  bitmap.height = height;
  std::vector<uint32_t> pixels;
  *result = MdBitmapAlloc(&bitmap);
  if (*result == 0) *result = MdBitmapLoad(m.cm, stream, 0, &bitmap);
  if (*result == 0) {
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = bitmap.plane[0] + y * bitmap.pitch[0];
      for (int32_t x = 0; x < width; ++x) pixels.push_back(row[2 * x] | row[2 * x + 1] << 8);
    }
  }
  MdBitmapFree(&bitmap);
  MStreamClose(stream);
  return pixels;
}

TEST(ToolkitLoad, PhotosOfEachFormatIntoRgb565) {
  // The same 3 x 2 picture in each format: red green blue over white black grey.
  const std::vector<uint32_t> picture = {0xF80000, 0x00FC00, 0x0000F8,
                                         0xF8FCF8, 0x000000, 0x808080};
  std::vector<uint32_t> want;
  for (uint32_t c : picture) want.push_back(Rgb565(c));

  PngSpec png;
  png.width = 3, png.height = 2, png.colourType = 2, png.depth = 8;
  for (uint32_t c : picture)
    png.rows.insert(png.rows.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  PngSpec interlaced = png;
  interlaced.interlaced = true;

  BmpSpec bmp;
  bmp.width = 3, bmp.height = 2, bmp.bits = 24;
  for (int y = 1; y >= 0; --y) {  // bottom row first
    for (int x = 0; x < 3; ++x) {
      const uint32_t c = picture[y * 3 + x];
      bmp.pixels.insert(bmp.pixels.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    bmp.pixels.insert(bmp.pixels.end(), {0, 0, 0});
  }
  BmpSpec pal = bmp;
  pal.bits = 8, pal.palette = picture, pal.coloursUsed = 6;
  pal.pixels = {3, 4, 5, 0, 0, 1, 2, 0};

  GifFrame frame;
  frame.width = 3, frame.height = 2, frame.pixels = {0, 1, 2, 3, 4, 5};
  frame.codeSize = 3;
  const Bytes gif = MakeGif(3, 2, picture, {frame});

  const struct {
    const char* what;
    Bytes file;
  } cases[] = {{"PNG", MakePng(png)},
               {"interlaced PNG", MakePng(interlaced)},
               {"24-bit BMP", MakeBmp(bmp)},
               {"8-bit BMP", MakeBmp(pal)},
               {"GIF", gif}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t result = 9;
    const auto pixels = Load(c.file, 3, 2, &result);
    ASSERT_EQ(result, 0u);
    EXPECT_EQ(pixels, want);
  }
}

}  // namespace
}  // namespace portrix::test
