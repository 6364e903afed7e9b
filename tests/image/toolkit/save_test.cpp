// Saving through an encode session: straight and converted input, qualities, refusals and a
// write that fails at the end of the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "stand_in_codecs.h"

namespace {

using portrix::test::StandInManager;

struct Written {
  Written() { s = MStreamOpenFromMemoryBlock(nullptr, 0); }
  ~Written() { MStreamClose(s); }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v(static_cast<size_t>(MStreamGetSize(s)));
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
    MStreamRead(s, v.data(), static_cast<uint32_t>(v.size()));
    return v;
  }
  MSTREAM_HANDLE s;
};

MBITMAP Filled(uint32_t id, int32_t w, int32_t h) {
  MBITMAP b{id, w, h, {}, {}};
  EXPECT_EQ(MdBitmapAlloc(&b), 0u);
  const int planes = b.plane[1] ? 3 : 1;
  for (int p = 0; p < planes; ++p) {
    const int32_t rows = p ? (h + 1) / 2 : h;
    for (int32_t i = 0; i < rows * b.pitch[p]; ++i)
      b.plane[p][i] = static_cast<uint8_t>(i * (p + 3));
  }
  return b;
}

TEST(Save, StraightInputReachesTheEncoderUnchanged) {
  StandInManager m;
  MBITMAP thumb = Filled(MCOLOR_I420_FULL, 22, 15);  // the encoder's own samples
  Written out;
  ASSERT_EQ(MdBitmapSave(m.cm, out.s, MD_FILE_JPEG, &thumb), 0u);
  const std::vector<uint8_t> bytes = out.Bytes();
  ASSERT_EQ(bytes.size(), 1u + 22 * 15 + 2 * 11 * 8);
  EXPECT_EQ(bytes[0], 90);  // the thumbnail quality
  size_t at = 1;
  for (int32_t y = 0; y < 15; ++y) {
    for (int32_t x = 0; x < 22; ++x) ASSERT_EQ(bytes[at++], thumb.plane[0][y * thumb.pitch[0] + x]);
    if (y % 2 == 0) {
      for (int p = 1; p < 3; ++p) {
        for (int32_t x = 0; x < 11; ++x)
          ASSERT_EQ(bytes[at++], thumb.plane[p][y / 2 * thumb.pitch[p] + x]);
      }
    }
  }
  MdBitmapFree(&thumb);
}

TEST(Save, OtherColoursAreConvertedInChunks) {
  StandInManager m;
  MBITMAP rgb = Filled(MCOLOR_RGB888, 16, 70);
  MBITMAP yuv{MCOLOR_I420_FULL, 16, 70, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&yuv), 0u);
  ASSERT_EQ(MdBitmapColorConvert(m.cm, &rgb, &yuv), 0u);
  Written out;
  ASSERT_EQ(MdBitmapSaveEx(m.cm, out.s, MD_FILE_JPEG, &rgb, 0, rgb.colorId), 0u);
  const std::vector<uint8_t> bytes = out.Bytes();
  ASSERT_EQ(bytes.size(), 1u + 16 * 70 + 2 * 8 * 35);
  EXPECT_EQ(bytes[0], 3);  // quality 0 is raised to 3
  size_t at = 1;
  int mismatches = 0;
  for (int32_t y = 0; y < 70; ++y) {
    for (int32_t x = 0; x < 16; ++x)
      mismatches += bytes[at++] != yuv.plane[0][y * yuv.pitch[0] + x];
    if (y % 2 == 0) at += 16;
  }
  EXPECT_EQ(mismatches, 0);
  MdBitmapFree(&rgb);
  MdBitmapFree(&yuv);
}

TEST(Save, Refusals) {
  StandInManager m;
  MBITMAP b = Filled(MCOLOR_I420, 8, 8);
  Written out;
  EXPECT_EQ(MdBitmapSaveEx(m.cm, out.s, MD_FILE_JPEG, &b, 101, b.colorId), 2u);
  EXPECT_EQ(MdBitmapSave(m.cm, out.s, MD_FILE_GIF, &b), 3u);
  EXPECT_EQ(MdBitmapSave(m.cm, out.s, 0, &b), 2u);
  EXPECT_EQ(MdBitmapSave(m.cm, out.s, MD_FILE_PNG, &b), 2u);  // no encoder for the type
  EXPECT_EQ(MdBitmapSave(nullptr, out.s, MD_FILE_JPEG, &b), 2u);
  EXPECT_EQ(MStreamGetSize(out.s), 0);
  EXPECT_EQ(MdBitmapSave2(m.cm, "/nonexistent/dir/x.jpg", MD_FILE_JPEG, &b), 0x1007u);
  MdBitmapFree(&b);
}

TEST(Save, AFailedWriteIsReported) {
  StandInManager m;
  MBITMAP b = Filled(MCOLOR_I420, 64, 64);
  EXPECT_EQ(MdBitmapSave2(m.cm, "/dev/full", MD_FILE_JPEG, &b), 0x1007u);
  uint8_t small[16];
  MSTREAM_HANDLE fixed = MStreamOpenFromMemoryBlock(small, sizeof(small));
  EXPECT_EQ(MdBitmapSave(m.cm, fixed, MD_FILE_JPEG, &b), 0x1007u);
  MStreamClose(fixed);
  MdBitmapFree(&b);
}

}  // namespace

namespace {

TEST(Save, EncoderWrapper) {
  portrix::test::StandInManager m;
  MBITMAP b = Filled(MCOLOR_I420, 8, 8);
  Written out;
  MIENC_HANDLE* e = nullptr;
  ASSERT_EQ(MIEnc_Create(m.cm, out.s, MD_FILE_JPEG, 8, 8, MCOLOR_I420, &e), 0u);
  uint32_t quality = 0;
  ASSERT_EQ(MIEnc_GetProp(e, 0x2101, &quality, 4), 0u);
  EXPECT_EQ(quality, 80u);  // reported, not sent
  quality = 70;
  ASSERT_EQ(MIEnc_SetProp(e, 0x2101, &quality, 4), 0u);
  uint32_t standard = 0x1800;
  EXPECT_EQ(MIEnc_SetProp(e, 5, &standard, 4), 2u);
  uint32_t count = 8;
  ASSERT_EQ(MIEnc_Scanlines(e, b.plane, b.pitch, &count), 0u);
  ASSERT_EQ(MIEnc_Destroy(e), 0u);
  const std::vector<uint8_t> bytes = out.Bytes();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes[0], 70);
  EXPECT_EQ(MIEnc_CreateEx(), 3u);
  EXPECT_EQ(MIEnc_Destroy(nullptr), 2u);
  MdBitmapFree(&b);
}

}  // namespace
