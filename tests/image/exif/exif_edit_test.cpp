// Edits through the toolkit's Exif handle written back into photos: each kind of edit changes
// what it was asked to and leaves the image data and foreign segments byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include <cstdlib>

#include "exif_fixtures.h"
#include "portrix/bitmap.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/exif_handle.h"
#include "portrix/stream.h"
#include "support/allocation_failure.h"
#include "support/codec_manager.h"

namespace portrix::test {
namespace {

// Foreign segments that the edits must carry over unchanged. The first two use the markers of the
// Exif and APP2 segments being rewritten, so they can be told apart by their payload alone.
const Bytes kXmp = MarkerSegment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 0, 'x'});
const Bytes kIcc =
    MarkerSegment(0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 7});
const Bytes kComment = MarkerSegment(0xFE, Bytes{'n', 'o', 't', 'e'});

Bytes ExifWith(const std::vector<TiffEntry>& ifd0) {
  return ExifSegment(BuildTiff(false, {TiffDirectory{ifd0}}));
}

// Opens a handle over the file, applies the edit, destroys the handle.
MSTATUS Edit(MemoryFile& file, const std::function<void(MDEXIF_HANDLE*)>& edit) {
  MDEXIF_HANDLE* handle = nullptr;
  EXPECT_EQ(MdExifCreate(nullptr, file.stream, &handle), 0);
  if (handle == nullptr) return -1;
  edit(handle);
  return MdExifDestroy(handle);
}

// Asks for the size with a null buffer and then fetches the text. A missing field gives an empty
// string, the same as an empty one.
std::string ReadText(MSTREAM_HANDLE stream, uint32_t tag) {
  MDEXIF_HANDLE* handle = nullptr;
  EXPECT_EQ(MdExifCreate(nullptr, stream, &handle), 0);
  MUInt32 size = 0;
  std::string text;
  if (MdExifGetFieldData(handle, int32_t(tag), nullptr, &size) == 0 && size > 0) {
    text.resize(size);
    MdExifGetFieldData(handle, int32_t(tag), text.data(), &size);
    // Cuts at the first zero byte, since the stored size includes the terminator and a plain
    // comparison with a std::string would otherwise fail.
    text.resize(std::strlen(text.c_str()));
  }
  MdExifDestroy(handle);
  return text;
}

// Like ReadText but keeps all bytes, zeros included. An absent item and an empty one both give an
// empty vector, and the tests use that to check deletions.
Bytes ReadItem(MSTREAM_HANDLE stream, uint32_t tag) {
  MDEXIF_HANDLE* handle = nullptr;
  EXPECT_EQ(MdExifCreate(nullptr, stream, &handle), 0);
  MUInt32 size = 0;
  Bytes bytes;
  if (MdExifGetFieldData(handle, int32_t(tag), nullptr, &size) == 0 && size > 0) {
    bytes.resize(size);
    EXPECT_EQ(MdExifGetFieldData(handle, int32_t(tag), bytes.data(), &size), 0);
  }
  MdExifDestroy(handle);
  return bytes;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// The size comparison has to come first: with a tail longer than the file, the iterator
// subtraction would step before the beginning.
bool EndsWith(const Bytes& file, const Bytes& tail) {
  return file.size() >= tail.size() &&
         std::equal(tail.begin(), tail.end(), file.end() - tail.size());
}

// The size passed is one more than the text's length, so the terminating zero is stored as TIFF
// text requires.
MSTATUS SetText(MDEXIF_HANDLE* handle, uint32_t tag, const std::string& text) {
  return MdExifSetFieldData(handle, int32_t(tag), text.c_str(), int32_t(text.size() + 1));
}

TEST(ExifEdit, GrowingShrinkingAndDeletingKeepTheRest) {
  const Bytes original = Photo({kXmp, ExifWith({Numbers(274, 3, {6})}), kIcc, kComment});
  MemoryFile file(original);
  // Too long for the room in the original segment, so everything behind the Exif data has to move
  // towards the end.
  const std::string description(3000, 'a');
  ASSERT_EQ(Edit(file, [&](MDEXIF_HANDLE* h) { EXPECT_EQ(SetText(h, 270, description), 0); }), 0);
  Bytes grown = file.Contents();
  EXPECT_GT(grown.size(), original.size());
  EXPECT_EQ(ReadText(file.stream, 270), description);
  for (const Bytes& kept : {kXmp, kIcc, kComment, ImageData()}) EXPECT_TRUE(Contains(grown, kept));
  EXPECT_TRUE(EndsWith(grown, ImageData()));

  // A shorter Make and no description: the file keeps its length, the fields read back.
  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   EXPECT_EQ(SetText(h, 271, "Maker"), 0);
                   // Null data with size 0 deletes a field. Both edits share one handle and are
                   // written together when it is destroyed.
                   EXPECT_EQ(MdExifSetFieldData(h, 270, nullptr, 0), 0);
                 }),
            0);
  const Bytes shrunk = file.Contents();
  EXPECT_EQ(shrunk.size(), grown.size());
  EXPECT_EQ(ReadText(file.stream, 270), "");
  EXPECT_EQ(ReadText(file.stream, 271), "Maker");
  uint16_t orientation = 0;
  MDEXIF_HANDLE* handle = nullptr;
  ASSERT_EQ(MdExifCreate(nullptr, file.stream, &handle), 0);
  MUInt32 size = 2;
  // The orientation was in the photo from the start and no edit named it, so 6 shows that
  // untouched fields survive two rewrites.
  EXPECT_EQ(MdExifGetFieldData(handle, 274, &orientation, &size), 0);
  EXPECT_EQ(orientation, 6);
  MdExifDestroy(handle);
  for (const Bytes& kept : {kXmp, kIcc, kComment}) EXPECT_TRUE(Contains(shrunk, kept));
  EXPECT_TRUE(EndsWith(shrunk, ImageData()));
}

TEST(ExifEdit, ThumbnailReplacedRefusedAndDeleted) {
  MemoryFile file(Photo({ExifWith({Numbers(274, 3, {1})}), kIcc}));
  const Bytes thumbnail = Photo({});  // 320 x 240
  ASSERT_EQ(
      Edit(file,
           [&](MDEXIF_HANDLE* h) {
             EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_THUMBNAIL), thumbnail.data(),
                                          int32_t(thumbnail.size())),
                       0);
             // Not a JPEG, or too large: refused, the new thumbnail stays.
             const Bytes junk(100, 7);
             EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_THUMBNAIL), junk.data(), 100), 3);
             // The buffer holds 100 bytes although 70000 are announced. The size has to be refused
             // before any data is looked at, which is why the status is 2 and not the 3 given for
             // content that is no JPEG.
             EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_THUMBNAIL), junk.data(), 70000), 2);
           }),
      0);
  EXPECT_EQ(ReadItem(file.stream, MDEXIF_TAG_THUMBNAIL), thumbnail);
  MEXIF_INFO* info = nullptr;
  // Parses the written file once more through the lower-level reader, to show that the rewritten
  // segment is well formed for it too and not just for the handle.
  ASSERT_EQ(MeGetExifInfo(file.stream, &info, MEXIF_KIND_FULL), 0u);
  MeFreeExifInfo(info);
  const Bytes sizes = ReadItem(file.stream, MDEXIF_TAG_THUMBNAIL_SIZE);
  ASSERT_EQ(sizes.size(), 8u);
  // The item is two 32-bit numbers, width first. Its low bytes 64 and 1 give 64 + 256 = 320.
  EXPECT_EQ(sizes[0] | sizes[1] << 8, 320);
  EXPECT_TRUE(Contains(file.Contents(), kIcc));

  // Deleting it is written too, and an earlier edit in the same handle survives.
  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   EXPECT_EQ(SetText(h, 271, "Maker"), 0);
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_THUMBNAIL), nullptr, 0), 0);
                 }),
            0);
  EXPECT_TRUE(ReadItem(file.stream, MDEXIF_TAG_THUMBNAIL).empty());
  EXPECT_EQ(ReadText(file.stream, 271), "Maker");
  EXPECT_TRUE(EndsWith(file.Contents(), ImageData()));
}

// Two blobs of different kinds share the photo, one in KM segments and one as external data. The
// steps build on each other: store both, shrink one, edit a plain field, delete the other.
TEST(ExifEdit, Packets) {
  MemoryFile file(Photo({ExifWith({Numbers(274, 3, {1})}), kIcc}));
  Bytes block(1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
  const Bytes external(300, 0x33);
  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_APP2_BLOCK2), block.data(),
                                                int32_t(block.size())),
                             0);
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_EXTERNAL), external.data(),
                                                int32_t(external.size())),
                             0);
                 }),
            0);
  EXPECT_EQ(ReadItem(file.stream, MDEXIF_TAG_APP2_BLOCK2), block);
  EXPECT_EQ(ReadItem(file.stream, MDEXIF_TAG_EXTERNAL), external);
  const size_t length = file.Contents().size();

  // A smaller block keeps its reserved room in a spare segment, whose header is all the file
  // grows by; an edit of another field keeps both blobs.
  const Bytes small(10, 9);
  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_APP2_BLOCK2), small.data(),
                                                int32_t(small.size())),
                             0);
                 }),
            0);
  // The block took 22 + 1000 bytes. Now it takes 22 + 10 for the data and 22 + 990 for the spare
  // room, 1044 in place of 1022.
  EXPECT_EQ(file.Contents().size(), length + 22);
  ASSERT_EQ(Edit(file, [&](MDEXIF_HANDLE* h) { EXPECT_EQ(SetText(h, 271, "Maker"), 0); }), 0);
  EXPECT_EQ(ReadItem(file.stream, MDEXIF_TAG_APP2_BLOCK2), small);
  EXPECT_EQ(ReadItem(file.stream, MDEXIF_TAG_EXTERNAL), external);
  EXPECT_TRUE(Contains(file.Contents(), kIcc));
  EXPECT_TRUE(EndsWith(file.Contents(), ImageData()));

  // The external data deleted.
  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_EXTERNAL), nullptr, 0), 0);
                 }),
            0);
  EXPECT_TRUE(ReadItem(file.stream, MDEXIF_TAG_EXTERNAL).empty());
  // Both blobs live in APP2 segments, so a deletion that went by the marker alone would take this
  // one as well.
  EXPECT_EQ(ReadItem(file.stream, MDEXIF_TAG_APP2_BLOCK2), small);
}

TEST(ExifEdit, TrailerKeptAndEmptied) {
  Bytes original = Photo({ExifWith({Numbers(274, 3, {1})})});
  // Three data bytes and a trailer whose length is 13, the data plus ten framing bytes.
  const Bytes trailer = {5, 6, 7, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 13, 0xFF, 0xEA};
  original.insert(original.end(), trailer.begin(), trailer.end());
  MemoryFile file(original);
  ASSERT_EQ(Edit(file, [&](MDEXIF_HANDLE* h) { EXPECT_EQ(SetText(h, 271, "Maker"), 0); }), 0);
  // The Exif segment grows in front of the image, so the trailer moves with the image data and
  // must still close the file.
  EXPECT_TRUE(EndsWith(file.Contents(), Join({ImageData(), trailer})));
  const Bytes length = ReadItem(file.stream, MEXIF_EXT_LENGTH);
  // The handle reports the three data bytes, not the 13 stored in the file.
  EXPECT_EQ(length, (Bytes{3, 0, 0, 0}));

  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MEXIF_EXT_LENGTH), nullptr, 0), 0);
                 }),
            0);
  // Emptying keeps the file's length: the three data bytes turn into 0xFF filler in front, and the
  // trailer's own length falls from 13 to 10. Both forms take 15 bytes.
  const Bytes emptied = {0xFF, 0xFF, 0xFF, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 10, 0xFF, 0xEA};
  EXPECT_TRUE(EndsWith(file.Contents(), Join({ImageData(), emptied})));
}

TEST(ExifEdit, UntouchedWithoutChangesAndFailuresReported) {
  Bytes bytes = Photo({ExifWith({Numbers(274, 3, {1})})});
  const Bytes original = bytes;
  // A fixed memory block cannot grow: the growing write fails and says so.
  MSTREAM_HANDLE fixed = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
  MDEXIF_HANDLE* handle = nullptr;
  ASSERT_EQ(MdExifCreate(nullptr, fixed, &handle), 0);
  MUInt32 size = 0;
  // Reading does not count as a change, so destroying the handle succeeds and writes nothing.
  MdExifGetFieldData(handle, 274, nullptr, &size);
  EXPECT_EQ(MdExifDestroy(handle), 0);
  EXPECT_EQ(bytes, original);
  ASSERT_EQ(MdExifCreate(nullptr, fixed, &handle), 0);
  // The edit itself succeeds because it touches just the handle's own copy. The lack of room in
  // the stream appears when the handle is destroyed, so callers must check that status.
  EXPECT_EQ(SetText(handle, 270, std::string(2000, 'b')), 0);
  EXPECT_NE(MdExifDestroy(handle), 0);
  MStreamClose(fixed);
  EXPECT_EQ(MdExifSetFieldData(nullptr, 271, "x", 2), 2);
  // Read-only pseudo tags.
  MemoryFile file(original);
  ASSERT_EQ(Edit(file,
                 [&](MDEXIF_HANDLE* h) {
                   const uint32_t value[2] = {1, 1};
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_EXIF_PRESENT), value, 4), 3);
                   // The block does accept data, as the allocation test below shows. What answers
                   // 3 here is a deletion in a photo that has no such block.
                   EXPECT_EQ(MdExifSetFieldData(h, int32_t(MDEXIF_TAG_APP2_BLOCK1), nullptr, 0), 3);
                 }),
            0);
  // Refused edits leave the handle unchanged, so its destruction has nothing to write.
  EXPECT_EQ(file.Contents(), original);
}

// Out of memory anywhere in an edit: no leak, and either success or 4 reported.
TEST(ExifEdit, EditUnderAllocationFailure) {
  const Bytes original = Photo({ExifWith({Numbers(274, 3, {1})}), kIcc});
  const Bytes block(500, 1);
  // Counted after `original` and `block` are allocated and before the sweep, so a difference at
  // the end can come from the runs alone.
  const long before = OutstandingBlocks();
  const int runs = SweepAllocationFailures([&] {
    MemoryFile file(original);
    MDEXIF_HANDLE* handle = nullptr;
    // After a failed creation there is no handle to destroy. Anything it left behind would show in
    // the block count at the end.
    if (MdExifCreate(nullptr, file.stream, &handle) != 0) return;
    const MSTATUS set = SetText(handle, 270, std::string(800, 'c'));
    const MSTATUS packet = MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_APP2_BLOCK1), block.data(),
                                              int32_t(block.size()));
    const MSTATUS result = MdExifDestroy(handle);
    // A failed edit does not end the run: the other edit and the destruction still take place, so
    // the cleanup after each kind of failure is covered.
    EXPECT_TRUE(set == 0 || set == 4);
    EXPECT_TRUE(packet == 0 || packet == 4);
    EXPECT_TRUE(result == 0 || result == 4) << result;
    if (result == 4) {
      // A write that runs out of memory must do so before it touches the stream; a half-written
      // photo would differ here.
      EXPECT_EQ(file.Contents(), original);
    }
  });
  // Guards against a sweep that ends at once and so proves nothing about the later allocations.
  EXPECT_GT(runs, 5);
  EXPECT_EQ(OutstandingBlocks(), before);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// A gradient of w x h in RGB888, planes owned by the bitmap.
MBITMAP Gradient(int32_t w, int32_t h) {
  // The caller releases the result with MdBitmapFree. At 64 x 48 the values reach 63 * 4 = 252 and
  // 47 * 5 = 235, so they stay within a byte; a larger picture would wrap and lose its smoothness.
  MBITMAP bitmap{};
  bitmap.colorId = MCOLOR_RGB888;
  bitmap.width = w;
  bitmap.height = h;
  EXPECT_EQ(MdBitmapAlloc(&bitmap), 0u);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Rows are addressed through the pitch, which may be larger than three bytes per pixel times
      // the width.
      uint8_t* p = static_cast<uint8_t*>(bitmap.plane[0]) + y * bitmap.pitch[0] + 3 * x;
      p[0] = uint8_t(x * 4);
      p[1] = uint8_t(y * 5);
      p[2] = 128;
    }
  return bitmap;
}

// Mean difference of two RGB888 bitmaps of one size.
double MeanDifference(const MBITMAP& a, const MBITMAP& b) {
  // Compares 3 * width bytes of each row and leaves out row padding, whose content means nothing.
  // The size is taken from `a`, so `b` must be at least as large.
  double sum = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t i = 0; i < 3 * a.width; ++i)
      sum += std::abs(int(static_cast<const uint8_t*>(a.plane[0])[y * a.pitch[0] + i]) -
                      int(static_cast<const uint8_t*>(b.plane[0])[y * b.pitch[0] + i]));
  return sum / (3.0 * a.width * a.height);
}

// The caller chooses format and size, and the library supplies the pixels. The caller frees the
// bitmap with MdBitmapFree, which the test also does after a failed request.
MBITMAP Decoded(MDEXIF_HANDLE* handle, uint32_t tag, int32_t w, int32_t h, MSTATUS* result) {
  MBITMAP out{};
  out.colorId = MCOLOR_RGB888;
  out.width = w;
  out.height = h;
  // For bitmap items the size is that of the structure, not of the pixels. Setting one with any
  // other size, such as the 20 below, is refused with 2.
  MUInt32 size = sizeof(MBITMAP);
  *result = MdExifGetFieldData(handle, int32_t(tag), &out, &size);
  return out;
}

TEST(ExifEdit, BitmapFormsAndThumbnailSize) {
  // Bitmap items are encoded and decoded through the component manager, so these handles get one,
  // while the other tests in this file pass null.
  CodecManager codecs;
  MemoryFile file(Photo({ExifWith({Numbers(274, 3, {1})})}));
  MBITMAP picture = Gradient(64, 48);
  MDEXIF_HANDLE* handle = nullptr;
  ASSERT_EQ(MdExifCreate(codecs.cm, file.stream, &handle), 0);
  MSTATUS result = 0;
  MBITMAP absent = Decoded(handle, MDEXIF_TAG_THUMBNAIL_BITMAP, 64, 48, &result);
  EXPECT_EQ(result, int(MEXIF_ABSENT));
  MdBitmapFree(&absent);
  for (uint32_t tag :
       {MDEXIF_TAG_THUMBNAIL_BITMAP, MDEXIF_TAG_APP2_BITMAP, MDEXIF_TAG_EXTENDED_BITMAP})
    ASSERT_EQ(MdExifSetFieldData(handle, int32_t(tag), &picture, sizeof(MBITMAP)), 0) << tag;
  EXPECT_EQ(MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL_BITMAP), &picture, 20), 2);
  MUInt32 dimensions[2] = {};
  MUInt32 size = 8;
  // The size is already known before anything is written, so a handle answers from its pending
  // edits and not from the file.
  ASSERT_EQ(MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), dimensions, &size), 0);
  EXPECT_EQ(dimensions[0], 64u);
  EXPECT_EQ(dimensions[1], 48u);
  ASSERT_EQ(MdExifDestroy(handle), 0);

  // All three come back from the file, close to what was encoded.
  ASSERT_EQ(MdExifCreate(codecs.cm, file.stream, &handle), 0);
  for (uint32_t tag :
       {MDEXIF_TAG_THUMBNAIL_BITMAP, MDEXIF_TAG_APP2_BITMAP, MDEXIF_TAG_EXTENDED_BITMAP}) {
    MBITMAP back = Decoded(handle, tag, 64, 48, &result);
    ASSERT_EQ(result, 0) << tag;
    // Exact equality cannot be asked of a lossy encoding. The limit is 6 steps out of 255 on
    // average, low enough to catch swapped channels or shifted rows in this gradient.
    EXPECT_LT(MeanDifference(picture, back), 6.0) << tag;
    MdBitmapFree(&back);
  }
  // The thumbnail resampled to half its size.
  const MUInt32 half[2] = {32, 24};
  // Setting the size changes the stored thumbnail itself. The pair takes 8 bytes, so the call
  // below that offers 4 is refused.
  ASSERT_EQ(MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), half, 8), 0);
  size = 8;
  ASSERT_EQ(MdExifGetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), dimensions, &size), 0);
  EXPECT_EQ(dimensions[0], 32u);
  EXPECT_EQ(dimensions[1], 24u);
  EXPECT_EQ(MdExifSetFieldData(handle, int32_t(MDEXIF_TAG_THUMBNAIL_SIZE), half, 4), 2);
  ASSERT_EQ(MdExifDestroy(handle), 0);
  MdBitmapFree(&picture);
}

}  // namespace
}  // namespace portrix::test
