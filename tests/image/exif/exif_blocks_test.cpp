// The extended-Exif trailer, the KELM block and the KM APP2 segments: their byte layouts, and
// how they are found, replaced and refused in files.
#include <gtest/gtest.h>

#include <cstring>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/stream.h"

namespace portrix::test {
namespace {

Bytes Image() { return JpegWith({}); }  // SOI, DQT, EOI

// The bytes of a block the library handed out, which is then freed.
Bytes Take(MUInt8* block, MUInt32 size) {
  // The copy comes before the free because the block belongs to the library's allocator. Callers
  // get an ordinary vector, so a failed expectation further on leaks nothing.
  Bytes bytes(block, block + size);
  MeFreeExifData(block);
  return bytes;
}

// Runs a record through create, set and make. The record is freed before the made block is read,
// so that block must not point into it. The result is twelve bytes longer than `data`: ten data
// bytes give a trailer of 22.
Bytes Trailer(const Bytes& data) {
  MEXIF_EXT_INFO* info = nullptr;
  EXPECT_EQ(MeCreateExtExifInfo(&info), 0u);
  EXPECT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_DATA, data.data(), int32_t(data.size())), 0u);
  MUInt8* out = nullptr;
  MUInt32 size = 0;
  EXPECT_EQ(MeMakeExtExifData(info, &out, &size), 0u);
  MeFreeExtExifInfo(info);
  return Take(out, size);
}

// Returns the trailer's data and reports its length as the file stores it. When the library finds
// no trailer, its status goes to `result`, the vector is empty and `length` keeps its earlier
// value.
Bytes ReadTrailerData(MSTREAM_HANDLE stream, uint32_t* length, uint32_t* result) {
  MEXIF_EXT_INFO* info = nullptr;
  *result = MeGetExtExifInfo(stream, &info);
  if (*result != 0) return {};
  MUInt32 size = 0;
  // The assignment yields `size` itself, so the call receives the address of a capacity of 4, the
  // width of the length field. The library answers with the data bytes alone; the ten framing
  // bytes that the file counts are added back below, so 10 becomes 20.
  MeGetExtExifFieldData(info, MEXIF_EXT_LENGTH, length, &(size = 4));
  *length += 10;
  Bytes data(*length - 10);
  MUInt32 capacity = uint32_t(data.size());
  EXPECT_EQ(MeGetExtExifFieldData(info, MEXIF_EXT_DATA, data.data(), &capacity), 0u);
  MeFreeExtExifInfo(info);
  return data;
}

// The length sits big-endian just before the closing 0xFF 0xEA and leaves out those two bytes. Ten
// data bytes plus four bytes of prefix, two of tag and four of length make 20, in a trailer of 22.
TEST(ExtendedTrailer, LayoutAppendAndShorterRewrite) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bytes trailer = Trailer(data);
  const Bytes expected = {1, 2, 3, 4,   5,   6, 7, 8, 9,  10,   1,
                          0, 0, 1, 'K', 'M', 0, 0, 0, 20, 0xFF, 0xEA};
  EXPECT_EQ(trailer, expected);

  const Bytes image = Image();
  MemoryFile file(image);
  // The file ends in EOI here, so the trailer is simply appended. The second call finds that
  // trailer at the end and reuses its room.
  ASSERT_EQ(MeAddExtExifToJpegFile(file.stream, trailer.data(), int32_t(trailer.size())), 0u);
  Bytes joined = image;
  joined.insert(joined.end(), trailer.begin(), trailer.end());
  EXPECT_EQ(file.Contents(), joined);
  uint32_t length = 0, result = 0;
  EXPECT_EQ(ReadTrailerData(file.stream, &length, &result), data);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(length, 20u);

  // Two data bytes: eight 0xFF bytes before the new trailer, the length unchanged.
  const Bytes shorter = Trailer({7, 7});
  // The old trailer took 22 bytes and the new one needs 14, so 8 are left over. They go in front,
  // which keeps the closing 0xFF 0xEA at the very end of the file.
  ASSERT_EQ(MeAddExtExifToJpegFile(file.stream, shorter.data(), int32_t(shorter.size())), 0u);
  Bytes expected_file = image;
  expected_file.insert(expected_file.end(), 8, 0xFF);
  expected_file.insert(expected_file.end(), shorter.begin(), shorter.end());
  EXPECT_EQ(file.Contents(), expected_file);
  EXPECT_EQ(ReadTrailerData(file.stream, &length, &result), (Bytes{7, 7}));
  EXPECT_EQ(length, 12u);
}

// Each case ends in bytes that adding a trailer must not overwrite or extend. The call has to
// answer 0x1006 and leave the file as it was.
TEST(ExtendedTrailer, RefusesWhatIsNotOurs) {
  const Bytes trailer = Trailer({1, 2, 3});
  Bytes image = Image();
  const struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"neither EOI nor trailer", Bytes{0xFF, 0xD8, 0x00, 0x01}},
      {"length past the file",
       [&] {
         Bytes f = image;
         // Read big-endian, the length is 0x1000, or 4096 bytes, more than this small file holds.
         f.insert(f.end(), {1, 0, 0, 1, 'K', 'M', 0, 0, 0x10, 0, 0xFF, 0xEA});
         return f;
       }()},
      {"length below 10",
       [&] {
         Bytes f = image;
         // The length counts ten framing bytes of its own, so 9 cannot describe even an empty
         // trailer.
         f.insert(f.end(), {1, 0, 0, 1, 'K', 'M', 0, 0, 0, 9, 0xFF, 0xEA});
         return f;
       }()},
      {"another tag",
       [&] {
         Bytes f = image;
         // The length of 10 is valid here, which leaves the two tag bytes as the sole reason to
         // refuse.
         f.insert(f.end(), {1, 0, 0, 1, 'X', 'Y', 0, 0, 0, 10, 0xFF, 0xEA});
         return f;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.file);
    EXPECT_EQ(MeAddExtExifToJpegFile(file.stream, trailer.data(), int32_t(trailer.size())),
              0x1006u);
    EXPECT_EQ(file.Contents(), c.file);
  }
  // The reader refuses a length beyond the file before allocating anything.
  MemoryFile bad(cases[1].file);
  // The pointer starts as a non-null dummy, so the null check below proves that a failed call
  // clears it and that it did not merely stay null.
  MEXIF_EXT_INFO* info = reinterpret_cast<MEXIF_EXT_INFO*>(1);
  EXPECT_EQ(MeGetExtExifInfo(bad.stream, &info), 0x1006u);
  EXPECT_EQ(info, nullptr);
  // An empty trailer (L = 10) is valid.
  Bytes empty = image;
  // With no data the length is 10, the smallest accepted value; compare the refused 9 above.
  empty.insert(empty.end(), {1, 0, 0, 1, 'K', 'M', 0, 0, 0, 10, 0xFF, 0xEA});
  MemoryFile ok(empty);
  uint32_t length = 0, result = 0;
  EXPECT_TRUE(ReadTrailerData(ok.stream, &length, &result).empty());
  EXPECT_EQ(result, 0u);
}

// The declared length and the data are set separately and may disagree for a while. The conflict
// is reported when the data is read or the trailer is made, not when the length is set.
TEST(ExtendedTrailer, DeclaredLengthIsChecked) {
  MEXIF_EXT_INFO* info = nullptr;
  ASSERT_EQ(MeCreateExtExifInfo(&info), 0u);
  const Bytes data(8, 3);
  ASSERT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_DATA, data.data(), 8), 0u);
  const uint32_t too_long = 100, shorter = 4;
  EXPECT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_LENGTH, &too_long, 2), 2u);  // under 4 bytes
  // Accepted although just 8 data bytes are held: this call checks the size of the value passed,
  // not the value. The two calls that follow answer 2 because of it.
  ASSERT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_LENGTH, &too_long, 4), 0u);
  MUInt32 size = 0;
  EXPECT_EQ(MeGetExtExifFieldData(info, MEXIF_EXT_DATA, nullptr, &size), 2u);
  MUInt8* out = nullptr;
  EXPECT_EQ(MeMakeExtExifData(info, &out, &size), 2u);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_LENGTH, &shorter, 4), 0u);
  ASSERT_EQ(MeMakeExtExifData(info, &out, &size), 0u);
  // A declared length below the data held cuts the output: 4 data bytes plus 12 of framing give
  // 16.
  EXPECT_EQ(size, 16u);
  MeFreeExifData(out);
  // Deleting the length deletes the data: an empty, well-formed record.
  ASSERT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_LENGTH, nullptr, 0), 0u);
  ASSERT_EQ(MeMakeExtExifData(info, &out, &size), 0u);
  EXPECT_EQ(size, 12u);
  MeFreeExifData(out);
  MeFreeExtExifInfo(info);
}

// Makes a block from up to two fields. An empty argument leaves its field unset, so the same
// helper serves one-field blocks. As in Trailer, the record is destroyed before the block is
// copied.
Bytes Kelm(const Bytes& first, const Bytes& second) {
  MEXIF_KELM_INFO* info = nullptr;
  EXPECT_EQ(MeCreateKELMInfo(&info, nullptr, 0), 0u);
  if (!first.empty())
    MeSetKELMFieldData(info, MEXIF_KELM_FIELD1, first.data(), int32_t(first.size()));
  if (!second.empty())
    MeSetKELMFieldData(info, MEXIF_KELM_FIELD2, second.data(), int32_t(second.size()));
  MUInt8* out = nullptr;
  MUInt32 size = 0;
  EXPECT_EQ(MeMakeKELMData(info, &out, &size), 0u);
  MeDestoryKELMInfo(info);
  return Take(out, size);
}

// The top byte is widened to unsigned before its shift, since 24 places could push a set bit into
// the sign of an int.
uint32_t Le32At(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(KelmBlock, LayoutOfSmallAndLargeFields) {
  const Bytes block = Kelm(Bytes(3, 1), Bytes(100, 2));
  // The size is 16 header bytes, two slots of 12 and the 100-byte field, 140 in all. The
  // three-byte field adds nothing, and it reads back with size 0 further down.
  ASSERT_EQ(block.size(), 140u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 10),
            (Bytes{'K', 'E', 'L', 'M', 16, 0, 1, 1, 2, 0}));
  // The first slot goes to the field that was stored, whichever it is: id 0x1002 here, and 0x1001
  // when the sizes are swapped. The slot holds the field's size at byte 20 and its offset from the
  // start of the block at byte 24.
  EXPECT_EQ(block[16] | block[17] << 8, 0x1002);
  EXPECT_EQ(Le32At(block, 20), 100u);
  EXPECT_EQ(Le32At(block, 24), 40u);
  EXPECT_EQ(Bytes(block.begin() + 28, block.begin() + 40), Bytes(12, 0));  // the second slot
  EXPECT_EQ(Bytes(block.begin() + 40, block.end()), Bytes(100, 2));
  const Bytes other = Kelm(Bytes(100, 2), Bytes(3, 1));
  EXPECT_EQ(other.size(), 140u);
  EXPECT_EQ(other[16] | other[17] << 8, 0x1001);

  // The block reads back; a cleared field reads as empty.
  MEXIF_KELM_INFO* info = nullptr;
  ASSERT_EQ(MeCreateKELMInfo(&info, block.data(), uint32_t(block.size())), 0u);
  MUInt32 size = 0;
  Bytes field(100);
  // `size` goes in as 0 and comes back as 100 with the buffer filled. It is an output here, not a
  // capacity as in the trailer calls, so the buffer must be large enough beforehand.
  ASSERT_EQ(MeGetKELMFieldData(info, MEXIF_KELM_FIELD2, field.data(), &size), 0u);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(field, Bytes(100, 2));
  ASSERT_EQ(MeGetKELMFieldData(info, MEXIF_KELM_FIELD1, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(MeSetKELMFieldData(info, MEXIF_KELM_FIELD2, nullptr, 0), 0u);
  ASSERT_EQ(MeGetKELMFieldData(info, MEXIF_KELM_FIELD2, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  // Either output may be left out: a null buffer asks for the size alone, and a null size is
  // accepted too.
  EXPECT_EQ(MeGetKELMFieldData(info, MEXIF_KELM_FIELD2, field.data(), nullptr), 0u);
  EXPECT_EQ(MeDestoryKELMInfo(info), 0u);
  EXPECT_EQ(MeDestoryKELMInfo(nullptr), 2u);

  // Entries pointing outside the block are ignored.
  Bytes broken = block;
  // This changes the low byte of the stored offset from 40 to 240, beyond the 140-byte block.
  // Creating the record still succeeds, and just the affected field turns empty.
  broken[24] = 0xF0;
  ASSERT_EQ(MeCreateKELMInfo(&info, broken.data(), uint32_t(broken.size())), 0u);
  ASSERT_EQ(MeGetKELMFieldData(info, MEXIF_KELM_FIELD2, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  MeDestoryKELMInfo(info);
}

TEST(KelmBlock, WrittenReadAndShrunkInFiles) {
  const Bytes image = Image();
  MemoryFile file(image);
  const Bytes big = Kelm(Bytes(50, 5), Bytes(60, 6));
  ASSERT_EQ(MeAddedKELMTOStream(file.stream, big.data(), uint32_t(big.size())), 0u);
  Bytes contents = file.Contents();
  ASSERT_EQ(contents.size(), image.size() + big.size() + 20);
  // The 20-byte footer repeats the first 16 bytes of the block and ends with a little-endian total
  // of block plus footer. Counting that total back from the end of the file gives the start of the
  // block.
  EXPECT_EQ(Bytes(contents.end() - 20, contents.end() - 4), Bytes(big.begin(), big.begin() + 16));
  EXPECT_EQ(Le32At(contents, contents.size() - 4), big.size() + 20);
  MUInt8* block = nullptr;
  MUInt32 size = 0;
  ASSERT_EQ(MeReadKELMFormStream(file.stream, &block, &size), 0u);
  EXPECT_EQ(Bytes(block, block + size), big);
  MeFreeExifData(block);

  // A shorter block keeps the length: zeros, then the footer counting from the new block.
  const Bytes small = Kelm(Bytes(10, 1), {});
  ASSERT_EQ(MeAddedKELMTOStream(file.stream, small.data(), uint32_t(small.size())), 0u);
  contents = file.Contents();
  ASSERT_EQ(contents.size(), image.size() + big.size() + 20);
  EXPECT_EQ(Bytes(contents.begin(), contents.begin() + image.size()), image);
  // The total still covers the old, longer run, so it leads to the place where the new block now
  // starts, right after the image.
  EXPECT_EQ(Le32At(contents, contents.size() - 4), big.size() + 20);
  block = nullptr;
  ASSERT_EQ(MeReadKELMFormStream(file.stream, &block, &size), 0u);
  // The filler zeros are not handed back: the size returned is that of the block alone, not the
  // room between its start and the footer.
  EXPECT_EQ(Bytes(block, block + size), small);
  MeFreeExifData(block);

  // A footer whose total points into the image, or whose header differs from the block's, is
  // no block: a new block goes after the end.
  Bytes forged = image;
  const Bytes footer = {'K', 'E', 'L', 'M', 16, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0};
  forged.insert(forged.end(), footer.begin(), footer.end());
  MemoryFile tricked(forged);
  block = nullptr;
  EXPECT_EQ(MeReadKELMFormStream(tricked.stream, &block, &size), 3u);
  ASSERT_EQ(MeAddedKELMTOStream(tricked.stream, small.data(), uint32_t(small.size())), 0u);
  contents = tricked.Contents();
  // Status 3 above means that no block was recognised, so the forged footer counts as ordinary
  // content and has to survive in front of the new block.
  EXPECT_EQ(Bytes(contents.begin(), contents.begin() + forged.size()), forged);
}

// The fields of one KM segment as parsed by Segments. `first` is the first payload byte, which
// tells stored data from the 0xFF filler of spare room.
struct App2Segment {
  uint32_t length, id, reserved, index;
  uint8_t first;
};

// Steps through back-to-back segments. The segment length is big-endian as JPEG requires, while
// id, reserved size and index are little-endian. The payload starts at byte 22.
std::vector<App2Segment> Segments(const Bytes& run) {
  std::vector<App2Segment> out;
  for (size_t at = 0; at + 22 <= run.size();) {
    const uint32_t length = run[at + 2] << 8 | run[at + 3];
    EXPECT_EQ(std::memcmp(&run[at + 4], "FPXR\0\0KM\0\0", 10), 0);
    out.push_back({length, uint32_t(run[at + 14] | run[at + 15] << 8), Le32At(run, at + 16),
                   uint32_t(run[at + 20] | run[at + 21] << 8), run[at + 22]});
    // The length counts itself but not the two marker bytes, hence the extra 2.
    at += 2 + length;
  }
  return out;
}

TEST(KmSegments, DataAndSpareSegments) {
  const Bytes large(70000, 0x11);
  Bytes run(MeExifApp2Size(70000, 70000));
  // A segment length of 65534 includes 20 header bytes, which leaves 65514 for data. 70000 bytes
  // therefore split into 65514 and 4486, and each piece has 22 bytes in front, 44 together.
  ASSERT_EQ(run.size(), 70000u + 44);
  ASSERT_EQ(MeWriteExifApp2(run.data(), uint32_t(run.size()), 3, large.data(), 70000, 70000), 0u);
  auto segments = Segments(run);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].length, 65534u);
  EXPECT_EQ(segments[1].length, 4506u);
  EXPECT_EQ(segments[1].index, 1u);

  // This makes 140000. The 1000 data bytes get a segment of their own, and the remaining 139000
  // fill two whole spare segments and one of 7972. Every length is the payload plus 20, so the
  // last is 7992.
  const uint32_t reserved = 1000 + 2 * 65514 + 7972;
  const Bytes small(1000, 0x22);
  run.assign(MeExifApp2Size(1000, reserved), 0);
  ASSERT_EQ(MeWriteExifApp2(run.data(), uint32_t(run.size()), 1, small.data(), 1000, reserved), 0u);
  segments = Segments(run);
  ASSERT_EQ(segments.size(), 4u);
  const uint32_t lengths[] = {1020, 65534, 65534, 7992};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(segments[i].length, lengths[i]);
    EXPECT_EQ(segments[i].index, i);
    // Spare segments carry id 0 in place of the blob's, which lets a reader skip them. Their index
    // still runs on from the data, and they repeat the same reserved size.
    EXPECT_EQ(segments[i].id, i == 0 ? 1u : 0u);
    EXPECT_EQ(segments[i].reserved, reserved);
    EXPECT_EQ(segments[i].first, i == 0 ? 0x22 : 0xFF);
  }
  // The written size of the handle's formula for the sizes it reserves.
  EXPECT_EQ(MeExifApp2Size(65514, 65514), 65536u);
  EXPECT_EQ(MeExifApp2Size(65515, 65515), 65559u);
  EXPECT_EQ(MeExifApp2Size(100, 100), 122u);
  EXPECT_EQ(MeExifApp2Size(0, 0), 0u);
  // Shrinking a blob below its reserved size: the spare segment's header is counted.
  EXPECT_EQ(MeExifApp2Size(50, 100), 144u);
  Bytes tight(122);
  EXPECT_EQ(MeWriteExifApp2(tight.data(), 122, 1, small.data(), 50, 100), 2u);
  // Refused for another reason: 100 bytes of data exceed the 50 reserved.
  EXPECT_EQ(MeWriteExifApp2(tight.data(), 122, 1, small.data(), 100, 50), 2u);

  // Reading joins one blob and passes over other blobs, spare room and foreign APP2s.
  Bytes mixed =
      MarkerSegment(0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0});
  mixed.insert(mixed.end(), run.begin(), run.end());
  Bytes second(MeExifApp2Size(5, 5));
  const Bytes five = {9, 8, 7, 6, 5};
  ASSERT_EQ(MeWriteExifApp2(second.data(), uint32_t(second.size()), 2, five.data(), 5, 5), 0u);
  mixed.insert(mixed.end(), second.begin(), second.end());
  MUInt8* data = nullptr;
  MUInt32 size = 0, stored = 0;
  ASSERT_EQ(MeReadExifApp2(mixed.data(), uint32_t(mixed.size()), 1, &data, &size, &stored), 0u);
  EXPECT_EQ(Bytes(data, data + size), small);
  // The reserved size comes back beside the data size, 140000 against 1000, so a caller that
  // rewrites the blob can keep its room.
  EXPECT_EQ(stored, reserved);
  MeFreeExifData(data);
  ASSERT_EQ(MeReadExifApp2(mixed.data(), uint32_t(mixed.size()), 2, &data, &size, &stored), 0u);
  EXPECT_EQ(Bytes(data, data + size), five);
  MeFreeExifData(data);
  // The ICC segment is 16 bytes long, four of marker and length and twelve of text, so this size
  // ends the run just before the KM segments.
  EXPECT_EQ(MeReadExifApp2(mixed.data(), 12 + 4, 1, &data, &size, &stored), 3u);  // ICC only
  Bytes cut = second;
  cut[2] = 0;
  cut[3] = 12;  // a KM segment too short for its header
  EXPECT_EQ(MeReadExifApp2(cut.data(), uint32_t(cut.size()), 2, &data, &size, &stored), 3u);
}

TEST(ExternStream, JoinsPiecesAfterTheExifSegment) {
  MEXIF_INFO* info = nullptr;
  ASSERT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_FULL), 0u);
  Bytes blob(70000);
  // The varying pattern exposes pieces joined in the wrong order or with header bytes left in; a
  // constant fill would hide both. At 70000 bytes the blob is also too long for a single JPEG
  // segment.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
  MUInt8* segment = nullptr;
  MUInt32 segment_size = 0;
  ASSERT_EQ(MeMakeExifDataWithExternStream(info, nullptr, 0, blob.data(), int32_t(blob.size()),
                                           &segment, &segment_size),
            0u);
  const Bytes xmp = MarkerSegment(0xE1, Bytes{'h', 't', 't', 'p', 0, 1});
  const Bytes icc =
      MarkerSegment(0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0});
  Bytes km(MeExifApp2Size(3, 3));
  const Bytes three = {1, 2, 3};
  ASSERT_EQ(MeWriteExifApp2(km.data(), uint32_t(km.size()), 1, three.data(), 3, 3), 0u);
  // An XMP segment with the same marker as Exif comes first, and ICC and KM segments follow the
  // pieces. KM segments even share the opening `FPXR` with extern pieces, so the reader must go by
  // the bytes after it.
  MemoryFile file(JpegWith({xmp, Bytes(segment, segment + segment_size), icc, km}));
  MeFreeExifData(segment);
  MeFreeExifInfo(info);
  MUInt8* out = nullptr;
  MUInt32 size = 0;
  ASSERT_EQ(MeGetExternStreamData(file.stream, &out, &size), 0u);
  EXPECT_EQ(Bytes(out, out + size), blob);
  MeFreeExifData(out);

  MemoryFile none(JpegWith({icc}));
  EXPECT_EQ(MeGetExternStreamData(none.stream, &out, &size), 3u);
  // An extern piece shorter than its header.
  Bytes short_piece = MarkerSegment(0xE2, Bytes{'F', 'P', 'X', 'R', 0, 0, 2, 0, 0, 0});
  MemoryFile cut(JpegWith(
      {ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {1})}}})), short_piece}));
  EXPECT_EQ(MeGetExternStreamData(cut.stream, &out, &size), 3u);
}

}  // namespace
}  // namespace portrix::test
