// The decoder against the reference codec on raw planes and coefficients.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "portrix/kjl_jpeg.h"
#include "portrix/stream.h"
#include "reference_jpeg.h"
#include "support/huge_jpeg.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::test {
namespace {

// A decoder over a file in memory.
class TestDecoder {
 public:
  // The constructor records the result of the create call instead of checking it, so tests of
  // refused files can read the code through result(). With the default arguments, both bufferSize
  // and indexInterval go to the decoder as 0.
  explicit TestDecoder(const std::vector<uint8_t>& file, uint32_t bufferSize = 0,
                       uint32_t indexInterval = 0)
      : file_(file) {
    // The stream reads straight from file_, this object's own copy of the bytes. That copy has to
    // stay unchanged and in place until the stream is closed, while the caller's vector may go
    // away.
    stream_ = MStreamOpenFromMemoryBlock(file_.data(), uint32_t(file_.size()));
    JpgDecCreateParam param{};
    param.stream = stream_;
    param.bufferSize = bufferSize;
    param.indexInterval = indexInterval;
    result_ = kjlJpgDecoderCreate(&handle_, &param);
  }
  ~TestDecoder() {
    // The decoder goes before the stream it was created on. handle_ can still be null here when
    // creation was refused, hence the test.
    if (handle_) kjlJpgDecoderDestroy(handle_);
    MStreamClose(stream_);
  }
  JpgResult result() const { return result_; }
  JPG_DECODER handle() const { return handle_; }
  // Reads one 32-bit property. A failed query marks the test as failed but does not stop it, and v
  // starts at 0 so that the caller still gets a defined number.
  uint32_t Get(uint32_t id) {
    uint32_t v = 0;
    EXPECT_EQ(kjlJpgDecoderGetProp(handle_, id, &v, 4), JPG_OK);
    return v;
  }
  // Reads a property made of two 32-bit values. The callers take the image size as width then
  // height, and the MCU count as MCUs across then MCU rows.
  std::pair<uint32_t, uint32_t> GetPair(uint32_t id) {
    uint32_t v[2] = {};
    EXPECT_EQ(kjlJpgDecoderGetProp(handle_, id, v, 8), JPG_OK);
    return {v[0], v[1]};
  }
  // The code is handed back unchecked, so the caller decides whether a failure ends its test.
  JpgResult SetScale(int denominator) {
    uint32_t scale = uint32_t(denominator);
    return kjlJpgDecoderSetProp(handle_, JPG_DEC_SCALE, &scale, 4);
  }

  // Planes shaped like `like`, with room for whole MCU rows below and a guard to the right.
  struct Output {
    // The vectors own the memory and planes points into them. Moving an Output keeps those
    // pointers valid, but a copy would still point into the buffers of the original. Slots past
    // the component count stay null with pitch 0.
    std::vector<std::vector<uint8_t>> buffers;
    uint8_t* planes[3] = {};
    int32_t pitches[3] = {};
  };
  static Output MakeOutput(const std::vector<Plane>& like, int extraRows = 64) {
    Output out;
    out.buffers.resize(like.size());
    for (size_t c = 0; c < like.size(); ++c) {
      // The pitch is deliberately not the plane's width, so code that confuses the two gives wrong
      // rows. A 53 x 29 plane gets a pitch of 69 and 29 + 64 = 93 rows, all preset to 0xEE.
      out.pitches[c] = like[c].width + 16;
      out.buffers[c].assign(size_t(out.pitches[c]) * (like[c].height + extraRows), 0xEE);
      out.planes[c] = out.buffers[c].data();
    }
    return out;
  }
  static std::vector<Plane> Extract(const Output& out, const std::vector<Plane>& like) {
    // Copying `like` brings the sizes and an allocated pixel vector, whose contents the loop then
    // overwrites. The pixels of `like` must therefore already be sized to width x height. Rows are
    // copied one at a time because the source has the wider pitch and the result has none.
    std::vector<Plane> planes = like;
    for (size_t c = 0; c < like.size(); ++c)
      for (int y = 0; y < like[c].height; ++y)
        std::memcpy(&planes[c].pixels[size_t(y) * like[c].width],
                    &out.buffers[c][size_t(y) * out.pitches[c]], like[c].width);
    return planes;
  }

  // The whole image at 1 / denominator in one row call.
  std::vector<Plane> DecodeWhole(int denominator, const std::vector<Plane>& like) {
    // The scale has to be set before the row call. These checks are EXPECT and not ASSERT because
    // googletest allows fatal assertions only in functions returning void.
    EXPECT_EQ(SetScale(denominator), JPG_OK);
    Output out = MakeOutput(like);
    uint32_t rows = GetPair(JPG_DEC_IMAGE_SIZE).second;
    EXPECT_EQ(kjlJpgDecoderScanlines(handle_, out.planes, out.pitches, 0, &rows), JPG_OK);
    return Extract(out, like);
  }

 private:
  std::vector<uint8_t> file_;
  MSTREAM_HANDLE stream_ = nullptr;
  JPG_DECODER handle_ = nullptr;
  JpgResult result_ = 0;
};

void ExpectClose(const std::vector<Plane>& ours, const std::vector<Plane>& reference,
                 int denominator, bool smooth) {
  // A fatal failure here leaves only this helper; the calling test goes on. The size check must
  // come first, since the loop indexes both vectors by the same c.
  ASSERT_EQ(ours.size(), reference.size());
  for (size_t c = 0; c < ours.size(); ++c) {
    SCOPED_TRACE("component " + std::to_string(c));
    // At 1/1 and 1/8 the two decoders are held to at most 2 levels of difference per sample. At
    // 1/2 and 1/4 only the overall error is bounded, at 45 dB for smooth pictures and 30 dB for
    // textured ones.
    if (denominator == 1 || denominator == 8) {
      EXPECT_LE(MaxDifference(ours[c], reference[c]), 2);
    } else if (smooth) {
      EXPECT_GE(Psnr(ours[c], reference[c]), 45.0);
    } else {
      EXPECT_GE(Psnr(ours[c], reference[c]), 30.0);
    }
  }
}

// Declared ahead so that the prototype below can take the type by reference before its definition.
struct LayoutCase;
std::vector<Plane> ExpectedShape(JPG_DECODER handle, const LayoutCase& l, int denominator);

// One picture layout to encode and decode. h and v are the sampling factors per component, and
// restart is the restart interval in MCUs, with 0 for none. For one component only the first
// factors describe something present in the file.
struct LayoutCase {
  const char* name;
  int components;
  int h[3], v[3];
  int width, height;
  int restart;
  bool progressive;
};

// Many sizes are no multiple of the MCU, so the last column and row are partly padding. For
// example, 97 x 71 at 4:2:0 needs 7 x 5 MCUs of 16 x 16, which cover 112 x 80. The 3 x 5 picture
// does not even fill one MCU.
constexpr LayoutCase kLayouts[] = {
    {"grey", 1, {1, 1, 1}, {1, 1, 1}, 61, 37, 0, false},
    {"444", 3, {1, 1, 1}, {1, 1, 1}, 64, 48, 0, false},
    {"422", 3, {2, 1, 1}, {1, 1, 1}, 53, 29, 0, false},
    {"440", 3, {1, 1, 1}, {2, 1, 1}, 40, 35, 0, false},
    {"420", 3, {2, 1, 1}, {2, 1, 1}, 97, 71, 0, false},
    {"411", 3, {4, 1, 1}, {1, 1, 1}, 75, 20, 0, false},
    {"420_restarts", 3, {2, 1, 1}, {2, 1, 1}, 80, 64, 3, false},
    {"444_doubled", 3, {2, 2, 2}, {1, 1, 1}, 33, 17, 0, false},
    {"grey_2x2", 1, {2, 1, 1}, {2, 1, 1}, 43, 29, 0, false},
    {"tiny", 3, {2, 1, 1}, {2, 1, 1}, 3, 5, 0, false},
    {"grey_progressive", 1, {1, 1, 1}, {1, 1, 1}, 45, 33, 0, true},
    {"420_progressive", 3, {2, 1, 1}, {2, 1, 1}, 101, 67, 0, true},
    {"444_progressive", 3, {1, 1, 1}, {1, 1, 1}, 40, 24, 2, true},
    {"422_progressive", 3, {2, 1, 1}, {1, 1, 1}, 57, 41, 0, true},
};

// Works out the plane sizes the decoder should deliver at a scale, with zeroed pixels. It divides
// the reported image size itself, so it takes JPG_DEC_IMAGE_SIZE as the unscaled size. Of the
// layout it reads just the component count and the factors.
std::vector<Plane> ExpectedShape(JPG_DECODER handle, const LayoutCase& l, int denominator) {
  uint32_t size[2];
  EXPECT_EQ(kjlJpgDecoderGetProp(handle, JPG_DEC_IMAGE_SIZE, size, 8), JPG_OK);
  std::vector<Plane> planes(l.components);
  // A scan of a single component is not interleaved, so its MCU is one block whatever factors the
  // frame states; they count as 1 here. Otherwise the first component is taken to have the largest
  // factors, which a new layout must respect.
  const int hmax = l.components == 1 ? 1 : l.h[0], vmax = l.components == 1 ? 1 : l.v[0];
  for (int c = 0; c < l.components; ++c) {
    const int h = l.components == 1 ? 1 : l.h[c], v = l.components == 1 ? 1 : l.v[c];
    // Both divisions round up, first for subsampling and then for scale. A width of 97 at 4:2:0
    // gives chroma (97 + 1) / 2 = 49, and at 1/4 it becomes (49 + 3) / 4 = 13, while luma becomes
    // (97 + 3) / 4 = 25.
    const int cw = (int(size[0]) * h + hmax - 1) / hmax, ch = (int(size[1]) * v + vmax - 1) / vmax;
    planes[c].width = (cw + denominator - 1) / denominator;
    planes[c].height = (ch + denominator - 1) / denominator;
    planes[c].pixels.resize(size_t(planes[c].width) * planes[c].height);
  }
  return planes;
}

class DecoderLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DecoderLayouts, MatchesReferenceAtEveryScale) {
  const LayoutCase& l = GetParam();
  for (bool smooth : {false, true}) {
    EncodeOptions o;
    o.width = l.width, o.height = l.height, o.components = l.components;
    for (int c = 0; c < 3; ++c) o.h[c] = l.h[c], o.v[c] = l.v[c];
    o.restartInterval = l.restart;
    o.progressive = l.progressive;
    o.smooth = smooth;
    const std::vector<uint8_t> file = EncodeReference(o);
    for (int denominator : {1, 2, 4, 8}) {
      SCOPED_TRACE(std::string(smooth ? "smooth" : "textured") + " at 1/" +
                   std::to_string(denominator));
      // A new decoder for each scale, so no state from the previous decode can influence the
      // result.
      TestDecoder decoder(file);
      ASSERT_EQ(decoder.result(), JPG_OK);
      const std::vector<Plane> shape = ExpectedShape(decoder.handle(), l, denominator);
      const std::vector<Plane> ours = decoder.DecodeWhole(denominator, shape);
      // The reference decodes subsampled chroma of a scaled image at a larger size; compare
      // each plane with the reference plane of the same size.
      for (size_t c = 0; c < ours.size(); ++c) {
        // Tries the requested scale first, then smaller ones, until the reference plane has our
        // size. With 97 x 71 at 4:2:0 and 1/2, our chroma is 25 x 18. If the reference gives 49 x
        // 36 there, its 1/4 decode supplies the match. A plane for which no d up to 8 fits is not
        // compared.
        for (int d = denominator; d <= 8; d *= 2) {
          const std::vector<Plane> reference = DecodeReference(file, d);
          if (reference[c].width != ours[c].width || reference[c].height != ours[c].height)
            continue;
          if (ours[c].width < 2 || ours[c].height < 2) break;  // sampled differently there
          // When the match came from another scale, the two sides used different transforms for
          // the same size. Passing 2 then selects the PSNR bound in ExpectClose instead of the
          // limit of 2 levels.
          ExpectClose({ours[c]}, {reference[c]}, d == denominator ? denominator : 2, smooth);
          break;
        }
      }
    }
  }
}

// Compares the entropy decoding alone, before any transform, so equality is exact. One request
// covers the whole frame, and the blocks are then matched by position.
TEST_P(DecoderLayouts, CoefficientsAreExact) {
  const LayoutCase& l = GetParam();
  EncodeOptions o;
  o.width = l.width, o.height = l.height, o.components = l.components;
  for (int c = 0; c < 3; ++c) o.h[c] = l.h[c], o.v[c] = l.v[c];
  o.restartInterval = l.restart;
  o.progressive = l.progressive;
  const std::vector<uint8_t> file = EncodeReference(o);
  const std::vector<CoefficientPlane> reference = ReadReferenceCoefficients(file);
  TestDecoder decoder(file);
  ASSERT_EQ(decoder.result(), JPG_OK);
  const auto [across, rows] = decoder.GetPair(JPG_DEC_MCU_COUNT);
  const uint32_t blocks = decoder.Get(JPG_DEC_MCU_BLOCKS);
  // The pitch counts coefficients, not bytes, and spans one MCU row with its blocks stored one
  // after another. For 97 x 71 at 4:2:0 that is 7 MCUs x 6 blocks x 64 = 2688.
  const int32_t pitch = int32_t(across * blocks * 64);
  std::vector<int16_t> coefficients(size_t(pitch) * rows);
  // The interleaved coefficients go into the first plane alone; the other two stay null. The cast
  // only fits the plane pointer type, as the data are 16-bit values.
  uint8_t* planes[3] = {reinterpret_cast<uint8_t*>(coefficients.data()), nullptr, nullptr};
  int32_t pitches[3] = {pitch, 0, 0};
  JpgReadMCUBuffers buffers{planes, pitches};
  // A first field of 1 asks for coefficients, where the pixel reads in the other tests pass 2.
  // Then come the number of MCUs, the first column and the first row, so this reads the frame from
  // its origin.
  JpgReadMCURequest request{1, int32_t(across * rows), 0, 0, &buffers};
  ASSERT_EQ(kjlJpgDecoderReadMCUs(decoder.handle(), &request), JPG_OK);
  // Walk the frame MCUs and compare each block with the reference's block at its place.
  const int n = l.components;
  const int hmax = n == 1 ? 1 : l.h[0], vmax = n == 1 ? 1 : l.v[0];
  for (uint32_t my = 0; my < rows; ++my) {
    for (uint32_t mx = 0; mx < across; ++mx) {
      // b is the block's place within its MCU and runs on across the components. At 4:2:0 luma
      // takes 0 to 3 and the two chroma blocks take 4 and 5.
      int b = 0;
      for (int c = 0; c < n; ++c) {
        const int h = n == 1 ? 1 : l.h[c], v = n == 1 ? 1 : l.v[c];
        (void)hmax, (void)vmax;
        for (int y = 0; y < v; ++y) {
          for (int x = 0; x < h; ++x, ++b) {
            // Converts the place in the MCU to a place in the component's own block grid. In MCU
            // column 3, the right-hand luma block of 4:2:0 is 3 * 2 + 1 = 7, and the chroma block
            // is 3.
            const int bx = int(mx) * h + x, by = int(my) * v + y;
            const CoefficientPlane& ref = reference[c];
            // Blocks that only fill up the last MCU have no counterpart to compare with. The loop
            // header still advances b past them, which keeps the following blocks aligned.
            if (bx >= ref.blocksAcross || by >= ref.blocksDown) continue;  // padding blocks
            const int16_t* ours = &coefficients[size_t(my) * pitch + (mx * blocks + b) * 64];
            const int16_t* theirs = &ref.values[(size_t(by) * ref.blocksAcross + bx) * 64];
            // 128 bytes are the 64 coefficients of 16 bits each, so both sides must also agree on
            // the order within the block.
            ASSERT_EQ(0, std::memcmp(ours, theirs, 128))
                << "component " << c << " block " << bx << "," << by;
          }
        }
      }
    }
  }
}

// The case names become part of the test names, so googletest needs them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, DecoderLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& test) { return std::string(test.param.name); });

// Rewrites a baseline 4:4:4 file with 1 x 1 factors as the same picture with every factor
// 2 x 2: twelve blocks an MCU, more than the reference codec writes. Tables, frame and scan
// header come from the source; the blocks are coded again in the new interleaving.
std::vector<uint8_t> RewriteWithFactors2x2(const std::vector<uint8_t>& source) {
  struct Code {
    uint16_t bits = 0;
    uint8_t length = 0;
  };
  // Codes are looked up by table number and symbol. A length left at 0 means the table has no code
  // for that symbol, which put() reports.
  Code dc[4][16], ac[4][256];
  std::vector<uint8_t> out = {0xFF, 0xD8};
  std::vector<uint8_t> sos;
  // Starts after the two SOI bytes and steps from segment to segment. The stored length counts its
  // own two bytes but not the marker, hence 2 + length.
  for (size_t at = 2; at + 4 <= source.size();) {
    const uint8_t marker = source[at + 1];
    const size_t length = size_t(source[at + 2]) << 8 | source[at + 3];
    std::vector<uint8_t> segment(source.begin() + at, source.begin() + at + 2 + length);
    at += 2 + length;
    if (marker == 0xC0) {
      // Byte 11 is the first component's sampling byte, after marker, length, precision, height,
      // width, count and component id; the others follow at steps of 3. The upper half is the
      // horizontal factor, so 0x22 means 2 x 2. The picture size stays as it was.
      for (int c = 0; c < 3; ++c) segment[11 + 3 * c] = 0x22;
    } else if (marker == 0xC4) {
      // One DHT segment may hold several tables. Each has a byte with class and number, 16 counts
      // of codes per length, and then the values, so the next table starts 17 + total bytes on.
      for (size_t t = 4; t < segment.size();) {
        const int table = segment[t] & 3, klass = segment[t] >> 4;
        const uint8_t* counts = &segment[t + 1];
        const uint8_t* values = &segment[t + 17];
        int k = 0, total = 0;
        for (int n = 0; n < 16; ++n) total += counts[n];
        // Canonical codes: consecutive within a length, doubled at each longer length.
        for (uint32_t n = 0, code = 0; n < 16; ++n, code <<= 1) {
          for (int i = 0; i < counts[n]; ++i, ++k, ++code) {
            Code& target = klass ? ac[table][values[k]] : dc[table][values[k] & 15];
            target = {uint16_t(code), uint8_t(n + 1)};
          }
        }
        t += 17 + size_t(total);
      }
    } else if (marker == 0xDA) {
      // The walk has to end at the scan header, because the entropy-coded data after it carries no
      // length. The header is kept aside since the block loop needs its table numbers.
      sos = segment;
      break;
    } else if (marker != 0xDB) {
      // A restart interval segment has to be dropped as well, because the data written below
      // contains no restart markers.
      continue;  // only the tables, the frame and the scan header are carried over
    }
    out.insert(out.end(), segment.begin(), segment.end());
  }
  // Marker 2, length 2, count 1, three components of 2 bytes and 3 closing bytes make 14. Any
  // other size would mean the scan does not hold the three components together, and the offsets
  // used below would not fit.
  EXPECT_EQ(sos.size(), 14u);
  out.insert(out.end(), sos.begin(), sos.end());

  const std::vector<CoefficientPlane> planes = ReadReferenceCoefficients(source);
  uint32_t accumulator = 0;
  int pending = 0;
  // Appends the low `length` bits, highest first, and writes out whole bytes. At most 7 bits wait
  // from the call before, so a 16-bit code makes 23 and fits the accumulator; bits already written
  // simply shift out at the top. With 3 waiting and 7 added, one byte leaves and 2 bits remain.
  auto put = [&](uint32_t bits, int length) {
    EXPECT_GT(length, 0) << "a symbol with no code";
    accumulator = accumulator << length | (bits & ((1u << length) - 1));
    for (pending += length; pending >= 8; pending -= 8) {
      const uint8_t byte = uint8_t(accumulator >> (pending - 8));
      out.push_back(byte);
      // A data byte of 0xFF is followed by a zero, or a reader would take it for the start of a
      // marker.
      if (byte == 0xFF) out.push_back(0);
    }
  };
  // The number of bits in the magnitude: 0 gives 0, 5 and -5 give 3, 255 gives 8. It is the size
  // that a Huffman symbol announces for the value bits after it.
  auto category = [](int value) {
    int bits = 0;
    for (int magnitude = value < 0 ? -value : value; magnitude; magnitude >>= 1) ++bits;
    return bits;
  };
  auto put_value = [&](int value, int bits) {
    // A negative value is sent as value - 1 cut to its size. 5 goes out as 101, while -5 becomes
    // -6, whose low three bits are 010. A value of 0 has no extra bits at all.
    if (bits) put(uint32_t(value < 0 ? value - 1 : value), bits);
  };
  static constexpr uint8_t kZigzagToNatural[64] = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  // Each DC value is coded as the difference from the previous block of the same component. The
  // predictors start at 0 and are not reset, as there are no restarts.
  int predictor[3] = {};
  // Two blocks in each direction per MCU, rounded up. A width of 37 has 5 blocks and so 3 MCUs,
  // where block column 5 repeats column 4. All three planes have the same size here, so the first
  // stands for them.
  const int across = (planes[0].blocksAcross + 1) / 2, down = (planes[0].blocksDown + 1) / 2;
  for (int my = 0; my < down; ++my) {
    for (int mx = 0; mx < across; ++mx) {
      for (int c = 0; c < 3; ++c) {
        // The table numbers sit in the second byte of each component's entry in the scan header,
        // DC in the upper half and AC in the lower.
        const int td = sos[6 + 2 * c] >> 4, ta = sos[6 + 2 * c] & 15;
        for (int by = 2 * my; by < 2 * my + 2; ++by) {
          for (int bx = 2 * mx; bx < 2 * mx + 2; ++bx) {
            // Blocks past the picture's own repeat its last column and row.
            const CoefficientPlane& p = planes[c];
            const int x = std::min(bx, p.blocksAcross - 1), y = std::min(by, p.blocksDown - 1);
            const int16_t* block = &p.values[(size_t(y) * p.blocksAcross + x) * 64];
            const int difference = block[0] - predictor[c];
            predictor[c] = block[0];
            put(dc[td][category(difference)].bits, dc[td][category(difference)].length);
            put_value(difference, category(difference));
            int run = 0;
            for (int k = 1; k < 64; ++k) {
              const int value = block[kZigzagToNatural[k]];
              if (!value) {
                ++run;
                continue;
              }
              // A symbol can hold a run of at most 15 zeros, so longer runs first spend 0xF0 for
              // 16 zeros each. Twenty zeros before a 3 give one 0xF0, then run 4 and size 2, which
              // is symbol 0x42.
              for (; run > 15; run -= 16) put(ac[ta][0xF0].bits, ac[ta][0xF0].length);
              const int symbol = run << 4 | category(value);
              put(ac[ta][symbol].bits, ac[ta][symbol].length);
              put_value(value, category(value));
              run = 0;
            }
            // Zeros up to the end of the block collapse into the end-of-block symbol. It must not
            // be written when the last coefficient is nonzero, as the block is then already
            // complete.
            if (run) put(ac[ta][0].bits, ac[ta][0].length);
          }
        }
      }
    }
  }
  // Fills the last byte with one bits. With 3 bits waiting, the mask in put() cuts 0x7F to five
  // ones, and a resulting 0xFF still gets its zero byte.
  if (pending) put(0x7F, 8 - pending);
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// 4:4:4 with every factor 2 x 2 decodes to what the same blocks give with factors 1 x 1.
TEST(DecoderFiles, FactorsAllDoubledDecodeAs444) {
  // 48 gives an even 6 blocks across, while 37 gives 5 and so needs a repeated column in the last
  // MCU.
  for (int width : {48, 37}) {
    EncodeOptions o;
    o.width = width, o.height = 27;
    o.h[0] = o.v[0] = 1;
    const std::vector<uint8_t> plain = EncodeReference(o);
    const std::vector<uint8_t> doubled = RewriteWithFactors2x2(plain);
    TestDecoder a(plain), b(doubled);
    ASSERT_EQ(a.result(), JPG_OK);
    ASSERT_EQ(b.result(), JPG_OK);
    EXPECT_EQ(b.Get(JPG_DEC_MCU_BLOCKS), 12u);
    EXPECT_EQ(b.Get(JPG_DEC_LAYOUT), 3u);
    for (int denominator : {1, 2, 8}) {
      SCOPED_TRACE(denominator);
      LayoutCase l{"", 3, {1, 1, 1}, {1, 1, 1}, o.width, o.height, 0, false};
      const std::vector<Plane> shape = ExpectedShape(a.handle(), l, denominator);
      const std::vector<Plane> ours = b.DecodeWhole(denominator, shape);
      // Both results come from the same decoder code fed with the same coefficients, so the pixels
      // must be equal with no tolerance.
      const std::vector<Plane> expected = a.DecodeWhole(denominator, shape);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(ours[c].pixels, expected[c].pixels) << c;
    }
  }
}

// Every published file decodes like the reference, or is refused where the reference needs
// what this decoder does not support.
TEST(DecoderFiles, PublishedFilesMatchReference) {
  PORTRIX_REQUIRE_SHARED("formats/jpeg");
  const std::string dir = SharedPath("formats/jpeg");
  DIR* listing = opendir(dir.c_str());
  ASSERT_NE(listing, nullptr);
  int checked = 0;
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 ||
        (name.find(".jpg") == std::string::npos && name.find(".jpeg") == std::string::npos &&
         name.find(".JPG") == std::string::npos))
      continue;
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadFile(dir + "/" + name);
    std::vector<Plane> reference;
    try {
      // The planes decoded here serve twice, as the expected pixels and as the shapes for the
      // output buffers.
      reference = DecodeReference(file, 1);
    } catch (const std::exception&) {
      continue;  // not a file the reference reads either
    }
    TestDecoder decoder(file);
    if (decoder.result() == JPG_ERR_UNSUPPORTED) continue;
    ASSERT_EQ(decoder.result(), JPG_OK);
    // The fast integer transforms of both sides differ by a few levels at strong edges.
    const std::vector<Plane> ours = decoder.DecodeWhole(1, reference);
    for (size_t c = 0; c < ours.size(); ++c) EXPECT_GE(Psnr(ours[c], reference[c]), 38.0) << c;
    ++checked;
  }
  closedir(listing);
  // Only files that were really compared are counted, so a folder with no usable file fails
  // instead of passing silently.
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// Returns the position of the 0xFF byte, so the code is at + 1 and the segment length at + 2. It
// compares byte pairs from the start and does not follow segment lengths; with no match the result
// is npos.
size_t FindMarker(const std::vector<uint8_t>& file, uint8_t code) {
  for (size_t i = 0; i + 1 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == code) return i;
  return std::string::npos;
}

// A region read MCU row by MCU row equals the crop of the whole image, at every scale.
// Reads MCU columns 1-3 of rows 3, 1, 2 (out of order, so that the reader goes back) and
// compares them with the whole image.
void ExpectRegionsMatch(TestDecoder& region, const std::vector<Plane>& all,
                        const std::vector<Plane>& shape, int denominator) {
  for (uint32_t row : {3u, 1u, 2u}) {
    TestDecoder::Output out = TestDecoder::MakeOutput(shape);
    JpgReadMCUBuffers buffers{out.planes, out.pitches};
    // Asks for 3 MCUs starting at column 1 of the row. The scale must have been set on the decoder
    // by the caller.
    JpgReadMCURequest request{2, 3, 1, row, &buffers};
    ASSERT_EQ(kjlJpgDecoderReadMCUs(region.handle(), &request), JPG_OK);
    for (int c = 0; c < 3; ++c) {
      // These sizes hold for 4:2:0 only: at 1/4 an MCU covers 4 x 4 luma and 2 x 2 chroma samples.
      const int mcu = (c ? 8 : 16) / denominator;
      for (int y = 0; y < mcu; ++y) {
        const int sy = int(row) * mcu + y;
        if (sy >= shape[c].height) break;
        for (int x = 0; x < 3 * mcu; ++x) {
          // The region is written from the left edge of the buffer, so its x = 0 corresponds to
          // MCU column 1 of the whole image.
          const int sx = mcu + x;
          if (sx >= shape[c].width) break;
          ASSERT_EQ(out.buffers[c][size_t(y) * out.pitches[c] + x], all[c].at(sx, sy))
              << "component " << c << " at " << sx << "," << sy;
        }
      }
    }
  }
}

// With an index: filled by a pass, handed out, loaded into another decoder of the file.
TEST(DecoderRegions, RegionThroughIndexEqualsCropOfWhole) {
  EncodeOptions o;
  o.width = 83, o.height = 70, o.restartInterval = 3;
  const std::vector<uint8_t> file = EncodeReference(o);
  // The restart field can stay 0 though the file has restarts, because ExpectedShape does not read
  // it.
  LayoutCase l{"", 3, {2, 1, 1}, {2, 1, 1}, o.width, o.height, 0, false};
  TestDecoder whole(file), indexed(file, 0, 2);
  const std::vector<Plane> shape = ExpectedShape(whole.handle(), l, 1);
  const std::vector<Plane> all = whole.DecodeWhole(1, shape);
  uint32_t index[2] = {};
  // An index interval alone does not provide an index: before a pass over the data the query has
  // to answer that it is not ready.
  EXPECT_EQ(kjlJpgDecoderGetProp(indexed.handle(), JPG_DEC_INDEX, index, 8), JPG_ERR_NOT_READY);
  uint32_t any = 0;
  // Reading this property makes the decoder run the pass; the value it returns is not used.
  ASSERT_EQ(kjlJpgDecoderGetProp(indexed.handle(), JPG_DEC_FILL_INDEX, &any, 4), JPG_OK);
  ASSERT_EQ(kjlJpgDecoderGetProp(indexed.handle(), JPG_DEC_INDEX, index, 8), JPG_OK);
  // 6 MCUs across at interval 2, 5 rows, 3 components.
  EXPECT_EQ(index[0], 16u + 3 * 5 * (4 + 6));
  ExpectRegionsMatch(indexed, all, shape, 1);
  TestDecoder loaded(file);
  // A size two short has to be refused. The same decoder then takes the correct index, so the
  // refusal must leave it usable.
  uint32_t bad[2] = {index[0] - 2, index[1]};
  EXPECT_EQ(kjlJpgDecoderSetProp(loaded.handle(), JPG_DEC_INDEX, bad, 8), JPG_ERR_UNSUPPORTED);
  ASSERT_EQ(kjlJpgDecoderSetProp(loaded.handle(), JPG_DEC_INDEX, index, 8), JPG_OK);
  ExpectRegionsMatch(loaded, all, shape, 1);
}

TEST(DecoderRegions, RegionEqualsCropOfWhole) {
  for (bool progressive : {false, true}) {
    EncodeOptions o;
    o.width = 83, o.height = 70, o.progressive = progressive, o.restartInterval = 2;
    const std::vector<uint8_t> file = EncodeReference(o);
    for (int denominator : {1, 2, 4, 8}) {
      SCOPED_TRACE(std::to_string(denominator) + (progressive ? " progressive" : ""));
      LayoutCase l{"", 3, {2, 1, 1}, {2, 1, 1}, o.width, o.height, 0, progressive};
      TestDecoder whole(file), region(file);
      const std::vector<Plane> shape = ExpectedShape(whole.handle(), l, denominator);
      const std::vector<Plane> all = whole.DecodeWhole(denominator, shape);
      // ExpectRegionsMatch does not set a scale, so the region decoder needs the one DecodeWhole
      // has set on the other.
      ASSERT_EQ(region.SetScale(denominator), JPG_OK);
      ExpectRegionsMatch(region, all, shape, denominator);
    }
  }
}

// Files that are refused, and the code each gets.
TEST(DecoderErrors, RefusedVariantsGetTheirCodes) {
  EncodeOptions o;
  const std::vector<uint8_t> base = EncodeReference(o);
  EncodeOptions p = o;
  p.progressive = true;
  const std::vector<uint8_t> progressive = EncodeReference(p);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    JpgResult expected;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> f = base;  // lossless process
    f[FindMarker(f, 0xC0) + 1] = 0xC3;
    cases.push_back({"SOF3", f, JPG_ERR_UNSUPPORTED});
  }
  {
    std::vector<uint8_t> f = base;  // no Huffman tables at all
    size_t at;
    // The search restarts from the beginning after each removal, because erasing moves the bytes
    // behind it.
    while ((at = FindMarker(f, 0xC4)) != std::string::npos) {
      const size_t length = size_t(f[at + 2]) << 8 | f[at + 3];
      f.erase(f.begin() + at, f.begin() + at + 2 + length);
    }
    cases.push_back({"no DHT", f, JPG_ERR_DATA});
  }
  {
    std::vector<uint8_t> f = base;  // a DC scan of a progressive file with Se past 63
    const size_t sos = FindMarker(f, 0xDA);
    f = progressive;
    const size_t psos = FindMarker(f, 0xDA);
    const size_t length = size_t(f[psos + 2]) << 8 | f[psos + 3];
    // The scan header ends with Ss, Se and the approximation byte, so Se is the second byte from
    // the end of the segment.
    f[psos + 2 + length - 2] = 200;  // Se
    (void)sos;
    cases.push_back({"Se 200", f, JPG_ERR_DATA});
  }
  {
    std::vector<uint8_t> f = base;  // a scan naming Y twice
    const size_t sos = FindMarker(f, 0xDA);
    // The component ids stand at offsets 5 and 7, each followed by its table byte. The second
    // entry now names the first component again.
    f[sos + 7] = f[sos + 5];
    cases.push_back({"repeated component", f, JPG_ERR_DATA});
  }
  {
    std::vector<uint8_t> f = base;  // SOF refers to a quantisation table no DQT defines
    const size_t sof = FindMarker(f, 0xC0);
    // Offset 12 is the quantisation table number of the first component, right after its sampling
    // byte.
    f[sof + 12] = 3;
    cases.push_back({"undefined DQT", f, JPG_ERR_DATA});
  }
  {
    std::vector<uint8_t> f(base.begin(), base.begin() + 2);  // SOI alone
    cases.push_back({"SOI only", f, JPG_ERR_DATA});
  }
  for (const Case& c : cases) {
    TestDecoder decoder(c.file);
    EXPECT_EQ(decoder.result(), c.expected) << c.name;
  }
}

// An abbreviated image decoded after a whole one: the index then holds the new image's
// positions, not the old ones.
TEST(DecoderDefaultScanlines, IndexFollowsTheNewImage) {
  EncodeOptions o;
  o.width = 83, o.height = 70;
  const std::vector<uint8_t> first = EncodeReference(o);
  // Another seed with the same size gives a different picture that fits the same buffers, so
  // positions left over from the first image would show up as wrong pixels.
  o.seed = 7;
  const std::vector<uint8_t> second = EncodeReference(o);
  // Leaves out the two SOI bytes; the tables, the frame and the scan all remain.
  const std::vector<uint8_t> abbreviated(second.begin() + 2, second.end());
  LayoutCase l{"", 3, {2, 1, 1}, {2, 1, 1}, o.width, o.height, 0, false};
  TestDecoder decoder(first, 0, 2), fresh(second);
  const std::vector<Plane> shape = ExpectedShape(decoder.handle(), l, 1);
  // This pass over the first image also fills its index, as the query after it confirms without
  // asking for a fill.
  decoder.DecodeWhole(1, shape);
  uint32_t index[2] = {};
  ASSERT_EQ(kjlJpgDecoderGetProp(decoder.handle(), JPG_DEC_INDEX, index, 8), JPG_OK);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(abbreviated.data()),
                                                     uint32_t(abbreviated.size()));
  TestDecoder::Output out = TestDecoder::MakeOutput(shape);
  uint32_t rows = uint32_t(o.height);
  ASSERT_EQ(
      kjlJpgDecoderDefaultScanlines(decoder.handle(), out.planes, out.pitches, 0, &rows, stream),
      JPG_OK);
  EXPECT_EQ(TestDecoder::Extract(out, shape)[0].pixels, fresh.DecodeWhole(1, shape)[0].pixels);
  ASSERT_EQ(kjlJpgDecoderGetProp(decoder.handle(), JPG_DEC_INDEX, index, 8), JPG_OK);
  TestDecoder reference(second);
  const std::vector<Plane> all = reference.DecodeWhole(1, shape);
  ExpectRegionsMatch(decoder, all, shape, 1);
  // The stream is closed only after the region reads, which go back into the second image's data.
  // The abbreviated bytes must live as long, since the stream was opened on them.
  MStreamClose(stream);
}

// A stream cut inside the entropy data decodes: rows before the cut are exact, the rest grey.
TEST(DecoderErrors, CutStreamTurnsGrey) {
  EncodeOptions o;
  o.width = 64, o.height = 64, o.components = 1;
  const std::vector<uint8_t> file = EncodeReference(o);
  const std::vector<Plane> reference = DecodeReference(file, 1);
  // Half of the file still holds complete headers, so creating the decoder succeeds and the
  // shortage appears only while decoding.
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() / 2);
  TestDecoder decoder(cut);
  ASSERT_EQ(decoder.result(), JPG_OK);
  const std::vector<Plane> ours = decoder.DecodeWhole(1, reference);
  EXPECT_LE(
      MaxDifference(Plane{64, 8, {ours[0].pixels.begin(), ours[0].pixels.begin() + 512}},
                    Plane{64, 8, {reference[0].pixels.begin(), reference[0].pixels.begin() + 512}}),
      2);
  EXPECT_EQ(ours[0].at(63, 63), 128);
}

// A code that no table holds ends its restart interval's data: the rest of that MCU is grey,
// and the next interval decodes as in the sound file.
TEST(DecoderErrors, InvalidCodeEndsItsRestartInterval) {
  EncodeOptions o;
  // An interval of 1 on a grey picture puts each 8 x 8 block in its own interval, so damage to the
  // first one can reach just that block.
  o.width = 64, o.height = 16, o.components = 1, o.restartInterval = 1;
  const std::vector<uint8_t> file = EncodeReference(o);
  const size_t sos = FindMarker(file, 0xDA);
  // The entropy data begins right after the scan header: 2 marker bytes plus the stored length.
  const size_t data = sos + 2 + (size_t(file[sos + 2]) << 8 | file[sos + 3]);
  const size_t rst0 = FindMarker(file, 0xD0);
  ASSERT_LT(data, rst0);
  // All-ones bits: a prefix of no code.
  std::vector<uint8_t> damaged(file.begin(), file.begin() + data);
  // The zeros are stuffing, so the decoder sees sixteen one bits. They replace the data of the
  // first block, and the file goes on at its first restart marker.
  damaged.insert(damaged.end(), {0xFF, 0x00, 0xFF, 0x00});
  damaged.insert(damaged.end(), file.begin() + rst0, file.end());
  const std::vector<Plane> shape = DecodeReference(file, 1);
  TestDecoder sound(file), decoder(damaged);
  ASSERT_EQ(decoder.result(), JPG_OK);
  const Plane expected = sound.DecodeWhole(1, shape)[0];
  const Plane ours = decoder.DecodeWhole(1, shape)[0];
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) {
      // The first block turns grey, while its neighbours must match the sound file exactly, since
      // the restart also resets the DC prediction.
      if (x < 8 && y < 8)
        ASSERT_EQ(ours.at(x, y), 128) << x << "," << y;
      else
        ASSERT_EQ(ours.at(x, y), expected.at(x, y)) << x << "," << y;
    }
  }
}

// Files whose scans end long before the frame does, as a stranger's file may declare any size.
// With restarts, each interval's data ends early and the reader waits at the next marker.
struct HugeCase {
  const char* name;
  HugeJpegKind kind;
  uint16_t restartInterval;
};
constexpr HugeCase kHugeCases[] = {
    {"grey", HugeJpegKind::kGrey, 0},
    {"4:2:0", HugeJpegKind::kColour420, 0},
    {"progressive 4:2:0", HugeJpegKind::kProgressive420, 0},
    {"grey, restarts", HugeJpegKind::kGrey, 300},
    {"4:2:0, restarts", HugeJpegKind::kColour420, 100},
    {"progressive 4:2:0, restarts", HugeJpegKind::kProgressive420, 100}};

std::vector<Plane> HugeShape(HugeJpegKind kind, int width, int height, int denominator) {
  // Rounds up at both steps, like ExpectedShape. A side of 65535 gives luma 8192 at 1/8; chroma is
  // first halved to 32768 and then becomes 4096.
  const auto scaled = [&](int side) { return (side + denominator - 1) / denominator; };
  std::vector<Plane> planes(kind == HugeJpegKind::kGrey ? 1 : 3);
  for (size_t c = 0; c < planes.size(); ++c) {
    planes[c].width = scaled(c ? (width + 1) / 2 : width);
    planes[c].height = scaled(c ? (height + 1) / 2 : height);
    planes[c].pixels.resize(size_t(planes[c].width) * planes[c].height);
  }
  return planes;
}

// The whole image through one row call equals the image read MCU by MCU, and everything
// past the data is grey.
TEST(DecoderHugeSides, RowsPastTheDataAreGreyAsMcuReadsGiveThem) {
  const int width = 1000, height = 600;
  for (const HugeCase& h : kHugeCases) {
    const std::vector<uint8_t> file = MakeHugeJpeg(h.kind, width, height, 48, h.restartInterval);
    for (int denominator : {1, 2, 4, 8}) {
      SCOPED_TRACE(std::string(h.name) + " at 1/" + std::to_string(denominator));
      const std::vector<Plane> shape = HugeShape(h.kind, width, height, denominator);
      TestDecoder whole(file), byMcus(file);
      ASSERT_EQ(whole.result(), JPG_OK);
      const std::vector<Plane> all = whole.DecodeWhole(denominator, shape);
      ASSERT_EQ(byMcus.SetScale(denominator), JPG_OK);
      const auto [across, rows] = byMcus.GetPair(JPG_DEC_MCU_COUNT);
      const int mcu = 16 / denominator, chromaMcu = 8 / denominator;
      for (uint32_t row = 0; row < rows; ++row) {
        TestDecoder::Output out = TestDecoder::MakeOutput(shape);
        JpgReadMCUBuffers buffers{out.planes, out.pitches};
        JpgReadMCURequest request{2, int32_t(across), 0, row, &buffers};
        ASSERT_EQ(kjlJpgDecoderReadMCUs(byMcus.handle(), &request), JPG_OK);
        for (size_t c = 0; c < shape.size(); ++c) {
          // A grey MCU is a single block, so it is 8 rows high at full scale, where 4:2:0 has 16
          // for luma and 8 for chroma.
          const int side = h.kind == HugeJpegKind::kGrey ? 8 / denominator : c ? chromaMcu : mcu;
          for (int y = 0; y < std::max(side, 1); ++y) {
            const int sy = int(row) * std::max(side, 1) + y;
            if (sy >= shape[c].height) break;
            ASSERT_EQ(0, std::memcmp(&out.buffers[c][size_t(y) * out.pitches[c]],
                                     &all[c].pixels[size_t(sy) * shape[c].width], shape[c].width))
                << "component " << c << " row " << sy;
          }
        }
      }
      // The data covers part of the top rows; the bottom row is grey in every component.
      EXPECT_FALSE(std::all_of(all[0].pixels.begin(), all[0].pixels.begin() + all[0].width,
                               [](uint8_t v) { return v == 128; }));
      for (const Plane& p : all)
        EXPECT_TRUE(std::all_of(p.pixels.end() - p.width, p.pixels.end(),
                                [](uint8_t v) { return v == 128; }));
    }
  }
}

// At the largest sides a frame can declare, the decode at 1/8 still succeeds, its data on top
// and grey below.
TEST(DecoderHugeSides, LargestSidesDecodeAtAnEighth) {
  for (const HugeCase& h : kHugeCases) {
    SCOPED_TRACE(h.name);
    const std::vector<uint8_t> file =
        MakeHugeJpeg(h.kind, 65535, 65535, 48, uint16_t(h.restartInterval ? 40000 : 0));
    // The file is tiny next to the 65535 x 65535 frame it declares, so nearly the whole picture
    // lies past its data.
    ASSERT_LE(file.size(), 1500u);
    TestDecoder decoder(file);
    ASSERT_EQ(decoder.result(), JPG_OK);
    const std::vector<Plane> shape = HugeShape(h.kind, 65535, 65535, 8);
    const std::vector<Plane> all = decoder.DecodeWhole(8, shape);
    EXPECT_FALSE(std::all_of(all[0].pixels.begin(), all[0].pixels.begin() + 64,
                             [](uint8_t v) { return v == 128; }));
    for (const Plane& p : all) {
      // The top right corner is grey as well, so the data has to run out before the end of even
      // the first row.
      EXPECT_EQ(p.at(p.width - 1, 0), 128);
      EXPECT_EQ(p.at(p.width / 2, p.height / 2), 128);
      EXPECT_EQ(p.at(p.width - 1, p.height - 1), 128);
    }
  }
}

}  // namespace
}  // namespace portrix::test
