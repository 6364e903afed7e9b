// A small face's region comes from the decode session that a JPEG photo keeps from detection
// to release: its decoder indexed the file while it decoded the working bitmap and now seeks
// to each region's rows. Whatever the order of the regions, each must equal the cropped load
// of the same area from a fresh stream.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "face/face_geometry.h"
#include "face/road/road.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"

namespace portrix::face::test {
namespace {

// Planar 4:2:0 in full range, the samples of the file as the face road reads them.
constexpr uint32_t kPlanarYuv420 = 0x50001811;
constexpr int32_t kWidth = 2400, kHeight = 1800;  // working bitmap 800 x 600, scale 3

// Texture in all three planes, so that a region shifted by one pixel or one chroma sample
// cannot compare equal.
bool WriteTexturedJpeg(KMCM_MANAGER* components, const std::string& path) {
  MBITMAP bitmap = {};
  bitmap.colorId = kPlanarYuv420;
  bitmap.width = kWidth;
  bitmap.height = kHeight;
  if (MdBitmapAlloc(&bitmap) != 0) return false;
  uint32_t noise = 12345;
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? kHeight / 2 : kHeight, columns = p ? kWidth / 2 : kWidth;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        noise = noise * 1103515245u + 12345u;
        const int value = (x * (p + 1) + y * (3 - p)) / 4 + static_cast<int>(noise >> 28);
        bitmap.plane[p][static_cast<size_t>(y) * bitmap.pitch[p] + x] =
            static_cast<uint8_t>(value & 0xFF);
      }
    }
  }
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_WRITE);
  bool saved = stream && MdBitmapSave(components, stream, MD_FILE_JPEG, &bitmap) == 0;
  if (stream) saved = MStreamClose(stream) == 1 && saved;
  MdBitmapFree(&bitmap);
  return saved;
}

bool SamePlanes(const MBITMAP& a, const MBITMAP& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int p = 0; p < 3; ++p) {
    const int rows = p ? (a.height + 1) / 2 : a.height, bytes = p ? (a.width + 1) / 2 : a.width;
    for (int y = 0; y < rows; ++y) {
      if (std::memcmp(a.plane[p] + static_cast<size_t>(y) * a.pitch[p],
                      b.plane[p] + static_cast<size_t>(y) * b.pitch[p], bytes) != 0) {
        return false;
      }
    }
  }
  return true;
}

TEST_F(RoadFixture, RegionsFromTheKeptSessionEqualFreshCroppedLoads) {
  const std::string path = Path("textured.jpg");
  ASSERT_TRUE(WriteTexturedJpeg(scanner_->components, path));
  std::snprintf(scanner_->photo_path, sizeof(scanner_->photo_path), "%s", path.c_str());
  ASSERT_EQ(scanner_->DecodeFD(), 0);
  ASSERT_EQ(scanner_->scale, 3.0);

  // Faces in working pixels, in an order that makes the decoder go down, back up, to every
  // border, to regions with four odd corners (which move one column left) and to regions
  // that start inside a chroma sample across, down, or both.
  MRECT faces[] = {{300, 250, 360, 310}, {700, 520, 790, 590}, {101, 61, 141, 101},
                   {0, 0, 40, 40},       {351, 251, 411, 311}, {760, 0, 799, 60},
                   {0, 540, 50, 599},    {301, 251, 351, 301}, {301, 250, 361, 310},
                   {711, 301, 781, 371}};
  constexpr int32_t kFaces = sizeof(faces) / sizeof(faces[0]);
  int32_t orients[kFaces] = {};
  scanner_->faces = faces;
  scanner_->orients = orients;
  scanner_->face_count = kFaces;
  for (int32_t i = 0; i < kFaces; ++i) {
    SCOPED_TRACE(i);
    MBITMAP region = {};
    MRECT face_in_region = {};
    ASSERT_TRUE(scanner_->DecodeFR(&region, &face_in_region, i));

    Region expected_area = RedecodeRegion(faces[i], 3.0, kWidth, kHeight);
    MBITMAP expected = {};
    expected.colorId = kPlanarYuv420;
    expected.width = expected_area.area.right - expected_area.area.left;
    expected.height = expected_area.area.bottom - expected_area.area.top;
    ASSERT_EQ(MdBitmapAlloc(&expected), 0u);
    MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(MdBitmapLoadFilewithCrop(scanner_->components, stream, kWidth, kHeight,
                                       &expected_area.area, &expected),
              0u);
    MStreamClose(stream);
    EXPECT_TRUE(SamePlanes(region, expected));
    EXPECT_EQ(face_in_region.left, expected_area.face.left - expected_area.area.left);
    EXPECT_EQ(face_in_region.top, expected_area.face.top - expected_area.area.top);
    MdBitmapFree(&expected);
  }
  // The recogniser reads each region through the view, whatever its alignment in the block.
  for (int32_t i = 0; i < kFaces; ++i) scanner_->GenerateFaceData(i);
  scanner_->FaceDetectRelease();
}

}  // namespace
}  // namespace portrix::face::test
