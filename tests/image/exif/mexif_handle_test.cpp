// The MExif handle: pseudo ids, building and inserting what it holds, and its lifecycle.
#include <gtest/gtest.h>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/mexif.h"
#include "support/allocation_failure.h"

namespace portrix::test {
namespace {

// Drives one MExif handle through its C calls and checks the numeric results, where 0 is success.
// Fields go in by id, a lock call builds the EXIF bytes and lends them out, an insert call puts
// them into a JPEG held in a memory stream, and a second handle loads that stream to show what
// reached the file. Reads with a null buffer ask for the size alone. The lent bytes have to be
// used before the matching unlock. Two tests also compare the count of outstanding memory blocks
// before and after, so a block left behind fails them.
constexpr MUInt32 kPresent = 0xFFFF00F2u;
constexpr MUInt32 kThumbnailSize = 0xFFFF00F3u;
constexpr MUInt32 kThumbnail = 0xFFFF00F4u;
constexpr MUInt32 kBlobReadOnly = 0xFFFF00F6u;
constexpr MUInt32 kBlob = 0xFFFF00F7u;

// Owns one handle for the length of a scope. A failed create is only recorded, because a fatal
// assertion cannot be used in a constructor; the destructor then passes whatever the pointer
// holds, and destroying null is accepted.
struct Handle {
  Handle() { EXPECT_EQ(MExif_Create(nullptr, &handle), 0u); }
  ~Handle() { MExif_Destroy(handle); }
  MEXIF_HANDLE* handle = nullptr;
};

// A 160 x 120 JPEG header.
const Bytes kThumbnailJpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0,    11, 8,    0,   120,
                              0,    160,  1,    1,    0x11, 0,  0xFF, 0xD9};

TEST(MExifHandle, PseudoIdsOnAFreshHandle) {
  Handle h;
  MUInt32 size = 0;
  ASSERT_EQ(MExif_GetFieldData(h.handle, kPresent, nullptr, &size), 0u);
  EXPECT_EQ(size, 4u);
  // Starts at 7 so that the 0 expected below must have been written by the call.
  MUInt32 present = 7;
  ASSERT_EQ(MExif_GetFieldData(h.handle, kPresent, &present, &size), 0u);
  EXPECT_EQ(present, 0u);
  EXPECT_EQ(MExif_GetFieldData(h.handle, 271, nullptr, &size), 5u);
  EXPECT_EQ(MExif_GetFieldData(h.handle, MEXIF_EXT_LENGTH, nullptr, &size), 2u);
  // 70000 bytes cannot fit a JPEG segment, whose length field is 16 bits wide. The zeros are no
  // JPEG either, yet the result is 2 and not the 3 that junk gets, so the size is judged before
  // the content.
  const Bytes large(70000, 0);
  EXPECT_EQ(MExif_SetFieldData(h.handle, kThumbnail, large.data(), 70000), 2u);
  const Bytes junk(10, 3);
  EXPECT_EQ(MExif_SetFieldData(h.handle, kThumbnail, junk.data(), 10), 3u);
  // After two refused sets the thumbnail reads as present with size 0, unlike tag 271, which gives
  // an error when it is not set.
  ASSERT_EQ(MExif_GetFieldData(h.handle, kThumbnail, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  for (MUInt32 id : {kPresent, kThumbnailSize, kBlobReadOnly})
    EXPECT_EQ(MExif_SetFieldData(h.handle, id, junk.data(), 4), 3u) << std::hex << id;
  // A null handle is an error for reading and unlocking but not for destroying.
  EXPECT_EQ(MExif_GetFieldData(nullptr, kPresent, nullptr, &size), 2u);
  EXPECT_EQ(MExif_UnLockExifData(nullptr), 2u);
  EXPECT_EQ(MExif_UnLockExtExifData(nullptr), 2u);
  EXPECT_EQ(MExif_Destroy(nullptr), 0u);
}

TEST(MExifHandle, ThumbnailFieldsAndDeleteFlagReachTheFile) {
  Handle h;
  ASSERT_EQ(MExif_SetFieldData(h.handle, kThumbnail, kThumbnailJpeg.data(),
                               int32_t(kThumbnailJpeg.size())),
            0u);
  MUInt32 dimensions[2] = {};
  MUInt32 size = 8;
  // The two values come back as width, then height, although the JPEG frame header stores the
  // height of 120 first.
  ASSERT_EQ(MExif_GetFieldData(h.handle, kThumbnailSize, dimensions, &size), 0u);
  EXPECT_EQ(dimensions[0], 160u);
  EXPECT_EQ(dimensions[1], 120u);
  // A failed replacement keeps the thumbnail there was.
  const Bytes junk(10, 3);
  EXPECT_EQ(MExif_SetFieldData(h.handle, kThumbnail, junk.data(), 10), 3u);
  ASSERT_EQ(MExif_GetFieldData(h.handle, kThumbnail, nullptr, &size), 0u);
  EXPECT_EQ(size, kThumbnailJpeg.size());
  // The length of 6 counts the terminating zero, which lets the text be compared as a C string
  // later.
  ASSERT_EQ(MExif_SetFieldData(h.handle, 271, "Maker", 6), 0u);
  ASSERT_EQ(MExif_SetFieldData(h.handle, 272, "Model", 6), 0u);
  // Deleted before the build, so the block made below must leave 272 out; the second handle
  // confirms it.
  ASSERT_EQ(MExif_DeleteFieldData(h.handle, 272), 0u);
  const Bytes blob(500, 0x44);
  ASSERT_EQ(MExif_SetFieldData(h.handle, kBlob, blob.data(), 500), 0u);

  MUInt8* built = nullptr;
  // The buffer belongs to the handle and is only lent, so both insert calls come before the
  // unlock.
  ASSERT_EQ(MExif_LockExifData(h.handle, &built, &size), 0u);
  ASSERT_NE(built, nullptr);
  MemoryFile file(Photo({}));
  // A length of 0 is refused, and the file must come through byte for byte unchanged because the
  // real insert follows on the same stream.
  EXPECT_EQ(MExif_AddExifToJpegFile(file.stream, built, 0), 2u);
  EXPECT_EQ(file.Contents(), Photo({}));
  ASSERT_EQ(MExif_AddExifToJpegFile(file.stream, built, int32_t(size)), 0u);
  ASSERT_EQ(MExif_UnLockExifData(h.handle), 0u);

  // A separate handle, so that the values read can only come from the file and not from what the
  // first handle still holds.
  Handle again;
  ASSERT_EQ(MExif_InitFromStream(again.handle, file.stream), 0u);
  Bytes text(16);
  size = 16;
  ASSERT_EQ(MExif_GetFieldData(again.handle, 271, text.data(), &size), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "Maker");
  EXPECT_EQ(MExif_GetFieldData(again.handle, 272, nullptr, &size), MEXIF_ABSENT);
  Bytes thumbnail(kThumbnailJpeg.size());
  size = uint32_t(thumbnail.size());
  ASSERT_EQ(MExif_GetFieldData(again.handle, kThumbnail, thumbnail.data(), &size), 0u);
  EXPECT_EQ(thumbnail, kThumbnailJpeg);
  Bytes read_blob(500);
  size = 500;
  // Written through kBlob, read here through the read-only id: both lead to the same bytes.
  ASSERT_EQ(MExif_GetFieldData(again.handle, kBlobReadOnly, read_blob.data(), &size), 0u);
  EXPECT_EQ(read_blob, blob);
  // Setting a deleted field again clears its delete flag.
  ASSERT_EQ(MExif_DeleteFieldData(again.handle, 271), 0u);
  ASSERT_EQ(MExif_SetFieldData(again.handle, 271, "Other", 6), 0u);
  ASSERT_EQ(MExif_LockExifData(again.handle, &built, &size), 0u);
  MemoryFile second(Photo({}));
  // A plain photo has no reserved space, so this insert gives 3, and the ordinary insert that
  // follows still has to work on the stream.
  ASSERT_EQ(MExif_AddExifToReservedSpaceInJpegFile(second.stream, built, int32_t(size)), 3u);
  ASSERT_EQ(MeAddExifToJpegFile(second.stream, built, int32_t(size)), 0u);
  MExif_UnLockExifData(again.handle);
  ASSERT_EQ(MExif_InitFromStream(again.handle, second.stream), 0u);
  size = 16;
  ASSERT_EQ(MExif_GetFieldData(again.handle, 271, text.data(), &size), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), "Other");
}

TEST(MExifHandle, TrailerAndLockedBuffersOutliveUnInit) {
  Bytes photo = Photo({});
  const Bytes trailer = {9, 9, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 12, 0xFF, 0xEA};
  photo.insert(photo.end(), trailer.begin(), trailer.end());
  MemoryFile file(photo);
  // Counted after the file is built and before the handle exists. The file outlives the comparison
  // and the handle does not, so both counts cover the same live objects.
  const long before = OutstandingBlocks();
  {
    Handle h;
    ASSERT_EQ(MExif_InitExtExifFromStream(h.handle, file.stream), 0u);
    MUInt8* built = nullptr;
    MUInt32 size = 0;
    ASSERT_EQ(MExif_LockExtExifData(h.handle, &built, &size), 0u);
    EXPECT_EQ(Bytes(built, built + size), trailer);
    MUInt8* exif = nullptr;
    ASSERT_EQ(MExif_InitBlank(h.handle), 0u);
    ASSERT_EQ(MExif_LockExifData(h.handle, &exif, &size), 0u);
    // Both buffers are still locked here, which is the case under test: UnInit must leave them for
    // the unlock calls.
    ASSERT_EQ(MExif_UnInit(h.handle), 0u);
    // Unlocking after UnInit still frees both buffers.
    EXPECT_EQ(MExif_UnLockExtExifData(h.handle), 0u);
    EXPECT_EQ(MExif_UnLockExifData(h.handle), 0u);
  }
  EXPECT_EQ(OutstandingBlocks(), before);
  Handle h;
  MemoryFile none(Photo({}));
  EXPECT_EQ(MExif_InitExtExifFromStream(h.handle, none.stream), 0x1006u);
}

// Out of memory while loading: 4 and an empty handle, never a half-loaded one.
TEST(MExifHandle, LoadingUnderAllocationFailure) {
  MEXIF_INFO* info = nullptr;
  ASSERT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_FULL), 0u);
  MUInt8* segment = nullptr;
  MUInt32 size = 0;
  const Bytes blob(100, 1);
  ASSERT_EQ(
      MeMakeExifDataWithExternStream(info, kThumbnailJpeg.data(), uint32_t(kThumbnailJpeg.size()),
                                     blob.data(), 100, &segment, &size),
      0u);
  MeFreeExifInfo(info);
  // The segment is copied into the file, so the library's buffer can be freed before the baseline
  // is taken.
  MemoryFile file(Photo({Bytes(segment, segment + size)}));
  MeFreeExifData(segment);
  // Created before the count and outside the sweep, so that only loading meets failing
  // allocations.
  Handle h;
  const long before = OutstandingBlocks();
  const int runs = SweepAllocationFailures([&] {
    const MUInt32 result = MExif_InitFromStream(h.handle, file.stream);
    // Both results start at 0, so a query that itself fails counts as an empty handle.
    MUInt32 present = 0, four = 4;
    MExif_GetFieldData(h.handle, kPresent, &present, &four);
    MUInt32 bytes = 0;
    MExif_GetFieldData(h.handle, kBlob, nullptr, &bytes);
    if (result == 0) {
      EXPECT_EQ(present, 1u);
      EXPECT_EQ(bytes, 100u);
    } else {
      EXPECT_EQ(result, 4u);
      EXPECT_EQ(present, 0u);
      EXPECT_EQ(bytes, 0u);
    }
    // Empties the handle after every run, so the next one does not start with loaded data.
    MExif_UnInit(h.handle);
  });
  // Guards against a sweep that hardly reached an allocation and would pass without testing
  // anything.
  EXPECT_GT(runs, 3);
  EXPECT_EQ(OutstandingBlocks(), before);
}

}  // namespace
}  // namespace portrix::test
