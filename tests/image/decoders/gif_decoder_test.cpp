// The GIF decoder and its component on small files made here.
#include <gtest/gtest.h>

#include <cstring>

#include "decoder_harness.h"
#include "support/image_files.h"

namespace portrix::test {
namespace {

// Builds small GIF files in memory and checks what the decoder gives back for them, mostly with
// the four-colour table below: red, green, blue, white at indices 0 to 3. Decode takes a file
// through to a finished Picture, where native holds colour indices by rows of pitch bytes and rgba
// the colours looked up. ComponentObject drives the component step by step: Init, then Set and Get
// for properties, then Rows, whose count is the room offered going in and the rows delivered
// coming out. Result 0 is success.
const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Values count up and wrap, so Indices(6, 4) is 0, 1, 2, 3, 0, 1. In a frame one pixel wide, row y
// then holds y % 4.
Bytes Indices(int count, int modulo) {
  Bytes b;
  for (int i = 0; i < count; ++i) b.push_back(uint8_t(i % modulo));
  return b;
}

GifFrame Frame(uint16_t width, uint16_t height, const Bytes& pixels) {
  GifFrame f;
  f.width = width, f.height = height, f.pixels = pixels;
  return f;
}

TEST(GifDecoder, DecodesFramesWithTheirOwnTables) {
  // Row 0 is 3, 2, 1 and row 1 is 0, 1, 2. The first pixel tells the tables apart: index 3 has red
  // 0xA0 in the local table but 0xFF in the global one.
  GifFrame second = Frame(3, 2, {3, 2, 1, 0, 1, 2});
  second.localTable = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  const Bytes file = MakeGif(3, 2, kFour, {Frame(3, 2, {0, 1, 2, 3, 0, 1}), second});
  const Picture a = Decode(MDecoder_GIFCreate, file);
  ASSERT_EQ(a.result, 0) << a.stage;
  EXPECT_EQ(a.native[0], 0);
  EXPECT_EQ(a.native[a.pitch + 0], 3);
  EXPECT_EQ(a.rgba[4], 0x00);  // index 1: green
  EXPECT_EQ(a.rgba[5], 0xFF);
  DecodeOptions options;
  options.frame = 1;
  const Picture b = Decode(MDecoder_GIFCreate, file, options);
  ASSERT_EQ(b.result, 0) << b.stage;
  EXPECT_EQ(b.native[0], 3);
  EXPECT_EQ(b.rgba[0], 0xA0);  // from the local table
  // Frames count from 0, so 2 is one past the last and must fail with 1.
  options.frame = 2;
  EXPECT_EQ(Decode(MDecoder_GIFCreate, file, options).result, 1);
}

TEST(GifDecoder, FramesAreFoundByOffsetInAnyOrder) {
  GifFrame f0 = Frame(2, 2, {0, 1, 2, 3}), f1 = Frame(2, 1, {1, 1}), f2 = Frame(1, 2, {2, 2});
  f0.transparentIndex = 3;  // its control extension must not carry over to the next frames
  f2.delay = 7;
  f2.left = 1;
  // An unknown extension whose payload looks like an image separator and a trailer.
  const Bytes unknown = {0x21, 0x99, 3, 0x2C, 0x3B, 0x2C, 0};
  const Bytes file = MakeGif(2, 2, kFour, {f0, f1, f2}, unknown);
  ComponentObject c(MDecoder_GIFCreate);
  ASSERT_EQ(c.Init(file), 0);
  uint8_t records[3][32];
  // The order goes forward past unread frames, back to the start, forward again and then repeats a
  // frame. Frame 2 right after frame 0 would show a transparency left over from it. Frame 1 stays
  // selected for the row calls below.
  for (int32_t index : {2, 0, 2, 1, 1}) {
    ASSERT_EQ(c.Set(0x1301, &index, 4), 0);
    // 9 is neither expected value, so a Get that succeeds without writing is noticed.
    uint32_t alpha = 9;
    ASSERT_EQ(c.Get(MCODEC_PROP_ALPHA, &alpha, 4), 0);
    ASSERT_EQ(c.Get(0x1305, records[index], 32), 0);
    EXPECT_EQ(alpha, index == 0 ? 1u : 0u) << index;
  }
  EXPECT_EQ(records[1][24], 0);
  EXPECT_EQ(records[2][0], 1);   // left
  EXPECT_EQ(records[2][10], 7);  // delay
  EXPECT_EQ(records[2][4], 1);   // width
  // Decoding the frame selected last, twice selected.
  uint8_t row[8] = {};
  uint32_t first = 5, count = 1;
  ASSERT_EQ(c.Rows(row, 4, &first, &count), 0);
  EXPECT_EQ(count, 1u);
  // Every pixel of frame 1 is 1, while frames 0 and 2 start with 0 and 2, so this value proves
  // which frame was decoded.
  EXPECT_EQ(row[0], 1);
  uint32_t frames = 0;
  EXPECT_EQ(c.Get(0x1306, &frames, 4), 0);
  EXPECT_EQ(frames, 3u);
  // Counting does not disturb the frame being decoded; after its last row no more come.
  ASSERT_EQ(c.Rows(row, 4, &first, &count), 0);
  EXPECT_EQ(count, 0u);
}

// The passes take rows 0, 8, ... then 4, 12, ... then 2, 6, ... then the odd rows. Height 10 gives
// 0 8, 4, 2 6, 1 3 5 7 9. In short pictures some passes are empty and must be skipped: height 2
// has only the first and last.
TEST(GifDecoder, InterlacedRowsComeInPassOrder) {
  struct Case {
    uint16_t height;
    std::vector<uint32_t> order;
  };
  const Case cases[] = {
      {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}, {2, {0, 1}}, {1, {0}}, {5, {0, 4, 2, 1, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    GifFrame f = Frame(1, c.height, Indices(c.height, 4));
    f.interlaced = true;
    ComponentObject component(MDecoder_GIFCreate);
    ASSERT_EQ(component.Init(MakeGif(1, c.height, kFour, {f})), 0);
    uint8_t record[32];
    ASSERT_EQ(component.Get(0x1305, record, 32), 0);
    std::vector<uint32_t> order;
    // The tallest case needs ten row calls and one empty call; the limit of 20 ends the loop
    // should count never reach 0.
    for (int call = 0; call < 20; ++call) {
      uint8_t row[4];
      uint32_t first = 0, count = 4;
      ASSERT_EQ(component.Rows(row, 4, &first, &count), 0);
      if (!count) break;
      // The pixel must belong to the row number reported with it, whatever the order of delivery.
      EXPECT_EQ(row[0], first % 4);
      order.push_back(first);
    }
    EXPECT_EQ(order, c.order);
  }
}

TEST(GifDecoder, CodeStreamFaults) {
  // 2 x 2 frames at code size 2: clear 4, end 5, first free 6.
  struct Case {
    const char* what;
    std::vector<uint32_t> codes;
    MSTATUS result;
    Bytes pixels;
  };
  // In the string code case, 6 is used while it is still being defined, so it means the previous
  // string plus its own first index: 1, then 1 1. The end code follows after three pixels and the
  // fourth stays 0. Code 7 at that point, or 6 straight after a clear, refers to nothing and
  // fails.
  const Case cases[] = {
      {"plain", {4, 0, 1, 2, 3, 5}, 0, {0, 1, 2, 3}},
      {"a string code", {4, 1, 6, 5}, 0, {1, 1, 1, 0}},
      {"no leading clear", {1, 2, 3, 0, 5}, 0, {1, 2, 3, 0}},
      {"two clears", {4, 4, 2, 2, 2, 2, 5}, 0, {2, 2, 2, 2}},
      {"a code above the next free one", {4, 1, 7, 5}, 1, {}},
      {"a string code first", {4, 6, 5}, 1, {}},
      {"an early end", {4, 3, 5}, 0, {3, 0, 0, 0}},
      {"no end code", {4, 2, 2, 2, 2}, 0, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With no frames this leaves only the start of the file and a trailer. The image is added by
    // hand so that its code list can break the rules an encoder keeps.
    Bytes file = MakeGif(2, 2, kFour, {});
    file.pop_back();  // the trailer
    // Separator, left 0, top 0, width 2, height 2, low bytes first, then flags 0: no local table,
    // not interlaced.
    const Bytes descriptor = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0};
    file.insert(file.end(), descriptor.begin(), descriptor.end());
    const Bytes data = GifData(2, c.codes);
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x3B);
    const Picture p = Decode(MDecoder_GIFCreate, file);
    ASSERT_EQ(p.result, c.result) << p.stage;
    if (c.result) continue;
    EXPECT_EQ((Bytes{p.native[0], p.native[1], p.native[p.pitch], p.native[p.pitch + 1]}),
              c.pixels);
  }
}

TEST(GifDecoder, FramesAreClippedToTheScreen) {
  // A 6 x 3 frame at left 2 on a 4 x 2 screen shows 2 x 2 pixels; rows step by the pitch.
  GifFrame wide = Frame(6, 3, Indices(18, 4));
  wide.left = 2;
  ComponentObject c(MDecoder_GIFCreate);
  ASSERT_EQ(c.Init(MakeGif(4, 2, kFour, {wide})), 0);
  uint8_t record[32];
  ASSERT_EQ(c.Get(0x1305, record, 32), 0);
  // Width is cut to 4 - 2 = 2 and height from 3 to the screen's 2.
  EXPECT_EQ(record[4], 2);
  EXPECT_EQ(record[6], 2);
  uint8_t rows[3 * 8];
  std::memset(rows, 0xEE, sizeof(rows));
  uint32_t first = 9, count = 3;
  ASSERT_EQ(c.Rows(rows, 8, &first, &count), 0);
  EXPECT_EQ(count, 2u);
  // Row 1 of the frame starts at its seventh pixel, 6 % 4 = 2. The 0xEE after the first two pixels
  // shows that nothing is written beyond the clipped width, and the check below that the third row
  // slot stays untouched.
  EXPECT_EQ((Bytes{rows[0], rows[1], rows[2], rows[8], rows[9]}), (Bytes{0, 1, 0xEE, 2, 3}));
  EXPECT_EQ(rows[16], 0xEE);
  // A frame placed beyond the screen is moved to its edge.
  GifFrame outside = Frame(1, 1, {1});
  outside.left = 9;
  ComponentObject d(MDecoder_GIFCreate);
  ASSERT_EQ(d.Init(MakeGif(4, 2, kFour, {outside})), 0);
  ASSERT_EQ(d.Get(0x1305, record, 32), 0);
  EXPECT_EQ(record[0], 0);
}

TEST(GifDecoder, ReducedOutput) {
  // 8 x 4: request 4 x 4 gives f = 0.5, 4 x 2 output taking every other pixel and row.
  Bytes pixels;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) pixels.push_back(uint8_t((x + y) % 4));
  // Interlaced, the four rows arrive as 0, 2, 1, 3, yet the reduced picture must be the same.
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    GifFrame f = Frame(8, 4, pixels);
    f.interlaced = interlaced;
    const Picture p = Decode(MDecoder_GIFCreate, MakeGif(8, 4, kFour, {f}), {4, 4});
    ASSERT_EQ(p.result, 0) << p.stage;
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(p.native[y * p.pitch + x], (2 * x + 2 * y) % 4);
  }
  ComponentObject c(MDecoder_GIFCreate);
  // The frame is a single pixel, so the sizes below can come only from the 200 x 100 screen.
  ASSERT_EQ(c.Init(MakeGif(200, 100, kFour, {Frame(1, 1, {0})})), 0);
  int32_t size[2] = {50, 50};
  // Set writes the size it settled on back into the array. The smaller ratio wins to keep the
  // shape: 50 / 200 = 0.25 against 50 / 100 = 0.5, hence 50 x 25.
  ASSERT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
  EXPECT_EQ(size[0], 50);
  EXPECT_EQ(size[1], 25);
  // A width of 0 or less asks for full size even though the height of 10 is usable. Both values
  // are set anew each round because Set overwrites them.
  for (int32_t request : {0, -3}) {
    size[0] = request, size[1] = 10;
    ASSERT_EQ(c.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
    EXPECT_EQ(size[0], 200);
    EXPECT_EQ(size[1], 100);
  }
}

TEST(GifComponent, HeaderAndLoopInformation) {
  // An application extension with an 11-byte name, then a 3-byte block holding 1 and the loop
  // count, low byte first.
  auto netscape = [](uint16_t loops) {
    return Bytes{0x21,
                 0xFF,
                 11,
                 'N',
                 'E',
                 'T',
                 'S',
                 'C',
                 'A',
                 'P',
                 'E',
                 '2',
                 '.',
                 '0',
                 3,
                 1,
                 uint8_t(loops),
                 uint8_t(loops >> 8),
                 0};
  };
  struct Case {
    Bytes leading;
    uint32_t loops;
  };
  const Bytes control = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
  Bytes late = control;
  const Bytes n0 = netscape(0);
  late.insert(late.end(), n0.begin(), n0.end());
  // A stored count of 0 means endless and is reported as 0xFFFFFFFF; without the block the answer
  // is 0. A loop block that comes after a control extension is not counted, so it gives 0 too.
  const Case cases[] = {{netscape(0), 0xFFFFFFFF}, {netscape(3), 3}, {{}, 0}, {late, 0}};
  for (const Case& c : cases) {
    ComponentObject component(MDecoder_GIFCreate);
    ASSERT_EQ(component.Init(MakeGif(2, 2, kFour, {Frame(2, 2, {0, 1, 2, 3})}, c.leading)), 0);
    uint32_t loops = 7;
    EXPECT_EQ(component.Get(0x1304, &loops, 4), 0);
    EXPECT_EQ(loops, c.loops);
  }
  Bytes lower = MakeGif(2, 2, kFour, {Frame(2, 2, {0, 1, 2, 3})});
  // Letter case in the signature is ignored, but the version digit changed below is not.
  lower[0] = 'g', lower[5] = 'A';
  EXPECT_EQ(Decode(MDecoder_GIFCreate, lower).result, 0);
  Bytes wrong = lower;
  wrong[4] = '8';
  EXPECT_EQ(Decode(MDecoder_GIFCreate, wrong).result, 3);
  // Bytes 6 and 8 are the low bytes of the screen width and height; with high bytes of 0, clearing
  // one makes that side 0.
  for (int field : {6, 8}) {
    Bytes empty = MakeGif(2, 2, kFour, {Frame(2, 2, {0, 1, 2, 3})});
    empty[field] = 0;
    EXPECT_EQ(Decode(MDecoder_GIFCreate, empty).result, 3) << field;
  }
  const Bytes file = MakeGif(2, 2, kFour, {Frame(2, 2, {0, 1, 2, 3})});
  // Cuts start right after the 6-byte signature. Results go unchecked, since the loop asks only
  // that Decode comes back without a fatal assertion.
  for (size_t cut = 6; cut < file.size(); cut += 3) {
    SCOPED_TRACE(cut);
    EXPECT_NO_FATAL_FAILURE(
        Decode(MDecoder_GIFCreate, Bytes(file.begin(), file.begin() + long(cut))));
  }
}

}  // namespace
}  // namespace portrix::test
