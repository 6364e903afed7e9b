// MIDec sessions: regions, quarter turns, the in-memory source and the callback load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "support/image_files.h"
#include "support/read_file.h"
#include "support/shared_files.h"
#include "test_photo.h"

namespace {

using Manager = portrix::test::CodecManager;

// Drives the toolkit's row-by-row decoding sessions and its callback loads, and checks their
// pixels mostly against a one-call load of the same source. A session test creates a session over
// a stream or an in-memory bitmap, sets colour, size, region, turn or flip through numbered
// properties, then asks for rows with a start line and a count passed by pointer. The bitmaps are
// allocated and freed by hand, and each session is destroyed before the stream or bitmap it reads
// is released. The callback tests share state through g_events, which has to point at a live
// Events object while a load runs, because Record writes into it. A result of 0 is success;
// refused properties answer 2 or 3.
const char* kPhoto = "formats/jpeg/Canon_40D.jpg";  // 100 x 68, 4:4:4

// Decodes the same JPEG twice, once whole as the reference and once through a session limited to a
// region, then checks how a turn changes the geometry the session reports.
TEST(MIDec, RegionsAndTurnsOfAJpeg) {
  Manager m;
  std::vector<uint8_t> photo = portrix::test::PublishedOrTestPhoto(m.cm, kPhoto, 100, 68);
  ASSERT_FALSE(photo.empty());
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(photo.data(), uint32_t(photo.size()));
  MBITMAP whole{MCOLOR_RGB888, 100, 68, {}, {}};
  ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &whole), 0u);
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(m.cm, s, 0, &dec), 0u);
  uint32_t colour = MCOLOR_RGB888;
  ASSERT_EQ(MIDec_SetProp(dec, 3, &colour, 4), 0u);
  // Left, top, right and bottom, with right and bottom exclusive: 30 - 10 = 20 pixels wide and 40
  // - 20 = 20 rows high, which is the size of the output bitmap below.
  MRECT part = {10, 20, 30, 40};
  ASSERT_EQ(MIDec_SetProp(dec, 0x100A, &part, 16), 0u);
  MBITMAP out{MCOLOR_RGB888, 20, 20, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&out), 0u);
  uint32_t line = 0, count = 20;
  ASSERT_EQ(MIDec_Scanlines(dec, out.plane, out.pitch, &line, &count), 0u);
  EXPECT_EQ(count, 20u);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      // Columns are counted in bytes: the region starts at pixel 10, so its first byte is 3 * 10 =
      // 30 in the whole row, and its 20 pixels take 60 bytes.
      ASSERT_EQ(out.plane[0][y * out.pitch[0] + x],
                whole.plane[0][(y + 20) * whole.pitch[0] + x + 30]);
    }
  }
  // A quarter turn turns the output and the region.
  const uint32_t ninety = 90;
  ASSERT_EQ(MIDec_SetProp(dec, 0x100C, &ninety, 4), 0u);
  int32_t size[2] = {};
  // The reported size follows the turn: 100 x 68 becomes 68 x 100.
  ASSERT_EQ(MIDec_GetProp(dec, 0x1007, size, 8), 0u);
  EXPECT_EQ(size[0], 68);
  EXPECT_EQ(size[1], 100);
  MRECT region{};
  ASSERT_EQ(MIDec_GetProp(dec, 0x100A, &region, 16), 0u);
  // The region set before the turn is now given in turned coordinates. Old row y lies 68 - y from
  // the left and old column x becomes row x, so the old bottom edge 40 gives left 28 and the old
  // left edge 10 gives top 10.
  EXPECT_EQ(region.left, 68 - 40);
  EXPECT_EQ(region.top, 10);
  // Flip values 0, 1 and 2 are accepted elsewhere in these tests; 3 is refused.
  const uint32_t badFlip = 3;
  EXPECT_EQ(MIDec_SetProp(dec, 0x100D, &badFlip, 4), 2u);
  // A right edge of 69 would fit the upright width of 100 but not the turned width of 68, so the
  // refusal shows that the bounds are those of the turned output.
  MRECT outside = {0, 0, 69, 10};
  EXPECT_EQ(MIDec_SetProp(dec, 0x100A, &outside, 16), 2u);
  EXPECT_EQ(MIDec_Destroy(dec), 0u);
  MdBitmapFree(&out);
  MdBitmapFree(&whole);
  MStreamClose(s);
}

// A bitmap of one plane whose bytes rise by dx along a row and dy down a column.
MBITMAP Ramp(uint32_t colour, int32_t w, int32_t h, int32_t rowBytes, int dx, int dy) {
  // The row length is passed in bytes, not pixels: 40 pixels of RGB888 need 120. The caller owns
  // the returned planes and has to free them.
  MBITMAP b{colour, w, h, {}, {}};
  EXPECT_EQ(MdBitmapAlloc(&b), 0u);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < rowBytes; ++x) {
      // Values wrap at 256: with steps of 3 and 7, byte 119 of row 23 is 357 + 161 = 518, stored
      // as 6.
      b.plane[0][y * b.pitch[0] + x] = static_cast<uint8_t>((dx * x + dy * y) & 255);
    }
  }
  return b;
}

// A bitmap can stand in for the stream when the session is created with MD_FILE_MBITMAP. It is
// freed only after the session is gone.
TEST(MIDec, InMemorySourceTurnedHalfway) {
  Manager m;
  KMCM_MANAGER* cm = m.cm;
  MBITMAP src = Ramp(MCOLOR_GREY8, 8, 4, 8, 1, 10);
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(cm, &src, MD_FILE_MBITMAP, &dec), 0u);
  const uint32_t half = 180;
  ASSERT_EQ(MIDec_SetProp(dec, 0x100C, &half, 4), 0u);
  MBITMAP out{MCOLOR_GREY8, 8, 4, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&out), 0u);
  uint32_t line = 0, count = 4;
  ASSERT_EQ(MIDec_Scanlines(dec, out.plane, out.pitch, &line, &count), 0u);
  // The half turn brings the last source pixel to the front: column 7 of row 3 holds 1 * 7 + 10 *
  // 3 = 37. The source's first pixel, 0, ends up last.
  EXPECT_EQ(out.plane[0][0], 37);
  EXPECT_EQ(out.plane[0][3 * out.pitch[0] + 7], 0);
  MIDec_Destroy(dec);
  MdBitmapFree(&out);
  MdBitmapFree(&src);
}

// Every row of the session's whole output in RGB888, as one block.
std::vector<uint8_t> AllRows(MIDEC_HANDLE* dec, int32_t w, int32_t h) {
  // Setting the colour here gives every caller the same output format, so results from two
  // sessions can be compared byte by byte.
  uint32_t colour = MCOLOR_RGB888;
  EXPECT_EQ(MIDec_SetProp(dec, 3, &colour, 4), 0u);
  MBITMAP out{MCOLOR_RGB888, w, h, {}, {}};
  EXPECT_EQ(MdBitmapAlloc(&out), 0u);
  uint32_t line = 0, count = uint32_t(h);
  EXPECT_EQ(MIDec_Scanlines(dec, out.plane, out.pitch, &line, &count), 0u);
  // The copy is made before the planes are freed, so the result outlives the bitmap. It takes full
  // pitches, not just the visible pixels.
  std::vector<uint8_t> rows(out.plane[0], out.plane[0] + out.pitch[0] * h);
  MdBitmapFree(&out);
  return rows;
}

// Decodes one JPEG through a session that makes its own decoder and then through one given a ready
// decoder component, and expects identical rows.
TEST(MIDec, SessionOverTheCallersComponent) {
  Manager m;
  MBITMAP src = Ramp(MCOLOR_RGB888, 40, 24, 120, 3, 7);
  // With a null block of size 0 the stream starts empty and takes the bytes the save writes; they
  // are read back from it below.
  MSTREAM_HANDLE file = MStreamOpenFromMemoryBlock(nullptr, 0);
  ASSERT_EQ(MdBitmapSave(m.cm, file, MD_FILE_JPEG, &src), 0u);
  MdBitmapFree(&src);

  MIDEC_HANDLE* dec = nullptr;
  // The save leaves the position behind the data it wrote, so the stream has to go back to the
  // start before a decoder reads it.
  MStreamSeek(file, MSTREAM_SEEK_BEGIN, 0);
  ASSERT_EQ(MIDec_Create(m.cm, file, MD_FILE_JPEG, &dec), 0u);
  const std::vector<uint8_t> expected = AllRows(dec, 40, 24);
  MIDec_Destroy(dec);

  void* component = nullptr;
  ASSERT_EQ(MDecoder_KJL2Create(m.cm, &component), 0);
  // The component begins with a pointer to its function table, so reading the first pointer of the
  // object gives the calls made on it directly below.
  const MCODEC_FUNCS* funcs = *static_cast<MCODEC_FUNCS* const*>(component);
  // The first session has read from this same stream, so it is rewound again before the component
  // is initialised on it.
  MStreamSeek(file, MSTREAM_SEEK_BEGIN, 0);
  ASSERT_EQ(funcs->Init(component, file), 0);
  // A missing component is refused with 2. The next call then fills the handle that AllRows uses.
  EXPECT_EQ(MIDec_CreateWithCodec(m.cm, MD_FILE_JPEG, nullptr, &dec), 2u);
  ASSERT_EQ(MIDec_CreateWithCodec(m.cm, MD_FILE_JPEG, component, &dec), 0u);
  EXPECT_EQ(AllRows(dec, 40, 24), expected);
  EXPECT_EQ(MIDec_Destroy(dec), 0u);
  // The component is still the caller's to destroy.
  EXPECT_EQ(funcs->Destroy(component), 0);
  MStreamClose(file);
}

// What one callback load reported, in order. A stopAt of 0 lets the load run to its end; any other
// value stops it at that event, counted from 1.
struct Events {
  std::vector<uint32_t> values;
  uint32_t stopAt = 0;
};
// Record makes no use of its third argument, so it finds its target through this global. Resetting
// a test's Events by assignment keeps the pointer valid, since the object stays the same.
Events* g_events = nullptr;

uint32_t Record(uint32_t event, uint32_t value, uint32_t, uint32_t* stop) {
  // One list holds both kinds of event: progress (event 1) keeps its value, others are shifted by
  // 1000000. Progress of 32 is stored as 32, and another event with value 5 as 1000005.
  g_events->values.push_back(event == 1 ? value : 1000000 + value);
  // The event is stored before the test, so the one that stops the load is in the list too: with
  // stopAt at 2 the list ends with two entries.
  if (g_events->stopAt && g_events->values.size() == g_events->stopAt) {
    *stop = 1;
    // An arbitrary code that the tests can tell from the toolkit's own; the loads stopped this way
    // return 2 instead.
    return 77;
  }
  return 0;
}

TEST(MIDec, CallbackLoadReportsChunks) {
  Manager m;
  const std::string path = portrix::test::PublishedOrTestPhotoPath(m.cm, kPhoto, 100, 68);
  ASSERT_FALSE(path.empty());
  Events events;
  g_events = &events;
  // Zero sides let the load take the file's own size and allocate the planes, which the caller
  // then frees.
  MBITMAP b{MCOLOR_I420, 0, 0, {}, {}};
  ASSERT_EQ(MdUtilsLoad2WithCallBack(m.cm, path.c_str(), 0, &b, Record, 0), 0u);
  // The values are running totals, not chunk sizes: 68 rows come as 32, 32 and 4, reported as 32,
  // 64 and 68.
  EXPECT_EQ(events.values, (std::vector<uint32_t>{32, 64, 68}));
  MdBitmapFree(&b);
  events = Events{};
  events.stopAt = 2;
  MBITMAP stopped{MCOLOR_I420, 0, 0, {}, {}};
  EXPECT_EQ(MdUtilsLoad2WithCallBack(m.cm, path.c_str(), 0, &stopped, Record, 0),
            2u);  // 77 filtered
  // A stopped load leaves no planes behind, so there is nothing to free for this bitmap.
  EXPECT_EQ(stopped.plane[0], nullptr);
  g_events = nullptr;
}

TEST(MIDec, CallbackLoadOfABmpReportsChunks) {
  const char* file = "formats/bmp/good/pal8w124.bmp";  // 124 x 61
  PORTRIX_REQUIRE_SHARED(file);
  Manager m(true);
  const std::string path = portrix::test::SharedPath(file);
  MBITMAP plain{MCOLOR_RGB888, 0, 0, {}, {}};
  ASSERT_EQ(MdBitmapLoad2(m.cm, path.c_str(), 0, &plain), 0u);
  Events events;
  g_events = &events;
  MBITMAP b{MCOLOR_RGB888, 0, 0, {}, {}};
  ASSERT_EQ(MdUtilsLoad2WithCallBack(m.cm, path.c_str(), 0, &b, Record, 0), 0u);
  // 61 rows make one full chunk of 32 and a last one of 29, and the last value equals the height.
  EXPECT_EQ(events.values, (std::vector<uint32_t>{32, 61}));
  for (int32_t y = 0; y < 61; ++y) {
    // Only the 3 * 124 = 372 pixel bytes of each row are compared; padding up to the pitch is left
    // out.
    ASSERT_EQ(
        0, std::memcmp(b.plane[0] + y * b.pitch[0], plain.plane[0] + y * plain.pitch[0], 3 * 124))
        << "row " << y;
  }
  MdBitmapFree(&b);
  events = Events{};
  events.stopAt = 1;
  MBITMAP stopped{MCOLOR_RGB888, 0, 0, {}, {}};
  EXPECT_EQ(MdUtilsLoad2WithCallBack(m.cm, path.c_str(), 0, &stopped, Record, 0), 2u);
  EXPECT_EQ(events.values, (std::vector<uint32_t>{32}));
  EXPECT_EQ(stopped.plane[0], nullptr);
  g_events = nullptr;
  MdBitmapFree(&plain);
}

// A GIF frame decoded through the row buffer reports every row; one placed inside the canvas
// without interlacing the same, by its own rows.
TEST(MIDec, CallbackLoadOfAGifReportsEveryRow) {
  Manager m(true);
  portrix::test::GifFrame whole;
  // Four rows of three pixels in display order: the pixel at (1, 1) is entry 1 * 3 + 1 = 4, which
  // is 1 and so red. Interlacing must not change where it lands.
  whole.width = 3, whole.height = 4, whole.interlaced = true;
  whole.pixels = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  portrix::test::GifFrame inside;
  inside.left = 1, inside.top = 1, inside.width = 2, inside.height = 2;
  inside.pixels = {1, 1, 1, 1};
  for (const portrix::test::GifFrame& frame : {whole, inside}) {
    std::vector<uint8_t> gif = portrix::test::MakeGif(3, 4, {0x000000, 0xFF0000}, {frame});
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(gif.data(), uint32_t(gif.size()));
    Events events;
    g_events = &events;
    MBITMAP b{MCOLOR_RGB888, 0, 0, {}, {}};
    ASSERT_EQ(MdUtilsLoadWithCallBack(m.cm, s, 0, &b, Record, 0), 0u) << frame.width;
    std::vector<uint32_t> rows;
    // The expected values run to the frame's height, not the canvas's: 1 to 4 for the first frame,
    // 1 and 2 for the one placed inside.
    for (uint32_t row = 1; row <= frame.height; ++row) rows.push_back(row);
    EXPECT_EQ(events.values, rows) << frame.width;
    // One pitch reaches row 1, 3 bytes reach pixel 1, and 2 more its red byte, as RGB888 here
    // keeps blue first and red last.
    EXPECT_EQ(b.plane[0][b.pitch[0] + 3 + 2], 0xFF);  // red at (1, 1)
    MdBitmapFree(&b);
    events = Events{};
    events.stopAt = 2;
    MBITMAP stopped{MCOLOR_RGB888, 0, 0, {}, {}};
    // The stream is not rewound in between, so this load relies on the first one having left it
    // where the file begins.
    EXPECT_EQ(MdUtilsLoadWithCallBack(m.cm, s, 0, &stopped, Record, 0), 2u);  // 77 filtered
    EXPECT_EQ(events.values.size(), 2u);
    g_events = nullptr;
    MStreamClose(s);
  }
}

// A file cut short fails the callback load, which tells the callback its failure once, as the
// last event, with the code the decoder met (returned filtered). The GIF fails in its rows, the
// BMP in its first chunk, the PNG without progress events and the JPEG as its session is made.
TEST(MIDec, CallbackLoadOfACutFileReportsItsFailure) {
  struct Case {
    const char* file;
    uint32_t cut;  // bytes taken from the end
    uint32_t colour;
  };
  const Case kCases[] = {{"formats/gif/interlace.gif", 20, MCOLOR_RGB888},
                         {"formats/bmp/good/pal8w124.bmp", 1000, MCOLOR_RGB888},
                         {"formats/png/basn2c08.png", 20, MCOLOR_RGB888},
                         {kPhoto, 2000, MCOLOR_I420}};
  Manager m(true);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    PORTRIX_REQUIRE_SHARED(c.file);
    std::vector<uint8_t> file = portrix::test::ReadFile(portrix::test::SharedPath(c.file));
    // Both sizes are unsigned, so a file shorter than the cut would wrap the subtraction below to
    // a huge size.
    ASSERT_GT(file.size(), c.cut);
    file.resize(file.size() - c.cut);
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    Events events;
    g_events = &events;
    MBITMAP b{c.colour, 0, 0, {}, {}};
    const uint32_t r = MdUtilsLoadWithCallBack(m.cm, s, 0, &b, Record, 0);
    g_events = nullptr;
    MStreamClose(s);
    const std::string seen = testing::PrintToString(events.values);
    EXPECT_NE(r, 0u);
    EXPECT_EQ(std::count_if(events.values.begin(), events.values.end(),
                            [](uint32_t v) { return v >= 1000000; }),
              1)
        << seen;
    // An empty list gives 0, which fails the next check without calling back() on an empty vector.
    const uint32_t last = events.values.empty() ? 0 : events.values.back();
    EXPECT_GT(last, 1000000u) << seen;
    // A result of 2 may be the filtered form of another code, so the two are compared only
    // otherwise: a result of 5 has to come with 1000005.
    if (r != 2) {
      EXPECT_EQ(last, 1000000 + r) << seen;
    }
    EXPECT_EQ(b.plane[0], nullptr);
  }
}

TEST(MIDec, PropertiesOfNativeAndWrappedSessions) {
  const char* png = "formats/png/basn2c08.png";  // 32 x 32
  PORTRIX_REQUIRE_SHARED(png);
  PORTRIX_REQUIRE_SHARED(kPhoto);
  Manager m(true);
  // A JPEG session answers for itself.
  MSTREAM_HANDLE s = MStreamOpenFromFileS(portrix::test::SharedPath(kPhoto).c_str(), 1);
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(m.cm, s, 0, &dec), 0u);
  uint32_t word = 0;
  uint8_t record[sizeof(MIDEC_COMPOSITION)] = {};
  const int32_t empty[2] = {0, 10};
  // Flip can be set on a JPEG session but not read back. Composition and frame delay are not
  // available here either, and all three answer 3, while bad values for known properties answer 2.
  EXPECT_EQ(MIDec_GetProp(dec, MIDEC_PROP_FLIP, &word, 4), 3u);
  EXPECT_EQ(MIDec_SetProp(dec, MIDEC_PROP_COMPOSITION, record, sizeof(record)), 3u);
  EXPECT_EQ(MIDec_SetProp(dec, MIDEC_PROP_FRAME_DELAY, &word, 4), 3u);
  EXPECT_EQ(MIDec_SetProp(dec, 0x1007, empty, 8), 2u);
  word = 45;
  EXPECT_EQ(MIDec_SetProp(dec, MIDEC_PROP_ROTATION, &word, 4), 2u);
  word = 0x1234;
  EXPECT_EQ(MIDec_SetProp(dec, 5, &word, 4), 2u);
  EXPECT_EQ(MIDec_SetProp(dec, 5, &word, 2), 2u);
  MIDec_Destroy(dec);
  MStreamClose(s);
  // A PNG session passes calls on, in new colour ids, and its region is the whole output.
  s = MStreamOpenFromFileS(portrix::test::SharedPath(png).c_str(), 1);
  ASSERT_EQ(MIDec_CreateEx(m.cm, s, 0, 0, nullptr, 0, &dec), 0u);
  const uint32_t colour = MCOLOR_RGB888;
  ASSERT_EQ(MIDec_SetProp(dec, 3, &colour, 4), 0u);
  EXPECT_EQ(MIDec_GetProp(dec, 3, &word, 4), 0u);
  EXPECT_EQ(word, MCOLOR_RGB888);
  MRECT region{};
  EXPECT_EQ(MIDec_GetProp(dec, 0x100A, &region, 16), 0u);
  EXPECT_EQ(region.right, 32);
  EXPECT_EQ(region.bottom, 32);
  // A rectangle takes 16 bytes, so a buffer size of 8 is refused rather than half filled.
  EXPECT_EQ(MIDec_GetProp(dec, 0x100A, &region, 8), 2u);
  MIDec_Destroy(dec);
  MStreamClose(s);
}

// The one-call load at the upright size, then turned and mirrored as a whole.
MBITMAP TurnedWhole(KMCM_MANAGER* cm, MSTREAM_HANDLE s, uint32_t colour, int32_t w, int32_t h,
                    int32_t rotation, uint32_t flip) {
  // The width and height passed in are those of the turned result. For 42 x 62 at 90 degrees the
  // file is loaded at 62 x 42, so the turn needs no scaling.
  const bool swap = rotation == 90 || rotation == 270;
  MBITMAP upright{colour, swap ? h : w, swap ? w : h, {}, {}};
  EXPECT_EQ(MdBitmapLoad(cm, s, 0, &upright), 0u);
  MBITMAP out{colour, w, h, {}, {}};
  EXPECT_EQ(MdBitmapAlloc(&out), 0u);
  MRECT from = {0, 0, upright.width, upright.height}, to = {0, 0, w, h};
  EXPECT_EQ(MdBitmapCropRotFlipResample(cm, &upright, &out, &from, &to, rotation,
                                        static_cast<uint8_t>(flip)),
            0u);
  MdBitmapFree(&upright);
  return out;
}

// Rows [top, bottom) of every plane of two bitmaps of one colour and width.
void ExpectSameRows(const MBITMAP& a, const MBITMAP& b, int32_t rows, const std::string& what) {
  uint32_t hSub = 1, vSub = 1, bits = 8, planes = 1;
  MdUtilsFormatColorID(a.colorId, &hSub, &vSub, &bits, &planes);
  for (uint32_t p = 0; p < planes; ++p) {
    // The first plane of a three-plane colour has one byte per pixel, whereas the reported bits
    // count all planes together. Packed RGB888 uses 24 / 8 = 3. Later planes are narrower: 62
    // pixels at half width are 31 bytes.
    const int32_t bytes = p == 0 ? a.width * static_cast<int32_t>(planes == 3 ? 1 : bits / 8)
                                 : a.width / static_cast<int32_t>(hSub);
    const int32_t n = p == 0 ? rows : rows / static_cast<int32_t>(vSub);
    for (int32_t y = 0; y < n; ++y) {
      ASSERT_EQ(0, std::memcmp(a.plane[p] + y * a.pitch[p], b.plane[p] + y * b.pitch[p],
                               static_cast<size_t>(bytes)))
          << what << ": plane " << p << " row " << y;
    }
  }
}

// Asks for the output a few rows at a time and expects the pixels of a whole load turned
// afterwards, so rows kept or decoded again between calls must leave no seams.
TEST(MIDec, CallsOfAFewRowsGiveTheOneCallLoad) {
  Manager m;
  std::vector<uint8_t> small = portrix::test::PublishedOrTestPhoto(m.cm, kPhoto, 100, 68),
                       large = portrix::test::PublishedOrTestPhoto(
                           m.cm, "formats/jpeg/sony-powershota5.jpg", 1024, 768);
  ASSERT_FALSE(small.empty() || large.empty());
  struct Case {
    std::vector<uint8_t>* file;
    int32_t w, h;  // before the turn
    uint32_t colour;
    int32_t rotation;
    uint32_t flip;
    uint32_t rowsPerCall;
  };
  // 62 x 42 is a bilinear reduction of the small photo; the large one at full size turned or
  // mirrored needs more upright rows than a session keeps at once.
  const Case cases[] = {
      {&small, 62, 42, MCOLOR_RGB888, 0, 0, 6},      {&small, 62, 42, MCOLOR_RGB888, 90, 0, 6},
      {&small, 62, 42, MCOLOR_RGB888, 180, 1, 6},    {&small, 62, 42, MCOLOR_RGB888, 270, 2, 6},
      {&small, 62, 42, MCOLOR_I420, 0, 0, 6},        {&small, 62, 42, MCOLOR_I420, 90, 1, 6},
      {&small, 62, 42, MCOLOR_I420, 0, 2, 6},        {&small, 62, 42, MCOLOR_I420, 270, 0, 6},
      {&large, 1024, 768, MCOLOR_RGB888, 90, 0, 64}, {&large, 1024, 768, MCOLOR_RGB888, 0, 2, 40}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.file == &small ? "small" : "large") + " colour " +
                             std::to_string(c.colour) + " rotation " + std::to_string(c.rotation) +
                             " flip " + std::to_string(c.flip);
    MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(c.file->data(), uint32_t(c.file->size()));
    ASSERT_NE(s, nullptr);
    const bool swap = c.rotation == 90 || c.rotation == 270;
    const int32_t w = swap ? c.h : c.w, h = swap ? c.w : c.h;
    MBITMAP expected = TurnedWhole(m.cm, s, c.colour, w, h, c.rotation, c.flip);
    MIDEC_HANDLE* dec = nullptr;
    ASSERT_EQ(MIDec_Create(m.cm, s, 0, &dec), 0u);
    ASSERT_EQ(MIDec_SetProp(dec, 3, &c.colour, 4), 0u);
    // The size is given before the turn, unlike the output bitmap's: 62 x 42 set here comes out as
    // 42 x 62 at 90 degrees.
    const int32_t upright[2] = {c.w, c.h};
    ASSERT_EQ(MIDec_SetProp(dec, 0x1007, upright, 8), 0u);
    ASSERT_EQ(MIDec_SetProp(dec, MIDEC_PROP_ROTATION, &c.rotation, 4), 0u);
    ASSERT_EQ(MIDec_SetProp(dec, MIDEC_PROP_FLIP, &c.flip, 4), 0u);
    MBITMAP got{c.colour, w, h, {}, {}};
    ASSERT_EQ(MdBitmapAlloc(&got), 0u);
    uint32_t vSub = 1;
    MdUtilsFormatColorID(c.colour, nullptr, &vSub, nullptr, nullptr);
    for (int32_t line = 0; line < h;) {
      uint8_t* at[3] = {got.plane[0] + line * got.pitch[0], nullptr, nullptr};
      for (int p = 1; p < 3; ++p) {
        if (got.plane[p]) at[p] = got.plane[p] + line / static_cast<int32_t>(vSub) * got.pitch[p];
      }
      // The count goes in as the rows wanted and comes back as the rows delivered. The loop moves
      // on by the latter, since fewer may remain: 62 rows in sixes leave 2 for the last call.
      uint32_t start = static_cast<uint32_t>(line), count = c.rowsPerCall;
      ASSERT_EQ(MIDec_Scanlines(dec, at, got.pitch, &start, &count), 0u) << what;
      ASSERT_EQ(start, static_cast<uint32_t>(line));
      // A call that succeeds with no rows would keep this loop from ending.
      ASSERT_GT(count, 0u);
      line += static_cast<int32_t>(count);
    }
    ExpectSameRows(got, expected, h, what);
    MIDec_Destroy(dec);
    MdBitmapFree(&got);
    MdBitmapFree(&expected);
    MStreamClose(s);
  }
}

// A small output of a larger JPEG: the decoder's reduction is never taken for the output size
// (8 x 8 of 64 x 64 is an eighth, 5 x 5 is resampled from it), and nothing is written past the
// caller's rows.
TEST(MIDec, SmallOutputsOfAJpegFillOnlyTheirRows) {
  Manager m;
  MBITMAP ramp = Ramp(MCOLOR_RGB888, 64, 64, 192, 3, 5);
  std::vector<uint8_t> file(65536);
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  ASSERT_EQ(MdBitmapSave(m.cm, s, MD_FILE_JPEG, &ramp), 0u);
  for (int32_t side : {8, 5}) {
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    MBITMAP whole{MCOLOR_RGB888, side, side, {}, {}};
    ASSERT_EQ(MdBitmapLoad(m.cm, s, MD_FILE_JPEG, &whole), 0u);
    MIDEC_HANDLE* dec = nullptr;
    ASSERT_EQ(MIDec_Create(m.cm, s, MD_FILE_JPEG, &dec), 0u);
    const uint32_t colour = MCOLOR_RGB888;
    const int32_t size[2] = {side, side};
    ASSERT_EQ(MIDec_SetProp(dec, 3, &colour, 4), 0u);
    ASSERT_EQ(MIDec_SetProp(dec, 0x1007, size, 8), 0u);
    // Exactly the rows asked for, so that a write past them is caught.
    std::vector<uint8_t> rows(size_t(3 * side * side));
    uint8_t* planes[3] = {rows.data(), nullptr, nullptr};
    // Rows are packed without padding, so the pitch need not be a multiple of four: side 5 gives
    // 15 bytes a row and 75 in all.
    int32_t pitches[3] = {3 * side, 0, 0};
    uint32_t line = 0, count = uint32_t(side);
    ASSERT_EQ(MIDec_Scanlines(dec, planes, pitches, &line, &count), 0u);
    EXPECT_EQ(count, uint32_t(side));
    for (int32_t y = 0; y < side; ++y) {
      EXPECT_EQ(0, std::memcmp(rows.data() + 3 * side * y, whole.plane[0] + y * whole.pitch[0],
                               size_t(3 * side)))
          << side << " row " << y;
    }
    MIDec_Destroy(dec);
    MdBitmapFree(&whole);
  }
  MStreamClose(s);
  MdBitmapFree(&ramp);
}

// Scales, turns and mirrors a bitmap in one call and then in bands, and expects the same pixels
// from both.
TEST(MIDec, InMemorySourceInBandsEqualsOneCall) {
  Manager m;
  KMCM_MANAGER* cm = m.cm;
  MBITMAP src = Ramp(MCOLOR_RGB888, 40, 30, 120, 7, 13);
  MBITMAP results[2] = {{MCOLOR_RGB888, 23, 17, {}, {}}, {MCOLOR_RGB888, 23, 17, {}, {}}};
  for (int run = 0; run < 2; ++run) {
    MIDEC_HANDLE* dec = nullptr;
    ASSERT_EQ(MIDec_Create(cm, &src, MD_FILE_MBITMAP, &dec), 0u);
    // Set as 17 x 23 before the quarter turn, which makes it the 23 x 17 of the result bitmaps.
    const int32_t size[2] = {17, 23};
    ASSERT_EQ(MIDec_SetProp(dec, 0x1007, size, 8), 0u);
    const uint32_t ninety = 90, mirror = 1;
    ASSERT_EQ(MIDec_SetProp(dec, MIDEC_PROP_ROTATION, &ninety, 4), 0u);
    ASSERT_EQ(MIDec_SetProp(dec, MIDEC_PROP_FLIP, &mirror, 4), 0u);
    MBITMAP& out = results[run];
    ASSERT_EQ(MdBitmapAlloc(&out), 0u);
    // The second run takes rows in steps of 5, starting at 0, 5, 10 and 15, so its last band has
    // only 2 rows left.
    const uint32_t step = run == 0 ? 17 : 5;
    for (uint32_t line = 0; line < 17;) {
      uint8_t* at[3] = {out.plane[0] + line * out.pitch[0], nullptr, nullptr};
      uint32_t start = line, count = step;
      ASSERT_EQ(MIDec_Scanlines(dec, at, out.pitch, &start, &count), 0u);
      line += count;
    }
    MIDec_Destroy(dec);
  }
  ExpectSameRows(results[0], results[1], 17, "bands");
  MdBitmapFree(&results[0]);
  MdBitmapFree(&results[1]);
  MdBitmapFree(&src);
}

TEST(MIDec, GifRowsComposedIntoACanvas) {
  const char* file = "formats/gif/dispose-keep.gif";  // 2 x 2, frames of 50
  PORTRIX_REQUIRE_SHARED(file);
  Manager m(true);
  const std::string path = portrix::test::SharedPath(file);
  MBITMAP whole{MCOLOR_RGB888, 0, 0, {}, {}};
  ASSERT_EQ(MdBitmapLoad2(m.cm, path.c_str(), 0, &whole), 0u);
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(m.cm, s, 0, &dec), 0u);
  uint8_t frame[32] = {};
  // The frame record is read right after the session is made, before the delay, the disposal and
  // the rows are asked for.
  ASSERT_EQ(MIDec_GetProp(dec, MCODEC_PROP_GIF_FRAME, frame, 32), 0u);
  uint32_t delay = 0, disposal = 0;
  EXPECT_EQ(MIDec_GetProp(dec, MIDEC_PROP_FRAME_DELAY, &delay, 4), 0u);
  EXPECT_EQ(delay, 50u);
  EXPECT_EQ(MIDec_GetProp(dec, MIDEC_PROP_DISPOSAL, &disposal, 2), 2u);
  EXPECT_EQ(MIDec_GetProp(dec, MIDEC_PROP_DISPOSAL, &disposal, 4), 0u);
  std::vector<uint8_t> canvas(2 * 8, 0);
  // The fourth value is the canvas pitch: two pixels take 6 bytes in rows of 8. The session writes
  // through the canvas pointer while rows are decoded, so the vector must stay alive and unresized
  // until then.
  MIDEC_COMPOSITION c{MCOLOR_RGB888, 2, 2, 8, {0, 0}, canvas.data()};
  // The structure's size is checked exactly; one byte less is refused.
  EXPECT_EQ(MIDec_SetProp(dec, MIDEC_PROP_COMPOSITION, &c, sizeof(c) - 1), 2u);
  ASSERT_EQ(MIDec_SetProp(dec, MIDEC_PROP_COMPOSITION, &c, sizeof(c)), 0u);
  uint8_t indices[2][16] = {};
  for (uint32_t row = 0; row < 2; ++row) {
    uint8_t* planes[3] = {indices[row], nullptr, nullptr};
    int32_t pitches[3] = {16, 0, 0};
    // One row per call, so the composition has to place each row by its line number instead of
    // starting at the top of the canvas each time.
    uint32_t line = row, count = 1;
    ASSERT_EQ(MIDec_Scanlines(dec, planes, pitches, &line, &count), 0u);
  }
  for (int32_t y = 0; y < 2; ++y) {
    EXPECT_EQ(0, std::memcmp(canvas.data() + y * 8, whole.plane[0] + y * whole.pitch[0], 6))
        << "row " << y;
  }
  MIDec_Destroy(dec);
  MStreamClose(s);
  MdBitmapFree(&whole);
}

TEST(MIDec, CompositionWithoutAPaletteIsRefused) {
  // 1 x 1, neither a global nor a local colour table.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0, 0, 0x2c, 0,
                         0,   0,   0,   1,   0,   1,   0, 0, 2, 2, 0x4c, 1, 0, 0x3b};
  Manager m(true);
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(gif), sizeof(gif));
  ASSERT_NE(s, nullptr);
  MIDEC_HANDLE* dec = nullptr;
  ASSERT_EQ(MIDec_Create(m.cm, s, 0, &dec), 0u);
  uint8_t frame[32] = {};
  ASSERT_EQ(MIDec_GetProp(dec, MCODEC_PROP_GIF_FRAME, frame, 32), 0u);
  uint8_t canvas[4] = {};
  MIDEC_COMPOSITION c{MCOLOR_RGB888, 1, 1, 4, {0, 0}, canvas};
  // Setting the composition succeeds even without a palette. The lack of one shows only when a row
  // is to be coloured, where the decode answers 5.
  ASSERT_EQ(MIDec_SetProp(dec, MIDEC_PROP_COMPOSITION, &c, sizeof(c)), 0u);
  uint8_t index[4] = {};
  uint8_t* planes[3] = {index, nullptr, nullptr};
  int32_t pitches[3] = {4, 0, 0};
  uint32_t line = 0, count = 1;
  EXPECT_EQ(MIDec_Scanlines(dec, planes, pitches, &line, &count), 5u);
  MIDec_Destroy(dec);
  MStreamClose(s);
}

}  // namespace
