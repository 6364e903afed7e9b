// The toolkit's Exif handle over photos with and without Exif data.
#include <gtest/gtest.h>

#include "exif_fixtures.h"
#include "portrix/exif_handle.h"
#include "portrix/stream.h"
#include "support/allocation_failure.h"

namespace portrix::test {
namespace {

// Runs MdExifCreate over a file and keeps what came out. The file bytes are a member so that they
// outlive the stream opened on them.
struct Handle {
  explicit Handle(Bytes file) : bytes(std::move(file)) {
    stream = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
    // A position other than the start shows both that creation finds the SOI by itself and that it
    // puts the position back.
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 3);
    result = MdExifCreate(nullptr, stream, &handle);
  }
  ~Handle() {
    // After a failed creation handle is still null, which MdExifDestroy answers with 2. The handle
    // goes before the stream it was created from.
    MdExifDestroy(handle);
    MStreamClose(stream);
  }
  Bytes bytes;
  MSTREAM_HANDLE stream = nullptr;
  MDEXIF_HANDLE* handle = nullptr;
  MSTATUS result = -1;
};

// The 14 zero bytes of APP0 make the reader pass over one segment before it reaches the Exif one.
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
    // A fixed-size field wants its exact size: even a larger buffer is refused with 2.
    size = 4;
    uint32_t wide = 0;
    EXPECT_EQ(MdExifGetFieldData(h.handle, 274, &wide, &size), 2);  // the field is 2 bytes
    // Tag 271 was not written. In a photo that has Exif data, an absent field gives 0x80008.
    EXPECT_EQ(MdExifGetFieldData(h.handle, 271, nullptr, &size), int32_t(0x80008));
    uint32_t present = 0;
    size = 4;
    ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), &present, &size), 0);
    EXPECT_EQ(present, 1u);
  }
}

// Missing Exif data is not a creation error: the handle exists and reports the absence through
// MDEXIF_TAG_EXIF_PRESENT.
TEST(ExifHandle, PhotoWithoutExif) {
  Handle h(JpegWith({MarkerSegment(0xE0, Bytes(14, 0))}));
  ASSERT_EQ(h.result, 0);
  ASSERT_NE(h.handle, nullptr);
  // Starts at 7 so that the 0 expected below must have been written by the call.
  uint32_t present = 7;
  MUInt32 size = 0;
  // A null buffer asks only for the size, which replaces the 0 passed in.
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
  size = 8;
  EXPECT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), &present, &size), 2);
  size = 4;
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_EXIF_PRESENT), &present, &size), 0);
  EXPECT_EQ(present, 0u);
  uint16_t orientation = 0;
  size = 2;
  // Without any Exif data a field request gives 5, not the 0x80008 of a single absent field.
  EXPECT_EQ(MdExifGetFieldData(h.handle, 274, &orientation, &size), 5);
}

// The fixed offset 56 holds only while directory 0 has one entry, directory 1 has two and all
// values fit in their entries. One more entry would move the tail by 12 bytes.
Bytes PhotoWithThumbnail(const Bytes& thumbnail) {
  TiffDirectory ifd0{{Numbers(274, 3, {1})}, 1};
  // The tail after the two directories (8 + 18 + 30 bytes) holds the thumbnail.
  TiffDirectory ifd1{{Numbers(513, 4, {56}), Numbers(514, 4, {uint32_t(thumbnail.size())})}};
  return JpegWith({ExifSegment(BuildTiff(true, {ifd0, ifd1}, thumbnail))});
}

TEST(ExifHandle, ThumbnailAndItsSize) {
  // SOI, a 2-byte APP0, a frame header and EOI, 23 bytes in all. The frame header holds height 120
  // before width 160, whereas the size field returns width first.
  const Bytes thumbnail = {0xFF, 0xD8, 0xFF, 0xE0, 0,   4, 0, 0,    0xFF, 0xC0, 0,   11,
                           8,    0,    120,  0,    160, 1, 1, 0x11, 0,    0xFF, 0xD9};
  Handle h(PhotoWithThumbnail(thumbnail));
  ASSERT_EQ(h.result, 0);
  uint32_t dimensions[2] = {};
  MUInt32 size = 4;
  EXPECT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), dimensions, &size), 2);
  size = 8;
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), dimensions, &size), 0);
  EXPECT_EQ(dimensions[0], 160u);
  EXPECT_EQ(dimensions[1], 120u);
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_THUMBNAIL), nullptr, &size), 0);
  ASSERT_EQ(size, thumbnail.size());
  Bytes out(size);
  // One byte less than the thumbnail needs, 22 for 23, must be refused.
  size -= 1;
  EXPECT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_THUMBNAIL), out.data(), &size), 2);
  // Unlike the fixed-size fields, the thumbnail accepts a larger buffer, and size comes back as
  // the bytes really copied.
  size = 100;
  ASSERT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_THUMBNAIL), out.data(), &size), 0);
  EXPECT_EQ(size, thumbnail.size());
  EXPECT_EQ(out, thumbnail);
  // No KM block 1: empty; no block 2: absent.
  EXPECT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_APP2_BLOCK1), nullptr, &size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(MdExifGetFieldData(h.handle, int32_t(MDEXIF_TAG_APP2_BLOCK2), nullptr, &size),
            int(0x80008));

  // Bytes that are not a JPEG stay a thumbnail of unknown size.
  Handle odd(PhotoWithThumbnail(Bytes{1, 2, 3}));
  size = 8;
  ASSERT_EQ(MdExifGetFieldData(odd.handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), dimensions, &size),
            0);
  // dimensions[0] still held 160 from the first photo, so the zero comes from this call.
  EXPECT_EQ(dimensions[0], 0u);
  // Without a thumbnail there is nothing to copy.
  Handle none(PhotoWithOrientation(false, 1));
  ASSERT_EQ(MdExifGetFieldData(none.handle, int32_t(MDEXIF_TAG_THUMBNAIL), nullptr, &size), 0);
  EXPECT_EQ(size, 0u);
  // The size query above succeeds with 0, but asking for the data itself with a real buffer is an
  // error.
  size = 4;
  EXPECT_EQ(MdExifGetFieldData(none.handle, int32_t(MDEXIF_TAG_THUMBNAIL), out.data(), &size), 2);
}

// Out of memory anywhere in creation gives 4 and no handle, never a half-built one.
TEST(ExifHandle, CreationUnderAllocationFailure) {
  Bytes file = PhotoWithThumbnail(Bytes{0xFF, 0xD8, 0xFF, 0xD9});
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  // Counted with the stream already open, so its blocks are in both totals. The comparison at the
  // end must therefore come before MStreamClose.
  const long before = OutstandingBlocks();
  const int runs = SweepAllocationFailures([&] {
    MDEXIF_HANDLE* handle = nullptr;
    const MSTATUS result = MdExifCreate(nullptr, stream, &handle);
    if (result != 0) {
      EXPECT_EQ(result, 4);
      EXPECT_EQ(handle, nullptr);
      return;
    }
    // A run that reports success must have the whole 4-byte thumbnail, so an allocation failure
    // swallowed during creation would show here.
    MUInt32 size = 0;
    EXPECT_EQ(MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL), nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    MdExifDestroy(handle);
  });
  EXPECT_GT(runs, 3);
  EXPECT_EQ(OutstandingBlocks(), before);
  MStreamClose(stream);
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

  // tags, buffers and sizes are parallel arrays: entry i of each describes one field. One call
  // reads both fields straight from the stream, with no handle for the caller to destroy.
  const MInt32 tags[2] = {274, int32_t(MDEXIF_TAG_EXIF_PRESENT)};
  uint16_t orientation = 0;
  uint32_t present = 0;
  void* buffers[2] = {&orientation, &present};
  MUInt32 sizes[2] = {2, 4};
  ASSERT_EQ(MdGetExifFieldData(nullptr, stream, tags, buffers, sizes, 2), 0);
  EXPECT_EQ(orientation, 8);
  EXPECT_EQ(present, 1u);
  // The same arguments with a field count of 0 are refused.
  EXPECT_EQ(MdGetExifFieldData(nullptr, stream, tags, buffers, sizes, 0), 2);
  MStreamClose(stream);
}

}  // namespace
}  // namespace portrix::test
