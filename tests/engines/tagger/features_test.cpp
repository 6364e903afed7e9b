// The three feature families and the alignment against direct forms of their definitions.
#include <math.h>

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "engines/tagger/face_alignment.h"
#include "engines/tagger/gabor_features.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/t2s_features.h"

namespace portrix::tagger {
namespace {

std::vector<uint8_t> RandomFace(uint32_t seed) {
  std::vector<uint8_t> face(kFacePixels);
  std::mt19937 random(seed);
  for (auto& p : face) p = uint8_t(random());
  return face;
}

GreyView View(std::vector<uint8_t>& face) {
  return {face.data(), kFaceWidth, kFaceHeight, kFaceWidth};
}

TEST(Projection, VectorFormAgreesWithThePlainSums) {
  std::mt19937 random(2);
  for (int length : {560, 4779, 5824}) {
    std::vector<int16_t> basis(3 * size_t(length));
    std::vector<int32_t> d(length);
    for (auto& b : basis) b = int16_t(random());
    for (auto& v : d) v = int32_t(random());
    d[0] = INT32_MIN;
    d[1] = INT32_MAX;
    basis[0] = -32768;
    std::vector<int16_t> halves(3 * size_t(length)), out(3);
    for (int shift : {16, 17}) {
      ProjectRows(basis.data(), 3, length, d.data(), shift, halves.data(), out.data());
      for (int k = 0; k < 3; ++k) {
        const int64_t sum = ProjectRowPlain(basis.data() + k * length, length, d.data());
        EXPECT_EQ(out[k], int16_t(uint16_t(uint64_t(sum >> shift)))) << length << " " << k;
      }
    }
    // Trailing zero rows are counted and skipped.
    std::fill(basis.begin() + 2 * length, basis.end(), 0);
    EXPECT_EQ(UsedRows(basis.data(), 3, length), 2);
    out[2] = 77;
    ProjectRows(basis.data(), 3, length, d.data(), 16, halves.data(), out.data(), 2);
    EXPECT_EQ(out[2], 0);
  }
}

TEST(Octants, GradientDirectionsOfTheDefinition) {
  struct Case {
    int dx, dy, octant;
  } cases[] = {{1, 0, 0x40000},  {3, 3, 0x50000},        {0, 2, 0x60000},  {-1, 1, 0x70000},
               {-4, 0, 0x80000}, {-2, -2, 0x10000},      {0, -1, 0x20000}, {5, -5, 0x30000},
               {0, 0, 0x40000},  {2, 1, 0x40000 + 38688}};
  for (const Case& c : cases)
    EXPECT_EQ(GradientOctant(c.dx, c.dy), c.octant) << c.dx << "," << c.dy;
  for (int dx = -20; dx <= 20; ++dx) {
    for (int dy = -20; dy <= 20; ++dy) {
      if (!dx && !dy) continue;
      // Direction of (-dx, -dy) from +x toward +y, in octants, on (0, 8].
      double angle = atan2(-double(dy), -double(dx)) * 4 / M_PI;
      if (angle <= 0) angle += 8;
      EXPECT_NEAR(GradientOctant(dx, dy) / 65536.0, angle, 1e-4) << dx << "," << dy;
    }
  }
}

TEST(T2s, WeightsPoolingAndFlatFaces) {
  std::vector<int32_t> weights(kT2sWeightCount);
  MakeT2sWeights(weights.data());
  const int32_t* centre = weights.data() + (11 * 23 + 11) * 13;
  const int32_t expected[13] = {21845, 0,     21845, 0,     21845, 0,    21845,
                                0,     43691, 38229, 43691, 43691, 65536};
  for (int k = 0; k < 13; ++k) EXPECT_EQ(centre[k], expected[k]) << k;
  for (int dy = -11; dy <= 11; ++dy) {
    for (int dx = -11; dx <= 11; ++dx) {
      if (dx * dx + dy * dy <= 121) continue;
      for (int k = 0; k < 13; ++k) ASSERT_EQ(weights[((dy + 11) * 23 + dx + 11) * 13 + k], 0);
    }
  }

  std::vector<uint8_t> flat(kFacePixels, 90);
  std::vector<int32_t> magnitude(kFacePixels), orientation(kFacePixels), descriptor(5824, 5);
  std::vector<int64_t> work(104);
  CalcGradient(flat.data(), magnitude.data(), orientation.data(), 100, 112, 100);
  for (int i = 0; i < kFacePixels; ++i) ASSERT_EQ(orientation[i], 0x40000);
  ASSERT_EQ(ExtractT2sFeatures(magnitude.data(), orientation.data(), 100, 112, 22, weights.data(),
                               work.data(), descriptor.data()),
            FD_OK);
  for (int32_t v : descriptor) ASSERT_EQ(v, 0);
  EXPECT_EQ(ExtractT2sFeatures(magnitude.data(), orientation.data(), 100, 112, 24, weights.data(),
                               work.data(), descriptor.data()),
            FD_ERR_INVALID_PARAM);

  // One pixel of energy at orientation 0x7FFFF: nearly all in bin 0, the rest in bin 7.
  std::fill(magnitude.begin(), magnitude.end(), 0);
  magnitude[11 * 100 + 11] = 1000;
  orientation[11 * 100 + 11] = 0x7FFFF;
  ASSERT_EQ(ExtractT2sFeatures(magnitude.data(), orientation.data(), 100, 112, 22, weights.data(),
                               work.data(), descriptor.data()),
            FD_OK);
  const int32_t* centre_region = descriptor.data() + 12 * 8;
  EXPECT_GT(centre_region[7], 0);
  EXPECT_GT(centre_region[0], 1000 * centre_region[7]);
  for (int i = 1; i < 7; ++i) EXPECT_EQ(centre_region[i], 0);

  // Striped faces at the top of the range keep the descriptor normalised.
  std::vector<uint8_t> stripes(kFacePixels);
  for (int i = 0; i < kFacePixels; ++i) stripes[i] = (i % 100 / 2 + i / 100 / 3) % 2 ? 255 : 0;
  CalcGradient(stripes.data(), magnitude.data(), orientation.data(), 100, 112, 100);
  ASSERT_EQ(ExtractT2sFeatures(magnitude.data(), orientation.data(), 100, 112, 22, weights.data(),
                               work.data(), descriptor.data()),
            FD_OK);
  double squares = 0;
  for (int i = 0; i < 104; ++i) squares += double(descriptor[i]) * descriptor[i];
  EXPECT_NEAR(sqrt(squares), 65536, 300);
}

TEST(Lbp, SamplerLabelsAndHistograms) {
  LBPExtractor* e = nullptr;
  EXPECT_EQ(kfCreateLBPExtractor(nullptr, &e, 8, 3, 1, 3), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(kfCreateLBPExtractor(nullptr, &e, 8, 3, 1, 2), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(kfCreateLBPExtractor(nullptr, &e, 57, 3, 1, 3), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(kfGetMappingSize(8, 2), 36);
  EXPECT_EQ(kfGetMappingSize(8, 3), 10);
  ASSERT_EQ(kfCreateLBPExtractor(nullptr, &e, 8, 3, 1, 1), FD_OK);
  EXPECT_EQ(e->label_count, 59);
  EXPECT_EQ(e->labels[0], 0);
  EXPECT_EQ(e->labels[255], 57);
  EXPECT_EQ(e->labels[5], 58);
  EXPECT_EQ(e->labels[6], 5);
  const int32_t table[8][6] = {{3, 0, 4194304, 0, 0, 0},   {2, 2, 3238330, 447120, 447120, 61734},
                               {0, 2, 0, 0, 4194304, 0},   {-3, 2, 447120, 3238330, 61734, 447120},
                               {-3, 0, 4194303, 0, 1, 0},  {-3, -3, 61734, 447119, 447121, 3238330},
                               {-1, -3, 1, 4194303, 0, 0}, {2, -3, 447121, 61734, 3238330, 447119}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(e->offsets[2 * i], table[i][0]) << i;
    EXPECT_EQ(e->offsets[2 * i + 1], table[i][1]) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(e->weights[4 * i + k], table[i][2 + k]) << i << " " << k;
  }

  // Codes against the bilinear definition, in double precision.
  std::vector<uint8_t> face = RandomFace(4);
  std::vector<uint8_t> codes(94 * 106);
  ASSERT_EQ(kfGetTransformedImage8U(View(face), e, codes.data()), FD_OK);
  for (int y = 3; y < 109; ++y) {
    for (int x = 3; x < 97; ++x) {
      uint32_t code = 0;
      for (int i = 0; i < 8; ++i) {
        const int32_t* w = e->weights + 4 * i;
        const int nx = x + e->offsets[2 * i], ny = y + e->offsets[2 * i + 1];
        auto p = [&](int px, int py) { return int64_t(face[py * 100 + px]); };
        int64_t value = w[0] == 4194304
                            ? p(nx, ny)
                            : (w[0] * p(nx, ny) + w[1] * p(nx + 1, ny) + w[2] * p(nx, ny + 1) +
                               w[3] * p(nx + 1, ny + 1) + 4194) >>
                                  22;
        if (value >= face[y * 100 + x]) code |= 1u << i;
      }
      ASSERT_EQ(codes[(y - 3) * 94 + x - 3], e->labels[code]);
    }
  }
  // Neighbour 4 on pixels 100 (row 0) and 200 (row 1) is 100.
  std::vector<uint8_t> pair(kFacePixels, 150);
  pair[50 * 100 + 47] = 100;
  pair[51 * 100 + 47] = 200;
  ASSERT_EQ(kfGetTransformedImage8U(View(pair), e, codes.data()), FD_OK);
  EXPECT_EQ(e->labels[255 & ~(1u << 4)], codes[47 * 94 + 47]);

  std::vector<uint8_t> flat(kFacePixels, 42);
  ASSERT_EQ(kfGetTransformedImage8U(View(flat), e, codes.data()), FD_OK);
  std::vector<int32_t> blocks(4 * 81), histogram(4779);
  FillLbpBlocks(blocks.data());
  ExtractEqualLBPFeature(blocks.data(), 81, codes.data(), 94, 106, histogram.data(), 59);
  for (int k = 0; k < 81; ++k) ASSERT_EQ(histogram[59 * k + 57], 378);
  HistNorm(histogram.data(), 4779, histogram.data());
  for (int i = 0; i < 4779; ++i) ASSERT_EQ(histogram[i], i % 59 == 57 ? 349525 : 0);
  std::vector<int32_t> zeros(4779, 0);
  HistNorm(zeros.data(), 4779, zeros.data());
  EXPECT_EQ(zeros[0], 0);
  kfReleaseLBPExtractor(nullptr, &e);
  EXPECT_EQ(e, nullptr);

  EXPECT_EQ(ror(0b0011, 1, 4), 0b1001u);
  EXPECT_EQ(rol(0b1001, 1, 4), 0b0011u);
  EXPECT_EQ(hammingDistance(0xF0, 0x0F, 8), 8);
  EXPECT_EQ(rotmin(0b1000, 4), 0b0001u);
}

// The response from the definition with the filters' own rounded 1-D coefficients: the
// magnitude of the window sum of H(dx) V(dy) times the edge-replicated face, in double
// precision, at the scale of the two shifts (10 and 6). Returns the truncation allowance too.
std::pair<double, double> DirectGabor(const GaborTables& t, const std::vector<uint8_t>& face,
                                      int px, int py, int s, int o) {
  const int h = kGaborHalfLength[s];
  auto coefficient = [&](const int16_t* half, int d, bool odd) {
    return d <= 0 ? double(half[d + h]) : (odd ? -double(half[h - d]) : double(half[h - d]));
  };
  auto filter = [&](int j, int d, bool pure) -> std::complex<double> {
    if (pure) return coefficient(t.gauss[s], d, false);
    return {coefficient(t.cosine[s][j], d, false), coefficient(t.sine[s][j], d, true)};
  };
  const int j = o <= 4 ? o : 8 - o;  // horizontal frequency
  std::complex<double> sum = 0;
  double vertical_weight = 0;
  for (int dy = -h; dy <= h; ++dy) {
    const std::complex<double> v = filter(4 - j, dy, o == 0);
    vertical_weight += std::abs(v.real()) + std::abs(v.imag());
    for (int dx = -h; dx <= h; ++dx) {
      std::complex<double> hz = filter(j, dx, o == 4);
      if (o > 4) hz = std::conj(hz);
      const int x = std::clamp(px + dx, 0, 99), y = std::clamp(py + dy, 0, 111);
      sum += hz * v * double(face[y * 100 + x]);
    }
  }
  return {std::abs(sum) / 65536.0, vertical_weight / 64.0 + 2.0};
}

TEST(Gabor, ResponsesFollowTheDefinition) {
  static GaborTables tables;
  MakeGaborTables(&tables);
  std::vector<int32_t> points(2 * 123), horizontal(kGaborHorizontalLength);
  FillGaborPoints(points.data());
  EXPECT_EQ(points[2 * 62], 17);
  EXPECT_EQ(points[2 * 62 + 1], 104);
  EXPECT_EQ(points[2 * 63], 0);
  EXPECT_EQ(points[2 * 63 + 1], 16);
  std::vector<uint8_t> border(184 * 196);
  std::vector<uint32_t> responses(4920);
  const GreyView border_view{border.data(), 184, 196, 184};

  std::vector<uint8_t> face(kFacePixels);
  for (int y = 0; y < 112; ++y) {
    for (int x = 0; x < 100; ++x) face[y * 100 + x] = uint8_t(128 + 100 * sin(x * 0.4 + y * 0.25));
  }
  ASSERT_EQ(ExtractGaborFeatures(View(face), border_view, points.data(), 123, responses.data(),
                                 4920, tables, horizontal.data()),
            FD_OK);
  for (int p : {0, 40, 70, 122}) {
    for (int s = 0; s < 5; ++s) {
      for (int o = 0; o < 8; ++o) {
        const auto [expected, allowance] =
            DirectGabor(tables, face, 5 + 5 * points[2 * p], points[2 * p + 1], s, o);
        EXPECT_NEAR(responses[40 * p + 8 * s + o], expected, allowance)
            << p << " " << s << " " << o;
      }
    }
  }

  std::vector<uint8_t> flat(kFacePixels, 200);
  ASSERT_EQ(ExtractGaborFeatures(View(flat), border_view, points.data(), 123, responses.data(),
                                 4920, tables, horizontal.data()),
            FD_OK);
  for (int p = 1; p < 123; ++p) {
    for (int k = 0; k < 40; ++k) ASSERT_EQ(responses[40 * p + k], responses[k]);
  }
  for (int s = 0; s < 5; ++s) {
    for (int o = 1; o < 4; ++o) EXPECT_EQ(responses[8 * s + o], responses[8 * s + 8 - o]);
  }
  points[0] = 19;
  EXPECT_EQ(ExtractGaborFeatures(View(flat), border_view, points.data(), 123, responses.data(),
                                 4920, tables, horizontal.data()),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(ExtractGaborFeatures(View(flat), border_view, points.data(), 122, responses.data(),
                                 4920, tables, horizontal.data()),
            FD_ERR_INVALID_PARAM);
}

TEST(Alignment, TransformSamplingAndFormats) {
  EXPECT_EQ(CubicWeights(0).w[1], 32768);
  const CubicRow half = CubicWeights(16);
  EXPECT_EQ(half.w[0], -4096);
  EXPECT_EQ(half.w[1], 20480);
  for (int i = 0; i < 32; ++i) {
    const CubicRow r = CubicWeights(i);
    EXPECT_EQ(r.w[0] + r.w[1] + r.w[2] + r.w[3], 32768);
  }
  const int w = 300, h = 240;
  std::vector<uint8_t> grey(w * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) grey[y * w + x] = uint8_t((x * 7 + y * 13) % 251);
  }
  FDOffscreen img{0x701, w, h, {grey.data()}, {w}};
  std::vector<uint8_t> face(kFacePixels);
  ASSERT_EQ(AlignFace(img, 120, 100, 170, 100, View(face)), FD_OK);
  EXPECT_EQ(face[34 * 100 + 25], grey[100 * w + 120]);
  EXPECT_EQ(face[34 * 100 + 75], grey[100 * w + 170]);

  // A vertical eye line: the face is turned a quarter.
  ASSERT_EQ(AlignFace(img, 100, 100, 100, 150, View(face)), FD_OK);
  EXPECT_NEAR(face[34 * 100 + 25], grey[100 * w + 100], 1);
  EXPECT_NEAR(face[34 * 100 + 75], grey[150 * w + 100], 1);

  // Near the border the unreachable pixels stay white; a tiny photo is all white.
  ASSERT_EQ(AlignFace(img, 2, 2, 52, 2, View(face)), FD_OK);
  EXPECT_EQ(face[0], 255);
  FDOffscreen tiny{0x701, 3, 3, {grey.data()}, {3}};
  ASSERT_EQ(AlignFace(tiny, 0, 0, 2, 2, View(face)), FD_OK);
  for (uint8_t p : face) ASSERT_EQ(p, 255);
  FDOffscreen other{0x602, w, h, {grey.data()}, {w}};
  EXPECT_EQ(AlignFace(other, 120, 100, 170, 100, View(face)), FD_ERR_UNSUPPORTED);

  // The same grey photo in every format reads (nearly) alike.
  std::vector<uint8_t> reference(kFacePixels);
  ASSERT_EQ(AlignFace(img, 110, 90, 171, 103, View(reference)), FD_OK);
  struct Format {
    uint32_t code;
    int bytes;
  } formats[] = {{0x601, 1}, {0x801, 1}, {0x501, 2}, {0x503, 2}, {0x504, 2},
                 {0x201, 3}, {0x302, 4}, {0x101, 2}, {0x105, 2}};
  for (const Format& f : formats) {
    std::vector<uint8_t> plane(size_t(w) * h * f.bytes + 8);
    for (int i = 0; i < w * h; ++i) {
      const uint8_t g = grey[i];
      uint8_t* p = plane.data() + size_t(i) * f.bytes;
      if (f.code == 0x101 || f.code == 0x105) {
        const int word = ((g >> 3) << 11) | ((g >> 2) << 5) | (g >> 3);
        p[0] = uint8_t(word);
        p[1] = uint8_t(word >> 8);
      } else if (f.bytes == 2) {
        p[0] = p[1] = g;
      } else {
        for (int c = 0; c < f.bytes; ++c) p[c] = g;
      }
    }
    FDOffscreen colour{f.code, w, h, {plane.data()}, {w * f.bytes}};
    ASSERT_EQ(AlignFace(colour, 110, 90, 171, 103, View(face)), FD_OK) << f.code;
    const int tolerance = f.bytes == 2 && (f.code & 0xF00) == 0x100 ? 9 : 2;
    for (int i = 0; i < kFacePixels; i += 37) {
      ASSERT_NEAR(face[i], reference[i], tolerance) << std::hex << f.code << " " << std::dec << i;
    }
  }
}

}  // namespace
}  // namespace portrix::tagger
