#include "test_photo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::test {

std::vector<uint8_t> MakeTestPhoto(KMCM_MANAGER* cm, int32_t width, int32_t height) {
  MBITMAP picture{MCOLOR_RGB888, width, height, {}, {}};
  if (MdBitmapAlloc(&picture) != 0) return {};
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.plane[0] + y * picture.pitch[0];
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const bool edge = (x / 8 + y / 8) % 2 != 0;
      row[3 * x] = uint8_t(x * 255 / width);
      row[3 * x + 1] = uint8_t(y * 255 / height);
      row[3 * x + 2] = uint8_t((edge ? 160 : 60) + (noise >> 28));
    }
  }
  std::vector<uint8_t> bytes;
  MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 0);
  if (out && MdBitmapSave(cm, out, MD_FILE_JPEG, &picture) == 0) {
    bytes.resize(size_t(MStreamGetSize(out)));
    MStreamSeek(out, MSTREAM_SEEK_BEGIN, 0);
    if (MStreamRead(out, bytes.data(), uint32_t(bytes.size())) != int32_t(bytes.size()))
      bytes.clear();
  }
  if (out) MStreamClose(out);
  MdBitmapFree(&picture);
  return bytes;
}

std::vector<uint8_t> PublishedOrTestPhoto(KMCM_MANAGER* cm, const char* relative, int32_t width,
                                          int32_t height) {
  const std::string published = SharedPath(relative);
  return published.empty() ? MakeTestPhoto(cm, width, height) : ReadFile(published);
}

std::string PublishedOrTestPhotoPath(KMCM_MANAGER* cm, const char* relative, int32_t width,
                                     int32_t height) {
  const std::string published = SharedPath(relative);
  if (!published.empty()) return published;
  const std::vector<uint8_t> bytes = MakeTestPhoto(cm, width, height);
  if (bytes.empty()) return {};
  // A file of this process's own: a fixed name in the shared temporary folder may be left
  // there by another user's run. The files go when the process ends.
  static struct Written {
    std::vector<std::string> paths;
    ~Written() {
      for (const std::string& path : paths) std::remove(path.c_str());
    }
  } written;
  std::string path = ::testing::TempDir() + "portrix-photo-XXXXXX.jpg";
  const int descriptor = mkstemps(path.data(), 4);
  if (descriptor < 0) return {};
  written.paths.push_back(path);
  FILE* file = fdopen(descriptor, "wb");
  if (!file) {
    close(descriptor);
    return {};
  }
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && whole ? path : std::string();
}

}  // namespace portrix::test
