// A JPEG as an independent decoder reads it, used as a black box to check the toolkit's loads
// and saves against.
#pragma once

#include <cstdint>
#include <vector>

namespace portrix::test {

struct ReferencePicture {
  int width = 0, height = 0;  // 0 when the bytes are no JPEG
  std::vector<uint8_t> luma;  // width x height, no padding
  bool clean = false;         // read without a warning
};

// Decodes `file` at 1 / scale (1, 2, 4 or 8).
ReferencePicture DecodeWithReference(const std::vector<uint8_t>& file, int scale = 1);

}  // namespace portrix::test
