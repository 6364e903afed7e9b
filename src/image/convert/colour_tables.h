// Colour matrices, slider gains and the per-instance lookup tables.
//
// Matrices are Q16. A YUV-to-RGB matrix holds K0 luma gain, K1 V to red, K2 V to green, K3 U to
// blue, K4 U to green, K5 red, K6 green and K7 blue offsets: red = K0 Y + K1 V - K5, green =
// K0 Y - K2 V - K4 U + K6, blue = K0 Y + K3 U - K7. An RGB-to-YUV matrix holds the weights of Y,
// the magnitudes of U's and of V's weights: U = -M3 R - M4 G + M5 B + 128, V = M6 R - M7 G -
// M8 B + 128.
#ifndef PORTRIX_IMAGE_CONVERT_COLOUR_TABLES_H
#define PORTRIX_IMAGE_CONVERT_COLOUR_TABLES_H

#include <stdint.h>

namespace portrix::mpp {

constexpr int32_t MYCBCR2RGB601[8] = {65536, 91881,    46802,   116130,
                                      22554, 11760828, 8877496, 14864613};
constexpr int32_t MYCBCR2RGB709[8] = {65536, 103206,   30677,   121609,
                                      12275, 13210380, 5497894, 15565901};
constexpr int32_t MYUV2RGB709[8] = {76605, 117952,   35062,   138982,
                                    14031, 16323497, 5058226, 19015401};
constexpr int32_t MYUV2RGB601[8] = {76605, 105048,   53510,   132796,
                                    25788, 14671780, 8924535, 18223517};
constexpr int32_t MRGB2YCBCR601[9] = {19595, 38470, 7471, 11058, 21710, 32768, 32768, 27439, 5329};
constexpr int32_t MRGB2YCBCR709[9] = {13933, 46871, 4732, 7510, 25258, 32768, 32768, 29766, 3005};
constexpr int32_t MRGB2YUV709[9] = {11921, 40095, 4050, 6573, 22099, 28672, 28672, 26044, 2629};
constexpr int32_t MRGB2YUV601[9] = {16763, 32910, 6391, 9676, 18999, 28672, 28672, 24012, 4663};

// Brightness, contrast and saturation after clamping to -128..128.
struct Sliders {
  int32_t brightness;
  int32_t contrast;
  int32_t saturation;
};

// a * b / 256, half rounded up in magnitude, with the partial products taken modulo 2^32.
int32_t MUL16x32_8Bit(int32_t a, int32_t b);
// The 8.8 gain of a slider: 256 + 4v, or 256 + 4 (v >> 1) below 0.
constexpr int32_t SliderGain(int32_t v) { return v >= 0 ? 256 + 4 * v : 256 + 4 * (v >> 1); }
// Saturation (when chroma) then contrast applied to a coefficient.
int32_t MCMul(const Sliders& s, int32_t* out, int32_t value, int32_t chroma);
// Moves an offset for saturation of the chroma term, then pivots it for contrast.
int32_t MCAdd(const Sliders& s, int32_t* out, int32_t base, int32_t pivot, int32_t chromaCoef);

// YUV to RGB. A channel is ((y[Y] + its chroma terms) >> 20) - bias[channel], in 8-bit units
// before clamping. The sums are kept wide, so extreme sliders clamp instead of wrapping; the
// low 16 bits of the green term still carry into red and blue as in the packed form.
struct YuvToRgbTable {
  int64_t red[256];     // by V
  int64_t blue[256];    // by U
  int32_t luma[256];    // by Y
  int32_t greenU[256];  // by U, added to greenV and shifted up by 16
  int32_t greenV[256];  // by V
  int32_t bias[3];      // red, green, blue
  // The same sums in 32 bits, valid when narrow is set: no sum of table entries overflows.
  int32_t red32[256];
  int32_t blue32[256];
  int32_t greenU32[256];  // greenU << 16
  int32_t greenV32[256];  // greenV << 16
  int32_t narrow;
};

// RGB to YUV: Y = (t[0][R] + t[1][G] + t[2][B]) >> 16, U = (t[3][R] + t[4][G] + t[5][B]) >> 16,
// V = (t[5][R] + t[6][G] + t[7][B]) >> 16, each reduced to 8 bits. No rounding term.
struct RgbToYuvTable {
  int32_t t[8][256];
};

// Brightness, contrast, saturation and range changes between two YUV formats.
struct ToneTable {
  uint8_t luma[256];
  uint8_t chroma[256];
};

// Channel widths of a 16-bit destination choose the clip bias of each sum; 0 for other depths.
void BuildYuvToRgb(YuvToRgbTable* table, uint32_t srcStandard, const Sliders& sliders,
                   const int32_t dstBits16[3]);
void BuildRgbToYuv(RgbToYuvTable* table, uint32_t dstStandard);
// May rewrite both standards to their video-range forms, as the plain map assumes.
void BuildTone(ToneTable* table, uint32_t* srcStandard, uint32_t* dstStandard,
               const Sliders& sliders);

}  // namespace portrix::mpp

#endif  // PORTRIX_IMAGE_CONVERT_COLOUR_TABLES_H
