// The load pipeline over the stand-in components: colours, sizes, region-mode bands, errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "stand_in_codecs.h"
#include "test_bitmap.h"

namespace {

using portrix::test::StandInManager;

struct Stream {
  explicit Stream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    // The handle is opened on the buffer of the data member, which must keep its address and size
    // until the destructor body closes the stream; the vector is destroyed only after that.
    s = MStreamOpenFromMemoryBlock(data.data(), static_cast<uint32_t>(data.size()));
  }
  ~Stream() { MStreamClose(s); }
  std::vector<uint8_t> data;
  MSTREAM_HANDLE s;
};

using portrix::test::TestBitmap;

std::vector<uint8_t> Gradient(uint32_t w, uint32_t h, uint32_t channels) {
  std::vector<uint8_t> v(size_t{w} * h * channels);
  // Neighbouring bytes differ by 7 and each row adds another 13, modulo 256, so a shifted column
  // or row shows up. With 5 pixels of 3 channels, the first byte of row 1 is 15 * 7 + 13 = 118.
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<uint8_t>((i * 7 + i / (w * channels) * 13) & 0xFF);
  return v;
}

TEST(Load, LineComponentInItsOwnColourAndConverted) {
  StandInManager m;
  const std::vector<uint8_t> rows = Gradient(5, 3, 3);
  Stream file(portrix::test::LineImage(5, 3, 2, {}, rows));
  // The stream is left at an odd position on purpose: the load must still find the image at the
  // start, and must put the position back to 7 afterwards.
  MStreamSeek(file.s, MSTREAM_SEEK_BEGIN, 7);

  TestBitmap same(MCOLOR_RGB888, 0, 0);  // size from the image, planes allocated by the load
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, 0, &same.b), 0u);
  EXPECT_EQ(MStreamTell(file.s), 7);
  ASSERT_EQ(same.b.width, 5);
  ASSERT_EQ(same.b.height, 3);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 15; ++x) ASSERT_EQ(same.At(0, x, y), rows[y * 15 + x]) << x << "," << y;
  }

  TestBitmap rgb565(MCOLOR_RGB565, 5, 3);
  ASSERT_EQ(MdBitmapAlloc(&rgb565.b), 0u);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, MD_FILE_BMP, &rgb565.b), 0u);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      const uint8_t* p = &rows[(y * 5 + x) * 3];  // blue, green, red
      // Pixel 0 has the bytes 0, 7, 14, so red is 14 >> 3 = 1, green 7 >> 2 = 1 and blue 0, which
      // packs to 0x0820.
      const uint32_t want = (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3);
      const uint32_t got = rgb565.At(0, 2 * x, y) | rgb565.At(0, 2 * x + 1, y) << 8;
      ASSERT_EQ(got, want) << x << "," << y;
    }
  }
}

TEST(Load, PaletteRowsThroughTheLineRoad) {
  StandInManager m;
  std::vector<uint8_t> palette(1024);
  palette[4 * 1 + 2] = 0xFF;  // entry 1: red
  palette[4 * 2 + 1] = 0xFF;  // entry 2: green
  // The row holds the indices 1, 2, 0, so red, green and black are expected in that order.
  Stream file(portrix::test::LineImage(3, 1, 25, palette, {1, 2, 0}));
  TestBitmap out(MCOLOR_RGB565, 3, 1);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, 0, &out.b), 0u);
  EXPECT_EQ(out.At(0, 0, 0) | out.At(0, 1, 0) << 8, 0xF800);
  EXPECT_EQ(out.At(0, 2, 0) | out.At(0, 3, 0) << 8, 0x07E0);
  EXPECT_EQ(out.At(0, 4, 0) | out.At(0, 5, 0) << 8, 0x0000);
}

TEST(Load, OtherSizeGoesThroughOneResample) {
  StandInManager m;
  Stream file(portrix::test::LineImage(40, 30, 2, {}, Gradient(40, 30, 3)));
  TestBitmap full(MCOLOR_RGB888, 0, 0);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, 0, &full.b), 0u);
  TestBitmap small(MCOLOR_RGB888, 17, 11), reference(MCOLOR_RGB888, 17, 11);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, 0, &small.b), 0u);
  ASSERT_EQ(MdBitmapAlloc(&reference.b), 0u);
  // The reference is resampled from the picture loaded at full size, so the direct load to 17 by
  // 11 must match it byte for byte, with no second scaling step in between.
  ASSERT_EQ(MdBitmapResample(m.cm, &full.b, &reference.b), 0u);
  for (int32_t y = 0; y < 11; ++y) {
    for (int32_t x = 0; x < 51; ++x) ASSERT_EQ(small.At(0, x, y), reference.At(0, x, y));
  }
}

TEST(Load, Refusals) {
  StandInManager m;
  Stream file(portrix::test::LineImage(4, 4, 2, {}, Gradient(4, 4, 3)));
  TestBitmap yuv(MCOLOR_I420, 4, 4);
  EXPECT_EQ(MdBitmapLoad(m.cm, file.s, 0, &yuv.b), 3u);  // YUV only from JPEG
  TestBitmap nv21(MCOLOR_NV21, 4, 4);
  EXPECT_EQ(MdBitmapLoad(m.cm, file.s, 0, &nv21.b), 3u);
  // A refused load must not leave planes behind in a bitmap that came without any.
  EXPECT_EQ(yuv.b.plane[0], nullptr);
  TestBitmap noColour(0, 4, 4);
  EXPECT_EQ(MdBitmapLoad(m.cm, file.s, 0, &noColour.b), 2u);
  TestBitmap rgb(MCOLOR_RGB888, 4, 4);
  // A type number of 16 is refused as a bad argument with 2, although the stream itself holds a
  // valid image.
  EXPECT_EQ(MdBitmapLoad(m.cm, file.s, 16, &rgb.b), 2u);
  EXPECT_EQ(MdBitmapLoad(nullptr, file.s, 0, &rgb.b), 2u);

  // The header promises 4 * 4 * 3 = 48 bytes of rows but only 3 follow, so the failure comes after
  // decoding has begun.
  Stream truncated(portrix::test::LineImage(4, 4, 2, {}, {1, 2, 3}));
  EXPECT_EQ(MdBitmapLoad(m.cm, truncated.s, 0, &rgb.b), 0x1006u);
  EXPECT_EQ(rgb.b.plane[0], nullptr);  // the load's own planes are freed again

  // The eight signature bytes are enough for the type to be recognised from the content, as the
  // call names none.
  Stream png({0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  EXPECT_EQ(MdBitmapLoad(m.cm, png.s, 0, &rgb.b), 2u);  // no component for the type
  EXPECT_EQ(MdBitmapLoad2(m.cm, "/nonexistent/photo.jpg", 0, &rgb.b), 0x1008u);
}

struct Planar {
  // The chroma planes have half the width and half the height, hence w * h / 4 samples. u rises by
  // 3 and v falls by 1 from 255, so exchanged planes cannot pass. w and h are declared before the
  // vectors because the initialisers of those use them.
  Planar(uint32_t width, uint32_t height)
      : w(width), h(height), y(Gradient(w, h, 1)), u(w * h / 4), v(w * h / 4) {
    for (size_t i = 0; i < u.size(); ++i)
      u[i] = static_cast<uint8_t>(i * 3), v[i] = static_cast<uint8_t>(255 - i);
  }
  std::vector<uint8_t> File() const { return portrix::test::BlockImage(w, h, y, u, v); }
  uint32_t w, h;
  std::vector<uint8_t> y, u, v;
};

TEST(Load, RegionModeAtAnExactReduction) {
  StandInManager m;
  const Planar image(256, 192);
  Stream file(image.File());
  TestBitmap out(MCOLOR_I420_FULL, 64, 48);  // the decoder's own samples
  ASSERT_EQ(MdBitmapAlloc(&out.b), 0u);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, 0, &out.b), 0u);
  for (int32_t yy = 0; yy < 48; ++yy) {
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(out.At(0, x, yy), image.y[yy * 4 * 256 + x * 4]);
  }
  for (int32_t yy = 0; yy < 24; ++yy) {
    for (int32_t x = 0; x < 32; ++x) {
      // A chroma row is 128 samples long in the source, and the same step of 4 applies to it.
      ASSERT_EQ(out.At(1, x, yy), image.u[yy * 4 * 128 + x * 4]);
      ASSERT_EQ(out.At(2, x, yy), image.v[yy * 4 * 128 + x * 4]);
    }
  }
  // Each source row of the reduced image is decoded once, band after band.
  EXPECT_EQ(portrix::test::g_blockRowsDecoded, 48);
}

TEST(Load, RegionModeBandsEqualOneResample) {
  StandInManager m;
  const Planar image(256, 192);
  Stream file(image.File());
  // 0.39 of the size: decoded at 1/2, then resampled band by band.
  TestBitmap out(MCOLOR_I420_FULL, 100, 75);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, 0, &out.b), 0u);
  // The half-size picture has 96 rows; the 16 on top leave room for some rows to be decoded again
  // where bands meet, but not for a second full pass.
  EXPECT_LE(portrix::test::g_blockRowsDecoded, 96 + 16);

  // Builds by hand what the decoder delivers at 1/2, every second sample of every second row, so
  // that one resample over the whole picture can serve as the reference. Writes go through pitch,
  // which need not equal the width.
  TestBitmap half(MCOLOR_I420_FULL, 128, 96);
  ASSERT_EQ(MdBitmapAlloc(&half.b), 0u);
  for (int32_t yy = 0; yy < 96; ++yy) {
    for (int32_t x = 0; x < 128; ++x)
      half.b.plane[0][yy * half.b.pitch[0] + x] = image.y[yy * 512 + 2 * x];
  }
  for (int32_t yy = 0; yy < 48; ++yy) {
    for (int32_t x = 0; x < 64; ++x) {
      half.b.plane[1][yy * half.b.pitch[1] + x] = image.u[yy * 2 * 128 + 2 * x];
      half.b.plane[2][yy * half.b.pitch[2] + x] = image.v[yy * 2 * 128 + 2 * x];
    }
  }
  TestBitmap reference(MCOLOR_I420_FULL, 100, 75);
  ASSERT_EQ(MdBitmapAlloc(&reference.b), 0u);
  ASSERT_EQ(MdBitmapResample(m.cm, &half.b, &reference.b), 0u);
  // Differences are counted and checked once, so a seam between bands gives one failure with a
  // total instead of a message for each sample.
  int mismatches = 0;
  for (int32_t yy = 0; yy < 75; ++yy) {
    for (int32_t x = 0; x < 100; ++x) mismatches += out.At(0, x, yy) != reference.At(0, x, yy);
  }
  for (int32_t yy = 0; yy < 37; ++yy) {
    for (int32_t x = 0; x < 50; ++x) {
      mismatches += out.At(1, x, yy) != reference.At(1, x, yy);
      mismatches += out.At(2, x, yy) != reference.At(2, x, yy);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

namespace {

TEST(Load, OneShotZoomedDecode) {
  StandInManager m;
  const std::vector<uint8_t> rows = Gradient(20, 10, 3);
  Stream file(portrix::test::LineImage(20, 10, 2, {}, rows));
  MCODEC_HANDLE* session = nullptr;
  ASSERT_EQ(MCodec_DecodeCreate(m.cm, file.s, 0, &session), 0u);
  std::vector<uint8_t> out(4 * 3 * 3);
  // Right and bottom are exclusive: the rectangle covers 4 columns and 3 rows, which at 3 bytes a
  // pixel makes the 12-byte pitch and the 36-byte buffer.
  const MRECT rect = {2, 1, 6, 4};
  ASSERT_EQ(MCodec_DecodeData(session, 1.0, &rect, out.data(), 12), 0u);
  for (int32_t y = 0; y < 3; ++y) {
    // A source row is 60 bytes; the rectangle starts one row down and two pixels, or 6 bytes, in.
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(out[y * 12 + x], rows[(y + 1) * 60 + 6 + x]);
  }
  // Enlarging is refused with 5, while a scale of zero or a rectangle wholly outside the 20 by 10
  // image counts as a bad argument, 2.
  EXPECT_EQ(MCodec_DecodeData(session, 1.5, &rect, out.data(), 12), 5u);
  EXPECT_EQ(MCodec_DecodeData(session, 0.0, &rect, out.data(), 12), 2u);
  const MRECT outside = {30, 30, 40, 40};
  EXPECT_EQ(MCodec_DecodeData(session, 1.0, &outside, out.data(), 12), 2u);
  // The session is destroyed by hand while the stream and the manager it was created from still
  // exist.
  MCodec_Destroy(session);
}

}  // namespace

namespace {

TEST(Load, DecisionsFollowTheContentNotTheNamedType) {
  StandInManager m;
  const std::vector<uint8_t> rows = Gradient(6, 4, 3);
  Stream file(portrix::test::LineImage(6, 4, 2, {}, rows));
  TestBitmap out(MCOLOR_RGB888, 6, 4);
  ASSERT_EQ(MdBitmapLoad(m.cm, file.s, MD_FILE_JPEG, &out.b), 0u);  // named JPEG, holds rows
  // Checks the very last byte of the picture, column 17 of row 3, at a row length of 6 * 3 = 18.
  EXPECT_EQ(out.At(0, 17, 3), rows[3 * 18 + 17]);
  TestBitmap yuv(MCOLOR_I420, 6, 4);
  // Naming the type JPEG does not open the way to YUV output either, since the content is still
  // rows.
  EXPECT_EQ(MdBitmapLoad(m.cm, file.s, MD_FILE_JPEG, &yuv.b), 3u);
}

}  // namespace
