// The codec component frame, the bitmap source and the JPEG decoder component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portrix/bitmap.h"
#include "portrix/codec.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"
#include "reference_jpeg.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::test {
namespace {

// Drives the bitmap source, the JPEG decoder and the JPEG encoder through the function table each
// component exposes, and checks pixels, sizes and status codes. Component owns one manager and one
// object made on it. A test calls Init with a bitmap, stream or encode info, sets size, scale or
// region, reads back what the component settled on, and then moves scanlines through buffers the
// test owns. Output sizes its buffers from the component's own answers, so it is filled after
// those settings. Expected pixels come from simple patterns, the source picture or a reference
// JPEG codec.
class Component {
 public:
  // The checks are EXPECT because gtest's ASSERT macros return from the function, which a
  // constructor does not allow. A failed creation is therefore reported and the test body still
  // runs.
  explicit Component(MCODEC_CREATOR creator) {
    EXPECT_EQ(KMCM_Create(nullptr, &manager_), 0);
    EXPECT_EQ(creator(manager_, &object_), 0);
  }
  ~Component() {
    // The object goes before the manager it was created on. A creator that left object_ null
    // leaves nothing to destroy.
    if (object_) funcs()->Destroy(object_);
    KMCM_Destroy(manager_);
  }
  // The object's first word is a pointer to its function table, hence the cast to a pointer to a
  // table pointer. The object must have been created before this is called.
  const MCODEC_FUNCS* funcs() const { return *static_cast<MCODEC_FUNCS* const*>(object_); }
  void* object() const { return object_; }
  MSTATUS Get(uint32_t id, void* value, uint32_t size) {
    return funcs()->GetProp(object_, id, value, size);
  }
  MSTATUS Set(uint32_t id, void* value, uint32_t size) {
    return funcs()->SetProp(object_, id, value, size);
  }

 private:
  KMCM_MANAGER* manager_ = nullptr;
  void* object_ = nullptr;
};

TEST(ComponentFrame, TypeIdsAndVersion) {
  const struct {
    MCODEC_CREATOR creator;
    uint32_t id;
  } cases[] = {{MDecoder_MBitmapCreate, MCODEC_ID_BITMAP_SOURCE},
               {MDecoder_KJL2Create, MCODEC_ID_JPEG_DECODER}};
  for (const auto& c : cases) {
    Component component(c.creator);
    uint32_t id = 0;
    EXPECT_EQ(component.funcs()->GetTypeID(component.object(), nullptr), MERR_INVALID_PARAM);
    EXPECT_EQ(component.funcs()->GetTypeID(component.object(), &id), 0);
    EXPECT_EQ(id, c.id);
    char text[32];
    // minor starts at 9 so that a zero has to be written to pass: 2, 0, 2 gives 202, while an
    // untouched minor would give 292.
    uint32_t major = 0, minor = 9, build = 0;
    EXPECT_EQ(component.funcs()->GetVersionInfo(component.object(), &major, &minor, &build, text,
                                                sizeof(text)),
              0);
    EXPECT_EQ(major * 100 + minor * 10 + build, 202u);
    EXPECT_STREQ(text, "2.0.2.01252007");
    // Every output of the version query is optional: all null with a text size of 0 still
    // succeeds.
    EXPECT_EQ(component.funcs()->GetVersionInfo(component.object(), nullptr, nullptr, nullptr,
                                                nullptr, 0),
              0);
    // Properties before Init: no core yet.
    uint32_t value = 0;
    // Four bytes are not the 16 of a region, yet the status expected is the one for a missing
    // core, not the one for a bad parameter.
    EXPECT_EQ(component.Set(MCODEC_PROP_REGION, &value, 4), MERR_EXISTS_OR_NO_MORE);
  }
  void* object = nullptr;
  EXPECT_EQ(MDecoder_KJL2Create(nullptr, &object), MERR_INVALID_PARAM);
}

TEST(BitmapSource, CopiesRegionOfPlanarBitmap) {
  // Chroma of an odd-sized I420 picture rounds up, so 17 x 9 luma has 9 x 5 chroma. The 153 luma
  // values are all different in a byte, so a copy from the wrong row or column shows.
  std::vector<uint8_t> y(17 * 9), u(9 * 5), v(9 * 5);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i);
  for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(100 + i), v[i] = uint8_t(200 - i);
  MBITMAP bitmap{MCOLOR_I420, 17, 9, {17, 9, 9}, {y.data(), u.data(), v.data()}};
  Component source(MDecoder_MBitmapCreate);
  ASSERT_EQ(source.funcs()->Init(source.object(), &bitmap), 0);
  int32_t size[2] = {17, 9};
  EXPECT_EQ(source.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
  // The bitmap source does not scale: its own 17 x 9 is accepted as the output size and a width of
  // 8 is refused.
  size[0] = 8;
  EXPECT_EQ(source.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), MERR_UNSUPPORTED);
  // Regions are left, top, right, bottom with the last two exclusive. The first goes one column
  // past the width of 17, the second has left equal to right, and the third is 16 x 8.
  int32_t bad[4] = {0, 0, 18, 9}, empty[4] = {4, 4, 4, 9}, region[4] = {1, 1, 17, 9};
  EXPECT_EQ(source.Set(MCODEC_PROP_REGION, bad, 16), MERR_INVALID_PARAM);
  EXPECT_EQ(source.Set(MCODEC_PROP_REGION, empty, 16), MERR_INVALID_PARAM);
  EXPECT_EQ(source.Set(MCODEC_PROP_REGION, region, 16), 0);
  // The output is larger than the region both ways and filled with 0xEE, so a write past a row's
  // 16 bytes or past row 8 changes a marker.
  std::vector<uint8_t> oy(20 * 10, 0xEE), ou(10 * 5, 0xEE), ov(10 * 5, 0xEE);
  uint8_t* planes[3] = {oy.data(), ou.data(), ov.data()};
  int32_t pitches[3] = {20, 10, 10};
  ASSERT_EQ(source.funcs()->DecScanlines(source.object(), planes, pitches, nullptr, nullptr), 0);
  for (int r = 0; r < 8; ++r) {
    // Output row r is source row r + 1 from column 1, so row 0 starts at y[18].
    EXPECT_EQ(0, std::memcmp(&oy[r * 20], &y[(r + 1) * 17 + 1], 16)) << r;
    EXPECT_EQ(oy[r * 20 + 16], 0xEE);  // exactly the region's bytes
  }
  EXPECT_EQ(oy[8 * 20], 0xEE);
  for (int r = 0; r < 4; ++r) {
    // The odd luma origin (1, 1) halves down to chroma (0, 0), so chroma is copied from its first
    // sample: 8 x 4 of the 9 x 5.
    EXPECT_EQ(0, std::memcmp(&ou[r * 10], &u[r * 9], 8)) << r;
    EXPECT_EQ(0, std::memcmp(&ov[r * 10], &v[r * 9], 8)) << r;
  }
  EXPECT_EQ(ou[4 * 10], 0xEE);
}

TEST(BitmapSource, StripsStackTopToBottom) {
  std::vector<uint8_t> a(4 * 8), b(4 * 8);
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i), b[i] = uint8_t(100 + i);
  MBITMAP strips[2] = {{MCOLOR_GREY8, 4, 8, {4, 0, 0}, {a.data(), nullptr, nullptr}},
                       {MCOLOR_GREY8, 4, 8, {4, 0, 0}, {b.data(), nullptr, nullptr}}};
  // This bitmap declares 16 rows while its plane points at the 8 rows of a, so the strips have to
  // be set before any lines are asked for.
  MBITMAP whole{MCOLOR_GREY8, 4, 16, {4, 0, 0}, {a.data(), nullptr, nullptr}};
  Component source(MDecoder_MBitmapCreate);
  ASSERT_EQ(source.funcs()->Init(source.object(), &whole), 0);
  // The strip count follows from the byte size, which must be a whole number of MBITMAPs.
  EXPECT_EQ(source.Set(MCODEC_PROP_STRIPS, strips, sizeof(MBITMAP) + 4), MERR_INVALID_PARAM);
  MBITMAP uneven[2] = {strips[0], strips[1]};
  // The heights now add up to 15 where the whole bitmap has 16 rows.
  uneven[1].height = 7;
  EXPECT_EQ(source.Set(MCODEC_PROP_STRIPS, uneven, sizeof(uneven)), MERR_INVALID_PARAM);
  ASSERT_EQ(source.Set(MCODEC_PROP_STRIPS, strips, sizeof(strips)), 0);
  // Rows 6 to 9 straddle the seam at row 8: two rows come from a, starting at byte 6 * 4 = 24, and
  // two from the start of b.
  int32_t region[4] = {0, 6, 4, 10};
  ASSERT_EQ(source.Set(MCODEC_PROP_REGION, region, 16), 0);
  std::vector<uint8_t> out(16, 0);
  uint8_t* planes[3] = {out.data(), nullptr, nullptr};
  int32_t pitches[3] = {4, 0, 0};
  ASSERT_EQ(source.funcs()->DecScanlines(source.object(), planes, pitches, nullptr, nullptr), 0);
  EXPECT_EQ(0, std::memcmp(&out[0], &a[24], 8));
  EXPECT_EQ(0, std::memcmp(&out[8], &b[0], 8));
}

// The three planes of the component's output region, zeroed, in the sizes and pitches it gives.
struct Output {
  std::vector<uint8_t> buffers[3];
  uint8_t* planes[3] = {};
  int32_t pitches[3] = {};
  // Call it after the output size and region are set, as the sizes are those in force at that
  // moment. A failed ASSERT here leaves this helper alone, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test too.
  void Allocate(Component& jpeg) {
    uint32_t sizes[3], pitches32[3];
    ASSERT_EQ(jpeg.Get(0x1504, sizes, 12), 0);
    ASSERT_EQ(jpeg.Get(0x1505, pitches32, 12), 0);
    for (int c = 0; c < 3; ++c) {
      buffers[c].assign(sizes[c], 0);
      planes[c] = buffers[c].data();
      pitches[c] = int32_t(pitches32[c]);
    }
  }
  uint8_t at(int c, int x, int y) const { return buffers[c][size_t(y) * pitches[c] + x]; }
};

// The decoder component's output equals the decoder's own planes, whole and as a region.
TEST(JpegDecoderComponent, DeliversScaledImageAndRegions) {
  EncodeOptions o;
  o.width = 100, o.height = 75;
  std::vector<uint8_t> file = EncodeReference(o);
  // The reference decodes subsampled chroma of a scaled image at twice the size.
  std::vector<Plane> quarter = DecodeReference(file, 4);
  const std::vector<Plane> eighth = DecodeReference(file, 8);
  // At 1/4 the luma is 25 x 19 and its halved chroma 13 x 10, which is the size of a 100 x 75
  // picture at 1/8. The 1/8 chroma planes are therefore the ones to compare with.
  quarter[1] = eighth[1];
  quarter[2] = eighth[2];
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  Component jpeg(MDecoder_KJL2Create);
  ASSERT_EQ(jpeg.funcs()->Init(jpeg.object(), stream), 0);
  int32_t v[4] = {};
  ASSERT_EQ(jpeg.Get(MCODEC_PROP_COLOR_ID, v, 4), 0);
  EXPECT_EQ(v[0], 15);
  ASSERT_EQ(jpeg.Get(MCODEC_PROP_OUTPUT_SIZE, v, 8), 0);
  EXPECT_EQ(v[0], 100);
  EXPECT_EQ(v[1], 76);  // rounded up to even
  int32_t wrong[2] = {30, 20};
  EXPECT_EQ(jpeg.Set(MCODEC_PROP_OUTPUT_SIZE, wrong, 8), MERR_UNSUPPORTED);
  // 25 x 19 is the reported 100 x 76 divided by 4; the refused 30 x 20 matches no such scale.
  int32_t size[2] = {25, 19};
  ASSERT_EQ(jpeg.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
  Output out;
  ASSERT_NO_FATAL_FAILURE(out.Allocate(jpeg));
  // first starts at 99 so that the expected 0 must have been written by the call.
  uint32_t first = 99, rows = 0;
  ASSERT_EQ(jpeg.funcs()->DecScanlines(jpeg.object(), out.planes, out.pitches, &first, &rows), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(rows, 19u);
  for (int c = 0; c < 3; ++c) {
    // Columns and rows before the repaired edge follow the reference.
    Plane ours{quarter[c].width - 1, quarter[c].height - 1, {}}, theirs = ours;
    for (int y = 0; y < ours.height; ++y)
      for (int x = 0; x < ours.width; ++x) {
        ours.pixels.push_back(out.at(c, x, y));
        theirs.pixels.push_back(quarter[c].at(x, y));
      }
    // A PSNR floor, not equality, leaves room for the two decoders to round scaled samples
    // differently.
    EXPECT_GE(Psnr(ours, theirs), 30.0) << c;
  }
  // A region grows to whole MCUs: (100, 100, 200, 200) of a larger image is covered in the
  // edge case of the format; here (20, 20, 40, 40) at 1/1 gives (16, 16, 48, 48).
  int32_t one[2] = {100, 75};
  // Full size is accepted as the file's own 100 x 75, although the component reported the height
  // as 76. It also undoes the 1/4 scale, so the region below reads back in image pixels.
  ASSERT_EQ(jpeg.Set(MCODEC_PROP_OUTPUT_SIZE, one, 8), 0);
  int32_t region[4] = {20, 20, 40, 40};
  ASSERT_EQ(jpeg.Set(MCODEC_PROP_REGION, region, 16), 0);
  ASSERT_EQ(jpeg.Get(MCODEC_PROP_REGION, v, 16), 0);
  EXPECT_EQ(v[0], 16);
  EXPECT_EQ(v[1], 16);
  EXPECT_EQ(v[2], 48);
  EXPECT_EQ(v[3], 48);
  MStreamClose(stream);
}

// The mean of the 8 x 8 block whose corner is at (8 bx, 8 by), a block past the plane's edge
// padded with the edge's samples as the encoder pads it.
double BlockMean(const Plane& p, int bx, int by) {
  int sum = 0;
  for (int y = 8 * by; y < 8 * by + 8; ++y)
    for (int x = 8 * bx; x < 8 * bx + 8; ++x)
      sum += p.at(std::min(x, p.width - 1), std::min(y, p.height - 1));
  // Dividing by 64.0 keeps the fraction, so the caller rounds once, after taking the difference.
  return sum / 64.0;
}

// At 1/8 every output sample is the mean of its block, the last row of a region included,
// whether that row's height is odd or even and whether the region reaches the image's edge.
TEST(JpegDecoderComponent, EighthScaleRegionsKeepEveryBlockMean) {
  // rows is the bottom edge over 8 rounded up, less the top over 8: 232 and 80 give 29 - 10 = 19.
  // The 4:2:0 case differs because its MCUs are 16 rows high: 472 grows to 480, giving 60 and not
  // 59. Published files leave width and height at 0, as they are not encoded here.
  const struct {
    const char* name;
    const char* shared;       // a published file, or null for an encoded picture
    int width, height, h, v;  // of the picture: luma sampling, chroma 1 x 1
    int32_t region[4];        // in image pixels
    int rows;                 // delivered at 1/8
  } cases[] = {
      {"4:2:2 camera file", "formats/jpeg/DSCN0010.jpg", 0, 0, 2, 1, {0, 0, 640, 472}, 59},
      {"4:2:2 whole width", nullptr, 640, 480, 2, 1, {0, 0, 640, 472}, 59},
      {"4:2:2 to the bottom", nullptr, 800, 600, 2, 1, {0, 16, 800, 600}, 73},
      {"4:2:2 interior", nullptr, 800, 600, 2, 1, {160, 80, 480, 232}, 19},
      {"4:2:2 whole image", nullptr, 640, 472, 2, 1, {0, 0, 640, 472}, 59},
      {"4:2:2 interior, even", nullptr, 800, 600, 2, 1, {160, 80, 480, 240}, 20},
      {"4:4:4 interior", nullptr, 800, 600, 1, 1, {160, 80, 480, 232}, 19},
      {"4:2:0 whole width, grown to whole MCUs", nullptr, 640, 480, 2, 2, {0, 0, 640, 472}, 60},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint8_t> file;
    if (k.shared) {
      const std::string path = SharedPath(k.shared);
      // Skips this case alone; the encoded pictures are still checked.
      if (path.empty()) continue;  // the published files are not beside this checkout
      file = ReadFile(path);
      ASSERT_FALSE(file.empty());
    } else {
      EncodeOptions o;
      o.width = k.width, o.height = k.height, o.h[0] = k.h, o.v[0] = k.v;
      file = EncodeReference(o);
    }
    const std::vector<Plane> full = DecodeReference(file, 1);
    MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
    Component jpeg(MDecoder_KJL2Create);
    ASSERT_EQ(jpeg.funcs()->Init(jpeg.object(), stream), 0);
    int32_t region[4] = {k.region[0], k.region[1], k.region[2], k.region[3]};
    ASSERT_EQ(jpeg.Set(MCODEC_PROP_REGION, region, 16), 0);
    // The size asked for is that of the region at 1/8, left and top rounded down, right and bottom
    // up: 160 to 480 across gives 60 - 20 = 40 columns.
    int32_t size[2] = {(region[2] + 7) / 8 - region[0] / 8, (region[3] + 7) / 8 - region[1] / 8};
    ASSERT_EQ(jpeg.Set(MCODEC_PROP_OUTPUT_SIZE, size, 8), 0);
    int32_t output[4] = {};
    // The region was set in image pixels but reads back in output samples, after any growth to
    // whole MCUs. At 1/8 one output sample is one block, so output[0] and output[1] serve below as
    // block indices.
    ASSERT_EQ(jpeg.Get(MCODEC_PROP_REGION, output, 16), 0);
    const int columns = output[2] - output[0], rows = output[3] - output[1];
    EXPECT_EQ(rows, k.rows);
    Output out;
    ASSERT_NO_FATAL_FAILURE(out.Allocate(jpeg));
    uint32_t delivered = 0;
    ASSERT_EQ(
        jpeg.funcs()->DecScanlines(jpeg.object(), out.planes, out.pitches, nullptr, &delivered), 0);
    EXPECT_EQ(delivered, uint32_t(rows));
    for (int c = 0; c < 3; ++c) {
      // Chroma is sampled 1 x 1, so the luma factors are also the chroma divisors. With 4:2:2, 80
      // columns and 59 rows of luma leave 40 columns and all 59 rows of chroma.
      const int hf = c ? k.h : 1, vf = c ? k.v : 1;
      const int across = (columns + hf - 1) / hf, down = (rows + vf - 1) / vf;
      int worst = 0, worstRow = -1;
      for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
          const double mean = BlockMean(full[c], output[0] / hf + x, output[1] / vf + y);
          // The difference is rounded before it meets the limit of 2: 2.4 passes and 2.5 counts as
          // 3.
          const int off = int(std::lround(std::abs(out.at(c, x, y) - mean)));
          if (off > worst) worst = off, worstRow = y;
        }
      EXPECT_LE(worst, 2) << "component " << c << ", row " << worstRow << " of " << down;
    }
    MStreamClose(stream);
  }
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// A thumbnail saved through the encoder component reads back through the decoder component.
TEST(JpegEncoderComponent, SavesWhatTheDecoderReads) {
  std::vector<uint8_t> y(220 * 200), u(110 * 100), v(110 * 100);
  // A ramp along x that rises by one every two rows. It reaches 219 + 99 = 318, so the byte wraps
  // to small values towards the lower right.
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t((i % 220) + (i / 220) / 2);
  std::fill(u.begin(), u.end(), 90);
  std::fill(v.begin(), v.end(), 170);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, 0);
  {
    // The inner block destroys the encoder before the stream is measured and read back.
    Component jpeg(MEncoder_KJL2Create);
    uint32_t colour = 16;
    EXPECT_EQ(jpeg.Set(0x2002, &colour, 4), MERR_EXISTS_OR_NO_MORE);
    EXPECT_EQ(colour, 15u);  // rewritten even before Init
    MCODEC_ENCODE_INFO info{stream, 220, 200, 5, {1000, 1000}};
    EXPECT_EQ(jpeg.funcs()->Init(jpeg.object(), &info), MERR_UNSUPPORTED);
    // The refused Init leaves the object usable: the same one initialises once the colour id is
    // changed.
    info.colorId = 15;
    ASSERT_EQ(jpeg.funcs()->Init(jpeg.object(), &info), 0);
    uint32_t quality = 90;
    EXPECT_EQ(jpeg.Set(0x2101, &quality, 4), 0);
    // A quarter-size thumbnail made while coding: off until a scale is set.
    uint32_t size[2] = {7, 7};
    EXPECT_EQ(jpeg.Get(0x2305, size, 8), 0);
    EXPECT_EQ(size[0], 7u);
    uint32_t scale = 4;
    // A scale passed as 2 bytes is refused, and the thumbnail size can be read but not set.
    EXPECT_EQ(jpeg.Set(0x2304, &scale, 2), MERR_INVALID_PARAM);
    EXPECT_EQ(jpeg.Set(0x2305, size, 8), MERR_UNSUPPORTED);
    ASSERT_EQ(jpeg.Set(0x2304, &scale, 4), 0);
    EXPECT_EQ(jpeg.Get(0x2305, size, 4), MERR_INVALID_PARAM);
    ASSERT_EQ(jpeg.Get(0x2305, size, 8), 0);
    EXPECT_EQ(size[0], 56u);  // the MCU-aligned 224 x 208 at 1/4
    EXPECT_EQ(size[1], 52u);
    std::vector<uint8_t> ty(56 * 52, 0xEE), tu(28 * 26, 0xEE), tv(28 * 26, 0xEE);
    uint8_t* thumbnail[3] = {ty.data(), tu.data(), tv.data()};
    int32_t thumbnailPitches[3] = {56, 28, 28};
    uint32_t thumbnailPlanes[2] = {uint32_t(uintptr_t(thumbnail)),
                                   uint32_t(uintptr_t(thumbnailPitches))};
    ASSERT_EQ(jpeg.Set(0x2306, thumbnailPlanes, 8), 0);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    int32_t pitches[3] = {220, 110, 110};
    uint32_t rows = 200;
    EXPECT_EQ(jpeg.funcs()->EncScanlines(jpeg.object(), planes, pitches, &rows), 0);
    // Each thumbnail sample is near the mean of the 4 x 4 samples it stands for (away from
    // where the ramp wraps).
    int checked = 0;
    // The last block checked starts at row 4 * 49 = 196 and column 4 * 54 = 216, so it ends on the
    // picture's last row and column and no encoder padding enters the mean.
    for (int ry = 0; ry < 50; ry += 7) {
      for (int rx = 0; rx < 55; rx += 6) {
        int sum = 0, low = 255, high = 0;
        for (int k = 0; k < 16; ++k) {
          const int sample = y[size_t(4 * ry + k / 4) * 220 + 4 * rx + k % 4];
          sum += sample, low = std::min(low, sample), high = std::max(high, sample);
        }
        // Without a wrap a block spans at most 3 across plus 1 down, so 4; one that wraps holds
        // both 0 and 255. Any limit between tells them apart.
        if (high - low > 16) continue;
        EXPECT_NEAR(ty[size_t(ry) * 56 + rx], sum / 16.0, 4) << rx << "," << ry;
        ++checked;
      }
    }
    // 80 blocks are visited, so this makes sure that the wrap test did not skip half of them or
    // more.
    EXPECT_GT(checked, 40);
    EXPECT_NEAR(tu[28 * 10 + 10], 90, 2);
    EXPECT_NEAR(tv[28 * 10 + 10], 170, 2);
  }
  ASSERT_GT(MStreamGetSize(stream), 1000);
  // Encoding moved the stream's position, so it goes back to the start for the decoder.
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  Component decoder(MDecoder_KJL2Create);
  ASSERT_EQ(decoder.funcs()->Init(decoder.object(), stream), 0);
  int32_t size[2];
  ASSERT_EQ(decoder.Get(MCODEC_PROP_IMAGE_SIZE, size, 8), 0);
  // The file records the true 220 x 200, not the 224 x 208 that was coded.
  EXPECT_EQ(size[0], 220);
  EXPECT_EQ(size[1], 200);
  MStreamClose(stream);
}

}  // namespace
}  // namespace portrix::test

namespace portrix::test {
namespace {

// An RGB file comes out as B, G, R bytes in plane 0, three bytes a pixel at the reported pitch.
TEST(JpegDecoderComponent, RgbFileDeliversBgr) {
  EncodeOptions o;
  o.width = 21, o.height = 11, o.rgb = true, o.smooth = true, o.quality = 95;
  // Equal sampling factors keep all three components at full resolution, so each pixel can be
  // compared with the source directly.
  o.h[0] = o.h[1] = o.h[2] = 1;
  o.v[0] = o.v[1] = o.v[2] = 1;
  std::vector<uint8_t> file = EncodeReference(o);
  const std::vector<uint8_t> picture = MakePicture(o);
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(file.data(), uint32_t(file.size()));
  Component jpeg(MDecoder_KJL2Create);
  ASSERT_EQ(jpeg.funcs()->Init(jpeg.object(), stream), 0);
  int32_t colour = 0;
  ASSERT_EQ(jpeg.Get(MCODEC_PROP_COLOR_ID, &colour, 4), 0);
  EXPECT_EQ(colour, 2);
  uint32_t sizes[3], pitches32[3];
  ASSERT_EQ(jpeg.Get(0x1504, sizes, 12), 0);
  ASSERT_EQ(jpeg.Get(0x1505, pitches32, 12), 0);
  // The pitch may be padded beyond the 63 bytes of a row, so rows are addressed by the reported
  // pitch.
  EXPECT_GE(pitches32[0], 3u * 21);
  EXPECT_GE(sizes[0], pitches32[0] * 11);
  std::vector<uint8_t> out(sizes[0]);
  uint8_t* planes[3] = {out.data(), nullptr, nullptr};
  int32_t pitches[3] = {int32_t(pitches32[0]), 0, 0};
  uint32_t first = 0, rows = 0;
  ASSERT_EQ(jpeg.funcs()->DecScanlines(jpeg.object(), planes, pitches, &first, &rows), 0);
  EXPECT_EQ(rows, 11u);
  int worst = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 20; ++x)
      for (int c = 0; c < 3; ++c) {
        // 2 - c reverses the channel order: red, c = 0, of pixel 1 is at byte 3 + 2 = 5 of the
        // row. The source picture is packed R, G, B at 21 pixels a row, with no padding.
        const int ours = out[size_t(y) * pitches[0] + 3 * x + (2 - c)];
        const int original = picture[(size_t(y) * 21 + x) * 3 + c];
        worst = std::max(worst, std::abs(ours - original));
      }
  // The comparison is with the picture before encoding, so the allowance covers the loss of JPEG
  // coding as well as the decoder's rounding.
  EXPECT_LE(worst, 24);
  MStreamClose(stream);
}

}  // namespace
}  // namespace portrix::test
