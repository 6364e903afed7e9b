// The toolkit's Exif handle over photos with and without Exif data.
#include <gtest/gtest.h>

#include "exif_fixtures.h"
#include "portrix/exif_handle.h"
#include "portrix/stream.h"

namespace portrix::test {
namespace {

struct Handle {
  explicit Handle(Bytes file) : bytes(std::move(file)) {
    stream = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 3);
    result = MdExifCreate(nullptr, stream, &handle);
  }
  ~Handle() {
    MdExifDestroy(handle);
    MStreamClose(stream);
  }
  Bytes bytes;
  MSTREAM_HANDLE stream = nullptr;
  MDEXIF_HANDLE* handle = nullptr;
  MSTATUS result = -1;
};

Bytes PhotoWithOrientation(bool big_endian, uint32_t orientation) {
  return JpegWith(
      {MarkerSegment(0xE0, Bytes(14, 0)),
       ExifSegment(BuildTiff(big_endian, {TiffDirectory{{Numbers(274, 3, {orientation})}}}))});
}

TEST(ExifHandle, ReadsTheOrientation) {
  for (bool big_endian : {false, true}) {
    Handle h(PhotoWithOrientation(big_endian, 6));
    ASSERT_EQ(h.result, 0);
    ASSERT_NE(h.handle, nullptr);
    EXPECT_EQ(MStreamTell(h.stream), 3);  // the caller's position is kept
    uint16_t orientation = 0;
    MUInt32 size = 2;
    ASSERT_EQ(MdExifGetFieldData(h.handle, 274, &orientation, &size), 0);
    EXPECT_EQ(orientation, 6);
    size = 4;
    uint32_t wide = 0;
    EXPECT_EQ(MdExifGetFieldData(h.handle, 274, &wide, &size), 2);  // the field is 2 bytes
    EXPECT_EQ(MdExifGetFieldData(h.handle, 271, nullptr, &size), int32_t(0x80008));
    uint32_t present = 0;
    size = 4;
    ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), &present, &size), 0);
    EXPECT_EQ(present, 1u);
  }
}

TEST(ExifHandle, PhotoWithoutExif) {
  Handle h(JpegWith({MarkerSegment(0xE0, Bytes(14, 0))}));
  ASSERT_EQ(h.result, 0);
  ASSERT_NE(h.handle, nullptr);
  uint32_t present = 7;
  MUInt32 size = 0;
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
  size = 8;
  EXPECT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), &present, &size), 2);
  size = 4;
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), &present, &size), 0);
  EXPECT_EQ(present, 0u);
  uint16_t orientation = 0;
  size = 2;
  EXPECT_EQ(MdExifGetFieldData(h.handle, 274, &orientation, &size), 5);
}

TEST(ExifHandle, ArgumentsAndTheOneGoRead) {
  MDEXIF_HANDLE* handle = nullptr;
  EXPECT_EQ(MdExifCreate(nullptr, nullptr, &handle), 2);
  Bytes file = PhotoWithOrientation(false, 8);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  EXPECT_EQ(MdExifCreate(nullptr, stream, nullptr), 2);
  MUInt32 size = 2;
  EXPECT_EQ(MdExifGetFieldData(nullptr, 274, nullptr, &size), 2);
  EXPECT_EQ(MdExifDestroy(nullptr), 2);

  const MInt32 tags[2] = {274, int32_t(MDEXIF_TAG_EXIF_PRESENT)};
  uint16_t orientation = 0;
  uint32_t present = 0;
  void* buffers[2] = {&orientation, &present};
  MUInt32 sizes[2] = {2, 4};
  ASSERT_EQ(MdGetExifFieldData(nullptr, stream, tags, buffers, sizes, 2), 0);
  EXPECT_EQ(orientation, 8);
  EXPECT_EQ(present, 1u);
  EXPECT_EQ(MdGetExifFieldData(nullptr, stream, tags, buffers, sizes, 0), 2);
  MStreamClose(stream);
}

}  // namespace
}  // namespace portrix::test
