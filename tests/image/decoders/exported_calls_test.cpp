// The BMP, GIF and PNG decoders through their exported calls, without a component.
#include <gtest/gtest.h>

#include <cstring>

#include "portrix/bmp_decoder.h"
#include "portrix/gif_decoder.h"
#include "portrix/png_decoder.h"
#include "portrix/stream.h"
#include "support/image_files.h"

// The function is compiled as C, so it needs C linkage here for the names to match when linking.
extern "C" int DecodeBmpRowsFromC(const unsigned char* file, unsigned int size, unsigned char* rows,
                                  unsigned int capacity);

namespace portrix::test {
namespace {

// A memory stream over a file that the test keeps.
class Stream {
 public:
  // The copy lets a test pass a temporary file, as in Stream stream(MakeBmp(...)), since the
  // stream reads from memory that must stay in place.
  explicit Stream(const Bytes& file)
      : file_(file), handle_(MStreamOpenFromMemoryBlock(file_.data(), uint32_t(file_.size()))) {}
  ~Stream() { MStreamClose(handle_); }
  // A copy would close the same handle a second time.
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  operator MSTREAM_HANDLE() const { return handle_; }

 private:
  // Must stay declared before handle_: members are initialised in this order, and the handle is
  // opened on these bytes.
  Bytes file_;
  MSTREAM_HANDLE handle_;
};

// 3 x 2 at 24 bits, stored bottom row first: rows of 9 pixel bytes padded to 12.
BmpSpec Rgb24() {
  BmpSpec s;
  s.width = 3, s.height = 2, s.bits = 24;
  // Byte i holds i + 1 except in the padding: the first stored row is 1 to 9 and three zeros, the
  // second 13 to 21 and three zeros.
  for (int i = 0; i < 24; ++i) s.pixels.push_back(i % 12 < 9 ? uint8_t(i + 1) : 0);
  return s;
}

TEST(ExportedBmp, RowsComeBackToBackInEitherOrder) {
  for (int32_t toggle : {0, 1}) {
    Stream stream(MakeBmp(Rgb24()));
    BMP_DECODE_CTX* ctx = nullptr;
    ASSERT_EQ(BMP_DecodeInit(stream, &ctx), 0);
    ASSERT_EQ(BMP_DecodeSetInvertion(ctx, toggle), 0);
    // Two rows of 12 bytes and four more to catch a write past the end.
    uint8_t rows[24 + 4];
    std::memset(rows, 0xEE, sizeof rows);
    uint32_t first = 9, count = 9;
    // Asks for five rows of a picture that has two. The request is its own argument here, so first
    // and count are pure results and their 9s must be replaced.
    ASSERT_EQ(BMP_DecodeScanLines(ctx, rows, 5, &first, &count), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 2u);
    // The stored bottom row comes first by default and last once toggled.
    const uint8_t stored0 = 1, stored1 = 13;
    // The first byte of a row identifies it: 1 for the row stored first, 13 for the other.
    EXPECT_EQ(rows[0], toggle ? stored1 : stored0);
    EXPECT_EQ(rows[12], toggle ? stored0 : stored1);
    EXPECT_EQ(rows[9], 0);      // padding
    EXPECT_EQ(rows[24], 0xEE);  // nothing past the second row
    ASSERT_EQ(BMP_DecodeScanLines(ctx, rows, 1, &first, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(BMP_DecodeUninit(ctx), 0);
  }
}

TEST(ExportedBmp, DescribesTheFileAndTheOutput) {
  BmpSpec pal = Rgb24();
  // 400 pixels at 4 bits make 200 bytes, a multiple of 4, so the 300 rows need no padding.
  pal.bits = 4, pal.width = 400, pal.height = 300;
  pal.palette = {0x112233, 0x445566};
  pal.coloursUsed = 2;
  // Each byte holds the pixels 1 and 0, so even columns are 1 and odd ones 0.
  pal.pixels.assign(300 * 200, 0x10);
  Stream stream(MakeBmp(pal));
  BMP_DECODE_CTX* ctx = nullptr;
  ASSERT_EQ(BMP_DecodeInit(stream, &ctx), 0);
  int32_t w = 100, h = 100;
  ASSERT_EQ(BMP_DecodeSetDimension(ctx, &w, &h), 0);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 75);
  BMP_INFO_HEADER info;
  ASSERT_EQ(BMP_DecodeGetInfoHeader(ctx, &info), 0);
  // The header follows the reduced output and not the file, so set the size before asking for it.
  EXPECT_EQ(info.width, 100);
  EXPECT_EQ(info.height, 75);
  EXPECT_EQ(info.bitCount, 4);
  uint32_t type = 9, masks[3];
  EXPECT_EQ(BMP_DecodeGetBmpType(ctx, &type), 0);
  EXPECT_EQ(type, 0u);
  // There are no bit fields at this depth, so there are no masks to give and the answer is 5.
  EXPECT_EQ(BMP_DecodeGetMask(ctx, masks), 5);
  uint32_t size = 0;
  // A null table asks for the size; the second call passes that size with the buffer.
  ASSERT_EQ(BMP_DecodeGetColorTab(ctx, nullptr, &size), 0);
  ASSERT_EQ(size, 8u);
  uint8_t table[8];
  ASSERT_EQ(BMP_DecodeGetColorTab(ctx, table, &size), 0);
  EXPECT_EQ(Bytes(table, table + 8), (Bytes{0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0}));
  // Swaps red and blue, so the table now starts with the 0x11 of 0x112233 where it had 0x33.
  ASSERT_EQ(BMP_DecodeSetRGBInvert(ctx), 0);
  ASSERT_EQ(BMP_DecodeGetColorTab(ctx, table, &size), 0);
  EXPECT_EQ(table[0], 0x11);
  // An output row is 100 pixels of 4 bits, 50 bytes, rounded up to 52.
  uint8_t rows[2 * 52];
  uint32_t first, count;
  ASSERT_EQ(BMP_DecodeScanLines(ctx, rows, 2, &first, &count), 0);
  EXPECT_EQ(rows[0], 0x11);  // source columns 0 and 4 of a row of 1 0 1 0 ...
  // Settings end with the first row.
  EXPECT_EQ(BMP_DecodeSetInvertion(ctx, 1), 5);
  EXPECT_EQ(BMP_DecodeUninit(ctx), 0);
}

TEST(ExportedBmp, FileInfoWithoutADecoder) {
  BmpSpec topDown = Rgb24();
  topDown.height = -2;
  BmpSpec core = Rgb24();
  // Five 8-bit pixels are padded to 8 bytes, so three rows make the 24 bytes expected as image
  // size below.
  core.headerSize = 12, core.bits = 8, core.width = 5, core.height = 3;
  core.palette = {0, 0xFFFFFF};
  core.pixels.assign(24, 1);
  BmpSpec masked = Rgb24();
  masked.bits = 16, masked.compression = 3, masked.masks = {0xF800, 0x07E0, 0x001F};
  masked.pixels.assign(16, 0);
  const Bytes full = MakeBmp(topDown);
  struct Case {
    const char* what;
    Bytes file;
    MSTATUS result;
    BMP_INFO_HEADER info;
  };
  // Height -2 is reported as 2. With bit fields, 3 pixels of 2 bytes are padded to 8, and two rows
  // give 16. The short files differ in where they end: 16 bytes stop inside the 4-byte header size
  // and give 2, while 40 bytes hold that size but not the whole header and give 4102.
  const Case cases[] = {
      {"top-down 40-byte header", full, 0, {40, 3, 2, 1, 24, 0, 24, 2835, 2835, 0, 0}},
      // The OS/2 header widened: resolutions and colour counts 0, the image size computed.
      {"12-byte header", MakeBmp(core), 0, {12, 5, 3, 1, 8, 0, 24, 0, 0, 0, 0}},
      {"bit fields", MakeBmp(masked), 0, {40, 3, 2, 1, 16, 3, 16, 2835, 2835, 0, 0}},
      {"ends in the header size", Bytes(full.begin(), full.begin() + 16), 2, {}},
      {"ends in the header", Bytes(full.begin(), full.begin() + 40), 4102, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream stream(c.file);
    BMP_INFO_HEADER info;
    ASSERT_EQ(BMP_GetFileInfo(stream, &info), c.result);
    // After a failure the header has nothing to compare.
    if (c.result) continue;
    EXPECT_EQ(std::memcmp(&info, &c.info, sizeof info), 0);
    int32_t w = 0, h = 0, bits = 0;
    // Asked on the same stream with no seek in between, so the call must find the headers wherever
    // the last one left the position.
    ASSERT_EQ(BMP_GetInfoFromFile(stream, &w, &h, &bits), 0);
    EXPECT_EQ(w, c.info.width);
    EXPECT_EQ(h, c.info.height);
    EXPECT_EQ(bits, c.info.bitCount);
  }
}

TEST(ExportedBmp, FlipsEveryFieldOfAnInfoHeader) {
  // The bytes within a field differ, so a wrong order shows. -2 is 0xFFFFFFFE and turns into
  // 0xFEFFFFFF; the 16-bit fields swap their own two bytes, 24 or 0x0018 becoming 0x1800.
  BMP_INFO_HEADER h = {40, 0x01020304, -2, 1, 24, 3, 0xA0B0C0D0, 2835, 0, 7, 1};
  const BMP_INFO_HEADER kept = h;
  ASSERT_EQ(FlipBmpInfoHeader(&h), 0);
  EXPECT_EQ(h.size, 0x28000000u);
  EXPECT_EQ(h.width, 0x04030201);
  EXPECT_EQ(h.height, int32_t(0xFEFFFFFF));
  EXPECT_EQ(h.planes, 0x0100);
  EXPECT_EQ(h.bitCount, 0x1800);
  EXPECT_EQ(h.imageSize, 0xD0C0B0A0u);
  EXPECT_EQ(h.coloursImportant, 0x01000000u);
  // Flipping twice gives the first header back, which also covers the fields not checked one by
  // one.
  ASSERT_EQ(FlipBmpInfoHeader(&h), 0);
  EXPECT_EQ(std::memcmp(&h, &kept, sizeof h), 0);
  EXPECT_EQ(FlipBmpInfoHeader(nullptr), 2);
}

TEST(ExportedBmp, SmallReadersReportTheBytesRead) {
  // Values are little-endian: 0x42 0x4D reads as 0x4D42. After the word and the dword one byte is
  // left for the short read.
  const Bytes file = {0x42, 0x4D, 0x78, 0x56, 0x34, 0x12, 0xAA};
  Stream stream(file);
  uint16_t word = 0;
  uint32_t dword = 0;
  EXPECT_EQ(ReadWordFromBmpStream(stream, &word), 2);
  EXPECT_EQ(word, 0x4D42);
  EXPECT_EQ(ReadDWordFromBmpStream(stream, &dword), 4);
  EXPECT_EQ(dword, 0x12345678u);
  EXPECT_EQ(ReadDWordFromBmpStream(stream, &dword), 1);  // the data ends; the value is kept
  EXPECT_EQ(dword, 0x12345678u);
  BMP_INFO_HEADER info;
  // The readers go on from the current position, so the stream is rewound; the header reader then
  // gets the 7 bytes there are.
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  EXPECT_EQ(ReadBmpInfoHeader(stream, &info), 7);
}

TEST(ExportedBmp, UsableFromC) {
  const Bytes file = MakeBmp(Rgb24());
  // Two padded rows of 12 bytes, exactly the capacity that the C function checks for.
  uint8_t rows[24];
  ASSERT_EQ(DecodeBmpRowsFromC(file.data(), uint32_t(file.size()), rows, sizeof rows), 2);
  EXPECT_EQ(rows[0], 1);
  EXPECT_EQ(rows[12], 13);
}

const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

Bytes TwoFrames() {
  // Frame a fills the 3 x 2 screen and uses the global table. Frame b is 2 x 1, starts at column 1
  // and has its own table and transparent index, so the two differ in each thing the queries
  // report.
  GifFrame a, b;
  a.width = 3, a.height = 2, a.pixels = {0, 1, 2, 3, 0, 1};
  b.width = 2, b.height = 1, b.left = 1, b.pixels = {3, 3};
  b.localTable = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  b.transparentIndex = 2;
  return MakeGif(3, 2, kFour, {a, b});
}

TEST(ExportedGif, SelectsFramesAndDeliversTheirRows) {
  Stream stream(TwoFrames());
  GIF_DECODE_CTX* ctx = nullptr;
  ASSERT_EQ(GIF_DecodeInit(stream, &ctx), 0);
  GIF_SCREEN_INFO screen;
  ASSERT_EQ(GIF_DecodeGetGlobInfo(ctx, &screen), 0);
  EXPECT_EQ(screen.width, 3);
  EXPECT_EQ(screen.globalTableFlag, 0x80u);
  GIF_FRAME_INFO frame;
  ASSERT_EQ(GIF_DecodeGetFrameInfo(ctx, &frame, 0), 0);
  uint8_t rows[8];
  // GIF rows are 4 bytes apart for 3 pixels, and the filler shows that the fourth byte is not
  // written.
  std::memset(rows, 0xEE, sizeof rows);
  uint32_t first = 9, count = 0;
  ASSERT_EQ(GIF_DecodeScanLines(ctx, rows, 2, &first, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Bytes(rows, rows + 8), (Bytes{0, 1, 2, 0xEE, 3, 0, 1, 0xEE}));  // 4 bytes apart

  // Asking for a frame's info also selects it: the rows start again, and the colour table is now
  // the frame's own.
  ASSERT_EQ(GIF_DecodeGetFrameInfo(ctx, &frame, 1), 0);
  EXPECT_EQ(frame.left, 1);
  EXPECT_EQ(frame.localTableFlag, 0x80u);
  EXPECT_EQ(frame.transparent, 1u);
  uint32_t size = 0;
  ASSERT_EQ(GIF_DecodeGetColorTab(ctx, nullptr, &size), 0);
  ASSERT_EQ(size, 16u);
  uint8_t table[16];
  // The fourth byte of an entry is left as it was, so a caller who needs it must set it
  // beforehand.
  std::memset(table, 0x77, sizeof table);
  ASSERT_EQ(GIF_DecodeGetColorTab(ctx, table, &size), 0);
  EXPECT_EQ(Bytes(table, table + 4), (Bytes{0x30, 0x20, 0x10, 0x77}));
  ASSERT_EQ(GIF_DecodeScanLines(ctx, rows, 1, &first, &count), 0);
  EXPECT_EQ(rows[0], 3);
  // An index past the last frame gives 1; a negative one is a bad argument and gives 2.
  EXPECT_EQ(GIF_DecodeGetFrameInfo(ctx, &frame, 2), 1);
  EXPECT_EQ(GIF_DecodeGetFrameInfo(ctx, &frame, -1), 2);
  EXPECT_EQ(GIF_DecodeUninit(ctx), 0);
}

TEST(ExportedGif, InfoHeaderDescribesTheStoredFrame) {
  Stream stream(TwoFrames());
  GIF_DECODE_CTX* ctx = nullptr;
  ASSERT_EQ(GIF_DecodeInit(stream, &ctx), 0);
  EXPECT_EQ(GIF_DecodeSetFrameIndex(ctx, -1), 2);
  BMP_INFO_HEADER h;
  ASSERT_EQ(GIF_DecodeGetInfoHeader(ctx, &h), 0);  // frame 0 until another is stored
  EXPECT_EQ(h.coloursUsed, 0u);
  ASSERT_EQ(GIF_DecodeSetFrameIndex(ctx, 1), 0);
  ASSERT_EQ(GIF_DecodeGetInfoHeader(ctx, &h), 0);
  // Width and height are those of the 3 x 2 screen and not of the 2 x 1 frame, and the image size
  // is two rows of 4 bytes. The last two fields match the frame's transparency: 1 for having it
  // and 2 for the index, where frame 0 gave coloursUsed 0.
  const BMP_INFO_HEADER expected = {40, 3, 2, 1, 8, 0, 8, 0, 0, 1, 2};
  EXPECT_EQ(std::memcmp(&h, &expected, sizeof h), 0);
  // The header selected that frame: its rows follow.
  uint8_t row[4];
  uint32_t first, count = 0;
  ASSERT_EQ(GIF_DecodeScanLines(ctx, row, 1, &first, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(row[0], 3);
  // Storing an index does not check it against the file; the missing frame shows when the header
  // is asked for.
  ASSERT_EQ(GIF_DecodeSetFrameIndex(ctx, 5), 0);
  EXPECT_EQ(GIF_DecodeGetInfoHeader(ctx, &h), 1);
  EXPECT_EQ(GIF_DecodeUninit(ctx), 0);
}

TEST(ExportedGif, FileQueriesWithoutADecoder) {
  // An application extension: an 11-byte name, then a 3-byte block with 1 and the loop count 3,
  // low byte first, and a closing 0.
  const Bytes netscape = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                          'E',  '2',  '.', '0', 3,   1,   3,   0,   0};
  GifFrame f;
  f.pixels = {0, 1, 2, 3};
  struct Case {
    const char* what;
    Bytes file;
    MSTATUS result;
    uint32_t frames, looping, loops;
  };
  const Case cases[] = {
      {"two frames", TwoFrames(), 0, 2, 0, 0},
      {"three loops", MakeGif(2, 2, kFour, {f}, netscape), 0, 1, 1, 3},
      {"not a GIF", Bytes{'G', 'I', 'F', '8', '8', 'a', 2, 0, 2, 0, 0, 0, 0}, 3, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream stream(c.file);
    GIF_LOOP_INFO loop;
    ASSERT_EQ(GIF_GetGifInfo(stream, &loop), c.result);
    EXPECT_EQ(loop.looping, c.looping);
    EXPECT_EQ(loop.count, c.loops);
    uint32_t duration = 9;
    // The duration must be set to 0 even when the file is refused, so the 9 may not survive.
    EXPECT_EQ(GIF_GetDuration(stream, &duration), c.result);
    EXPECT_EQ(duration, 0u);
    uint32_t frames = 9;
    // The status is not compared, just the count, which is 0 for the file that is not a GIF.
    GIF_GetFrameCount(stream, &frames);
    EXPECT_EQ(frames, c.frames);
    int32_t w = 0, h = 0, bits = 0;
    // Expected to succeed for the wrong signature too: this query reads the size and depth without
    // judging the file.
    ASSERT_EQ(GIF_GetInfoFromFile(stream, &w, &h, &bits), 0);
    EXPECT_EQ(w, c.file[6]);
    // The low three bits of byte 10 are one less than the depth: a table of four colours has 1
    // there and gives 2 bits.
    EXPECT_EQ(bits, c.file[10] % 8 + 1);
  }
  EXPECT_EQ(GIF_GetDuration(nullptr, nullptr), 2);
}

TEST(ExportedPng, PaletteAlphasRowsAndHeaders) {
  PngSpec s;
  s.width = 4, s.height = 2, s.colourType = 3, s.depth = 8;
  s.palette = {0x112233, 0x445566, 0x778899};
  // Two alphas for three entries; the third entry has none and must come out as 255.
  s.transparency = {10, 20};
  s.pixelsPerMetre = 2835;
  s.rows = {0, 1, 2, 1, 2, 2, 0, 0};
  const Bytes file = MakePng(s);
  Stream stream(file);
  int32_t w = 0, h = 0, bits = 0;
  ASSERT_EQ(PNG_GetInfoFromFile(stream, &w, &h, &bits), 0);
  EXPECT_EQ(bits, 8);
  PNG_DECODE_CTX* ctx = nullptr;
  ASSERT_EQ(PNG_DecodeInit(stream, &ctx), 0);
  uint32_t size = 0;
  ASSERT_EQ(PNG_DecodeGetColorTab(ctx, nullptr, &size), 0);
  ASSERT_EQ(size, 12u);
  uint8_t table[12];
  ASSERT_EQ(PNG_DecodeGetColorTab(ctx, table, &size), 0);
  EXPECT_EQ(Bytes(table, table + 12),
            (Bytes{0x33, 0x22, 0x11, 10, 0x66, 0x55, 0x44, 20, 0x99, 0x88, 0x77, 255}));
  PNG_DECODE_INFO info;
  ASSERT_EQ(PNG_DecodeGetPngInfo(ctx, &info), 0);
  EXPECT_EQ(info.passes, 1u);
  EXPECT_EQ(info.paletteEntries, 3u);
  EXPECT_EQ(info.hasTransparency, 1u);
  BMP_INFO_HEADER header;
  ASSERT_EQ(PNG_DecodeGetInfoHeader(ctx, &header), 0);
  // The 2835 pixels per metre of the file pass into the header unchanged.
  EXPECT_EQ(header.xResolution, 2835);
  EXPECT_EQ(header.bitCount, 8);
  uint8_t row[4];
  uint32_t first = 9, count = 0;
  // One row a call, top row first, and first counts up with the calls.
  for (uint32_t y = 0; y < 2; ++y) {
    ASSERT_EQ(PNG_DecodeScanLines(ctx, row, 1, &first, &count), 0);
    EXPECT_EQ(first, y);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Bytes(row, row + 4), Bytes(s.rows.begin() + 4 * y, s.rows.begin() + 4 * y + 4));
  }
  ASSERT_EQ(PNG_DecodeScanLines(ctx, row, 1, &first, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(PNG_DecodeUninit(ctx), 0);
}

TEST(ExportedPng, ReducedRedFirstRows) {
  PngSpec s;
  s.width = 4, s.height = 4, s.colourType = 2, s.depth = 8;
  // The bytes count up through 4 rows of 12, so column c of row 0 holds 3c, 3c + 1 and 3c + 2.
  for (uint32_t i = 0; i < 48; ++i) s.rows.push_back(uint8_t(i));
  Stream stream(MakePng(s));
  PNG_DECODE_CTX* ctx = nullptr;
  ASSERT_EQ(PNG_DecodeInit(stream, &ctx), 0);
  // A 4 x 4 picture in a 2 x 3 box keeps its proportions, so the height returned is 2.
  int32_t w = 2, h = 3;
  ASSERT_EQ(PNG_DecodeSetDimension(ctx, &w, &h), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  ASSERT_EQ(PNG_DecodeSetRGBInvert(ctx), 0);
  uint8_t row[8] = {};
  uint32_t first, count;
  ASSERT_EQ(PNG_DecodeScanLines(ctx, row, 1, &first, &count), 0);
  // The bytes are in the file's red-first order because of the inversion set above.
  EXPECT_EQ(Bytes(row, row + 6), (Bytes{0, 1, 2, 6, 7, 8}));  // source columns 0 and 2
  EXPECT_EQ(PNG_DecodeSetDimension(ctx, &w, &h), 5);
  EXPECT_EQ(PNG_DecodeUninit(ctx), 0);
}

TEST(ExportedCalls, RefuseNullArguments) {
  // These give the calls real addresses for their other arguments, so that the null context or
  // stream alone is the reason to refuse. They hold no value, so no call may read them.
  uint32_t u;
  int32_t i;
  uint8_t b[4];
  const MSTATUS results[] = {
      BMP_DecodeInit(nullptr, nullptr),
      BMP_DecodeUninit(nullptr),
      BMP_DecodeSetDimension(nullptr, &i, &i),
      BMP_DecodeScanLines(nullptr, b, 1, &u, &u),
      BMP_DecodeSetInvertion(nullptr, 1),
      BMP_DecodeSetRGBInvert(nullptr),
      BMP_DecodeGetBmpType(nullptr, &u),
      BMP_DecodeGetMask(nullptr, &u),
      BMP_DecodeGetInfoHeader(nullptr, nullptr),
      BMP_DecodeGetColorTab(nullptr, b, &u),
      BMP_GetInfoFromFile(nullptr, &i, &i, &i),
      BMP_GetFileInfo(nullptr, nullptr),
      GIF_DecodeInit(nullptr, nullptr),
      GIF_DecodeUninit(nullptr),
      GIF_DecodeGetFrameInfo(nullptr, nullptr, 0),
      GIF_DecodeSetDimension(nullptr, &i, &i),
      GIF_DecodeScanLines(nullptr, b, 1, &u, &u),
      GIF_DecodeGetColorTab(nullptr, b, &u),
      GIF_DecodeGetGlobInfo(nullptr, nullptr),
      GIF_DecodeSetRGBInvert(nullptr),
      GIF_DecodeSetFrameIndex(nullptr, 0),
      GIF_DecodeGetInfoHeader(nullptr, nullptr),
      GIF_GetInfoFromFile(nullptr, &i, &i, &i),
      GIF_GetGifInfo(nullptr, nullptr),
      GIF_GetFrameCount(nullptr, &u),
      PNG_DecodeInit(nullptr, nullptr),
      PNG_DecodeUninit(nullptr),
      PNG_DecodeSetDimension(nullptr, &i, &i),
      PNG_DecodeScanLines(nullptr, b, 1, &u, &u),
      PNG_DecodeGetColorTab(nullptr, b, &u),
      PNG_DecodeGetPngInfo(nullptr, nullptr),
      PNG_DecodeGetInfoHeader(nullptr, nullptr),
      PNG_DecodeSetRGBInvert(nullptr),
      PNG_GetInfoFromFile(nullptr, &i, &i, &i),
  };
  // A failure names the call by its place in the list above, counted from 0.
  for (size_t k = 0; k < sizeof results / sizeof results[0]; ++k)
    EXPECT_EQ(results[k], 2) << "call " << k;
}

}  // namespace
}  // namespace portrix::test
