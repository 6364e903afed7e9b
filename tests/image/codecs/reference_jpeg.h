// Test-side access to the reference JPEG codec: making files of chosen layouts from
// synthetic pictures, and decoding them to raw planes or coefficients for comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace portrix::test {

struct Plane {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, no padding
  uint8_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

struct EncodeOptions {
  int width = 64, height = 48;
  int components = 3;  // 1 grey or 3 YCbCr
  int h[3] = {2, 1, 1}, v[3] = {2, 1, 1};
  int quality = 85;
  int restartInterval = 0;  // in MCUs
  bool progressive = false;
  bool optimize = false;
  bool smooth = false;  // a picture without fine texture
  bool rgb = false;     // components R, G, B instead of YCbCr
  uint32_t seed = 1;
};

// An RGB or grey test picture: gradients, edges and some texture.
std::vector<uint8_t> MakePicture(const EncodeOptions& options);
std::vector<uint8_t> EncodeReference(const EncodeOptions& options);
// Raw planes at scale 1 / denominator, fast integer transform.
std::vector<Plane> DecodeReference(const std::vector<uint8_t>& file, int denominator,
                                   long* warnings = nullptr);
// Quantised coefficients of each component, blocks row by row, 64 in natural order.
struct CoefficientPlane {
  int blocksAcross = 0, blocksDown = 0;
  std::vector<int16_t> values;
};
std::vector<CoefficientPlane> ReadReferenceCoefficients(const std::vector<uint8_t>& file);

double Psnr(const Plane& a, const Plane& b);
int MaxDifference(const Plane& a, const Plane& b);

}  // namespace portrix::test
