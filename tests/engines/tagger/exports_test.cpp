// The engine's C entry points: argument checks, the smoothing steps against the whole
// smoothing, the row-span searches against a scan of every column, and the image operations
// over ImageHeader records.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engines/tagger/gaussian_smoothing.h"
#include "engines/tagger/tan_triggs.h"
#include "glasses_fixtures.h"
#include "portrix/face_recognition_ops.h"
#include "portrix/memory.h"

namespace portrix::tagger {
namespace {

// An 8-bit (or signed 32-bit) image with rows padded to step bytes.
struct Image {
  Image(int w, int h, int step_bytes, int32_t depth = 8) : pixels(size_t(step_bytes) * h) {
    header = ImageHeader{28, w, h, depth, 1, step_bytes, pixels.data()};
  }
  // step is in bytes and at reads single bytes, so the 32-bit tables are read through a cast
  // instead.
  uint8_t& at(int x, int y) { return pixels[size_t(y) * header.step + x]; }
  GreyView view() { return {pixels.data(), header.width, header.height, header.step}; }
  std::vector<uint8_t> pixels;
  ImageHeader header;
};

// header keeps a pointer into pixels. Returning the image moves the vector or builds it in place,
// and both keep that pointer valid; a copy of an Image would point into the original.
Image RandomImage(int w, int h, int step, uint32_t seed) {
  Image image(w, h, step);
  std::mt19937 random(seed);
  for (auto& p : image.pixels) p = uint8_t(random());
  return image;
}

TEST(RecognitionExports, SmoothingStepsMatchTheWholeSmoothing) {
  for (int taps : {19, 23}) {
    // The three images have steps of 40, 44 and 37 for a width of 37, so a pass that took the
    // width for the step would give other results. The source padding is random too.
    Image src = RandomImage(37, 29, 40, taps);  // odd sizes, padded rows
    Image fast(37, 29, 44), whole(37, 29, 37);
    ASSERT_EQ(kvfr_GaussFilterFast(nullptr, &src.header, &fast.header, nullptr, taps), FD_OK);
    ASSERT_EQ(GaussFilterFast(nullptr, src.view(), whole.view(), taps), FD_OK);
    // Products of the kernel give the same passes, and truncating kernels one unit less at most.
    const HalfKernel half = GaussianKernel(taps);
    // One table row for each half-kernel weight, indexed by the sum of two mirrored pixels: at
    // most 255 + 255 = 510, hence 511 columns.
    std::vector<int32_t> products((half.radius + 1) * 511), kernel(taps);
    for (int k = 0; k <= half.radius; ++k) {
      // The half kernel runs from the outermost weight to the centre. With 19 taps, weight 0 goes
      // to places 0 and 18, and weight 9 is written twice to place 9.
      kernel[k] = kernel[taps - 1 - k] = half.half[k];
      for (int v = 0; v < 511; ++v) products[k * 511 + v] = v * half.half[k];
    }
    const int r = taps / 2;
    std::vector<uint8_t> buffer((29 + 2 * r + 1) * (37 + 2 * r));
    Image by_products(37, 29, 37), truncated(37, 29, 37);
    kvfr_GaussFilterFast_Ext_H(buffer.data(), &src.header, r);
    kvfr_GaussFilterFast_H(buffer.data(), &src.header, r, products.data());
    kvfr_GaussFilterFast_Ext_V(buffer.data(), &src.header, r);
    kvfr_GaussFilterFast_V(buffer.data(), &src.header, &by_products.header, r, products.data());
    // The horizontal pass has overwritten the buffer, so the second set of passes must start from
    // the source again.
    kvfr_GaussFilterFast_Ext_H(buffer.data(), &src.header, r);
    kvfr_GaussFilterFast_H_New(buffer.data(), &src.header, r, kernel.data());
    kvfr_GaussFilterFast_Ext_V(buffer.data(), &src.header, r);
    kvfr_GaussFilterFast_V_New(buffer.data(), &src.header, &truncated.header, r, kernel.data());
    for (int y = 0; y < 29; ++y) {
      for (int x = 0; x < 37; ++x) {
        EXPECT_EQ(fast.at(x, y), whole.at(x, y)) << taps << " " << x << "," << y;
        EXPECT_EQ(by_products.at(x, y), whole.at(x, y));
        EXPECT_LE(truncated.at(x, y), whole.at(x, y));
        // Truncation can cost one unit in each of the two passes, so the result may be up to 2
        // lower but not higher.
        EXPECT_GE(truncated.at(x, y) + 2, whole.at(x, y));
      }
    }
    // A uniform white image stays white although the taps sum below 65536.
    Image white(10, 8, 10), out(10, 8, 10);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    ASSERT_EQ(kvfr_GaussFilterFast(nullptr, &white.header, &out.header, nullptr, taps), FD_OK);
    EXPECT_EQ(out.pixels, white.pixels);
    EXPECT_EQ(kvfr_GaussFilterFast(nullptr, &white.header, &src.header, nullptr, taps),
              FD_ERR_INVALID_PARAM);
  }
  // One white pixel: 34 after the horizontal pass, 5 after the vertical one.
  Image dot(21, 21, 21), out(21, 21, 21);
  dot.at(10, 10) = 255;
  std::vector<uint8_t> buffer((21 + 19 + 1) * (21 + 18));
  kvfr_GaussFilterFast_Ext_H(buffer.data(), &dot.header, 9);
  kvfr_GaussFilterFast_H_19(buffer.data(), &dot.header);
  // A buffer row is 21 + 18 = 39 wide, and pixel (10, 10) sits 9 further in on both axes. Going
  // from 255 to 34 means a centre weight of about 0.133; applied again it gives about 4.5, which
  // comes out as 5 below.
  EXPECT_EQ(buffer[(9 + 10) * 39 + 9 + 10], 34);
  kvfr_GaussFilterFast_Ext_V(buffer.data(), &dot.header, 9);
  kvfr_GaussFilterFast_V_19(buffer.data(), &dot.header, &out.header);
  EXPECT_EQ(out.at(10, 10), 5);
  Image even(6, 6, 6);
  EXPECT_EQ(kvfr_GaussFilterFast(nullptr, &even.header, &even.header, nullptr, 21),
            FD_ERR_INVALID_PARAM);
}

TEST(RecognitionExports, ValueSmoothingStepsAndTapCounts) {
  constexpr int w = 13, h = 9;
  std::mt19937 random(4);
  std::vector<int32_t> src(w * h);
  // Values up to 10 million of either sign, times weights that sum to about 65536, go beyond 32
  // bits and so need wider sums.
  for (auto& v : src) v = int32_t(random() % 20000000) - 10000000;
  using Horizontal = void (*)(int32_t*, int32_t, int32_t);
  using Vertical = void (*)(const int32_t*, int32_t*, int32_t, int32_t);
  const struct {
    int taps;
    Horizontal horizontal;
    Vertical vertical;
  } steps[] = {{5, kvfr_GaussFilterFast_H_5_Int32, kvfr_GaussFilterFast_V_5_Int32},
               {7, kvfr_GaussFilterFast_H_7_Int32, kvfr_GaussFilterFast_V_7_Int32},
               {19, kvfr_GaussFilterFast_H_19_Int32, kvfr_GaussFilterFast_V_19_Int32},
               {25, kvfr_GaussFilterFast_H_25_Int32, kvfr_GaussFilterFast_V_25_Int32}};
  for (const auto& s : steps) {
    // For 25 taps the radius of 12 is larger than the height of 9, so the border has to be built
    // from an image smaller than itself.
    const int r = s.taps / 2;
    std::vector<int32_t> buffer((h + 2 * r + 1) * (w + 2 * r)), stepped(w * h), whole(w * h);
    kvfr_GaussFilterFast_Ext_H_Int32(buffer.data(), src.data(), w, h, w, r);
    s.horizontal(buffer.data(), w, h);
    kvfr_GaussFilterFast_Ext_V_Int32(buffer.data(), w, h, r);
    s.vertical(buffer.data(), stepped.data(), w, h);
    ASSERT_EQ(kvfr_GaussFilterFast_Int32(nullptr, src.data(), whole.data(), w, h, s.taps), FD_OK);
    EXPECT_EQ(stepped, whole) << s.taps;
    // Uniform values: the 5-tap weights sum to 65535, the 7- and 25-tap ones to 65536.
    std::vector<int32_t> uniform(w * h, 1 << 24), smoothed(w * h);
    ASSERT_EQ(kvfr_GaussFilterFast_Int32(nullptr, uniform.data(), smoothed.data(), w, h, s.taps),
              FD_OK);
    // One pass at 65535 / 65536 turns 16777216 into 16776960, and the second takes it lower still.
    // Element 50 is column 11 of row 3. The uniform result for 19 taps is not checked.
    if (s.taps == 5) {
      EXPECT_LT(smoothed[50], 1 << 24);
    } else if (s.taps != 19) {
      EXPECT_EQ(smoothed[50], 1 << 24);
    }
  }
  // A tap count without a kernel smooths nothing and is no error; missing arrays are.
  std::vector<int32_t> dst(w * h, 7);
  EXPECT_EQ(kvfr_GaussFilterFast_Int32(nullptr, src.data(), dst.data(), w, h, 9), FD_OK);
  EXPECT_EQ(dst, std::vector<int32_t>(w * h, 7));
  EXPECT_EQ(kvfr_GaussFilterFast_Int32(nullptr, nullptr, dst.data(), w, h, 7),
            FD_ERR_INVALID_PARAM);
}

// The first column whose source point lies in the region, found by trying every column.
int32_t ScanStart(int64_t x, int64_t y, int64_t a, int64_t b, int32_t last, int32_t w, int32_t h,
                  int32_t low, int32_t reach) {
  if (last < 2) return 1;
  for (int32_t i = 1; i < last; ++i) {
    // Points have 15 fractional bits, and the shift rounds down, so a point just left of the image
    // gives -1 and not 0. low and reach keep room for neighbouring pixels: with width 160, low 1
    // and reach 2, xi may run from 1 to 157.
    const int64_t xi = (x + a * i) >> 15, yi = (y - b * i) >> 15;
    if (xi >= low && xi <= w - 1 - reach && yi >= low && yi <= h - 1 - reach) return i;
  }
  return last;
}

TEST(RecognitionExports, RowSpanSearchesAgreeWithAColumnScan) {
  std::mt19937 random(9);
  std::uniform_int_distribution<int32_t> point(-40 << 15, 200 << 15), step(-3 << 15, 3 << 15);
  for (int trial = 0; trial < 500; ++trial) {
    const int32_t x = point(random), y = point(random), a = step(random), b = step(random);
    EXPECT_EQ(CubicFindStartX(x, y, a, b, 99, 160, 120), ScanStart(x, y, a, b, 99, 160, 120, 1, 2));
    EXPECT_EQ(ftag_FindStartX(x, y, a, b, 99, 160, 120), ScanStart(x, y, a, b, 99, 160, 120, 0, 1));
    // The end search walks back from the last column: the start search of the reversed step.
    const int32_t first = int32_t(random() % 60);
    // An end before first stands for an empty span. Column 98 lies one step back from the given
    // point, which belongs to column 99, so the step is subtracted for x and added for y.
    int32_t expected = first - 1;
    for (int32_t i = 98; i >= first; --i) {
      const int64_t back = 99 - i;
      const int64_t xi = (x - int64_t{a} * back) >> 15, yi = (y + int64_t{b} * back) >> 15;
      if (xi >= 1 && xi <= 157 && yi >= 1 && yi <= 117) {
        expected = i;
        break;
      }
    }
    EXPECT_EQ(CubicFindEndX(x, y, a, b, first, 100, 160, 120), expected);
  }
  EXPECT_EQ(CubicFindStartX(0, 0, 0, 0, 1, 50, 50), 1);
  // Going from column 98 down to 99 leaves nothing to try. In the last call first is 80 in a row
  // of 50, and the answer is 50 - 2 = 48, not 80 - 1.
  EXPECT_EQ(CubicFindEndX(0, 0, 0, 0, 99, 100, 50, 50), 98);
  EXPECT_EQ(ftag_FindEndX(0, 0, 0, 0, 80, 50, 50, 50), 48);
}

TEST(RecognitionExports, DataRangeAndTheFloatSort) {
  std::vector<float> data(11200, 1.0f);
  data[77] = -3.5f;
  data[11199] = 9.0f;
  float hi = 2.0f, lo = 0.0f;
  // No length is passed: the function reports 11200 values, so the array must hold that many. The
  // 9 sits in the last element, where a scan ending early would miss it.
  EXPECT_EQ(GetDataRange(data.data(), &hi, &lo), 11200);
  EXPECT_EQ(hi, 9.0f);
  EXPECT_EQ(lo, -3.5f);
  // 1-based arrays: element 0 stays where it is, elements 1 to n are sorted.
  float keys[6] = {-9, 3, -1, 2, 8, 0};
  int32_t idx[6] = {77, 1, 2, 3, 4, 5};
  ASSERT_EQ(fr_qsort_index_debug(nullptr, 5, keys, idx), FD_OK);
  EXPECT_EQ(std::vector<float>(keys, keys + 6), (std::vector<float>{-9, -1, 0, 2, 3, 8}));
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 6), (std::vector<int32_t>{77, 2, 5, 3, 1, 4}));
  // Here element 0 is the largest, so its place shows that the sort leaves it out. This variant
  // accepts a null index array, while fr_qsort_index refuses one.
  float alone[4] = {5, 2, 1, 0};
  ASSERT_EQ(fr_qsort_index_debug(nullptr, 3, alone, nullptr), FD_OK);
  EXPECT_EQ(std::vector<float>(alone, alone + 4), (std::vector<float>{5, 0, 1, 2}));
  EXPECT_EQ(fr_qsort_index_debug(nullptr, 1, alone, nullptr), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(fr_qsort_index_debug(nullptr, 3, nullptr, nullptr), FD_ERR_INVALID_PARAM);
}

TEST(RecognitionExports, ImageOperationsOverHeaders) {
  // The frame removal on the drawn face, with padded rows.
  const std::vector<uint8_t> drawn = testing::DrawnFace(true);
  Image face(100, 112, 104);
  for (int y = 0; y < 112; ++y) {
    for (int x = 0; x < 100; ++x) face.at(x, y) = drawn[y * 100 + x];
  }
  int32_t glasses = 1;
  ASSERT_EQ(KFR_RemoveBadArea(nullptr, &face.header, &glasses), FD_OK);
  EXPECT_EQ(glasses, 2);
  Image wide(100, 112, 400, 0x80000020);
  EXPECT_EQ(KFR_RemoveBadArea(nullptr, &wide.header, &glasses), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFR_RemoveBadArea(nullptr, nullptr, &glasses), FD_ERR_INVALID_PARAM);

  // Half black, half white: mean 150, deviation 50.
  Image halves(100, 112, 100), normal(100, 112, 100);
  for (int y = 0; y < 112; ++y) {
    for (int x = 50; x < 100; ++x) halves.at(x, y) = 255;
  }
  ASSERT_EQ(kvfr_MeanContrNormal(nullptr, &halves.header, &normal.header), FD_OK);
  // Black lies one deviation below the mean and white one above, which would be 100 and 200; the
  // expected bytes are one less in both places.
  EXPECT_EQ(normal.at(0, 0), 99);
  EXPECT_EQ(normal.at(99, 111), 199);

  // A uniform face: a flat quotient for the illumination step, 0 and 1 as its limits, all
  // white once adjusted, and the Wiener filter darkening only the clipped windows.
  Image flat(100, 112, 100), out(100, 112, 100);
  std::fill(flat.pixels.begin(), flat.pixels.end(), 100);
  EXPECT_EQ(kvfr_IllumNormal(nullptr, &flat.header, &out.header, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  uint32_t low = 9, high = 9;
  ASSERT_EQ(kvfr_Stretchlim(nullptr, &flat.header, &low, &high), FD_OK);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 1u);
  ASSERT_EQ(kvfr_ImageAdjust(nullptr, &flat.header, &out.header, 0, 0, 0, 255), FD_OK);
  EXPECT_EQ(out.at(40, 40), 255);
  Image sum(101, 113, 101 * 4, 0x80000020), sqsum(101, 113, 101 * 4, 0x80000020);
  std::vector<int32_t> mean(100 * 112), variance(100 * 112);
  ASSERT_EQ(kvfr_WienerFilter(nullptr, &flat.header, &sum.header, &sqsum.header, mean.data(),
                              variance.data(), 3, 3),
            FD_OK);
  // The filter works in place, so flat holds the result. A 3 x 3 window covers 6 image pixels at
  // an edge and 4 in a corner, and those two results drop by 1 and 2.
  EXPECT_EQ(flat.at(50, 50), 100);
  EXPECT_EQ(flat.at(0, 50), 99);
  EXPECT_EQ(flat.at(0, 0), 98);
  EXPECT_EQ(kvfr_WienerFilter(nullptr, &flat.header, nullptr, &sqsum.header, mean.data(),
                              variance.data(), 3, 3),
            FD_ERR_INVALID_PARAM);

  // The chain's tables are made once, not taken from the caller's memory on every call: a
  // handle of 384 KB is enough, and the result is the chain's own.
  Image varied = RandomImage(100, 112, 100, 6), again = RandomImage(100, 112, 100, 6);
  Image reference = RandomImage(100, 112, 100, 6);
  std::vector<uint8_t> arena(384 * 1024);
  MMEM_HANDLE small = MMemMgrCreate(arena.data(), MInt32(arena.size()));
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(KFR_PreprocessingChain_MatlabToC(small, &varied.header), FD_OK);
  ASSERT_EQ(KFR_PreprocessingChain_MatlabToC(small, &again.header), FD_OK);
  MMemMgrDestroy(small);
  ASSERT_EQ(PreprocessingChain(nullptr, reference.view()), FD_OK);
  EXPECT_EQ(varied.pixels, reference.pixels);
  EXPECT_EQ(again.pixels, reference.pixels);
  // face has the right size but rows padded to 104 bytes. KFR_RemoveBadArea took it that way; the
  // chain needs rows without padding and refuses it.
  EXPECT_EQ(KFR_PreprocessingChain_MatlabToC(nullptr, &face.header), FD_ERR_INVALID_PARAM);
  ASSERT_EQ(KFR_MeanContrNormal(nullptr, &varied.header), FD_OK);

  Image border(184, 196, 184);
  std::vector<int32_t> points(246);
  std::vector<uint32_t> responses(4920);
  // The array sizes fit 123 points: 246 = 2 * 123 and 4920 = 40 * 123. The count of 122 does not
  // match them, and the call is refused.
  EXPECT_EQ(kvfr_ExtractGWFeature_4orderSeparate(nullptr, &varied.header, &border.header,
                                                 points.data(), 122, responses.data(), 4920),
            FD_ERR_INVALID_PARAM);
  std::vector<int32_t> gw_mean(9 * 560), work(560);
  // The record starts at 7, so the 0 expected at the end shows that it was written.
  std::vector<int16_t> basis(9 * 400 * 560, 1), record(3600, 7);
  EXPECT_EQ(kvfr_GWFeatureProjection(nullptr, gw_mean.data(), nullptr, responses.data(),
                                     work.data(), record.data()),
            FD_ERR_INVALID_PARAM);
  ASSERT_EQ(kvfr_GWFeatureProjection(nullptr, gw_mean.data(), basis.data(), responses.data(),
                                     work.data(), record.data()),
            FD_OK);
  EXPECT_EQ(record[0], 0);  // all-zero responses
}

TEST(RecognitionExports, IntegralTablesOfImagesIncludingTheTiltedOne) {
  Image src = RandomImage(9, 7, 12, 2);
  Image sum(10, 8, 40, 0x80000020), sqsum(10, 8, 40, 0x80000020), tilted(10, 8, 40, 0x80000020);
  fr_kfIntegralEx(nullptr, &src.header, &sum.header, &sqsum.header, &tilted.header);
  auto entry = [](Image& table, int x, int y) {
    return reinterpret_cast<int32_t*>(table.pixels.data() + y * table.header.step)[x];
  };
  for (int Y = 0; Y <= 7; ++Y) {
    for (int X = 0; X <= 9; ++X) {
      int64_t s = 0, q = 0, t = 0;
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
          const int p = src.at(x, y);
          if (x < X && y < Y) {
            s += p;
            q += p * p;
          }
          // The tilted sum covers a triangle with its tip at (X - 1, Y - 1) that widens by one
          // column on each side per row upwards. For X = 4 and Y = 3 it takes x = 3 in row 2, 2 to
          // 4 in row 1 and 1 to 5 in row 0. Column 0 of this table is not all zero, since the
          // triangle can reach in from outside.
          if (y < Y && abs(x - X + 1) <= Y - y - 1) t += p;
        }
      }
      EXPECT_EQ(entry(sum, X, Y), s) << X << "," << Y;
      EXPECT_EQ(entry(sqsum, X, Y), q);
      EXPECT_EQ(entry(tilted, X, Y), t);
    }
  }
  Image small(9, 7, 36, 0x80000020);
  std::fill(small.pixels.begin(), small.pixels.end(), 0xAB);
  fr_kfIntegral(&src.header, &small.header, nullptr);  // a table of the wrong size
  EXPECT_EQ(small.pixels[0], 0xAB);
}

TEST(RecognitionExports, SpareOperationsCheckTheirArguments) {
  float out[3] = {5, 5, 5};
  EXPECT_EQ(ClusterDistanceGroup(nullptr, nullptr, nullptr, nullptr, out), 0);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(GetDynamicThreshold(nullptr, 0, 1, 0.5f), -0.5f);
  EXPECT_EQ(CountStrongEdge(nullptr), 0);
  // flag starts at 7 so that a write by a refused call would show.
  uint16_t flag = 7;
  EXPECT_EQ(CountStrongEdge9(nullptr, nullptr, &flag), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(CountChangeTimes(nullptr, 100, 112, nullptr, &flag), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(flag, 7);
  int32_t applied = 3;
  EXPECT_EQ(GPHE(nullptr, nullptr, nullptr, 4, 4, &applied), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(GetSkinDistribution(nullptr, nullptr, 4, 4), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(FindReplacePixel(nullptr, 0, 0, 4, 4), -128);
  // Rotation stays within the 4 bits given: in 0011 the lowest bit leaves on the right and comes
  // back as bit 3.
  EXPECT_EQ(ror(0b0011, 1, 4), 0b1001u);
  EXPECT_EQ(rol(0b1001, 1, 4), 0b0011u);
  EXPECT_EQ(hammingDistance(0b1010, 0b0110, 4), 2);
  // The replacement value through the pixel's own pointers.
  std::vector<uint8_t> mask(30, 0), face(30), labels(30, 0);
  for (int i = 0; i < 30; ++i) face[i] = uint8_t(10 * i);
  mask[13] = 128;  // (3, 1) of a 10 x 3 map, darker side right
  uint8_t value = 0;
  // The row comes before the column in the arguments. With the darker side on the right, the value
  // is taken from the left neighbour: index 12, which holds 10 * 12 = 120.
  EXPECT_EQ(IsGlassesArea(&mask[13], &face[13], &labels[13], 1, 3, 10, 3, &value), 1);
  EXPECT_EQ(value, 120);
  // Column 13 lies outside the width of 10, so the answer is 0 although the pointers are the same.
  EXPECT_EQ(IsGlassesArea(&mask[13], &face[13], &labels[13], 1, 13, 10, 3, &value), 0);
}

}  // namespace
}  // namespace portrix::tagger
