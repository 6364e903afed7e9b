// The body of the vectorised 8 x 8 inverse transform, for each file that builds it for a
// processor level: the same 32-bit wrapping products and arithmetic shifts as the plain loop,
// four columns (then four rows) at a time. `Mul::Low` gives the low 32 bits of each lane's
// product. Everything here has internal linkage, so that each file keeps its own build.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "image/codecs/jpeg/jpeg_transpose.h"

namespace portrix::jpeg {
namespace {

template <typename Mul>
inline __m128i MulShift8(__m128i a, int32_t c) {
  return _mm_srai_epi32(Mul::Low(a, _mm_set1_epi32(c)), 8);
}

// One pass on x[0..7], as the plain AAN pass.
template <typename Mul>
inline void Pass(__m128i* x) {
  const __m128i t10 = _mm_add_epi32(x[0], x[4]), t11 = _mm_sub_epi32(x[0], x[4]);
  const __m128i t13 = _mm_add_epi32(x[2], x[6]);
  const __m128i t12 = _mm_sub_epi32(MulShift8<Mul>(_mm_sub_epi32(x[2], x[6]), 362), t13);
  const __m128i t0 = _mm_add_epi32(t10, t13), t3 = _mm_sub_epi32(t10, t13);
  const __m128i t1 = _mm_add_epi32(t11, t12), t2 = _mm_sub_epi32(t11, t12);
  const __m128i z13 = _mm_add_epi32(x[5], x[3]), z10 = _mm_sub_epi32(x[5], x[3]);
  const __m128i z11 = _mm_add_epi32(x[1], x[7]), z12 = _mm_sub_epi32(x[1], x[7]);
  const __m128i t7 = _mm_add_epi32(z11, z13);
  const __m128i z5 = MulShift8<Mul>(_mm_add_epi32(z10, z12), 473);
  const __m128i t6 = _mm_add_epi32(_mm_sub_epi32(MulShift8<Mul>(z10, -669), t7), z5);
  const __m128i t5 = _mm_sub_epi32(MulShift8<Mul>(_mm_sub_epi32(z11, z13), 362), t6);
  const __m128i t4 = _mm_add_epi32(_mm_sub_epi32(MulShift8<Mul>(z12, 277), z5), t5);
  x[0] = _mm_add_epi32(t0, t7);
  x[7] = _mm_sub_epi32(t0, t7);
  x[1] = _mm_add_epi32(t1, t6);
  x[6] = _mm_sub_epi32(t1, t6);
  x[2] = _mm_add_epi32(t2, t5);
  x[5] = _mm_sub_epi32(t2, t5);
  x[4] = _mm_add_epi32(t3, t4);
  x[3] = _mm_sub_epi32(t3, t4);
}

// `upperLeft`: the coefficients lie in rows 0-3 and columns 0-3. Zero inputs give zero
// products and sums, so the other rows and columns are zero after the first pass, with no work.
template <typename Mul, bool upperLeft>
inline void Transform(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  constexpr int kRows = upperLeft ? 4 : 8;
  __m128i lo[8], hi[8];
  for (int i = 0; i < kRows; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 8 * i));
    lo[i] = _mm_srai_epi32(Mul::Low(_mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16), t0), 6);
    if (!upperLeft) {
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 8 * i + 4));
      hi[i] = _mm_srai_epi32(Mul::Low(_mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16), t1), 6);
    }
  }
  for (int i = kRows; i < 8; ++i) lo[i] = _mm_setzero_si128();
  if (upperLeft)
    for (int i = 0; i < 8; ++i) hi[i] = _mm_setzero_si128();
  // Down the columns: input i is row i.
  Pass<Mul>(lo);
  if (!upperLeft) Pass<Mul>(hi);
  // Along the rows: after the transpose, input i is column i of four rows.
  Transpose8(lo, hi);
  const __m128i bias = _mm_set1_epi32(0x40000);
  lo[0] = _mm_add_epi32(lo[0], bias);
  hi[0] = _mm_add_epi32(hi[0], bias);
  Pass<Mul>(lo);
  Pass<Mul>(hi);
  Transpose8(lo, hi);
  for (int r = 0; r < 8; ++r) {
    const __m128i a = _mm_srai_epi32(lo[r], 11), b = _mm_srai_epi32(hi[r], 11);
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(words, words));
  }
}

}  // namespace
}  // namespace portrix::jpeg
