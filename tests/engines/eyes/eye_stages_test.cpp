// The eye locator's stages on their own: region crops, integral images, the proportional
// placement and both cascade kinds on small hand-made tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engines/base/base_library.h"
#include "engines/eyes/coarse_cascade.h"
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"
#include "engines/eyes/fine_cascade.h"
#include "engines/eyes/model_tables.h"
#include "engines/eyes/synthetic_face.h"
#include "portrix/eye_locator.h"

namespace portrix::eyes {
namespace {

struct Image {
  ImageHeader* header;
  explicit Image(int32_t w, int32_t h, MInt32 depth = 8)
      : header(base::CreateImage(w, h, depth, 1, MMEM_HANDLE{})) {
    std::memset(header->data, 0, size_t(header->step) * h);
  }
  ~Image() { base::ReleaseImage(&header, nullptr); }
  uint8_t* Row(int32_t r) { return header->data + r * header->step; }
  int32_t I32(int32_t r, int32_t c) { return reinterpret_cast<int32_t*>(Row(r))[c]; }
};

TEST(EyeCrop, CopiesMirrorsAndConvertsColour) {
  std::vector<uint8_t> src(12 * 10);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7);
  FDOffscreen image = test::GreyImage(src.data(), 12, 10);
  Image plain(6, 4), mirrored(6, 4);
  ASSERT_EQ(CropGrey(image, plain.header, 2, 3, 6, 4, 0, FACE_ORIENT_0), 0);
  ASSERT_EQ(CropGrey(image, mirrored.header, 2, 3, 6, 4, 1, FACE_ORIENT_0), 0);
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 6; ++c) {
      EXPECT_EQ(plain.Row(r)[c], src[(3 + r) * 12 + 2 + c]);
      EXPECT_EQ(mirrored.Row(r)[5 - c], plain.Row(r)[c]);
    }
  // Turned a quarter: target rows run along the region's x, columns up from its bottom.
  Image turned(4, 6);
  ASSERT_EQ(CropGrey(image, turned.header, 2, 3, 6, 4, 0, FACE_ORIENT_90), 0);
  EXPECT_EQ(turned.Row(0)[1], src[(3 + 4 - 1) * 12 + 2]);

  const uint8_t white[3 * 4] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  FDOffscreen colour = test::GreyImage(const_cast<uint8_t*>(white), 2, 2, FD_FMT_BGR24);
  colour.pitch[0] = 6;
  Image one(1, 1);
  ASSERT_EQ(CropGrey(colour, one.header, 0, 0, 1, 1, 0, FACE_ORIENT_0), 0);
  EXPECT_EQ(one.Row(0)[0], 255);
  // Every field of a 16-bit word at its maximum.
  const uint8_t words[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  FDOffscreen packed = test::GreyImage(const_cast<uint8_t*>(words), 2, 2, FD_FMT_RGB565);
  packed.pitch[0] = 4;
  ASSERT_EQ(CropGrey(packed, one.header, 0, 0, 1, 1, 0, FACE_ORIENT_0), 0);
  EXPECT_EQ(one.Row(0)[0], 250);

  one.Row(0)[0] = 9;
  image.format = 0x401;
  EXPECT_EQ(CropGrey(image, one.header, 0, 0, 1, 1, 0, FACE_ORIENT_0), FD_ERR_UNSUPPORTED);
  EXPECT_EQ(one.Row(0)[0], 9);
}

TEST(EyeIntegral, SumsSquaresAndTiltedSums) {
  Image src(2, 2), sum(3, 3, kSigned32), sq(3, 3, kSigned32), tilted(3, 3, kSigned32);
  src.Row(0)[0] = 1, src.Row(0)[1] = 2, src.Row(1)[0] = 3, src.Row(1)[1] = 4;
  EL14_ecl_kfIntegralEx(nullptr, src.header, sum.header, sq.header, tilted.header);
  const int32_t wantSum[3][3] = {{0, 0, 0}, {0, 1, 3}, {0, 4, 10}};
  const int32_t wantSq[3][3] = {{0, 0, 0}, {0, 1, 5}, {0, 10, 30}};
  const int32_t wantTilted[3][3] = {{0, 0, 0}, {0, 1, 2}, {1, 6, 7}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(sum.I32(r, c), wantSum[r][c]);
      EXPECT_EQ(sq.I32(r, c), wantSq[r][c]);
      EXPECT_EQ(tilted.I32(r, c), wantTilted[r][c]);
    }
  Image column(1, 3), columnSum(2, 4, kSigned32), columnTilted(2, 4, kSigned32);
  column.Row(0)[0] = 1, column.Row(1)[0] = 2, column.Row(2)[0] = 3;
  EL14_ecl_kfIntegralEx(nullptr, column.header, columnSum.header, nullptr, columnTilted.header);
  const int32_t wantColumn[4][2] = {{0, 0}, {0, 1}, {1, 3}, {3, 6}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(columnTilted.I32(r, c), wantColumn[r][c]);

  // Mismatched outputs are refused whole.
  Image wrong(4, 3, kSigned32), wide(3, 3, 64 | MInt32(0x80000000u));
  reinterpret_cast<int32_t*>(wrong.Row(0))[0] = 5;
  EL16_3000_8_RELEASE_FR_qkfIntegral(src.header, wrong.header, nullptr);
  EXPECT_EQ(wrong.I32(0, 0), 5);
  reinterpret_cast<int32_t*>(sum.Row(1))[1] = 99;
  EL16_3000_8_RELEASE_FR_qkfIntegral(src.header, sum.header, wide.header);
  EXPECT_EQ(sum.I32(1, 1), 99);
}

TEST(EyeFallback, UniformTinyAndWholeImageFaces) {
  std::vector<uint8_t> flat(100 * 100, 128);
  FDOffscreen image = test::GreyImage(flat.data(), 100, 100);
  ELEyeResult result{};
  int32_t flag = 0;
  ELEyeList eyes{&result, &flag, 0, 0};
  // No stripe anywhere: both centres collapse onto the band's top-left corner.
  ASSERT_EQ(ECL_GetReasonableEyeRect_Fine(&image, 10, 10, 89, 89, 1, &eyes, nullptr), FD_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(result.code, 2);
  const int32_t hs = (89 - 10) >> 4, bx = 10 + 79 / 10, by = 10 + 4 * 79 / 25;
  EXPECT_EQ(result.first[0], bx - hs);
  EXPECT_EQ(result.first[1], by - hs);
  EXPECT_EQ(result.second[0], result.first[0]);
  EXPECT_EQ(result.first[2], 2 * hs);
  // A face of 15 columns gets eyes of no size.
  ASSERT_EQ(ECL_GetReasonableEyeRect_Fine(&image, 0, 0, 15, 15, 1, &eyes, nullptr), FD_OK);
  EXPECT_EQ(result.first[2], 0);
  EXPECT_EQ(result.second[3], 0);
  // The face filling the image lies inside it.
  ASSERT_EQ(ECL_GetReasonableEyeRect_Fine(&image, 0, 0, 99, 99, 1, &eyes, nullptr), FD_OK);
  EXPECT_EQ(result.first[2], 2 * (99 >> 4));
}

TEST(EyeFallback, RefusesRectanglesOutsideTheImage) {
  std::vector<uint8_t> flat(100 * 80, 128);
  FDOffscreen image = test::GreyImage(flat.data(), 100, 80);
  const int32_t rects[][4] = {
      {500000, 10, -500000, 50}, {500, 10, -500, 50}, {-1, 10, 50, 50},
      {10, -1, 50, 50},          {10, 10, 100, 50},   {10, 10, 50, 80},
      {50, 10, 50, 50},          {10, 50, 60, 50},    {60, 10, 50, 50},
  };
  for (const auto& r : rects) {
    ELEyeResult result{{1, 2, 3, 4}, {5, 6, 7, 8}, 9};
    int32_t flag = 7;
    ELEyeList eyes{&result, &flag, 3, 3};
    EXPECT_EQ(ECL_GetReasonableEyeRect_Fine(&image, r[0], r[1], r[2], r[3], 1, &eyes, nullptr),
              FD_ERR_INVALID_PARAM)
        << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(result.first[0], 1);
    EXPECT_EQ(result.second[3], 8);
    EXPECT_EQ(result.code, 9);
    EXPECT_EQ(eyes.count, 3);
  }
  // So is an image without rows, columns or pitch.
  ELEyeResult result{};
  int32_t flag = 0;
  ELEyeList eyes{&result, &flag, 0, 0};
  for (FDOffscreen bad : {test::GreyImage(flat.data(), 0, 80), test::GreyImage(flat.data(), 100, 0),
                          test::GreyImage(flat.data(), 100, 80)}) {
    if (bad.width > 0 && bad.height > 0) bad.pitch[0] = 0;
    EXPECT_EQ(ECL_GetReasonableEyeRect_Fine(&bad, 0, 0, 9, 9, 1, &eyes, nullptr),
              FD_ERR_INVALID_PARAM);
  }
}

// A table of the fine format: one stage of one kind-1 classifier over the whole window.
std::vector<uint8_t> FineTable(int32_t threshold, int32_t lowVote, int32_t highVote, int32_t b,
                               int32_t width = 19, int32_t height = 12) {
  std::vector<int32_t> words = {0, 1, 1, width, height};
  words.push_back(1);
  for (int k = 0; k < kFineKinds; ++k) words.push_back(k == 0 ? 1 : 0);
  words.push_back(threshold);
  words.push_back(0);  // a
  words.push_back(b);
  for (int bin = 0; bin < kFineBins; ++bin) words.push_back(bin < 24 ? lowVote : highVote);
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  const uint8_t geometry[8] = {1, 1, 0, 0, 0, 0, 8, 10};
  bytes.insert(bytes.end(), geometry, geometry + 8);
  return bytes;
}

TEST(EyeFineCascade, VotesStagesAndFlatWindows) {
  Image eye(30, 20), sum(31, 21, kSigned32), sq(31, 21, kSigned32);
  for (int32_t r = 0; r < 20; ++r)
    for (int32_t c = 0; c < 30; ++c) eye.Row(r)[c] = c < 9 ? 200 : 20;  // bright left half
  Integral(eye.header, sum.header, sq.header);
  struct Case {
    int32_t threshold, low, high, b;
    int32_t want;
    int64_t margin;
  };
  // The left block is brighter, so f > 0 and a large b bins past 47.
  const Case cases[] = {
      {5, 1, 10, 1 << 12, -1, 5},     // passes by 5
      {10, 1, 10, 1 << 12, 1, 0},     // a vote equal to the threshold rejects
      {5, 10, 1, -(1 << 12), -1, 5},  // a negative bin votes entry 0
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> table = FineTable(c.threshold, c.low, c.high, c.b);
    FineCascade* cascade = LoadFineCascade(table.data(), uint32_t(table.size()), 6, nullptr);
    ASSERT_NE(cascade, nullptr);
    BindFineCascade(cascade, reinterpret_cast<int32_t*>(sum.header->data), sum.header->step / 4,
                    reinterpret_cast<uint32_t*>(sq.header->data), sq.header->step / 4);
    PrepareFineScale(cascade, 1.0, 1 << 24);
    int64_t margin = 1234;
    const int32_t result = RunFineCascade(cascade, 0, 0, &margin);
    EXPECT_EQ(result, c.want);
    EXPECT_EQ(margin, c.margin);
    // A uniform window is flat: 0, margin untouched.
    margin = 1234;
    EXPECT_EQ(RunFineCascade(cascade, 11, 2, &margin), 0);
    EXPECT_EQ(margin, 1234);
    FreeFineCascade(&cascade, nullptr);
  }
  // Truncated tables, a feature outside the window and too many scales are refused.
  std::vector<uint8_t> table = FineTable(5, 1, 10, 1 << 12);
  EXPECT_EQ(LoadFineCascade(table.data(), uint32_t(table.size() - 1), 6, nullptr), nullptr);
  EXPECT_EQ(LoadFineCascade(table.data(), uint32_t(table.size()), 11, nullptr), nullptr);
  EXPECT_EQ(LoadFineCascade(table.data(), 0, 6, nullptr), nullptr);
  table[table.size() - 2] = 12;  // two blocks of 12 columns in a window of 19
  EXPECT_EQ(LoadFineCascade(table.data(), uint32_t(table.size()), 6, nullptr), nullptr);
}

// A table of the coarse format: one stage of one type-0 classifier, votes by bin half.
std::vector<uint8_t> CoarseTable(int32_t threshold, int32_t low, int32_t high) {
  std::vector<uint8_t> bytes(16 + 52 + 208);
  auto put = [&bytes](size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); };
  put(4, 1), put(8, 20), put(12, 20);
  put(16, 1), put(20, 1), put(16 + 48, threshold);
  const uint8_t rects[8] = {2, 2, 16, 16, 2, 2, 8, 16};
  std::memcpy(&bytes[68], rects, 8);
  for (int bin = 0; bin < kCoarseBins; ++bin) put(76 + 4 * bin, bin < 24 ? low : high);
  put(76 + 192, 8192);  // a: no offset
  put(76 + 196, 1 << 14);
  return bytes;
}

TEST(EyeCoarseCascade, UniformImagesHaveNoHitsAndEdgesGroup) {
  const std::vector<uint8_t> table = CoarseTable(5, 0, 10);
  CoarseCascade* cascade = LoadCoarseCascade(table.data(), uint32_t(table.size()), 6, nullptr);
  ASSERT_NE(cascade, nullptr);
  EXPECT_EQ(cascade->scaleArea[0], 3481);
  EXPECT_EQ(cascade->scaleArea[5], 576);
  MemStorage* storage = base::CreateMemStorage(0, nullptr);
  Image band(80, 80);
  std::memset(band.header->data, 90, size_t(band.header->step) * 80);
  CoarseHit hits[32];
  int32_t count = -1;
  ASSERT_EQ(DetectCoarse(band.header, cascade, storage, nullptr, 3, hits, 32, &count), 0);
  EXPECT_EQ(count, 0);
  // Bright left, dark right: windows straddling the edge vote high and group into hits.
  for (int32_t r = 0; r < 80; ++r)
    for (int32_t c = 0; c < 80; ++c) band.Row(r)[c] = uint8_t(c < 40 ? 220 : 30);
  ASSERT_EQ(DetectCoarse(band.header, cascade, storage, nullptr, 0, hits, 32, &count), 0);
  EXPECT_GT(count, 0);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_LE(hits[i].x + hits[i].width, 80);
    EXPECT_LE(hits[i].y + hits[i].height, 80);
  }
  ASSERT_EQ(DetectCoarse(band.header, cascade, storage, nullptr, 3, hits, 32, &count), 0);
  for (int32_t i = 0; i < count; ++i) EXPECT_GE(hits[i].neighbours, 3);
  base::ReleaseMemStorage(&storage, nullptr);
  FreeCoarseCascade(&cascade, nullptr);

  EXPECT_EQ(LoadCoarseCascade(table.data(), uint32_t(table.size() - 4), 6, nullptr), nullptr);
  std::vector<uint8_t> outside = table;
  outside[68 + 2] = 19;  // rectangle A past the 20-pixel window
  EXPECT_EQ(LoadCoarseCascade(outside.data(), uint32_t(outside.size()), 6, nullptr), nullptr);
}

}  // namespace
}  // namespace portrix::eyes

namespace portrix::eyes {
namespace {

int32_t StopAtOnce(int32_t reason, void* calls) {
  ++*static_cast<int32_t*>(calls);
  return reason == 0 ? 1 : 0;
}

TEST(EyeFineSearch, GroupsHitsIntoOneEyePerHalf) {
  ELEngine* engine = nullptr;
  ASSERT_EQ(KVEL_InitialEngine(nullptr, &engine), FD_OK);
  // A model whose one stage passes every window that is not flat.
  const std::vector<uint8_t> table = FineTable(-(1 << 30), 0, 0, 1 << 12);
  FineCascade* passAll = LoadFineCascade(table.data(), uint32_t(table.size()), 6, nullptr);
  ASSERT_NE(passAll, nullptr);
  FineCascade* const trained[2] = {engine->fine->open, engine->fine->closed};
  engine->fine->open = engine->fine->closed = passAll;
  std::vector<uint8_t> pixels(200 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 % 251);
  FDOffscreen image = test::GreyImage(pixels.data(), 200, 200);
  int32_t rect[4] = {40, 40, 159, 159}, orientation = FACE_ORIENT_0;
  ELFaceList faces{rect, &orientation, 1};
  ELEyeList eyes{};
  ASSERT_EQ(KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, nullptr, nullptr),
            FD_OK);
  EXPECT_EQ(eyes.flags[0], 1);
  EXPECT_EQ(eyes.results[0].code, 2);
  const ELEyeResult& r = eyes.results[0];
  // One eye in each half of the face, both inside it.
  EXPECT_GE(r.first[0], 40);
  EXPECT_LT(r.first[0] + r.first[2] / 2, 100);
  EXPECT_GE(r.second[0] + r.second[2] / 2, 100);
  EXPECT_LE(r.second[0] + r.second[2], 160);
  EXPECT_GT(r.first[2], 0);
  // A callback that stops every window search: no fine eye, the placement's instead.
  int32_t calls = 0;
  ASSERT_EQ(KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, StopAtOnce, &calls),
            FD_OK);
  // Once per eye image and cascade, after its first scale: the open-eye search, then the
  // closed-eye one, which runs where the first found neither eye.
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(eyes.results[0].code, 2);
  EXPECT_EQ(eyes.results[0].first[2], 2 * ((159 - 40) >> 4));
  engine->fine->open = trained[0];
  engine->fine->closed = trained[1];
  FreeFineCascade(&passAll, nullptr);
  EXPECT_EQ(KVEL_UnInitialEngine(nullptr, engine), FD_OK);
}

}  // namespace
}  // namespace portrix::eyes

namespace portrix::eyes {
namespace {

TEST(EyeCoarseSearch, HitsBecomeEyesAndHintTheFineSearch) {
  ELEngine* engine = nullptr;
  ASSERT_EQ(KVEL_InitialEngine(nullptr, &engine), FD_OK);
  const std::vector<uint8_t> table = CoarseTable(-(1 << 30), 0, 0);
  CoarseCascade* passAll = LoadCoarseCascade(table.data(), uint32_t(table.size()), 6, nullptr);
  ASSERT_NE(passAll, nullptr);
  CoarseCascade* untrained = engine->coarse->cascade;
  engine->coarse->cascade = passAll;
  std::vector<uint8_t> pixels(200 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 % 251);
  FDOffscreen image = test::GreyImage(pixels.data(), 200, 200);
  for (int32_t orientation : {FACE_ORIENT_0, FACE_ORIENT_90, FACE_ORIENT_270, FACE_ORIENT_180}) {
    int32_t rect[4] = {40, 40, 159, 159};
    ELFaceList faces{rect, &orientation, 1};
    ELEyeList coarse{};
    ASSERT_EQ(LocateCoarse(nullptr, engine->coarse, &image, &faces, &coarse), FD_OK);
    EXPECT_EQ(coarse.flags[0], 1) << orientation;
    EXPECT_EQ(coarse.results[0].code, 2);
    for (const int32_t* eye : {coarse.results[0].first, coarse.results[0].second}) {
      EXPECT_GE(eye[0], 40) << orientation;
      EXPECT_GE(eye[1], 40) << orientation;
      EXPECT_LE(eye[0] + eye[2], 160) << orientation;
      EXPECT_LE(eye[1] + eye[3], 160) << orientation;
    }
  }
  // Upright through the driver: the coarse eyes hint the fine search, which keeps them.
  int32_t rect[4] = {40, 40, 159, 159}, up = FACE_ORIENT_0;
  ELFaceList faces{rect, &up, 1};
  ELEyeList eyes{};
  ASSERT_EQ(KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, nullptr, nullptr),
            FD_OK);
  EXPECT_EQ(eyes.flags[0], 1);
  EXPECT_EQ(eyes.results[0].code, 2);
  engine->coarse->cascade = untrained;
  FreeCoarseCascade(&passAll, nullptr);
  EXPECT_EQ(KVEL_UnInitialEngine(nullptr, engine), FD_OK);
}

}  // namespace
}  // namespace portrix::eyes

namespace portrix::eyes {
namespace {

// The cascades, window searches and crop under their exported names give what the locator's
// own code gives. A cascade handle is the locator's cascade record.
HidScaledHaarCascade* FineHandle(FineCascade* cascade) {
  return reinterpret_cast<HidScaledHaarCascade*>(cascade);
}

TEST(EyeExports, LoadersTakeOnlyTheCompiledInTables) {
  const ModelBytes fine[2] = {OpenEyeTable(), ClosedEyeTable()};
  const uint8_t* const fineNames[2] = {KVEL_cascBlink_Save_Mem_Eye_Open,
                                       KVEL_cascBlink_Save_Mem_Eye_Close};
  for (int t = 0; t < 2; ++t) {
    if (fine[t].size == 0) continue;  // not trained
    HidScaledHaarCascade* loaded =
        EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(fineNames[t], 6, nullptr);
    ASSERT_NE(loaded, nullptr);
    FineCascade* own = LoadFineCascade(fine[t].data, fine[t].size, 6, nullptr);
    const FineCascade& got = *reinterpret_cast<FineCascade*>(loaded);
    EXPECT_EQ(got.stageCount, own->stageCount);
    EXPECT_EQ(got.windowWidth, own->windowWidth);
    EXPECT_EQ(got.scaleCount, 6);
    EXPECT_EQ(got.stages[got.stageCount - 1].threshold, own->stages[own->stageCount - 1].threshold);
    FreeFineCascade(&own, nullptr);
    EL16_3000_8_RELEASE_FR_qkfFree(reinterpret_cast<void**>(&loaded), nullptr);
    // A copy is not read, whole or cut short; nor are scale counts the tables do not take.
    const std::vector<uint8_t> whole(fine[t].data, fine[t].data + fine[t].size);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 100);
    EXPECT_EQ(EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(cut.data(), 6, nullptr),
              nullptr);
    EXPECT_EQ(EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(whole.data(), 6, nullptr),
              nullptr);
    EXPECT_EQ(EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(fineNames[t], 11, nullptr),
              nullptr);
  }
  const ModelBytes coarse = CoarseEyeTable();
  if (coarse.size != 0) {
    ELLUTHidCascade* loaded = EL14_ecl_LoadLUTHidCascade(nullptr, cascade_eyelocation_v14, 6, 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(reinterpret_cast<CoarseCascade*>(loaded)->scaleCount, 6);
    EL14_ecl_kfFree(reinterpret_cast<void**>(&loaded), nullptr);
    const std::vector<uint8_t> whole(coarse.data, coarse.data + coarse.size);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 100);
    EXPECT_EQ(EL14_ecl_LoadLUTHidCascade(nullptr, cut.data(), 6, 1), nullptr);
    EXPECT_EQ(EL14_ecl_LoadLUTHidCascade(nullptr, whole.data(), 6, 1), nullptr);
    EXPECT_EQ(EL14_ecl_LoadLUTHidCascade(nullptr, cascade_eyelocation_v14, 9, 1), nullptr);
  }
  EXPECT_EQ(EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(nullptr, 6, nullptr),
            nullptr);
  EXPECT_EQ(EL14_ecl_LoadLUTHidCascade(nullptr, nullptr, 6, 1), nullptr);
}

// The widths of a sequence of hits, one entry per run of equal widths; every hit inside a
// width x height eye image.
std::vector<int32_t> HitWidths(Seq* hits, int32_t width, int32_t height) {
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < hits->total; ++i) {
    const auto* hit = reinterpret_cast<const EyeBox*>(base::GetSeqElem(hits, i, nullptr));
    EXPECT_LE(hit->x + hit->w, width);
    EXPECT_LE(hit->y + hit->h, height);
    if (widths.empty() || widths.back() != hit->w) widths.push_back(hit->w);
  }
  return widths;
}

TEST(EyeExports, FineSearchesOverTheLocatorsCode) {
  // One stage that passes every window that is not flat, at six scales and at four.
  const std::vector<uint8_t> table = FineTable(-(1 << 30), 0, 0, 1 << 12);
  FineCascade* sixScales = LoadFineCascade(table.data(), uint32_t(table.size()), 6, nullptr);
  ASSERT_NE(sixScales, nullptr);
  HidScaledHaarCascade* cascade = FineHandle(sixScales);
  Image eye(64, 56), sum(65, 57, kSigned32), squares(65, 57, kSigned32);
  for (int32_t r = 0; r < 56; ++r)
    for (int32_t c = 0; c < 64; ++c) eye.Row(r)[c] = uint8_t((r * 64 + c) * 37 % 251);
  MemStorage* storage = base::CreateMemStorage(0, nullptr);

  // The grouped search: the locator's eye.
  Seq* one = EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem(
      eye.header, sum.header, squares.header, cascade, storage, nullptr, 2, nullptr, nullptr);
  ASSERT_NE(one, nullptr);
  bool found = false;
  EyeBox box{};
  ASSERT_EQ(SearchWindows(storage, sum.header, squares.header, eye.header, sixScales, nullptr, 2,
                          nullptr, nullptr, &found, &box),
            FD_OK);
  ASSERT_TRUE(found);
  ASSERT_EQ(one->total, 1);
  const auto* got = reinterpret_cast<const EyeBox*>(base::GetSeqElem(one, 0, nullptr));
  EXPECT_EQ(std::vector<int32_t>({got->x, got->y, got->w, got->h}),
            std::vector<int32_t>({box.x, box.y, box.w, box.h}));

  // With no minimum of neighbours every passing window comes back, the largest scale first,
  // over the scales the cascade was loaded with: 1.15^k for k from scales + 1 down to 2.
  Image tall(90, 108), tallSum(91, 109, kSigned32), tallSquares(91, 109, kSigned32);
  for (int32_t r = 0; r < 108; ++r)
    for (int32_t c = 0; c < 90; ++c) tall.Row(r)[c] = uint8_t((r * 90 + c) * 37 % 251);
  const struct {
    int32_t scales;
    std::vector<int32_t> widths;
  } cases[] = {
      {6, {51, 44, 38, 33, 29, 25}}, {4, {38, 33, 29, 25}}, {8, {67, 58, 51, 44, 38, 33, 29, 25}}};
  const double powers[10] = {1.3225,  1.520875, 1.749006, 2.011357, 2.313061,
                             2.66002, 3.059023, 3.517876, 4.045558, 4.652391};
  for (const auto& c : cases) {
    FineCascade* loaded = LoadFineCascade(table.data(), uint32_t(table.size()), c.scales, nullptr);
    ASSERT_NE(loaded, nullptr);
    Seq* all = EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem(
        tall.header, tallSum.header, tallSquares.header, FineHandle(loaded), storage, nullptr, 0,
        nullptr, nullptr);
    ASSERT_NE(all, nullptr);
    int32_t windows = 0;
    for (int32_t i = c.scales - 1; i >= 0; --i) {
      const double s = powers[i];
      const int32_t nx = int32_t((90 - int32_t(19 * s + 0.5) - 2 * s) / s + 0.5);
      const int32_t ny = int32_t((108 - int32_t(12 * s + 0.5) - s) / s + 0.5);
      if (nx > 0 && ny > 0) windows += nx * ny;
    }
    EXPECT_EQ(all->total, windows) << c.scales;
    EXPECT_EQ(HitWidths(all, 90, 108), c.widths) << c.scales;
    int32_t calls = 0;
    Seq* stopped = EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem(
        tall.header, tallSum.header, tallSquares.header, FineHandle(loaded), storage, nullptr, 0,
        StopAtOnce, &calls);
    ASSERT_NE(stopped, nullptr);
    EXPECT_EQ(stopped->total, 0);
    EXPECT_EQ(calls, 1);
    FreeFineCascade(&loaded, nullptr);
  }

  // All hits of the other search: windows of the six scales 1.1^4 to 1.1^9, the smallest
  // first, inside the image.
  Seq* all = kfEyeFeatureDetection_Coarse_SaveMem(eye.header, sum.header, squares.header, cascade,
                                                  storage, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(all, nullptr);
  ASSERT_GT(all->total, 6);
  EXPECT_EQ(HitWidths(all, 64, 56), (std::vector<int32_t>{28, 31, 34, 37, 41, 45}));
  int32_t calls = 0;
  Seq* stopped = kfEyeFeatureDetection_Coarse_SaveMem(
      eye.header, sum.header, squares.header, cascade, storage, nullptr, 0, StopAtOnce, &calls);
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->total, 0);
  EXPECT_EQ(calls, 1);
  // A uniform image has only flat windows: no hit.
  std::memset(eye.header->data, 90, size_t(eye.header->step) * 56);
  Seq* flat = kfEyeFeatureDetection_Coarse_SaveMem(eye.header, sum.header, squares.header, cascade,
                                                   storage, nullptr, 0, nullptr, nullptr);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->total, 0);
  // Integrals that do not fit the eye image are refused.
  Image small(64, 56, kSigned32);
  EXPECT_EQ(
      EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem(
          eye.header, small.header, squares.header, cascade, storage, nullptr, 2, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(kfEyeFeatureDetection_Coarse_SaveMem(eye.header, sum.header, nullptr, cascade, storage,
                                                 nullptr, 0, nullptr, nullptr),
            nullptr);
  base::ReleaseMemStorage(&storage, nullptr);
  FreeFineCascade(&sixScales, nullptr);
}

TEST(EyeExports, CoarseSearchOverTheLocatorsCode) {
  const std::vector<uint8_t> coarseTable = CoarseTable(-(1 << 30), 0, 0);
  CoarseCascade* own =
      LoadCoarseCascade(coarseTable.data(), uint32_t(coarseTable.size()), 6, nullptr);
  ASSERT_NE(own, nullptr);
  auto* coarse = reinterpret_cast<ELLUTHidCascade*>(own);
  Image band(80, 80), sum(81, 81, kSigned32);
  for (int32_t r = 0; r < 80; ++r)
    for (int32_t c = 0; c < 80; ++c) band.Row(r)[c] = uint8_t((r * 80 + c) * 37 % 251);
  MemStorage* storage = base::CreateMemStorage(0, nullptr);
  for (int32_t minNeighbours : {0, 3}) {
    Seq* hits = EL14_ecl_HaarDetectObjects(band.header, coarse, storage, nullptr, minNeighbours);
    ASSERT_NE(hits, nullptr);
    std::vector<CoarseHit> hand(4096);
    int32_t count = 0;
    ASSERT_EQ(
        DetectCoarse(band.header, own, storage, nullptr, minNeighbours, hand.data(), 4096, &count),
        0);
    ASSERT_GT(count, 0);
    ASSERT_EQ(hits->total, count) << minNeighbours;
    for (int32_t i = 0; i < count; ++i) {
      const auto* h = reinterpret_cast<const ELHaarHit*>(base::GetSeqElem(hits, i, nullptr));
      const CoarseHit& o = hand[size_t(i)];
      EXPECT_EQ(
          std::vector<int32_t>({h->x, h->y, h->width, h->height, h->reserved[0], h->reserved[1],
                                h->neighbours, h->confidence}),
          std::vector<int32_t>({o.x, o.y, o.width, o.height, 0, 0, o.neighbours, o.confidence}));
    }
  }
  EXPECT_EQ(EL14_ecl_HaarDetectObjects(sum.header, coarse, storage, nullptr, 3), nullptr);
  base::ReleaseMemStorage(&storage, nullptr);
  FreeCoarseCascade(&own, nullptr);
}

TEST(EyeExports, CropTurnsEveryOrientationGroupAndSamplesEachAxisOnItsOwn) {
  std::vector<uint8_t> pixels(64 * 48);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 % 256);
  FDOffscreen source = test::GreyImage(pixels.data(), 64, 48);
  // Upright and inside the image the crop is the locator's own; every orientation of a group
  // draws as its quarter turn does.
  Image upright(30, 20), own(30, 20);
  ASSERT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(upright.header, 4, 6, 40, 30, &source, 1,
                                                  FACE_ORIENT_0),
            FD_OK);
  ASSERT_EQ(CropGrey(source, own.header, 4, 6, 40, 30, 1, FACE_ORIENT_0), FD_OK);
  EXPECT_EQ(0, std::memcmp(upright.header->data, own.header->data, size_t(own.header->step) * 20));
  const int32_t groups[][3] = {{1, 5, 12}, {2, 6, 7}, {3, 10, 11}, {4, 8, 9}};
  for (const auto& group : groups) {
    for (int32_t mirror : {0, 1}) {
      Image first(30, 20);
      ASSERT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(first.header, 4, 6, 40, 30, &source, mirror,
                                                      group[0]),
                FD_OK);
      for (int k = 1; k < 3; ++k) {
        Image other(30, 20);
        std::memset(other.header->data, 0xEE, size_t(other.header->step) * 20);
        ASSERT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(other.header, 4, 6, 40, 30, &source, mirror,
                                                        group[k]),
                  FD_OK);
        for (int32_t r = 0; r < 20; ++r)
          ASSERT_EQ(0, std::memcmp(other.Row(r), first.Row(r), 30))
              << group[k] << " mirror " << mirror << " row " << r;
      }
    }
  }
  // On the image's last column, and on a turned region's bottom row, the neighbour that lies
  // in the image is still read: here the sample is a third of the way to it.
  std::vector<uint8_t> ramp(8 * 8, 0);
  ramp[2 * 8 + 7] = 255;  // below the last column's pixel (7, 1)
  ramp[5 * 8 + 3] = 255;  // right of the turned region's bottom-row pixel (2, 5)
  FDOffscreen small = test::GreyImage(ramp.data(), 8, 8);
  Image lastColumn(4, 3);
  ASSERT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(lastColumn.header, 4, 0, 4, 4, &small, 0, 1),
            FD_OK);
  EXPECT_EQ(lastColumn.Row(1)[3], 255 * 21845 >> 16);  // (7, 1 + 1/3)
  Image turned(3, 3);
  ASSERT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(turned.header, 1, 1, 4, 4, &small, 0, 2), FD_OK);
  EXPECT_EQ(turned.Row(1)[0], 255 * 21845 >> 16);  // (2 + 1/3, 5)

  // A region that leaves the source, or a destination that is not 8-bit, is refused.
  Image exported(30, 20), sum(31, 21, kSigned32);
  EXPECT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(exported.header, 30, 6, 40, 30, &source, 0,
                                                  FACE_ORIENT_0),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(EL16_3000_8_RELEASE_FR_kfCvtSizeColor(exported.header, -1, 6, 40, 30, &source, 0,
                                                  FACE_ORIENT_0),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(
      EL16_3000_8_RELEASE_FR_kfCvtSizeColor(sum.header, 4, 6, 40, 30, &source, 0, FACE_ORIENT_0),
      FD_ERR_INVALID_PARAM);
}

TEST(EyeFineSearch, ClosedEyeTableRunsWhereTheOpenOneFindsNeitherEye) {
  ELEngine* engine = nullptr;
  ASSERT_EQ(KVEL_InitialEngine(nullptr, &engine), FD_OK);
  // Two one-stage models of the closed eye's window: one passes every window that is not
  // flat, the other none.
  const std::vector<uint8_t> passes = FineTable(-(1 << 30), 0, 0, 1 << 12, 24, 17);
  const std::vector<uint8_t> refuses = FineTable(1 << 30, 0, 0, 1 << 12, 24, 17);
  FineCascade* passAll = LoadFineCascade(passes.data(), uint32_t(passes.size()), 6, nullptr);
  FineCascade* passNone = LoadFineCascade(refuses.data(), uint32_t(refuses.size()), 6, nullptr);
  ASSERT_NE(passAll, nullptr);
  ASSERT_NE(passNone, nullptr);
  FineCascade* const trained[2] = {engine->fine->open, engine->fine->closed};
  std::vector<uint8_t> pixels(200 * 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 % 251);
  FDOffscreen image = test::GreyImage(pixels.data(), 200, 200);
  int32_t rect[4] = {40, 40, 159, 159}, orientation = FACE_ORIENT_0;
  ELFaceList faces{rect, &orientation, 1};
  auto locate = [&](FineCascade* open, FineCascade* closed) {
    engine->fine->open = open;
    engine->fine->closed = closed;
    ELEyeList eyes{};
    EXPECT_EQ(KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, nullptr, nullptr),
              FD_OK);
    return eyes.results[0];
  };
  const ELEyeResult open = locate(passAll, passNone);
  const ELEyeResult closed = locate(passNone, passAll);
  EXPECT_EQ(open.code, 2);
  EXPECT_EQ(closed.code, 2);
  // The same windows pass, so the same eyes are found; a closed eye's centre lies above its
  // window's.
  for (const auto member : {&ELEyeResult::first, &ELEyeResult::second}) {
    const int32_t* a = open.*member;
    const int32_t* b = closed.*member;
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[2], a[2]);
    EXPECT_EQ(b[3], a[3]);
    EXPECT_LT(b[1], a[1]);
    EXPECT_GE(b[1], a[1] - 8);
  }
  engine->fine->open = trained[0];
  engine->fine->closed = trained[1];
  FreeFineCascade(&passAll, nullptr);
  FreeFineCascade(&passNone, nullptr);
  EXPECT_EQ(KVEL_UnInitialEngine(nullptr, engine), FD_OK);
}

}  // namespace
}  // namespace portrix::eyes
