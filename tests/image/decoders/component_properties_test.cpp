// Property answers of the BMP, GIF and PNG components that every one of them gives alike, and
// values too short for their answer.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder_harness.h"
#include "support/image_files.h"

namespace portrix::test {
namespace {

Bytes SmallBmp() {
  BmpSpec s;
  // The three small files share these two palette entries, so that one set of palette checks fits
  // them all.
  s.palette = {0x112233, 0x445566};
  s.coloursUsed = 2;
  s.pixels = {0, 1, 0, 1, 1, 0, 1, 0};
  return MakeBmp(s);
}

Bytes SmallGif() {
  GifFrame f;
  f.pixels = {0, 1, 1, 0};
  return MakeGif(2, 2, {0x112233, 0x445566}, {f});
}

Bytes SmallPng() {
  PngSpec s;
  // Colour type 3 is a palette picture. The 16 bytes are 4 rows of 4 pixels, each with index 1.
  s.colourType = 3, s.palette = {0x112233, 0x445566};
  s.rows.assign(16, 1);
  return MakePng(s);
}

struct Format {
  const char* name;
  MCODEC_CREATOR creator;
  Bytes file;
  // The size that the component must report for the file; keep it in step with the file made
  // above.
  int32_t width, height;
};

std::vector<Format> Formats() {
  return {{"BMP", MDecoder_BMPCreate, SmallBmp(), 4, 2},
          {"GIF", MDecoder_GIFCreate, SmallGif(), 2, 2},
          {"PNG", MDecoder_PNGCreate, SmallPng(), 4, 4}};
}

TEST(DecoderComponents, AnswerTheSharedPropertiesAlike) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    ComponentObject c(f.creator);
    int32_t size[2] = {};
    uint32_t word = 0;
    // Before Init there is no picture to describe, so both a read and a setting answer 5 and not
    // the 2 of a bad argument.
    EXPECT_EQ(c.Get(MCODEC_PROP_IMAGE_SIZE, size, 8), 5);  // before Init
    EXPECT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 5);
    ASSERT_EQ(c.Init(f.file), 0);
    ASSERT_EQ(c.Get(MCODEC_PROP_IMAGE_SIZE, size, 8), 0);
    EXPECT_EQ(size[0], f.width);
    EXPECT_EQ(size[1], f.height);
    ASSERT_EQ(c.Get(MCODEC_PROP_PALETTE_SIZE, &word, 4), 0);
    // Two entries of 4 bytes each.
    EXPECT_EQ(word, 8u);
    uint8_t palette[8];
    ASSERT_EQ(c.Get(MCODEC_PROP_PALETTE, palette, 8), 0);
    // Entries come blue first, so 0x112233 reads 0x33 0x22 0x11. The fourth byte is left out
    // because the formats differ there: the exported calls give 0 for BMP and 255 for an opaque
    // PNG entry.
    EXPECT_EQ(Bytes(palette, palette + 3), (Bytes{0x33, 0x22, 0x11}));
    // Two refusals are kept apart: 3 for a named property that these decoders do not provide, 2
    // for the id 0x7777 or a null value.
    EXPECT_EQ(c.Get(MCODEC_PROP_REGION, size, 8), 3);
    EXPECT_EQ(c.Get(MCODEC_PROP_PROGRESS, size, 8), 3);
    EXPECT_EQ(c.Get(0x7777, size, 8), 2);
    EXPECT_EQ(c.Get(MCODEC_PROP_IMAGE_SIZE, nullptr, 8), 2);
    // Setting one of these answers 3, although size and colour id can be read. The size of 8 is
    // enough for a pair, so the refusal is about the id and not the length.
    for (uint32_t id : {MCODEC_PROP_ACCESS_CLASS, MCODEC_PROP_IMAGE_SIZE, MCODEC_PROP_REGION,
                        MCODEC_PROP_COLOR_ID, MCODEC_PROP_BITS_PER_PIXEL})
      EXPECT_EQ(c.Set(id, size, 8), 3) << id;
    EXPECT_EQ(c.Set(0x7777, size, 8), 2);
    // A size request is two 32-bit values, so 4 bytes are too short.
    EXPECT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 4), 2);
    size[0] = size[1] = 1;
    ASSERT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
    int32_t output[2] = {};
    ASSERT_EQ(c.Get(MCODEC_PROP_OUTPUT_SIZE, output, 8), 0);
    // Compared with what Set wrote back and not with the request, since the component may choose
    // another size.
    EXPECT_EQ(output[0], size[0]);
    EXPECT_EQ(output[1], size[1]);
    uint32_t typeId = 0;
    EXPECT_EQ(c.funcs()->GetTypeID(c.object(), &typeId), 0);
    // The decoders share the upper 20 bits of their type id and differ in the low 12.
    EXPECT_EQ(typeId >> 12, 0x81001u);
    EXPECT_EQ(c.funcs()->GetTypeID(c.object(), nullptr), 2);
  }
}

TEST(DecoderComponents, ValuesTooShortForTheirAnswerAreRefused) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    ComponentObject c(f.creator);
    ASSERT_EQ(c.Init(f.file), 0);
    // Each of these answers takes 4 bytes. Offered 2, the component must refuse and not write a
    // part of the value or run over the end.
    for (uint32_t id : {MCODEC_PROP_ACCESS_CLASS, MCODEC_PROP_PALETTE_SIZE,
                        MCODEC_PROP_BITS_PER_PIXEL, MCODEC_PROP_COLOR_ID, MCODEC_PROP_ALPHA}) {
      uint8_t value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      EXPECT_EQ(c.Get(id, value, 2), 2) << id;
      EXPECT_EQ(value[2], 0xEE) << id;  // nothing written past the value
    }
  }
}

}  // namespace
}  // namespace portrix::test
