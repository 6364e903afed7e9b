// A JPEG photo for the tests that need some photo rather than a particular published file:
// the published one where the shared files are present (its own sampling layout), else a
// drawn picture of gradients, edges and texture of the same size, coded by the library's own
// encoder (4:2:0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/component_manager.h"

namespace portrix::test {

// The file's bytes; empty when the manager has no JPEG encoder.
std::vector<uint8_t> MakeTestPhoto(KMCM_MANAGER* cm, int32_t width, int32_t height);

// The published file `relative` (see shared_files.h) when present, else MakeTestPhoto.
std::vector<uint8_t> PublishedOrTestPhoto(KMCM_MANAGER* cm, const char* relative, int32_t width,
                                          int32_t height);

// The path of the published file when present, else of a test photo written under the test
// program's temporary folder; "" when it could not be written.
std::string PublishedOrTestPhotoPath(KMCM_MANAGER* cm, const char* relative, int32_t width,
                                     int32_t height);

}  // namespace portrix::test
