// The full 8 x 8 transform of the decoder with SSE2, equal to the plain loop bit for bit:
// the same 32-bit wrapping products and arithmetic shifts, four columns (then four rows) at a
// time.
#include <emmintrin.h>

#include "image/codecs/jpeg/jpeg_idct.h"

namespace portrix::jpeg {
namespace {

// Low 32 bits of each lane's product, signed or not alike.
inline __m128i Mul(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline __m128i MulShift8(__m128i a, int32_t c) {
  return _mm_srai_epi32(Mul(a, _mm_set1_epi32(c)), 8);
}

// One pass on x[0..7], as the plain AAN pass.
inline void Pass(__m128i* x) {
  const __m128i t10 = _mm_add_epi32(x[0], x[4]), t11 = _mm_sub_epi32(x[0], x[4]);
  const __m128i t13 = _mm_add_epi32(x[2], x[6]);
  const __m128i t12 = _mm_sub_epi32(MulShift8(_mm_sub_epi32(x[2], x[6]), 362), t13);
  const __m128i t0 = _mm_add_epi32(t10, t13), t3 = _mm_sub_epi32(t10, t13);
  const __m128i t1 = _mm_add_epi32(t11, t12), t2 = _mm_sub_epi32(t11, t12);
  const __m128i z13 = _mm_add_epi32(x[5], x[3]), z10 = _mm_sub_epi32(x[5], x[3]);
  const __m128i z11 = _mm_add_epi32(x[1], x[7]), z12 = _mm_sub_epi32(x[1], x[7]);
  const __m128i t7 = _mm_add_epi32(z11, z13);
  const __m128i z5 = MulShift8(_mm_add_epi32(z10, z12), 473);
  const __m128i t6 = _mm_add_epi32(_mm_sub_epi32(MulShift8(z10, -669), t7), z5);
  const __m128i t5 = _mm_sub_epi32(MulShift8(_mm_sub_epi32(z11, z13), 362), t6);
  const __m128i t4 = _mm_add_epi32(_mm_sub_epi32(MulShift8(z12, 277), z5), t5);
  x[0] = _mm_add_epi32(t0, t7);
  x[7] = _mm_sub_epi32(t0, t7);
  x[1] = _mm_add_epi32(t1, t6);
  x[6] = _mm_sub_epi32(t1, t6);
  x[2] = _mm_add_epi32(t2, t5);
  x[5] = _mm_sub_epi32(t2, t5);
  x[4] = _mm_add_epi32(t3, t4);
  x[3] = _mm_sub_epi32(t3, t4);
}

inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
  const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(ab0, cd0);
  b = _mm_unpackhi_epi64(ab0, cd0);
  c = _mm_unpacklo_epi64(ab1, cd1);
  d = _mm_unpackhi_epi64(ab1, cd1);
}

// An 8 x 8 matrix as lo[r] (columns 0-3) and hi[r] (columns 4-7), transposed in place.
inline void Transpose8(__m128i* lo, __m128i* hi) {
  Transpose4(lo[0], lo[1], lo[2], lo[3]);
  Transpose4(hi[4], hi[5], hi[6], hi[7]);
  Transpose4(hi[0], hi[1], hi[2], hi[3]);
  Transpose4(lo[4], lo[5], lo[6], lo[7]);
  for (int i = 0; i < 4; ++i) {
    const __m128i t = hi[i];
    hi[i] = lo[4 + i];
    lo[4 + i] = t;
  }
}

}  // namespace

void Idct8x8Full(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  __m128i lo[8], hi[8];
  for (int i = 0; i < 8; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    const __m128i c0 = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
    const __m128i c1 = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 8 * i));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 8 * i + 4));
    lo[i] = _mm_srai_epi32(Mul(c0, t0), 6);
    hi[i] = _mm_srai_epi32(Mul(c1, t1), 6);
  }
  // Down the columns: input i is row i.
  Pass(lo);
  Pass(hi);
  // Along the rows: after the transpose, input i is column i of four rows.
  Transpose8(lo, hi);
  const __m128i bias = _mm_set1_epi32(0x40000);
  lo[0] = _mm_add_epi32(lo[0], bias);
  hi[0] = _mm_add_epi32(hi[0], bias);
  Pass(lo);
  Pass(hi);
  Transpose8(lo, hi);
  for (int r = 0; r < 8; ++r) {
    const __m128i a = _mm_srai_epi32(lo[r], 11), b = _mm_srai_epi32(hi[r], 11);
    const __m128i words = _mm_packs_epi32(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + r * stride), _mm_packus_epi16(words, words));
  }
}

}  // namespace portrix::jpeg
