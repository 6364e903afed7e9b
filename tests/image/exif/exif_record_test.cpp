// The Exif record: defaults, field reads and writes by tag, presence and delete flags.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/exif/exif_info.h"
#include "portrix/exif.h"

namespace {

// Owns one full record for the length of a test. The constructor checks with EXPECT because
// gtest's ASSERT macros contain a return statement, which a constructor cannot hold.
struct Record {
  Record() { EXPECT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_FULL), 0u); }
  ~Record() { MeFreeExifInfo(info); }
  MEXIF_INFO* info = nullptr;
};

TEST(ExifRecord, CreationChecksKindAndOutPointer) {
  EXPECT_EQ(MeCreateExifInfo(nullptr, 1), 2u);
  // A non-null start value lets the null check after the refused kind 7 prove that the failed call
  // clears the pointer.
  MEXIF_INFO* info = reinterpret_cast<MEXIF_INFO*>(1);
  EXPECT_EQ(MeCreateExifInfo(&info, 7), 4u);
  EXPECT_EQ(info, nullptr);
  ASSERT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_SMALL), 0u);
  // The small form is refused by every field call.
  uint32_t size = 4;
  uint32_t value = 0;
  EXPECT_EQ(MeGetExifFieldData(info, 34665, &value, &size), 2u);
  EXPECT_EQ(MeSetExifFieldData(info, 271, "x", 1), 2u);
  EXPECT_EQ(MeSetDeleteTagFlag(info, 271, 1), 2u);
  MeFreeExifInfo(info);
  MeFreeExifInfo(nullptr);
}

TEST(ExifRecord, DefaultsReadAsAbsentUntilSet) {
  Record r;
  char version[4];
  uint32_t size = 4;
  EXPECT_EQ(MeGetExifFieldData(r.info, 36864, version, &size), MEXIF_ABSENT);
  ASSERT_EQ(MeSetExifFieldData(r.info, 36864, "0221", 4), 0u);
  ASSERT_EQ(MeGetExifFieldData(r.info, 36864, version, &size), 0u);
  EXPECT_EQ(std::memcmp(version, "0221", 4), 0);
}

TEST(ExifRecord, TextSizesAndClearing) {
  Record r;
  ASSERT_EQ(MeSetExifFieldData(r.info, 271, "Canon", 6), 0u);
  uint32_t size = 0;
  // A null buffer asks for the size alone: five letters and the NUL make 6.
  ASSERT_EQ(MeGetExifFieldData(r.info, 271, nullptr, &size), 0u);
  EXPECT_EQ(size, 6u);
  char text[8];
  // The size goes in as the buffer's capacity, and 5 is one short of the stored 6.
  size = 5;
  EXPECT_EQ(MeGetExifFieldData(r.info, 271, text, &size), 2u);
  // A larger buffer is fine for a text. The call writes the real size, 6, over the 8, so size has
  // to be set again before the next read.
  size = 8;
  ASSERT_EQ(MeGetExifFieldData(r.info, 271, text, &size), 0u);
  EXPECT_STREQ(text, "Canon");
  EXPECT_EQ(size, 6u);
  // Without the NUL the text is still terminated.
  ASSERT_EQ(MeSetExifFieldData(r.info, 272, "EOS", 3), 0u);
  size = 8;
  ASSERT_EQ(MeGetExifFieldData(r.info, 272, text, &size), 0u);
  EXPECT_STREQ(text, "EOS");
  ASSERT_EQ(MeSetExifFieldData(r.info, 271, nullptr, 0), 0u);
  EXPECT_EQ(MeGetExifFieldData(r.info, 271, nullptr, &size), MEXIF_ABSENT);
  // The tag is already absent here, so this shows that a count of 0 stores nothing even when the
  // pointer is valid.
  ASSERT_EQ(MeSetExifFieldData(r.info, 271, "Canon", 0), 0u);
  EXPECT_EQ(MeIsTagHas(r.info, 271), 0u);
  // A 16-bit count cannot record a longer text.
  std::vector<char> huge(70000, 'a');
  // Cut to 16 bits, 70000 would become 4464, so the call has to refuse it rather than store a
  // wrong length.
  EXPECT_EQ(MeSetExifFieldData(r.info, 271, huge.data(), 70000), 2u);
}

TEST(ExifRecord, FixedFieldsNeedTheirExactSize) {
  Record r;
  struct Case {
    uint32_t tag;
    int32_t size;
  } cases[] = {{274, 2}, {296, 4}, {282, 8}, {2, 24}, {306, 20}, {41728, 1}, {41492, 4}};
  // As long as the largest case, 24 bytes, so no write in the loop reads past the array.
  const uint8_t bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // For tag 41728 this passes a count of 0 with a valid pointer. Unlike a text, a fixed field
    // answers that with an error and is not cleared.
    EXPECT_EQ(MeSetExifFieldData(r.info, c.tag, bytes, c.size - 1), 2u);
    EXPECT_EQ(MeSetExifFieldData(r.info, c.tag, nullptr, c.size), 2u);
    ASSERT_EQ(MeSetExifFieldData(r.info, c.tag, bytes, c.size), 0u);
    uint8_t out[24] = {};
    uint32_t size = 0;
    ASSERT_EQ(MeGetExifFieldData(r.info, c.tag, nullptr, &size), 0u);
    EXPECT_EQ(size, uint32_t(c.size));
    // One byte too many is refused as well, where a text accepts a larger buffer. In the 24-byte
    // case this size exceeds the array, so the refusal must come before any copy.
    size = c.size + 1;
    EXPECT_EQ(MeGetExifFieldData(r.info, c.tag, out, &size), 2u);
    size = c.size;
    ASSERT_EQ(MeGetExifFieldData(r.info, c.tag, out, &size), 0u);
    EXPECT_EQ(std::memcmp(out, bytes, c.size), 0);
  }
}

TEST(ExifRecord, CompanionVersionsAreAdded) {
  Record r;
  // Three numerator and denominator pairs, 52/1, 30/1 and 0/1, which make up the 24 bytes of tag
  // 2.
  const uint32_t latitude[6] = {52, 1, 30, 1, 0, 1};
  EXPECT_EQ(bExistGps(r.info), 0u);
  ASSERT_EQ(MeSetExifFieldData(r.info, 2, latitude, 24), 0u);
  uint8_t version[4];
  uint32_t size = 4;
  // Tag 0 was never set by the test; setting tag 2 brought it in.
  ASSERT_EQ(MeGetExifFieldData(r.info, 0, version, &size), 0u);
  EXPECT_EQ(std::memcmp(version, "\2\2\0\0", 4), 0);
  EXPECT_EQ(bExistGps(r.info), 1u);

  EXPECT_EQ(bExistInteroperabilty(r.info), 0u);
  // The count of 4 includes the NUL of the text, while the version compared below is four
  // characters without one.
  ASSERT_EQ(MeSetExifFieldData(r.info, MEXIF_TAG_INTEROP_INDEX, "R98", 4), 0u);
  ASSERT_EQ(MeGetExifFieldData(r.info, MEXIF_TAG_INTEROP_VERSION, version, &size), 0u);
  EXPECT_EQ(std::memcmp(version, "0100", 4), 0);
  EXPECT_EQ(bExistInteroperabilty(r.info), 1u);
}

TEST(ExifRecord, IsoValuesAndMakerNote) {
  Record r;
  const uint16_t iso[3] = {100, 200, 400};
  // Storing three values succeeds; it is the read below that fails. The two calls have different
  // limits, so a successful write does not promise a readable field.
  ASSERT_EQ(MeSetExifFieldData(r.info, 34855, iso, 6), 0u);
  uint32_t size = 0;
  EXPECT_EQ(MeGetExifFieldData(r.info, 34855, nullptr, &size), 2u);  // more than two values
  ASSERT_EQ(MeSetExifFieldData(r.info, 34855, iso, 4), 0u);
  uint16_t out[2] = {};
  size = 4;
  ASSERT_EQ(MeGetExifFieldData(r.info, 34855, out, &size), 0u);
  EXPECT_EQ(out[1], 200);
  EXPECT_EQ(MeSetExifFieldData(r.info, 34855, iso, 1), 2u);  // no whole value

  EXPECT_EQ(MeSetExifFieldData(r.info, 37500, nullptr, 4), 2u);
  // A count of 0 is an error for the maker note, where it clears a text.
  EXPECT_EQ(MeSetExifFieldData(r.info, 37500, "abcd", 0), 2u);
  // The NUL in the middle shows that the length comes from the count and not from the end of a
  // string.
  ASSERT_EQ(MeSetExifFieldData(r.info, 37500, "ab\0d", 4), 0u);
  char note[4];
  size = 3;
  EXPECT_EQ(MeGetExifFieldData(r.info, 37500, note, &size), 2u);
  size = 4;
  ASSERT_EQ(MeGetExifFieldData(r.info, 37500, note, &size), 0u);
  EXPECT_EQ(std::memcmp(note, "ab\0d", 4), 0);
}

TEST(ExifRecord, PointerAndUnknownTags) {
  Record r;
  uint32_t value = 0;
  uint32_t size = 4;
  EXPECT_EQ(MeSetExifFieldData(r.info, 34665, &value, 4), 3u);
  EXPECT_EQ(MeSetExifFieldData(r.info, 513, &value, 4), 3u);
  EXPECT_EQ(MeGetExifFieldData(r.info, 34853, &value, &size), 3u);
  EXPECT_EQ(MeGetExifFieldData(r.info, 9999, &value, &size), 3u);
  // Reading 34665 answers absent, while 34853 above answers 3 like an unknown tag. Pointer tags do
  // not all share one read status.
  EXPECT_EQ(MeGetExifFieldData(r.info, 34665, &value, &size), MEXIF_ABSENT);
  EXPECT_EQ(MeUpdateTagLength(r.info, 34665), 3u);
  EXPECT_EQ(MeUpdateTagLength(r.info, 9999), 3u);
  EXPECT_EQ(MeGetExifFieldData(r.info, 271, nullptr, nullptr), 2u);
  EXPECT_EQ(MeGetExifFieldData(nullptr, 271, nullptr, &size), 2u);
}

TEST(ExifRecord, UpdatingAllMakesTheDefaultsPresent) {
  Record r;
  // Gives the defaults their lengths, after which they read as present although no field was set.
  ASSERT_EQ(MeUpdateTagLengthAll(r.info), 0u);
  uint16_t colour_space = 0;
  uint32_t size = 2;
  ASSERT_EQ(MeGetExifFieldData(r.info, 40961, &colour_space, &size), 0u);
  EXPECT_EQ(colour_space, 1);
  EXPECT_EQ(MeIsTagHas(r.info, 271), 0u);  // an empty text stays absent
}

TEST(ExifRecord, DeleteFlagsTakeEveryTag) {
  Record r;
  EXPECT_EQ(MeSetDeleteTagFlag(nullptr, 271, 1), 2u);
  // The delete flag call accepts an unknown tag with status 0, where the field calls return 3.
  EXPECT_EQ(MeSetDeleteTagFlag(r.info, 9999, 1), 0u);
  for (const auto& row : portrix::exif::kTagTable) {
    // The flags are indexed by table row and not by tag number, so the row has to be looked up
    // before the array is checked.
    const int index = portrix::exif::FindRow(row.tag);
    ASSERT_EQ(MeSetDeleteTagFlag(r.info, row.tag, 1), 0u);
    EXPECT_EQ(r.info->delete_flag[index], 1u);
    ASSERT_EQ(MeSetDeleteTagFlag(r.info, row.tag, 0), 0u);
    EXPECT_EQ(r.info->delete_flag[index], 0u);
  }
}

}  // namespace
