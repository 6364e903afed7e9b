/*
 * Converts small in-memory pictures and compares the written bytes with expectations worked out in
 * the tests: coordinate maps, floating-point colour formulas, a fixed-point sampling rule, or
 * filler bytes that must survive. The pixel tests go through the Convert() helper with a record
 * from Param(). The tests of arguments, rectangles and offsets use the handle interface directly:
 * MPPCreate() gives a handle, the processing and alignment calls take it, and MPPDestroy() ends
 * it. A return value of 0 means success, and each test builds its own images, so no state passes
 * between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "portrix/mpp.h"
#include "test_image.h"

namespace portrix::mpp::test {
namespace {

// The top four bits of an id are the family that Touched() branches on. Bits 12 and 13 of the YUV
// ids are clear here, and the colour tests OR a matrix and range into them.
constexpr uint32_t kI420 = 0x50000811, kI444 = 0x50000800, kYuyv = 0x50000010;
constexpr uint32_t kGrey = 0x64000000, kRgb565 = 0x15000454, kBgr24 = 0x16000777;
constexpr uint32_t kBgra32 = 0x17000777;

// Source-aligned coordinates of destination pixel (X, Y) at 1:1 with zero origins.
void SourceOf(int orientation, int32_t w, int32_t h, int32_t X, int32_t Y, int32_t* x, int32_t* y) {
  // w and h are the extents of the destination, not of the source. Bit 1 mirrors X and bit 2 flips
  // Y before bit 0 exchanges the axes. With orientation 3 and a 2 x 3 destination, pixel (0, 0)
  // gives mx = 1 and fy = 0, so it comes from source (0, 1), the bottom left corner of a 3 x 2
  // source: a clockwise quarter turn.
  const int32_t mx = (orientation & 2) ? w - 1 - X : X;
  const int32_t fy = (orientation & 4) ? h - 1 - Y : Y;
  if (orientation & 1) {
    *x = fy, *y = mx;
  } else {
    *x = mx, *y = fy;
  }
}

TEST(Convert, EveryOrientationCopiesExactly) {
  for (uint32_t id : {kGrey, kBgr24, kI444, kI420}) {
    for (int32_t w : {6, 7}) {
      const int32_t h = (w & 1) ? 5 : 4;
      if (id == kI420 && (w & 1)) continue;  // odd planes: chroma cells do not map one to one
      Image src(id, w, h);
      src.Fill(w);
      for (int o = 0; o < 8; ++o) {
        SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << " w " << w << " o " << o);
        const bool swap = o & 1;
        // Odd orientations exchange the axes, so the destination must have exchanged extents to
        // stay at 1:1. With any other size the conversion would resample and exact equality could
        // not be expected.
        Image dst(id, swap ? h : w, swap ? w : h);
        ASSERT_EQ(Convert(src, dst, Param(0, o)), 0);
        const int bytes = id == kBgr24 ? 3 : 1;
        for (int32_t Y = 0; Y < dst.height; ++Y) {
          for (int32_t X = 0; X < dst.width; ++X) {
            int32_t x, y;
            SourceOf(o, dst.width, dst.height, X, Y, &x, &y);
            for (int b = 0; b < bytes; ++b) {
              ASSERT_EQ(dst.plane[0][Y * dst.pitch[0] + X * bytes + b],
                        src.plane[0][y * src.pitch[0] + x * bytes + b])
                  << X << "," << Y;
            }
            if (id == kI444 || id == kI420) {
              // One divisor does for both axes because the two formats that get here subsample
              // equally in x and y, by 1 or by 2. A 4:2:2 format added to the list would need subX
              // and subY apart.
              const int s = src.subX;
              for (int p = 1; p < 3; ++p) {
                ASSERT_EQ(dst.plane[p][(Y / s) * dst.pitch[p] + X / s],
                          src.plane[p][(y / s) * src.pitch[p] + x / s]);
              }
            }
          }
        }
      }
    }
  }
}

// Planes of exactly their size: odd extents, turns and strips must stay inside every plane.
TEST(Convert, OddSizesStayInsideTheirPlanes) {
  const uint32_t ids[] = {kI420,   0x70000002, 0x70000003, kYuyv,      0x50000A11,
                          kRgb565, kBgra32,    kGrey,      0x50000813, 0x50000400};
  const int32_t sizes[][2] = {{33, 47}, {101, 33}, {1, 1}, {5, 3}};
  for (uint32_t s : ids) {
    for (uint32_t d : ids) {
      for (const auto& size : sizes) {
        Image src(s, size[0], size[1]);
        src.Fill(s ^ d);
        for (int o : {0, 3, 5, 6, 7}) {
          for (int resample : {0, 2}) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << s << " to " << d << std::dec << " o " << o);
            // The width shrinks while the height grows, so both directions of scaling run in one
            // call. The + 1 keeps a one-pixel source valid: 1 * 2 / 3 is 0, which MPPCreate()
            // refuses as a width.
            const int32_t dw = size[0] * 2 / 3 + 1, dh = size[1] + 2;
            Image dst(d, dw, dh);
            ASSERT_EQ(Convert(src, dst, Param(resample, o)), 0);
            // The second destination has the source's size after the turn, which reaches the paths
            // without resampling. Only return codes are asserted here, so a stray access to a
            // plane shows up when the test runs under a memory checker.
            Image same(d, (o & 1) ? size[1] : size[0], (o & 1) ? size[0] : size[1]);
            ASSERT_EQ(Convert(src, same, Param(resample, o)), 0);
          }
        }
      }
    }
  }
}

// With 33 x 47 pixels the last chroma column and row cover a single luma column or row, so a
// mirrored picture has no exact chroma counterpart. Luma still maps one to one and is compared in
// full.
TEST(Convert, TurnedOddPicturesKeepTheirLuma) {
  Image src(kI420, 33, 47);
  src.Fill(3);
  for (int o = 0; o < 8; ++o) {
    const bool swap = o & 1;
    Image dst(kI420, swap ? 47 : 33, swap ? 33 : 47);
    ASSERT_EQ(Convert(src, dst, Param(0, o)), 0);
    for (int32_t Y = 0; Y < dst.height; ++Y) {
      for (int32_t X = 0; X < dst.width; ++X) {
        int32_t x, y;
        SourceOf(o, dst.width, dst.height, X, Y, &x, &y);
        ASSERT_EQ(dst.plane[0][Y * dst.pitch[0] + X], src.plane[0][y * src.pitch[0] + x]) << o;
      }
    }
  }
}

TEST(Convert, RepackingRoundTripsExactly) {
  const uint32_t yuv[] = {kYuyv,      0x50000210, 0x50000410, 0x50000610, 0x50000310,
                          0x50000A11, kI444,      0x50000810, 0x50000801, 0x70000002,
                          0x70000003, 0x50000000, 0x50000600, 0x70000009};
  Image src(kI420, 10, 6);
  src.Fill(9);
  for (uint32_t id : yuv) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    // The 10 x 6 size is even in both directions, so each chroma sample covers a full 2 x 2 cell.
    // An intermediate format that stores chroma more densely must hand back the same sample after
    // the second conversion.
    Image mid(id, 10, 6), back(kI420, 10, 6);
    ASSERT_EQ(Convert(src, mid, Param()), 0);
    ASSERT_EQ(Convert(mid, back, Param()), 0);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(back.plane[p], src.plane[p]) << p;
  }
  // The first format of each pair has no more colour bits than the second. Going there and back is
  // therefore lossless, provided that widening a channel keeps the original value in its top bits.
  const uint32_t rgb[][2] = {{kBgr24, kBgra32},
                             {kBgr24, 0x16001777},
                             {kRgb565, kBgr24},
                             {0x15000444, kBgra32},
                             {0x15000333, 0x17001777}};
  for (const auto& pair : rgb) {
    SCOPED_TRACE(testing::Message() << std::hex << pair[0] << " " << pair[1]);
    Image a(pair[0], 9, 5), mid(pair[1], 9, 5), back(pair[0], 9, 5);
    a.Fill(1);
    if (pair[0] == 0x15000444 || pair[0] == 0x15000333) {
      // Odd offsets are the high bytes of the 16-bit pixels. The masks clear the bits that hold no
      // colour, one for 5-5-5 and four for 4-4-4, since the comparison below is on whole bytes.
      for (size_t i = 1; i < a.plane[0].size(); i += 2)
        a.plane[0][i] &= pair[0] == 0x15000444 ? 0x7F : 0x0F;
    }
    ASSERT_EQ(Convert(a, mid, Param()), 0);
    ASSERT_EQ(Convert(mid, back, Param()), 0);
    EXPECT_EQ(back.plane[0], a.plane[0]);
  }
}

TEST(Convert, CropsFromTheSourceOrigin) {
  Image src(kI420, 16, 12);
  src.Fill(4);
  Image dst(kI420, 10, 8);
  MPP_PARAM p = Param();
  // The origin counts luma pixels. In the 4:2:0 chroma planes (4, 2) becomes (2, 1), which the
  // second loop checks.
  p.srcOriginX = 4;
  p.srcOriginY = 2;
  // The source format is the converted area; its planes are those of the whole image.
  Image area = src;
  // Only the extents shrink. Rows must still advance by the whole image's pitch, 16 bytes for luma
  // and 8 for chroma, or each row would start further off than the one before.
  area.width = 10;
  area.height = 8;
  for (int i = 0; i < 3; ++i) area.ptr[i] = area.plane[i].data();
  ASSERT_EQ(Convert(area, dst, p), 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 10; ++x) {
      ASSERT_EQ(dst.plane[0][y * 10 + x], src.plane[0][(y + 2) * 16 + x + 4]);
    }
  }
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      ASSERT_EQ(dst.plane[1][y * 5 + x], src.plane[1][(y + 1) * 8 + x + 2]);
    }
  }
}

// One YUV standard: the bits to OR into a format id, the red and blue luma weights, and whether
// samples use video range. The green weight is not stored, because the three sum to 1.
struct Matrix {
  uint32_t standardBits;
  double kr, kb;
  bool video;
};

constexpr Matrix kMatrices[] = {
    {0x0000, 0.299, 0.114, true},
    {0x1000, 0.299, 0.114, false},
    {0x2000, 0.2126, 0.0722, true},
    {0x3000, 0.2126, 0.0722, false},
};

// Gives red, green and blue in that order, in 0 to 255. Red and blue follow directly from the
// chroma; green is then solved from the luma equation, so it must come last and must see the other
// two before clamping.
void TextbookRgb(const Matrix& m, int y, int u, int v, double rgb[3]) {
  const double ys = m.video ? (y - 16) * 255.0 / 219.0 : y;
  const double cs = m.video ? 255.0 / 224.0 : 1.0;
  const double pb = (u - 128) * cs, pr = (v - 128) * cs;
  const double kg = 1 - m.kr - m.kb;
  rgb[0] = ys + 2 * (1 - m.kr) * pr;
  rgb[2] = ys + 2 * (1 - m.kb) * pb;
  rgb[1] = (ys - m.kr * rgb[0] - m.kb * rgb[2]) / kg;
  for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(rgb[i], 0.0, 255.0);
}

TEST(Convert, ColoursFollowTheTextbookMatrices) {
  for (const Matrix& m : kMatrices) {
    SCOPED_TRACE(m.standardBits);
    // Every 7th value of each channel, in one row.
    std::vector<int> values;
    for (int i = 0; i < 256; i += 7) values.push_back(i);
    // Steps of 7 end at 252, so 255 is added by hand to cover the top of the range. That makes 38
    // values and 38 * 38 * 38 = 54872 pixels, one for each combination.
    values.push_back(255);
    const int32_t n = static_cast<int32_t>(values.size());
    Image yuv(kI444 | m.standardBits, n * n * n, 1), rgb(kBgr24, n * n * n, 1);
    for (int32_t i = 0; i < n * n * n; ++i) {
      // The pixel index is read as three digits in base n, with the first channel changing
      // fastest.
      yuv.plane[0][i] = static_cast<uint8_t>(values[i % n]);
      yuv.plane[1][i] = static_cast<uint8_t>(values[(i / n) % n]);
      yuv.plane[2][i] = static_cast<uint8_t>(values[i / n / n]);
    }
    ASSERT_EQ(Convert(yuv, rgb, Param()), 0);
    double worst = 0;
    for (int32_t i = 0; i < n * n * n; ++i) {
      double want[3];
      TextbookRgb(m, yuv.plane[0][i], yuv.plane[1][i], yuv.plane[2][i], want);
      for (int c = 0; c < 3; ++c) {
        // 24-bit pixels are stored blue first, so byte 2 - c holds channel c of the red-first
        // expectation.
        worst = std::max(worst, std::fabs(rgb.plane[0][3 * i + 2 - c] - want[c]));
      }
    }
    // Two levels leave room for the fixed-point tables, which truncate where the formula keeps
    // fractions.
    EXPECT_LE(worst, 2.0);

    // And back: RGB to YUV.
    Image back(kI444 | m.standardBits, n * n * n, 1);
    for (int32_t i = 0; i < n * n * n; ++i) {
      rgb.plane[0][3 * i + 2] = static_cast<uint8_t>(values[i % n]);
      rgb.plane[0][3 * i + 1] = static_cast<uint8_t>(values[(i / n) % n]);
      rgb.plane[0][3 * i] = static_cast<uint8_t>(values[i / n / n]);
    }
    ASSERT_EQ(Convert(rgb, back, Param()), 0);
    worst = 0;
    const double kg = 1 - m.kr - m.kb;
    for (int32_t i = 0; i < n * n * n; ++i) {
      const double r = rgb.plane[0][3 * i + 2], g = rgb.plane[0][3 * i + 1],
                   b = rgb.plane[0][3 * i];
      const double y = m.kr * r + kg * g + m.kb * b;
      const double pb = (b - y) / (2 * (1 - m.kb)), pr = (r - y) / (2 * (1 - m.kr));
      const double want[3] = {m.video ? 16 + y * 219 / 255 : y,
                              128 + pb * (m.video ? 224.0 / 255 : 1),
                              128 + pr * (m.video ? 224.0 / 255 : 1)};
      for (int c = 0; c < 3; ++c) {
        // Full-range chroma can exceed a byte: pure blue has y = 29.07, so pb = 225.93 / 1.772 =
        // 127.5 and the formula asks for 255.5. The expectation is capped because the output byte
        // cannot go higher.
        worst = std::max(worst, std::fabs(back.plane[c][i] - std::min(want[c], 255.0)));
      }
    }
    EXPECT_LE(worst, 2.0);
  }
}

TEST(Convert, ExtremeSlidersClampInsteadOfWrapping) {
  Image yuv(kI444 | 0x2000, 256, 3), rgb(kBgr24, 256, 3);
  for (int i = 0; i < 256; ++i) {
    for (int p = 0; p < 3; ++p) yuv.plane[p][i] = static_cast<uint8_t>(i);
    // Row 1 is white and row 2 black, both with neutral chroma and beyond the video limits of 235
    // and 16. Strong contrast pushes them further out, where a missing clamp would wrap white to
    // dark or black to bright.
    yuv.plane[0][256 + i] = 255, yuv.plane[1][256 + i] = 128, yuv.plane[2][256 + i] = 128;
    yuv.plane[0][512 + i] = 0, yuv.plane[1][512 + i] = 128, yuv.plane[2][512 + i] = 128;
  }
  for (int32_t contrast : {128, 60, -128}) {
    MPP_PARAM p = Param();
    p.contrast = contrast;
    p.saturation = 128;
    ASSERT_EQ(Convert(yuv, rgb, p), 0);
    // Negative contrast pulls white and black towards each other, so the end values hold only for
    // the positive settings. For -128 the test asks just that the conversion succeeds.
    if (contrast > 0) {
      EXPECT_EQ(rgb.plane[0][3 * 256 + 10], 255);  // white stays white
      EXPECT_EQ(rgb.plane[0][3 * 512 + 10], 0);    // black stays black
    }
  }
}

TEST(Convert, GreySourcesHaveNeutralChroma) {
  Image grey(kGrey, 4, 1), rgb(kBgr24, 4, 1);
  // The samples are 16, 89, 162 and 235, from video black to video white, so the first must come
  // out as 0.
  for (int i = 0; i < 4; ++i) grey.plane[0][i] = static_cast<uint8_t>(16 + 73 * i);
  ASSERT_EQ(Convert(grey, rgb, Param()), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(rgb.plane[0][3 * i], rgb.plane[0][3 * i + 2], 1);
    EXPECT_NEAR(rgb.plane[0][3 * i], rgb.plane[0][3 * i + 1], 1);
  }
  EXPECT_EQ(rgb.plane[0][0], 0);
}

TEST(Convert, SpareBytes) {
  Image yuv(kI444, 2, 1), out(0x37000777, 2, 1);
  MPP_PARAM p = Param();
  // Out-of-range alpha is clamped: 300 gives 255, where keeping the low byte would give 44.
  p.alpha = 300;
  ASSERT_EQ(Convert(yuv, out, p), 0);
  EXPECT_EQ(out.plane[0][3], 255);
  // 24-bit sources: the unturned copy writes alpha, the generic path (here for a mirror) 0.
  Image rgb24(kBgr24, 2, 1), rgb32(kBgra32, 2, 1);
  rgb24.Fill(2);
  // The filler differs from both 255 and 0, so a spare byte left unwritten fails either check
  // below.
  std::fill(rgb32.plane[0].begin(), rgb32.plane[0].end(), 0xAA);
  ASSERT_EQ(Convert(rgb24, rgb32, Param()), 0);
  EXPECT_EQ(rgb32.plane[0][3], 255);
  ASSERT_EQ(Convert(rgb24, rgb32, Param(0, MPP_MIRROR)), 0);
  EXPECT_EQ(rgb32.plane[0][3], 0);
  // Bilinear 32-bit resizing keeps the destination's spare bytes.
  Image wide(kBgra32, 4, 1);
  std::fill(wide.plane[0].begin(), wide.plane[0].end(), 0x5A);
  ASSERT_EQ(Convert(rgb32, wide, Param(2)), 0);
  // Byte 7 is the spare byte of the second pixel.
  EXPECT_EQ(wide.plane[0][7], 0x5A);
  Image a(kBgra32, 2, 1), b(0x37001777, 2, 1);
  a.Fill(5);
  ASSERT_EQ(Convert(a, b, Param()), 0);
  EXPECT_EQ(b.plane[0][3], a.plane[0][3]);
  EXPECT_EQ(b.plane[0][0], a.plane[0][2]);  // red and blue exchanged
}

TEST(Convert, PaletteIndexes) {
  // An entry takes four bytes with blue first, so red is at offset 2.
  uint8_t palette[256 * 4] = {};
  palette[4 + 2] = 200;  // entry 1: red 200
  palette[0] = 50;       // entry 0: blue 50
  Image src(0x41000000, 9, 1), dst(kBgr24, 9, 1);
  // The top bit of a byte is the leftmost pixel, so only pixel 0 uses entry 1. Nine pixels need a
  // second byte, which checks the step from one byte to the next.
  src.plane[0][0] = 0x80;
  ASSERT_EQ(Convert(src, dst, Param(), nullptr, palette), 0);
  EXPECT_EQ(dst.plane[0][2], 200);
  EXPECT_EQ(dst.plane[0][0], 0);
  for (int x = 1; x < 9; ++x) EXPECT_EQ(dst.plane[0][3 * x], 50) << x;
  // Equal palette ids move the indexes themselves, here turned by a quarter.
  Image idx(0x43000000, 3, 2), turned(0x43000000, 2, 3);
  // Two indexes share a byte, high half first, and each row of three ends with an unused half. The
  // rows are 1 2 3 and 4 5 6.
  idx.plane[0] = {0x12, 0x30, 0x45, 0x60};
  ASSERT_EQ(Convert(idx, turned, Param(0, 3)), 0);
  // Rows of the turned image: source columns, read bottom to top.
  EXPECT_EQ(turned.plane[0], (std::vector<uint8_t>{0x41, 0x52, 0x63}));
}

TEST(Convert, DitherCarriesStartPerCall) {
  Image yuv(kI444, 2, 1), rgb(kRgb565, 2, 1);
  yuv.plane[0] = {100, 100};
  yuv.plane[1] = {128, 128};
  yuv.plane[2] = {128, 128};
  MPP_PARAM p = Param();
  p.dither = 1;
  ASSERT_EQ(Convert(yuv, rgb, p), 0);
  // Grey 100 video range is 98.5 full range: red and blue 98 + 3 = 101 >> 3 = 12, carry 5.
  const uint16_t first = static_cast<uint16_t>(rgb.plane[0][0] | rgb.plane[0][1] << 8);
  const uint16_t second = static_cast<uint16_t>(rgb.plane[0][2] | rgb.plane[0][3] << 8);
  EXPECT_EQ(first >> 11, 12);
  // The second pixel adds the carry of the first: 98 + 5 = 103, and 103 >> 3 is still 12.
  EXPECT_EQ(second >> 11, 12);
  Image plain(kRgb565, 2, 1);
  ASSERT_EQ(Convert(yuv, plain, Param()), 0);
  EXPECT_EQ(plain.plane[0][1] >> 3, 12);
  // Dithering into a destination without the 16-bit RGB top byte is ignored.
  Image a(kBgr24, 2, 1), b(kBgr24, 2, 1);
  ASSERT_EQ(Convert(yuv, a, p), 0);
  ASSERT_EQ(Convert(yuv, b, Param()), 0);
  EXPECT_EQ(a.plane[0], b.plane[0]);
}

TEST(Convert, NearestAndBilinearSampling) {
  Image src(kGrey, 4, 2), dst(kGrey, 8, 4);
  src.plane[0] = {0, 100, 200, 40, 0, 100, 200, 40};
  ASSERT_EQ(Convert(src, dst, Param(2)), 0);
  // Column 0 lies before the first centre, column 1 a quarter past it.
  EXPECT_EQ(dst.plane[0][0], 0);
  EXPECT_EQ(dst.plane[0][1], 25);
  EXPECT_EQ(dst.plane[0][2], 75);
  EXPECT_EQ(dst.plane[0][7], 40);
  ASSERT_EQ(Convert(src, dst, Param(0)), 0);
  EXPECT_EQ(dst.plane[0][1], 0);
  EXPECT_EQ(dst.plane[0][2], 100);
  Image small(kGrey, 2, 1);
  // Nearest sampling takes column x * step without centring. Here the step is 2, so columns 0 and
  // 2 are read; centred positions would have given 100 and 40.
  ASSERT_EQ(Convert(src, small, Param(0)), 0);
  EXPECT_EQ(small.plane[0], (std::vector<uint8_t>{0, 200}));
}

// Bilinear luma against the sampling rule written out: centred positions, edge columns and
// rows clamped with weight 0, horizontal blend first, truncating.
TEST(Convert, BilinearLumaFollowsTheSamplingRule) {
  const int32_t sizes[][4] = {{37, 29, 23, 41}, {1000, 750, 800, 600}, {5, 4, 13, 3}};
  for (const auto& size : sizes) {
    const int32_t sw = size[0], sh = size[1], dw = size[2], dh = size[3];
    Image src(kI420, sw, sh), dst(kI420, dw, dh);
    src.Fill(sw + dw);
    ASSERT_EQ(Convert(src, dst, Param(2)), 0);
    const int64_t stepX = (int64_t{sw} << 16) / dw, stepY = (int64_t{sh} << 16) / dh;
    // Columns below limitLeft lie before the first source centre. Going from 4 to 8 columns the
    // step is 0x8000, so limitLeft is 0xC000 / 0x8000 = 1 and limitRight is 1 + 7 = 8: column 0
    // copies the first sample, column 7 the last, and 1 to 6 are blended.
    const int64_t limitLeft = ((stepX >> 1) + 0x8000) / stepX;
    const int64_t limitRight = 1 + ((stepX >> 1) + 0x8000 + (sw - 1) * int64_t{65536}) / stepX;
    // The weight is a 16-bit fraction. For 8-bit samples the sum stays within 255 * 65536, which
    // fits in 32 bits.
    auto lerp = [](int32_t a, int32_t b, int32_t w) { return ((b - a) * w + (a << 16)) >> 16; };
    for (int32_t y = 0; y < dh; ++y) {
      // This is (y + 0.5) * step - 0.5 in 16.16. Half the step is taken as stepY - stepY / 2,
      // which rounds up for an odd step; rounding down would shift the weights by one unit.
      const int64_t py = y * stepY + (stepY - stepY / 2) - 0x8000;
      int32_t r = py < 0 ? 0 : static_cast<int32_t>(py >> 16);
      const int32_t wy = py < 0 ? 0 : static_cast<int32_t>(py & 0xFFFF);
      int32_t r2 = r + 1;
      // At or past the last row both rows are the same, so the weight in wy no longer matters.
      if (r >= sh - 1) r = r2 = sh - 1;
      for (int32_t x = 0; x < dw; ++x) {
        int32_t c = 0, c2 = 0, wx = 0;
        if (x >= limitRight - 1) {
          c = c2 = sw - 1;
        } else if (x >= limitLeft) {
          const int64_t px = x * stepX + (stepX - stepX / 2) - 0x8000;
          c = static_cast<int32_t>(px >> 16);
          c2 = std::min(c + 1, sw - 1);
          wx = static_cast<int32_t>(px & 0xFFFF);
        }
        const uint8_t* up = &src.plane[0][r * sw];
        const uint8_t* lo = &src.plane[0][r2 * sw];
        // Each blend truncates, so blending vertically first could give a different last bit.
        const int32_t want = lerp(lerp(up[c], up[c2], wx), lerp(lo[c], lo[c2], wx), wy) & 255;
        ASSERT_EQ(dst.plane[0][y * dw + x], want) << sw << " " << x << "," << y;
      }
    }
  }
}

TEST(Convert, FittingCentresTheDestination) {
  Image src(kGrey, 400, 300), dst(kGrey, 200, 200);
  for (int32_t y = 0; y < 300; ++y) {
    // Values start at 1, so a 0 in the destination can only be a bar and never part of the
    // picture.
    for (int32_t x = 0; x < 400; ++x) src.plane[0][y * 400 + x] = static_cast<uint8_t>(1 + x / 2);
  }
  MPP_PARAM p = Param();
  p.aspect = MPP_ASPECT_FIT_DESTINATION;
  ASSERT_EQ(Convert(src, dst, p), 0);
  for (int32_t y = 0; y < 200; ++y) {
    // The smaller factor is 200 / 400, so the picture is 200 x 150 and leaves 25 rows above and
    // below. Destination column 150 shows source column 300, which holds 1 + 150 = 151.
    const uint8_t want = y >= 25 && y < 175 ? 151 : 0;
    ASSERT_EQ(dst.plane[0][y * 200 + 150], want) << y;
  }
  // Cropping the source instead keeps the whole destination and the smaller factor.
  Image cropped(kGrey, 200, 200);
  p.aspect = MPP_ASPECT_CROP_SOURCE;
  ASSERT_EQ(Convert(src, cropped, p), 0);
  // Source width 400 is cropped to 300 from column 50, sampled every 1.5 columns.
  EXPECT_EQ(cropped.plane[0][0], 1 + 50 / 2);
  EXPECT_EQ(cropped.plane[0][100 * 200 + 100], 1 + (50 + 150) / 2);
}

TEST(Convert, AutomaticSplitMatchesOnePixelAtATime) {
  Image src(kI420, 37, 29);
  src.Fill(8);
  for (int o : {0, 3, 6}) {
    for (int resample : {0, 2}) {
      Image a(kI420, 23, 41), b(kI420, 23, 41);
      // Block level 1 is the reference; the automatic level may split the work differently but
      // must write the same bytes to all three planes, turned and resampled cases included.
      ASSERT_EQ(Convert(src, a, Param(resample, o, 1)), 0);
      ASSERT_EQ(Convert(src, b, Param(resample, o, MPP_BLOCK_AUTO)), 0);
      for (int p = 0; p < 3; ++p) EXPECT_EQ(a.plane[p], b.plane[p]) << o << " " << p;
    }
  }
}

// Bytes a pixel may write: its own and the chroma samples it shares.
std::set<size_t> Touched(const Image& img, int32_t X, int32_t Y) {
  std::set<size_t> out;
  const uint32_t family = img.id >> 28;
  auto at = [&](int p, size_t offset) {
    // A key holds the plane index from bit 28 up and the byte offset below it.
    // NothingIsWrittenOutsideTheRectangle builds the same key when it scans the planes, so the two
    // must change together.
    out.insert(static_cast<size_t>(img.ptr[p] - img.plane[p].data()) * 0 + (p << 28) + offset);
  };
  if (img.id == kYuyv) {
    // Two neighbouring pixels share one four-byte group, so writing either may rewrite the chroma
    // of both. The whole group is allowed.
    for (int b = 0; b < 4; ++b) at(0, Y * img.pitch[0] + (X / 2) * 4 + b);
  } else if (family == 1 || family == 6) {
    // The pixel size comes from the pitch, which works only while rows have no padding.
    const int bytes = img.pitch[0] / img.width;
    for (int b = 0; b < bytes; ++b) at(0, Y * img.pitch[0] + X * bytes + b);
  } else if (family == 7) {
    at(0, Y * img.pitch[0] + X);
    for (int b = 0; b < 2; ++b) at(1, (Y / 2) * img.pitch[1] + (X / 2) * 2 + b);
  } else {
    at(0, Y * img.pitch[0] + X);
    for (int p = 1; p < 3; ++p) at(p, (Y / img.subY) * img.pitch[p] + X / img.subX);
  }
  return out;
}

TEST(Convert, NothingIsWrittenOutsideTheRectangle) {
  const uint32_t ids[] = {kI420, kI444, 0x70000003, kYuyv, kRgb565, kBgr24, kGrey};
  // Right and bottom are exclusive. The rectangles include odd edges that cut through chroma
  // cells, a single pixel, and one that reaches past the destination on three sides and has to be
  // clipped.
  const MRECT rects[] = {{3, 1, 10, 8}, {0, 0, 1, 1}, {5, 2, 6, 9}, {-4, -4, 30, 3}};
  Image src(kI420, 14, 10);
  src.Fill(6);
  for (uint32_t id : ids) {
    for (int o = 0; o < 8; ++o) {
      for (const MRECT& r : rects) {
        for (int resample : {0, 2}) {
          SCOPED_TRACE(testing::Message() << std::hex << id << std::dec << " o " << o << " rect "
                                          << r.left << "," << r.top);
          Image dst(id, 12, 11);
          // The filler marks untouched bytes. Only bytes outside the allowed set are checked
          // against it, so the test says nothing about whether the inside was written.
          for (auto& p : dst.plane) std::fill(p.begin(), p.end(), 0xA5);
          ASSERT_EQ(Convert(src, dst, Param(resample, o), &r), 0);
          std::set<size_t> allowed;
          for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, dst.height); ++y) {
            for (int32_t x = std::max(r.left, 0); x < std::min(r.right, dst.width); ++x) {
              const auto t = Touched(dst, x, y);
              allowed.insert(t.begin(), t.end());
            }
          }
          for (int p = 0; p < 3; ++p) {
            for (size_t i = 0; i < dst.plane[p].size(); ++i) {
              if (!allowed.count((size_t{static_cast<size_t>(p)} << 28) + i)) {
                ASSERT_EQ(dst.plane[p][i], 0xA5) << "plane " << p << " byte " << i;
              }
            }
          }
        }
      }
    }
  }
}

TEST(Convert, RefusesBadArguments) {
  const MPP_FORMAT i420{kI420, 8, 8, nullptr};
  const MPP_PARAM p = Param();
  MPP_HANDLE* h = reinterpret_cast<MPP_HANDLE*>(1);
  // One refused creation: the two formats, a source clip, and the expected code, 2 for bad values
  // and 3 for formats that are not supported.
  struct Case {
    MPP_FORMAT dst, src;
    int32_t clipRight, clipLeft;
    int32_t want;
  };
  uint8_t palette[1024] = {};
  const Case cases[] = {
      {{kI420, 0, 8, nullptr}, i420, 0, 0, 2},
      {{kI420, 8, -3, nullptr}, i420, 0, 0, 2},
      {i420, {kI420, -1, 8, nullptr}, 0, 0, 2},
      {{kI420, 1000000, 8, nullptr}, {kI420, 10, 8, nullptr}, 0, 0, 2},  // zero scale factor
      {i420, {0x42000000, 8, 8, palette}, 0, 0, 3},
      {i420, {0x65000000, 8, 8, nullptr}, 0, 0, 3},
      {i420, {0x44000000, 8, 8, nullptr}, 0, 0, 2},  // palette source without palette
      {{0x44000000, 8, 8, nullptr}, i420, 0, 0, 3},  // palette destination
      {{0x17000977, 8, 8, nullptr}, i420, 0, 0, 3},
      {i420, i420, 4, 6, 2},   // empty clip
      {i420, i420, 4, -2, 2},  // clip before the plane
  };
  for (const Case& c : cases) {
    MPP_PARAM q = p;
    q.srcClipRight = c.clipRight;
    q.srcClipLeft = c.clipLeft;
    // The clip gets a height only in the rows that test it; the others keep these fields at zero,
    // so their refusal comes from the formats.
    q.srcClipBottom = c.clipRight ? 8 : 0;
    // The handle starts out non-null in each round, so the null check proves that a failed
    // creation clears it.
    h = reinterpret_cast<MPP_HANDLE*>(1);
    EXPECT_EQ(MPPCreate(&c.dst, &c.src, &q, &h), c.want) << std::hex << c.src.colorId;
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(MPPCreate(nullptr, &i420, &p, &h), 2);
  EXPECT_EQ(MPPCreate(&i420, &i420, &p, nullptr), 2);

  // A valid handle is needed from here on, so that each refusal below is due to the one bad
  // argument passed with it.
  ASSERT_EQ(MPPCreate(&i420, &i420, &p, &h), 0);
  Image img(kI420, 8, 8);
  uint8_t* missing[3] = {img.ptr[0], nullptr, img.ptr[2]};
  EXPECT_EQ(MPProcess(h, missing, nullptr, img.pitch, img.src(), img.pitch), 2);
  EXPECT_EQ(MPProcess(h, img.ptr, nullptr, img.pitch, nullptr, img.pitch), 2);
  EXPECT_EQ(MPProcess(nullptr, img.ptr, nullptr, img.pitch, img.src(), img.pitch), 2);
  EXPECT_EQ(MPProcessEx(h, missing, 0, 0, nullptr, img.pitch, img.src(), img.pitch), 2);
  // MPPAlign() fills the empty rectangle from the other one. With both filled there is no
  // direction to map, and the call must fail and leave them as they were.
  MRECT a{1, 1, 2, 2}, b{1, 1, 2, 2};
  EXPECT_EQ(MPPAlign(h, &a, &b), 2);
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(MPPAlign(h, nullptr, &b), 2);
  MPPDestroy(h);
  MPPDestroy(nullptr);
}

TEST(Convert, CallerRecordsStayUnchanged) {
  const MPP_FORMAT dst{0x16000777, 8, 8, nullptr};
  const MPP_FORMAT src{0x37001777, 8, 8, nullptr};
  MPP_PARAM p = Param();
  // Dithering has no effect on a 24-bit destination, yet the caller's flag must still read 1 after
  // creation.
  p.dither = 1;
  MPP_FORMAT d = dst, s = src;
  MPP_PARAM q = p;
  MPP_HANDLE* h = nullptr;
  ASSERT_EQ(MPPCreate(&d, &s, &q, &h), 0);
  EXPECT_EQ(d.colorId, dst.colorId);
  EXPECT_EQ(s.colorId, src.colorId);
  EXPECT_EQ(q.dither, 1);
  MPPDestroy(h);
}

TEST(Convert, AlignMapsRectanglesBothWays) {
  const MPP_FORMAT dst{kI420, 320, 240, nullptr}, src{kI420, 640, 480, nullptr};
  const MPP_PARAM p = Param();
  MPP_HANDLE* h = nullptr;
  ASSERT_EQ(MPPCreate(&dst, &src, &p, &h), 0);
  // The empty rectangle is the output, so this maps destination to source at a factor of 2.
  MRECT a{10, 10, 20, 20}, b{0, 0, 0, 0};
  ASSERT_EQ(MPPAlign(h, &a, &b), 0);
  EXPECT_EQ(b.left, 20);
  EXPECT_EQ(b.top, 20);
  // The last included column is mapped and the edge put one past it: 19 * 2 + 1 = 39, not 20 * 2 =
  // 40. The way back fits the same rule, as 639 / 2 + 1 = 320.
  EXPECT_EQ(b.right, 39);
  EXPECT_EQ(b.bottom, 39);
  MRECT back{0, 0, 0, 0};
  MRECT whole{0, 0, 640, 480};
  ASSERT_EQ(MPPAlign(h, &back, &whole), 0);
  EXPECT_EQ(back.right, 320);
  EXPECT_EQ(back.bottom, 240);
  MPPDestroy(h);
}

TEST(Convert, ProcessExAddressesALargerImage) {
  Image src(kI420, 8, 8), big(kI420, 16, 16), small(kI420, 8, 8);
  src.Fill(12);
  const MPP_FORMAT d{kI420, 8, 8, nullptr}, s{kI420, 8, 8, nullptr};
  const MPP_PARAM p = Param();
  MPP_HANDLE* h = nullptr;
  ASSERT_EQ(MPPCreate(&d, &s, &p, &h), 0);
  // The pointers address pixel (6, 4) of the larger image, not its origin: 4 rows of 16 plus 6 in
  // luma, 2 rows of 8 plus 3 in chroma. The 6 and 4 passed below tell the call which destination
  // pixel they stand for.
  uint8_t* at[3] = {big.ptr[0] + 4 * 16 + 6, big.ptr[1] + 2 * 8 + 3, big.ptr[2] + 2 * 8 + 3};
  const MRECT r{6, 4, 8, 8};
  ASSERT_EQ(MPProcessEx(h, at, 6, 4, &r, big.pitch, src.src(), src.pitch), 0);
  EXPECT_EQ(big.plane[0][4 * 16 + 6], src.plane[0][4 * 8 + 6]);
  EXPECT_EQ(big.plane[0][7 * 16 + 7], src.plane[0][7 * 8 + 7]);
  EXPECT_EQ(big.plane[1][2 * 8 + 3], src.plane[1][2 * 4 + 3]);
  // The pixel just left of the rectangle keeps its initial 0.
  EXPECT_EQ(big.plane[0][4 * 16 + 5], 0);
  MPPDestroy(h);
}

TEST(Convert, VersionText) {
  int32_t major = 0, minor = 0, build = 0;
  char text[16];
  std::fill(std::begin(text), std::end(text), 'x');
  // Eight bytes are too few for any text: the call still returns 0 but leaves the buffer alone.
  // Nine hold eight characters and the terminator, and sixteen hold the full nine characters.
  EXPECT_EQ(PostProcessGetVersionInfo(&major, &minor, &build, text, 8), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(build, 8);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(PostProcessGetVersionInfo(nullptr, nullptr, nullptr, text, 9), 0);
  EXPECT_STREQ(text, "SVN:0168");
  EXPECT_EQ(PostProcessGetVersionInfo(nullptr, nullptr, nullptr, text, 16), 0);
  EXPECT_STREQ(text, "SVN:01682");
}

}  // namespace
}  // namespace portrix::mpp::test
