// The APP1 writer: layout of the directories, the thumbnail and the extern-stream segments,
// and what the reader reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exif_fixtures.h"
#include "image/exif/exif_info.h"
#include "portrix/exif.h"
#include "portrix/stream.h"

namespace portrix::test {
namespace {

// The tests turn an Exif record into APP1 bytes and check them by walking the directories by hand,
// without the library's reader. Record owns the library's record and Built owns the bytes made
// from it; Record::Build hands the writer the record with an optional thumbnail and blob, and
// leaves the status in Built so that a test can assert it before following offsets. Offsets count
// from the TIFF header, IFD0 sits at 8, and the Exif directory is reached through the pointer in
// tag 34665. The integer helpers read the low byte first, matching the "II" order expected of the
// writer.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  // The top byte is converted before the shift, because a byte of 0x80 or more, promoted to int
  // and shifted by 24, would not fit in the signed type.
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
}

struct Built {
  ~Built() { MeFreeExifData(data); }
  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t result = 0;
  // Skips the marker (2 bytes), the segment length (2) and the Exif identifier (6), so offsets
  // stored in the directories can be added to it directly.
  const uint8_t* tiff() const { return data + 10; }
  // Segment lengths are big-endian whatever the TIFF order, and count their own two bytes but not
  // the marker; hence size is length + 2.
  uint32_t length() const { return uint32_t(data[2] << 8 | data[3]); }
  // The value field of tag in the directory at TIFF offset ifd, or nullptr.
  const uint8_t* Entry(uint32_t ifd, uint16_t tag) const {
    const uint16_t n = U16(tiff() + ifd);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = tiff() + ifd + 2 + 12 * i;
      // The pointer is to the start of the 12-byte entry, with the count at +4 and the value or
      // its offset at +8, so callers add those themselves.
      if (U16(e) == tag) return e;
    }
    return nullptr;
  }
};

struct Record {
  Record() { MeCreateExifInfo(&info, MEXIF_KIND_FULL); }
  ~Record() { MeFreeExifInfo(info); }
  void Build(Built* out, const uint8_t* thumbnail = nullptr, uint32_t size = 0,
             const uint8_t* blob = nullptr, int32_t blob_size = 0) {
    // The pointer in out is replaced without freeing what it held, so each build needs a fresh
    // Built.
    out->result = MeMakeExifDataWithExternStream(info, thumbnail, size, blob, blob_size, &out->data,
                                                 &out->size);
  }
  MEXIF_INFO* info = nullptr;
};

// A new record carries the tags every JPEG photo's Exif data must hold, each directory in
// ascending tag order with its values at even offsets.
TEST(ExifWriter, FreshRecordLayout) {
  Record r;
  Built b;
  ASSERT_EQ(MeMakeExifData(r.info, 0, &b.data, &b.size), 0u);
  // 10 bytes precede the TIFF header, which takes 8. IFD0 is 2 + 5 * 12 + 4 = 66 bytes plus two
  // 8-byte resolutions, and the Exif directory is 2 + 6 * 12 + 4 = 78: 10 + 8 + 66 + 16 + 78 =
  // 178.
  ASSERT_EQ(b.size, 178u);
  EXPECT_EQ(b.length(), 176u);
  EXPECT_EQ(std::memcmp(b.data + 4, "Exif\0\0II*\0\x08\0\0\0", 14), 0);
  const uint16_t ifd0[5] = {282, 283, 296, 531, 34665};
  ASSERT_EQ(U16(b.tiff() + 8), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(U16(b.tiff() + 10 + 12 * i), ifd0[i]);
  // A rational needs 8 bytes, so its entry holds an offset; the numerator is the first number
  // there.
  EXPECT_EQ(U32(b.tiff() + U32(b.Entry(8, 282) + 8)), 72u);
  EXPECT_EQ(U16(b.Entry(8, 296) + 8), 2);
  const uint32_t exif = U32(b.Entry(8, 34665) + 8);
  EXPECT_EQ(exif % 2, 0u);
  const uint16_t order[6] = {36864, 37121, 40960, 40961, 40962, 40963};
  ASSERT_EQ(U16(b.tiff() + exif), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U16(b.tiff() + exif + 2 + 12 * i), order[i]);
  EXPECT_EQ(std::memcmp(b.Entry(exif, 36864) + 8, "0210", 4), 0);
  EXPECT_EQ(std::memcmp(b.Entry(exif, 37121) + 8, "\1\2\3\0", 4), 0);
}

TEST(ExifWriter, TextsAndIsoInsideOrBesideTheEntry) {
  // Up to four bytes fit in the entry. Texts gain a NUL that the count includes, so "Abc" takes 4
  // bytes and stays inside while "Abcd" takes 5 and moves out. ISO values count as 16-bit numbers:
  // two fill the entry, three need 6 bytes.
  const struct Case {
    uint32_t tag;
    std::vector<uint8_t> value;
    uint32_t count;
    bool inside;
  } cases[] = {
      {271, {'A', 'b', 'c'}, 4, true},
      {271, {'A', 'b', 'c', 'd'}, 5, false},
      {305, {'G', 'I', 'M'}, 4, true},
      {34855, {100, 0, 200, 0}, 2, true},
      {34855, {100, 0, 200, 0, 44, 1}, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Record r;
    ASSERT_EQ(MeSetExifFieldData(r.info, c.tag, c.value.data(), int32_t(c.value.size())), 0u);
    Built b;
    r.Build(&b);
    ASSERT_EQ(b.result, 0u);
    const uint32_t ifd = c.tag == 34855 ? U32(b.Entry(8, 34665) + 8) : 8;
    const uint8_t* e = b.Entry(ifd, uint16_t(c.tag));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(U32(e + 4), c.count);
    const uint8_t* value = c.inside ? e + 8 : b.tiff() + U32(e + 8);
    EXPECT_EQ(std::memcmp(value, c.value.data(), c.value.size()), 0);
  }
}

TEST(ExifWriter, ThumbnailDirectory) {
  Record r;
  r.info->thumbnail_width = 160;
  r.info->thumbnail_height = 120;
  std::vector<uint8_t> thumbnail(5000, 0x5A);
  Built b;
  r.Build(&b, thumbnail.data(), 5000);
  ASSERT_EQ(b.result, 0u);
  // The link to the next directory follows the last entry: with five entries in IFD0 it is at 8 +
  // 2 + 60 = 70.
  const uint32_t t1 = U32(b.tiff() + 8 + 2 + 12 * U16(b.tiff() + 8));
  EXPECT_EQ(t1, 168u);
  // A new directory: compression, resolution and the thumbnail's place; its size belongs to
  // uncompressed thumbnails only.
  const uint16_t tags[6] = {259, 282, 283, 296, 513, 514};
  ASSERT_EQ(U16(b.tiff() + t1), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U16(b.tiff() + t1 + 2 + 12 * i), tags[i]);
  EXPECT_EQ(U16(b.Entry(t1, 259) + 8), 6);
  EXPECT_EQ(U32(b.tiff() + U32(b.Entry(t1, 283) + 8)), 72u);
  // The thumbnail follows its directory (2 + 72 + 4 = 78 bytes) and two resolutions (16), which
  // makes 94.
  EXPECT_EQ(U32(b.Entry(t1, 513) + 8), t1 + 94);
  EXPECT_EQ(U32(b.Entry(t1, 514) + 8), 5000u);
  // The 122 beyond t1 and the 5000 are the 94 above, 8 for the length field and identifier, and 20
  // bytes that follow the thumbnail.
  EXPECT_EQ(b.length(), t1 + 5122);
  EXPECT_EQ(b.tiff()[t1 + 94 + 4999], 0x5A);
  EXPECT_EQ(b.size, b.length() + 2);

  // The blank thumbnail area asked for without bytes is zero.
  Built blank;
  ASSERT_EQ(MeMakeExifData(r.info, 1, &blank.data, &blank.size), 0u);
  // t1 from the first build still holds, since nothing ahead of the thumbnail depends on its size.
  EXPECT_EQ(U32(blank.Entry(t1, 514) + 8), 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(blank.tiff()[t1 + 94 + i], 0);
}

TEST(ExifWriter, ExternStreamPieces) {
  Record r;
  // A piece has 17 bytes before its data, 15 of them counted by its length. 65518 + 15 is 65533,
  // or 0xFFFD, and still makes one piece; one byte more starts a second piece of length 16 with
  // index 1.
  for (uint32_t blob_size : {65518u, 65519u}) {
    std::vector<uint8_t> blob(blob_size, 7);
    Built b;
    r.Build(&b, nullptr, 0, blob.data(), int32_t(blob_size));
    ASSERT_EQ(b.result, 0u);
    const uint8_t* piece = b.data + 178;
    // The literal is split before "FPXR" because F is a hex digit and would otherwise be read as
    // part of the \xFD escape.
    EXPECT_EQ(std::memcmp(piece,
                          "\xFF\xE2\xFF\xFD"
                          "FPXR\0\0\2\0\0",
                          13),
              0);
    if (blob_size == 65519) {
      const uint8_t* second = piece + 17 + 65518;
      EXPECT_EQ(std::memcmp(second,
                            "\xFF\xE2\0\x10"
                            "FPXR\0\0\2\1\0",
                            13),
                0);
      EXPECT_EQ(second[17], 7);
      EXPECT_EQ(b.size, 178 + blob_size + 34);
    } else {
      EXPECT_EQ(b.size, 178 + blob_size + 17);
    }
  }
}

TEST(ExifWriter, DeleteFlagsLeaveTagsOut) {
  Record r;
  const uint32_t rational[2] = {1, 3};
  const uint32_t latitude[6] = {52, 1, 0, 1, 0, 1};
  ASSERT_EQ(MeSetExifFieldData(r.info, 37377, rational, 8), 0u);
  ASSERT_EQ(MeSetExifFieldData(r.info, 33437, rational, 8), 0u);
  ASSERT_EQ(MeSetExifFieldData(r.info, 2, latitude, 24), 0u);
  ASSERT_EQ(MeSetExifFieldData(r.info, 271, "Maker", 5), 0u);
  // Tag 0 is flagged although the test never sets it, so that no GPS entry can keep that directory
  // and its pointer alive.
  for (uint32_t tag : {37377u, 33437u, 0u, 2u, 271u}) MeSetDeleteTagFlag(r.info, tag, 1);
  Built b;
  r.Build(&b);
  ASSERT_EQ(b.result, 0u);
  const uint32_t exif = U32(b.Entry(8, 34665) + 8);
  EXPECT_EQ(b.Entry(exif, 37377), nullptr);
  EXPECT_EQ(b.Entry(exif, 33437), nullptr);
  EXPECT_EQ(b.Entry(8, 271), nullptr);
  EXPECT_EQ(b.Entry(8, 34853), nullptr);  // nothing of GPS is left
}

TEST(ExifWriter, RefusedRecordsAndOversizedSegments) {
  MEXIF_INFO* small = nullptr;
  ASSERT_EQ(MeCreateExifInfo(&small, MEXIF_KIND_SMALL), 0u);
  // A non-null start value shows that a refusal clears the pointer.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  uint32_t size = 0;
  EXPECT_EQ(MeMakeExifData(small, 0, &data, &size), 2u);
  EXPECT_EQ(data, nullptr);
  MeFreeExifInfo(small);
  EXPECT_EQ(MeMakeExifData(nullptr, 0, &data, &size), 2u);

  Record r;
  std::vector<uint8_t> thumbnail(65535, 1);
  Built too_big;
  // The length is the thumbnail size plus 290 (168 + 122 in the thumbnail test's layout): 65245
  // gives 65535, and 65246 would give 65536.
  r.Build(&too_big, thumbnail.data(), 65246);  // would wrap the 16-bit length
  EXPECT_EQ(too_big.result, 2u);
  EXPECT_EQ(too_big.data, nullptr);
  Built fits;
  r.Build(&fits, thumbnail.data(), 65245);
  EXPECT_EQ(fits.result, 0u);
  EXPECT_EQ(fits.length(), 65535u);
}

TEST(ExifWriter, ShortMakerNoteSitsInTheEntry) {
  Record r;
  // The NUL in the middle shows that the note is kept by its given length, not as a text.
  ASSERT_EQ(MeSetExifFieldData(r.info, 37500, "ab\0d", 4), 0u);
  Built b;
  r.Build(&b);
  ASSERT_EQ(b.result, 0u);
  const uint8_t* e = b.Entry(U32(b.Entry(8, 34665) + 8), 37500);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::memcmp(e + 8, "ab\0d", 4), 0);
}

}  // namespace
}  // namespace portrix::test
