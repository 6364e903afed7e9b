// The exported colour converter: descriptions of old ids, the road each pair takes, and what the
// settings answer on each road.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "portrix/colour_converter.h"
#include "portrix/component_manager.h"

// Checks the colour converter through descriptions of old ids, whole conversions through a handle,
// and one row converted by a function built as C, hence the C linkage here. The fixture turns two
// old ids into descriptions, makes a handle from them and runs a 2 x 2 area through it. The pair 1
// to 5 takes the line road and the equal pair 1 to 1 the engine road. One table of settings is run
// against both.
extern "C" uint32_t ConvertRgbRowFromC(const uint8_t* src, uint8_t* dst, int32_t width);

namespace {

TEST(ColourConverter, DescribesOldIds) {
  struct Case {
    uint32_t id, result, bits, masks[3], planes;
  };
  const Case cases[] = {
      {5, 0, 16, {0x1F, 0x7E0, 0xF800}, 1},
      {25, 0, 8, {0xFF, 0xFF, 0xFF}, 1},
      {37, 0, 32, {0, 0, 0}, 1},
      {21, 0, 0, {0, 0, 0}, 3},  // known, with only its id filled
      {7, 3, 0, {0, 0, 0}, 0},   // unknown: every word 0
      {16, 3, 0, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    MPIXEL pixel;
    // Filled with 0xEE first, so the zeros expected below can only come from the call writing
    // them, for unknown ids too.
    std::fill_n(reinterpret_cast<uint8_t*>(&pixel), sizeof(pixel), 0xEE);
    EXPECT_EQ(MUtilsFormat2MPixel(c.id, &pixel), c.result) << c.id;
    EXPECT_EQ(pixel.colorId, c.result ? 0 : c.id) << c.id;
    EXPECT_EQ(pixel.bits, c.bits) << c.id;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pixel.masks[k], c.masks[k]) << c.id << " mask " << k;
    // The OR is 0 only if both words are 0.
    EXPECT_EQ(pixel.reserved[0] | pixel.reserved[1], 0u) << c.id;
    EXPECT_EQ(MUtilsGetColorSpacePanes(c.id), c.planes) << c.id;
  }
  EXPECT_EQ(MUtilsFormat2MPixel(5, nullptr), 2u);
}

// Every line setting through a converter, with what it answers on the line road; the engine
// road answers 3 to each.
struct Setting {
  const char* name;
  uint32_t (*call)(MCC_HANDLE*);
  uint32_t onLineRoad;
};
// Lambdas without captures convert to plain function pointers, so calls with different argument
// lists fit one table. Fill mode 2 is the one entry the line road does not answer with 0.
constexpr Setting kSettings[] = {
    {"palette", [](MCC_HANDLE* h) { return MCC_SetPalette(h, nullptr, nullptr); }, 0},
    {"fill mode 2", [](MCC_HANDLE* h) { return MCC_SetFillMode(h, 2); }, 2},
    {"trans colour", [](MCC_HANDLE* h) { return MCC_SetTransColor(h, 0); }, 0},
    {"GIF trans flag", [](MCC_HANDLE* h) { return MCC_SetbTransColorGif(h, 1); }, 0},
    {"GIF trans index", [](MCC_HANDLE* h) { return MCC_SetdwTransColorGif(h, 3); }, 0},
    {"PNG trans flag", [](MCC_HANDLE* h) { return MCC_SetbTransColorPng(h, 1); }, 0},
    {"transparency", [](MCC_HANDLE* h) { return MCC_SetbSupportTransparency(h, 1); }, 0},
    {"background", [](MCC_HANDLE* h) { return MCC_SetBackGroundColor(h, 0xFF00); }, 0},
    {"alpha", [](MCC_HANDLE* h) { return MCC_SetAlpha(h, 1, 128); }, 0},
    {"icon flag", [](MCC_HANDLE* h) { return MCC_SetbTransColorICO(h, 1); }, 0},
};

class Roads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KMCM_Create(nullptr, &cm), 0); }
  void TearDown() override { KMCM_Destroy(cm); }
  MCC_HANDLE* Make(uint32_t src, uint32_t dst) {
    MPIXEL s, d;
    MUtilsFormat2MPixel(src, &s);
    MUtilsFormat2MPixel(dst, &d);
    // The destination's area and description go before the source's; swapping them would turn 1 to
    // 5 into 5 to 1.
    return MCC_Init(cm, nullptr, &area, &d, &area, &s, 0, 0, 0);
  }
  // Converts the rows of `area` between two single-plane row blocks.
  uint32_t Process(MCC_HANDLE* h, std::vector<uint8_t>& src, int32_t srcPitch,
                   std::vector<uint8_t>& dst, int32_t dstPitch) {
    uint8_t* srcPlanes[3] = {src.data(), nullptr, nullptr};
    uint8_t* dstPlanes[3] = {dst.data(), nullptr, nullptr};
    int32_t srcPitches[3] = {srcPitch, 0, 0}, dstPitches[3] = {dstPitch, 0, 0};
    return MCC_Process(h, dstPlanes, &area, dstPitches, nullptr, srcPlanes, srcPitches);
  }
  KMCM_MANAGER* cm = nullptr;
  const MRECT area{0, 0, 2, 2};
};

TEST_F(Roads, LineRoadConvertsRowsAndTakesSettings) {
  MCC_HANDLE* h = Make(1, 5);
  ASSERT_NE(h, nullptr);
  // Two rows of two pixels, 8 bytes apart, to 5-6-5 rows 4 bytes apart.
  std::vector<uint8_t> src = {0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0, 0xFF, 0xFF, 0xFF, 0, 0};
  // The 0xAA fill makes an output byte that was never written fail the comparison, even where 0 is
  // expected.
  std::vector<uint8_t> dst(8, 0xAA);
  ASSERT_EQ(Process(h, src, 8, dst, 4), 0u);
  // Red 0xF8 keeps its top five bits, giving 0xF800, stored low byte first as 00 F8. In the second
  // row green 0xFC keeps six bits, giving 0x07E0 or E0 07, and white gives FF FF.
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0xF8, 0, 0, 0xE0, 0x07, 0xFF, 0xFF}));
  // The C caller's own context gives the same row.
  std::vector<uint8_t> fromC(4);
  ASSERT_EQ(ConvertRgbRowFromC(src.data(), fromC.data(), 2), 0u);
  EXPECT_EQ(fromC, std::vector<uint8_t>(dst.begin(), dst.begin() + 4));

  MRECT a = area, b{};
  EXPECT_EQ(MCC_Align(h, &a, &b), 3u);
  // The settings come after the pixel checks, so they cannot change the rows compared above.
  for (const Setting& setting : kSettings)
    EXPECT_EQ(setting.call(h), setting.onLineRoad) << setting.name;
  MCC_Release(h);
}

TEST_F(Roads, EngineRoadCopiesEqualIdsAndRefusesLineSettings) {
  MCC_HANDLE* h = Make(1, 1);
  ASSERT_NE(h, nullptr);
  // Each row is six pixel bytes and two of padding. The padding is 0 in both buffers, so comparing
  // them whole passes whether or not it is copied.
  std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  std::vector<uint8_t> dst(16, 0);
  ASSERT_EQ(Process(h, src, 8, dst, 8), 0u);
  EXPECT_EQ(dst, src);
  uint8_t* planes[3] = {src.data(), nullptr, nullptr};
  int32_t pitches[3] = {8, 0, 0};
  EXPECT_EQ(MCC_Process_ICO(h, planes, &area, pitches, nullptr, planes, pitches, planes, pitches),
            2u);
  for (const Setting& setting : kSettings) EXPECT_EQ(setting.call(h), 3u) << setting.name;
  MRECT a = area, b{};
  EXPECT_EQ(MCC_Align(h, &a, &b), 0u);
  EXPECT_EQ(b.right, 2);
  MCC_Release(h);
  MCC_Release(nullptr);
  EXPECT_EQ(MCC_Align(nullptr, &a, &b), 2u);
  // A null handle gets 3 from each setting, the same answer as the engine road, whereas the align
  // call tells the two apart with 2 and 0.
  for (const Setting& setting : kSettings) EXPECT_EQ(setting.call(nullptr), 3u) << setting.name;
}

}  // namespace
