// Banded decoding and encoding, joined strips and the file-to-file crop, over the library's
// JPEG components.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "support/reference_decoder.h"
#include "support/shared_files.h"

namespace {

using Manager = portrix::test::CodecManager;

// Returns a stream's bytes from the start, wherever its position was, and leaves the position
// moved. The encoder tests use it because writing does not leave the stream at its beginning.
std::vector<uint8_t> Contents(MSTREAM_HANDLE s) {
  std::vector<uint8_t> v(static_cast<size_t>(MStreamGetSize(s)));
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(s, v.data(), static_cast<uint32_t>(v.size()));
  return v;
}

const char* kPhoto = "formats/jpeg/sony-powershota5.jpg";

TEST(Banded, DecoderBandsEqualTheOneCallLoad) {
  PORTRIX_REQUIRE_SHARED(kPhoto);
  Manager m;
  const std::string path = portrix::test::SharedPath(kPhoto);
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  // Smaller than the 1024 x 768 photo, so the bands are compared on a scaled picture, where rows
  // near a band's edge may need source rows from both sides.
  MBITMAP whole{MCOLOR_I420, 300, 225, {}, {}};
  ASSERT_EQ(MdBitmapLoad(m.cm, s, 0, &whole), 0u);
  // An odd place to start on purpose: the decoder must still find the image, and after its
  // destruction the stream has to be back at 9.
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, 9);
  MD_DECODER* d = nullptr;
  const int32_t size[2] = {300, 225};
  ASSERT_EQ(MdDecoder_Create(m.cm, s, 0, size, MCOLOR_I420, &d), 0u);
  MBITMAP band{MCOLOR_I420, 300, 32, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&band), 0u);
  int mismatches = 0;
  for (int32_t top = 0; top < 225; top += 32) {
    ASSERT_EQ(MdDecoder_Scanlines(d, &band), 0u) << top;
    // 225 is 7 x 32 + 1, so the eighth band carries a single row. The other 31 rows of the buffer
    // are not compared.
    const int32_t rows = top + 32 <= 225 ? 32 : 225 - top;
    for (int32_t y = 0; y < rows; ++y) {
      for (int32_t x = 0; x < 300; ++x) {
        // Each side uses its own pitch, since the two bitmaps are separate allocations. Only luma
        // is compared, and differences are summed to give one failure instead of thousands.
        mismatches +=
            band.plane[0][y * band.pitch[0] + x] != whole.plane[0][(top + y) * whole.pitch[0] + x];
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(MdDecoder_Scanlines(d, &band), 2u);  // no lines left
  EXPECT_EQ(MdDecoder_Destroy(d), 0u);
  EXPECT_EQ(MStreamTell(s), 9);
  MdBitmapFree(&band);
  MdBitmapFree(&whole);
  MStreamClose(s);
}

TEST(Banded, EncoderBandsAndJoinedStrips) {
  Manager m;
  MBITMAP image{MCOLOR_I420, 64, 48, {}, {}};
  ASSERT_EQ(MdBitmapAlloc(&image), 0u);
  // The cast wraps the ramp at 256: at i = 52 the product 260 is stored as 4. The chroma planes
  // are not written.
  for (int32_t i = 0; i < 64 * 48; ++i) image.plane[0][i] = static_cast<uint8_t>(i * 5);
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  // The file gets 40 lines although the image has 48, so the second band of 32 overshoots and has
  // to be cut to 8.
  const int32_t size[2] = {64, 40};
  MD_ENCODER* e = nullptr;
  ASSERT_EQ(MdEncoder_Create(m.cm, out, MD_FILE_JPEG, size, MCOLOR_I420, &e), 0u);
  // Copies the descriptor, not the pixels: band points into the planes of image and must not be
  // freed itself. Changing its height is enough to offer fewer lines.
  MBITMAP band = image;
  band.height = 10;
  // The refused band must use up no lines, or the 32 and 8 taken next would not add up to 40.
  EXPECT_EQ(MdEncoder_Scanlines(e, &band), 3u);  // 40 lines still missing
  band.height = 32;
  EXPECT_EQ(MdEncoder_Scanlines(e, &band), 0u);
  EXPECT_EQ(MdEncoder_Scanlines(e, &band), 0u);  // only the last 8 lines are taken
  EXPECT_EQ(MdEncoder_Scanlines(e, &band), 2u);  // all lines written
  EXPECT_EQ(MdEncoder_Destroy(e), 0u);
  const portrix::test::ReferencePicture read = portrix::test::DecodeWithReference(Contents(out));
  EXPECT_TRUE(read.clean);
  const int w = read.width, h = read.height;
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 40);
  MStreamClose(out);

  MD_STRIP_ENCODER* strips = nullptr;
  // Strips can be joined for JPEG only among the two formats tried; the BMP request is refused at
  // creation.
  EXPECT_EQ(MdMultiThread_CreateEncoder(64, 48, MD_FILE_BMP, 90, &strips), 2u);
  ASSERT_EQ(MdMultiThread_CreateEncoder(64, 48, MD_FILE_JPEG, 90, &strips), 0u);
  MSTREAM_HANDLE top = MStreamOpenFromMemoryBlock(nullptr, 0);
  MSTREAM_HANDLE bottom = MStreamOpenFromMemoryBlock(nullptr, 0);
  MSTREAM_HANDLE joined = MStreamOpenFromMemoryBlock(nullptr, 0);
  uint32_t first = 0, count = 32;
  ASSERT_EQ(MdMultiThread_Encode(m.cm, strips, top, &image, &first, &count), 0u);
  first = 32, count = 16;
  ASSERT_EQ(MdMultiThread_Encode(m.cm, strips, bottom, &image, &first, &count), 0u);
  first = 40, count = 16;
  EXPECT_EQ(MdMultiThread_Encode(m.cm, strips, bottom, &image, &first, &count), 2u);
  // The target comes first, then the strips in picture order. The joined stream is decoded as one
  // JPEG of the full size.
  ASSERT_EQ(MdMultiThread_AttachStream(strips, joined, top, bottom), 0u);
  const portrix::test::ReferencePicture whole =
      portrix::test::DecodeWithReference(Contents(joined));
  EXPECT_TRUE(whole.clean);
  EXPECT_EQ(whole.width, 64);
  EXPECT_EQ(whole.height, 48);
  EXPECT_EQ(MdMultiThread_DestoryEncoder(strips), 0u);
  MStreamClose(top);
  MStreamClose(bottom);
  MStreamClose(joined);
  MdBitmapFree(&image);
}

TEST(Banded, FileToFileCrop) {
  PORTRIX_REQUIRE_SHARED(kPhoto);
  Manager m;
  const std::string path = portrix::test::SharedPath(kPhoto);
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  MRECT rect = {101, 51, 301, 91};  // 40 lines: bands of 16, 16 and 8; all corners odd
  ASSERT_EQ(MdBitmapJpgFileCrop(m.cm, s, 1024, 768, &rect, MD_FILE_JPEG, out), 0u);
  // The call writes back the region it really used. The right edge goes from 301 to 300 and the
  // bottom from 91 to 90 while left and top stay, which leaves 199 x 39 for the output.
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 90);
  const portrix::test::ReferencePicture read = portrix::test::DecodeWithReference(Contents(out));
  EXPECT_TRUE(read.clean);
  const int w = read.width, h = read.height;
  EXPECT_EQ(w, 199);
  EXPECT_EQ(h, 39);
  MRECT again = {0, 0, 10, 10};
  EXPECT_EQ(MdBitmapJpgFileCrop(m.cm, s, 1024, 768, &again, 4, out), 2u);
  // Source and target are the same path, which is refused with 2. The next call differs only in
  // its target and gets further, to the error for a file that cannot be opened.
  EXPECT_EQ(MdBitmapJpgFileCrop2(m.cm, path.c_str(), 1024, 768, &again, 2, path.c_str()), 2u);
  EXPECT_EQ(MdBitmapJpgFileCrop2(m.cm, path.c_str(), 1024, 768, &again, 2, "/nonexistent/x.jpg"),
            0x1007u);
  MStreamClose(out);
  MStreamClose(s);
}

}  // namespace
