// The PNG decoder and its component on small files written by libpng here.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder_harness.h"
#include "support/image_files.h"

namespace portrix::test {
namespace {

// Has libpng write small PNG files from a PngSpec and checks the layout, palette, resolution, size
// and rows the decoder reports for them. Rgb16 and Gradient supply pictures whose samples follow
// from their position, so expected bytes can be worked out by hand. Decode covers whole pictures;
// ComponentObject is used where the order of calls matters, with the output size set before the
// first row is read. In Rgb16 each sample is stored high byte first, i * 10 and then 0x55, so a
// low byte that slips through stands out.
PngSpec Rgb16() {
  PngSpec s;
  s.width = 3, s.height = 2, s.colourType = 2, s.depth = 16;
  for (uint32_t i = 0; i < 18; ++i) {
    s.rows.push_back(uint8_t(i * 10));
    s.rows.push_back(0x55);
  }
  return s;
}

TEST(PngDecoder, NativeLayouts) {
  struct Case {
    const char* what;
    PngSpec spec;
    uint32_t bits, colourId, alpha;
  };
  PngSpec greyAlpha;
  greyAlpha.colourType = 4, greyAlpha.depth = 16;
  PngSpec palette;
  palette.colourType = 3, palette.depth = 4, palette.palette = {0x112233, 0x445566, 0x778899};
  palette.transparency = {10, 20, 30};
  PngSpec grey2;
  grey2.colourType = 0, grey2.depth = 2;
  PngSpec rgba;
  rgba.colourType = 6;
  PngSpec keyed;
  // For an RGB image the transparency is one colour of three 16-bit samples, here 1, 2, 3; for the
  // palette image above it is one alpha per entry.
  keyed.colourType = 2, keyed.transparency = {0, 1, 0, 2, 0, 3};
  // Dropping the low bytes halves 16-bit layouts: RGB goes from 48 to 24 bits, grey with alpha
  // from 32 to 16. Depths below 8 stay packed. A colour key sets the alpha flag but adds no
  // channel, so that image keeps 24 bits and the colour id of plain RGB.
  const Case cases[] = {
      {"RGB at 16 bits", Rgb16(), 24, 2, 0},
      {"grey and alpha at 16 bits", greyAlpha, 16, 30, 1},
      {"palette at 4 bits", palette, 4, 24, 1},
      {"grey at 2 bits", grey2, 2, 27, 0},
      {"RGBA", rgba, 32, 37, 1},
      {"RGB with a colour key", keyed, 24, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComponentObject component(MDecoder_PNGCreate);
    ASSERT_EQ(component.Init(MakePng(c.spec)), 0);
    // The starting values are ones no case expects, so a property left unwritten fails.
    uint32_t bits = 0, id = 0, alpha = 9;
    EXPECT_EQ(component.Get(MCODEC_PROP_BITS_PER_PIXEL, &bits, 4), 0);
    EXPECT_EQ(component.Get(MCODEC_PROP_COLOR_ID, &id, 4), 0);
    EXPECT_EQ(component.Get(MCODEC_PROP_ALPHA, &alpha, 4), 0);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(id, c.colourId);
    EXPECT_EQ(alpha, c.alpha);
  }
  // 16-bit samples are cut to their high bytes and come blue first.
  const Picture p = Decode(MDecoder_PNGCreate, MakePng(Rgb16()));
  ASSERT_EQ(p.result, 0) << p.stage;
  // The first pixel is red 0, green 10, blue 20.
  EXPECT_EQ((Bytes{p.native[0], p.native[1], p.native[2]}), (Bytes{20, 10, 0}));
}

TEST(PngDecoder, PaletteAlphasComeOnlyFromAPaletteImage) {
  PngSpec palette;
  palette.colourType = 3, palette.depth = 8;
  palette.palette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  palette.transparency = {10, 20, 30};
  ComponentObject c(MDecoder_PNGCreate);
  ASSERT_EQ(c.Init(MakePng(palette)), 0);
  uint32_t bytes = 0;
  ASSERT_EQ(c.Get(MCODEC_PROP_PALETTE_SIZE, &bytes, 4), 0);
  // Four entries of 4 bytes each: blue, green, red, alpha. Only three alphas are given, so the
  // fourth entry must come out opaque, 255.
  ASSERT_EQ(bytes, 16u);
  uint8_t entries[20];
  std::memset(entries, 0xEE, sizeof(entries));
  ASSERT_EQ(c.Get(MCODEC_PROP_PALETTE, entries, 16), 0);
  EXPECT_EQ((Bytes(entries, entries + 16)), (Bytes{0x33, 0x22, 0x11, 10, 0x66, 0x55, 0x44, 20, 0x99,
                                                   0x88, 0x77, 30, 0xCC, 0xBB, 0xAA, 255}));
  // A smaller value takes only what fits.
  std::memset(entries, 0xEE, sizeof(entries));
  // Six bytes end inside the second entry, after its blue 0x66 and green 0x55.
  ASSERT_EQ(c.Get(MCODEC_PROP_PALETTE, entries, 6), 0);
  EXPECT_EQ(entries[5], 0x55);
  EXPECT_EQ(entries[6], 0xEE);
  // An RGB image with a suggested palette and a colour key: the key is no palette alpha.
  PngSpec keyed;
  keyed.colourType = 2, keyed.palette = {0x010203, 0x040506};
  // Taken for palette alphas, these bytes would give entries 0 and 1 the alphas 0 and 1 instead of
  // 255.
  keyed.transparency = {0, 1, 0, 2, 0, 3};
  ComponentObject d(MDecoder_PNGCreate);
  ASSERT_EQ(d.Init(MakePng(keyed)), 0);
  ASSERT_EQ(d.Get(MCODEC_PROP_PALETTE, entries, 8), 0);
  EXPECT_EQ(entries[3], 255);
  EXPECT_EQ(entries[7], 255);
}

TEST(PngDecoder, ResolutionInTheInfoHeader) {
  for (uint32_t perMetre : {0u, 2835u}) {
    PngSpec s;
    s.pixelsPerMetre = perMetre;
    ComponentObject c(MDecoder_PNGCreate);
    ASSERT_EQ(c.Init(MakePng(s)), 0);
    // Ten 32-bit fields make the 40 bytes that the header states as its own size in field 0. Field
    // 6 is the horizontal resolution in pixels per metre.
    int32_t header[10] = {};
    ASSERT_EQ(c.Get(0x1204, header, 40), 0);
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[6], int32_t(perMetre));
  }
}

// A picture whose pixels say where they are, to check sampling and interlacing.
PngSpec Gradient(uint32_t width, uint32_t height, bool interlaced, int colourType, int depth) {
  PngSpec s;
  s.width = width, s.height = height, s.interlaced = interlaced;
  s.colourType = colourType, s.depth = depth;
  // The colours can all be black because the tests compare indices, but each index the depth
  // allows needs an entry.
  if (colourType == 3) s.palette.assign(1u << depth, 0);
  const uint32_t rowBytes = PngRowBytes(s);
  // Zeroed first, since pixels below 8 bits are merged into their byte with OR.
  s.rows.assign(size_t(rowBytes) * height, 0);
  const uint32_t channels = colourType == 2 ? 3 : 1;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Kept within the depth: at 4 bits, x = 2 and y = 1 give 17 & 15 = 1.
      const uint32_t v = (x * 7 + y * 3) & ((1u << (depth < 8 ? depth : 8)) - 1);
      if (depth < 8) {
        // The leftmost pixel takes the highest bits. At depth 2, x = 5 falls in byte 10 / 8 = 1
        // and is shifted by 8 - 2 - 10 % 8 = 4, into bits 5 and 4.
        s.rows[y * rowBytes + x * depth / 8] |= uint8_t(v << (8 - depth - x * depth % 8));
      } else {
        for (uint32_t k = 0; k < channels; ++k)
          s.rows[y * rowBytes + x * channels + k] = uint8_t(v + k);
      }
    }
  }
  return s;
}

TEST(PngDecoder, InterlacedEqualsPlainAlsoReduced) {
  // Below 8 bits several pixels share a byte, so merging passes and skipping pixels both have to
  // work on single bits. Depth 8 is the simple case beside them.
  for (int depth : {1, 2, 4, 8}) {
    for (const DecodeOptions& options :
         {DecodeOptions{}, DecodeOptions{7, 5}, DecodeOptions{3, 3}}) {
      SCOPED_TRACE(depth);
      SCOPED_TRACE(options.width);
      const Picture plain =
          Decode(MDecoder_PNGCreate, MakePng(Gradient(13, 11, false, 3, depth)), options);
      const Picture interlaced =
          Decode(MDecoder_PNGCreate, MakePng(Gradient(13, 11, true, 3, depth)), options);
      ASSERT_EQ(plain.result, 0) << plain.stage;
      ASSERT_EQ(interlaced.result, 0) << interlaced.stage;
      EXPECT_EQ(plain.native, interlaced.native);
    }
  }
  // Unscaled, an interlaced image takes seven passes over every row.
  ComponentObject c(MDecoder_PNGCreate);
  ASSERT_EQ(c.Init(MakePng(Gradient(5, 3, true, 2, 8))), 0);
  uint32_t passes = 0;
  ASSERT_EQ(c.Get(0x1401, &passes, 4), 0);
  EXPECT_EQ(passes, 7u);
  uint8_t row[16];
  uint32_t calls = 0, first = 0, count = 1;
  // Each pass delivers rows 0, 1, 2 again, which makes 7 x 3 = 21 calls. That includes the third
  // pass, which starts at row 4 and so has no pixels in a picture three rows high. The loop ends
  // when a call fails or returns no row.
  while (c.Rows(row, 16, &first, &count) == 0 && count == 1) {
    EXPECT_EQ(first, calls % 3);
    ++calls;
  }
  EXPECT_EQ(calls, 21u);
}

TEST(PngDecoder, ReducedOutputSize) {
  ComponentObject c(MDecoder_PNGCreate);
  ASSERT_EQ(c.Init(MakePng(Gradient(400, 200, false, 2, 8))), 0);
  int32_t size[2] = {100, 100};
  // The ratios are 100 / 400 = 0.25 and 100 / 200 = 0.5. The smaller one applies to both sides,
  // giving 100 x 50, and is written back into size.
  ASSERT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
  EXPECT_EQ(size[0], 100);
  EXPECT_EQ(size[1], 50);
  uint8_t row[400];
  uint32_t first = 7, count = 1;
  // One output pixel stands for a step of four source pixels. Source pixel 4 has v = 4 * 7 = 28,
  // so red 28, green 29 and blue 30, stored blue first.
  ASSERT_EQ(c.Rows(row, 400, &first, &count), 0);
  ASSERT_EQ(count, 1u);
  // Output pixel 1 is source pixel 4 of row 0, red last.
  EXPECT_EQ((Bytes{row[3], row[4], row[5]}), (Bytes{30, 29, 28}));
  // Settings end with the first row; requests of 0 or less meant the full size before it.
  EXPECT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 5);
  // A fresh component is needed because the first one has already delivered a row and refuses new
  // sizes with 5.
  ComponentObject d(MDecoder_PNGCreate);
  ASSERT_EQ(d.Init(MakePng(Gradient(400, 200, false, 2, 8))), 0);
  for (int32_t request : {0, -1}) {
    size[0] = request, size[1] = 10;
    ASSERT_EQ(d.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
    EXPECT_EQ(size[0], 400);
    EXPECT_EQ(size[1], 200);
  }
}

TEST(PngDecoder, TruncatedAndCorruptFiles) {
  const Bytes file = MakePng(Gradient(64, 64, false, 2, 8));
  // The lengths fall before and inside the signature, right after it, inside the header chunk and
  // in the picture data. The last one removes the 12-byte end chunk and the 8 bytes before it. Any
  // error code will do here.
  for (size_t keep :
       {size_t(0), size_t(3), size_t(8), size_t(30), file.size() / 2, file.size() - 20}) {
    SCOPED_TRACE(keep);
    const Picture p = Decode(MDecoder_PNGCreate, Bytes(file.begin(), file.begin() + long(keep)));
    EXPECT_NE(p.result, 0);
  }
  const Picture whole = Decode(MDecoder_PNGCreate, file);
  EXPECT_EQ(whole.result, 0) << whole.stage;
  Bytes notPng = file;
  notPng[1] = 'X';
  EXPECT_EQ(Decode(MDecoder_PNGCreate, notPng).result, 3);
  // A chunk before the header chunk, holding a size far from the picture's.
  Bytes early = file;
  const Bytes chunk = {0, 0, 0, 13, 'g', 'I', 'H', 'D', 0x59, 0x54, 0, 0, 0x20,
                       0, 0, 0, 8,  6,   0,   0,   0,   1,    2,    3, 4};
  // Offset 8 is directly behind the signature, where the header chunk has to come first.
  early.insert(early.begin() + 8, chunk.begin(), chunk.end());
  EXPECT_EQ(Decode(MDecoder_PNGCreate, early).result, 3);
  // Destroying after a failed row, and after rows left unread, is safe.
  ComponentObject c(MDecoder_PNGCreate);
  // Init succeeds because the header is complete in the first half; the missing data is noticed
  // only when rows are read.
  ASSERT_EQ(c.Init(Bytes(file.begin(), file.begin() + long(file.size() / 2))), 0);
  uint8_t row[256];
  uint32_t first = 0, count = 1;
  MSTATUS r = 0;
  // 64 is the picture's height, so the loop covers every row at most once and stops at the first
  // failure.
  for (int i = 0; i < 64 && r == 0; ++i) r = c.Rows(row, 256, &first, &count);
  EXPECT_EQ(r, 1);
  // Room for one row is offered again, as the failed call may have changed count. The component
  // must repeat its error and not report a normal end.
  count = 1;
  EXPECT_EQ(c.Rows(row, 256, &first, &count), 1);
}

}  // namespace
}  // namespace portrix::test
