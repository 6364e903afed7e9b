// Cropped loads: a JPEG region at full resolution, the odd-corner rule, the mapped rectangle of
// other formats; and the file information query.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "stand_in_codecs.h"
#include "support/shared_files.h"

namespace {

using portrix::test::StandInManager;

// Gives sample i the low byte of i * k + i / 97. With k = 5 the product alone repeats after 256
// samples, so each 256-sample row would be the same and a crop taken from the wrong row would
// still match. The slow i / 97 term sets rows apart: the first sample of row 0 is 0, that of row 1
// is 1280 + 2, or 2 in the low byte.
std::vector<uint8_t> Pattern(size_t n, int k) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * k + i / 97) & 0xFF);
  return v;
}

// A 256 x 192 encoded picture in a memory stream, kept with the planes it was made from, so that
// tests can compare decoded samples with them. The chroma planes are half size each way, 128 x 96.
// The stream is closed in the destructor body, before bytes is released. Use it in place: a copy
// would close the same handle a second time.
struct Source {
  Source() : y(Pattern(256 * 192, 5)), u(Pattern(128 * 96, 3)), v(Pattern(128 * 96, 11)) {
    bytes = portrix::test::BlockImage(256, 192, y, u, v);
    s = MStreamOpenFromMemoryBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  ~Source() { MStreamClose(s); }
  std::vector<uint8_t> y, u, v, bytes;
  MSTREAM_HANDLE s;
};

TEST(CroppedLoad, JpegRegionAtFullResolution) {
  StandInManager m;
  Source src;
  MBITMAP out{MCOLOR_I420_FULL, 64, 48, {}, {}};  // the decoder's own samples
  ASSERT_EQ(MdBitmapAlloc(&out), 0u);
  // The region is 64 x 48, the size of the bitmap, so no scaling comes between source and result.
  // On the half-size chroma planes it starts at column 32 and row 16, which are the offsets used
  // in the second loop.
  MRECT rect = {64, 32, 128, 80};
  ASSERT_EQ(MdBitmapLoadFilewithCrop(m.cm, src.s, 256, 192, &rect, &out), 0u);
  for (int32_t yy = 0; yy < 48; ++yy) {
    for (int32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(out.plane[0][yy * out.pitch[0] + x], src.y[(yy + 32) * 256 + x + 64])
          << x << "," << yy;
    }
  }
  for (int32_t yy = 0; yy < 24; ++yy) {
    for (int32_t x = 0; x < 32; ++x) {
      ASSERT_EQ(out.plane[1][yy * out.pitch[1] + x], src.u[(yy + 16) * 128 + x + 32]);
    }
  }
  // Only the blocks under the region were decoded.
  EXPECT_LE(portrix::test::g_blockRowsDecoded, 64);

  // The call writes the rectangle it really used back into its argument. The odd columns 65 and
  // 129 go down to 64 and 128, so the width stays 64 and the result still fits out. The odd top
  // row 33 is kept.
  MRECT odd = {65, 33, 129, 81};
  ASSERT_EQ(MdBitmapLoadFilewithCrop(m.cm, src.s, 256, 192, &odd, &out), 0u);
  EXPECT_EQ(odd.left, 64);
  EXPECT_EQ(odd.right, 128);
  EXPECT_EQ(odd.top, 33);
  EXPECT_EQ(out.plane[0][0], src.y[33 * 256 + 64]);
  MdBitmapFree(&out);
}

// A load into a smaller bitmap must give the same luma as loading the region at full size and
// resampling it afterwards.
TEST(CroppedLoad, JpegRegionResampledToTheBitmap) {
  StandInManager m;
  Source src;
  // The region is 64 x 64, so full takes it unscaled and half at one half. Both go in without
  // planes and the load provides them; only reference, the destination of the resample, is
  // allocated by hand.
  MBITMAP full{MCOLOR_I420, 64, 64, {}, {}}, half{MCOLOR_I420, 32, 32, {}, {}},
      reference{MCOLOR_I420, 32, 32, {}, {}};
  MRECT rect = {32, 32, 96, 96};
  ASSERT_EQ(MdBitmapLoadFilewithCrop(m.cm, src.s, 256, 192, &rect, &full), 0u);
  ASSERT_EQ(MdBitmapLoadFilewithCrop(m.cm, src.s, 256, 192, &rect, &half), 0u);
  ASSERT_EQ(MdBitmapAlloc(&reference), 0u);
  ASSERT_EQ(MdBitmapResample(m.cm, &full, &reference), 0u);
  for (int32_t yy = 0; yy < 32; ++yy) {
    for (int32_t x = 0; x < 32; ++x) {
      ASSERT_EQ(half.plane[0][yy * half.pitch[0] + x],
                reference.plane[0][yy * reference.pitch[0] + x]);
    }
  }
  MdBitmapFree(&full);
  MdBitmapFree(&half);
  MdBitmapFree(&reference);
}

TEST(CroppedLoad, OtherFormatsAreCutFromTheWholeImage) {
  StandInManager m;
  // Three bytes for each pixel without padding, so a source row is 60 bytes.
  const std::vector<uint8_t> rows = Pattern(20 * 10 * 3, 7);
  std::vector<uint8_t> bytes = portrix::test::LineImage(20, 10, 2, {}, rows);
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // A size of zero asks for the size of the region: 12 - 4 = 8 wide and 8 - 2 = 6 high.
  MBITMAP out{MCOLOR_RGB888, 0, 0, {}, {}};
  MRECT rect = {4, 2, 12, 8};
  ASSERT_EQ(MdBitmapLoadFilewithCrop(m.cm, s, 20, 10, &rect, &out), 0u);
  EXPECT_EQ(out.width, 8);
  EXPECT_EQ(out.height, 6);
  // The rectangle comes back in the coordinates of the cut bitmap, so it starts at 0 and no longer
  // at 4.
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 8);
  for (int32_t yy = 0; yy < 6; ++yy) {
    // x counts bytes, not pixels: 8 pixels of 3 bytes make 24. The 12 in the source index skips
    // the 4 pixels left of the region.
    for (int32_t x = 0; x < 24; ++x) {
      ASSERT_EQ(out.plane[0][yy * out.pitch[0] + x], rows[(yy + 2) * 60 + 12 + x])
          << x << "," << yy;
    }
  }
  MdBitmapFree(&out);

  // The size is that of the region, so the refusal below isn't about a wrong size.
  MBITMAP yuv{MCOLOR_I420, 8, 6, {}, {}};
  MRECT again = {4, 2, 12, 8};
  // Position 3 is neither the start nor the end, so finding it again shows that the refused call
  // left the stream where the caller had it.
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, 3);
  EXPECT_EQ(MdBitmapLoadFilewithCrop(m.cm, s, 20, 10, &again, &yuv), 2u);
  EXPECT_EQ(MStreamTell(s), 3);
  MStreamClose(s);
}

TEST(CroppedLoad, ArgumentChecks) {
  StandInManager m;
  Source src;
  MBITMAP out{MCOLOR_I420, 8, 8, {}, {}};
  struct Case {
    int32_t refW, refH;
    MRECT rect;
  };
  // In turn: a reference width of zero, a right edge one past the width of 256, an empty region
  // whose left equals its right, and a negative left edge.
  const Case cases[] = {{0, 192, {0, 0, 8, 8}},
                        {256, 192, {0, 0, 257, 8}},
                        {256, 192, {8, 8, 8, 9}},
                        {256, 192, {-1, 0, 8, 8}}};
  for (const Case& c : cases) {
    // The load takes the rectangle by pointer and may rewrite it, so it gets a copy of the
    // constant case.
    MRECT r = c.rect;
    EXPECT_EQ(MdBitmapLoadFilewithCrop(m.cm, src.s, c.refW, c.refH, &r, &out), 2u);
  }
  MRECT r = {0, 0, 8, 8};
  EXPECT_EQ(MdBitmapLoadFilewithCrop(nullptr, src.s, 256, 192, &r, &out), 2u);
  EXPECT_EQ(MdBitmapLoadFilewithCrop2(m.cm, "/nonexistent.jpg", 256, 192, &r, &out), 0x1008u);
}

TEST(FileInfo, PublishedFilesAndRestoredPosition) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/Canon_40D.jpg");
  struct Case {
    const char* path;
    IMG_FILE_INFO want;
  };
  const Case cases[] = {
      {"formats/jpeg/Canon_40D.jpg", {2, 4, 100, 68, 24}},
      {"formats/png/basi0g08.png", {8, 0, 32, 32, 8}},
      {"formats/bmp/good/pal4.bmp", {1, 0, 127, 64, 4}},
  };
  for (const Case& c : cases) {
    const std::string path = portrix::test::SharedPath(c.path);
    MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
    ASSERT_NE(s, nullptr);
    // The query has to read the signature from the start although the stream stands at 5, and then
    // go back to 5.
    MStreamSeek(s, MSTREAM_SEEK_BEGIN, 5);
    IMG_FILE_INFO info{};
    // A null manager is accepted here: type and header are read without any codec.
    EXPECT_EQ(MdGetImgFileInfo(nullptr, s, &info), 0u) << c.path;
    EXPECT_EQ(info.fileType, c.want.fileType) << c.path;
    EXPECT_EQ(info.kind, c.want.kind) << c.path;
    EXPECT_EQ(info.width, c.want.width) << c.path;
    EXPECT_EQ(info.height, c.want.height) << c.path;
    EXPECT_EQ(info.bitsPerPixel, c.want.bitsPerPixel) << c.path;
    EXPECT_EQ(MStreamTell(s), 5);
    MStreamClose(s);
  }
  EXPECT_EQ(MdGetImgFileInfo(nullptr, nullptr, nullptr), 2u);
}

TEST(FileInfo, GifFramesCountedByWalkingTheBlocks) {
  // Two images and a trailer; the second query stops after the first image.
#define GIF_HEAD 'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0
#define GIF_IMAGE ',', 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x4C, 0x01, 0
  std::vector<uint8_t> one = {GIF_HEAD, GIF_IMAGE, ';'};
  std::vector<uint8_t> gif = {GIF_HEAD, GIF_IMAGE, GIF_IMAGE, ';'};
#undef GIF_HEAD
#undef GIF_IMAGE
  struct Case {
    std::vector<uint8_t>* bytes;
    uint32_t kind;
  };
  // Both files share the same head and image block, so the number of images is all that differs:
  // one image gives kind 2, two give kind 3.
  Case cases[] = {{&one, 2}, {&gif, 3}};
  for (Case& c : cases) {
    MSTREAM_HANDLE s =
        MStreamOpenFromMemoryBlock(c.bytes->data(), static_cast<uint32_t>(c.bytes->size()));
    uint32_t type = 0, size[2] = {}, kind = 0, bits = 0;
    EXPECT_EQ(MImgGetFileInfo(nullptr, s, &type, size, &kind, &bits), 0u);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(kind, c.kind);
    MStreamClose(s);
  }
  std::vector<uint8_t> wbmp = {0, 0, 4, 4};
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(wbmp.data(), 4);
  uint32_t type = 0;
  // The name says JPEG while the bytes have the form of another format. The call reports 3 and
  // type 0 instead of believing the name. The size, kind and bits outputs may be null.
  EXPECT_EQ(MImgGetFileInfoWithFileName(nullptr, s, "photo.jpg", &type, nullptr, nullptr, nullptr),
            3u);
  EXPECT_EQ(type, 0u);
  MStreamClose(s);
}

}  // namespace
