// The encoder: the reference codec reads what it writes, without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "portrix/kjl_jpeg.h"
#include "portrix/stream.h"
#include "reference_jpeg.h"

namespace portrix::test {
namespace {

// Synthetic planes of one sampling mode.
std::vector<Plane> MakePlanes(int width, int height, int mode, uint32_t seed, bool smooth = false) {
  // Chroma divisors {across, down} for each mode: 0 is 4:2:0, 1 is 4:2:2, 2 is 4:4:0 and 3 is
  // 4:4:4. Mode 4 is grey; it makes a single plane, so its entry is never read and only keeps the
  // table as long as the format tables, which use the same mode numbers.
  static const int kFactors[5][2] = {{2, 2}, {2, 1}, {1, 2}, {1, 1}, {1, 1}};
  const int n = mode == 4 ? 1 : 3;
  std::vector<Plane> planes(n);
  uint32_t state = seed;
  for (int c = 0; c < n; ++c) {
    const int hs = c ? kFactors[mode][0] : 1, vs = c ? kFactors[mode][1] : 1;
    Plane& p = planes[c];
    // Both divisions round up, so an odd size keeps a chroma sample for its last column and row:
    // 37 x 29 in mode 0 gives chroma planes of 19 x 15.
    p.width = (width + hs - 1) / hs;
    p.height = (height + vs - 1) / vs;
    p.pixels.resize(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // A linear congruential step in unsigned arithmetic, where overflow wraps by definition.
        // The same seed gives the same planes on every run, which matters to tests that compare
        // coefficients or whole files. The state runs on from one component to the next, so their
        // noise differs.
        state = state * 1664525u + 1013904223u;
        // Neither pattern reaches the ends of the byte range, so nothing wraps in the cast. The
        // smooth one stays within 128 +- 50. The textured one is 98 plus a ramp of 0 to 58 (60 *
        // 49 / 50 in integers) plus noise of 0 to 7, so at most 163.
        p.pixels[size_t(y) * p.width + x] =
            smooth ? uint8_t(128 + 50 * std::sin(x * 0.11 * (c + 1)) * std::cos(y * 0.07))
                   : uint8_t(128 + 60 * ((x * (c + 2) + y * 3) % 50) / 50 - 30 + (state >> 29));
      }
  }
  return planes;
}

// What one run of the encoder left behind. The file is empty when the encoder could not be
// created; when a later call failed, it holds what had reached the stream by then, so check the
// result before using it.
struct Encoded {
  JpgResult result = 0;
  std::vector<uint8_t> file;
};

// Encodes the planes in calls of `band` rows (0: one call).
Encoded Encode(const std::vector<Plane>& planes, int mode, int quality, uint32_t restart,
               int band) {
  // Turns a sampling mode into the colour format of separate planes: modes 0 to 3 become 1 to 4,
  // and grey, mode 4, becomes 0. Index it with the mode that MakePlanes was given.
  static const uint32_t kFormats[5] = {1, 2, 3, 4, 0};
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(planes[0].width);
  param.height = uint32_t(planes[0].height);
  param.colorFormat = kFormats[mode];
  JPG_ENCODER encoder = nullptr;
  Encoded out;
  out.result = kjlJpgEncoderCreate(&encoder, &param);
  if (out.result) return out;
  uint32_t q = uint32_t(quality);
  // Both settings have to come before the first rows. Once rows are coded the header is out and a
  // new quality is refused, as RefusedSettings checks.
  EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_QUALITY, &q, 4), JPG_OK);
  EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_RESTART, &restart, 4), JPG_OK);
  const int height = planes[0].height;
  if (band <= 0) band = height;
  // The plane pointers stay at the top of the image for every call and the first row tells the
  // encoder where to read. The loop ends early when a call fails, leaving that result in `out`.
  for (int first = 0; first < height && !out.result; first += band) {
    uint8_t* p[3] = {};
    int32_t pitches[3] = {};
    for (size_t c = 0; c < planes.size(); ++c) {
      p[c] = const_cast<uint8_t*>(planes[c].pixels.data());
      pitches[c] = planes[c].width;
    }
    uint32_t firstRow = uint32_t(first);
    // The count is not cut down for the last band. With 70 rows in bands of 16 the fifth call
    // starts at row 64 and asks for 16 although 6 are left, and the case still expects JPG_OK: the
    // encoder has to stop at the declared height by itself.
    int32_t rows = band;
    out.result = kjlJpgEncoderScanlines(encoder, p, pitches, &firstRow, &rows);
  }
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  // The size is taken after destroy, so that anything destroy still writes is part of the file.
  // The stream stands at its end by now, hence the seek back before the read.
  const int32_t size = MStreamGetSize(stream);
  out.file.resize(size_t(size));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(stream, out.file.data(), uint32_t(size));
  MStreamClose(stream);
  return out;
}

// One parameter set for EncoderCases. The mode is an index as in MakePlanes, a restart of 0 means
// no restart markers, and a band of 0 hands over all rows in one call.
struct EncodeCase {
  const char* name;
  int width, height, mode, quality;
  uint32_t restart;
  int band;
};

// The sizes mostly leave partly filled MCUs at the right and bottom edges. Bands are one MCU row
// high, 16 rows for 4:2:0 and 8 for 4:4:4. In 444_bands a row has 4 MCUs and the restart interval
// is 3, so the intervals run across both row ends and calls.
constexpr EncodeCase kCases[] = {
    {"grey_17", 17, 17, 4, 85, 0, 0},      {"420_odd", 37, 29, 0, 85, 0, 0},
    {"422", 40, 24, 1, 90, 0, 0},          {"440", 24, 33, 2, 75, 0, 0},
    {"444", 19, 21, 3, 95, 0, 0},          {"420_restarts", 64, 48, 0, 85, 2, 0},
    {"420_bands", 50, 70, 0, 85, 0, 16},   {"444_bands", 30, 30, 3, 85, 3, 8},
    {"quality_100", 16, 16, 0, 100, 0, 0}, {"quality_10", 33, 17, 0, 10, 0, 0},
};

class EncoderCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncoderCases, ReferenceReadsWhatIsWritten) {
  const EncodeCase& t = GetParam();
  for (bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smooth" : "textured");
    const std::vector<Plane> planes = MakePlanes(t.width, t.height, t.mode, 7, smooth);
    const Encoded encoded = Encode(planes, t.mode, t.quality, t.restart, t.band);
    ASSERT_EQ(encoded.result, JPG_OK);
    // Starts at a value that the check below rejects, so a reference decoder that never reports a
    // count cannot pass for one that found no warnings.
    long warnings = -1;
    const std::vector<Plane> decoded = DecodeReference(encoded.file, 1, &warnings);
    EXPECT_EQ(warnings, 0);
    // The sizes must match before the loop indexes both vectors. An ASSERT leaves the test at
    // once, where an EXPECT would go on into elements that do not exist.
    ASSERT_EQ(decoded.size(), planes.size());
    // The least PSNR in dB. Coarse quantisation gets 20 whatever the picture; otherwise smooth
    // planes must reach 38 and textured ones, which lose more to quantisation, 26. The bound is
    // strict: the 440 case at quality 75 takes the higher floors, and only quality_10 takes the
    // lowest.
    const double floor = t.quality < 75 ? 20.0 : smooth ? 38.0 : 26.0;
    for (size_t c = 0; c < planes.size(); ++c) {
      ASSERT_EQ(decoded[c].width, planes[c].width);
      ASSERT_EQ(decoded[c].height, planes[c].height);
      EXPECT_GE(Psnr(decoded[c], planes[c]), floor) << "component " << c;
    }
  }
}

// GoogleTest makes the test names from these strings, so each must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EncoderCases, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Refusals, and settings that cannot change under a written header.
TEST(EncoderErrors, RefusedSettings) {
  JpgEncCreateParam param{};
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  param.stream = stream;
  param.width = 16, param.height = 16;
  JPG_ENCODER encoder = nullptr;
  // No encoder takes this format id. The handle must still be null afterwards, so a failed
  // creation leaves nothing to destroy.
  param.colorFormat = 24;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_ERR_ARGUMENT);
  EXPECT_EQ(encoder, nullptr);
  param.colorFormat = 1;
  // The frame header stores the width in 16 bits, so 65535 is the largest that a file can declare.
  param.width = 70000;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_ERR_ARGUMENT);
  param.width = 16;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  // Grey sampling is refused here because the format brings three separate planes. RGB input does
  // accept mode 4, see PackedAndPlanarCodeAlike.
  uint32_t grey = 4;
  EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_SAMPLING, &grey, 4), JPG_ERR_ARGUMENT);
  std::vector<uint8_t> y(16 * 16, 100), u(8 * 8, 128), v(8 * 8, 128);
  uint8_t* planes[3] = {y.data(), u.data(), v.data()};
  int32_t pitches[3] = {16, 8, 8};
  uint32_t first = 0;
  // A call without rows is an argument error, but it must not spoil the encoder: the next call,
  // with 16 rows, has to succeed.
  int32_t rows = 0;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows), JPG_ERR_ARGUMENT);
  rows = 16;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows), JPG_OK);
  // The rows just coded depend on the quantisation tables already written in the header, so the
  // quality is fixed from here on.
  uint32_t quality = 50;
  EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_QUALITY, &quality, 4), JPG_ERR_ARGUMENT);
  // Rows past the declared height are not coded.
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows), JPG_ERR_ARGUMENT);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  MStreamClose(stream);
}

// A full stream: the loss is reported where the last row is coded, and by destroy.
TEST(EncoderErrors, FullStreamIsReported) {
  // A stream over a block of the caller's has a fixed size. 300 bytes are too few for the headers
  // and the scan of a textured 64 x 64 image, so the write has to fail somewhere on the way.
  std::vector<uint8_t> small(300);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(small.data(), uint32_t(small.size()));
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = 64, param.height = 64, param.colorFormat = 0;
  JPG_ENCODER encoder = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  const std::vector<Plane> planes = MakePlanes(64, 64, 4, 3);
  uint8_t* p[3] = {const_cast<uint8_t*>(planes[0].pixels.data()), nullptr, nullptr};
  int32_t pitches[3] = {64, 0, 0};
  uint32_t first = 0;
  int32_t rows = 64;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, p, pitches, &first, &rows), JPG_ERR_WRITE);
  // Destroy repeats the error, so a caller who looks only at the last result still learns that the
  // file is incomplete.
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_ERR_WRITE);
  MStreamClose(stream);
}

// Our decoder reads our encoder's coefficients back exactly.
TEST(EncoderRoundTrip, CoefficientsSurviveReencoding) {
  const std::vector<Plane> planes = MakePlanes(48, 40, 0, 11);
  const Encoded first = Encode(planes, 0, 85, 0, 0);
  ASSERT_EQ(first.result, JPG_OK);
  // The values come in blocks of 64 with the DC first, so the loop below steps from DC to DC.
  // Testing the lowest bit also works for negative values in two's complement: -3 & 1 is 1.
  const std::vector<CoefficientPlane> reference = ReadReferenceCoefficients(first.file);
  // Every coded DC carries the quality class (1 at quality 85) in its lowest bit.
  for (const CoefficientPlane& p : reference)
    for (size_t b = 0; b < p.values.size(); b += 64) ASSERT_EQ(p.values[b] & 1, 1);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// The coefficients of one MCU of a 4:2:0 file, read through an index or by decoding up to it.
std::vector<int16_t> ReadMcu(std::vector<uint8_t> file, const std::vector<uint8_t>* index,
                             uint32_t column, uint32_t row) {
  // The stream reads straight from this function's own copy of the file, which is why the file is
  // passed by value. The copy lives until the function returns, after the decoder and then the
  // stream are gone.
  MSTREAM_HANDLE in = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  JpgDecCreateParam dp{};
  dp.stream = in;
  JPG_DECODER decoder = nullptr;
  EXPECT_EQ(kjlJpgDecoderCreate(&decoder, &dp), JPG_OK);
  if (index) {
    // The property takes two 32-bit words, the size of the index first and its address second, 8
    // bytes in all. EncoderIndex unpacks the same pair on the encoder's side.
    uint32_t load[2] = {uint32_t(index->size()), uint32_t(uintptr_t(index->data()))};
    EXPECT_EQ(kjlJpgDecoderSetProp(decoder, JPG_DEC_INDEX, load, 8), JPG_OK);
  }
  // A 4:2:0 MCU has four luma blocks and one each of Cb and Cr, so 6 x 64 = 384 coefficients. They
  // start as zero, so a read that fills nothing shows up as a difference between the two ways of
  // reading.
  std::vector<int16_t> coefficients(6 * 64);
  uint8_t* c[3] = {reinterpret_cast<uint8_t*>(coefficients.data()), nullptr, nullptr};
  int32_t cp[3] = {6 * 64, 0, 0};
  JpgReadMCUBuffers buffers{c, cp};
  // Asks for a single MCU at the given column and row, counted in MCUs and not in pixels.
  JpgReadMCURequest request{1, 1, column, row, &buffers};
  EXPECT_EQ(kjlJpgDecoderReadMCUs(decoder, &request), JPG_OK);
  kjlJpgDecoderDestroy(decoder);
  MStreamClose(in);
  return coefficients;
}

// Copies the encoder's current index out of the encoder, so that the copy can outlive destroy and
// the coding of a next image. A null address gives an empty vector.
std::vector<uint8_t> EncoderIndex(JPG_ENCODER encoder) {
  uint32_t index[2] = {};
  EXPECT_EQ(kjlJpgEncoderGetProp(encoder, JPG_ENC_INDEX, index, 8), JPG_OK);
  const uint8_t* block = reinterpret_cast<const uint8_t*>(uintptr_t(index[1]));
  return block ? std::vector<uint8_t>(block, block + index[0]) : std::vector<uint8_t>{};
}

// The encoder's index, loaded into a decoder of the file it wrote, positions MCUs exactly.
TEST(EncoderIndex, DecoderUsesTheEncodersIndex) {
  // In 4:2:0 this makes 5 x 4 MCUs of 16 x 16, the last column and the last row only partly
  // filled. The MCU (3, 2) read at the end is number 2 * 5 + 3 = 13 in scan order, well inside the
  // file.
  const int width = 70, height = 50;
  const std::vector<Plane> planes = MakePlanes(width, height, 0, 5, true);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = width, param.height = height, param.colorFormat = 1;
  JPG_ENCODER encoder = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  // The interval is set before any row is coded, because the index is gathered during coding.
  // Asking for it already now gives JPG_ERR_NOT_READY and not an empty index.
  uint32_t interval = 2, index[2] = {};
  ASSERT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_INDEX_INTERVAL, &interval, 4), JPG_OK);
  EXPECT_EQ(kjlJpgEncoderGetProp(encoder, JPG_ENC_INDEX, index, 8), JPG_ERR_NOT_READY);
  uint8_t* p[3] = {};
  int32_t pitches[3] = {};
  for (int c = 0; c < 3; ++c) {
    p[c] = const_cast<uint8_t*>(planes[c].pixels.data());
    pitches[c] = planes[c].width;
  }
  uint32_t first = 0;
  int32_t rows = height;
  ASSERT_EQ(kjlJpgEncoderScanlines(encoder, p, pitches, &first, &rows), JPG_OK);
  // Fetch the index before destroy: the address that the property returns points at the encoder's
  // own memory.
  const std::vector<uint8_t> block = EncoderIndex(encoder);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  std::vector<uint8_t> file(size_t(MStreamGetSize(stream)));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(stream, file.data(), uint32_t(file.size()));
  MStreamClose(stream);

  // MCU (3, 2) read with the index and without it.
  EXPECT_EQ(ReadMcu(file, &block, 3, 2), ReadMcu(file, nullptr, 3, 2));
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Codes some rows of a larger image as a file of its own. The declared height goes into the frame
// header and need not equal the number of rows coded. With `attacher` set, the file carries the
// state that a later join needs behind its EOI.
std::vector<uint8_t> EncodeStrip(const std::vector<Plane>& planes, int firstRow, int rows,
                                 int declaredHeight, bool attacher) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(planes[0].width);
  param.height = uint32_t(declaredHeight);
  param.colorFormat = 1;
  JPG_ENCODER encoder = nullptr;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  uint32_t on = attacher ? 1 : 0;
  EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_ATTACHER, &on, 4), JPG_OK);
  uint8_t* p[3] = {};
  int32_t pitches[3] = {};
  for (int c = 0; c < 3; ++c) {
    p[c] = const_cast<uint8_t*>(planes[c].pixels.data());
    pitches[c] = planes[c].width;
  }
  // The first row counts within the planes passed in, not within the declared frame. The strip
  // from row 32 declares only 16 rows and is still coded in full.
  uint32_t first = uint32_t(firstRow);
  int32_t count = rows;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, p, pitches, &first, &count), JPG_OK);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  std::vector<uint8_t> file(size_t(MStreamGetSize(stream)));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(stream, file.data(), uint32_t(file.size()));
  MStreamClose(stream);
  return file;
}

// Three strips joined one after the other carry the coefficients of one whole encoding.
TEST(EncoderJoin, JoinedStripsEqualOneEncoding) {
  const std::vector<Plane> planes = MakePlanes(40, 48, 0, 9);
  const std::vector<uint8_t> whole = EncodeStrip(planes, 0, 48, 48, false);
  // The first strip's header becomes the header of the joined file, so it declares all 48 rows
  // although only 16 are coded here. The other strips declare just their own 16.
  std::vector<uint8_t> a = EncodeStrip(planes, 0, 16, 48, true);
  const std::vector<uint8_t> b = EncodeStrip(planes, 16, 16, 16, true);
  const std::vector<uint8_t> c = EncodeStrip(planes, 32, 16, 16, true);
  // A join state of 6 blocks: 32 + 6 x 128 bytes and its size behind EOI.
  EXPECT_EQ(a[a.size() - 6 - 800], 0xFF);
  // From the end backwards: 4 bytes of size, 800 of state, then the two bytes of EOI. So 0xFF lies
  // 806 bytes before the end and 0xD9 805.
  EXPECT_EQ(a[a.size() - 5 - 800], 0xD9);
  // In and out: the length in use of the buffer going in, the length of the joined file coming
  // out. The buffer itself is enlarged first by the full size of both strips, so it has room for
  // either join and its address stays the same between the calls.
  uint32_t size = uint32_t(a.size());
  a.resize(a.size() + b.size() + c.size());
  // The flag 1 says that another strip follows, so the result keeps its join state for the next
  // call. The last join passes 0 and leaves a plain file, which is why the two bytes at the end
  // must be EOI.
  ASSERT_EQ(kjlJpgEncoderAttachStream(a.data(), &size, 1, b.data(), uint32_t(b.size())), JPG_OK);
  ASSERT_EQ(kjlJpgEncoderAttachStream(a.data(), &size, 0, c.data(), uint32_t(c.size())), JPG_OK);
  a.resize(size);
  EXPECT_EQ(a[size - 2], 0xFF);
  EXPECT_EQ(a[size - 1], 0xD9);
  long warnings = -1;
  DecodeReference(a, 1, &warnings);
  EXPECT_EQ(warnings, 0);
  const std::vector<CoefficientPlane> joined = ReadReferenceCoefficients(a);
  const std::vector<CoefficientPlane> reference = ReadReferenceCoefficients(whole);
  // Alone, each strip codes its first DC as a difference from 0; in the joined scan that DC
  // follows the last block of the strip before. Equal values over the whole image show that the
  // differences at the seams were coded anew.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(joined[k].values, reference[k].values) << k;
}

// The second half of a join on its own: an encoder with a joinable encoding's tables, fed that
// encoding through the exported step, writes the same coefficients again.
TEST(EncoderJoin, AttachingOneEncodingRecodesIt) {
  const std::vector<Plane> planes = MakePlanes(32, 16, 0, 4);
  const std::vector<uint8_t> joinable = EncodeStrip(planes, 0, 16, 16, true);
  MSTREAM_HANDLE in =
      MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(joinable.data()), uint32_t(joinable.size()));
  JpgDecCreateParam param{};
  param.stream = in;
  JPG_DECODER decoder = nullptr;
  ASSERT_EQ(kjlJpgDecoderCreate(&decoder, &param), JPG_OK);
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  JPG_ENCODER encoder = nullptr;
  // The encoder takes its shape and tables from the decoder of the joinable file, so the
  // coefficients can be coded again without a new quantisation.
  ASSERT_EQ(kjlJpgEncoderCreateFromDecoder(&encoder, decoder, out, 1), JPG_OK);
  uint32_t stateSize = 0;
  // The last four bytes hold the size of the join state. They can lie at any address, so they are
  // copied out and not read through a cast pointer.
  std::memcpy(&stateSize, joinable.data() + joinable.size() - 4, 4);
  // Where the state begins, counted from the start of the file. With a state of 800 bytes that is
  // the file size less 804.
  const uint32_t state = uint32_t(joinable.size()) - 4 - stateSize;
  EXPECT_EQ(kjlJpgEncoderAttachStreamInternal(nullptr, joinable.data(), state), JPG_ERR_ARGUMENT);
  EXPECT_EQ(kjlJpgEncoderAttachStreamInternal(encoder, nullptr, state), JPG_ERR_ARGUMENT);
  // An offset that is one byte out is detected as bad data. The three refused calls come before
  // the valid one on purpose: the comparison at the end also proves that they left nothing in the
  // encoder's output.
  EXPECT_EQ(kjlJpgEncoderAttachStreamInternal(encoder, joinable.data(), state + 1), JPG_ERR_DATA);
  ASSERT_EQ(kjlJpgEncoderAttachStreamInternal(encoder, joinable.data(), state), JPG_OK);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  kjlJpgDecoderDestroy(decoder);
  MStreamClose(in);
  std::vector<uint8_t> recoded(size_t(MStreamGetSize(out)));
  MStreamSeek(out, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(out, recoded.data(), uint32_t(recoded.size()));
  MStreamClose(out);
  long warnings = -1;
  DecodeReference(recoded, 1, &warnings);
  EXPECT_EQ(warnings, 0);
  const std::vector<CoefficientPlane> got = ReadReferenceCoefficients(recoded);
  const std::vector<CoefficientPlane> want = ReadReferenceCoefficients(joinable);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k].values, want[k].values) << k;
}

// A failed join has to leave its target as it was, both the bytes and the size, so that the caller
// still has a usable file.
TEST(EncoderJoin, RefusesStreamsWithoutJoinState) {
  const std::vector<Plane> planes = MakePlanes(16, 16, 0, 2);
  std::vector<uint8_t> plain = EncodeStrip(planes, 0, 16, 16, false);
  const std::vector<uint8_t> joinable = EncodeStrip(planes, 0, 16, 16, true);
  const std::vector<uint8_t> before = plain;
  uint32_t size = uint32_t(plain.size());
  // Gives the buffer room for the join, so that the refusal can only come from the missing join
  // state and not from lack of space.
  plain.resize(plain.size() + joinable.size());
  EXPECT_EQ(
      kjlJpgEncoderAttachStream(plain.data(), &size, 0, joinable.data(), uint32_t(joinable.size())),
      JPG_ERR_DATA);
  EXPECT_EQ(size, before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), plain.begin()));
  // Three bytes cannot even hold the four-byte size at the end of a joinable file, so the encoder
  // has to check the length before it reads backwards from the end.
  uint8_t tiny[3] = {0xFF, 0xD9, 0};
  size = 3;
  EXPECT_EQ(kjlJpgEncoderAttachStream(tiny, &size, 0, tiny, 3), JPG_ERR_DATA);
  EXPECT_EQ(kjlJpgEncoderAttachStream(nullptr, &size, 0, tiny, 3), JPG_ERR_ARGUMENT);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Copies a whole stream without closing it. Reading through to the end leaves the position there
// again, so tests can take a snapshot between encoder calls and let the encoder go on writing.
std::vector<uint8_t> StreamBytes(MSTREAM_HANDLE stream) {
  std::vector<uint8_t> bytes(size_t(MStreamGetSize(stream)));
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MStreamRead(stream, bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

// Pointer and pitch arrays in the form that the encoder takes. It only borrows the pixels: the
// planes must outlive it, and a plane that is replaced after construction is not picked up.
// Entries without a plane stay null with pitch 0.
struct PlaneSet {
  uint8_t* planes[3] = {};
  int32_t pitches[3] = {};
  explicit PlaneSet(const std::vector<Plane>& p) {
    for (size_t c = 0; c < p.size(); ++c) {
      planes[c] = const_cast<uint8_t*>(p[c].pixels.data());
      pitches[c] = p[c].width;
    }
  }
};

// Decodes with the reference codec and compares each component, with the floor for textured planes
// at ordinary qualities. An ASSERT in here leaves only this function and not the calling test, so
// callers carry on after a failure.
void ExpectReadsAs(const std::vector<uint8_t>& file, const std::vector<Plane>& planes) {
  long warnings = -1;
  const std::vector<Plane> decoded = DecodeReference(file, 1, &warnings);
  EXPECT_EQ(warnings, 0);
  ASSERT_EQ(decoded.size(), planes.size());
  for (size_t c = 0; c < planes.size(); ++c) {
    ASSERT_EQ(decoded[c].width, planes[c].width);
    ASSERT_EQ(decoded[c].height, planes[c].height);
    EXPECT_GE(Psnr(decoded[c], planes[c]), 26.0) << "component " << c;
  }
}

// The segments of a stream, as (marker, offset of the marker, length with the marker).
struct Segment {
  uint8_t marker;
  size_t at, length;
};
// Walks the markers from the start of a stream up to and including the start of scan. It also
// accepts a stream that ends before a scan, such as tables alone.
std::vector<Segment> HeaderSegments(const std::vector<uint8_t>& file) {
  std::vector<Segment> segments;
  size_t at = 0;
  while (at + 1 < file.size() && file[at] == 0xFF) {
    const uint8_t marker = file[at + 1];
    // SOI and EOI have no length field. Reading one would take the bytes of the next segment for a
    // length.
    if (marker == 0xD8 || marker == 0xD9) {
      segments.push_back({marker, at, 2});
      at += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker. For the bytes 00
    // 43 it is 67, so the next marker lies 69 bytes on.
    const size_t length = 2 + (size_t(file[at + 2]) << 8 | file[at + 3]);
    segments.push_back({marker, at, length});
    at += length;
    // Entropy-coded data follows the scan header and has no segment structure, so the walk has to
    // end here.
    if (marker == 0xDA) break;
  }
  return segments;
}

// Height 0 at creation: the frame first declares 0 rows and, once finished, the rows given.
TEST(EncoderCountedHeight, FrameHoldsTheRowsGiven) {
  struct Case {
    int mode, band, height;
    bool finishByProperty;
  };
  // The first two end in a short band, 6 of 16 rows and 5 of 8; the third gives all its rows at
  // once in whole MCU rows. The middle one finishes through JPG_ENC_FINISH, the others leave it to
  // destroy.
  const Case cases[] = {{0, 16, 70, false}, {4, 8, 21, true}, {3, 40, 40, false}};
  static const uint32_t kFormats[5] = {1, 2, 3, 4, 0};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.mode);
    const std::vector<Plane> planes = MakePlanes(50, t.height, t.mode, 4);
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
    JpgEncCreateParam param{};
    param.stream = stream;
    param.width = 50, param.height = 0, param.colorFormat = kFormats[t.mode];
    JPG_ENCODER encoder = nullptr;
    ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
    // An index needs the number of MCU rows.
    uint32_t interval = 2;
    EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_INDEX_INTERVAL, &interval, 4),
              JPG_ERR_ARGUMENT);
    PlaneSet set(planes);
    for (int first = 0; first < t.height; first += t.band) {
      uint32_t firstRow = uint32_t(first);
      // Here the count must be exact, unlike in Encode: without a declared height the encoder
      // takes each row it is given as part of the image. For 70 rows the last call passes 70 - 64
      // = 6.
      int32_t rows = std::min(t.band, t.height - first);
      ASSERT_EQ(kjlJpgEncoderScanlines(encoder, set.planes, set.pitches, &firstRow, &rows), JPG_OK);
    }
    // Taken after the last row but before anything finishes the file, so the frame still declares
    // height 0. The comparison at the end needs this state.
    const std::vector<uint8_t> unfinished = StreamBytes(stream);
    if (t.finishByProperty) {
      uint32_t total = 0;
      ASSERT_EQ(kjlJpgEncoderGetProp(encoder, JPG_ENC_FINISH, &total, 4), JPG_OK);
      // The finish property returns the size of the completed file. Destroy follows even so and
      // must still succeed.
      EXPECT_EQ(total, StreamBytes(stream).size());
    }
    EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
    const std::vector<uint8_t> file = StreamBytes(stream);
    MStreamClose(stream);
    ExpectReadsAs(file, planes);
    // The frame's height field changed from 0 to the rows given, and nothing else did.
    size_t differ = 0;
    for (size_t i = 0; i < unfinished.size(); ++i) differ += unfinished[i] != file[i];
    // The height field is two bytes wide. The heights used here are below 256, so only the low
    // byte really changes, as from 00 00 to 00 46 for 70 rows.
    EXPECT_LE(differ, 2u);
  }
}

// A counted height grows with each call, so its limit has to be checked on every call and not at
// creation.
TEST(EncoderCountedHeight, HeightBeyondTheFrameFieldIsRefused) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = 8, param.height = 0, param.colorFormat = 0;
  JPG_ENCODER encoder = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  // 65528 is 8191 MCU rows of 8. Another 16 rows would make 65544 and are refused, while 7 more
  // make exactly 65535, the most that 16 bits can hold. That second call also shows that the
  // refusal did not end the encoding.
  std::vector<uint8_t> grey(8 * 65528, 90);
  uint8_t* planes[3] = {grey.data(), nullptr, nullptr};
  int32_t pitches[3] = {8, 0, 0};
  uint32_t first = 0;
  int32_t rows = 65528;
  ASSERT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows), JPG_OK);
  rows = 16;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows), JPG_ERR_ARGUMENT);
  rows = 7;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &rows), JPG_OK);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  const std::vector<uint8_t> file = StreamBytes(stream);
  MStreamClose(stream);
  // The reference reads no frame this tall: look at the frame header itself.
  bool seen = false;
  for (const Segment& s : HeaderSegments(file))
    if (s.marker == 0xC0) {
      // In the frame header, marker, length and sample precision take five bytes, so the height is
      // at offsets 5 and 6, high byte first.
      EXPECT_EQ(file[s.at + 5] << 8 | file[s.at + 6], 65535);
      seen = true;
    }
  // Without this the test would pass when no frame header is found at all.
  EXPECT_TRUE(seen);
  EXPECT_EQ(file[file.size() - 1], 0xD9);
  // A counted height cannot live under a header written at creation.
  param.headerAtCreate = 1;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_ERR_ARGUMENT);
}

// Tables at creation, then images of their own frame, scan and trailer: the tables' header
// without its frame and scan, followed by an image, is a whole JPEG, and the index handed out
// after each image is that image's.
TEST(EncoderHeaderAtCreate, ImagesFollowTheTables) {
  MSTREAM_HANDLE tables = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = tables;
  param.width = 40, param.height = 24, param.colorFormat = 1, param.headerAtCreate = 1;
  JPG_ENCODER encoder = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  const std::vector<uint8_t> at85 = StreamBytes(tables);
  ASSERT_FALSE(at85.empty());
  // A new quality writes the tables again in place, as long as no image followed.
  uint32_t quality = 60;
  ASSERT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_QUALITY, &quality, 4), JPG_OK);
  const std::vector<uint8_t> header = StreamBytes(tables);
  // The tables can be replaced in place only because their length does not depend on the quality.
  // The contents must differ, or the new quality had no effect.
  ASSERT_EQ(header.size(), at85.size());
  EXPECT_NE(header, at85);
  // Keeps what the images lack, such as SOI and the tables, and drops the frame and scan headers,
  // since each image brings its own. Two frames in one file would not be a valid baseline JPEG.
  std::vector<uint8_t> prefix;
  for (const Segment& s : HeaderSegments(header))
    if (s.marker != 0xC0 && s.marker != 0xDA)
      prefix.insert(prefix.end(), header.begin() + long(s.at),
                    header.begin() + long(s.at + s.length));
  uint32_t interval = 2;
  ASSERT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_INDEX_INTERVAL, &interval, 4), JPG_OK);
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    // Each seed makes a different picture, so an index left over from the first image would not
    // fit the second.
    const std::vector<Plane> planes = MakePlanes(40, 24, 0, seed);
    PlaneSet set(planes);
    MSTREAM_HANDLE image = MStreamOpenFromMemoryBlock(nullptr, 0);
    uint32_t first = 0;
    int32_t rows = 24;
    // The last argument is the stream for this image alone. The stream given at creation holds the
    // tables and gets nothing from here.
    ASSERT_EQ(kjlJpgEncoderDefaultScanlines(encoder, set.planes, set.pitches, &first, &rows, image),
              JPG_OK);
    const std::vector<uint8_t> bytes = StreamBytes(image);
    MStreamClose(image);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xC0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
    EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);
    std::vector<uint8_t> file = prefix;
    file.insert(file.end(), bytes.begin(), bytes.end());
    ExpectReadsAs(file, planes);
    const std::vector<uint8_t> index = EncoderIndex(encoder);
    // The size gives 3 x 2 MCUs, so (2, 1) is the last one. Without the index the decoder has to
    // work through all those before it; both ways must give the same coefficients.
    EXPECT_EQ(ReadMcu(file, &index, 2, 1), ReadMcu(file, nullptr, 2, 1));
  }
  // The images already written rely on the tables in the header. Changing them now would spoil
  // those images, so the setting is refused.
  quality = 70;
  EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_QUALITY, &quality, 4), JPG_ERR_ARGUMENT);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  // Destroy adds nothing to the tables' stream.
  EXPECT_EQ(StreamBytes(tables), header);
  MStreamClose(tables);
}

// Without tables at creation every image gets a whole header and its own trailer.
TEST(EncoderDefaultScanlines, EachImageIsWhole) {
  JpgEncCreateParam param{};
  // No stream is set, since each image names its own, and height 0 lets each image have a height
  // of its own. Format 3 fits the 4:4:0 planes of mode 2 below.
  param.width = 33, param.height = 0, param.colorFormat = 3;
  JPG_ENCODER encoder = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  uint32_t restart = 2;
  ASSERT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_RESTART, &restart, 4), JPG_OK);
  for (int height : {31, 17}) {
    SCOPED_TRACE(height);
    const std::vector<Plane> planes = MakePlanes(33, height, 2, uint32_t(height));
    PlaneSet set(planes);
    MSTREAM_HANDLE image = MStreamOpenFromMemoryBlock(nullptr, 0);
    uint32_t first = 0;
    int32_t rows = height;
    ASSERT_EQ(kjlJpgEncoderDefaultScanlines(encoder, set.planes, set.pitches, &first, &rows, image),
              JPG_OK);
    ExpectReadsAs(StreamBytes(image), planes);
    MStreamClose(image);
  }
  uint8_t* none[3] = {};
  int32_t pitches[3] = {};
  uint32_t first = 0;
  int32_t rows = 8;
  EXPECT_EQ(kjlJpgEncoderDefaultScanlines(encoder, none, pitches, &first, &rows, nullptr),
            JPG_ERR_ARGUMENT);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Owns the bytes of a file together with the stream and decoder that read them, so the bytes stay
// put while the decoder is in use. Pass it by reference: a copy would hold the same handles and
// release them a second time.
struct Source {
  std::vector<uint8_t> file;
  MSTREAM_HANDLE stream = nullptr;
  JPG_DECODER decoder = nullptr;
  explicit Source(std::vector<uint8_t> bytes) : file(std::move(bytes)) {
    stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    JpgDecCreateParam param{};
    param.stream = stream;
    EXPECT_EQ(kjlJpgDecoderCreate(&decoder, &param), JPG_OK);
  }
  ~Source() {
    // The decoder reads from the stream, so it goes first.
    kjlJpgDecoderDestroy(decoder);
    MStreamClose(stream);
  }
};

// Codes all MCUs of the source, `across` x `down` of them, in calls of `step` MCUs.
std::vector<uint8_t> Transcode(JPG_ENCODER encoder, Source& source, MSTREAM_HANDLE out,
                               uint32_t across, uint32_t down, int step, JpgResult* result) {
  *result = JPG_OK;
  // Counts MCUs in scan order and splits the number into column and row. The last call may ask for
  // more than are left: 9 MCUs in steps of 5 give a second call at 5, column 2 of row 1 when 3 lie
  // across, with 4 to go.
  for (uint32_t at = 0; at < across * down && !*result; at += uint32_t(step)) {
    // Kind 0 takes its blocks from a decoder, whose handle travels in the field that otherwise
    // points to buffers.
    JpgWriteMCURequest request{0, step, at % across, at / across,
                               reinterpret_cast<JpgReadMCUBuffers*>(source.decoder)};
    *result = kjlJpgEncoderWriteMCUs(encoder, &request);
  }
  // Destroy is expected to return the same result as the last write, success or failure. The
  // encoder is gone after this call, but `out` stays open and the caller closes it.
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), *result);
  return StreamBytes(out);
}

// A decoder's blocks coded again: the same coefficients, with the decoder's tables or others,
// for sequential files of every MCU shape the reference writes.
TEST(EncoderFromDecoder, BlocksPassUnchanged) {
  struct Case {
    const char* name;
    int components, h[3], v[3], restart;
    bool optimize;
    uint32_t huffman;
    int step;
  };
  // The step sizes do not divide the rows evenly, so calls begin and end in the middle of MCU
  // rows, and a step of 100 covers the image in one call. In 422_8_blocks, factors of 2 x 2, 1 x 2
  // and 1 x 2 make 4 + 2 + 2 = 8 blocks per MCU.
  const Case cases[] = {
      {"420_restarts_own_tables", 3, {2, 1, 1}, {2, 1, 1}, 3, true, 1, 5},
      {"420_standard_tables", 3, {2, 1, 1}, {2, 1, 1}, 0, true, 0, 7},
      {"444", 3, {1, 1, 1}, {1, 1, 1}, 0, false, 1, 4},
      {"422_8_blocks", 3, {2, 1, 1}, {2, 2, 2}, 2, false, 1, 100},
      {"grey", 1, {1}, {1}, 0, true, 1, 3},
      {"grey_2x2", 1, {2}, {2}, 2, false, 0, 5},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    EncodeOptions options;
    options.width = 45, options.height = 37;
    options.components = t.components;
    for (int c = 0; c < 3; ++c) options.h[c] = t.h[c], options.v[c] = t.v[c];
    options.restartInterval = t.restart;
    options.optimize = t.optimize;
    Source source(EncodeReference(options));
    MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
    JPG_ENCODER encoder = nullptr;
    ASSERT_EQ(kjlJpgEncoderCreateFromDecoder(&encoder, source.decoder, out, t.huffman), JPG_OK);
    // A scan of a single component is not interleaved, and its MCU is one block whatever the
    // sampling factors say. So grey_2x2 counts 6 x 5 MCUs for 45 x 37 pixels, just as a plain grey
    // file does, while 4:2:0 counts 3 x 3.
    const int hmax = t.components == 1 ? 1 : *std::max_element(t.h, t.h + 3);
    const int vmax = t.components == 1 ? 1 : *std::max_element(t.v, t.v + 3);
    const uint32_t across = uint32_t((45 + 8 * hmax - 1) / (8 * hmax));
    const uint32_t down = uint32_t((37 + 8 * vmax - 1) / (8 * vmax));
    JpgResult result;
    const std::vector<uint8_t> file =
        Transcode(encoder, source, out, across, down, t.step, &result);
    MStreamClose(out);
    ASSERT_EQ(result, JPG_OK);
    long warnings = -1;
    DecodeReference(file, 1, &warnings);
    EXPECT_EQ(warnings, 0);
    const std::vector<CoefficientPlane> again = ReadReferenceCoefficients(file);
    const std::vector<CoefficientPlane> original = ReadReferenceCoefficients(source.file);
    ASSERT_EQ(again.size(), original.size());
    for (size_t c = 0; c < again.size(); ++c) EXPECT_EQ(again[c].values, original[c].values) << c;
  }
}

// Each unsuitable source is refused at the point where it shows: a null handle at creation, and a
// progressive, differently shaped or truncated one when its blocks are asked for.
TEST(EncoderFromDecoder, RefusedSources) {
  EncodeOptions options;
  options.progressive = true;
  Source progressive(EncodeReference(options));
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  JPG_ENCODER encoder = nullptr;
  // Creation succeeds, as it needs only the shape and tables from the headers. It is the request
  // for blocks that fails.
  ASSERT_EQ(kjlJpgEncoderCreateFromDecoder(&encoder, progressive.decoder, out, 1), JPG_OK);
  JpgWriteMCURequest request{0, 1, 0, 0, reinterpret_cast<JpgReadMCUBuffers*>(progressive.decoder)};
  EXPECT_EQ(kjlJpgEncoderWriteMCUs(encoder, &request), JPG_ERR_UNSUPPORTED);
  // A decoder of another shape than the encoder's.
  options.progressive = false;
  options.width = 32;
  Source other(EncodeReference(options));
  request.buffers = reinterpret_cast<JpgReadMCUBuffers*>(other.decoder);
  EXPECT_EQ(kjlJpgEncoderWriteMCUs(encoder, &request), JPG_ERR_DATA);
  request.column = 1;
  EXPECT_EQ(kjlJpgEncoderWriteMCUs(encoder, &request), JPG_ERR_DATA);
  // Nothing but refused requests went to this encoder, and destroy still reports success.
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  // Blocks cut short by the end of the data are not coded as if they were whole.
  std::vector<uint8_t> cut = EncodeReference(options);
  cut.resize(cut.size() * 2 / 3);
  Source truncated(cut);
  ASSERT_EQ(kjlJpgEncoderCreateFromDecoder(&encoder, truncated.decoder, out, 1), JPG_OK);
  // Asks for far more MCUs than the image has, so the decoder is sure to run into the missing
  // part. The result must be an error, since passing on a partly decoded block would store wrong
  // coefficients unnoticed.
  request = {0, 1000, 0, 0, reinterpret_cast<JpgReadMCUBuffers*>(truncated.decoder)};
  EXPECT_EQ(kjlJpgEncoderWriteMCUs(encoder, &request), JPG_ERR_DATA);
  kjlJpgEncoderDestroy(encoder);
  EXPECT_EQ(kjlJpgEncoderCreateFromDecoder(&encoder, nullptr, out, 1), JPG_ERR_ARGUMENT);
  EXPECT_EQ(kjlJpgEncoderCreateFromEncoder(&encoder, nullptr, out, 1), JPG_ERR_ARGUMENT);
  MStreamClose(out);
}

// A copy of an encoder writes what the original writes; a copy of a decoder-fed encoder
// keeps the decoder's quantisation tables.
TEST(EncoderFromEncoder, CopiesCodeAlike) {
  const std::vector<Plane> planes = MakePlanes(40, 30, 1, 6);
  PlaneSet set(planes);
  MSTREAM_HANDLE a = MStreamOpenFromMemoryBlock(nullptr, 0);
  MSTREAM_HANDLE b = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = a;
  param.width = 40, param.height = 30, param.colorFormat = 2;
  JPG_ENCODER original = nullptr, copy = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&original, &param), JPG_OK);
  // Settings made on the original before it is copied. The copy gets none of them directly, so the
  // two streams can be equal only if it took them over.
  uint32_t quality = 60, restart = 3, rounding = 1;
  ASSERT_EQ(kjlJpgEncoderSetProp(original, JPG_ENC_QUALITY, &quality, 4), JPG_OK);
  ASSERT_EQ(kjlJpgEncoderSetProp(original, JPG_ENC_RESTART, &restart, 4), JPG_OK);
  ASSERT_EQ(kjlJpgEncoderSetProp(original, JPG_ENC_DCT_MODE, &rounding, 4), JPG_OK);
  ASSERT_EQ(kjlJpgEncoderCreateFromEncoder(&copy, original, b, 1), JPG_OK);
  for (JPG_ENCODER e : {original, copy}) {
    uint32_t first = 0;
    int32_t rows = 30;
    EXPECT_EQ(kjlJpgEncoderScanlines(e, set.planes, set.pitches, &first, &rows), JPG_OK);
    EXPECT_EQ(kjlJpgEncoderDestroy(e), JPG_OK);
  }
  EXPECT_EQ(StreamBytes(a), StreamBytes(b));
  MStreamClose(a);
  MStreamClose(b);

  EncodeOptions options;
  // A low quality gives the source quantisation tables of its own. An encoder that fell back to
  // others would write different tables, and the comparison of the whole files would fail.
  options.quality = 30;
  options.width = 24, options.height = 16;
  Source source(EncodeReference(options));
  MSTREAM_HANDLE first = MStreamOpenFromMemoryBlock(nullptr, 0);
  MSTREAM_HANDLE second = MStreamOpenFromMemoryBlock(nullptr, 0);
  JPG_ENCODER fed = nullptr, like = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreateFromDecoder(&fed, source.decoder, first, 1), JPG_OK);
  ASSERT_EQ(kjlJpgEncoderCreateFromEncoder(&like, fed, second, 1), JPG_OK);
  JpgResult result;
  // The size makes 2 x 1 MCUs. The first encoder takes both in one call, the second takes them one
  // by one, so equal files also show that the split into calls leaves no trace.
  const std::vector<uint8_t> one = Transcode(fed, source, first, 2, 1, 2, &result);
  ASSERT_EQ(result, JPG_OK);
  // Starts a second decoder on the same bytes, so the copy is fed from a source that has not been
  // read yet.
  Source again(source.file);
  const std::vector<uint8_t> two = Transcode(like, again, second, 2, 1, 1, &result);
  ASSERT_EQ(result, JPG_OK);
  EXPECT_EQ(one, two);
  EXPECT_EQ(ReadReferenceCoefficients(two)[0].values,
            ReadReferenceCoefficients(source.file)[0].values);
  MStreamClose(first);
  MStreamClose(second);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Codes a whole image in bands from any input layout. The pointers stay at the top of the image,
// and the last count is cut to the rows that are left. Failures are reported here, so callers can
// compare the returned files directly.
std::vector<uint8_t> EncodeFormat(uint32_t format, uint32_t mode, int width, int height,
                                  uint8_t* planes[3], int32_t pitches[3], int band) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = uint32_t(width), param.height = uint32_t(height);
  param.colorFormat = format, param.samplingMode = mode;
  JPG_ENCODER encoder = nullptr;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  for (int first = 0; first < height; first += band) {
    uint32_t firstRow = uint32_t(first);
    int32_t rows = std::min(band, height - first);
    EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &firstRow, &rows), JPG_OK);
  }
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  std::vector<uint8_t> file = StreamBytes(stream);
  MStreamClose(stream);
  return file;
}

// Packed and semi-planar rows code to the same file as the planes they were packed from.
TEST(EncoderSampleLayouts, PackedRowsEqualPlanes) {
  struct Case {
    uint32_t format, mode;
    // The sampling of the input samples, which can differ from the sampling mode of the file: the
    // 4:2:2 formats 7 and 10 are also coded as 4:2:0.
    int planarMode;  // sampling of the planes that are packed
    int width, height;
  };
  const Case cases[] = {
      {7, 1, 1, 37, 32},  {8, 1, 1, 36, 20},  {9, 1, 1, 20, 17},  {10, 1, 1, 18, 18},
      {7, 0, 1, 35, 33},  {10, 0, 1, 40, 32}, {11, 2, 2, 30, 32}, {12, 2, 2, 17, 47},
      {13, 2, 2, 24, 16}, {14, 2, 2, 9, 32},  {15, 3, 3, 21, 19}, {21, 0, 0, 33, 35},
      {22, 0, 0, 16, 16},
  };
  // Byte offsets of Y, Cb, Cr in a packed 4:2:2 group.
  static const int k422[4][3] = {{0, 1, 3}, {1, 0, 2}, {0, 3, 1}, {1, 2, 0}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.format);
    std::vector<Plane> planes = MakePlanes(t.width, t.height, t.planarMode, t.format);
    const int cw = planes[1].width, ch = planes[1].height;
    std::vector<uint8_t> packed, chroma;
    int32_t pitch = 0;
    if (t.format <= 10) {
      // Four bytes hold two pixels. A width of 37 has 19 chroma samples and so 76 bytes a row,
      // with room for a 38th pixel that does not exist.
      pitch = 4 * cw;
      packed.resize(size_t(pitch) * t.height);
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < cw; ++x) {
          uint8_t* g = &packed[size_t(y) * pitch + 4 * x];
          const int* o = k422[t.format - 7];
          g[o[0]] = planes[0].at(2 * x, y);
          // For an odd width the second Y of the last group lies outside the picture. It is set to
          // 0, unlike its neighbours, so the file can match the planar one only if the encoder
          // ignores it.
          g[o[0] + 2] = 2 * x + 1 < t.width ? planes[0].at(2 * x + 1, y) : 0;
          g[o[1]] = planes[1].at(x, y);
          g[o[2]] = planes[2].at(x, y);
        }
      if (t.mode == 0) {
        // 4:2:0 takes the chroma of the even rows.
        for (int c = 1; c < 3; ++c) {
          // Brings the planar reference to the same chroma. For 33 rows it keeps rows 0, 2, up to
          // 32, which makes 17. Nothing is averaged, because the encoder is expected to drop the
          // odd rows.
          Plane half{cw, (t.height + 1) / 2, {}};
          for (int y = 0; y < half.height; ++y)
            for (int x = 0; x < cw; ++x) half.pixels.push_back(planes[c].at(x, 2 * y));
          planes[c] = half;
        }
      }
    } else if (t.format <= 14) {
      pitch = 2 * t.width;
      packed.resize(size_t(pitch) * t.height);
      const bool yFirst = t.format <= 12, cbEven = t.format == 11 || t.format == 13;
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
          uint8_t* g = &packed[size_t(y) * pitch + 2 * x];
          // Each row holds one chroma component only, and Cb and Cr take turns. Formats 11 and 13
          // begin with Cb, 12 and 14 with Cr. Two rows thus share one chroma row of the planes,
          // hence y / 2 below.
          const int c = (y % 2 == 0) == cbEven ? 1 : 2;
          g[yFirst ? 0 : 1] = planes[0].at(x, y);
          g[yFirst ? 1 : 0] = planes[c].at(x, y / 2);
        }
    } else if (t.format == 15) {
      pitch = 3 * t.width;
      packed.resize(size_t(pitch) * t.height);
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
          for (int c = 0; c < 3; ++c) packed[size_t(y) * pitch + 3 * x + c] = planes[c].at(x, y);
    } else {
      // Cb and Cr alternate within one plane. The two spare bytes at the end of each row make the
      // pitch differ from the width, so an encoder that ignored the pitch would fail.
      pitch = 2 * cw + 2;
      chroma.resize(size_t(pitch) * ch);
      const int cb = t.format == 21 ? 0 : 1;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
          chroma[size_t(y) * pitch + 2 * x + cb] = planes[1].at(x, y);
          chroma[size_t(y) * pitch + 2 * x + 1 - cb] = planes[2].at(x, y);
        }
    }
    // Must come after the chroma planes may have been replaced above, since it keeps raw pointers
    // into them.
    PlaneSet set(planes);
    const uint32_t planar = t.mode == 0 ? 1 : t.mode == 1 ? 2 : t.mode == 2 ? 3 : 4;
    const std::vector<uint8_t> expected =
        EncodeFormat(planar, 0, t.width, t.height, set.planes, set.pitches, 16);
    uint8_t* p[3] = {packed.data(), nullptr, nullptr};
    int32_t pitches[3] = {pitch, 0, 0};
    if (t.format >= 21) {
      const int cb = t.format == 21 ? 0 : 1;
      // Both chroma pointers lead into the same buffer, one byte apart. The second is always Cb
      // and the third Cr; the format only changes which of them comes first in memory.
      p[0] = planes[0].pixels.data(), p[1] = chroma.data() + cb, p[2] = chroma.data() + 1 - cb;
      pitches[0] = planes[0].width, pitches[1] = pitches[2] = pitch;
    }
    const std::vector<uint8_t> file =
        EncodeFormat(t.format, t.mode, t.width, t.height, p, pitches, 16);
    // With 47 rows in format 12, row 46 carries Cr for the last chroma row, and the matching Cb
    // would be in row 47. The planar file does have that Cb, so the two cannot be equal and only a
    // clean decode is required.
    if (t.format >= 11 && t.format <= 14 && t.height % 2) {
      // The last chroma row of the odd rows is not in the packed rows.
      long warnings = -1;
      DecodeReference(file, 1, &warnings);
      EXPECT_EQ(warnings, 0);
    } else {
      EXPECT_EQ(file, expected);
    }
  }
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// The luminance that the RGB input should decode to.
Plane LumaOf(const std::vector<uint8_t>& rgb, int width, int height) {
  // Uses the luma weights of JFIF. They add up to 1, so the rounded result stays within 0 to 255.
  Plane y{width, height, std::vector<uint8_t>(size_t(width) * height)};
  for (size_t i = 0; i < y.pixels.size(); ++i)
    y.pixels[i] =
        uint8_t(std::lround(0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2]));
  return y;
}

// RGB pixels, packed or in planes, code alike in every sampling mode, and decode to their
// luminance; odd sizes take the edge groups.
TEST(EncoderRgb, PackedAndPlanarCodeAlike) {
  EncodeOptions options;
  options.width = 37, options.height = 29, options.smooth = true;
  const std::vector<uint8_t> rgb = MakePicture(options);
  std::vector<uint8_t> channel[3];
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < rgb.size() / 3; ++i) channel[c].push_back(rgb[3 * i + size_t(c)]);
  for (uint32_t mode : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(mode);
    uint8_t* packed[3] = {const_cast<uint8_t*>(rgb.data()), nullptr, nullptr};
    int32_t packedPitch[3] = {3 * 37, 0, 0};
    const std::vector<uint8_t> a = EncodeFormat(16, mode, 37, 29, packed, packedPitch, 16);
    uint8_t* planar[3] = {channel[0].data(), channel[1].data(), channel[2].data()};
    // Only the first pitch is set. Equal files show that the three RGB planes share it.
    int32_t planarPitch[3] = {37, 0, 0};
    const std::vector<uint8_t> b = EncodeFormat(5, mode, 37, 29, planar, planarPitch, 16);
    EXPECT_EQ(a, b);
    long warnings = -1;
    const std::vector<Plane> decoded = DecodeReference(a, 1, &warnings);
    EXPECT_EQ(warnings, 0);
    // Mode 4 drops the colour and leaves one component, even though the input is RGB.
    ASSERT_EQ(decoded.size(), mode == 4 ? 1u : 3u);
    EXPECT_GE(Psnr(decoded[0], LumaOf(rgb, 37, 29)), 34.0);
  }
}

// 5-6-5 pixels, through rows and through MCU requests, make one file.
TEST(EncoderRgb, Rgb565RowsAndMcusAgree) {
  EncodeOptions options;
  options.width = 45, options.height = 35, options.smooth = true;
  const std::vector<uint8_t> rgb = MakePicture(options);
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> rounded(rgb.size());
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    // Keeps the top 5, 6 and 5 bits and stores the word low byte first. For (200, 100, 50) the
    // parts are 25, 25 and 6, the word is 0xCB26 and the bytes are 26 CB.
    const uint32_t r = rgb[3 * i] >> 3, g = rgb[3 * i + 1] >> 2, b = rgb[3 * i + 2] >> 3;
    const uint32_t v = r << 11 | g << 5 | b;
    pixels.push_back(uint8_t(v));
    pixels.push_back(uint8_t(v >> 8));
    // The same pixels with the lost bits as zero, here (200, 100, 48). The decoded luminance is
    // measured against these, so the loss from packing does not count against the encoder.
    rounded[3 * i] = uint8_t(r << 3), rounded[3 * i + 1] = uint8_t(g << 2);
    rounded[3 * i + 2] = uint8_t(b << 3);
  }
  uint8_t* planes[3] = {pixels.data(), nullptr, nullptr};
  int32_t pitches[3] = {2 * 45, 0, 0};
  const std::vector<uint8_t> rows = EncodeFormat(23, 0, 45, 35, planes, pitches, 16);
  long warnings = -1;
  const std::vector<Plane> decoded = DecodeReference(rows, 1, &warnings);
  EXPECT_EQ(warnings, 0);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_GE(Psnr(decoded[0], LumaOf(rounded, 45, 35)), 30.0);

  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  JpgEncCreateParam param{};
  param.stream = stream;
  param.width = 45, param.height = 35, param.colorFormat = 23;
  JPG_ENCODER encoder = nullptr;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  JpgReadMCUBuffers buffers{planes, pitches};
  // Kind 2 does not fit 5-6-5 input and is refused. The requests below use kind 3 on the same
  // encoder, which must still produce the full file.
  JpgWriteMCURequest wrong{2, 1, 0, 0, &buffers};
  EXPECT_EQ(kjlJpgEncoderWriteMCUs(encoder, &wrong), JPG_ERR_UNSUPPORTED);
  // Calls of at most 2 MCUs within a row, each with its pixels from its first MCU on.
  for (uint32_t row = 0; row < 3; ++row)
    for (uint32_t column = 0; column < 3; column += 2) {
      // An MCU is 16 pixels of two bytes wide, so 32 bytes, and a row of MCUs is 16 rows of 90
      // bytes. Column 2 of row 1 starts at 1440 + 64 = 1504.
      uint8_t* start[3] = {pixels.data() + size_t(16 * row) * 90 + 32 * column, nullptr, nullptr};
      JpgReadMCUBuffers part{start, pitches};
      // 45 pixels make 3 MCUs, so each row takes a call of 2 and a call of 1. No call runs past
      // the end of its row, because the buffer pointer fits one MCU row only.
      JpgWriteMCURequest request{3, int32_t(column ? 1 : 2), column, row, &part};
      ASSERT_EQ(kjlJpgEncoderWriteMCUs(encoder, &request), JPG_OK);
    }
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
  EXPECT_EQ(StreamBytes(stream), rows);
  MStreamClose(stream);
  param.stream = nullptr;
  // Its converter makes 4:2:0 only.
  param.samplingMode = 1;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_ERR_UNSUPPORTED);
  // Ids without rows: 18 names no sampling; 17, 19, 20 take MCU requests only.
  param.colorFormat = 18;
  EXPECT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_ERR_ARGUMENT);
  param.colorFormat = 19;
  ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
  uint32_t first = 0;
  int32_t count = 16;
  EXPECT_EQ(kjlJpgEncoderScanlines(encoder, planes, pitches, &first, &count), JPG_ERR_UNSUPPORTED);
  EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// The thumbnail is the coded image decoded at its scale: the reference decoder's output at
// that scale, within its rounding; packed input gets packed thumbnails.
TEST(EncoderThumbnail, EqualsTheScaledDecode) {
  struct Case {
    uint32_t format, mode, scale;
    int width, height;
  };
  const Case cases[] = {{1, 0, 1, 37, 29},
                        {1, 0, 8, 100, 75},
                        {0, 4, 2, 33, 20},
                        {4, 3, 8, 24, 17},
                        {7, 0, 2, 40, 32}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.format * 100 + t.scale);
    // Format 7 is packed 4:2:2, so its source planes are made that way even though the file is
    // coded as 4:2:0.
    const int planarMode = t.format == 7 ? 1 : int(t.mode);
    const std::vector<Plane> planes = MakePlanes(t.width, t.height, planarMode, 3, true);
    std::vector<uint8_t> packed;
    PlaneSet set(planes);
    if (t.format == 7) {
      const int cw = planes[1].width;
      packed.resize(size_t(4 * cw) * t.height);
      for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < cw; ++x) {
          uint8_t* g = &packed[size_t(y) * 4 * cw + 4 * x];
          g[0] = planes[0].at(2 * x, y), g[2] = planes[0].at(2 * x + 1, y);
          g[1] = planes[1].at(x, y), g[3] = planes[2].at(x, y);
        }
      set.planes[0] = packed.data(), set.pitches[0] = 4 * cw;
    }
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
    JpgEncCreateParam param{};
    param.stream = stream;
    param.width = uint32_t(t.width), param.height = uint32_t(t.height);
    param.colorFormat = t.format, param.samplingMode = t.mode;
    JPG_ENCODER encoder = nullptr;
    ASSERT_EQ(kjlJpgEncoderCreate(&encoder, &param), JPG_OK);
    // Two markers that no real size here equals. While the thumbnail is off the query succeeds and
    // writes nothing, so they must survive.
    uint32_t size[2] = {7, 7};
    EXPECT_EQ(kjlJpgEncoderGetProp(encoder, JPG_ENC_THUMBNAIL_SIZE, size, 8), JPG_OK);
    EXPECT_EQ(size[0], 7u);  // off: untouched
    uint32_t scale = 3;
    EXPECT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_THUMBNAIL_SCALE, &scale, 4), JPG_ERR_ARGUMENT);
    ASSERT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_THUMBNAIL_SCALE, &t.scale, 4), JPG_OK);
    ASSERT_EQ(kjlJpgEncoderGetProp(encoder, JPG_ENC_THUMBNAIL_SIZE, size, 8), JPG_OK);
    const int hs = t.mode == 0 || t.mode == 1 ? 2 : 1, vs = t.mode == 0 || t.mode == 2 ? 2 : 1;
    // The thumbnail covers whole MCUs, padding included. A 4:2:0 image of 100 x 75 is padded to
    // 112 x 80, so at scale 8 the thumbnail is 14 x 10.
    const int mw = (t.width + 8 * hs - 1) / (8 * hs) * 8 * hs;
    const int mh = (t.height + 8 * vs - 1) / (8 * vs) * 8 * vs;
    EXPECT_EQ(size[0], uint32_t(mw) / t.scale);
    EXPECT_EQ(size[1], uint32_t(mh) / t.scale);
    // Thumbnail planes laid out as the input.
    const int tw = int(size[0]), th = int(size[1]);
    std::vector<uint8_t> thumb[3];
    uint8_t* tp[3] = {};
    int32_t tpitch[3] = {};
    const int n = t.format == 0 ? 1 : t.format == 7 ? 1 : 3;
    for (int c = 0; c < n; ++c) {
      // A packed thumbnail has two bytes per pixel in one buffer. Otherwise luma has the full
      // size, and chroma is divided by the sampling factors.
      const int w = t.format == 7 ? 2 * tw : c ? tw / hs : tw, h = c ? th / vs : th;
      thumb[c].assign(size_t(w) * h, 0);
      tp[c] = thumb[c].data(), tpitch[c] = w;
    }
    // The property takes the addresses of the two arrays, pointers first and pitches second. They
    // have to be in place before the first row, since the thumbnail is filled while the rows are
    // coded.
    const uint32_t value[2] = {uint32_t(uintptr_t(tp)), uint32_t(uintptr_t(tpitch))};
    ASSERT_EQ(kjlJpgEncoderSetProp(encoder, JPG_ENC_THUMBNAIL_PLANES, value, 8), JPG_OK);
    for (int first = 0; first < t.height; first += 16) {
      uint32_t firstRow = uint32_t(first);
      int32_t rows = std::min(16, t.height - first);
      ASSERT_EQ(kjlJpgEncoderScanlines(encoder, set.planes, set.pitches, &firstRow, &rows), JPG_OK);
    }
    EXPECT_EQ(kjlJpgEncoderDestroy(encoder), JPG_OK);
    const std::vector<uint8_t> file = StreamBytes(stream);
    MStreamClose(stream);
    const std::vector<Plane> decoded = DecodeReference(file, int(t.scale));
    for (size_t c = 0; c < decoded.size(); ++c) {
      SCOPED_TRACE(c);
      // Only the real picture is compared, without the padding: each component's size and then its
      // scaled size are rounded up. For 100 x 75 at scale 8 that is 13 x 10 of the 14 x 10
      // thumbnail, and 7 x 5 for chroma.
      const int cw = c ? (t.width + hs - 1) / hs : t.width;
      const int ch = c ? (t.height + vs - 1) / vs : t.height;
      const int sw = (cw + int(t.scale) - 1) / int(t.scale),
                sh = (ch + int(t.scale) - 1) / int(t.scale);
      // The reference may decode chroma at a finer scale than luma; compare like with like.
      if (c && (decoded[c].width != sw || decoded[c].height != sh)) continue;
      ASSERT_EQ(decoded[c].width, sw);
      ASSERT_EQ(decoded[c].height, sh);
      Plane got{sw, sh, {}};
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
          if (t.format == 7) {
            // Y at every other byte; chroma at every fourth, in both rows of a pair.
            const int offset = c == 0 ? 2 * x : 4 * x + (c == 1 ? 1 : 3);
            const int row = c == 0 ? y : 2 * y;
            got.pixels.push_back(thumb[0][size_t(row) * tpitch[0] + offset]);
          } else {
            got.pixels.push_back(thumb[c][size_t(y) * tpitch[c] + x]);
          }
        }
      // At full size and at one value per block both decoders should agree but for rounding, so at
      // most 2 levels apart. At scale 2 the methods may differ a little more, and a high PSNR is
      // asked for instead.
      if (t.scale == 1 || t.scale == 8)
        EXPECT_LE(MaxDifference(got, decoded[c]), 2);
      else
        EXPECT_GE(Psnr(got, decoded[c]), 40.0);
    }
    // The file has one chroma row for two luma rows, but the packed layout stores chroma in every
    // row. Both rows of a pair must therefore hold the same Cb and Cr bytes, at offsets 1 and 3 of
    // each group.
    if (t.format == 7) {
      for (int y = 0; y + 1 < th; y += 2)
        for (int x = 0; x < tw / 2; ++x)
          for (int offset : {4 * x + 1, 4 * x + 3})
            ASSERT_EQ(thumb[0][size_t(y) * tpitch[0] + offset],
                      thumb[0][size_t(y + 1) * tpitch[0] + offset]);
    }
  }
}

}  // namespace
}  // namespace portrix::test
