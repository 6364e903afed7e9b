// Samples are what their colour id says, video or full range, on every road between a bitmap
// and a JPEG file: loads, staged loads and saves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "support/image_files.h"
#include "support/read_file.h"
#include "support/reference_decoder.h"
#include "support/shared_files.h"
#include "test_bitmap.h"
#include "test_photo.h"

namespace {

using Manager = portrix::test::CodecManager;
using portrix::test::kAllocate;
using portrix::test::TestBitmap;

constexpr int32_t kWidth = 64, kHeight = 48;

// Flat 16 x 16 patches (whole blocks of every sampling), from black to white through colours
// near the ends of both ranges; red, green, blue of patch i.
constexpr uint8_t kPatches[12][3] = {
    {0, 0, 0},      {255, 255, 255}, {200, 50, 50}, {50, 200, 50},  {50, 50, 200}, {128, 128, 128},
    {240, 230, 20}, {20, 30, 40},    {250, 5, 250}, {90, 160, 220}, {16, 16, 16},  {235, 235, 235}};

const uint8_t* PatchAt(int32_t x, int32_t y) { return kPatches[(y / 16) * (kWidth / 16) + x / 16]; }

// The patches in a 24-bit RGB bitmap, which keeps blue, green, red in memory order.
struct Patches : TestBitmap {
  Patches() : TestBitmap(MCOLOR_RGB888, kWidth, kHeight, kAllocate) {
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = b.plane[0] + y * b.pitch[0] + 3 * x;
        p[0] = PatchAt(x, y)[2], p[1] = PatchAt(x, y)[1], p[2] = PatchAt(x, y)[0];
      }
    }
  }
};

// The largest difference of any channel of any pixel from the patches.
int WorstAgainstPatches(KMCM_MANAGER* cm, MBITMAP* b) {
  TestBitmap rgb(MCOLOR_RGB888, b->width, b->height, kAllocate);
  if (MdBitmapColorConvert(cm, b, &rgb.b) != 0) return 256;
  int worst = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = rgb.b.plane[0] + y * rgb.b.pitch[0] + 3 * x;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - PatchAt(x, y)[2 - c]));
    }
  }
  return worst;
}

std::vector<uint8_t> Contents(MSTREAM_HANDLE s) {
  std::vector<uint8_t> bytes(static_cast<size_t>(MStreamGetSize(s)));
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(s, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// The patches saved as a JPEG through a bitmap of `id`, at quality 100.
std::vector<uint8_t> SavedThrough(KMCM_MANAGER* cm, uint32_t id) {
  Patches rgb;
  TestBitmap yuv(id, kWidth, kHeight, kAllocate);
  EXPECT_EQ(MdBitmapColorConvert(cm, &rgb.b, &yuv.b), 0u);
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  EXPECT_EQ(MdBitmapSaveEx(cm, out, MD_FILE_JPEG, &yuv.b, 100, id), 0u);
  std::vector<uint8_t> file = Contents(out);
  MStreamClose(out);
  return file;
}

constexpr uint32_t kYuvIds[] = {MCOLOR_I420, MCOLOR_I420_FULL, 0x50000810, 0x50001810,  0x50000800,
                                0x50001800,  0x50000801,       0x50001801, MCOLOR_YUYV, 0x50001010};

// RGB into a YUV bitmap, saved as a JPEG, loaded back into a bitmap of the same id and turned
// into RGB again: the colours come back, in whichever range the id holds its samples.
TEST(ColourRange, RoundTripThroughAJpegKeepsTheColours) {
  Manager m;
  for (uint32_t id : kYuvIds) {
    std::vector<uint8_t> file = SavedThrough(m.cm, id);
    ASSERT_FALSE(file.empty()) << std::hex << id;
    // The file holds the colours themselves, whatever the bitmap's range.
    const portrix::test::ReferencePicture reference = portrix::test::DecodeRgbWithReference(file);
    ASSERT_EQ(reference.width, kWidth) << std::hex << id;
    int worstFile = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int d = reference.rgb[(size_t(y) * kWidth + x) * 3 + c] - PatchAt(x, y)[c];
          worstFile = std::max(worstFile, std::abs(d));
        }
      }
    }
    EXPECT_LE(worstFile, 3) << std::hex << id;
    MSTREAM_HANDLE in = MStreamOpenFromMemoryBlock(file.data(), static_cast<uint32_t>(file.size()));
    TestBitmap back(id, kWidth, kHeight, kAllocate);
    ASSERT_EQ(MdBitmapLoad(m.cm, in, 0, &back.b), 0u) << std::hex << id;
    EXPECT_LE(WorstAgainstPatches(m.cm, &back.b), 3) << std::hex << id;
    MStreamClose(in);
  }
}

// A grey bitmap holds video-range or full-range luma as its id says, through a file as well.
TEST(ColourRange, GreyRoundTripKeepsTheLevels) {
  Manager m;
  for (uint32_t id : {MCOLOR_GREY8, MCOLOR_GREY8_FULL}) {
    Patches rgb;
    TestBitmap grey(id, kWidth, kHeight, kAllocate);
    ASSERT_EQ(MdBitmapColorConvert(m.cm, &rgb.b, &grey.b), 0u);
    MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
    ASSERT_EQ(MdBitmapSaveEx(m.cm, out, MD_FILE_JPEG, &grey.b, 100, id), 0u) << std::hex << id;
    std::vector<uint8_t> file = Contents(out);
    MStreamClose(out);
    // The file holds full-range luma, whatever the bitmap's range.
    TestBitmap fullGrey(MCOLOR_GREY8_FULL, kWidth, kHeight, kAllocate);
    ASSERT_EQ(MdBitmapColorConvert(m.cm, &rgb.b, &fullGrey.b), 0u);
    const portrix::test::ReferencePicture reference = portrix::test::DecodeWithReference(file);
    ASSERT_EQ(reference.width, kWidth) << std::hex << id;
    int worstFile = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const int d = reference.luma[size_t(y) * kWidth + x] - fullGrey.At(0, x, y);
        worstFile = std::max(worstFile, std::abs(d));
      }
    }
    EXPECT_LE(worstFile, 3) << std::hex << id;
    MSTREAM_HANDLE in = MStreamOpenFromMemoryBlock(file.data(), static_cast<uint32_t>(file.size()));
    TestBitmap back(id, kWidth, kHeight, kAllocate);
    ASSERT_EQ(MdBitmapLoad(m.cm, in, 0, &back.b), 0u) << std::hex << id;
    int worst = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        worst = std::max(worst, std::abs(back.At(0, x, y) - grey.At(0, x, y)));
      }
    }
    EXPECT_LE(worst, 3) << std::hex << id;
    MStreamClose(in);
  }
}

// The loads of a whole file, each through the type found in the file.
struct GreyLoad {
  const char* name;
  uint32_t (*load)(KMCM_MANAGER* cm, MSTREAM_HANDLE s, MBITMAP* b);
};
constexpr GreyLoad kGreyLoads[] = {
    {"MdBitmapLoad",
     [](KMCM_MANAGER* cm, MSTREAM_HANDLE s, MBITMAP* b) { return MdBitmapLoad(cm, s, 0, b); }},
    {"MdUtilsLoad",
     [](KMCM_MANAGER* cm, MSTREAM_HANDLE s, MBITMAP* b) { return MdUtilsLoad(cm, s, 0, b); }},
    {"MdUtilsLoadWithCallBack",
     [](KMCM_MANAGER* cm, MSTREAM_HANDLE s, MBITMAP* b) {
       return MdUtilsLoadWithCallBack(cm, s, 0, b, nullptr, 0);
     }},
    {"MdBitmapLoadWithAlphaTrans",
     [](KMCM_MANAGER* cm, MSTREAM_HANDLE s, MBITMAP* b) {
       return MdBitmapLoadWithAlphaTrans(cm, s, 0, b, 255);
     }},
    {"MdBitmapLoadWithTransColor", [](KMCM_MANAGER* cm, MSTREAM_HANDLE s, MBITMAP* b) {
       return MdBitmapLoadWithTransColor(cm, s, 0, b);
     }}};

// The video-range level of a full-range grey level.
int VideoLevel(int full) { return 16 + full * 219 / 255; }

// A grey load of another format holds the levels its id says as well, whichever load it is.
TEST(ColourRange, GreyLoadsOfOtherFormats) {
  Manager m(true);
  const uint8_t kLevels[4] = {0, 128, 255, 16};
  portrix::test::PngSpec png;
  png.width = 4, png.height = 1, png.colourType = 0, png.depth = 8;
  png.rows.assign(kLevels, kLevels + 4);
  std::vector<uint32_t> greys;
  for (uint8_t v : kLevels) greys.push_back(v * 0x010101u);
  portrix::test::BmpSpec bmp;
  bmp.width = 4, bmp.height = 1, bmp.coloursUsed = 4, bmp.palette = greys;
  bmp.pixels = {0, 1, 2, 3};
  portrix::test::GifFrame frame;
  frame.width = 4, frame.height = 1, frame.pixels = {0, 1, 2, 3};
  struct File {
    const char* format;
    std::vector<uint8_t> bytes;
  } files[] = {{"PNG", portrix::test::MakePng(png)},
               {"BMP", portrix::test::MakeBmp(bmp)},
               {"GIF", portrix::test::MakeGif(4, 1, greys, {frame})}};
  for (File& file : files) {
    MSTREAM_HANDLE in =
        MStreamOpenFromMemoryBlock(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()));
    for (const GreyLoad& load : kGreyLoads) {
      SCOPED_TRACE(testing::Message() << load.name << " of a " << file.format);
      TestBitmap full(MCOLOR_GREY8_FULL, 4, 1, kAllocate), video(MCOLOR_GREY8, 4, 1, kAllocate);
      ASSERT_EQ(load.load(m.cm, in, &full.b), 0u);
      ASSERT_EQ(load.load(m.cm, in, &video.b), 0u);
      for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(full.At(0, x, 0), kLevels[x]) << x;
        EXPECT_NEAR(video.At(0, x, 0), VideoLevel(kLevels[x]), 1) << x;
      }
    }
    MStreamClose(in);
  }
}

// A GIF frame drawn inside a grey canvas takes the canvas's range; the pixels around it are the
// caller's and stay as they were.
TEST(ColourRange, GreyGifFrameDrawnOverACanvas) {
  Manager m(true);
  portrix::test::GifFrame frame;
  frame.left = 1, frame.top = 1, frame.width = 2, frame.height = 1, frame.pixels = {0, 1};
  std::vector<uint8_t> gif = portrix::test::MakeGif(4, 3, {0x808080, 0xFFFFFF}, {frame});
  MSTREAM_HANDLE in = MStreamOpenFromMemoryBlock(gif.data(), static_cast<uint32_t>(gif.size()));
  TestBitmap canvas(MCOLOR_GREY8, 4, 3, kAllocate);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) canvas.At(0, x, y) = 100;
  }
  ASSERT_EQ(MdBitmapLoadWithTransColor(m.cm, in, 0, &canvas.b), 0u);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const bool inFrame = y == 1 && (x == 1 || x == 2);
      const int expected = inFrame ? VideoLevel(x == 1 ? 128 : 255) : 100;
      EXPECT_NEAR(canvas.At(0, x, y), expected, inFrame ? 1 : 0) << x << ", " << y;
    }
  }
  MStreamClose(in);
}

// The staged loads, with and without their band of the decoder's own YUV, give the colours of
// the file in RGB and the samples of the id in YUV.
TEST(ColourRange, StagedLoadsKeepTheColours) {
  Manager m;
  std::vector<uint8_t> file = SavedThrough(m.cm, MCOLOR_I420_FULL);
  ASSERT_FALSE(file.empty());
  for (uint32_t id : {MCOLOR_RGB565, MCOLOR_RGB888, MCOLOR_I420, MCOLOR_I420_FULL}) {
    for (int32_t band : {0, 1}) {
      MSTREAM_HANDLE in =
          MStreamOpenFromMemoryBlock(file.data(), static_cast<uint32_t>(file.size()));
      TestBitmap out(id, kWidth, kHeight, kAllocate);
      MD_STAGED_LOAD* load = nullptr;
      uint32_t steps = 0;
      ASSERT_EQ(MdBitmapLoadStartEx(m.cm, in, MD_FILE_JPEG, &out.b, 1, 2, &load, &steps, band), 0u)
          << std::hex << id;
      for (uint32_t i = 0; i < steps; ++i) ASSERT_EQ(MdBitmapLoadDoStep(load), 0u) << i;
      ASSERT_EQ(MdBitmapLoadEnd(load), 0u);
      // 5-6-5 keeps red and blue to 8 levels; the band's dithering moves them one step more.
      const int tolerance = id == MCOLOR_RGB565 ? (band ? 16 : 8) : 3;
      EXPECT_LE(WorstAgainstPatches(m.cm, &out.b), tolerance) << std::hex << id << " band " << band;
      MStreamClose(in);
    }
  }
}

// A JPEG loaded into RGB has the colours an independent decoder finds in it.
TEST(ColourRange, RgbLoadsMatchTheReferenceDecoder) {
  Manager m;
  std::vector<std::vector<uint8_t>> files = {SavedThrough(m.cm, MCOLOR_I420_FULL),
                                             portrix::test::MakeTestPhoto(m.cm, 320, 240)};
  for (const char* name : {"sony-powershota5.jpg", "Canon_40D.jpg", "DSCN0010.jpg"}) {
    const std::string path = portrix::test::SharedPath(std::string("formats/jpeg/") + name);
    std::vector<uint8_t> file = portrix::test::ReadFile(path);
    if (!file.empty()) files.push_back(std::move(file));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const portrix::test::ReferencePicture reference =
        portrix::test::DecodeRgbWithReference(files[i]);
    ASSERT_GT(reference.width, 0) << i;
    MSTREAM_HANDLE in =
        MStreamOpenFromMemoryBlock(files[i].data(), static_cast<uint32_t>(files[i].size()));
    TestBitmap rgb(MCOLOR_RGB888, reference.width, reference.height, kAllocate);
    ASSERT_EQ(MdBitmapLoad(m.cm, in, 0, &rgb.b), 0u) << i;
    int worst = 0;
    for (int32_t y = 0; y < reference.height; ++y) {
      for (int32_t x = 0; x < reference.width; ++x) {
        const uint8_t* p = rgb.b.plane[0] + y * rgb.b.pitch[0] + 3 * x;
        const uint8_t* q = &reference.rgb[(size_t(y) * reference.width + x) * 3];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(p[c] - q[2 - c]));
      }
    }
    EXPECT_LE(worst, 3) << i;
    MStreamClose(in);
  }
}

}  // namespace
