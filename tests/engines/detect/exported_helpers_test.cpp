#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "portrix/face_detect.h"

namespace portrix {
namespace {

constexpr MInt32 kU8 = 8, kS32 = static_cast<MInt32>(0x80000020u),
                 kS64 = static_cast<MInt32>(0x80000040u);

struct Image {
  Image(int w, int h, MInt32 depth)
      : pixels(size_t((w * ((depth & 0x7fffffff) / 8) + 3) / 4 * 4) * h) {
    header = {28, w, h, depth, 1, (w * ((depth & 0x7fffffff) / 8) + 3) / 4 * 4, pixels.data()};
  }
  std::vector<uint8_t> pixels;
  ImageHeader header;
};

TEST(DetectExports, IntegralsCheckTheirMatrices) {
  Image src(7, 5, kU8);
  for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<uint8_t>(i * 37);
  uint64_t total = 0, squares = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint64_t p = src.pixels[y * src.header.step + x];
      total += p;
      squares += p * p;
    }
  Image sum(8, 6, kS32), sq(8, 6, kS32), sq64(8, 6, kS64), small(7, 6, kS32);
  fpkf_kfIntegral_smallrect(&src.header, &sum.header, &sq.header);
  EXPECT_EQ(reinterpret_cast<int32_t*>(sum.pixels.data())[5 * 8 + 7], static_cast<int32_t>(total));
  EXPECT_EQ(reinterpret_cast<uint32_t*>(sq.pixels.data())[5 * 8 + 7],
            static_cast<uint32_t>(squares));
  // 64-bit squares: refused by the small-rectangle form, exact in the general one.
  fpkf_kfIntegral_smallrect(&src.header, &sum.header, &sq64.header);
  EXPECT_EQ(reinterpret_cast<int64_t*>(sq64.pixels.data())[5 * 8 + 7], 0);
  fpkf_kfIntegral(&src.header, &sum.header, &sq64.header);
  EXPECT_EQ(reinterpret_cast<int64_t*>(sq64.pixels.data())[5 * 8 + 7],
            static_cast<int64_t>(squares));
  // A sum or squares matrix too small is refused.
  Image untouched(8, 6, kS32);
  fpkf_kfIntegral(&src.header, &small.header, nullptr);
  fpkf_kfIntegral(&src.header, &untouched.header, &small.header);
  EXPECT_EQ(small.pixels, std::vector<uint8_t>(small.pixels.size(), 0));
  EXPECT_EQ(untouched.pixels, std::vector<uint8_t>(untouched.pixels.size(), 0));
}

TEST(DetectExports, LevelIntegralsAndBoxMeans) {
  std::vector<uint8_t> level(12 * 9);
  for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint8_t>(200 + i % 50);
  std::vector<uint16_t> full(512 * 12), halved(512 * 12);
  std::vector<uint32_t> sq(512 * 12);
  ikfIntegralImage_8u16u_32s_C1R_Sparse_32shift(level.data(), 12, full.data(), 1024, sq.data(),
                                                2048, 12, 9);
  ikfIntegralImage_8u16u_32s_C1R_FD(level.data(), 12, halved.data(), 1024, nullptr, 0, 12, 9);
  uint32_t total = 0, half = 0;
  for (uint8_t p : level) total += p, half += p >> 1;
  EXPECT_EQ(full[9 * 512 + 12], static_cast<uint16_t>(total));
  EXPECT_EQ(halved[9 * 512 + 12], static_cast<uint16_t>(half));
  std::vector<uint8_t> means(12 * 9, 7);
  ImageHeader dst{28, 12, 9, kU8, 1, 12, means.data()};
  ImageHeader sum{28,
                  512,
                  12,
                  static_cast<MInt32>(0x80000010u),
                  1,
                  1024,
                  reinterpret_cast<MUInt8*>(full.data())};
  fpkf_ComputeimgpyramidbasedonIntegral(&dst, &sum, 12, 9, 1, 0, 0);
  EXPECT_EQ(means[0], (level[0] + level[1] + level[12] + level[13]) / 4);
  EXPECT_EQ(means[11], 0);
  EXPECT_EQ(means[8 * 12], 7);  // the last row has no 2 x 2 box
}

TEST(DetectExports, NearestResize) {
  std::vector<uint8_t> src(8 * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> dst(4 * 2, 0xEE);
  NNResize_fixZoomLevel(dst.data(), 4, 3, 2, src.data(), 8, 2048);
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 2, 4, 0xEE, 16, 18, 20, 0xEE}));
}

TEST(DetectExports, AreaResizes) {
  Image src(40, 30, kU8), sum(41, 31, kS32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) src.pixels[y * 40 + x] = static_cast<uint8_t>(x < 20 ? 100 : 200);
  fpkf_kfIntegral(&src.header, &sum.header, nullptr);
  Image half(20, 15, kU8);
  std::vector<MInt32> work(2 * 21);
  kfResize_area(work.data(), &src.header, &half.header, &sum.header, 40, 30, 20, 15);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(half.pixels[y * 20 + x], x < 10 ? 100 : 200) << x << "," << y;
  // A crop reaching past the image edge: the clipped part is not written, nothing is read
  // outside the integral.
  Image crop(12, 12, kU8);
  std::fill(crop.pixels.begin(), crop.pixels.end(), 7);
  kfResize_area_rect(work.data(), &src.header, &crop.header, &sum.header, 40, 30, 12, 12, 2.0f, 38,
                     28);
  EXPECT_EQ(crop.pixels[0], 200);
  EXPECT_EQ(crop.pixels[11 * 12 + 11], 7);
  kfResize_area_rect(work.data(), &src.header, &crop.header, &sum.header, 40, 30, 12, 12, 1.0f, 20,
                     15);
  EXPECT_EQ(crop.pixels[0], 100);
  EXPECT_EQ(crop.pixels[11], 200);
}

TEST(DetectExports, AreaResizesWriteOnlyWhatTheirImagesHold) {
  Image src(20, 10, kU8), sum(21, 11, kS32);
  for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<uint8_t>(i * 7);
  fpkf_kfIntegral(&src.header, &sum.header, nullptr);
  std::vector<MInt32> work(2 * 41);
  // At a zoom of 1 or below the source rows are copied: the destination must hold them.
  Image same(20, 10, kU8), wider(40, 12, kU8);
  kfResize_area(work.data(), &src.header, &same.header, &sum.header, 20, 10, 20, 10);
  EXPECT_EQ(same.pixels, src.pixels);
  kfResize_area(work.data(), &src.header, &wider.header, &sum.header, 20, 10, 40, 12);
  for (int y = 0; y < 10; ++y)
    ASSERT_TRUE(std::equal(src.pixels.begin() + y * 20, src.pixels.begin() + y * 20 + 20,
                           wider.pixels.begin() + y * 40))
        << y;
  // Destinations, sources and integrals smaller than the sizes given are not touched.
  const struct {
    int dstW, dstH, srcW, srcH, sumW, sumH, argSrcW, argSrcH, argDstW, argDstH;
  } cases[] = {
      {8, 4, 20, 10, 21, 11, 20, 10, 20, 10},    // copy into a small destination
      {20, 9, 20, 10, 21, 11, 20, 10, 20, 10},   // one row short
      {20, 12, 20, 10, 21, 11, 20, 12, 20, 12},  // more source rows than the source has
      {8, 4, 20, 10, 21, 11, 20, 10, 10, 5},     // an area resize into a small destination
      {10, 5, 20, 10, 11, 6, 20, 10, 10, 5},     // from an integral too small
  };
  for (const auto& c : cases) {
    Image from(c.srcW, c.srcH, kU8), integral(c.sumW, c.sumH, kS32), to(c.dstW, c.dstH, kU8);
    std::fill(from.pixels.begin(), from.pixels.end(), 9);
    std::fill(to.pixels.begin(), to.pixels.end(), 0xEE);
    kfResize_area(work.data(), &from.header, &to.header, &integral.header, c.argSrcW, c.argSrcH,
                  c.argDstW, c.argDstH);
    EXPECT_EQ(to.pixels, std::vector<uint8_t>(to.pixels.size(), 0xEE)) << c.dstW << "x" << c.dstH;
    kfResize_area_rect(work.data(), &from.header, &to.header, &integral.header, c.argSrcW,
                       c.argSrcH, c.argDstW, c.argDstH, c.argSrcW / float(c.argDstW), 10, 5);
    EXPECT_EQ(to.pixels, std::vector<uint8_t>(to.pixels.size(), 0xEE)) << c.dstW << "x" << c.dstH;
  }
}

TEST(DetectExports, PackedToPlanar) {
  // Two rows of four pixels: Y0 U Y1 V groups.
  const std::vector<uint8_t> src = {10, 1, 11, 2, 12, 3, 13, 4, 20, 5, 21, 6, 22, 7, 23, 8};
  std::vector<uint8_t> y(8), u(2, 0), v(2, 0);
  ZoomFDYUV_YUV422(y.data(), u.data(), v.data(), 8, 1024, 4, src.data(), 4, 2);
  EXPECT_EQ(y, (std::vector<uint8_t>{10, 11, 12, 13, 20, 21, 22, 23}));
  EXPECT_EQ(u, (std::vector<uint8_t>{5, 7}));
  EXPECT_EQ(v, (std::vector<uint8_t>{6, 8}));
}

TEST(DetectExports, EdgeSumMap) {
  // A dark band two rows high across a bright image: positive responses where the band
  // fills the middle of a box, nothing on uniform parts.
  Image src(20, 19, kU8), integral(21, 20, kS32), map(8, 5, kU8), mapSum(9, 6, kS32);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 20; ++x) src.pixels[y * 20 + x] = (y == 8 || y == 9) ? 0 : 200;
  fpkf_kfIntegral(&src.header, &integral.header, nullptr);
  ImageHeader* record[9] = {nullptr, nullptr,        nullptr,     nullptr,         nullptr,
                            nullptr, &mapSum.header, &map.header, &integral.header};
  fpkf_GetHaarEdgeSumMap(record, 0);
  EXPECT_EQ(map.pixels[0], 0);            // rows 0..5: uniform
  EXPECT_EQ(map.pixels[2 * 8 + 1], 200);  // rows 6..11, band at 8..9: (16 x 200) >> 4
  const int32_t* sums = reinterpret_cast<int32_t*>(mapSum.pixels.data());
  EXPECT_EQ(sums[5 * 9 + 8], 200 * 8);  // one responding row: the map's integral follows
}

}  // namespace
}  // namespace portrix
