// A photo gives the same faces whatever format it is stored in, also when it is grey: the
// detector admits grey as skin only at exactly neutral chroma, so every format must reach it
// with the chroma a grey JPEG has.
#include <string>

#include <gtest/gtest.h>

#include "face/road/photos.h"
#include "face/road/road.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

TEST_F(RoadFixture, GreyPhotosShowTheirFaceInEveryFormat) {
  PORTRIX_REQUIRE_SHARED("faces/portraits");
  const GreyImage scene = PortraitScene(scanner_->components, 640, 480, 120);
  const PhotoFormat formats[] = {PhotoFormat::kJpeg, PhotoFormat::kPng, PhotoFormat::kBmp,
                                 PhotoFormat::kGif};
  for (PhotoFormat format : formats) {
    SCOPED_TRACE(FormatName(format));
    const std::string path = Path(std::string("grey.") + FormatName(format));
    ASSERT_TRUE(WriteFile(path, EncodePhoto(scanner_->components, scene, format, kNeutralGrey)));
    const RoadResult result = RunRoad(scanner_, path);
    ASSERT_EQ(result.faces, 1);
    // The face sits where it was pasted: the middle of the scene.
    const MRECT& face = result.rects[0];
    EXPECT_LT(face.left, 320);
    EXPECT_GT(face.right, 320);
    EXPECT_LT(face.top, 216);
    EXPECT_GT(face.bottom, 216);
  }
}

}  // namespace
}  // namespace portrix::face::test
