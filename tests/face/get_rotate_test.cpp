/*
 * Checks that GetRotate reports a JPEG's Exif orientation as a full 32-bit value. Each photo is
 * made and tagged by command-line tools, opened as a stream and read through a component manager,
 * so the expected number does not come from the code under test.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "portrix/component_manager.h"
#include "portrix/face_service.h"
#include "portrix/stream.h"

namespace {

// Writes a tiny JPEG with the given Exif orientation through the independent metadata tool,
// under a name of its own; "" where the tool is missing.
std::string PhotoWithOrientation(int orientation) {
  std::string path = ::testing::TempDir() + "portrix-rotate-XXXXXX.jpg";
  // The 4 is the length of ".jpg", which mkstemps keeps while it replaces the X's before it. The
  // empty file reserves the name, and the tools then write to it by path.
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0) return {};
  close(descriptor);
  const std::string command = "command -v exiftool >/dev/null && convert -size 16x16 xc:gray " +
                              path +
                              " 2>/dev/null && exiftool -q -overwrite_original -n -Orientation=" +
                              std::to_string(orientation) + " " + path;
  if (std::system(command.c_str()) == 0) return path;
  std::remove(path.c_str());
  return {};
}

TEST(GetRotate, ReadsTheExifOrientationAsAWord) {
  KMCM_MANAGER* manager = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &manager), MOK);
  // These are the four Exif orientations without mirroring: upright and the three quarter-turn
  // steps.
  for (int orientation : {1, 3, 6, 8}) {
    const std::string path = PhotoWithOrientation(orientation);
    if (path.empty()) GTEST_SKIP() << "needs exiftool and convert";
    MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), 1);
    ASSERT_NE(stream, nullptr);
    uint32_t read = 0xFFFFFFFF;  // every byte must be written
    EXPECT_EQ(GetRotate(stream, manager, &read), MOK);
    EXPECT_EQ(read, static_cast<uint32_t>(orientation));
    MStreamClose(stream);
    std::remove(path.c_str());
  }
  uint32_t read = 0;
  EXPECT_EQ(GetRotate(nullptr, nullptr, &read), MERR_INVALID_PARAM);
  EXPECT_EQ(GetRotate(nullptr, manager, nullptr), MERR_INVALID_PARAM);
  KMCM_Destroy(manager);
}

}  // namespace
