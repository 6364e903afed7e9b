// The glasses detector: its engine as the recogniser drives it, the eye band, the cascade
// on hand-made tables, and the image operations.
#include "portrix/glasses_detector.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "engines/base/base_library.h"
#include "engines/base/integral_image.h"
#include "engines/glasses/dense_cascade.h"
#include "engines/glasses/eye_band.h"
#include "engines/glasses/glasses_cascade.h"
#include "engines/glasses/glasses_engine.h"
#include "engines/glasses/model_table.h"
#include "support/allocation_failure.h"

namespace portrix::glasses {
namespace {

constexpr MInt32 kSigned32 = MInt32(0x80000020u);

FDOffscreen Grey(std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
  FDOffscreen image{};
  image.format = FD_FMT_I420;
  image.width = width;
  image.height = height;
  image.plane[0] = pixels.data();
  image.pitch[0] = width;
  return image;
}

ELEyeResult Eyes(int32_t lx, int32_t ly, int32_t rx, int32_t ry) {
  return ELEyeResult{{lx, ly, 1, 1}, {rx, ry, 1, 1}, 2};
}

TEST(GlassesEngine, ChecksArgumentsAndClearsTheCount) {
  GDResult result{};
  GDEngine* engine = nullptr;
  EXPECT_EQ(KVGD_InitGlassDetectionEngine(nullptr, nullptr, &engine), FD_ERR_INVALID_PARAM);
  ASSERT_EQ(KVGD_InitGlassDetectionEngine(nullptr, &result, &engine), FD_OK);
  ASSERT_NE(result.rects, nullptr);
  std::vector<uint8_t> pixels(640 * 480, 128);
  FDOffscreen image = Grey(pixels, 640, 480);
  ELEyeResult eyes = Eyes(100, 200, 160, 200);
  result.count = 7;
  EXPECT_EQ(KVGD_GlassDetection(nullptr, nullptr, &image, &result, &eyes), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KVGD_GlassDetection(nullptr, engine, nullptr, &result, &eyes), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, nullptr), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(result.count, 7);
  struct Case {
    ELEyeResult eyes;
    ENGINE_RESULT want;
  };
  const Case cases[] = {
      {Eyes(640, 200, 160, 200), FD_ERR_INVALID_PARAM},  // x at the width
      {Eyes(100, 200, 160, 480), FD_ERR_INVALID_PARAM},
      {Eyes(100, 200, 100, 200), FD_ERR_INVALID_PARAM},  // coincident eyes
      // Boxes whose centres lie beyond 32 bits.
      {{{INT32_MAX - 10, 200, INT32_MAX, 1}, {160, 200, 1, 1}, 2}, FD_ERR_INVALID_PARAM},
      {{{100, 200, 1, 1}, {160, INT32_MAX, 1, INT32_MAX}, 2}, FD_ERR_INVALID_PARAM},
      {Eyes(0, 0, 160, 200), FD_OK},
      {{{95, 195, 10, 10}, {155, 195, 11, 11}, 0}, FD_OK},  // centres x + w / 2
      {Eyes(100, 200, 160, 200), FD_OK},
  };
  for (const Case& c : cases) {
    result.count = 7;
    EXPECT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, &c.eyes), c.want);
    // Refused eyes leave the count cleared; a search answers 0 or 1 (a flat band passes).
    if (c.want != FD_OK)
      EXPECT_EQ(result.count, 0);
    else
      EXPECT_LE(result.count, 1);
  }
  EXPECT_EQ(result.mode, 1);
  EXPECT_EQ(KVGD_EnableFaceTracking(engine, 0), FD_OK);
  result.mode = 0;
  EXPECT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, &eyes), FD_OK);
  EXPECT_EQ(result.mode, 0);  // no search ran
  EXPECT_EQ(KVGD_EnableFaceTracking(engine, 1), FD_OK);
  EXPECT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, &eyes), FD_OK);
  EXPECT_EQ(result.mode, 1);
  for (auto setter : {KVGD_SetFaceOutPriority, KVGD_SetFaceOutNumber, KVGD_SetTrackingFrameNumber,
                      KVGD_TuneRectangleStability}) {
    EXPECT_EQ(setter(engine, 3), FD_OK);
    EXPECT_EQ(setter(nullptr, 3), FD_ERR_INVALID_PARAM);
  }
  EXPECT_EQ(KVGD_UninitialFaceEngine(nullptr, &engine, &result), FD_OK);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(result.rects, nullptr);
  EXPECT_EQ(KVGD_UninitialFaceEngine(nullptr, nullptr, nullptr), FD_OK);
}

TEST(GlassesEngine, FailingAllocationsLeakNothing) {
  std::vector<uint8_t> pixels(200 * 200, 90);
  FDOffscreen image = Grey(pixels, 200, 200);
  const long before = test::OutstandingBlocks();
  const int runs = test::SweepAllocationFailures([&] {
    GDResult result{};
    GDEngine* engine = nullptr;
    const ENGINE_RESULT made = KVGD_InitGlassDetectionEngine(nullptr, &result, &engine);
    if (made != FD_OK) {
      // A cascade that cannot be built is reported as 1, whatever the cause.
      EXPECT_TRUE(made == FD_ERR_NO_MEMORY || made == 1) << made;
      EXPECT_EQ(engine, nullptr);
      return;
    }
    ELEyeResult eyes = Eyes(70, 90, 130, 95);
    EXPECT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, &eyes), FD_OK);
    KVGD_UninitialFaceEngine(nullptr, &engine, &result);
  });
  EXPECT_GE(runs, 3);
  EXPECT_EQ(test::OutstandingBlocks(), before);
}

TEST(GlassesBand, PutsTheEyesOnTheirBandPositions) {
  std::vector<uint8_t> pixels(640 * 480);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) pixels[y * 640 + x] = uint8_t((x + 3 * y) & 255);
  FDOffscreen image = Grey(pixels, 640, 480);
  uint8_t band[32 * 19];
  // Eyes 60 apart at distance 15: four source pixels per band pixel, band (0, 0) at (216, 168).
  ASSERT_EQ(CutEyeBand(nullptr, image, band, 32, 32, 19, 250, 200, 310, 200, 15), 0);
  EXPECT_EQ(band[0], (216 + 3 * 168) & 255);
  EXPECT_EQ(band[1], (220 + 3 * 168) & 255);
  EXPECT_EQ(band[32], (216 + 3 * 172) & 255);
  // A tilted eye line: both eyes land on their band positions (8.5, 8) and (23.5, 8), so the
  // pixel between them, on row 8, samples the midpoint of the eyes.
  std::vector<uint8_t> dots(400 * 400, 200);
  for (int32_t y = 0; y < 400; ++y)
    for (int32_t x = 0; x < 400; ++x) dots[y * 400 + x] = uint8_t(x & 255);
  FDOffscreen tilted = Grey(dots, 400, 400);
  ASSERT_EQ(CutEyeBand(nullptr, tilted, band, 32, 32, 19, 100, 100, 160, 180, 15), 0);
  EXPECT_NEAR(band[8 * 32 + 16], 130, 3);
  // Outside the image the band stays 255; coincident eyes and unknown formats are refused.
  ASSERT_EQ(CutEyeBand(nullptr, image, band, 32, 32, 19, 2, 2, 40, 2, 15), 0);
  EXPECT_EQ(band[0], 255);
  EXPECT_EQ(CutEyeBand(nullptr, image, band, 32, 32, 19, 5, 5, 5, 5, 15), FD_ERR_INVALID_PARAM);
  image.format = 0x401;
  EXPECT_EQ(CutEyeBand(nullptr, image, band, 32, 32, 19, 250, 200, 310, 200, 15),
            FD_ERR_UNSUPPORTED);
  EXPECT_EQ(band[100], 255);
  EXPECT_EQ(kvgd_kfSqrt64(0, 3600), 3932160u);
  EXPECT_EQ(kvgd_kfSqrt64(0xFFFFFFFFu, 0x0FFFFFFFu), (1u << 30) - 1);
}

TEST(GlassesBand, BoxMeanLevelsOfAUniformBand) {
  uint8_t band[32 * 19];
  std::memset(band, 60, sizeof band);
  int32_t sum[33 * 20];
  SmallIntegral(band, 32, 32, 19, sum, 33, nullptr, 0);
  uint8_t level[32 * 19];
  for (int32_t l = 1; l <= 3; ++l) {
    BoxMeanLevel(level, 32, sum, 33, 32, 19, l);
    for (uint8_t v : level) ASSERT_EQ(v, 60) << l;
  }
}

// The band by the documented set-up, step by step in 32-bit integers and the stated
// precisions, then filled pixel by pixel: bilinear where the 2 x 2 neighbourhood lies in the
// image, 255 elsewhere.
std::vector<uint8_t> ReferenceBand(const FDOffscreen& image, int32_t x1, int32_t y1, int32_t x2,
                                   int32_t y2, int32_t D) {
  const int32_t Ws = image.width, Hs = image.height, Wb = 32, Hb = 19;
  float cosA = 1.0f, sinA = 0.0f;
  int32_t Cq = 32768, Sq = 0;
  if (y1 != y2) {
    const int32_t dx = x2 - x1, e = y1 - y2;
    const float dist = float(kvgd_kfSqrt64(0, uint32_t(dx * dx + e * e))) * (1.0f / 65536.0f);
    cosA = float(dx) / dist;
    sinA = float(e) / dist;
    Cq = int32_t(cosA * 32768.0f);
    Sq = int32_t(sinA * 32768.0f);
  }
  const int32_t P = (Cq * x2 - Sq * y2) - (Cq * x1 - Sq * y1);
  const float k = float(double(P) * 1 / (D * 32768.0));
  const float ik = 1.0f / k, ck = cosA * k, sk = k * sinA;
  const int32_t Ci = int32_t(float(Cq) * ik), Si = int32_t(float(Sq) * ik);
  const int32_t Ck = int32_t(32768.0f * ck), Sk = int32_t(32768.0f * sk);
  const int32_t K1 = (((Hs - 1) * Sq) >> 1) - (((Ws - 1) * Cq) >> 1);
  const int32_t t = int32_t(float(K1) * ik + float((Ws - 1) * 16384));
  const int32_t E1 = (Ws - 1) * 32768 - 2 * (x1 * Ci - y1 * Si + t - (Wb - D) * 16384);
  const int32_t r = int32_t(double(float(D * 0.45f) + 0.5f) + 1.5);
  const int32_t E2 = (Hs - 1) * 32768 - 2 * (-((Si * (Ws - 1)) >> 1) - ((Ci * (Hs - 1)) >> 1) +
                                             (Hs - 1) * 16384 + x1 * Si + y1 * Ci - r * 32768);
  const int32_t X0 = ((Ws - 1) * 32768 - int32_t(float(E1) * ck) - int32_t(float(E2) * sk)) >> 1;
  const int32_t Y0 = ((Hs - 1) * 32768 + int32_t(float(E1) * sk) - int32_t(float(E2) * ck)) >> 1;
  std::vector<uint8_t> band(Wb * Hb, 255);
  const uint8_t* g = image.plane[0];
  for (int32_t v = 0; v < Hb; ++v)
    for (int32_t u = 0; u < Wb; ++u) {
      const int32_t X = X0 + u * Ck + v * Sk, Y = Y0 - u * Sk + v * Ck;
      const int32_t xi = X >> 15, yi = Y >> 15, fx = X & 0x7FFF, fy = Y & 0x7FFF;
      if (X < 0 || Y < 0 || xi >= Ws - 1 || yi >= Hs - 1) continue;
      const int32_t at = yi * image.pitch[0] + xi;
      band[v * Wb + u] = uint8_t((g[at] * (((32768 - fx) * (32768 - fy)) >> 15) +
                                  g[at + image.pitch[0]] * (((32768 - fx) * fy) >> 15) +
                                  g[at + 1] * ((fx * (32768 - fy)) >> 15) +
                                  g[at + image.pitch[0] + 1] * ((fx * fy) >> 15) + 16384) >>
                                 15);
    }
  return band;
}

TEST(GlassesBand, FollowsTheSetUpSequenceForAnyEyePair) {
  std::mt19937 rng(7);
  std::vector<uint8_t> pixels(640 * 480);
  for (uint8_t& p : pixels) p = uint8_t(rng());
  FDOffscreen image = Grey(pixels, 640, 480);
  ImageHeader band{};
  std::vector<uint8_t> cut(32 * 19);
  band.width = 32;
  band.height = 19;
  band.step = 32;
  band.depth = 8;
  band.channels = 1;
  band.data = cut.data();
  // Eye pairs 8 to 200 pixels apart at any angle, some of them level (either eye first) and
  // some near the image's edges.
  std::uniform_int_distribution<int32_t> across(0, 639), down(0, 479), offset(-200, 200);
  int32_t differing = 0, pairs = 0;
  for (int32_t i = 0; i < 2000; ++i) {
    const int32_t x1 = across(rng), y1 = down(rng);
    const int32_t x2 = x1 + offset(rng), y2 = i % 5 == 0 ? y1 : y1 + offset(rng);
    if (x2 < 0 || x2 > 639 || y2 < 0 || y2 > 479) continue;
    const int32_t dx = x2 - x1, dy = y2 - y1;
    if (dx * dx + dy * dy < 64) continue;
    ++pairs;
    const int32_t D = i % 3 == 0 ? 15 : i % 3 == 1 ? 13 : 17;
    ASSERT_EQ(KVGD_kfCvtClr_rotate_resize_crop(nullptr, &image, &band, x1, y1, x2, y2, D), FD_OK);
    differing += cut != ReferenceBand(image, x1, y1, x2, y2, D);
  }
  EXPECT_GT(pairs, 1000);
  EXPECT_EQ(differing, 0) << "of " << pairs;
}

TEST(GlassesBand, AnUpsideDownFaceWithLevelEyesGivesTheTurnedBand) {
  // The image turned by 180 degrees puts eye 1 right of eye 2 on the same row; the band is
  // turned with it, so that it shows the face upright as the upright image's band does,
  // give or take the rounding of the fixed-point map.
  std::vector<uint8_t> pixels(400 * 300), turned(pixels.size());
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x) pixels[y * 400 + x] = uint8_t((x + 2 * y) / 4);
  for (size_t i = 0; i < pixels.size(); ++i) turned[pixels.size() - 1 - i] = pixels[i];
  FDOffscreen upright = Grey(pixels, 400, 300), upsideDown = Grey(turned, 400, 300);
  uint8_t a[32 * 19], b[32 * 19];
  ASSERT_EQ(CutEyeBand(nullptr, upright, a, 32, 32, 19, 150, 120, 210, 120, 15), FD_OK);
  ASSERT_EQ(CutEyeBand(nullptr, upsideDown, b, 32, 32, 19, 249, 179, 189, 179, 15), FD_OK);
  int32_t worst = 0;
  for (int32_t v = 0; v < 19; ++v)
    for (int32_t u = 0; u < 32; ++u) {
      const int32_t diff = a[v * 32 + u] - b[v * 32 + u];
      worst = diff < 0 ? (-diff > worst ? -diff : worst) : (diff > worst ? diff : worst);
    }
  EXPECT_LE(worst, 6);
  // Hostile distances and band sides are refused, not computed with.
  EXPECT_EQ(CutEyeBand(nullptr, upright, a, 32, 32, 19, 150, 120, 210, 120, INT32_MAX),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(CutEyeBand(nullptr, upright, a, 16, 32, 19, 150, 120, 210, 120, 15),
            FD_ERR_INVALID_PARAM);
}

// A glasses-format table: one stage of one classifier with one point pair.
std::vector<uint8_t> Table(uint16_t plus, uint16_t minus, int32_t threshold, int16_t low,
                           int16_t high) {
  std::vector<int32_t> head = {0, 1, 29, 16, 1, threshold, 1, 0, 0, 0};
  std::vector<uint8_t> bytes(head.size() * 4);
  std::memcpy(bytes.data(), head.data(), bytes.size());
  auto push16 = [&bytes](uint16_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
  };
  push16(plus);
  push16(minus);
  const int32_t ab[2] = {0, 1 << 20};
  const auto* p = reinterpret_cast<const uint8_t*>(ab);
  bytes.insert(bytes.end(), p, p + 8);
  for (int bin = 0; bin < 48; ++bin) push16(uint16_t(bin < 24 ? low : high));
  return bytes;
}

TEST(GlassesCascade, LoadsPointsAndVotes) {
  // Point x 5, y 1, level 3 sits 5 + 32 + 3 x 608 bytes into the level piece.
  std::vector<uint8_t> table = Table(0x0C25, 0x0000, 5, 0, 10);
  SparseCascade* cascade = LoadGlassesCascade(table.data(), uint32_t(table.size()), nullptr);
  ASSERT_NE(cascade, nullptr);
  EXPECT_EQ(cascade->stages[0].pairOffsets[0][0], 1861);
  uint8_t levels[4 * kLevelBytes];
  std::memset(levels, 100, sizeof levels);
  int32_t sum[33 * 20];
  uint32_t sq[33 * 20];
  SmallIntegral(levels, 32, 32, 19, sum, 33, sq, 33);
  int32_t confidence = -1;
  EXPECT_EQ(RunGlassesCascade(*cascade, levels, sum, sq, 33, 1, 1, &confidence), 1);  // flat
  EXPECT_EQ(confidence, 0);
  // Level 3 brighter than the level-0 point: a high bin, votes 10 > 5.
  for (int32_t i = 0; i < 32 * 19; ++i) levels[i] = uint8_t(i % 7 * 20);
  std::memset(levels + 3 * kLevelBytes, 250, kLevelBytes);
  SmallIntegral(levels, 32, 32, 19, sum, 33, sq, 33);
  EXPECT_EQ(RunGlassesCascade(*cascade, levels, sum, sq, 33, 0, 0, &confidence), 1);
  FreeGlassesCascade(&cascade, nullptr);
  table = Table(0x0C25, 0x0000, 50, 0, 10);
  cascade = LoadGlassesCascade(table.data(), uint32_t(table.size()), nullptr);
  ASSERT_NE(cascade, nullptr);
  EXPECT_EQ(RunGlassesCascade(*cascade, levels, sum, sq, 33, 0, 0, &confidence), 0);
  FreeGlassesCascade(&cascade, nullptr);
  // A box past the 29 x 16 window, a short or long table are refused.
  table = Table(uint16_t(3 << 10 | 9 << 5 | 2), 0, 5, 0, 10);  // y 9 + 8 > 16
  EXPECT_EQ(LoadGlassesCascade(table.data(), uint32_t(table.size()), nullptr), nullptr);
  table = Table(0x0C25, 0, 5, 0, 10);
  EXPECT_EQ(LoadGlassesCascade(table.data(), uint32_t(table.size() - 2), nullptr), nullptr);
  table.push_back(0);
  EXPECT_EQ(LoadGlassesCascade(table.data(), uint32_t(table.size()), nullptr), nullptr);
}

struct Image {
  ImageHeader* header;
  Image(int32_t w, int32_t h, MInt32 depth)
      : header(base::CreateImage(w, h, depth, 1, MMEM_HANDLE{})) {
    std::memset(header->data, 0, size_t(header->step) * h);
  }
  ~Image() { base::ReleaseImage(&header, nullptr); }
  int32_t At(int32_t r, int32_t c) const {
    return reinterpret_cast<const int32_t*>(header->data + r * header->step)[c];
  }
};

TEST(GlassesImageOperations, IntegralsThresholdAndZooms) {
  Image ones(5, 3, 8), sum(6, 4, kSigned32), wide(6, 4, 64);
  std::memset(ones.header->data, 1, size_t(ones.header->step) * 3);
  KVGD_kfIntegral_RECT(ones.header, 2, 1, 3, 1, sum.header, nullptr);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 6; ++c) {
      const int32_t want = r == 2 && c == 3 ? 1 : r == 2 && c == 4 ? 2 : 0;
      EXPECT_EQ(sum.At(r, c), want) << r << "," << c;
    }
  // A rectangle outside the source, or an unsigned 64-bit squared sum, writes nothing.
  reinterpret_cast<int32_t*>(sum.header->data)[0] = 42;
  KVGD_kfIntegral_RECT(ones.header, 2, 1, 9, 1, sum.header, nullptr);
  KVGD_kfIntegral(ones.header, sum.header, wide.header);
  EXPECT_EQ(sum.At(0, 0), 42);
  KVGD_kfIntegral(ones.header, sum.header, nullptr);
  EXPECT_EQ(sum.At(3, 5), 15);

  Image grey(3, 1, 8), mask(3, 1, 8);
  grey.header->data[0] = 100, grey.header->data[1] = 101, grey.header->data[2] = 0;
  KVGD_kfThreshold(grey.header, mask.header, 100, 255);
  EXPECT_EQ(mask.header->data[0], 0);
  EXPECT_EQ(mask.header->data[1], 255);
  EXPECT_EQ(mask.header->data[2], 0);

  const uint8_t plane[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  uint8_t out[4];
  kfGDZoomYUV420Y(out, 8, 2048, 4, plane, 4, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[3], 6);
  const uint8_t bgr[6] = {255, 255, 255, 0, 255, 0};
  KVGD_ZoomB8G8R8Y(out, 6, 1024, 2, bgr, 2, 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 182);
}

}  // namespace
}  // namespace portrix::glasses

namespace portrix::glasses {
namespace {

TEST(GlassesSearch, TheThirdAgreeingWindowMeansGlasses) {
  GDResult result{};
  GDEngine* engine = nullptr;
  ASSERT_EQ(KVGD_InitGlassDetectionEngine(nullptr, &result, &engine), FD_OK);
  // A model whose one stage passes every window.
  std::vector<uint8_t> table = Table(0x0C25, 0, -(1 << 30), 0, 0);
  SparseCascade* cascade = LoadGlassesCascade(table.data(), uint32_t(table.size()), nullptr);
  ASSERT_NE(cascade, nullptr);
  SparseCascade* untrained = engine->cascade;
  engine->cascade = cascade;
  std::vector<uint8_t> pixels(640 * 480, 128);
  FDOffscreen image = Grey(pixels, 640, 480);
  struct Case {
    ELEyeResult eyes;
    int32_t rect[4];
  };
  const Case cases[] = {
      {Eyes(100, 200, 160, 200), {70, 173, 189, 238}},  // d = 60
      {Eyes(10, 5, 70, 5), {0, 0, 99, 43}},  // left and top clamped, right and bottom kept
      {Eyes(570, 460, 630, 460), {540, 433, 639, 479}},  // right and bottom clamped
      {Eyes(160, 200, 100, 200), {70, 173, 189, 238}},   // upside down, eyes level
  };
  for (const Case& c : cases) {
    ASSERT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, &c.eyes), FD_OK);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.mode, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(result.rects[i], c.rect[i]) << i;
  }
  // A model that rejects every textured window finds none.
  FreeGlassesCascade(&cascade, nullptr);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31 % 253);
  table = Table(0x0C25, 0, 1 << 30, 0, 0);
  cascade = LoadGlassesCascade(table.data(), uint32_t(table.size()), nullptr);
  engine->cascade = cascade;
  const ELEyeResult eyes = Eyes(100, 200, 160, 200);
  ASSERT_EQ(KVGD_GlassDetection(nullptr, engine, &image, &result, &eyes), FD_OK);
  EXPECT_EQ(result.count, 0);
  FreeGlassesCascade(&cascade, nullptr);
  engine->cascade = untrained;
  KVGD_UninitialFaceEngine(nullptr, &engine, &result);
}

TEST(GlassesTracking, SettersAndColourModels) {
  GDResult result{};
  GDEngine* engine = nullptr;
  ASSERT_EQ(KVGD_InitGlassDetectionEngine(nullptr, &result, &engine), FD_OK);
  const struct { int32_t level, want; } stability[] = {{6, 718}, {10, 514}, {11, 514}, {-1, 1024}};
  for (const auto& c : stability) {
    KVGD_TuneRectangleStability(engine, c.level);
    EXPECT_EQ(engine->tracker->stability, c.want);
  }
  KVGD_SetFaceOutNumber(engine, 5);
  EXPECT_EQ(engine->settings->outLimit, 1);
  KVGD_SetFaceOutPriority(engine, -1);
  EXPECT_EQ(engine->settings->priority, 0);
  KVGD_SetTrackingFrameNumber(engine, -3);
  EXPECT_EQ(engine->settings->trackFrame, 2);
  // A tracked slot with no frame set uses the small frame; a second slot finds no model.
  GDTracker& t = *engine->tracker;
  t.active = 1;
  t.slot.hits = 1;
  t.slot.valid = 1;
  const int32_t rect[4] = {4, 4, 20, 12};
  for (int i = 0; i < 4; ++i) t.slot.rect[i] = rect[i];
  std::memset(engine->settings->tinyPixels, 100, sizeof engine->settings->tinyPixels);
  EXPECT_EQ(KVGD_HistogramMaintenance(engine->settings, &t), 0);
  EXPECT_EQ(t.slot.model, 1);
  uint32_t largest = 0;
  for (uint32_t r : t.ratio) largest = r > largest ? r : largest;
  EXPECT_EQ(largest, 255u);
  // A frame scale of 0 (never set) leaves the model as it is rather than dividing by 0.
  engine->settings->frameKind = 1;
  ImageHeader frame = engine->settings->tinyY;
  engine->settings->frameY = engine->settings->frameU = engine->settings->frameV = &frame;
  engine->settings->frameScale = 0;
  EXPECT_EQ(KVGD_HistogramMaintenance(engine->settings, &t), 0);
  EXPECT_EQ(KVGD_HistogramMaintenance(nullptr, &t), 0);
  // Histograms of a rectangle: every pixel counted once, every second row on request.
  ImageHeader frameBuffer = engine->settings->tinyY;
  frameBuffer.height = 10;
  frameBuffer.width = frameBuffer.step = 16;
  uint32_t histogram[kGlassesHistogramBins] = {};
  const int32_t box[4] = {2, 2, 5, 5};
  KVGD_kfGetRectHistogram_FineScale(box, histogram, &frameBuffer, 1);
  uint32_t counted = 0;
  for (uint32_t h : histogram) counted += h;
  EXPECT_EQ(counted, 16u);
  KVGD_kfGetRectHistogram_FineScale(box, histogram, &frameBuffer, 0);
  counted = 0;
  for (uint32_t h : histogram) counted += h;
  EXPECT_EQ(counted, 24u);
  KVGD_UninitialFaceEngine(nullptr, &engine, &result);
}

}  // namespace
}  // namespace portrix::glasses

namespace portrix::glasses {
namespace {

TEST(GlassesImageOperations, ZoomAboutACentre) {
  // Source pixels 1..200 inside a frame of 0xEE bytes: a zoom that reads outside the source
  // shows 0xEE.
  constexpr int32_t kPad = 64;
  auto check = [](int32_t sw, int32_t sh, int32_t dw, int32_t dh, float scale, int32_t cx,
                  int32_t cy, std::vector<uint8_t>* out) {
    const int32_t pitch = sw + 2 * kPad;
    std::vector<uint8_t> frame(size_t(pitch) * (sh + 2 * kPad), 0xEE);
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x)
        frame[size_t(y + kPad) * pitch + kPad + x] = uint8_t(1 + (x + 7 * y) % 200);
    out->assign(size_t(dw) * dh, 0);
    kfGDZoomYUV420Y_NN_rect(out->data(), dw, frame.data() + size_t(kPad) * pitch + kPad, pitch, sw,
                            sh, dw, dh, scale, cx, cy);
    for (uint8_t v : *out)
      if (v == 0xEE) return false;
    return true;
  };
  // Scale 1 about row 30 of a 100 x 100 source into 40 x 80: drawing starts at destination
  // row 12 with source row 2 (the source's top edge lies 10 rows above the block's).
  std::vector<uint8_t> out;
  ASSERT_TRUE(check(100, 100, 40, 80, 1.0f, 50, 30, &out));
  for (int32_t y = 0; y < 12; ++y) EXPECT_EQ(out[y * 40 + 5], 0) << y;
  EXPECT_EQ(out[12 * 40 + 0], 1 + (30 + 7 * 2) % 200);
  EXPECT_EQ(out[79 * 40 + 39], 1 + (69 + 7 * 69) % 200);
  // Half scale: every second source pixel from the centre out.
  ASSERT_TRUE(check(100, 100, 20, 20, 2.0f, 50, 50, &out));
  EXPECT_EQ(out[10 * 20 + 10], 1 + (50 + 7 * 50) % 200);
  EXPECT_EQ(out[10 * 20 + 11], 1 + (52 + 7 * 50) % 200);
  // Large scales about centres beyond the edges, where the clipped block still reaches a row
  // or column outside the source: nothing outside it is read.
  const struct {
    int32_t sw, sh, dw, dh;
    float scale;
    int32_t cx, cy;
  } edges[] = {{15, 34, 39, 56, 4.625f, 5, 14}, {48, 59, 35, 41, 3.375f, 91, 35}};
  for (const auto& c : edges) {
    EXPECT_TRUE(check(c.sw, c.sh, c.dw, c.dh, c.scale, c.cx, c.cy, &out)) << c.scale;
    EXPECT_NE(out, std::vector<uint8_t>(out.size(), 0)) << c.scale;  // something was drawn
  }
  // Scales the fixed point cannot hold draw nothing.
  for (float scale : {0.0f, -1.0f, 1e-6f, 1e9f}) {
    ASSERT_TRUE(check(10, 10, 4, 4, scale, 5, 5, &out));
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0)) << scale;
  }
}

TEST(GlassesTracking, SixSegmentTests) {
  // Twelve arrays of corner sums; index 1 holds the window tested.
  int32_t a[12][2] = {};
  auto one = [&a] {
    return kfGDSixSeg1_feature(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                               a[11], 1);
  };
  auto two = [&a](int32_t form) {
    return kfGDSixSeg23_feature(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10],
                                a[11], 1, form);
  };
  // All zero: the first test passes (0 < 1), the second in either form (t = 0).
  EXPECT_EQ(one(), 1);
  EXPECT_EQ(two(2), 1);
  EXPECT_EQ(two(3), 1);
  // a5 = 1 makes the first test's sum 2 (fails) and the second's t = -2 (form 2 passes, any
  // other form fails).
  a[5][1] = 1;
  EXPECT_EQ(one(), 0);
  EXPECT_EQ(two(2), 1);
  EXPECT_EQ(two(3), 0);
  // a4 = 1 turns both: the first sum is -2 (passes), the second t = 2 (form 2 fails, any
  // other form passes).
  a[5][1] = 0;
  a[4][1] = 1;
  EXPECT_EQ(one(), 1);
  EXPECT_EQ(two(2), 0);
  EXPECT_EQ(two(0), 1);
  // The guards: 4 (a0 - a3 - a8 + a11 - d) > 9 d rejects the first at once, and only index 1
  // is read.
  a[4][1] = 0;
  a[0][0] = -100;
  a[0][1] = 10;
  EXPECT_EQ(one(), 0);
}

TEST(GlassesImageOperations, RegionCopiesAndChromaZooms) {
  MemManager* manager = base::CreateMemManager(4096, MMEM_HANDLE{});
  ASSERT_NE(manager, nullptr);
  ImageHeader* source = base::CreateImage(6, 4, 8, 1, manager);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) source->data[y * source->step + x] = uint8_t(10 * y + x);
  const int32_t inside[4] = {1, 1, 3, 2};
  ImageHeader* roi = KVGD_kfGetImageROI(source, inside, manager);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->width, 3);
  EXPECT_EQ(roi->height, 2);
  EXPECT_EQ(roi->data[0], 11);
  EXPECT_EQ(roi->data[roi->step + 2], 23);
  const int32_t bad[][4] = {{-1, 0, 2, 2}, {0, 0, 6, 2}, {3, 0, 2, 2}, {0, 0, 2, 4}};
  for (const auto& r : bad) EXPECT_EQ(KVGD_kfGetImageROI(source, r, manager), nullptr);
  base::DestroyMemManager(&manager);

  // Chroma at half resolution: destination pixel i reads source (512 + i step) >> 11.
  const uint8_t u[4] = {128, 200, 90, 60}, v[4] = {128, 60, 200, 200};
  uint8_t du[4], dv[4], mask[4] = {1, 1, 1, 1};
  kfGDZoomYUV420UV(du, dv, 1024, 4, u, v, 4, 1, 4);
  EXPECT_EQ(du[0], 128);
  EXPECT_EQ(du[2], 200);
  // Grey chroma is on the border of the skin region; a strong red-less blue is not skin.
  kfGDZoomYUV420UV_WithSkin(du, dv, 2048, mask, u, v, 4, 1, 4, 4, 4);
  EXPECT_EQ(mask[0], 1);  // u = v = 0 passes both tests
  EXPECT_EQ(mask[1], 0);  // u 72, v -68: 1816 u > 1437 v
}

}  // namespace
}  // namespace portrix::glasses

namespace portrix::glasses {
namespace {

TEST(GlassesDense, LoaderRefusesWhatDoesNotFitAndEdgeMapsRespond) {
  // One stage of one type-0 classifier: two rectangles, 48 scores, a and b.
  std::vector<uint8_t> table(16 + 32 + 112, 0);
  auto put = [&table](size_t at, int32_t v) { std::memcpy(&table[at], &v, 4); };
  put(4, 1), put(8, 20), put(12, 20), put(16, 1), put(20, 1), put(44, 1000);
  const uint8_t rects[8] = {2, 2, 8, 6, 10, 2, 8, 6};
  std::memcpy(&table[48], rects, 8);
  GDDenseCascade* cascade = LoadDenseCascade(nullptr, table.data(), uint32_t(table.size()), 3);
  ASSERT_NE(cascade, nullptr);
  Image integral(21, 21, kSigned32);
  KVGD_kfInitialCascade(cascade, integral.header, nullptr);
  KVGD_FreeLUTHidCascade(nullptr, &cascade);
  EXPECT_EQ(cascade, nullptr);
  EXPECT_EQ(LoadDenseCascade(nullptr, table.data(), uint32_t(table.size() - 1), 3), nullptr);
  EXPECT_EQ(LoadDenseCascade(nullptr, table.data(), uint32_t(table.size()), 17), nullptr);
  // The exported loader takes no length: a table at any other address than the compiled-in
  // one is not read, and that one is sparse and does not fit the dense format.
  EXPECT_EQ(KVGD_LoadLUTHidCascade(nullptr, table.data(), 3), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidCascade(nullptr, kfGlassModelTable, 1), nullptr);
  EXPECT_EQ(KVGD_LoadLUTHidCascade(nullptr, nullptr, 1), nullptr);

  // A map over the integral of a 20 x 14 image: uniform gives nothing, a dark middle band of
  // rows gives the largest response.
  Image picture(20, 14, 8), sums(21, 15, kSigned32), map(8, 4, 8);
  std::memset(picture.header->data, 90, size_t(picture.header->step) * 14);
  KVGD_kfIntegral(picture.header, sums.header, nullptr);
  Image mapSums(9, 5, kSigned32);
  reinterpret_cast<int32_t*>(mapSums.header->data)[mapSums.header->step / 4 * 4 + 8] = 5;
  GDEdgeSumContext context{map.header, sums.header, mapSums.header};
  KVGD_GetHaarEdgeSumMap(&context, 0);
  for (int32_t i = 0; i < map.header->step * 4; ++i) ASSERT_EQ(map.header->data[i], 0);
  EXPECT_EQ(mapSums.At(4, 8), 0);  // the map's integral was written
  KVGD_GetHaarEdgeSumMap(nullptr, 0);
  context.mapIntegral = nullptr;
  for (int32_t x = 0; x < 20; ++x)
    picture.header->data[2 * picture.header->step + x] = 0,
                                                    picture.header
                                                        ->data[3 * picture.header->step + x] = 0;
  KVGD_kfIntegral(picture.header, sums.header, nullptr);
  KVGD_GetHaarEdgeSumMap(&context, 0);
  EXPECT_EQ(map.header->data[0], 90);  // rows 0..5 with rows 2, 3 dark: (16 x 90 - 0) >> 4
  Image shallow(21, 7, kSigned32);
  map.header->data[0] = 0;
  context.integral = shallow.header;
  KVGD_GetHaarEdgeSumMap(&context, 0);
  for (int32_t i = 0; i < map.header->step * 4; ++i) ASSERT_EQ(map.header->data[i], 0);
}

}  // namespace
}  // namespace portrix::glasses
