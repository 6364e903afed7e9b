// The eye locator as its caller sees it: argument checks, pixel formats, upright and turned
// faces, faces at the border, and failing allocations.
#include "portrix/eye_locator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engines/eyes/synthetic_face.h"
#include "support/allocation_failure.h"

namespace portrix {
namespace {

using test::FacePicture;
using test::GreyImage;
using test::kFaceImageSide;
using test::kUprightEyes;
using test::kUprightFace;
using test::Point;
using test::Turn;

// Gives each test its own engine and checks the result of releasing it. The tests read results and
// flags after a call without supplying or freeing those arrays, which the call itself sets.
class EyeLocator : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KVEL_InitialEngine(nullptr, &engine_), FD_OK); }
  void TearDown() override { EXPECT_EQ(KVEL_UnInitialEngine(nullptr, engine_), FD_OK); }

  // Runs the locator on one face. The rectangle (left, top, right, bottom) and the orientation are
  // copied into members that the face list points to; the next call overwrites them.
  ENGINE_RESULT Locate(FDOffscreen* image, const int32_t* rect, int32_t orientation,
                       ELEyeList* eyes) {
    rect_[0] = rect[0], rect_[1] = rect[1], rect_[2] = rect[2], rect_[3] = rect[3];
    orientation_ = orientation;
    ELFaceList faces{rect_, &orientation_, 1};
    return KVEL_EyeCenterLocation(nullptr, engine_, image, &faces, eyes, nullptr, nullptr);
  }

  ELEngine* engine_ = nullptr;
  int32_t rect_[4] = {};
  int32_t orientation_ = 0;
};

// Eye boxes hold left, top, width and height, unlike the face rectangles with their right and
// bottom, so half the size is added to the corner. Halves round down: left 50 with width 9 gives
// 54.
Point Centre(const int32_t* eye) { return {eye[0] + eye[2] / 2, eye[1] + eye[3] / 2}; }

TEST_F(EyeLocator, RefusesBadArgumentsWithoutWriting) {
  std::vector<uint8_t> pixels = FacePicture(FACE_ORIENT_0);
  FDOffscreen image = GreyImage(pixels.data(), kFaceImageSide, kFaceImageSide);
  struct Case {
    const char* what;
    int32_t rect[4];
    int32_t orientation;
    int32_t count;
  };
  // Each row breaks one rule and is otherwise usable. Right and bottom are inclusive, so they must
  // stay below the picture's width and height, and right must exceed left.
  const Case cases[] = {
      {"21 faces", {40, 40, 159, 159}, 1, 21},
      {"no faces", {40, 40, 159, 159}, 1, 0},
      {"left = right", {40, 40, 40, 159}, 1, 1},
      {"bottom at the height", {40, 40, 159, 200}, 1, 1},
      {"negative left", {-1, 40, 159, 159}, 1, 1},
      {"orientation 0", {40, 40, 159, 159}, 0, 1},
      {"orientation 13", {40, 40, 159, 159}, 13, 1},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> rects, orientations;
    // The arrays hold as many faces as the count claims, and one where it is 0, so the pointers
    // are usable and the count alone is at fault.
    for (int32_t i = 0; i < (c.count > 0 ? c.count : 1); ++i) {
      rects.insert(rects.end(), c.rect, c.rect + 4);
      orientations.push_back(c.orientation);
    }
    ELFaceList faces{rects.data(), orientations.data(), c.count};
    // 77 and the null pointers are markers: a refused call has to leave count and results as the
    // caller set them.
    ELEyeList eyes{nullptr, nullptr, 77, 77};
    EXPECT_EQ(KVEL_EyeCenterLocation(nullptr, engine_, &image, &faces, &eyes, nullptr, nullptr),
              FD_ERR_INVALID_PARAM)
        << c.what;
    EXPECT_EQ(eyes.count, 77) << c.what;
    EXPECT_EQ(eyes.results, nullptr) << c.what;
  }
  int32_t rect[4] = {40, 40, 159, 159}, orientation = 1;
  ELFaceList faces{rect, &orientation, 1};
  ELEyeList eyes{};
  EXPECT_EQ(KVEL_EyeCenterLocation(nullptr, nullptr, &image, &faces, &eyes, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  FDOffscreen noPlane = image;
  noPlane.plane[0] = nullptr;
  EXPECT_EQ(KVEL_EyeCenterLocation(nullptr, engine_, &noPlane, &faces, &eyes, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KVEL_InitialEngine(nullptr, nullptr), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KVEL_UnInitialEngine(nullptr, nullptr), FD_ERR_INVALID_PARAM);
}

TEST_F(EyeLocator, PlacesBothEyesOfAnUprightFace) {
  std::vector<uint8_t> pixels = FacePicture(FACE_ORIENT_0);
  FDOffscreen image = GreyImage(pixels.data(), kFaceImageSide, kFaceImageSide);
  ELEyeList eyes{};
  ASSERT_EQ(Locate(&image, kUprightFace, FACE_ORIENT_0, &eyes), FD_OK);
  ASSERT_EQ(eyes.count, 1);
  EXPECT_EQ(eyes.found, 1);
  EXPECT_EQ(eyes.flags[0], 1);
  EXPECT_EQ(eyes.results[0].code, 2);
  const Point first = Centre(eyes.results[0].first), second = Centre(eyes.results[0].second);
  EXPECT_NEAR(first.x, kUprightEyes[0].x, 4);
  EXPECT_NEAR(first.y, kUprightEyes[0].y, 4);
  EXPECT_NEAR(second.x, kUprightEyes[1].x, 4);
  EXPECT_NEAR(second.y, kUprightEyes[1].y, 4);
  EXPECT_GT(eyes.results[0].first[2], 0);
  EXPECT_GT(eyes.results[0].second[3], 0);
}

TEST_F(EyeLocator, TurnedFacesGiveTheEyesOfTheUprightFace) {
  for (int32_t orientation : {FACE_ORIENT_90, FACE_ORIENT_270, FACE_ORIENT_180}) {
    std::vector<uint8_t> pixels = FacePicture(orientation);
    FDOffscreen image = GreyImage(pixels.data(), kFaceImageSide, kFaceImageSide);
    // A turn moves the corners, so the rectangle is rebuilt from the minimum and maximum of the
    // two turned points. After a half turn the upright top-left corner is the bottom-right one,
    // and left would exceed right.
    const Point a = Turn({kUprightFace[0], kUprightFace[1]}, orientation);
    const Point b = Turn({kUprightFace[2], kUprightFace[3]}, orientation);
    const int32_t rect[4] = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                             std::max(a.y, b.y)};
    ELEyeList eyes{};
    ASSERT_EQ(Locate(&image, rect, orientation, &eyes), FD_OK) << orientation;
    EXPECT_EQ(eyes.flags[0], 1);
    const Point first = Centre(eyes.results[0].first), second = Centre(eyes.results[0].second);
    // The eyes keep their upright order: first is compared with the turned position of the upright
    // face's first eye, even where the turn puts it on the other side.
    const Point want1 = Turn(kUprightEyes[0], orientation),
                want2 = Turn(kUprightEyes[1], orientation);
    EXPECT_NEAR(first.x, want1.x, 5) << orientation;
    EXPECT_NEAR(first.y, want1.y, 5) << orientation;
    EXPECT_NEAR(second.x, want2.x, 5) << orientation;
    EXPECT_NEAR(second.y, want2.y, 5) << orientation;
  }
}

TEST_F(EyeLocator, ReadsEveryFormatItNamesAndRefusesOthers) {
  // A grey ramp in each layout; what matters is the result code and a full placement.
  struct Case {
    uint32_t format;
    int32_t bytes;
    int32_t orientation;
    ENGINE_RESULT want;
  };
  // Support depends on format and orientation together: FD_FMT_RGB565 is read at orientation 1 but
  // refused at 2. FD_FMT_GREY_ALT at 5 is refused as unsupported, not as a bad argument, because 5
  // lies within the range of orientation numbers.
  const Case cases[] = {
      {FD_FMT_GREY_ALT, 1, 1, FD_OK},
      {FD_FMT_GREY_ALT2, 1, 1, FD_OK},
      {FD_FMT_NV21, 1, 1, FD_OK},
      {FD_FMT_NV16, 1, 1, FD_OK},
      {FD_FMT_RGB565, 2, 1, FD_OK},
      {FD_FMT_RGB565_ALT, 2, 1, FD_OK},
      {FD_FMT_BGRX32, 4, 1, FD_OK},
      {FD_FMT_UYVY, 2, 1, FD_OK},
      {FD_FMT_VYUY, 2, 1, FD_OK},
      {FD_FMT_BGR24, 3, 2, FD_OK},
      {FD_FMT_RGB24, 3, 3, FD_OK},
      {FD_FMT_YUYV, 2, 4, FD_OK},
      {FD_FMT_RGB565, 2, 2, FD_ERR_UNSUPPORTED},
      {FD_FMT_GREY_ALT, 1, 5, FD_ERR_UNSUPPORTED},
      {0x401, 1, 1, FD_ERR_UNSUPPORTED},
  };
  std::vector<uint8_t> grey = FacePicture(FACE_ORIENT_0);
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(grey.size() * c.bytes);
    // Each byte of a pixel gets the same grey value, so in the 24-bit formats all three channels
    // are equal. That is enough to check result codes; positions are not compared.
    for (size_t i = 0; i < grey.size(); ++i)
      for (int32_t k = 0; k < c.bytes; ++k) pixels[i * c.bytes + k] = grey[i];
    FDOffscreen image = GreyImage(pixels.data(), kFaceImageSide, kFaceImageSide, c.format);
    // GreyImage is not told how many bytes a pixel takes, so the pitch is set here in bytes: three
    // times the side for a 24-bit format.
    image.pitch[0] = kFaceImageSide * c.bytes;
    ELEyeList eyes{};
    EXPECT_EQ(Locate(&image, kUprightFace, c.orientation, &eyes), c.want) << std::hex << c.format;
    if (c.want == FD_OK) {
      EXPECT_EQ(eyes.results[0].code, 2) << std::hex << c.format;
    }
  }
}

TEST_F(EyeLocator, FacesAtTheBorderAndThinFaces) {
  std::vector<uint8_t> pixels(64 * 400, 120);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 % 251);
  FDOffscreen image = GreyImage(pixels.data(), 64, 400);
  struct Case {
    int32_t rect[4];
    int32_t orientation;
    ENGINE_RESULT want;
  };
  // The picture is 64 x 400, so 63 and 399 are its last column and row. Even a face with only one
  // pixel between its edges must come back with both eyes placed.
  const Case cases[] = {
      {{0, 0, 63, 399}, 1, FD_OK},
      {{0, 0, 63, 399}, 2, FD_OK},
      {{0, 350, 63, 399}, 7, FD_OK},
      {{50, 380, 63, 399}, 11, FD_OK},
      {{0, 0, 1, 1}, 1, FD_OK},
      {{0, 0, 1, 1}, 3, FD_OK},
      // Two columns: upright, and turned to a work image of two columns.
      {{10, 0, 11, 399}, 1, FD_OK},
      {{10, 0, 11, 399}, 2, FD_OK},
      {{10, 0, 11, 399}, 3, FD_OK},
  };
  for (const Case& c : cases) {
    ELEyeList eyes{};
    EXPECT_EQ(Locate(&image, c.rect, c.orientation, &eyes), c.want) << c.orientation;
    if (c.want == FD_OK) {
      EXPECT_EQ(eyes.results[0].code, 2) << c.orientation;
      EXPECT_EQ(eyes.flags[0], 1) << c.orientation;
    }
  }
}

TEST_F(EyeLocator, SeveralFacesAndTheVersion) {
  std::vector<uint8_t> pixels = FacePicture(FACE_ORIENT_0);
  FDOffscreen image = GreyImage(pixels.data(), kFaceImageSide, kFaceImageSide);
  // Four numbers a face, in the order of orientations. The picture holds one upright face, so the
  // second and third entries do not match it, yet each must count as found.
  int32_t rects[3 * 4] = {40, 40, 159, 159, 0, 0, 99, 99, 100, 100, 199, 199};
  int32_t orientations[3] = {1, 4, 9};
  ELFaceList faces{rects, orientations, 3};
  ELEyeList eyes{};
  ASSERT_EQ(KVEL_EyeCenterLocation(nullptr, engine_, &image, &faces, &eyes, nullptr, nullptr),
            FD_OK);
  EXPECT_EQ(eyes.count, 3);
  EXPECT_EQ(eyes.found, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(eyes.flags[i], 1);
  const ELVersion* version = Kelvor_Eye_Center_Location_GetVersion();
  EXPECT_EQ(version->build, 3000);
  EXPECT_STREQ(version->version, "1.6.3000.10");
}

TEST(EyeLocatorMemory, FailingAllocationsReportOutOfMemoryAndLeakNothing) {
  // Both pictures are made before the count is taken and outside the sweep, so their blocks are
  // part of before. The body makes and releases its own engine, which lets it run repeatedly.
  std::vector<uint8_t> pixels = FacePicture(FACE_ORIENT_0);
  std::vector<uint8_t> turned = FacePicture(FACE_ORIENT_90);
  const long before = test::OutstandingBlocks();
  const int runs = test::SweepAllocationFailures([&] {
    ELEngine* engine = nullptr;
    const ENGINE_RESULT made = KVEL_InitialEngine(nullptr, &engine);
    if (made != FD_OK) {
      // The coarse set-up reports a cascade it cannot build as 2, whatever the cause.
      EXPECT_TRUE(made == FD_ERR_NO_MEMORY || made == FD_ERR_INVALID_PARAM) << made;
      EXPECT_EQ(engine, nullptr);
      return;
    }
    // The second picture is tried even if the first call failed, which checks that the engine can
    // still be called after running out of memory.
    for (std::vector<uint8_t>* picture : {&pixels, &turned}) {
      FDOffscreen image = GreyImage(picture->data(), kFaceImageSide, kFaceImageSide);
      // One square serves both pictures: 40 + 159 = 199, so a quarter turn of a 200-pixel square
      // picture maps it onto itself.
      int32_t rect[4] = {40, 40, 159, 159};
      int32_t orientation = picture == &pixels ? FACE_ORIENT_0 : FACE_ORIENT_90;
      ELFaceList faces{rect, &orientation, 1};
      ELEyeList eyes{};
      const ENGINE_RESULT r =
          KVEL_EyeCenterLocation(nullptr, engine, &image, &faces, &eyes, nullptr, nullptr);
      EXPECT_TRUE(r == FD_OK || r == FD_ERR_NO_MEMORY || r == FD_ERR_WORK_IMAGE ||
                  r == FD_ERR_INVALID_PARAM)
          << r;
    }
    EXPECT_EQ(KVEL_UnInitialEngine(nullptr, engine), FD_OK);
  });
  EXPECT_GT(runs, 5);
  EXPECT_EQ(test::OutstandingBlocks(), before);
}

TEST(EyeLocatorRowSpans, FindTheFirstAndLastUsableColumns) {
  // Positions are fixed point with 15 fraction bits, so kOne is one pixel. In the first case the
  // row starts at x = -3, and column 3 is the first at x = 0.
  constexpr int32_t kOne = 1 << 15;
  // A row entering a 10 x 10 image from the left, one pixel per column.
  EXPECT_EQ(KVML_FindStartX(-3 * kOne, 2 * kOne, kOne, 0, 20, 10, 10), 3);
  // y = 20 lies below the 10 rows, so no column is usable and the answer is one past the limit, 20
  // + 1.
  EXPECT_EQ(KVML_FindStartX(-3 * kOne, 20 * kOne, kOne, 0, 20, 10, 10), 21);  // never inside
  EXPECT_EQ(KVML_FindStartX(0, 0, kOne, 0, 0, 10, 10), 1);
  // Leaving it on the right: column k is at x = 12 - (18 - k).
  EXPECT_EQ(KVML_FindEndX(12 * kOne, 2 * kOne, kOne, 0, 0, 20, 10, 10), 15);
  // An empty span ends just before its first column: 19 - 1 = 18 here and 10 - 1 = 9 below. A loop
  // from first to end then runs zero times.
  EXPECT_EQ(KVML_FindEndX(12 * kOne, 2 * kOne, kOne, 0, 19, 20, 10, 10), 18);  // k < first
  EXPECT_EQ(KVML_FindEndX(40 * kOne, 2 * kOne, kOne, 0, 10, 20, 10, 10), 9);   // none usable
}

}  // namespace
}  // namespace portrix

namespace portrix {
namespace {

// Runs the two searches as separate engines, coarse first: it fills the eye list that the fine
// search then takes and updates.
TEST(EyeSubEngines, CoarseThenFineAsTheLocatorRunsThem) {
  std::vector<uint8_t> pixels = FacePicture(FACE_ORIENT_0);
  FDOffscreen image = GreyImage(pixels.data(), kFaceImageSide, kFaceImageSide);
  ELCoarseEngine* coarse = nullptr;
  ELFineEngine* fine = nullptr;
  ASSERT_EQ(KVEL_InitialEngine_Coarse(nullptr, &coarse), FD_OK);
  ASSERT_EQ(KVEL_InitialEngine_Fine(nullptr, &fine), FD_OK);
  std::vector<int32_t> rects, orientations(16, FACE_ORIENT_0);
  for (int i = 0; i < 16; ++i) rects.insert(rects.end(), kUprightFace, kUprightFace + 4);
  ELFaceList many{rects.data(), orientations.data(), 16};
  ELEyeList eyes{};
  EXPECT_EQ(KVEL_EyeCenterLocation_Coarse(nullptr, coarse, &image, &many, &eyes),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(eyes.results, nullptr);
  // Faces 1 pixel wide have empty bands: no eyes, code 0.
  int32_t thin[4] = {10, 10, 11, 60};
  int32_t up = FACE_ORIENT_0;
  ELFaceList one{thin, &up, 1};
  ASSERT_EQ(KVEL_EyeCenterLocation_Coarse(nullptr, coarse, &image, &one, &eyes), FD_OK);
  EXPECT_EQ(eyes.count, 1);
  EXPECT_EQ(eyes.found, 0);
  EXPECT_EQ(eyes.results[0].code, 0);
  // On a flat picture neither search finds anything: without a hint the fine search leaves
  // the face unplaced for the placement to fill.
  std::vector<uint8_t> flat(pixels.size(), 128);
  FDOffscreen blank = GreyImage(flat.data(), kFaceImageSide, kFaceImageSide);
  int32_t face[4] = {kUprightFace[0], kUprightFace[1], kUprightFace[2], kUprightFace[3]};
  ELFaceList upright{face, &up, 1};
  ASSERT_EQ(KVEL_EyeCenterLocation_Coarse(nullptr, coarse, &blank, &upright, &eyes), FD_OK);
  EXPECT_EQ(eyes.flags[0], 0);
  // flags[0] is still 0 from the coarse call, so the fine search starts without a hint for this
  // face.
  ASSERT_EQ(KVEL_EyeCenterLocation_Fine(nullptr, fine, &blank, &upright, &eyes, nullptr, nullptr),
            FD_OK);
  EXPECT_EQ(eyes.flags[0], 0);
  ELFaceList broken{nullptr, &up, 1};
  EXPECT_EQ(KVEL_EyeCenterLocation_Fine(nullptr, fine, &image, &broken, &eyes, nullptr, nullptr),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KVEL_UninitialEngine_Fine(nullptr, fine), FD_OK);
  // A null handle is refused here, while the coarse release below accepts one and reports FD_OK.
  EXPECT_EQ(KVEL_UninitialEngine_Fine(nullptr, nullptr), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KVEL_UninitialEngine_Coarse(nullptr, coarse), FD_OK);
  EXPECT_EQ(KVEL_UninitialEngine_Coarse(nullptr, nullptr), FD_OK);
}

// The overlap has to exceed a tenth of each rectangle, not of one alone: in the last case it
// covers all of b but only a hundredth of a. Corners are inclusive, so {0, 0, 9, 9} holds 100
// pixels.
TEST(EyeSubEngines, OverlapMustExceedATenthOfBoth) {
  struct Case {
    int32_t a[4], b[4];
    int32_t want;
  };
  const Case cases[] = {
      {{0, 0, 9, 9}, {0, 0, 9, 9}, 1},    // the same
      {{0, 0, 9, 9}, {5, 5, 14, 14}, 1},  // a quarter of each
      {{0, 0, 9, 9}, {9, 9, 18, 18}, 0},  // touching corners: no inner area
      {{0, 0, 9, 9}, {7, 0, 16, 9}, 1},   // 3 x 10 = 30 > 10
      {{0, 0, 99, 99}, {0, 0, 9, 9}, 0},  // 100 of 10,000 is not above a tenth
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EL16_3000_8_RELEASE_FR_isValidOverlapping(c.a[0], c.a[1], c.a[2], c.a[3], c.b[0],
                                                        c.b[1], c.b[2], c.b[3]),
              c.want);
  }
}

}  // namespace
}  // namespace portrix
