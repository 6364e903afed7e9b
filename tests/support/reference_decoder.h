// A JPEG as an independent decoder reads it, used as a black box: the toolkit tests check their
// loads and saves against it, and the load benchmark times it. Compiled into the programs that
// use it (it links the independent decoder, which the other test helpers do not need).
#pragma once

#include <cstdint>
#include <vector>

namespace portrix::test {

struct ReferencePicture {
  int width = 0, height = 0;  // 0 when the bytes are no JPEG
  std::vector<uint8_t> luma;  // width x height, no padding
  std::vector<uint8_t> rgb;   // DecodeRgbWithReference: width x height of R, G, B
  bool clean = false;         // read without a warning
};

// Decodes `file` at 1 / scale (1, 2, 4 or 8), colour files as Y, Cb, Cr. The luma is kept
// unless `keepLuma` is false, for a benchmark that times the decode alone.
ReferencePicture DecodeWithReference(const std::vector<uint8_t>& file, int scale = 1,
                                     bool keepLuma = true);

// Decodes `file` whole into red, green and blue, its chroma repeated rather than interpolated.
ReferencePicture DecodeRgbWithReference(const std::vector<uint8_t>& file);

}  // namespace portrix::test
