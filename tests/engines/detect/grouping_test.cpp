// Rules of the search, grouping and output that the engine tests cannot isolate.
#include <gtest/gtest.h>

#include <vector>

#include "engines/detect/detector_context.h"
#include "portrix/face_detect.h"

namespace portrix::detect {
namespace {

struct Calls {
  Calls() {
    ctx.memory = nullptr;
    ctx.rotation = 1;
    storage = fpkf_kfCreateMemStorage(0, nullptr);
    for (Seq** s : {&source, &destination, &ctx.aside})
      *s = fpkf_kfCreateSeq(0, sizeof(Seq), sizeof(FDCandidate), storage, nullptr);
  }
  ~Calls() { fpkf_kfReleaseMemStorage(&storage, nullptr); }
  std::vector<FDCandidate> All(Seq* s) {
    std::vector<FDCandidate> v;
    for (int32_t i = 0; i < s->total; ++i) v.push_back(*At(s, i));
    return v;
  }
  FDEngine ctx{};
  MemStorage* storage;
  Seq* source;
  Seq* destination;
};

TEST(DetectRules, WindowsOfOneFaceGroup) {
  struct Case {
    int32_t dx, width;
    bool same;
  };
  // Reference: width 20 at (40, 40). Two windows per case.
  const Case cases[] = {{0, 29, true}, {0, 30, false}, {5, 20, true}, {6, 20, false}};
  for (const Case& c : cases) {
    Calls t;
    for (int i = 0; i < 2; ++i)
      Push(t.source, {50 + i, 15, 40 + c.dx + (20 - c.width) / 2, 40, c.width, c.width, 1},
           nullptr);
    FDCandidate reference{0, 15, 40, 40, 20, 20, 0};
    EXPECT_EQ(GroupSeqElement(&t.ctx, t.source, &reference, 2), c.same ? 1 : 0)
        << c.dx << " " << c.width;
    if (c.same) {
      EXPECT_EQ(reference.hits, 2);
      EXPECT_EQ(reference.score, 51);
    }
  }
}

TEST(DetectRules, ClassesTakeTheirCodeAndWeakClassesWait) {
  Calls t;
  // A frontal class opened by a window of score 100 or more: a frontal group (code 15).
  Push(t.source, {120, 16, 10, 10, 40, 40, 1}, nullptr);
  Push(t.source, {90, 17, 11, 10, 40, 40, 1}, nullptr);
  // Two profile windows of best score 90: weak, back to the source as widths 60 and 61.
  Push(t.source, {90, 21, 200, 10, 60, 60, 1}, nullptr);
  Push(t.source, {80, 21, 200, 10, 60, 60, 1}, nullptr);
  // Windows that all score 0 keep the pose of the first one.
  for (int i = 0; i < 3; ++i) Push(t.source, {0, 18, 100, 200, 30, 30, 1}, nullptr);
  // A frontal window of score 90, then a roll +30 window of score 95: the code is settled
  // as frontal after the first record, so the better roll window does not take the class.
  Push(t.source, {90, 16, 300, 100, 40, 40, 1}, nullptr);
  Push(t.source, {95, 19, 301, 100, 40, 40, 1}, nullptr);
  // Another rotation's window is set aside and returned.
  Push(t.source, {99, 33, 300, 300, 30, 30, 1}, nullptr);
  ASSERT_TRUE(ReduceSearchSpace(&t.ctx, t.source, t.destination));
  const auto grouped = t.All(t.destination);
  ASSERT_EQ(grouped.size(), 3u);
  EXPECT_EQ(grouped[0].code, 15);
  EXPECT_EQ(grouped[0].hits, 2);
  EXPECT_EQ(grouped[0].x, 11);  // (2 + 2 x 21) / 4
  EXPECT_EQ(grouped[1].code, 18);
  EXPECT_EQ(grouped[2].code, 15);
  EXPECT_EQ(grouped[2].score, 95);
  const auto waiting = t.All(t.source);
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[0].width, 60);
  EXPECT_EQ(waiting[1].width, 61);
  EXPECT_EQ(waiting[0].score, 90);
  EXPECT_EQ(waiting[2].code, 33);
}

TEST(DetectRules, OrientationCodes) {
  const std::pair<int32_t, int32_t> cases[] = {
      {15, 1}, {16, 0},  {17, 1},  {19, 5}, {20, 12}, {22, 1}, {23, 0}, {35, 7}, {36, 6},
      {47, 3}, {51, 11}, {52, 10}, {63, 4}, {67, 9},  {68, 8}, {70, 4}, {71, 0}, {14, 0}};
  for (auto [code, orient] : cases) EXPECT_EQ(OrientationOf(code), orient) << code;
}

TEST(DetectRules, ColourWedge) {
  EXPECT_TRUE(ColourTest(128, 128));
  EXPECT_FALSE(ColourTest(129, 128));
  EXPECT_FALSE(ColourTest(100, 130));
  EXPECT_TRUE(ColourTest(110, 150));
}

TEST(DetectRules, SearchBoundsAndWidestFace) {
  const WindowBounds wide = SearchBounds(480, 360, 9);
  EXPECT_EQ(wide.x1 >> 10, 460);
  EXPECT_EQ(wide.y0 >> 10, 9);    // (5 x 360 + 50) / 100 - 9
  EXPECT_EQ(wide.y1 >> 10, 297);  // (85 x 360 + 50) / 100 - 9
  const WindowBounds tall = SearchBounds(100, 200, 10);
  EXPECT_EQ(tall.x1 >> 10, 75);
  EXPECT_TRUE(SearchBounds(19, 30, 9).empty);
  FDEngine ctx{};
  ctx.minFactor = 0.9999999999999998;
  FDRect rect{10, 10, 109, 109};
  FDFaceList faces{1, &rect, nullptr, nullptr, nullptr};
  UpdateMaxFaceFactor(&ctx, &faces);
  EXPECT_FLOAT_EQ(static_cast<float>(ctx.minFactor), 2.0f);
}

TEST(DetectRules, PurifyKeepsLiveRecordsSquare) {
  Calls t;
  Push(t.source, {1, 15, 0, 0, 30, 12, 1}, nullptr);
  Push(t.source, {2, 15, 0, 0, 30, -1, 1}, nullptr);
  FDPurifyFaceSeqEle(nullptr, t.source, t.destination);
  const auto kept = t.All(t.source);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].score, 1);
  EXPECT_EQ(kept[0].height, 30);
}

TEST(DetectRules, TracksMergeIntoFaces) {
  Calls t;
  std::vector<uint8_t> mask(32 * 32, 1);
  ImageHeader maskImage{28, 32, 32, 8, 1, 32, mask.data()};
  t.ctx.maskImage = &maskImage;
  t.ctx.maskWidth = t.ctx.maskHeight = 32;
  t.ctx.workWidth = t.ctx.workHeight = 64;
  t.ctx.maxFaces = 4;
  t.ctx.trackCounter = 1;
  std::vector<FDRect> rects(34);
  std::vector<int32_t> flags(3 * 34, 0);
  FDFaceList faces{0, rects.data(), flags.data(), flags.data() + 34, flags.data() + 68};
  Seq* out = fpkf_kfCreateSeq(0, sizeof(Seq), sizeof(FDCandidate), t.storage, nullptr);
  Push(t.source, {90, 16, 10, 10, 20, 0, 1}, nullptr);
  EXPECT_EQ(FDGroupSeqEleandDataAssociation(nullptr, t.source, out, t.destination, &t.ctx, &faces,
                                            nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(At(t.source, 0)->height, 1);  // a new track
  Push(t.source, {95, 17, 12, 11, 22, 0, 1}, nullptr);
  FDGroupSeqEleandDataAssociation(nullptr, t.source, out, t.destination, &t.ctx, &faces, nullptr,
                                  nullptr, nullptr);
  EXPECT_EQ(At(t.source, 0)->height, -1);
  EXPECT_EQ(At(t.source, 1)->height, -1);
  ASSERT_EQ(faces.count, 1);
  EXPECT_EQ(faces.codes[0], 15);  // the earlier record's frontal code, as a group
  EXPECT_EQ(faces.rects[0].left, 11);
  EXPECT_EQ(faces.rects[0].right, 11 + 21 - 1);
  EXPECT_EQ(mask[(11 >> 1) * 32 + 8], 0);  // the merged face is masked out of the search
}

}  // namespace
}  // namespace portrix::detect
