// The committed detector tables on a real portrait: one engine finds it upright, at every
// quarter turn and tilted 30 degrees either way, in any order of calls and in every pixel
// format, and reports the orientation the face is seen in. Flat pictures hold no face.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engines/detect/detector_picture.h"
#include "engines/detect/turned_image.h"
#include "face/road/photos.h"
#include "face/road/road.h"
#include "portrix/face_detect.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

constexpr int kSide = 560;       // the scene, square so that it can be turned
constexpr int kFaceWidth = 120;  // the face window's side in the scene

// The scene turned counter-clockwise as displayed by `degrees` about its centre (the top of
// the head leans to the image's left for positive angles), edge pixels repeated outside.
GreyImage Tilted(const GreyImage& scene, double degrees) {
  GreyImage out = scene;
  const double angle = degrees * std::numbers::pi / 180, c = std::cos(angle), s = std::sin(angle);
  const double centre = kSide / 2.0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
      const double u = std::clamp(dx * c - dy * s + centre - 0.5, 0.0, kSide - 1.0);
      const double v = std::clamp(dx * s + dy * c + centre - 0.5, 0.0, kSide - 1.0);
      const int x0 = std::min(static_cast<int>(u), kSide - 2),
                y0 = std::min(static_cast<int>(v), kSide - 2);
      const double fx = u - x0, fy = v - y0;
      const double top = scene.At(x0, y0) * (1 - fx) + scene.At(x0 + 1, y0) * fx;
      const double bottom = scene.At(x0, y0 + 1) * (1 - fx) + scene.At(x0 + 1, y0 + 1) * fx;
      out.At(x, y) = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
  return out;
}

struct View {
  const char* name;
  int turn;        // rotation variant of the detector's turned cascades, 0 for none
  double degrees;  // tilt before the turn
  FACE_ORIENT orientation;
};

TEST_F(RoadFixture, TrainedTablesFindAPortraitInEveryViewAndFormat) {
  PORTRIX_REQUIRE_SHARED("faces/portraits");
  const GreyImage upright =
      PortraitScene(scanner_->components, kSide, kSide, kFaceWidth, 0, 0, 0.5, 0.5);
  ASSERT_FALSE(upright.pixels.empty());

  // Deliberately not in the detector's own order of rotations.
  const View views[] = {
      {"turned 180", 3, 0, FACE_ORIENT_180},   {"tilted +30", 0, 30, FACE_ORIENT_30},
      {"upright", 0, 0, FACE_ORIENT_0},        {"turned 270", 2, 0, FACE_ORIENT_270},
      {"tilted -30", 0, -30, FACE_ORIENT_330}, {"turned 90", 1, 0, FACE_ORIENT_90}};
  FDEngineHandle* engine = nullptr;
  ASSERT_EQ(KFD_InitialFaceEngine(nullptr, &engine, 8, 24, 40), FD_OK);
  FDRect rects[40];
  FACE_ORIENT orients[40];
  for (uint32_t format : portrix::testing::kFormats) {
    for (const View& view : views) {
      SCOPED_TRACE(::testing::Message() << view.name << ", format 0x" << std::hex << format);
      const GreyImage tilted = view.degrees != 0 ? Tilted(upright, view.degrees) : upright;
      portrix::testing::SquareImage square(kSide);
      square.p = tilted.pixels;
      const portrix::testing::SquareImage seen = portrix::testing::Turn(square, view.turn);
      portrix::testing::Picture picture = portrix::testing::Make(seen.p, kSide, kSide, format);
      FDFaceResult result = {rects, 0, orients};
      ASSERT_EQ(
          KFD_StillImageFaceDetection(nullptr, engine, &picture.image, &result, nullptr, nullptr),
          FD_OK);
      // The face's centre is the scene's: turns and tilts about it leave it there.
      int found = -1;
      for (int i = 0; i < result.count; ++i) {
        const FDRect& r = rects[i];
        const int width = r.right - r.left + 1;
        if (r.left < kSide / 2 && r.right > kSide / 2 && r.top < kSide / 2 &&
            r.bottom > kSide / 2 && width > kFaceWidth * 2 / 3 && width < kFaceWidth * 3 / 2) {
          found = i;
        }
      }
      ASSERT_GE(found, 0) << result.count << " faces, none at the portrait";
      EXPECT_EQ(orients[found], view.orientation);
    }
  }
  KFD_UninitialFaceEngine(nullptr, engine);
}

TEST(TrainedTables, FlatPicturesHoldNoFace) {
  FDEngineHandle* engine = nullptr;
  ASSERT_EQ(KFD_InitialFaceEngine(nullptr, &engine, 8, 24, 40), FD_OK);
  FDRect rects[40];
  FACE_ORIENT orients[40];
  for (int level : {0, 1, 64, 128, 200, 254, 255}) {
    for (uint32_t format : portrix::testing::kFormats) {
      SCOPED_TRACE(::testing::Message()
                   << "level " << level << ", format 0x" << std::hex << format);
      portrix::testing::Picture picture = portrix::testing::Make(
          std::vector<uint8_t>(480 * 360, static_cast<uint8_t>(level)), 480, 360, format);
      FDFaceResult result = {rects, 0, orients};
      ASSERT_EQ(
          KFD_StillImageFaceDetection(nullptr, engine, &picture.image, &result, nullptr, nullptr),
          FD_OK);
      EXPECT_EQ(result.count, 0);
    }
  }
  KFD_UninitialFaceEngine(nullptr, engine);
}

}  // namespace
}  // namespace portrix::face::test
