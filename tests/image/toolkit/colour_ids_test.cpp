// Colour-id lookups and descriptions, result filters and the rectangle test.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "image/common/result_codes.h"
#include "portrix/bitmap.h"

namespace {

// Runs tables of fixed cases through colour-id lookups, layout descriptions, result-code mappings
// and a rectangle check. Each test holds its own table and keeps no state for the next.
TEST(ColourIds, LookupsResolveDuplicatesByFirstMatch) {
  struct Case {
    uint32_t in, out;
    bool toNew;
  };
  // The two directions are not inverses: 15 becomes 0x50001811, yet 0x50000811 also becomes 15. An
  // id without a counterpart comes back unchanged, as 34 and 0x12345678 do.
  const Case cases[] = {
      {15, 0x50001811, true},  {0x50000811, 15, false}, {0x50001210, 7, false},
      {36, 0x37001777, true},  {34, 34, true},          {0x37005777, 36, false},
      {0x64000000, 29, false}, {29, 0x64001000, true},  {0x12345678, 0x12345678, false},
      {0x50000803, 43, false},
  };
  for (const Case& c : cases) {
    const uint32_t got = c.toNew ? MdUtilsOldColorID2New(c.in) : MdUtilsNewColorID2Old(c.in);
    EXPECT_EQ(got, c.out) << std::hex << c.in;
  }
  EXPECT_EQ(MdUtilPixelFormatNew2Old(0x15000454), 5u);
}

TEST(ColourIds, DescribesNewIds) {
  struct Case {
    uint32_t id, result, hSub, vSub, bits, planes, interleave;
  };
  const Case cases[] = {
      {0x70000002, 0, 2, 2, 8, 3, 2},  {0x18000777, 3, 0, 0, 0, 0, 0},
      {0x15000454, 0, 1, 1, 16, 1, 1}, {0x37005777, 0, 1, 1, 32, 1, 1},
      {0x50000600, 0, 1, 1, 24, 1, 1}, {0x50000710, 0, 1, 1, 16, 1, 1},
      {0x50001811, 0, 2, 2, 8, 3, 1},  {0x50000820, 0, 3, 1, 8, 3, 1},
      {0x50000813, 0, 2, 4, 8, 3, 1},  {0x50000a01, 0, 1, 2, 8, 3, 1},
      {0x50000900, 3, 0, 0, 0, 0, 0},  {0x65000000, 0, 1, 1, 8, 1, 1},
      {0x44000000, 0, 2, 2, 8, 3, 2},
  };
  for (const Case& c : cases) {
    // The outputs start at 0, so a row with result 3 expects 0 in each, whether written or left
    // alone.
    uint32_t h = 0, v = 0, b = 0, p = 0, i = 0;
    EXPECT_EQ(MdUtilsFormatColorIDEx(c.id, &h, &v, &b, &p, &i), c.result) << std::hex << c.id;
    EXPECT_EQ(h, c.hSub) << std::hex << c.id;
    EXPECT_EQ(v, c.vSub) << std::hex << c.id;
    EXPECT_EQ(b, c.bits) << std::hex << c.id;
    EXPECT_EQ(p, c.planes) << std::hex << c.id;
    EXPECT_EQ(i, c.interleave) << std::hex << c.id;
  }
  // Every output pointer may be null; the result still tells whether the id is known.
  EXPECT_EQ(MdUtilsFormatColorIDEx(0x50000811, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

TEST(ColourIds, DescribesOldIdsAndDepths) {
  struct Case {
    uint32_t id, newId, hSub, vSub, bits, planes, depth;
  };
  // Depth equals the bits for the single-plane rows and is 0 for the three-plane ones. Id 30 has
  // 16 bits here, while its new id 0x65000000 is described with 8 in the test above.
  const Case cases[] = {
      {1, 0x16001777, 1, 1, 24, 1, 24},
      {15, 0x50001811, 2, 2, 8, 3, 0},
      {43, 0x50001803, 1, 4, 8, 3, 0},
      {36, 0x37001777, 1, 1, 32, 1, 32},
      {16, 16, 2, 2, 8, 3, 0},
      {0x50000813, 0x50000813, 2, 4, 8, 3, 0},
      {28, 0x63000000, 1, 1, 4, 1, 4},
      {30, 0x65000000, 1, 1, 16, 1, 16},
      {0x70000003, 0x70000003, 2, 2, 8, 3, 0},
  };
  for (const Case& c : cases) {
    uint32_t h = 0, v = 0, b = 0, p = 0;
    // The return value is the new id, not a result code; 16 and ids that are already new return
    // themselves.
    EXPECT_EQ(MdUtilsFormatOldColorID(c.id, &h, &v, &b, &p), c.newId) << c.id;
    EXPECT_EQ(h, c.hSub) << c.id;
    EXPECT_EQ(v, c.vSub) << c.id;
    EXPECT_EQ(b, c.bits) << c.id;
    EXPECT_EQ(p, c.planes) << c.id;
    EXPECT_EQ(MdUtilsGetColorDepth(c.id), c.depth) << c.id;
  }
  EXPECT_EQ(MdUtilsGetColorDepth(0x37004777), 32u);
}

TEST(ResultCodes, FiltersAndJpegMapping) {
  EXPECT_EQ(portrix::FilterResult(0x1006, portrix::kLoadReturn), 0x1006u);
  // A code outside the chosen set becomes 2: 0x1007 is not among the load results, though 0x1006
  // is.
  EXPECT_EQ(portrix::FilterResult(0x1007, portrix::kLoadReturn), 2u);
  EXPECT_EQ(portrix::FilterResult(0x80000, portrix::kSaveReturn), 2u);
  EXPECT_EQ(portrix::FilterResult(3, portrix::kFileFormatReturn), 2u);
  EXPECT_EQ(portrix::FilterResult(0, portrix::kFileFormatReturn), 0u);
  EXPECT_EQ(MdUtilConvertErrorCode(4, portrix::kLoadReturn, 0), 2u);

  // The second argument picks the answer for 0x8010: 0x1006 for 1, 0x1007 for 0.
  EXPECT_EQ(MdUtilsConvertResult(0x8010, 1), 0x1006u);
  EXPECT_EQ(MdUtilsConvertResult(0x8010, 0), 0x1007u);
  EXPECT_EQ(MdUtilsConvertResult(0x8040, 1), 0x8040u);
  EXPECT_EQ(MdUtilsDecodeConvertResult(0x8002), 4u);
  EXPECT_EQ(MdUtilsEncodeConvertResult(0x8020), 0x1007u);
  EXPECT_EQ(MdUtilsDecodeConvertResult(0x8FFF), 1u);
  EXPECT_EQ(MdUtilsDecodeConvertResult(0x8008), 3u);
}

TEST(ResultCodes, RectangleValidity) {
  struct Case {
    MRECT r;
    uint32_t valid;
  };
  // Right and bottom are exclusive, so 640 and 480 pass and 641 fails, and an empty width fails
  // too. The INT_MAX to INT_MIN cases catch a check by subtraction: the difference wraps to 1 in
  // 32 bits and would look like a valid size.
  const Case cases[] = {
      {{0, 0, 640, 480}, 1},     {{0, 0, 641, 480}, 0},         {{10, 10, 10, 20}, 0},
      {{-1, 0, 5, 5}, 0},        {{INT_MAX, 0, INT_MIN, 5}, 0}, {{0, INT_MAX, 5, INT_MIN}, 0},
      {{639, 479, 640, 480}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(MdUtilIsRectValid(&c.r, 640, 480), c.valid);
}

}  // namespace
