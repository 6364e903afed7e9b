/*
 * Turns dequantised coefficients into clamped pixels at four output sizes. The larger transforms
 * run a pass down the columns into a scratch array, then one along its rows; the smaller two
 * compute their pixels directly. `last` selects a shorter path when the tail of the block is known
 * to be zero, so a value that is too low silently drops coefficients. Sums, differences and
 * products go through the wrapping helpers, because plain signed arithmetic would be undefined on
 * overflow.
 */
#include "image/codecs/jpeg/jpeg_idct.h"

#include <cstring>

namespace portrix::jpeg {
namespace {

// Products and sums wrap in 32 bits; shifts are arithmetic.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t Add(int32_t a, int32_t b) { return Wrap(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return Wrap(uint32_t(a) - uint32_t(b)); }
inline int32_t MulShift8(int32_t a, int32_t c) { return Wrap(uint32_t(a) * uint32_t(c)) >> 8; }
inline int32_t Dequant(const int16_t* block, const int32_t* table, int i) {
  return Wrap(uint32_t(int32_t(block[i])) * uint32_t(table[i])) >> 6;
}
// Level shift: 128 << 11, no rounding half-unit.
constexpr int32_t kBias = 0x40000;
// A dequantised DC of 20480 plus the bias 262144 gives 282624 >> 11 = 138, ten above the mid level
// of 128.
inline uint8_t Clamp11(int32_t v) {
  v >>= 11;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void Fill(uint8_t* out, int32_t stride, int n, uint8_t value) {
  for (int y = 0; y < n; ++y) std::memset(out + y * stride, value, n);
}

// One pass of the AAN transform over x[0], x[step], ..., x[7 step].
inline void Aan8(int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t x4, int32_t x5, int32_t x6,
                 int32_t x7, int32_t* o) {
  const int32_t t10 = Add(x0, x4), t11 = Sub(x0, x4);
  const int32_t t13 = Add(x2, x6);
  // The multipliers are in units of 1/256: 362 is 1.414, 473 is 1.848, -669 is -2.613 and 277 is
  // 1.082. Products are shifted down one by one, so regrouping the terms would change the low
  // bits.
  const int32_t t12 = Sub(MulShift8(Sub(x2, x6), 362), t13);
  const int32_t t0 = Add(t10, t13), t3 = Sub(t10, t13);
  const int32_t t1 = Add(t11, t12), t2 = Sub(t11, t12);
  const int32_t z13 = Add(x5, x3), z10 = Sub(x5, x3);
  const int32_t z11 = Add(x1, x7), z12 = Sub(x1, x7);
  const int32_t t7 = Add(z11, z13);
  const int32_t z5 = MulShift8(Add(z10, z12), 473);
  const int32_t t6 = Add(Sub(MulShift8(z10, -669), t7), z5);
  const int32_t t5 = Sub(MulShift8(Sub(z11, z13), 362), t6);
  const int32_t t4 = Add(Sub(MulShift8(z12, 277), z5), t5);
  o[0] = Add(t0, t7);
  o[7] = Sub(t0, t7);
  o[1] = Add(t1, t6);
  o[6] = Sub(t1, t6);
  o[2] = Add(t2, t5);
  o[5] = Sub(t2, t5);
  o[4] = Add(t3, t4);
  o[3] = Sub(t3, t4);
}

}  // namespace

void Idct8x8(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last) {
  if (last == 0) {
    Fill(out, stride, 8, Clamp11(Add(Dequant(block, table, 0), kBias)));
    return;
  }
  // Zig-zag indices 1 and 2 are natural positions 1 and 8. This path rounds differently from the
  // general one (for b = 3 its factor 145 gives 1, where the general pass arrives at 2), so moving
  // the threshold can change pixels.
  if (last <= 2) return Idct8x8TwoTerms(out, stride, block, table);
  // Zig-zag positions up to 9 lie in the top-left 4 x 4.
  if (last <= 9) return Idct8x8UpperLeft(out, stride, block, table);
  Idct8x8Full(out, stride, block, table);
}

void Idct8x8TwoTermsPlain(uint8_t* out, int32_t stride, const int16_t* block,
                          const int32_t* table) {
  // Only coefficients 0, 1 and 8: a path with its own constants.
  auto eight = [](int32_t a, int32_t b, int32_t* o, int step) {
    o[0 * step] = Add(a, b);
    o[1 * step] = Add(a, MulShift8(b, 217));
    o[2 * step] = Add(a, MulShift8(b, 145));
    // The factor stays negative because the shift rounds down: for b = 1, -51 >> 8 is -1 and
    // subtracting it adds 1, whereas 51 >> 8 would add 0.
    o[3 * step] = Sub(a, MulShift8(b, -51));
    o[4 * step] = Add(a, MulShift8(b, -51));
    o[5 * step] = Sub(a, MulShift8(b, 145));
    o[6 * step] = Sub(a, MulShift8(b, 217));
    o[7 * step] = Sub(a, b);
  };
  int32_t work[64];
  // Only columns 0 and 1 of the scratch array are filled, and the row pass reads no others. The
  // second column also takes in coefficient 9 (zig-zag index 4), which therefore has to be zero in
  // the block.
  for (int j = 0; j < 2; ++j)
    eight(Dequant(block, table, j), Dequant(block, table, 8 + j), work + j, 8);
  for (int r = 0; r < 8; ++r) {
    int32_t o[8];
    eight(Add(work[8 * r], kBias), work[8 * r + 1], o, 1);
    uint8_t* row = out + r * stride;
    for (int i = 0; i < 8; ++i) row[i] = Clamp11(o[i]);
  }
}

void Idct8x8FullPlain(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  int32_t work[64];
  // Columns whose AC terms are all zero give their DC in every row, which is what the full
  // pass gives for them.
  for (int j = 0; j < 8; ++j) {
    bool acZero = true;
    for (int i = 1; i < 8; ++i) acZero &= block[8 * i + j] == 0;
    if (acZero) {
      const int32_t dc = Dequant(block, table, j);
      for (int i = 0; i < 8; ++i) work[8 * i + j] = dc;
      continue;
    }
    int32_t o[8];
    Aan8(Dequant(block, table, j), Dequant(block, table, 8 + j), Dequant(block, table, 16 + j),
         Dequant(block, table, 24 + j), Dequant(block, table, 32 + j),
         Dequant(block, table, 40 + j), Dequant(block, table, 48 + j),
         Dequant(block, table, 56 + j), o);
    for (int i = 0; i < 8; ++i) work[8 * i + j] = o[i];
  }
  for (int r = 0; r < 8; ++r) {
    const int32_t* w = work + 8 * r;
    int32_t o[8];
    // The first input enters all eight outputs with factor 1, so adding the bias here once shifts
    // the whole row.
    Aan8(Add(w[0], kBias), w[1], w[2], w[3], w[4], w[5], w[6], w[7], o);
    uint8_t* row = out + r * stride;
    for (int i = 0; i < 8; ++i) row[i] = Clamp11(o[i]);
  }
}

void Idct4x4(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last) {
  if (last == 0) {
    Fill(out, stride, 4, Clamp11(Add(Dequant(block, table, 0), kBias)));
    return;
  }
  int32_t work[16];
  // With rows and columns 2 and 3 zero, the general pass below reduces to exactly these sums, so
  // here the shortcut changes no pixel.
  if (last <= 2) {
    auto four = [](int32_t a, int32_t b, int32_t* o, int step) {
      o[0] = Add(a, b);
      o[step] = Add(a, MulShift8(b, 106));
      o[2 * step] = Sub(a, MulShift8(b, 106));
      o[3 * step] = Sub(a, b);
    };
    for (int j = 0; j < 2; ++j)
      four(Dequant(block, table, j), Dequant(block, table, 8 + j), work + j, 4);
    for (int r = 0; r < 4; ++r) {
      int32_t o[4];
      four(Add(work[4 * r], kBias), work[4 * r + 1], o, 1);
      for (int i = 0; i < 4; ++i) out[r * stride + i] = Clamp11(o[i]);
    }
    return;
  }
  auto pass = [](int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t* o, int step) {
    const int32_t e0 = Add(x0, x2), e1 = Sub(x0, x2);
    const int32_t o0 = Add(x1, x3);
    // In units of 1/256, 106 is 0.414 and 618 is 2.414. The two products are shifted separately,
    // which keeps the first one identical to the shortcut's.
    const int32_t o1 = Sub(MulShift8(x1, 106), MulShift8(x3, 618));
    o[0] = Add(e0, o0);
    o[step] = Add(e1, o1);
    o[2 * step] = Sub(e1, o1);
    o[3 * step] = Sub(e0, o0);
  };
  for (int j = 0; j < 4; ++j)
    pass(Dequant(block, table, j), Dequant(block, table, 8 + j), Dequant(block, table, 16 + j),
         Dequant(block, table, 24 + j), work + j, 4);
  for (int r = 0; r < 4; ++r) {
    int32_t o[4];
    const int32_t* w = work + 4 * r;
    pass(Add(w[0], kBias), w[1], w[2], w[3], o, 1);
    for (int i = 0; i < 4; ++i) out[r * stride + i] = Clamp11(o[i]);
  }
}

void Idct2x2(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last) {
  if (last == 0) {
    Fill(out, stride, 2, Clamp11(Add(Dequant(block, table, 0), kBias)));
    return;
  }
  // The four pixels are a plus or minus b across and c down, with d taking the product of both
  // signs. With only a DC of 0 and b = 20480, the left pixels are 138 and the right ones 118.
  const int32_t a = Add(Dequant(block, table, 0), kBias), b = Dequant(block, table, 1);
  const int32_t c = Dequant(block, table, 8), d = Dequant(block, table, 9);
  out[0] = Clamp11(Add(Add(a, c), Add(d, b)));
  out[1] = Clamp11(Sub(Add(a, c), Add(d, b)));
  out[stride] = Clamp11(Add(Sub(b, d), Sub(a, c)));
  out[stride + 1] = Clamp11(Sub(Sub(a, c), Sub(b, d)));
}

void Idct1x1(uint8_t* out, int32_t, const int16_t* block, const int32_t* table, int) {
  // One shift by 9 stands where the other sizes shift by 6 and then 11, so this size needs a table
  // scaled for it. The range is tested before 128 is added: a product of 5120 gives 10 and pixel
  // 138, while 128 or more gives 255.
  const int32_t v = Wrap(uint32_t(int32_t(block[0])) * uint32_t(table[0])) >> 9;
  *out = static_cast<uint8_t>(v < -128 ? 0 : v >= 128 ? 255 : v + 128);
}

}  // namespace portrix::jpeg
