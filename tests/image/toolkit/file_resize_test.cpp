// Re-encoding a JPEG to a size under a byte limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "portrix/codec.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/codec_manager.h"
#include "support/shared_files.h"

namespace {

using Manager = portrix::test::CodecManager;

TEST(FileResize, FitsTheLimitAtTheSize) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg/sony-powershota5.jpg");
  Manager m;
  struct Case {
    const char* file;
    int32_t w, h, limit;
    uint32_t result;
  };
  const Case cases[] = {
      {"sony-powershota5.jpg", 400, 300, 0, 0},         // no limit: quality 90
      {"sony-powershota5.jpg", 400, 300, 30000, 0},     // large source: estimate, then bands
      {"fujifilm-finepix40i.jpg", 200, 150, 12000, 0},  // small source: trial encodes
      {"sony-powershota5.jpg", 400, 300, 200, 2},       // nothing fits
  };
  for (const Case& c : cases) {
    const std::string path = portrix::test::SharedPath(std::string("formats/jpeg/") + c.file);
    MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
    // A null block of size 0 opens a stream that grows as it is written, so its size afterwards is
    // the size of the encoded file.
    MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
    EXPECT_EQ(MdFileResizeStream(m.cm, s, c.w, c.h, c.limit, out), c.result)
        << c.file << " " << c.limit;
    // Taken before the stream is read back. A call that can't meet the limit must leave the output
    // empty, not holding its last attempt.
    const int32_t size = MStreamGetSize(out);
    if (c.result == 0) {
      if (c.limit > 0) {
        EXPECT_LE(size, c.limit) << c.file;
      }
      // Zero width and height ask for the size of the file itself, so the comparison below checks
      // what was really encoded.
      MBITMAP back{MCOLOR_I420, 0, 0, {}, {}};
      EXPECT_EQ(MdBitmapLoad(m.cm, out, 0, &back), 0u);
      EXPECT_EQ(back.width, c.w);
      EXPECT_EQ(back.height, c.h);
      MdBitmapFree(&back);
    } else {
      EXPECT_EQ(size, 0);
    }
    MStreamClose(out);
    MStreamClose(s);
  }
  const std::string jpeg = portrix::test::SharedPath("formats/jpeg/Canon_40D.jpg");
  // Source and target are the same path, which is refused; the shared photo must not be written
  // over.
  EXPECT_EQ(MdFileResize(m.cm, jpeg.c_str(), 50, 30, 0, jpeg.c_str()), 2u);
  const std::string png = portrix::test::SharedPath("formats/png/basn2c08.png");
  // A readable picture that isn't a JPEG is refused as a source with the same result.
  MSTREAM_HANDLE p = MStreamOpenFromFileS(png.c_str(), MSTREAM_MODE_READ);
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  EXPECT_EQ(MdFileResizeStream(m.cm, p, 16, 16, 0, out), 2u);
  MStreamClose(out);
  MStreamClose(p);
}

}  // namespace
