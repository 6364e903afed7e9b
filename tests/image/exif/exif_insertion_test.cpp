// Exif data put into JPEG files: which segments give way, how the file grows or keeps its
// length, and that the image data and foreign segments stay byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/memory.h"
#include "portrix/stream.h"

namespace portrix::test {
namespace {

// An Exif APP1 of exactly size bytes (a maker-note-like filler in IFD0).
Bytes ExifOfSize(uint32_t size, uint8_t fill = 0x5A) {
  const Bytes base = ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {1})}}}));
  Bytes out = base;
  out.resize(size, fill);
  out[2] = uint8_t((size - 2) >> 8);
  out[3] = uint8_t(size - 2);
  return out;
}

const Bytes kXmp = MarkerSegment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 0, 'x', 'm', 'p'});
const Bytes kIcc =
    MarkerSegment(0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 9});
const Bytes kApp3 = MarkerSegment(0xE3, Bytes(9, 3));
const Bytes kComment = MarkerSegment(0xFE, Bytes{'h', 'e', 'l', 'l', 'o'});
const Bytes kJfif = MarkerSegment(0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});

uint32_t Insert(MemoryFile& file, const Bytes& run) {
  return MeAddExifToJpegFile(file.stream, run.data(), int32_t(run.size()));
}

TEST(ExifInsertion, GrowsShrinksAndKeepsEverythingElse) {
  const Bytes old_exif = ExifOfSize(1000);
  const struct Case {
    const char* name;
    std::vector<Bytes> before;
    Bytes run;
    std::vector<Bytes> after;
  } cases[] = {
      {"growing", {old_exif}, ExifOfSize(1200), {ExifOfSize(1200)}},
      {"equal", {old_exif}, ExifOfSize(1000, 0x11), {ExifOfSize(1000, 0x11)}},
      // Shrinking pads inside the new APP1: its length becomes 998, the rest zeros.
      {"shrinking", {old_exif}, ExifOfSize(900), {[] {
         Bytes e = ExifOfSize(900);
         e.resize(1000, 0);
         e[2] = 998 >> 8;
         e[3] = 998 & 0xFF;
         return e;
       }()}},
      // XMP in front, ICC, APP3 and a comment after the Exif segment stay where they are.
      {"foreign segments",
       {kJfif, kXmp, old_exif, kIcc, kApp3, kComment},
       ExifOfSize(1500),
       {kJfif, kXmp, ExifOfSize(1500), kIcc, kApp3, kComment}},
      {"XMP between Exif and the tables",
       {old_exif, kXmp},
       ExifOfSize(600),
       {[] {
          Bytes e = ExifOfSize(600);
          e.resize(1000, 0);
          e[2] = 998 >> 8;
          e[3] = 998 & 0xFF;
          return e;
        }(),
        kXmp}},
      // Without Exif data the run goes after a JFIF APP0, which stays first, or right after
      // the SOI.
      {"JFIF only", {kJfif}, ExifOfSize(300), {kJfif, ExifOfSize(300)}},
      {"no metadata", {}, ExifOfSize(300), {ExifOfSize(300)}},
      {"comment only", {kComment}, ExifOfSize(300), {ExifOfSize(300), kComment}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(Photo(c.before));
    ASSERT_EQ(Insert(file, c.run), 0u);
    EXPECT_EQ(file.Contents(), Photo(c.after));
  }
}

TEST(ExifInsertion, RunsWithApp2SegmentsAndFill) {
  // An APP1 and two KM segments exactly as large as the region are written as they are.
  Bytes km(MeExifApp2Size(100, 100) + MeExifApp2Size(40, 40));
  const Bytes data(100, 4);
  ASSERT_EQ(MeWriteExifApp2(km.data(), uint32_t(km.size()), 1, data.data(), 100, 100), 0u);
  ASSERT_EQ(MeWriteExifApp2(km.data() + 122, uint32_t(km.size()) - 122, 2, data.data(), 40, 40),
            0u);
  const Bytes run = Join({ExifOfSize(500), km});
  MemoryFile same(Photo({ExifOfSize(uint32_t(run.size()))}));
  ASSERT_EQ(Insert(same, run), 0u);
  EXPECT_EQ(same.Contents(), Photo({run}));

  // The old KM segments give way with the Exif segment; a shorter run pads its APP1, not the
  // segments after it.
  MemoryFile shrink(Photo({run, kIcc}));
  const Bytes small = ExifOfSize(200);
  ASSERT_EQ(Insert(shrink, small), 0u);
  Bytes padded = ExifOfSize(200);
  padded.resize(run.size(), 0);
  padded[2] = uint8_t((run.size() - 2) >> 8);
  padded[3] = uint8_t(run.size() - 2);
  EXPECT_EQ(shrink.Contents(), Photo({padded, kIcc}));

  // KM segments after the tables give way too, so that the blob reads back as written; the
  // tables between stay as they were.
  Bytes tables(65, 1);
  tables[0] = 0;
  const Bytes dqt = MarkerSegment(0xDB, tables);
  MemoryFile late(Join({Bytes{0xFF, 0xD8}, ExifOfSize(300), dqt, km, ImageData()}));
  const Bytes fresh = Join({ExifOfSize(300), Bytes(km.begin() + 122, km.end())});
  ASSERT_EQ(Insert(late, fresh), 0u);
  MUInt8* blob = nullptr;
  MUInt32 blob_size = 0, reserved = 0;
  const Bytes after_late = late.Contents();
  EXPECT_EQ(MeReadExifApp2(after_late.data(), uint32_t(after_late.size()), 1, &blob, &blob_size,
                           &reserved),
            3u);
  Bytes padded_late = ExifOfSize(300);
  padded_late.resize(300 + 122, 0);
  padded_late[2] = uint8_t(420 >> 8);
  padded_late[3] = uint8_t(420 & 0xFF);
  EXPECT_EQ(after_late, Join({Bytes{0xFF, 0xD8}, padded_late, Bytes(km.begin() + 122, km.end()),
                              dqt, ImageData()}));

  // An Exif segment after the tables, where readers do not look, gives way; the new one goes
  // right after the SOI.
  MemoryFile after_tables(Join({Bytes{0xFF, 0xD8}, dqt, ExifOfSize(300), ImageData()}));
  ASSERT_EQ(Insert(after_tables, ExifOfSize(300, 0x22)), 0u);
  EXPECT_EQ(after_tables.Contents(),
            Join({Bytes{0xFF, 0xD8}, ExifOfSize(300, 0x22), dqt, ImageData()}));

  // Past the 16-bit length the rest becomes 0xFF fill before the next marker; the file still
  // walks and reads.
  const Bytes huge = ExifOfSize(65000);
  MemoryFile fill(Photo({huge, Join({ExifOfSize(3000), kIcc})}));
  const Bytes before = fill.Contents();
  ASSERT_EQ(Insert(fill, ExifOfSize(600)), 0u);
  const Bytes after = fill.Contents();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[2 + 65537], 0xFF);
  EXPECT_EQ(Bytes(after.end() - ImageData().size() - kIcc.size(), after.end()),
            Join({kIcc, ImageData()}));
  MEXIF_INFO* info = nullptr;
  EXPECT_EQ(MeGetExifInfo(fill.stream, &info, MEXIF_KIND_FULL), 0u);
  MeFreeExifInfo(info);
  MUInt8* copy = nullptr;
  MUInt32 size = 0;
  ASSERT_EQ(MeGetExifData(fill.stream, &copy, &size), 0u);
  EXPECT_EQ(size, 65537u + kIcc.size());
  MeFreeExifData(copy);
}

TEST(ExifInsertion, SizePatchedAndRunKept) {
  MEXIF_INFO* info = nullptr;
  ASSERT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_FULL), 0u);
  const uint16_t wide = 9999;
  ASSERT_EQ(MeSetExifFieldData(info, 40962, &wide, 2), 0u);
  ASSERT_EQ(MeSetExifFieldData(info, 40963, &wide, 2), 0u);
  MUInt8* segment = nullptr;
  MUInt32 segment_size = 0;
  ASSERT_EQ(MeMakeExifData(info, 0, &segment, &segment_size), 0u);
  MeFreeExifInfo(info);
  const Bytes run(segment, segment + segment_size);
  const Bytes run_before = run;
  MeFreeExifData(segment);
  MemoryFile file(Photo({kJfif}));
  ASSERT_EQ(Insert(file, run), 0u);
  ASSERT_EQ(MeGetExifInfo(file.stream, &info, MEXIF_KIND_FULL), 0u);
  uint16_t width = 0, height = 0;
  MUInt32 size = 2;
  ASSERT_EQ(MeGetExifFieldData(info, 40962, &width, &size), 0u);
  ASSERT_EQ(MeGetExifFieldData(info, 40963, &height, &(size = 2)), 0u);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // The caller's run is left as it was.
  EXPECT_EQ(Bytes(run.begin(), run.end()), run_before);
  MeFreeExifInfo(info);
}

TEST(ExifInsertion, RefusalsLeaveTheFile) {
  const Bytes run = ExifOfSize(100);
  const struct Case {
    const char* name;
    Bytes file;
    Bytes run;
    uint32_t result;
  } cases[] = {
      {"no SOI", Bytes{0, 1, 2, 3}, run, 0xFFFFFFFFu},
      {"no frame header before the scan",
       Join({Bytes{0xFF, 0xD8}, ExifOfSize(100), MarkerSegment(0xDA, Bytes{1, 1, 0, 0, 63, 0}),
             Bytes{0xFF, 0xD9}}),
       run, 3},
      {"segment length below 2", Join({Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, ImageData()}), run, 3},
      {"run not made of segments", Photo({ExifOfSize(100)}), Bytes{1, 2, 3, 4, 5}, 2},
      {"run cut short", Photo({ExifOfSize(100)}), Bytes(run.begin(), run.end() - 1), 2},
      {"shrinking run without an APP1", Photo({ExifOfSize(500)}), kIcc, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.file);
    EXPECT_EQ(Insert(file, c.run), c.result);
    EXPECT_EQ(file.Contents(), c.file);
  }
  MemoryFile file(Photo({}));
  EXPECT_EQ(MeAddExifToJpegFile(file.stream, run.data(), 0), 2u);
  EXPECT_EQ(MeAddExifToJpegFile(nullptr, run.data(), 100), 2u);
}

TEST(ExifInsertion, ReservedSpaceUsesTheExifSegment) {
  // The Exif segment after an APP0 and an XMP APP1: both stay.
  MemoryFile grow(Photo({kJfif, kXmp, ExifOfSize(300), kIcc}));
  ASSERT_EQ(MeAddExifToReservedSpaceInJpegFile(grow.stream, ExifOfSize(400).data(), 400), 0u);
  EXPECT_EQ(grow.Contents(), Photo({kJfif, kXmp, ExifOfSize(400), kIcc}));
  MemoryFile shrink(Photo({kXmp, ExifOfSize(300), kIcc}));
  ASSERT_EQ(MeAddExifToReservedSpaceInJpegFile(shrink.stream, ExifOfSize(250, 7).data(), 250), 0u);
  Bytes padded = ExifOfSize(250, 7);
  padded.resize(300, 0);
  padded[3] = 298 - 256;
  padded[2] = 1;
  EXPECT_EQ(shrink.Contents(), Photo({kXmp, padded, kIcc}));
  MemoryFile none(Photo({kXmp}));
  EXPECT_EQ(MeAddExifToReservedSpaceInJpegFile(none.stream, ExifOfSize(250).data(), 250), 3u);
  EXPECT_EQ(MeAddExifToReservedSpaceInJpegFile(none.stream, ExifOfSize(250).data(), 3), 2u);
}

TEST(ExifInsertion, CopyWithNewExif) {
  MEXIF_INFO* info = nullptr;
  ASSERT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_FULL), 0u);
  ASSERT_EQ(MeSetExifFieldData(info, 271, "Maker", 6), 0u);
  MUInt8* segment = nullptr;
  MUInt32 segment_size = 0;
  ASSERT_EQ(MeMakeExifData(info, 0, &segment, &segment_size), 0u);
  const Bytes app1(segment, segment + segment_size);
  MeFreeExifData(segment);
  MemoryFile source(Photo({kJfif, ExifOfSize(700), kXmp, kIcc}));
  MemoryFile destination(Bytes{});
  ASSERT_EQ(MeSetExifInfo(destination.stream, source.stream, info, nullptr, 0), 0u);
  EXPECT_EQ(destination.Contents(), Photo({kJfif, app1, kXmp, kIcc}));
  MemoryFile not_jpeg(Bytes{1, 2, 3, 4});
  MemoryFile out(Bytes{});
  EXPECT_EQ(MeSetExifInfo(out.stream, not_jpeg.stream, info, nullptr, 0), 3u);
  EXPECT_EQ(MeSetExifInfo(out.stream, nullptr, info, nullptr, 0), 2u);
  MeFreeExifInfo(info);
}

TEST(ExifInsertion, ThumbnailSwappedInARun) {
  MEXIF_INFO* info = nullptr;
  ASSERT_EQ(MeCreateExifInfo(&info, MEXIF_KIND_FULL), 0u);
  const Bytes thumbnail = Photo({});
  MUInt8* run = nullptr;
  MUInt32 size = 0;
  ASSERT_EQ(MeMakeExifDataEx(info, thumbnail.data(), uint32_t(thumbnail.size()), &run, &size), 0u);
  MeFreeExifInfo(info);
  const Bytes original(run, run + size);
  const Bytes bigger = Photo({kComment, kComment});
  ASSERT_EQ(MeReplaceThumbnailInExif(&run, &size, bigger.data(), uint32_t(bigger.size())), 0u);
  // The APP1 ends with the new thumbnail.
  EXPECT_EQ(Bytes(run + size - bigger.size(), run + size), bigger);
  EXPECT_EQ(uint32_t(run[2] << 8 | run[3]), size - 2);
  MemoryFile file(Join({Bytes{0xFF, 0xD8}, Bytes(run, run + size), ImageData()}));
  MUInt8* cut = nullptr;
  MUInt32 cut_size = 0;
  ASSERT_EQ(MeGetThumbnailData(file.stream, &cut, &cut_size), 0u);
  EXPECT_EQ(Bytes(cut, cut + cut_size), bigger);
  MeFreeThumbnailData(cut);
  // Too large for the APP1's length: refused, the buffer as it was.
  const Bytes before(run, run + size);
  const Bytes huge(70000, 1);
  EXPECT_EQ(MeReplaceThumbnailInExif(&run, &size, huge.data(), uint32_t(huge.size())), 2u);
  EXPECT_EQ(Bytes(run, run + size), before);
  MeFreeExifData(run);

  // An XMP APP1 in front of the Exif one is passed over and kept.
  const Bytes with_xmp = Join({kXmp, original});
  run = static_cast<MUInt8*>(MMemAlloc(nullptr, uint32_t(with_xmp.size())));
  ASSERT_NE(run, nullptr);
  std::copy(with_xmp.begin(), with_xmp.end(), run);
  size = uint32_t(with_xmp.size());
  ASSERT_EQ(MeReplaceThumbnailInExif(&run, &size, bigger.data(), uint32_t(bigger.size())), 0u);
  EXPECT_EQ(Bytes(run, run + kXmp.size()), kXmp);
  MemoryFile xmp_file(Join({Bytes{0xFF, 0xD8}, Bytes(run, run + size), ImageData()}));
  ASSERT_EQ(MeGetThumbnailData(xmp_file.stream, &cut, &cut_size), 0u);
  EXPECT_EQ(Bytes(cut, cut + cut_size), bigger);
  MeFreeThumbnailData(cut);
  MeFreeExifData(run);
}

TEST(ExifInsertion, ThumbnailBeforeItsDirectoryRefused) {
  // The thumbnail offset points back into directory 0, so the thumbnail directory with its
  // length entry lies in the bytes the new thumbnail replaces.
  const Bytes tiff = BuildTiff(
      false, {TiffDirectory{{}, 1}, TiffDirectory{{Numbers(513, 4, {8}), Numbers(514, 4, {4})}}});
  const Bytes segment = ExifSegment(tiff);
  auto* run = static_cast<MUInt8*>(MMemAlloc(nullptr, uint32_t(segment.size())));
  ASSERT_NE(run, nullptr);
  std::copy(segment.begin(), segment.end(), run);
  MUInt32 size = uint32_t(segment.size());
  const Bytes thumbnail = {1, 2, 3, 4};
  EXPECT_EQ(MeReplaceThumbnailInExif(&run, &size, thumbnail.data(), 4), 3u);
  EXPECT_EQ(Bytes(run, run + size), segment);
  MeFreeExifData(run);
}

}  // namespace
}  // namespace portrix::test
