// The metadata copy of a JPEG file and the thumbnail cut out of it.
#include <gtest/gtest.h>

#include <cstring>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/stream.h"

namespace portrix::test {
namespace {

// These tests copy the metadata segments out of JPEG files built in memory, cut thumbnails out of
// them, and patch the pixel size inside a metadata buffer. Copy runs one extraction in its
// constructor and keeps the status, the bytes and the kind of result, so a test only compares
// Out() and result. The library's buffer lives until the Copy is destroyed. Thumbnail offsets
// count from the TIFF header inside the Exif segment, while a cut may run on through the segments
// after it.
struct Copy {
  explicit Copy(Bytes file, bool thumbnail = false) : bytes(std::move(file)) {
    // The stream reads from the member, not from the moved-out parameter, and is closed before the
    // constructor ends; data stays usable afterwards.
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
    result =
        thumbnail ? MeGetThumbnailData(stream, &data, &size) : MeGetExifData(stream, &data, &size);
    is_thumbnail = thumbnail;
    MStreamClose(stream);
  }
  ~Copy() {
    // Each extraction has its own release function, so the kind has to be remembered. Copying a
    // Copy would release the same buffer twice.
    if (is_thumbnail)
      MeFreeThumbnailData(data);
    else
      MeFreeExifData(data);
  }
  Bytes Out() const { return data == nullptr ? Bytes{} : Bytes(data, data + size); }
  Bytes bytes;
  MUInt8* data = nullptr;
  MUInt32 size = 0;
  uint32_t result = 0;
  bool is_thumbnail = false;
};

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MetadataCopy, KeepsTheMetadataSegmentsInOrder) {
  const Bytes app0 = MarkerSegment(0xE0, Bytes(14, 1));
  const Bytes app3 = MarkerSegment(0xE3, Bytes(5, 3));
  const Bytes xmp = MarkerSegment(0xE1, Bytes{'h', 't', 't', 'p', 0});
  const Bytes exif = ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {1})}}}));
  const Bytes icc = MarkerSegment(0xE2, Bytes(20, 2));
  // The payload looks like scan and end markers; a search for marker bytes would stop here, while
  // stepping by segment length passes over it.
  const Bytes comment = MarkerSegment(0xFE, Bytes{0xFF, 0xDA, 0xFF, 0xD9});
  const Copy c(JpegWith({app0, app3, xmp, exif, icc, comment}));
  ASSERT_EQ(c.result, 0u);
  // APP3 is the one segment dropped, and the SOI is not part of the copy.
  EXPECT_EQ(c.Out(), Concat({app0, xmp, exif, icc, comment}));
}

TEST(MetadataCopy, EmptyAndRefusedFiles) {
  const Copy tables_first(JpegWith({}));  // DQT right after the SOI
  EXPECT_EQ(tables_first.result, 0u);
  EXPECT_EQ(tables_first.size, 0u);
  EXPECT_EQ(tables_first.data, nullptr);
  // Malformed structure gives 3, running out of bytes gives 0x1006. A length counts its own two
  // bytes, so 1 is impossible; 8 promises six payload bytes where two exist; in the last case the
  // segment is complete but the file ends before a scan.
  const struct Case {
    const char* name;
    Bytes file;
    uint32_t result;
  } cases[] = {
      {"no SOI", Bytes{0xFF, 0xE0, 0, 2}, 3},
      {"length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xDA}, 3},
      {"cut in a segment", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 8, 1, 2}, 0x1006},
      {"no scan", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2}, 0x1006},
  };
  for (const Case& c : cases) {
    const Copy copy(c.file);
    EXPECT_EQ(copy.result, c.result) << c.name;
    EXPECT_EQ(copy.data, nullptr) << c.name;
  }
}

// An Exif APP1 whose IFD1 points at thumbnail bytes laid after the directories.
Bytes WithThumbnail(bool big_endian, uint32_t length, const Bytes& thumbnail) {
  // The offset 56 below is worked out by hand: another entry in either directory moves the tail by
  // 12 bytes and the offset must follow.
  TiffDirectory ifd0{{Numbers(274, 3, {1})}, 1};
  // Directories: 8 + (2 + 12 + 4) + (2 + 24 + 4) = 56; no values; the tail starts there.
  TiffDirectory ifd1{{Numbers(513, 4, {56}), Numbers(514, 4, {length})}};
  return ExifSegment(BuildTiff(big_endian, {ifd0, ifd1}, thumbnail));
}

TEST(Thumbnail, CutOutInBothByteOrders) {
  const Bytes thumbnail = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  for (bool big_endian : {false, true}) {
    // The APP1 in front is not Exif and has to be skipped. It also shifts the Exif segment, so an
    // offset taken from the start of the metadata would miss the thumbnail.
    const Copy c(JpegWith({MarkerSegment(0xE1, Bytes{'x', 'm', 'p'}),
                           WithThumbnail(big_endian, 7, thumbnail)}),
                 true);
    ASSERT_EQ(c.result, 0u);
    EXPECT_EQ(c.Out(), thumbnail);
  }
  // Length 0, or one past the segments, runs to the end of the metadata.
  const Bytes trailing = MarkerSegment(0xFE, Bytes{9});
  for (uint32_t length : {0u, 1000u}) {
    const Copy c(JpegWith({WithThumbnail(false, length, thumbnail), trailing}), true);
    ASSERT_EQ(c.result, 0u);
    // The cut is 7 thumbnail bytes plus the whole 5-byte comment segment, marker and length
    // included.
    EXPECT_EQ(c.Out(), Concat({thumbnail, trailing}));
  }
}

TEST(Thumbnail, AbsentOrEmpty) {
  const Copy no_ifd1(
      JpegWith({ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {1})}}}))}), true);
  EXPECT_EQ(no_ifd1.result, 3u);
  const Copy no_exif(JpegWith({MarkerSegment(0xE0, Bytes(14, 0))}), true);
  EXPECT_EQ(no_exif.result, 3u);
  TiffDirectory ifd0{{Numbers(274, 3, {1})}, 1};
  TiffDirectory outside{{Numbers(513, 4, {5000}), Numbers(514, 4, {10})}};
  const Copy beyond(JpegWith({ExifSegment(BuildTiff(false, {ifd0, outside}))}), true);
  EXPECT_EQ(beyond.result, 3u);
  EXPECT_EQ(beyond.data, nullptr);
  // A thumbnail starting at the metadata's last byte runs to its end.
  TiffDirectory at_end{{Numbers(513, 4, {56}), Numbers(514, 4, {0})}};
  // The TIFF structure is 57 bytes long, so offset 56 is its last byte. That byte is 0, which
  // shows that the cut itself does not ask for a SOI.
  const Copy empty(JpegWith({ExifSegment(BuildTiff(false, {ifd0, at_end}, Bytes{0}))}), true);
  EXPECT_EQ(empty.result, 0u);
  EXPECT_EQ(empty.size, 1u);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// The pixel size is patched in either byte order and by each entry's type, and read back.
TEST(ImageSize, PatchedInPlace) {
  for (bool big_endian : {false, true}) {
    TiffDirectory ifd0{{Pointer(34665, 1)}};
    // One size is a 16-bit entry and the other a 32-bit one, so the patch has to go by the type;
    // the third entry is a neighbour that must keep its value.
    TiffDirectory exif{{Numbers(40962, 3, {1}), Numbers(40963, 4, {1}), Text(41728, 7, "\3")}};
    Bytes buffer = Concat({MarkerSegment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'x', 0}),
                           ExifSegment(BuildTiff(big_endian, {ifd0, exif}))});
    const Bytes before = buffer;
    // The buffer holds bare segments without a SOI; the file around them is built only afterwards,
    // for reading back.
    MeReplaceImageSize(buffer.data(), uint32_t(buffer.size()), 4000, 70000);
    Bytes file = JpegWith({buffer});
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    MEXIF_INFO* info = nullptr;
    ASSERT_EQ(MeGetExifInfo(stream, &info, MEXIF_KIND_FULL), 0u);
    MStreamClose(stream);
    uint16_t width = 0, height = 0;
    MUInt32 size = 2;
    ASSERT_EQ(MeGetExifFieldData(info, 40962, &width, &size), 0u);
    ASSERT_EQ(MeGetExifFieldData(info, 40963, &height, &size), 0u);
    EXPECT_EQ(width, 4000);
    // 70000 - 65536 leaves 4464.
    EXPECT_EQ(height, uint16_t(70000));  // the record keeps 16 bits; the file holds all 32
    MeFreeExifInfo(info);
    size_t changed = 0;
    for (size_t i = 0; i < buffer.size(); ++i) changed += buffer[i] != before[i];
    // From 1 to 4000 (0x0FA0) changes both bytes of the short, and from 1 to 70000 (0x00011170)
    // changes three of the long's four, in either byte order.
    EXPECT_LE(changed, 5u);  // only the two values
  }
  // Buffers without an Exif APP1, or cut short, are left alone.
  Bytes cut = ExifSegment(BuildTiff(
      false, {TiffDirectory{{Pointer(34665, 1)}}, TiffDirectory{{Numbers(40962, 3, {1})}}}));
  // The last six bytes are the directory's 4-byte link and half of the entry's value field, so the
  // segment length now reaches past the buffer.
  cut.resize(cut.size() - 6);
  const Bytes kept = cut;
  MeReplaceImageSize(cut.data(), uint32_t(cut.size()), 9, 9);
  EXPECT_EQ(cut, kept);
  // Nothing is left to compare here; the call passes by returning without touching the null buffer
  // despite its size of 10.
  MeReplaceImageSize(nullptr, 10, 9, 9);
}

}  // namespace
}  // namespace portrix::test
