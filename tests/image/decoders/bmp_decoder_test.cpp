// The BMP decoder and its component on small files made here.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "decoder_harness.h"
#include "support/image_files.h"

namespace portrix::test {
namespace {

// A 4 x 2 picture at 8 bits: the stored rows 0 1 2 3 and 4 5 6 7, bottom row first.
BmpSpec Pal8() {
  // Size, depth and compression stay at the defaults of BmpSpec, so each case sets just the fields
  // it is about.
  BmpSpec s;
  // Entry i is the grey i * 0x101010, so entry 7 is 0x707070 and a decoded channel tells which
  // index it came from.
  for (uint32_t i = 0; i < 8; ++i) s.palette.push_back(i * 0x101010);
  s.coloursUsed = 8;
  s.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
  return s;
}

// Returns the full pitch, padding included. For four 8-bit pixels the pitch is 4, so a row
// compares exactly with four bytes.
Bytes Row(const Picture& p, int y) {
  return Bytes(p.native.begin() + y * p.pitch, p.native.begin() + y * p.pitch + p.pitch);
}

TEST(BmpDecoder, RowOrderFollowsTheToggleNotTheStorage) {
  // Both specs describe one picture. The negative height means that the top row is stored first,
  // so topDown holds 4 5 6 7 before 0 1 2 3.
  BmpSpec bottomUp = Pal8(), topDown = Pal8();
  topDown.height = -2;
  topDown.pixels = {4, 5, 6, 7, 0, 1, 2, 3};
  for (const BmpSpec& s : {bottomUp, topDown}) {
    // The false leaves the row order property alone, which shows what the component delivers by
    // itself.
    const Picture byDefault = Decode(MDecoder_BMPCreate, MakeBmp(s), {0, 0, false});
    ASSERT_EQ(byDefault.result, 0) << byDefault.stage;
    EXPECT_EQ(Row(byDefault, 0), (Bytes{0, 1, 2, 3}));  // the bottom row first
    const Picture toggled = Decode(MDecoder_BMPCreate, MakeBmp(s));
    EXPECT_EQ(Row(toggled, 0), (Bytes{4, 5, 6, 7}));
    EXPECT_EQ(Row(toggled, 1), (Bytes{0, 1, 2, 3}));
  }
}

TEST(BmpDecoder, RefusesLayoutsItDoesNotRead) {
  struct Case {
    const char* what;
    BmpSpec spec;
    MSTATUS result;
  };
  // Returns a changed copy of Pal8, so a case differs from a readable file just in the fields its
  // lambda touches.
  auto with = [](auto change) {
    BmpSpec s = Pal8();
    change(s);
    return s;
  };
  // The limits are tried just past their edge: 65536 is one above the largest 16-bit value, and 17
  // colours is one more than 4 bits can index. INT_MIN has its own case because its magnitude does
  // not fit an int32_t, so a plain negation would overflow. Compression 1 goes with 8 bits and 2
  // with 4 bits, hence the two swapped pairs.
  const Case cases[] = {
      {"bit count 0", with([](BmpSpec& s) { s.bits = 0; }), 3},
      {"bit count 3", with([](BmpSpec& s) { s.bits = 3; }), 3},
      {"bit count 200", with([](BmpSpec& s) { s.bits = 200; }), 3},
      {"width 0", with([](BmpSpec& s) { s.width = 0; }), 3},
      {"negative width", with([](BmpSpec& s) { s.width = -4; }), 3},
      {"width 65536", with([](BmpSpec& s) { s.width = 65536; }), 3},
      {"height INT_MIN", with([](BmpSpec& s) { s.height = INT_MIN; }), 3},
      {"height 65536", with([](BmpSpec& s) { s.height = 65536; }), 3},
      {"RLE8 at 4 bits", with([](BmpSpec& s) { s.bits = 4, s.compression = 1; }), 3},
      {"RLE4 at 8 bits", with([](BmpSpec& s) { s.compression = 2; }), 3},
      {"compression 4", with([](BmpSpec& s) { s.compression = 4; }), 3},
      {"17 colours at 4 bits", with([](BmpSpec& s) { s.bits = 4, s.coloursUsed = 17; }), 3},
      {"colours used at 24 bits", with([](BmpSpec& s) { s.bits = 24, s.coloursUsed = 2; }), 3},
      {"header size 64", with([](BmpSpec& s) { s.headerSize = 64; }), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stage is not compared, so a layout may be refused at any step of Decode as long as the
    // status is right.
    EXPECT_EQ(Decode(MDecoder_BMPCreate, MakeBmp(c.spec)).result, c.result);
  }
  Bytes notBmp = MakeBmp(Pal8());
  // The signature BM becomes BA.
  notBmp[1] = 'A';
  EXPECT_EQ(Decode(MDecoder_BMPCreate, notBmp).result, 3);
  // Short files answer 0x1006 and not the 3 of an unreadable layout. Forty bytes hold the 14-byte
  // file header and 26 of the info header's 40 bytes. With two bytes cut from the end, the headers
  // are whole and the last row is short.
  const Bytes whole = MakeBmp(Pal8());
  EXPECT_EQ(Decode(MDecoder_BMPCreate, Bytes(whole.begin(), whole.begin() + 40)).result, 0x1006);
  // A row that the file does not hold.
  EXPECT_EQ(Decode(MDecoder_BMPCreate, Bytes(whole.begin(), whole.end() - 2)).result, 0x1006);
}

TEST(BmpDecoder, BitFieldMasksComeFromTheirHeaderBytes) {
  struct Case {
    uint32_t headerSize, compression;
    std::vector<uint32_t> masks;
    uint32_t colourId;
  };
  // The masks pick the colour id: 5-6-5 gives 5, 5-5-5 gives 32 and 4-4-4 gives 17. Uncompressed
  // 16-bit files have no masks and count as 5-5-5. The header sizes vary because a 40-byte header
  // has its masks after it, while the longer ones have them inside.
  const Case cases[] = {
      {40, 3, {0xF800, 0x07E0, 0x001F}, 5},
      {108, 3, {0xF800, 0x07E0, 0x001F}, 5},
      {124, 3, {0x7C00, 0x03E0, 0x001F}, 32},
      {56, 3, {0x0F00, 0x00F0, 0x000F}, 17},
      {40, 0, {}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerSize);
    BmpSpec s;
    s.width = 2;
    s.height = 1;
    s.bits = 16;
    s.headerSize = c.headerSize;
    s.compression = c.compression;
    s.masks = c.masks;
    // Two little-endian words, 0xF81F and 0x07E0. Two pixels of 2 bytes fill the 4-byte row, so
    // there is no padding.
    s.pixels = {0x1F, 0xF8, 0xE0, 0x07};
    const Picture p = Decode(MDecoder_BMPCreate, MakeBmp(s));
    ASSERT_EQ(p.result, 0) << p.stage;
    EXPECT_EQ(p.colourId, c.colourId);
    // The row comes out as stored for each set of masks; they change the reported colour id, not
    // the bytes.
    EXPECT_EQ(Row(p, 0), (Bytes{0x1F, 0xF8, 0xE0, 0x07}));
  }
}

TEST(BmpDecoder, PalettesOfEachHeader) {
  // The 56-byte header's palette follows the whole header; the OS/2 header's entries are three
  // bytes and its rows follow them whatever the data offset says.
  for (uint32_t headerSize : {12u, 40u, 56u, 124u}) {
    SCOPED_TRACE(headerSize);
    BmpSpec s = Pal8();
    s.headerSize = headerSize;
    // The eight greys stay in front and zero entries fill the table up to 256, the size that a
    // colours-used count of 0 means at 8 bits.
    s.palette.resize(256, 0);
    s.coloursUsed = 0;
    Bytes file = MakeBmp(s);
    // Byte 10 is the low byte of the data offset. The rows begin at 14 + 12 + 256 * 3 = 794, or
    // 0x031A, and with the low byte cleared the offset would point to 768, inside the palette.
    if (headerSize == 12) file[10] = 0;  // a wrong data offset
    const Picture p = Decode(MDecoder_BMPCreate, file);
    ASSERT_EQ(p.result, 0) << p.stage;
    // Decode asks for the top row first by default, so the row stored first is row 1 here.
    EXPECT_EQ(Row(p, 1), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(p.rgba[4 * 3 + 0], 0x70);  // pixel 3 of the top row: entry 7
  }
  // Above 8 bits a colours-used count brings no palette.
  BmpSpec s;
  // Init is expected to take this count at 16 bits, whereas RefusesLayoutsItDoesNotRead expects 3
  // for a count at 24 bits.
  s.width = 2, s.height = 1, s.bits = 16, s.coloursUsed = 2560;
  s.pixels = {1, 2, 3, 4};
  // The component is used directly because a Picture does not keep the palette or its size.
  ComponentObject c(MDecoder_BMPCreate);
  ASSERT_EQ(c.Init(MakeBmp(s)), 0);
  // Starts at 1 so that the 0 checked below must have been written by the call.
  uint32_t bytes = 1;
  EXPECT_EQ(c.Get(MCODEC_PROP_PALETTE_SIZE, &bytes, 4), 0);
  EXPECT_EQ(bytes, 0u);
  // Colours used 0 at 4 bits gives 16 entries, and a small buffer takes only what fits.
  BmpSpec four = Pal8();
  four.bits = 4, four.coloursUsed = 0, four.palette.resize(16, 0);
  // Two pixels to a byte: 0x01 0x23 is the row 0 1 2 3, and two zero bytes pad it to four.
  four.pixels = {0x01, 0x23, 0, 0, 0x45, 0x67, 0, 0};
  ComponentObject d(MDecoder_BMPCreate);
  ASSERT_EQ(d.Init(MakeBmp(four)), 0);
  EXPECT_EQ(d.Get(MCODEC_PROP_PALETTE_SIZE, &bytes, 4), 0);
  EXPECT_EQ(bytes, 64u);
  uint8_t palette[12];
  std::memset(palette, 0xEE, sizeof(palette));
  // Six bytes take entry 0 and the first two bytes of entry 1. So byte 4 is the blue of entry 1,
  // 0x10, and byte 6 keeps its filler.
  EXPECT_EQ(d.Get(MCODEC_PROP_PALETTE, palette, 6), 0);
  EXPECT_EQ(palette[4], 0x10);
  EXPECT_EQ(palette[6], 0xEE);
}

// Wraps run-length codes in a BMP file; the codes go in as given, without padding or an added end
// code. Compression 1 gets 8 bits and 256 entries, anything else 4 bits and 16. The palette is all
// zero, so check the native indices, not the colours.
Bytes RleFile(uint32_t compression, int32_t width, int32_t height, const Bytes& codes) {
  BmpSpec s;
  s.width = width, s.height = height, s.compression = compression;
  s.bits = compression == 1 ? 8 : 4;
  s.palette.assign(compression == 1 ? 256 : 16, 0);
  s.pixels = codes;
  return MakeBmp(s);
}

TEST(BmpDecoder, RunLengthCodes) {
  struct Case {
    const char* what;
    uint32_t compression;
    Bytes codes;
    std::vector<Bytes> rows;  // bottom row first
    MSTATUS result;
  };
  // In the delta case the run ends at column 3 and 0 2 2 1 moves two right and one row on, so the
  // 7s land in columns 5 and 6. An absolute run of odd length carries a filler byte, which must
  // not be drawn. Codes past the last row are dropped without an error, and a missing end code is
  // accepted, but an absolute run that promises 5 bytes and holds 2 gives 3. A 4-bit run
  // alternates its two nibbles: 5 of 0xAB is A B A B A.
  const Case cases[] = {
      {"run then end", 1, {3, 5, 0, 0, 0, 1}, {{5, 5, 5, 0, 0, 0, 0, 0}, Bytes(8, 0)}, 0},
      {"delta to the next row",
       1,
       {3, 5, 0, 2, 2, 1, 2, 7, 0, 1},
       {{5, 5, 5, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 7, 7, 0}},
       0},
      {"absolute run with filler",
       1,
       {0, 3, 1, 2, 3, 0, 0, 1},
       {{1, 2, 3, 0, 0, 0, 0, 0}, Bytes(8, 0)},
       0},
      {"end of lines past the last row",
       1,
       {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 0, 0, 0, 2, 0, 9},
       {{1, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0}},
       0},
      {"delta past the last row",
       1,
       {1, 4, 0, 2, 0, 200, 1, 9},
       {{4, 0, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)},
       0},
      {"no end code", 1, {2, 6}, {{6, 6, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)}, 0},
      {"truncated absolute run", 1, {0, 5, 1, 2}, {}, 3},
      {"4-bit run", 2, {5, 0xAB, 0, 1}, {{0xAB, 0xAB, 0xA0, 0}, Bytes(4, 0)}, 0},
      {"4-bit absolute run", 2, {0, 3, 0x12, 0x30, 0, 1}, {{0x12, 0x30, 0, 0}, Bytes(4, 0)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the toggle, row 0 of the picture is the first coded row, which matches the order of
    // the expected rows.
    const Picture p =
        Decode(MDecoder_BMPCreate, RleFile(c.compression, 8, 2, c.codes), {0, 0, false});
    ASSERT_EQ(p.result, c.result) << p.stage;
    // The truncated case lists no rows, so after its status nothing more is compared.
    for (size_t y = 0; y < c.rows.size(); ++y)
      EXPECT_EQ(
          Bytes(p.native.begin() + y * p.pitch, p.native.begin() + y * p.pitch + c.rows[y].size()),
          c.rows[y])
          << y;
  }
  // A long run-length row is read through refills, with no cap on its length.
  Bytes longRow;
  // Each group is an absolute run of four pixels in six bytes, even and so without filler: 4000
  // groups give 16000 pixels from 24000 bytes.
  for (int i = 0; i < 4000; ++i) longRow.insert(longRow.end(), {0, 4, 1, 2, 3, 4});
  longRow.insert(longRow.end(), {0, 1});
  const Picture wide = Decode(MDecoder_BMPCreate, RleFile(1, 16000, 1, longRow));
  ASSERT_EQ(wide.result, 0) << wide.stage;
  // The last pixel closes the last group of 1 2 3 4, so a lost or repeated byte on the way would
  // show here.
  EXPECT_EQ(wide.native[15999], 4);
}

TEST(BmpDecoder, ReducedOutputSamplesEveryDepth) {
  // 8 x 2 pictures whose pixel i holds i (palette depths) or i in each byte.
  for (uint16_t bits : {1, 2, 4, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    BmpSpec s;
    s.width = 8, s.height = 2, s.bits = bits;
    if (bits <= 8) s.palette.assign(1u << bits, 0);
    // Rows are rounded up to 4 bytes: 8 pixels take 4 bytes at 1 bit and 24 at 24 bits.
    const uint32_t rowBytes = (bits * 8 + 31) / 32 * 4;
    s.pixels.assign(rowBytes * 2, 0);
    const uint32_t mask = bits < 8 ? (1u << bits) - 1 : 255;
    for (int y = 0; y < 2; ++y) {
      for (uint32_t i = 0; i < 8; ++i) {
        if (bits < 8) {
          // The leftmost pixel sits in the highest bits. At 2 bits, pixel 5 is in byte 10 / 8 = 1,
          // shifted left by 8 - 2 - 10 % 8 = 4.
          s.pixels[y * rowBytes + i * bits / 8] |= uint8_t((i & mask) << (8 - bits - i * bits % 8));
        } else {
          for (uint32_t b = 0; b < bits / 8u; ++b)
            s.pixels[y * rowBytes + i * bits / 8 + b] = uint8_t(i);
        }
      }
    }
    // Half size each way. Both stored rows are alike, so it does not matter which of them is
    // sampled.
    const Picture p = Decode(MDecoder_BMPCreate, MakeBmp(s), {4, 1});
    ASSERT_EQ(p.result, 0) << p.stage;
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 1);
    for (uint32_t j = 0; j < 4; ++j) {
      // Undoes the packing above: the shift binds tighter than the mask, so the pixel moves down
      // first and its neighbours are cut off after.
      const uint32_t v = bits < 8 ? p.native[j * bits / 8] >> (8 - bits - j * bits % 8) & mask
                                  : p.native[j * bits / 8];
      // Output pixel j is source column 2j, so at 2 bits j = 3 gives 6 & 3 = 2. At 1 bit the
      // sampled columns are all 0, where a plain copy of the first four would give 0 1 0 1.
      EXPECT_EQ(v, (2 * j) & mask) << j;
    }
  }
}

TEST(BmpComponent, OutputSizeRequests) {
  struct Case {
    int32_t width, height, requestW, requestH, outW, outH;
  };
  // The picture shrinks into the requested box and keeps its proportions: 400 x 300 into 100 x 100
  // is a quarter, 100 x 75. It is not enlarged, and a zero or negative side means full size. For 1
  // x 1 the height would be 0.75, and it is held at 1.
  const Case cases[] = {{400, 300, 100, 100, 100, 75}, {300, 400, 100, 100, 75, 100},
                        {400, 300, 0, 0, 400, 300},    {400, 300, 500, 500, 400, 300},
                        {400, 300, -5, 100, 400, 300}, {400, 300, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    BmpSpec s;
    s.width = c.width, s.height = c.height, s.bits = 1;
    s.palette.assign(2, 0);
    // At 1 bit a row of 400 pixels takes (400 + 31) / 32 * 4 = 52 bytes.
    s.pixels.assign((c.width + 31) / 32 * 4 * c.height, 0);
    ComponentObject component(MDecoder_BMPCreate);
    ASSERT_EQ(component.Init(MakeBmp(s)), 0);
    // The request goes in and the size chosen comes back through the same array.
    int32_t size[2] = {c.requestW, c.requestH};
    EXPECT_EQ(component.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
    EXPECT_EQ(size[0], c.outW);
    EXPECT_EQ(size[1], c.outH);
  }
}

TEST(BmpComponent, SettingsEndWithTheFirstRowAndPitchesAreHonoured) {
  ComponentObject c(MDecoder_BMPCreate);
  BmpSpec s = Pal8();
  ASSERT_EQ(c.Init(MakeBmp(s)), 0);
  // Back to full size after a reduction: the whole picture, not the reduced sampling.
  int32_t size[2] = {2, 1};
  ASSERT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
  // Zeros ask for the full size again, and the call must replace them with 4 x 2.
  size[0] = size[1] = 0;
  ASSERT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
  EXPECT_EQ(size[0], 4);
  uint8_t rows[2 * 16];
  std::memset(rows, 0xEE, sizeof(rows));
  uint32_t first = 9, count = 2;
  // Four pixels need 4 bytes. The refusal must not use up any rows, nor change count, which the
  // next call passes on as its request.
  EXPECT_EQ(c.Rows(rows, 3, &first, &count), 2);  // a pitch below the row length
  EXPECT_EQ(c.Rows(rows, 16, &first, &count), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 2u);
  // Nothing toggled the order here, so the bottom row comes first, and the second row starts one
  // pitch of 16 later.
  EXPECT_EQ(Bytes(rows, rows + 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(Bytes(rows + 16, rows + 20), (Bytes{4, 5, 6, 7}));
  EXPECT_EQ(rows[8], 0xEE);  // beyond the row, inside the pitch
  size[0] = size[1] = 2;
  // Once rows have been delivered, a change of size answers 5.
  EXPECT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 5);
  count = 1;
  // Running out of rows is not an error: the status stays 0 and a count of 0 marks the end.
  EXPECT_EQ(c.Rows(rows, 16, &first, &count), 0);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace portrix::test
