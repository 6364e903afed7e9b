// The line converters: channel arithmetic, packed sources, palettes, transparency, fill mode
// and icon masks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/toolkit/line_convert.h"

namespace {

using portrix::ConversionKey;

// Runs single rows through the line converters and compares the output bytes with values worked
// out by hand. Each case builds a context for one source and destination key, sets options
// straight on its ctx member, then converts with Row; the destructor releases the context. Where a
// palette is used with transparency, the options are set before MdSetPallette and the row is
// converted last. The last test covers keys that are refused and the MdConvertRGB call that needs
// no context.
struct Context {
  explicit Context(uint32_t src, uint32_t dst) {
    EXPECT_EQ(MdInitConvert(ConversionKey(src, dst), &ctx), 0u) << src << "->" << dst;
  }
  ~Context() { MdUninitConvert(ctx); }
  std::vector<uint8_t> Row(std::vector<uint8_t> src, int32_t width, size_t dstBytes,
                           uint8_t fill = 0) {
    // The output starts out filled with a known byte, so a pixel the converter skips can be told
    // from one it wrote as zero.
    std::vector<uint8_t> dst(dstBytes, fill);
    MdConvertLine(src.data(), dst.data(), width, ctx);
    return dst;
  }
  MD_CONVERT_CTX* ctx = nullptr;
};

uint32_t Word(const std::vector<uint8_t>& v, size_t i = 0) {
  // Joins the two bytes of 16-bit pixel i, low byte first: {0x1F, 0x00} gives 0x001F.
  return v[2 * i] | (v[2 * i + 1] << 8);
}

TEST(LineConvert, ChannelArithmetic) {
  // White in 5-6-5 widens by shifting only: 31 << 3 is 248 and 63 << 2 is 252, so the low bits
  // stay zero and 255 is not reached.
  EXPECT_EQ(Context(5, 1).Row({0xFF, 0xFF}, 1, 3), (std::vector<uint8_t>{248, 252, 248}));
  EXPECT_EQ(Word(Context(1, 5).Row({255, 255, 255}, 1, 2)), 0xFFFFu);
  EXPECT_EQ(Word(Context(1, 5).Row({0xF8, 0, 0}, 1, 2)), 0xF800u);  // red in the high bits
  EXPECT_EQ(Context(27, 1).Row({0x40}, 1, 3), (std::vector<uint8_t>{85, 85, 85}));
  // The top pair 01 is grey 85, then 85 >> 3 = 10 and 85 >> 2 = 21, packed as 10, 21, 10.
  EXPECT_EQ(Word(Context(27, 5).Row({0x40}, 1, 2)), 0x52AAu);
  EXPECT_EQ(Context(28, 1).Row({0xF0}, 1, 3), (std::vector<uint8_t>{240, 240, 240}));
  // Nibble 15 becomes 240, which packs as 30, 60, 30.
  EXPECT_EQ(Word(Context(28, 5).Row({0xF0}, 1, 2)), 0xF79Eu);
  // The same source byte as for key 27, but the result unpacks to 8, 16, 8, a darker grey than the
  // 85 used there.
  EXPECT_EQ(Word(Context(23, 5).Row({0x40}, 1, 2)), 0x4208u);  // built-in 2-bit palette
  // Five bits of green fill six by a shift, 31 to 62, so the lowest green bit stays clear and
  // white is 0xFFDF.
  EXPECT_EQ(Word(Context(32, 5).Row({0xFF, 0x7F}, 1, 2)), 0xFFDFu);
  EXPECT_EQ(Word(Context(33, 6).Row({0xFF, 0x0F}, 1, 2)), 0xF79Eu);
  // Keys that exchange red and blue: a 4-4-4 red of 0x00F and an A, B, G, R red pixel.
  EXPECT_EQ(Context(33, 1).Row({0x0F, 0x00}, 1, 3), (std::vector<uint8_t>{0, 0, 240}));
  EXPECT_EQ(Context(34, 37).Row({9, 0, 0, 200}, 1, 4), (std::vector<uint8_t>{200, 0, 0, 9}));
  EXPECT_EQ(Context(1, 29).Row({255, 255, 255}, 1, 1)[0], 255);
  // The 5-6-5 white widens to 248, 252, 248 first, so its grey lies between these and not at 255.
  EXPECT_EQ(Context(5, 29).Row({0xFF, 0xFF}, 1, 1)[0], 250);
}

TEST(LineConvert, PackedSourcesReadOnlyTheirPixels) {
  // Width 6 at 2 bits: pixels 4 and 5 are the top pairs of byte 1; its low bits are not read.
  Context c(27, 1);
  // 0x1B holds the pairs 0, 1, 2, 3 from the top down, and 0xE5 begins with 3, 2; a level is the
  // pair times 85.
  const std::vector<uint8_t> out = c.Row({0x1B, 0xE5}, 6, 18);
  const uint8_t levels[6] = {0, 85, 170, 255, 255, 170};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[3 * i], levels[i]) << i;
  // Width 3 at 4 bits: pixel 2 is the high nibble of byte 1.
  EXPECT_EQ(Context(28, 1).Row({0x12, 0x3F}, 3, 9)[6], 0x30);
}

TEST(LineConvert, BlendOntoWhite) {
  struct Case {
    uint8_t mode, alpha, colour, want;
  };
  // The mode names the alpha that counts as opaque. With 255, alpha 0 gives white and alpha 255
  // the colour; with 0 the two ends change places. At alpha 128, colour 200 moves about half way
  // to 255 and gives 227.
  const Case cases[] = {{255, 0, 0, 255}, {255, 128, 0, 127}, {255, 255, 9, 9},  {0, 0, 9, 9},
                        {0, 255, 0, 255}, {0, 128, 0, 127},   {0, 128, 200, 227}};
  for (const Case& k : cases) {
    Context c(36, 1);
    MdSetbTransColorPng(c.ctx, 1);
    MdSetTransColor(c.ctx, k.mode);
    EXPECT_EQ(c.Row({k.colour, k.colour, k.colour, k.alpha}, 1, 3)[0], k.want)
        << int(k.mode) << " " << int(k.alpha);
  }
  Context plain(37, 5);
  EXPECT_EQ(Word(plain.Row({0, 0, 0, 0}, 1, 2)), 0u);  // alpha ignored without transparency
}

TEST(LineConvert, PaletteAlphaAndTransparency) {
  // A 4-bit GIF palette with transparent index 3.
  std::vector<uint8_t> palette(64);
  // The fourth byte of each entry is 7, a value that would show up in the output if it were taken
  // as alpha.
  for (int i = 0; i < 16; ++i)
    palette[4 * i] = static_cast<uint8_t>(10 * i), palette[4 * i + 3] = 7;
  {
    Context c(24, 37);
    MdSetbTransColorGif(c.ctx, 1);
    MdSetdwTransColorGif(c.ctx, 3);
    ASSERT_EQ(MdSetPallette(c.ctx, palette.data(), nullptr), 0u);
    // The high nibble is the first pixel: index 2 gives its colour with alpha 255, and index 3
    // turns into opaque white because transparency is not kept here.
    EXPECT_EQ(c.Row({0x23}, 2, 8), (std::vector<uint8_t>{20, 0, 0, 255, 255, 255, 255, 255}));
  }
  {
    Context c(24, 37);
    MdSetbTransColorGif(c.ctx, 1);
    MdSetbSupportTransparency(c.ctx, 1);
    MdSetdwTransColorGif(c.ctx, 3);
    ASSERT_EQ(MdSetPallette(c.ctx, palette.data(), nullptr), 0u);
    // With transparency kept, index 3 retains its own colour 30 and only its alpha drops to 0.
    EXPECT_EQ(c.Row({0x30}, 1, 4), (std::vector<uint8_t>{30, 0, 0, 0}));
  }
  {
    // A PNG palette blended onto white when transparency is not kept.
    std::vector<uint8_t> png(1024);
    png[3] = 128;                           // entry 0: black at half opacity
    png[4] = 10, png[5] = 20, png[6] = 30;  // entry 1: fully transparent
    Context c(25, 1);
    MdSetbTransColorPng(c.ctx, 1);
    ASSERT_EQ(MdSetPallette(c.ctx, png.data(), nullptr), 0u);
    EXPECT_EQ(c.Row({0, 1}, 2, 6), (std::vector<uint8_t>{127, 127, 127, 255, 255, 255}));
  }
  {
    Context c(25, 36);
    std::vector<uint8_t> two(1024);
    two[3] = 255;
    MdSetbTransColorPng(c.ctx, 1);
    MdSetbSupportTransparency(c.ctx, 1);
    // These arguments turn the written alpha round: entry 0, stored as 255, comes out as 0, and
    // entry 1, stored as 0, comes out as 255.
    MdSetAlpha(c.ctx, 1, 0);
    ASSERT_EQ(MdSetPallette(c.ctx, two.data(), nullptr), 0u);
    EXPECT_EQ(c.Row({0, 1}, 2, 8)[3], 0);
    EXPECT_EQ(c.Row({0, 1}, 2, 8)[7], 255);
  }
}

TEST(LineConvert, BackgroundOnlyOnTransparentPngEntries) {
  std::vector<uint8_t> png(1024);
  png[0] = 10, png[3] = 255;  // entry 0 opaque
  png[4] = 20, png[7] = 0;    // entry 1 transparent
  Context c(25, 37);
  MdSetbTransColorPng(c.ctx, 1);
  MdSetbSupportTransparency(c.ctx, 1);
  MdSetBackGroundColor(c.ctx, 0x00030201);
  MdSetTransColor(c.ctx, 9);
  ASSERT_EQ(MdSetPallette(c.ctx, png.data(), nullptr), 0u);
  // The background word is laid out low byte first, 1, 2, 3, and the 9 set by MdSetTransColor
  // becomes its alpha. The opaque entry keeps its colour and 255.
  EXPECT_EQ(c.Row({0, 1}, 2, 8), (std::vector<uint8_t>{10, 0, 0, 255, 1, 2, 3, 9}));
}

TEST(LineConvert, FillModeAndIcons) {
  std::vector<uint8_t> palette(1024, 0);
  palette[12] = 0xFF;  // entry 3: blue
  Context c(25, 5);
  ASSERT_EQ(MdSetPallette(c.ctx, palette.data(), nullptr), 0u);
  EXPECT_EQ(MdSetFillMode(c.ctx, 0), 2u);
  ASSERT_EQ(MdSetFillMode(c.ctx, 1), 0u);
  // Index 0 counts as empty in fill mode, so the outer pixels keep the 0xAA bytes and only the
  // middle one is written.
  const std::vector<uint8_t> out = c.Row({0, 3, 0}, 3, 6, 0xAA);
  EXPECT_EQ(Word(out, 0), 0xAAAAu);
  EXPECT_EQ(Word(out, 1), 0x001Fu);
  EXPECT_EQ(Word(out, 2), 0xAAAAu);

  Context noMask(5, 1);
  // A 5-6-5 source has neither an index nor an alpha to mark a pixel as empty, and the mode is
  // refused with 3.
  EXPECT_EQ(MdSetFillMode(noMask.ctx, 1), 3u);

  // Opaque black stays a pixel in fill mode; only all four zero bytes are empty.
  Context rgba(37, 1);
  MdSetbTransColorPng(rgba.ctx, 1);
  MdSetTransColor(rgba.ctx, 255);
  ASSERT_EQ(MdSetFillMode(rgba.ctx, 1), 0u);
  EXPECT_EQ(rgba.Row({0, 0, 0, 255, 0, 0, 0, 0}, 2, 6, 0xAA),
            (std::vector<uint8_t>{0, 0, 0, 0xAA, 0xAA, 0xAA}));

  Context icon(2, 37);
  MdSetbICOTransColor(icon.ctx, 1);
  // Mask bits run from the top: 0x80 marks pixel 0, which gets alpha 0, while pixel 1 gets 255.
  // The colour bytes are copied for both.
  std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6}, mask = {0x80}, dst(8);
  MdConvertLine_ICO(src.data(), mask.data(), dst.data(), 2, icon.ctx);
  EXPECT_EQ(dst, (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 255}));
}

TEST(LineConvert, UnsupportedKeys) {
  MD_CONVERT_CTX* ctx = nullptr;
  EXPECT_EQ(MdInitConvert(ConversionKey(3, 29), &ctx), 3u);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(MdInitConvert(ConversionKey(5, 36), &ctx), 3u);
  uint8_t src[3] = {1, 2, 3}, dst[3] = {};
  EXPECT_EQ(MdConvertRGB(src, dst, 1, 2, 1), 0u);
  // Keys 1 and 2 differ in the order of red and blue, so the third source byte arrives first.
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(MdConvertRGB(src, dst, 25, 1, 1), 3u);
}

}  // namespace
