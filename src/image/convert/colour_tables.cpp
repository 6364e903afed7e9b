// Colour tables of the conversion engine.
#include "image/convert/colour_tables.h"

#include <stdint.h>

#include "image/convert/pixel_class.h"

namespace portrix::mpp {
namespace {

// Folds the colour matrices and slider settings into lookup tables, so that converting a pixel
// takes only lookups, additions and shifts. MCMul scales gains and MCAdd moves the matching
// offsets; both must see the same sliders, or the neutral points drift. BuildYuvToRgb and
// BuildTone apply the sliders, while BuildRgbToYuv uses the matrix alone. Each builder writes only
// through the pointers it is given.
constexpr int32_t kHalf = 128 << 16;  // the pivot of contrast and the chroma centre, Q16

// Mirrors the halving in SliderGain so that offsets follow gains: -5 becomes -3, matching a gain
// of 244.
constexpr int32_t HalvedWhenNegative(int32_t v) { return v >= 0 ? v : v >> 1; }

}  // namespace

int32_t MUL16x32_8Bit(int32_t a, int32_t b) {
  const uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  const uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  const uint32_t b3 = ub >> 24, b2 = (ub >> 16) & 255, b1 = (ub >> 8) & 255, b0 = ub & 255;
  const uint32_t r = ((ua * b3) << 16) + ((ua * b2) << 8) + ua * b1 + ((ua * b0 + 128) >> 8);
  const bool negative = (a < 0) != (b < 0);
  return static_cast<int32_t>(negative ? 0u - r : r);
}

// A slider at 0 has gain 256 and leaves the value alone; saturation 64 has gain 512 and doubles a
// chroma coefficient. The two steps round separately, so their order can affect the last bit.
int32_t MCMul(const Sliders& s, int32_t* out, int32_t value, int32_t chroma) {
  if (chroma != 0) value = MUL16x32_8Bit(SliderGain(s.saturation), value);
  const int32_t result = MUL16x32_8Bit(SliderGain(s.contrast), value);
  if (out != nullptr) *out = result;
  return result;
}

int32_t MCAdd(const Sliders& s, int32_t* out, int32_t base, int32_t pivot, int32_t chromaCoef) {
  const int32_t sat = HalvedWhenNegative(s.saturation);
  const int32_t con = HalvedWhenNegative(s.contrast);
  // Raising a chroma gain also lifts the result at the neutral chroma value 128. This subtracts
  // 128 times that increase, so grey stays grey at any saturation.
  const int32_t t = base + ((-4 * sat * chromaCoef) >> 1);
  // Scales the distance from the pivot. With contrast 64 the gain is 2, so t = 0 and a pivot of
  // 128 give an offset of -128, and level 128 still maps to 2 * 128 - 128 = 128.
  const int32_t result = t + MUL16x32_8Bit(-4 * con, pivot - t);
  if (out != nullptr) *out = result;
  return result;
}

void BuildYuvToRgb(YuvToRgbTable* table, uint32_t srcStandard, const Sliders& s,
                   const int32_t dstBits16[3]) {
  // A standard that matches none of the tests below uses the BT.601 video-range matrix.
  const int32_t* k = MYUV2RGB601;
  if (srcStandard == kBt601Full) k = MYCBCR2RGB601;
  if (srcStandard == kBt709Full) k = MYCBCR2RGB709;
  if (srcStandard == kBt709Video) k = MYUV2RGB709;

  // Each sum carries a bias that keeps it positive inside its 12.4 field: 0x200 in 8-bit units,
  // or for 16-bit destinations 0x40 fifths (5-bit channels) and 0x120 quarters (others).
  int64_t start[3];
  for (int c = 0; c < 3; ++c) {
    int32_t base = 0x200, shift = 0;
    if (dstBits16[c] == 5)
      base = 0x40, shift = 3;
    else if (dstBits16[c] != 0)
      base = 0x120, shift = 2;
    table->bias[c] = base << shift;
    start[c] = static_cast<int64_t>(base) << (shift + 16);
  }
  const int32_t br = s.brightness;
  const int32_t yc = MCMul(s, nullptr, k[0], 0);
  const int32_t vr = MCMul(s, nullptr, k[1], 1);
  const int32_t rofs = MCAdd(s, nullptr, k[0] * br - k[5], kHalf, k[1]);
  const int32_t ug = MCMul(s, nullptr, -k[4], 1);
  const int32_t vg = MCMul(s, nullptr, -k[2], 1);
  const int32_t gofs = MCAdd(s, nullptr, k[0] * br + k[6] + 0x8000, kHalf, -k[4] - k[2]);
  const int32_t ub = MCMul(s, nullptr, k[3], 1);
  const int32_t bofs = MCAdd(s, nullptr, k[0] * br - k[7], kHalf, k[3]);
  const int64_t rsum = start[0] + 0x8000 + rofs;
  // Green's rounding half, 0x8000, is already inside gofs, unlike those of red and blue; adding it
  // here would count it twice.
  const int64_t gsum = start[1] + gofs;
  const int64_t bsum = start[2] + 0x8000 + bofs;
  for (int32_t i = 0; i < 256; ++i) {
    table->luma[i] = static_cast<int32_t>(static_cast<uint32_t>(i * yc) << 4);
    const int64_t red = (rsum + static_cast<int64_t>(i) * vr) >> 12;
    const int64_t green = (gsum + static_cast<int64_t>(i) * vg) >> 12;
    const int64_t blue = (bsum + static_cast<int64_t>(i) * ub) >> 12;
    const int64_t greenU = (static_cast<int64_t>(i) * ug) >> 12;
    // The low half carries part of green, masked so that a negative value does not borrow from
    // red: -1 is stored as 0xFFFF. The full signed value is kept in greenV.
    table->red[i] = red * 65536 + (green & 0xFFFF);
    table->blue[i] = blue * 65536 + (greenU & 0xFFFF);
    table->greenU[i] = static_cast<int32_t>(greenU);
    table->greenV[i] = static_cast<int32_t>(green);
  }
  // Ranges of every sum a reader can form.
  int64_t lo[4] = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
          hi[4] = {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t v[4] = {table->luma[i], table->red[i], table->blue[i],
                          int64_t{table->greenU[i]} * 65536};
    for (int e = 0; e < 4; ++e) {
      lo[e] = v[e] < lo[e] ? v[e] : lo[e];
      hi[e] = v[e] > hi[e] ? v[e] : hi[e];
    }
  }
  int64_t gvLo = INT64_MAX, gvHi = INT64_MIN;
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t v = int64_t{table->greenV[i]} * 65536;
    gvLo = v < gvLo ? v : gvLo;
    gvHi = v > gvHi ? v : gvHi;
  }
  const auto fits = [](int64_t a, int64_t b) { return a >= INT32_MIN && b <= INT32_MAX; };
  // Y, U and V index their tables independently, so adding separate minima or maxima gives sums
  // that pixels can really reach.
  table->narrow = fits(lo[1], hi[1]) && fits(lo[2], hi[2]) && fits(lo[3], hi[3]) &&
                  fits(gvLo, gvHi) && fits(lo[0] + lo[1], hi[0] + hi[1]) &&
                  fits(lo[0] + lo[2], hi[0] + hi[2]) && fits(lo[3] + gvLo, hi[3] + gvHi) &&
                  fits(lo[0] + lo[3] + gvLo, hi[0] + hi[3] + gvHi);
  // These copies are filled even when narrow is 0, and the casts may then drop high bits, so a
  // reader has to check narrow first.
  for (int32_t i = 0; i < 256; ++i) {
    table->red32[i] = static_cast<int32_t>(table->red[i]);
    table->blue32[i] = static_cast<int32_t>(table->blue[i]);
    table->greenU32[i] = static_cast<int32_t>(static_cast<uint32_t>(table->greenU[i]) << 16);
    table->greenV32[i] = static_cast<int32_t>(static_cast<uint32_t>(table->greenV[i]) << 16);
  }
}

void BuildRgbToYuv(RgbToYuvTable* table, uint32_t dstStandard) {
  const int32_t* m = MRGB2YUV601;
  if (dstStandard == kBt601Full) m = MRGB2YCBCR601;
  if (dstStandard == kBt709Full) m = MRGB2YCBCR709;
  if (dstStandard == kBt709Video) m = MRGB2YUV709;
  // The black level is added in t[0] alone, since each luma sum takes exactly one entry from that
  // table.
  const int32_t black = IsVideoRange(dstStandard) ? 16 << 16 : 0;
  for (int32_t i = 0; i < 256; ++i) {
    table->t[0][i] = i * m[0] + black;
    table->t[1][i] = i * m[1];
    table->t[2][i] = i * m[2];
    table->t[3][i] = -i * m[3];
    table->t[4][i] = -i * m[4];
    // Serves as blue's share of U and red's share of V, which works because m[5] equals m[6] in
    // all four matrices. It also carries the 128 centre, once per sum.
    table->t[5][i] = kHalf + i * m[6];
    table->t[6][i] = -i * m[7];
    table->t[7][i] = -i * m[8];
  }
}

namespace {

// Clamping matters even with neutral sliders. In the video to full luma map, input 235 comes to
// 256 after rounding and is held at 255, while inputs below 16 go negative and become 0.
void FillMap(uint8_t map[256], int32_t gain, int32_t offset) {
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t v =
        (static_cast<int64_t>(offset) + 0x8000 + static_cast<int64_t>(i) * gain) >> 16;
    map[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

void BuildTone(ToneTable* table, uint32_t* srcStandard, uint32_t* dstStandard, const Sliders& s) {
  const int32_t br = s.brightness;
  int32_t lumaGain, lumaOffset, chromaGain, chromaOffset;
  // Luma offsets pass a chroma coefficient of 0 to MCAdd, so saturation leaves them alone. The
  // chroma offset of 16 keeps the centre fixed: 128 * 0.875 + 16 = 128.
  if (IsFullRange(*srcStandard) && IsVideoRange(*dstStandard)) {
    lumaGain = MCMul(s, nullptr, 0xDB02, 0);
    lumaOffset = MCAdd(s, nullptr, (br << 16) + (16 << 16), kHalf, 0);
    chromaGain = MCMul(s, nullptr, 0xE000, 1);
    chromaOffset = MCAdd(s, nullptr, 16 << 16, kHalf, 0xE000);
  } else if (IsVideoRange(*srcStandard) && IsFullRange(*dstStandard)) {
    lumaGain = MCMul(s, nullptr, 0x12B40, 0);
    lumaOffset = MCAdd(s, nullptr, (br << 16) - 16 * 0x12B40, kHalf, 0);
    chromaGain = MCMul(s, nullptr, 0x12495, 1);
    chromaOffset = MCAdd(s, nullptr, -0x124924, kHalf, 0x12495);
  } else {
    *srcStandard = (*srcStandard & ~3u) | 1u;
    *dstStandard = (*dstStandard & ~3u) | 1u;
    // With all sliders at 0 this branch gives identity maps. Its gains do no range conversion,
    // which is why both standards are first given the same low two bits.
    lumaGain = MCMul(s, nullptr, 0x10000, 0);
    lumaOffset = MCAdd(s, nullptr, br << 16, kHalf, 0);
    chromaGain = MCMul(s, nullptr, 0x10000, 1);
    chromaOffset = MCAdd(s, nullptr, 0, kHalf, 0x10000);
  }
  FillMap(table->luma, lumaGain, lumaOffset);
  FillMap(table->chroma, chromaGain, chromaOffset);
}

}  // namespace portrix::mpp
