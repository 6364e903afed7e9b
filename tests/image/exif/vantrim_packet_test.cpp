// The Vantrim packet: its fixed layout, round trips of the values, and how it replaces or
// refuses other XMP packets.
#include <gtest/gtest.h>

#include <string>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/mexif.h"

namespace portrix::test {
namespace {

// Writes Vantrim packets into JPEG files held in memory, reads them back and inspects the raw XMP
// segment between the two. Values makes the numbers, the add call stores them, XmpOf cuts the
// segment out of the file, and the get call has to return the same numbers. The second test starts
// from packets made by XmpSegment, foreign or altered, which the reader must refuse with 12 and
// the writer must replace where they stand. Offsets into the packet are fixed, so a change in its
// layout breaks these tests.
const std::string kIdentifier = "http://ns.adobe.com/xap/1.0/";

// The packet text starts at byte 33 of the result: 4 bytes of marker and length, 28 of identifier
// and the zero after it. The tests below cut at 33 for this reason.
Bytes XmpSegment(const std::string& packet) {
  Bytes content(kIdentifier.begin(), kIdentifier.end());
  content.push_back(0);
  content.insert(content.end(), packet.begin(), packet.end());
  return MarkerSegment(0xE1, content);
}

// Fills the 17 values with an arithmetic series: Values(1, 1) gives 1 to 17, and Values(9, 0)
// gives 17 nines as a fill pattern.
MEXIF_VANTRIM_INFO Values(int32_t first, int32_t step) {
  MEXIF_VANTRIM_INFO info;
  for (int i = 0; i < 17; ++i) info.values[i] = first + i * step;
  return info;
}

// The XMP segment of a file, found by its identifier.
Bytes XmpOf(const Bytes& file) {
  // Starts behind the two-byte start marker and hops from segment to segment.
  for (size_t at = 2; at + 4 <= file.size();) {
    // The length is big-endian and counts its own two bytes but not the marker, hence the 2 added
    // below. Bytes 5 and 16 give 1296, so the segment spans 1298 bytes.
    const size_t length = file[at + 2] << 8 | file[at + 3];
    if (file[at + 1] == 0xE1 &&
        std::string(file.begin() + at + 4, file.begin() + at + 32) == kIdentifier)
      return Bytes(file.begin() + at, file.begin() + at + 2 + length);
    at += 2 + length;
  }
  return {};
}

const Bytes kExif = ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {1})}}}));
const Bytes kIcc =
    MarkerSegment(0xE2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0});

TEST(VantrimPacket, ZerosAndExtremesRoundTrip) {
  MemoryFile file(Photo({kExif, kIcc}));
  const MEXIF_VANTRIM_INFO zeros = Values(0, 0);
  ASSERT_EQ(MExif_AddVantrimInfoToJpegFile(file.stream, &zeros), 0u);
  const Bytes contents = file.Contents();
  const Bytes segment = XmpOf(contents);
  // With one digit for each value the size is fixed: 33 bytes in front and 1265 of packet.
  ASSERT_EQ(segment.size(), 1298u);
  EXPECT_EQ(segment[2] << 8 | segment[3], 1296);
  // Appended after the existing metadata segments.
  EXPECT_EQ(contents, Photo({kExif, kIcc, segment}));
  const std::string text(segment.begin() + 33, segment.end());
  EXPECT_EQ(text.substr(0, 51), "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?> ");
  EXPECT_EQ(text.substr(675, 16), " crs:RedHue=\"0\" ");
  EXPECT_EQ(text.substr(text.size() - 20), " <?xpacket end=\"w\"?>");
  // Filled with 5 to 85, so each 0 found afterwards must have been written by the read.
  MEXIF_VANTRIM_INFO read = Values(5, 5);
  ASSERT_EQ(MExif_GetVantrimInfoFromJpegFile(file.stream, &read), 0u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(read.values[i], 0);

  // The series runs -7, -4, -1, 2 and so on, mixing signs and digit counts between the two
  // extremes.
  MEXIF_VANTRIM_INFO extremes = Values(-7, 3);
  // Written as a subtraction because 2147483648 does not fit an int before the minus sign is
  // applied.
  extremes.values[0] = -2147483647 - 1;
  extremes.values[16] = 2147483647;
  ASSERT_EQ(MExif_AddVantrimInfoToJpegFile(file.stream, &extremes), 0u);
  ASSERT_EQ(MExif_GetVantrimInfoFromJpegFile(file.stream, &read), 0u);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(read.values[i], extremes.values[i]) << i;

  // Shorter values over longer ones: the length stays, the difference is spaces inside the
  // segment.
  const size_t length = file.Contents().size();
  ASSERT_EQ(MExif_AddVantrimInfoToJpegFile(file.stream, &zeros), 0u);
  const Bytes after = file.Contents();
  EXPECT_EQ(after.size(), length);
  const Bytes padded = XmpOf(after);
  EXPECT_GT(padded.size(), 1298u);
  EXPECT_EQ(padded.back(), ' ');
  ASSERT_EQ(MExif_GetVantrimInfoFromJpegFile(file.stream, &read), 0u);
  EXPECT_EQ(read.values[0], 0);
  // The image data at the end of the file must survive three rewrites of the segment before it.
  const Bytes image = ImageData();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), after.end() - image.size()));
}

TEST(VantrimPacket, OtherPacketsAreRefusedAndReplaced) {
  MEXIF_VANTRIM_INFO read;
  MemoryFile foreign(Photo({kExif, XmpSegment("<x:xmpmeta>another writer</x:xmpmeta>"), kIcc}));
  EXPECT_EQ(MExif_GetVantrimInfoFromJpegFile(foreign.stream, &read), 12u);
  const MEXIF_VANTRIM_INFO values = Values(1, 1);
  ASSERT_EQ(MExif_AddVantrimInfoToJpegFile(foreign.stream, &values), 0u);
  const Bytes contents = foreign.Contents();
  // The new packet takes the foreign one's place between the two other segments instead of being
  // appended.
  EXPECT_EQ(contents, Photo({kExif, XmpOf(contents), kIcc}));
  ASSERT_EQ(MExif_GetVantrimInfoFromJpegFile(foreign.stream, &read), 0u);
  EXPECT_EQ(read.values[16], 17);

  // The packet taken apart: attributes swapped, a value with other characters, one past the
  // range, one without its closing quote.
  const Bytes ours = XmpOf(contents);
  const std::string packet(ours.begin() + 33, ours.end());
  // Changes the first match only. The text in from has to occur in the packet: otherwise find
  // returns npos and replace throws.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string changed = packet;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const struct Case {
    const char* name;
    std::string packet;
    int32_t first;  // RedHue as read before the mismatch; 9 when nothing was read
  } cases[] = {
      {"order",
       with(" crs:GreenHue=\"2\" crs:BlueHue=\"3\"", " crs:BlueHue=\"3\" crs:GreenHue=\"2\""), 1},
      {"letters", with("crs:GreenHue=\"2\"", "crs:GreenHue=\"2x\""), 1},
      {"overflow", with("crs:RedHue=\"1\"", "crs:RedHue=\"2147483648\""), 0},
      {"cut", packet.substr(0, 700), 9},
      {"head", with("W5M0", "W5M1"), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(Photo({XmpSegment(c.packet)}));
    // The nines show how far the reader came. It stores values as it goes, so "order" and
    // "letters" leave RedHue at 1, while "overflow", one past the largest int32_t, leaves 0. In
    // "cut" RedHue is whole, at 675 to 690 of 700 characters, yet stays 9, so that packet is
    // refused before any value is stored.
    MEXIF_VANTRIM_INFO got = Values(9, 0);
    EXPECT_EQ(MExif_GetVantrimInfoFromJpegFile(file.stream, &got), 12u);
    EXPECT_EQ(got.values[0], c.first);
  }
  MemoryFile none(Photo({kExif}));
  EXPECT_EQ(MExif_GetVantrimInfoFromJpegFile(none.stream, &read), 12u);
  MUInt8* out = nullptr;
  MUInt32 size = 5;
  // With no packet in the file this call succeeds and hands back null and 0, where the typed read
  // above reports 12.
  ASSERT_EQ(MeGetVantrimInfoFromExif(none.stream, &out, &size), 0u);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(MExif_AddVantrimInfoToJpegFile(none.stream, nullptr), 2u);
}

}  // namespace
}  // namespace portrix::test
