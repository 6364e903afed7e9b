// The staged load against the one-call load, the dithered load, and the start's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "test_photo.h"

namespace {

using Manager = portrix::test::CodecManager;

uint32_t Word(const MBITMAP& b, int32_t x, int32_t y) {
  const uint8_t* p = b.plane[0] + y * b.pitch[0] + 2 * x;
  return p[0] | p[1] << 8;
}

TEST(StagedLoad, StepsGiveTheOneCallPixels) {
  Manager m;
  std::vector<uint8_t> photo =
      portrix::test::PublishedOrTestPhoto(m.cm, "formats/jpeg/sony-powershota5.jpg", 1024, 768);
  ASSERT_FALSE(photo.empty());
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(photo.data(), uint32_t(photo.size()));
  // The staged load reads the decoder's samples as BT.601 video range: the one-call load of
  // the same samples, converted under that reading.
  MBITMAP samples{MCOLOR_I420, 256, 192, {}, {}}, once{MCOLOR_RGB565, 256, 192, {}, {}},
      staged{MCOLOR_RGB565, 256, 192, {}, {}};
  ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &samples), 0u);
  ASSERT_EQ(MdBitmapAlloc(&once), 0u);
  ASSERT_EQ(MdBitmapColorConvert(m.cm, &samples, &once), 0u);
  ASSERT_EQ(MdBitmapAlloc(&staged), 0u);
  MD_STAGED_LOAD* h = nullptr;
  uint32_t steps = 0;
  ASSERT_EQ(MdBitmapLoadStart(m.cm, s, MD_FILE_JPEG, &staged, 8, 2, &h, &steps), 0u);
  EXPECT_EQ(steps, 12u);
  for (uint32_t i = 0; i < steps; ++i) ASSERT_EQ(MdBitmapLoadDoStep(h), 0u) << i;
  EXPECT_EQ(Word(staged, 10, 10), 0u);  // a private copy: nothing before the end
  ASSERT_EQ(MdBitmapLoadEnd(h), 0u);
  // The engine may sample chroma differently for a plain conversion and a band: at most one
  // step of a 5-bit field, rarely.
  double fieldError = 0;
  for (int32_t y = 0; y < 192; ++y) {
    for (int32_t x = 0; x < 256; ++x) {
      const uint32_t a = Word(once, x, y), b = Word(staged, x, y);
      fieldError += std::abs(int(a >> 11) - int(b >> 11)) + std::abs(int(a & 31) - int(b & 31));
    }
  }
  EXPECT_LT(fieldError / (256 * 192), 0.5);

  // Dithered: close to the plain load, and not the same.
  MBITMAP dithered{MCOLOR_RGB565, 256, 192, {}, {}};
  ASSERT_EQ(MdBitmapLoadEx(m.cm, s, 0, &dithered, 1), 0u);
  double error = 0;
  int differ = 0;
  for (int32_t y = 0; y < 192; ++y) {
    for (int32_t x = 0; x < 256; ++x) {
      const uint32_t a = Word(once, x, y), b = Word(dithered, x, y);
      error += std::abs(int(a >> 11) - int(b >> 11));
      differ += a != b;
    }
  }
  EXPECT_LT(error / (256 * 192), 2.0);
  EXPECT_GT(differ, 0);
  MdBitmapFree(&samples);
  MdBitmapFree(&once);
  MdBitmapFree(&staged);
  MdBitmapFree(&dithered);
  MStreamClose(s);
}

TEST(StagedLoad, StartRefusals) {
  Manager m;
  uint8_t bytes[4] = {0xFF, 0xD8, 0xFF, 0xD9};
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes, 4);
  MBITMAP b{MCOLOR_RGB565, 16, 16, {}, {}};
  MD_STAGED_LOAD* h = reinterpret_cast<MD_STAGED_LOAD*>(1);
  uint32_t steps = 0;
  EXPECT_EQ(MdBitmapLoadStart(m.cm, s, MD_FILE_BMP, &b, 8, 2, &h, &steps), 3u);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(MdBitmapLoadStart(m.cm, s, MD_FILE_JPEG, &b, 3, 2, &h, &steps), 2u);
  EXPECT_EQ(MdBitmapLoadStart(m.cm, s, MD_FILE_JPEG, &b, 8, 2, &h, &steps), 2u);  // no planes
  ASSERT_EQ(MdBitmapAlloc(&b), 0u);
  EXPECT_EQ(MdBitmapLoadStart(m.cm, s, MD_FILE_JPEG, &b, 8, 3, &h, &steps), 2u);
  EXPECT_EQ(MdBitmapLoadStart(m.cm, s, MD_FILE_JPEG, &b, 8, 2, &h, &steps), 3u);  // no session
  EXPECT_EQ(MdBitmapLoadEnd(nullptr), 0u);
  EXPECT_EQ(MdBitmapLoadDoStep(nullptr), 2u);
  MdBitmapFree(&b);
  MStreamClose(s);
}

}  // namespace
