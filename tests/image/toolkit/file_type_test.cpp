// File type sniffing and header reading, over memory streams and published files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/shared_files.h"

namespace {

// The outputs of one query in the order of the case tables, so {0, 2, 400, 300, 4, 24} reads as
// success, type 2, 400 x 300, kind 4 and 24 bits.
struct Info {
  uint32_t result, type, width, height, kind, bits;
};

// Queries the bytes with the stream standing at startAt and checks that it stands there again
// afterwards, on failure too. The bytes are taken by value, so the buffer belongs to this call and
// outlives the stream.
Info Sniff(std::vector<uint8_t> bytes, int32_t startAt = 0) {
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_NE(s, nullptr);
  MStreamSeek(s, MSTREAM_SEEK_BEGIN, startAt);
  Info info{};
  uint32_t size[2] = {};
  info.result = MdUtilsGetImgInfoEx(s, &info.type, size, &info.kind, &info.bits);
  info.width = size[0];
  info.height = size[1];
  EXPECT_EQ(MStreamTell(s), startAt);
  MStreamClose(s);
  return info;
}

// Writes x in four bytes, lowest first, or highest first when big is set, as PNG needs it. It
// overwrites and doesn't grow the vector, so v must already reach at + 4.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x, bool big = false) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (big ? 24 - 8 * i : 8 * i));
}

// The signature and the header chunk, 8 + 25 = 33 bytes. The checksum at the end stays zero, so
// the header reader can't be relying on it. The bits expected are depth times channels: depth 8
// with colour type 6 has four channels and gives 32, while palette depth 4 gives 4.
std::vector<uint8_t> Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType) {
  std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  v.resize(33);
  Put32(v, 16, w, true);
  Put32(v, 20, h, true);
  v[24] = depth;
  v[25] = colourType;
  return v;
}

// File header and info header, 14 + 40 = 54 bytes, without pixels. Negative sizes go in as their
// two's complement bits: a height of -4 is reported as 4, but INT32_MIN has no positive
// counterpart and is refused. Only the low byte of bits is stored.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint16_t bits) {
  std::vector<uint8_t> v(54);
  v[0] = 'B', v[1] = 'M';
  Put32(v, 14, 40);
  Put32(v, 18, static_cast<uint32_t>(w));
  Put32(v, 22, static_cast<uint32_t>(h));
  v[28] = static_cast<uint8_t>(bits);
  return v;
}

// One segment to skip, then a fill byte before the frame marker sof, which the reader must step
// over. The frame gives the height first: 0x01 0x2C is 300 and 0x01 0x90 is 400, so the picture is
// 400 wide.
std::vector<uint8_t> Jpeg(uint8_t sof, uint8_t components) {
  return {0xFF, 0xD8, 0xFF, 0xE0, 0,    4,    0,    0,          0xFF, 0xFF, sof,
          0,    11,   8,    0x01, 0x2C, 0x01, 0x90, components, 0,    0,    0};
}

TEST(FileType, SignaturesAndHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Info want;
  };
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x01, 0x10, 0x00, 0x85, 0, 0};
  // A directory header, one entry and a bitmap header. The entry points to offset 22 = 6 + 16,
  // where the bitmap header starts.
  std::vector<uint8_t> icon(6 + 16 + 40);
  icon[2] = 1, icon[4] = 1;
  Put32(icon, 6 + 12, 22);
  Put32(icon, 22 + 4, 32);
  // An icon's bitmap header counts picture and mask rows together, so 64 stands for a height of
  // 32, the value expected below.
  Put32(icon, 22 + 8, 64);
  icon[22 + 14] = 32;
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
  // Appends one 12-byte directory entry with a count of 1 and the value held in place. Only the
  // low 16 bits of value are stored. The count of 3 entries is already in the header, so it must
  // be called three times.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    const uint8_t e[12] = {static_cast<uint8_t>(tag),
                           static_cast<uint8_t>(tag >> 8),
                           static_cast<uint8_t>(type),
                           0,
                           1,
                           0,
                           0,
                           0,
                           static_cast<uint8_t>(value),
                           static_cast<uint8_t>(value >> 8),
                           0,
                           0};
    tiff.insert(tiff.end(), e, e + 12);
  };
  entry(0x100, 3, 640);
  entry(0x101, 3, 480);
  entry(0x102, 3, 8);
  std::vector<uint8_t> tiffNoHeight = tiff;
  // The entries start at 8 + 2, and the second one 12 bytes later. Its tag is stored low byte
  // first, so 0x101 becomes 0x177.
  tiffNoHeight[8 + 2 + 12] = 0x77;  // the height tag becomes another
  std::vector<uint8_t> pngTextFirst = Png(5, 7, 8, 6);
  // The signature is still right, so type 8 is reported, but the first chunk is no longer the
  // header and the result is 3.
  pngTextFirst[12] = 't', pngTextFirst[13] = 'E', pngTextFirst[14] = 'X', pngTextFirst[15] = 't';
  const Case cases[] = {
      {"jpeg baseline", Jpeg(0xC0, 3), {0, 2, 400, 300, 4, 24}},
      {"jpeg progressive", Jpeg(0xC2, 1), {0, 2, 400, 300, 5, 8}},
      {"jpeg cmyk", Jpeg(0xC1, 4), {0, 2, 400, 300, 1, 24}},
      {"jpeg truncated", {0xFF, 0xD8, 0xFF, 0xE0}, {0x1006, 2, 0, 0, 0, 0}},
      {"jpeg scan first", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, {3, 2, 0, 0, 0, 0}},
      {"jpeg length 1", {0xFF, 0xD8, 0xFF, 0xE1, 0, 1, 0xFF, 0xC0}, {3, 2, 0, 0, 0, 0}},
      {"png rgba", Png(5, 7, 8, 6), {0, 8, 5, 7, 0, 32}},
      {"png palette", Png(5, 7, 4, 3), {0, 8, 5, 7, 0, 4}},
      {"png huge", Png(0x80000000u, 7, 8, 2), {3, 8, 0, 0, 0, 0}},
      {"png without its header first", pngTextFirst, {3, 8, 0, 0, 0, 0}},
      {"gif", gif, {0, 4, 288, 16, 0, 6}},
      {"bmp bottom-up", Bmp(9, -4, 24), {0, 1, 9, 4, 0, 24}},
      {"bmp negative width", Bmp(-9, 4, 24), {3, 1, 0, 0, 0, 0}},
      {"bmp height min", Bmp(9, INT32_MIN, 24), {3, 1, 0, 0, 0, 0}},
      {"icon", icon, {0, 2048, 32, 32, 0, 32}},
      {"tiff", tiff, {0, 1024, 640, 480, 0, 8}},
      {"tiff without height", tiffNoHeight, {3, 1024, 0, 0, 0, 0}},
      {"ftyp", {0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0, 0}, {3, 0, 0, 0, 0, 0}},
      {"wbmp", {0, 0, 0x81, 0x00, 0x05}, {0, 32, 128, 5, 0, 1}},
      {"wbmp zero", {0, 0, 0, 5}, {3, 32, 0, 0, 0, 0}},
      {"unknown", {'h', 'e', 'l', 'l', 'o'}, {3, 0, 0, 0, 0, 0}},
      {"svg", {'<', '?', 'x', 'm', 'l', ' ', '<', 's', 'v', 'g', '>'}, {0, 256, 0, 0, 0, 0}},
      {"xml", {'<', '?', 'x', 'm', 'l', ' ', '<', 'a', '>'}, {3, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starting at 1 and not at 0 shows that the sniffing goes to the start by itself.
    const Info got = Sniff(c.bytes, 1);
    EXPECT_EQ(got.result, c.want.result) << c.name;
    EXPECT_EQ(got.type, c.want.type) << c.name;
    // After a failure only result and type are settled. The zeros in those rows of the table are
    // not compared.
    if (c.want.result == 0) {
      EXPECT_EQ(got.width, c.want.width) << c.name;
      EXPECT_EQ(got.height, c.want.height) << c.name;
      EXPECT_EQ(got.kind, c.want.kind) << c.name;
      EXPECT_EQ(got.bits, c.want.bits) << c.name;
    }
  }
}

TEST(FileType, FormatQueryFiltersAndChecksArguments) {
  std::vector<uint8_t> bytes = {'h', 'e', 'l', 'l', 'o'};
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(bytes.data(), 5);
  uint32_t type = 9;
  EXPECT_EQ(MdGetImgFileFormat(nullptr, s, &type), 2u);  // "unsupported" is not in its table
  EXPECT_EQ(MdGetImgFileFormat(nullptr, s, nullptr), 2u);
  EXPECT_EQ(MdUtilsGetImgInfoEx(nullptr, &type, nullptr, nullptr, nullptr), 2u);
  MStreamClose(s);
}

TEST(FileType, Extensions) {
  struct Case {
    const char* name;
    uint32_t type;
  };
  // Case doesn't matter and only the part after the last dot counts, so x.y.gif is a GIF. A name
  // that is nothing but a dot and letters, like .png, has no extension.
  const Case cases[] = {{"a.JPEG", 2},    {"x.y.gif", 4},  {".png", 0},     {"noext", 0},
                        {"i.icon", 2048}, {"d.svgz", 256}, {"p.Tif", 1024}, {"w.wbmp", 32}};
  for (const Case& c : cases) EXPECT_EQ(MdUtilsGetFileType(c.name), c.type) << c.name;
  EXPECT_EQ(MdUtilsGetFileType(nullptr), 0u);
}

TEST(FileType, PublishedFiles) {
  PORTRIX_REQUIRE_SHARED("formats/png/basn6a08.png");
  struct Case {
    const char* path;
    uint32_t type, width, height, bits;
  };
  const Case cases[] = {
      {"formats/png/basn6a08.png", 8, 32, 32, 32},
      {"formats/png/basi3p04.png", 8, 32, 32, 4},
      {"formats/bmp/good/pal8.bmp", 1, 127, 64, 8},
      {"formats/jpeg/Canon_40D.jpg", 2, 100, 68, 24},
  };
  for (const Case& c : cases) {
    const std::string path = portrix::test::SharedPath(c.path);
    MSTREAM_HANDLE s = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
    ASSERT_NE(s, nullptr) << c.path;
    uint32_t type = 0, size[2] = {}, bits = 0;
    EXPECT_EQ(MdUtilsGetImgInfo(s, &type, size, &bits), 0u) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(size[0], c.width) << c.path;
    EXPECT_EQ(size[1], c.height) << c.path;
    EXPECT_EQ(bits, c.bits) << c.path;
    MStreamClose(s);
  }
}

}  // namespace
