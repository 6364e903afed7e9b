// What every benchmark shares: the independent decoder as the yardstick, the 12-megapixel photo
// it is timed on, and the timers. Each benchmark prints ratios measured in one run, so the
// yardstick and the photo must be the same for all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/read_file.h"

namespace portrix::bench {

using test::ReadFile;

// Interleaved 8-bit pixels of one, or three channels.
struct Picture {
  int width = 0, height = 0, channels = 3;
  std::vector<uint8_t> pixels;
};

// How the independent decoder hands a photo over. kYcc gives a grey photo neutral chroma.
enum class Colour { kRgb, kYcc, kGrey };

// An empty picture when the file is not a JPEG the decoder reads.
Picture ReferenceDecode(const std::vector<uint8_t>& jpeg, Colour colour);

// Encodes an RGB picture (or YCbCr when `ycc`) as baseline 4:2:0 at `quality`.
std::vector<uint8_t> ReferenceEncode(const Picture& picture, int quality, bool ycc = false);

// The photo every ratio is measured on: real picture content (a published camera photo, its
// mirrored tiles keeping its detail at every scale) over `width` x `height`, encoded 4:2:0 at
// the quality that brings a 12-megapixel photo to about 2 MB. Without the published files a
// drawn picture of shading, edges and noise stands in. `rgb` receives the pixels if given.
struct TestPhoto {
  std::vector<uint8_t> jpeg;
  int quality = 0;
  bool realContent = false;
};
TestPhoto MakeTestPhoto(int width = 4000, int height = 3000, Picture* rgb = nullptr);

// The independent decoder's plain full decode of `jpeg` to RGB, the yardstick of most ratios:
// the median of `runs` runs, in milliseconds.
double ReferenceFullDecodeMs(const std::vector<uint8_t>& jpeg, int runs = 5);

double Median(std::vector<double> values);
double NowSeconds();

// The best times of two tasks run in turns, so that both see the same load of the machine.
void BestOfPair(int runs, const std::function<void()>& first, const std::function<void()>& second,
                double* bestFirst, double* bestSecond);

}  // namespace portrix::bench
