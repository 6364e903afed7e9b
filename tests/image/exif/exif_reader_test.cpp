// The APP1 reader over JPEG files laid out by the test, in both byte orders.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "exif_fixtures.h"
#include "image/exif/exif_info.h"
#include "portrix/exif.h"
#include "portrix/stream.h"
#include "support/allocation_failure.h"

namespace portrix::test {
namespace {

// The record read from a file in memory, or the failure.
struct Read {
  // The stream is closed before any field is read, so all later checks depend on the record alone
  // and not on the stream.
  explicit Read(Bytes file) : bytes(std::move(file)) {
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(bytes.data(), uint32_t(bytes.size()));
    result = MeGetExifInfo(stream, &info, MEXIF_KIND_FULL);
    MStreamClose(stream);
  }
  // After a failed read info is still null and is passed on as it is.
  ~Read() { MeFreeExifInfo(info); }

  // Asks for the size first and then copies. The result ends at the first zero byte, so a stored
  // terminator does not take part in comparisons. Any error in the size query counts as absent.
  std::string Text(uint32_t tag) const {
    uint32_t size = 0;
    if (MeGetExifFieldData(info, tag, nullptr, &size) != 0) return "<absent>";
    std::string text(size, '\0');
    if (size > 0) MeGetExifFieldData(info, tag, text.data(), &size);
    return text.c_str();
  }
  template <typename T>
  T Fixed(uint32_t tag) const {
    // Zeroed first, so a failed read returns zeros. The check is an EXPECT because a gtest ASSERT
    // cannot be used in a function that returns a value.
    T value{};
    uint32_t size = sizeof(T);
    EXPECT_EQ(MeGetExifFieldData(info, tag, &value, &size), 0u) << "tag " << tag;
    return value;
  }

  Bytes bytes;
  MEXIF_INFO* info = nullptr;
  uint32_t result = 0;
};

// Matches the 8 bytes of a TIFF rational. Signed rationals are read through it too, with a cast to
// int32_t at the check.
struct Rational {
  uint32_t numerator, denominator;
};

// Five linked directories. Pointer and next refer to positions in the returned list, so its order
// must stay ifd0, exif, gps, interop, ifd1. The explicit string lengths keep zero bytes: "Abc"
// with length 4 includes its terminator.
std::vector<TiffDirectory> FullStructure() {
  TiffDirectory ifd0{
      {Text(271, 2, std::string("Abc", 4)), Text(272, 2, std::string("Model X1", 9)),
       Numbers(274, 3, {6}), Numbers(282, 5, {72, 1}),
       Text(306, 2, std::string("2024:05:06 07:08:09", 20)), Pointer(34665, 1), Pointer(34853, 2)},
      4};
  // Several values here are read back changed: 0x10005 as its low 16 bits, 5; the comment without
  // its 8-byte "ASCII" prefix; and tag 0x01A0 as 0xA001, which is 40961.
  TiffDirectory exif{{Numbers(33434, 5, {1, 250}), Numbers(34855, 3, {200}), Text(36864, 7, "0221"),
                      Numbers(37377, 10, {uint32_t(-7), 3}), Numbers(37383, 4, {0x10005}),
                      Text(37510, 7, std::string("ASCII\0\0\0hello", 13)), Pointer(40965, 3),
                      Numbers(41492, 3, {100, 200}), Text(41728, 7, "\3"),
                      Numbers(0x01A0, 3, {65535})}};
  // Tags 1 and 2 occur here and in the interop directory with different values, so the reader has
  // to tell them apart by directory.
  TiffDirectory gps{{Text(0, 1, std::string("\2\3\0\0", 4)), Text(1, 2, std::string("N", 2)),
                     Numbers(2, 5, {52, 1, 30, 1, 1234, 100})}};
  TiffDirectory interop{{Text(1, 2, std::string("R98", 4)), Text(2, 7, "0100")}};
  // Width is a 16-bit value and height a 32-bit one, so both types are tried. Orientation 8 must
  // not replace the 6 of ifd0. The payload is only 452 bytes long, so offset 500 lies beyond it;
  // the test reads the two thumbnail numbers back without fetching a thumbnail.
  TiffDirectory ifd1{{Numbers(256, 3, {160}), Numbers(257, 4, {120}), Numbers(274, 3, {8}),
                      Numbers(513, 4, {500}), Numbers(514, 4, {1234})}};
  return {ifd0, exif, gps, interop, ifd1};
}

class ByteOrders : public ::testing::TestWithParam<bool> {};

TEST_P(ByteOrders, EveryKindOfFieldReadsBack) {
  const Read r(JpegWith(
      {MarkerSegment(0xE0, Bytes(14, 0)), ExifSegment(BuildTiff(GetParam(), FullStructure()))}));
  ASSERT_EQ(r.result, 0u);
  EXPECT_EQ(r.Text(271), "Abc");
  EXPECT_EQ(r.Text(272), "Model X1");
  EXPECT_EQ(r.Fixed<uint16_t>(274), 6);
  EXPECT_EQ(r.Fixed<Rational>(282).numerator, 72u);
  EXPECT_EQ(std::string(r.Fixed<std::array<char, 20>>(306).data()), "2024:05:06 07:08:09");
  EXPECT_EQ(r.Fixed<Rational>(33434).denominator, 250u);
  EXPECT_EQ(r.Fixed<uint16_t>(34855), 200);
  // The version has four characters and no terminator, so the string is built with an explicit
  // length.
  EXPECT_EQ(std::string(r.Fixed<std::array<char, 4>>(36864).data(), 4), "0221");
  EXPECT_EQ(int32_t(r.Fixed<Rational>(37377).numerator), -7);
  EXPECT_EQ(r.Fixed<uint32_t>(37383), 5u);  // low 16 bits
  EXPECT_EQ(r.Text(37510), "hello");
  EXPECT_EQ((r.Fixed<std::array<uint16_t, 2>>(41492)), (std::array<uint16_t, 2>{100, 200}));
  EXPECT_EQ(r.Fixed<uint8_t>(41728), 3);
  EXPECT_EQ(r.Fixed<uint16_t>(40961), 65535);  // byte-swapped tag number
  EXPECT_EQ((r.Fixed<std::array<uint8_t, 4>>(0)), (std::array<uint8_t, 4>{2, 3, 0, 0}));
  // The file stores "N" with a terminator, 2 bytes, but the field is read as a single character.
  EXPECT_EQ(r.Fixed<char>(1), 'N');
  const auto latitude = r.Fixed<std::array<Rational, 3>>(2);
  EXPECT_EQ(latitude[2].numerator, 1234u);
  EXPECT_EQ(latitude[2].denominator, 100u);
  EXPECT_EQ(r.Text(MEXIF_TAG_INTEROP_INDEX), "R98");
  EXPECT_EQ(std::string(r.Fixed<std::array<char, 4>>(MEXIF_TAG_INTEROP_VERSION).data(), 4), "0100");
  EXPECT_EQ(r.Fixed<uint32_t>(513), 500u);
  EXPECT_EQ(r.Fixed<uint32_t>(514), 1234u);
  EXPECT_EQ(r.info->thumbnail_width, 160u);
  EXPECT_EQ(r.info->thumbnail_height, 120u);
  EXPECT_EQ(r.info->thumbnail_orientation, 8);
  // No directory holds tag 305, so this also checks the absent path of Text.
  EXPECT_EQ(r.Text(305), "<absent>");
}

INSTANTIATE_TEST_SUITE_P(Exif, ByteOrders, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Motorola" : "Intel"; });

// Orientation 3 is the value FoundOrRefused looks for to prove that this segment was the one read.
Bytes SimpleExif() {
  return ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {3})}}}));
}

TEST(ExifSegments, FoundOrRefused) {
  const Bytes xmp = MarkerSegment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0});
  // The content looks like a DQT marker and an EOI. A reader that searched for markers instead of
  // stepping by segment length would stop here.
  Bytes marker_in_comment = MarkerSegment(0xFE, Bytes{0xFF, 0xDB, 0xFF, 0xD9});
  Bytes filled = SimpleExif();
  filled.insert(filled.begin(), {0xFF, 0xFF, 0xFF});  // fill before the marker
  // The table expects 0x1006 where the file ends before the SOI or inside a segment length, and
  // MEXIF_NOT_EXIF where bytes are there but give no usable Exif data.
  const struct Case {
    const char* name;
    Bytes file;
    uint32_t result;
  } cases[] = {
      {"after APP0", JpegWith({MarkerSegment(0xE0, Bytes(14, 0)), SimpleExif()}), 0},
      {"after XMP", JpegWith({xmp, SimpleExif()}), 0},
      {"markers inside a comment", JpegWith({marker_in_comment, SimpleExif()}), 0},
      {"after fill bytes", JpegWith({filled}), 0},
      {"no APP1", JpegWith({MarkerSegment(0xE0, Bytes(14, 0))}), MEXIF_NOT_EXIF},
      {"no SOI", Bytes{0xFF, 0xE1, 0, 2}, MEXIF_NOT_EXIF},
      {"empty", Bytes{}, 0x1006},
      {"cut in a length", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0}, 0x1006},
      {"segment length below 2", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xE1}, MEXIF_NOT_EXIF},
      {"APP1 without room for a header", JpegWith({MarkerSegment(0xE1, Bytes{'E', 'x', 'i'})}),
       MEXIF_NOT_EXIF},
      // The writer passes over such a segment to the Exif one; reading must find that too.
      {"after an empty APP1", JpegWith({MarkerSegment(0xE1, Bytes{}), SimpleExif()}), 0},
      {"empty payload", JpegWith({ExifSegment({})}), MEXIF_NOT_EXIF},
      {"payload without a TIFF header", JpegWith({ExifSegment({'I', 'I', 42, 0})}), MEXIF_NOT_EXIF},
      {"cut in the payload",
       [] {
         // Keeps the SOI (2), marker and length (4), "Exif" header (6) and TIFF header (8), 20
         // bytes in all. The segment length still promises the directory that was cut off.
         Bytes b = JpegWith({SimpleExif()});
         b.resize(20);
         return b;
       }(),
       MEXIF_NOT_EXIF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r(c.file);
    EXPECT_EQ(r.result, c.result);
    // A record must come back exactly when the result is 0.
    EXPECT_EQ(r.info == nullptr, c.result != 0);
    if (c.result == 0) {
      EXPECT_EQ(r.Fixed<uint16_t>(274), 3);
    }
  }
}

TEST(ExifSegments, NullArguments) {
  MEXIF_INFO* info = nullptr;
  EXPECT_EQ(MeGetExifInfo(nullptr, &info, 1), 2u);
  Bytes file = JpegWith({SimpleExif()});
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  EXPECT_EQ(MeGetExifInfo(stream, nullptr, 1), 2u);
  // The stream is good here; kind 0 alone leads to the refusal, and info must stay null.
  EXPECT_EQ(MeGetExifInfo(stream, &info, 0), MEXIF_NOT_EXIF);
  EXPECT_EQ(info, nullptr);
  MStreamClose(stream);
}

TEST(ExifBounds, ValueEndingAtThePayloadEndIsRead) {
  // The rational is the payload's last 8 bytes.
  Bytes tail = {72, 0, 0, 0, 1, 0, 0, 0};
  // Header, entry count, one entry and next offset make 26, where the tail starts. The value ends
  // at 34, exactly the payload size, so a bounds check that is one byte too strict fails here.
  const uint32_t at = 8 + 2 + 12 + 4;
  const Read r(
      JpegWith({ExifSegment(BuildTiff(false, {TiffDirectory{{Raw(282, 5, 1, at)}}}, tail))}));
  ASSERT_EQ(r.result, 0u);
  EXPECT_EQ(r.Fixed<Rational>(282).numerator, 72u);
}

TEST(ExifBounds, BadEntriesArePassedOver) {
  // The valid orientation comes last, so reading 5 proves that the walk went on past each bad
  // entry. Two entries aim at 32-bit arithmetic: 0xFFFFFFF8 + 8 wraps to 0, and 0x20000001 x 8
  // wraps to 8, which would pass a check made after the wrap.
  TiffDirectory ifd0{{
      Raw(282, 5, 1, 0xFFFFFFF8),                           // value beyond the payload
      Raw(283, 5, 0x20000001, 8),                           // count x size wraps 32 bits
      Numbers(296, 11, {7}),                                // FLOAT: not a type the reader takes
      Raw(305, 2, 0xFFFFFFFF, 8),                           // text as long as the address space
      Text(306, 2, std::string("2024:05:06 07:08:0", 19)),  // date-time of the wrong length
      Raw(34855, 3, 0, 0),                                  // ISO without values
      Text(37510, 7, std::string("UNICODE\0\1\2", 10)),
      Raw(37500, 7, 0x40000000, 0),  // MakerNote beyond the payload
      Numbers(274, 3, {5}),
  }};
  const Read r(JpegWith({ExifSegment(BuildTiff(false, {ifd0}))}));
  ASSERT_EQ(r.result, 0u);
  for (uint32_t tag : {282u, 283u, 296u, 305u, 34855u, 37500u}) {
    EXPECT_EQ(MeIsTagHas(r.info, tag), 0u) << tag;
  }
  // Unlike the tags above, the date-time of 19 bytes instead of 20 leaves a field that is present
  // but all zeros.
  EXPECT_EQ((r.Fixed<std::array<char, 20>>(306)), (std::array<char, 20>{}));
  // Starts at 99 so that the 0 below must come from the call.
  uint32_t size = 99;
  ASSERT_EQ(MeGetExifFieldData(r.info, 37510, nullptr, &size), 0u);  // present, not kept
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(r.Fixed<uint16_t>(274), 5);
}

TEST(ExifBounds, DirectoriesOutsideThePayloadEndTheWalk) {
  TiffDirectory ifd0{
      {Numbers(274, 3, {2}), Numbers(34665, 4, {0x7FFFFFF0}), Numbers(34853, 4, {0xFFFFFFFF})}};
  Bytes payload = BuildTiff(true, {ifd0});
  // Next-directory offset far outside, and an entry count running past the end.
  payload[8 + 2 + 3 * 12 + 0] = 0x00;
  // This is the low byte of the big-endian next offset, which becomes 0x40 = 64, while the payload
  // has only 50 bytes.
  payload[8 + 2 + 3 * 12 + 3] = 0x40;
  const Read r(JpegWith({ExifSegment(payload)}));
  ASSERT_EQ(r.result, 0u);
  EXPECT_EQ(r.Fixed<uint16_t>(274), 2);
  Bytes truncated = BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {4}), Numbers(296, 3, {2})}}});
  // Leaves the first entry whole and 6 of the second's 12 bytes, while the count still says 2.
  // Cutting before ExifSegment keeps the segment length right, so only the directory is short.
  truncated.resize(8 + 2 + 12 + 6);
  const Read cut(JpegWith({ExifSegment(truncated)}));
  ASSERT_EQ(cut.result, 0u);
  EXPECT_EQ(cut.Fixed<uint16_t>(274), 4);
  EXPECT_EQ(MeIsTagHas(cut.info, 296), 0u);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Every allocation of reading and rewriting, failed in turn, is reported and leaves nothing.
TEST(ExifAllocation, ReadAndRewriteSweep) {
  Bytes file = JpegWith({ExifSegment(BuildTiff(true, FullStructure()))});
  const long before = OutstandingBlocks();
  const int runs = SweepAllocationFailures([&] {
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    // The stream is opened inside the sweep, so its own allocation can be the one that fails.
    // Nothing is held yet at that point.
    if (stream == nullptr) return;
    MEXIF_INFO* info = nullptr;
    const uint32_t read = MeGetExifInfo(stream, &info, MEXIF_KIND_FULL);
    MStreamClose(stream);
    if (read != 0) {
      EXPECT_EQ(read, 4u);
      EXPECT_EQ(info, nullptr);
      return;
    }
    MUInt8* segment = nullptr;
    MUInt32 size = 0;
    const uint32_t made = MeMakeExifData(info, 0, &segment, &size);
    // Rewriting may fail only with 4 and no segment. The null segment then goes to MeFreeExifData,
    // and the record is freed in either case.
    EXPECT_TRUE(made == 0 || (made == 4 && segment == nullptr)) << made;
    MeFreeExifData(segment);
    MeFreeExifInfo(info);
  });
  EXPECT_GT(runs, 5);
  // Stream, record and segment are all created and released within a run, so the total must be
  // back to where it was.
  EXPECT_EQ(OutstandingBlocks(), before);
}

}  // namespace
}  // namespace portrix::test
