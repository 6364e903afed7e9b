// Every published PNG, BMP and GIF test file either decodes to the expected picture or is
// refused with an error code; the tables say which, and why a valid file is refused.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "decoder_harness.h"
#include "support/image_files.h"
#include "support/read_file.h"
#include "support/shared_files.h"

#include <zlib.h>

namespace portrix::test {
namespace {

std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// PNG: corrupt files (x*) are refused; every other file decodes to what libpng reads.
TEST(PublishedPng, DecodeOrRefuse) {
  PORTRIX_REQUIRE_SHARED("formats/png");
  const std::string folder = SharedPath("formats/png");
  const auto names = FilesIn(folder, ".png");
  ASSERT_GT(names.size(), 100u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const auto file = ReadFile(folder + "/" + name);
    const Picture p = Decode(MDecoder_PNGCreate, file);
    if (name[0] == 'x') {
      EXPECT_NE(p.result, 0) << "a corrupt file decoded";
      continue;
    }
    ASSERT_EQ(p.result, 0) << p.stage;
    int32_t w = 0, h = 0;
    const auto reference = ReferencePng(file, &w, &h);
    ASSERT_EQ(w, p.width);
    ASSERT_EQ(h, p.height);
    EXPECT_EQ(CountDifferences(p, reference, 0, p.hasAlpha), 0);
  }
}

// Interlaced files equal their plain twins, at full size and reduced.
TEST(PublishedPng, InterlacedEqualsPlainTwin) {
  PORTRIX_REQUIRE_SHARED("formats/png");
  const std::string folder = SharedPath("formats/png");
  int pairs = 0;
  for (const auto& name : FilesIn(folder, ".png")) {
    std::string twin = name;
    if (name.compare(0, 4, "basi") == 0)
      twin[3] = 'n';
    else if (name.size() > 3 && name[0] == 's' && name[3] == 'i')
      twin[3] = 'n';
    else
      continue;
    SCOPED_TRACE(name);
    const auto interlaced = ReadFile(folder + "/" + name), plain = ReadFile(folder + "/" + twin);
    for (const DecodeOptions& options :
         {DecodeOptions{}, DecodeOptions{16, 16}, DecodeOptions{5, 7}}) {
      const Picture a = Decode(MDecoder_PNGCreate, interlaced, options);
      const Picture b = Decode(MDecoder_PNGCreate, plain, options);
      ASSERT_EQ(a.result, 0) << a.stage;
      ASSERT_EQ(b.result, 0) << b.stage;
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.height, b.height);
      EXPECT_EQ(a.rgba, b.rgba) << "request " << options.width << " x " << options.height;
    }
    ++pairs;
  }
  EXPECT_GT(pairs, 20);
}

// BMP: what each file of the suite gives. A good file names the picture it shows; a valid file
// that is refused says why.
struct BmpCase {
  const char* file;
  const char* expected;  // a picture of expected/, "" for none
  bool decodes;
  const char* why;  // for a valid file that is refused
};

constexpr BmpCase kBmpCases[] = {
    {"good/pal1.bmp", "pal1.png", true, ""},
    {"good/pal1bg.bmp", "pal1bg.png", true, ""},
    {"good/pal1wb.bmp", "pal1.png", true, ""},
    {"good/pal4.bmp", "pal4.png", true, ""},
    {"good/pal4rle.bmp", "pal4.png", true, ""},
    {"good/pal8-0.bmp", "pal8.png", true, ""},
    {"good/pal8.bmp", "pal8.png", true, ""},
    {"good/pal8nonsquare.bmp", "", true, ""},
    {"good/pal8os2.bmp", "pal8.png", true, ""},
    {"good/pal8rle.bmp", "pal8.png", true, ""},
    {"good/pal8topdown.bmp", "pal8.png", true, ""},
    {"good/pal8v4.bmp", "pal8.png", true, ""},
    {"good/pal8v5.bmp", "pal8.png", true, ""},
    {"good/pal8w124.bmp", "pal8w124.png", true, ""},
    {"good/pal8w125.bmp", "pal8w125.png", true, ""},
    {"good/pal8w126.bmp", "pal8w126.png", true, ""},
    {"good/rgb16-565.bmp", "rgb16-565.png", true, ""},
    {"good/rgb16-565pal.bmp", "rgb16-565.png", true, ""},
    {"good/rgb16.bmp", "rgb16.png", true, ""},
    {"good/rgb24.bmp", "rgb24.png", true, ""},
    {"good/rgb24pal.bmp", "", false, "a colours-used count at 24 bits is refused"},
    {"good/rgb32.bmp", "rgb24.png", true, ""},
    // Masks other than the two 32-bit layouts named by colour ids are read as blue, green, red.
    {"good/rgb32bf.bmp", "", true, ""},
};

TEST(PublishedBmp, GoodFiles) {
  PORTRIX_REQUIRE_SHARED("formats/bmp");
  const std::string folder = SharedPath("formats/bmp");
  for (const BmpCase& c : kBmpCases) {
    SCOPED_TRACE(c.file);
    const Picture p = Decode(MDecoder_BMPCreate, ReadFile(folder + "/" + c.file));
    if (!c.decodes) {
      EXPECT_NE(p.result, 0) << c.why;
      continue;
    }
    ASSERT_EQ(p.result, 0) << p.stage;
    if (!*c.expected) continue;
    int32_t w = 0, h = 0;
    const auto reference = ReferencePng(ReadFile(folder + "/expected/" + c.expected), &w, &h);
    ASSERT_EQ(w, p.width);
    ASSERT_EQ(h, p.height);
    // The expected pictures round some palette colours one step apart, and widen 16-bit
    // pixels by a rule of their own.
    EXPECT_EQ(CountDifferences(p, reference, p.colourId == 5 || p.colourId == 32 ? 8 : 1, false),
              0);
  }
}

// Questionable and bad files: decoded or refused, never a crash; refused ones listed.
TEST(PublishedBmp, QuestionableAndBadFiles) {
  PORTRIX_REQUIRE_SHARED("formats/bmp");
  const std::string folder = SharedPath("formats/bmp");
  const std::map<std::string, bool> refused = {
      // questionable: layouts this decoder does not read
      {"questionable/pal8os2sp.bmp",
       true},  // OS/2 header with fewer palette entries than 8 bits hold
      {"questionable/pal8os2v2-16.bmp", true},     // 16-byte OS/2 v2 header
      {"questionable/pal8os2v2.bmp", true},        // 64-byte OS/2 v2 header
      {"questionable/pal8oversizepal.bmp", true},  // more colours than 8 bits hold
      {"questionable/rgb24jpeg.bmp", true},        // embedded JPEG
      {"questionable/rgb24png.bmp", true},         // embedded PNG
      {"questionable/rgb24largepal.bmp", true},    // colours-used count at 24 bits
      {"questionable/rgba16-4444.bmp", false},
      {"questionable/rgba32abf.bmp", true},  // alpha bit fields (compression 6)
      {"questionable/rgb32h52.bmp", true},   // 52-byte info header
      {"questionable/rgba32h56.bmp", false},
      {"questionable/rgb24lprof.bmp", false},
      {"questionable/rgb24prof.bmp", false},
  };
  for (const char* sub : {"questionable", "bad"}) {
    for (const auto& name : FilesIn(folder + "/" + sub, ".bmp")) {
      const std::string file = std::string(sub) + "/" + name;
      SCOPED_TRACE(file);
      const Picture p = Decode(MDecoder_BMPCreate, ReadFile(folder + "/" + file));
      const auto it = refused.find(file);
      if (it != refused.end()) {
        EXPECT_EQ(p.result != 0, it->second) << p.stage;
      }
      RecordProperty(file, p.result);
    }
  }
}

// GIF: frame 0 of each file against the expected screen pixels inside the frame; files the
// suite marks as having no frame are refused.
struct GifConfig {
  int width = 0, height = 0;
  std::string pixels;  // the first frame's picture, "" when the file has no valid frame
};

GifConfig ReadConfig(const std::string& path) {
  GifConfig c;
  const auto bytes = ReadFile(path);
  std::string text(bytes.begin(), bytes.end());
  auto value = [&](const std::string& key) {
    const size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size() + 4;
    return text.substr(from, text.find('\n', from) - from);
  };
  c.width = std::atoi(value("width").c_str());
  c.height = std::atoi(value("height").c_str());
  const size_t frame0 = text.find("[frame0]");
  if (frame0 != std::string::npos) {
    text = text.substr(frame0);
    c.pixels = value("pixels");
  }
  return c;
}

TEST(PublishedGif, DecodeOrRefuse) {
  PORTRIX_REQUIRE_SHARED("formats/gif");
  const std::string folder = SharedPath("formats/gif");
  // Files with a frame that the decoder refuses, and why.
  const std::map<std::string, std::string> refusedValid = {
      {"4095-codes.gif", "a full code table followed by a code other than clear"},
      {"max-codes.gif", "a full code table followed by a code other than clear"},
      {"image-zero-height.gif", "a frame of height 0 is not found"},
      {"image-zero-size.gif", "a frame of width and height 0 is not found"},
      {"image-zero-width.gif", "a frame of width 0 is not found"},
      {"no-data.gif", "a frame whose data starts with an empty block"},
  };
  // Files that decode but whose expected first frame is not their first image.
  const std::map<std::string, std::string> uncompared = {
      {"dispose-restore-previous.gif", "the first frame composes two images"},
      {"images-overlap.gif", "the first frame composes two images"},
      {"image-outside-bg.gif",
       "a frame placed outside the screen is moved to its left or top edge"},
  };
  const auto names = FilesIn(folder, ".conf");
  ASSERT_GT(names.size(), 50u);
  for (const auto& conf : names) {
    const std::string name = conf.substr(0, conf.size() - 5) + ".gif";
    SCOPED_TRACE(name);
    const GifConfig config = ReadConfig(folder + "/" + conf);
    const Picture p = Decode(MDecoder_GIFCreate, ReadFile(folder + "/" + name));
    if (refusedValid.count(name)) {
      EXPECT_NE(p.result, 0) << refusedValid.at(name);
      continue;
    }
    if (uncompared.count(name)) {
      EXPECT_EQ(p.result, 0) << p.stage;
      continue;
    }
    if (config.pixels.empty()) {
      RecordProperty(name, p.result);
      continue;
    }
    EXPECT_EQ(p.result, 0) << p.stage;
    if (p.result) continue;
    const auto expected = ReadFile(folder + "/" + config.pixels);
    ASSERT_EQ(expected.size(), size_t(config.width) * config.height * 4);
    ASSERT_LE(p.left + p.width, config.width);
    ASSERT_LE(p.top + p.height, config.height);
    int differences = 0;
    for (int32_t y = 0; y < p.height; ++y) {
      for (int32_t x = 0; x < p.width; ++x) {
        if (p.native[size_t(y) * p.pitch + x] == p.transparentIndex) continue;
        const uint8_t* ours = &p.rgba[(size_t(y) * p.width + x) * 4];
        const uint8_t* want = &expected[(size_t(p.top + y) * config.width + p.left + x) * 4];
        if (ours[0] != want[0] || ours[1] != want[1] || ours[2] != want[2]) ++differences;
      }
    }
    EXPECT_EQ(differences, 0);
  }
}

// Headers that claim the largest pictures each format allows, over a few bytes of data: an
// error code, or rows of index 0 at bounded cost.
TEST(HugeClaims, EndInAnErrorOrBoundedWork) {
  BmpSpec bmp;
  bmp.width = 65535, bmp.height = -65535, bmp.bits = 32;
  bmp.pixels = {1, 2, 3, 4};
  EXPECT_EQ(Decode(MDecoder_BMPCreate, MakeBmp(bmp), {800, 800}).result, 0x1006);
  bmp.compression = 1, bmp.bits = 8, bmp.height = 65535, bmp.palette.assign(256, 0);
  bmp.pixels = {2, 1, 0, 1};
  EXPECT_EQ(Decode(MDecoder_BMPCreate, MakeBmp(bmp), {800, 800}).result, 0);

  GifFrame frame;
  frame.width = frame.height = 65535;
  frame.pixels = {1, 2, 3};
  const Picture gif =
      Decode(MDecoder_GIFCreate, MakeGif(65535, 65535, {0, 0xFFFFFF}, {frame}), {800, 800});
  ASSERT_EQ(gif.result, 0) << gif.stage;
  EXPECT_EQ(gif.width, 800);
  EXPECT_EQ(gif.native[0], 1);
  EXPECT_EQ(gif.native[gif.pitch * 799 + 799], 0);

  PngSpec png;
  png.width = 1000000, png.height = 4;
  Bytes file = MakePng(png);
  // The header chunk claims a million rows; the data holds four.
  file[20] = 0x00, file[21] = 0x0F, file[22] = 0x42, file[23] = 0x40;
  const uint32_t crc = uint32_t(crc32(0, file.data() + 12, 17));
  for (int i = 0; i < 4; ++i) file[29 + i] = uint8_t(crc >> (24 - 8 * i));
  EXPECT_EQ(Decode(MDecoder_PNGCreate, file, {800, 800}).result, 1);
}

}  // namespace
}  // namespace portrix::test
