/*
 * Transforms 8 x 8 samples into quantised coefficients by running one scalar pass routine twice.
 * The column pass stores its results in the output block, the row pass reads them back from there,
 * and the quantiser overwrites that row in place. The transform's outputs still carry the AAN
 * scale factors, so the multipliers in `scale` have to cancel those as well as divide by the
 * quantiser.
 */
#include "image/codecs/jpeg/jpeg_fdct.h"

namespace portrix::jpeg {
namespace {

// One AAN pass over s0..s7; 45/64, 3/8, 17/32 and 1 + 19/64 stand for 0.707107, 0.382683,
// 0.541196 and 1.306563.
inline void Pass(int32_t p07, int32_t p16, int32_t p25, int32_t p34, int32_t t7, int32_t t6,
                 int32_t t5, int32_t t4, int32_t* o) {
  const int32_t tmp10 = p07 + p34, tmp13 = p07 - p34, tmp11 = p16 + p25, tmp12 = p16 - p25;
  o[0] = tmp10 + tmp11;
  o[4] = tmp10 - tmp11;
  const int32_t z1 = (45 * (tmp12 + tmp13)) >> 6;
  o[2] = tmp13 + z1;
  o[6] = tmp13 - z1;
  const int32_t a = t4 + t5, b = t6 + t7;
  const int32_t z3 = (45 * (t5 + t6)) >> 6;
  const int32_t z5 = (3 * (a - b)) >> 3;
  const int32_t z2 = z5 + ((17 * a) >> 5);
  const int32_t z4 = b + ((19 * b) >> 6) + z5;
  const int32_t z11 = t7 + z3, z13 = t7 - z3;
  o[5] = z13 + z2;
  o[3] = z13 - z2;
  o[1] = z11 + z4;
  o[7] = z11 - z4;
}

}  // namespace

void ForwardDctQuantisePlain(int16_t* block, const uint8_t* samples, int32_t pitch,
                             const uint16_t* scale, bool rounding) {
  // Down the columns, with the level shift of -128 a sample folded into the pair sums.
  for (int j = 0; j < 8; ++j) {
    int32_t s[8];
    for (int k = 0; k < 8; ++k) s[k] = samples[k * pitch + j];
    int32_t o[8];
    // Two samples a sum make the shift 2 x 128 = 256; in the differences it cancels.
    Pass(s[0] + s[7] - 256, s[1] + s[6] - 256, s[2] + s[5] - 256, s[3] + s[4] - 256, s[0] - s[7],
         s[1] - s[6], s[2] - s[5], s[3] - s[4], o);
    for (int k = 0; k < 8; ++k) block[8 * k + j] = int16_t(o[k]);
  }
  // Along the rows, then quantise.
  for (int r = 0; r < 8; ++r) {
    int16_t* row = block + 8 * r;
    int32_t o[8];
    Pass(row[0] + row[7], row[1] + row[6], row[2] + row[5], row[3] + row[4], row[0] - row[7],
         row[1] - row[6], row[2] - row[5], row[3] - row[4], o);
    for (int k = 0; k < 8; ++k) {
      const int32_t t = o[k] * int32_t(scale[8 * r + k]);
      // Shifting the magnitude treats both signs alike: without rounding, t = -40000 gives 40000
      // >> 15 = 1 and so -1, where shifting t itself would give -2.
      const int32_t magnitude = t < 0 ? -t : t;
      const int32_t q = (magnitude + (rounding ? int32_t(scale[64 + 8 * r + k]) : 0)) >> 15;
      row[k] = int16_t(t < 0 ? -q : q);
    }
  }
}

}  // namespace portrix::jpeg
