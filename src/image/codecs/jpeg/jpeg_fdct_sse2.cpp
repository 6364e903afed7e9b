// The encoder's forward transform and quantisation with SSE2, equal to the plain loop bit for
// bit: four columns (then four rows) at a time in 32-bit lanes.
#include <emmintrin.h>

#include "image/codecs/jpeg/jpeg_fdct.h"
#include "image/codecs/jpeg/jpeg_transpose.h"

namespace portrix::jpeg {
namespace {

// Low 32 bits of each lane's product with an unsigned 16-bit factor held in both halves of
// the lane: the low half's whole product plus the high half's low product, shifted up.
inline __m128i MulU16(__m128i a, __m128i factor) {
  const __m128i low = _mm_mullo_epi16(a, factor);
  const __m128i high = _mm_mulhi_epu16(a, factor);
  return _mm_add_epi32(low, _mm_slli_epi32(high, 16));
}
inline __m128i MulConst(__m128i a, int16_t c) { return MulU16(a, _mm_set1_epi16(c)); }

// One pass on the pair sums and differences, as the plain pass; o[k] is output k.
inline void Pass(__m128i p07, __m128i p16, __m128i p25, __m128i p34, __m128i t7, __m128i t6,
                 __m128i t5, __m128i t4, __m128i* o) {
  const __m128i tmp10 = _mm_add_epi32(p07, p34), tmp13 = _mm_sub_epi32(p07, p34);
  const __m128i tmp11 = _mm_add_epi32(p16, p25), tmp12 = _mm_sub_epi32(p16, p25);
  o[0] = _mm_add_epi32(tmp10, tmp11);
  o[4] = _mm_sub_epi32(tmp10, tmp11);
  const __m128i z1 = _mm_srai_epi32(MulConst(_mm_add_epi32(tmp12, tmp13), 45), 6);
  o[2] = _mm_add_epi32(tmp13, z1);
  o[6] = _mm_sub_epi32(tmp13, z1);
  const __m128i a = _mm_add_epi32(t4, t5), b = _mm_add_epi32(t6, t7);
  const __m128i z3 = _mm_srai_epi32(MulConst(_mm_add_epi32(t5, t6), 45), 6);
  const __m128i z5 = _mm_srai_epi32(MulConst(_mm_sub_epi32(a, b), 3), 3);
  const __m128i z2 = _mm_add_epi32(z5, _mm_srai_epi32(MulConst(a, 17), 5));
  const __m128i z4 = _mm_add_epi32(_mm_add_epi32(b, _mm_srai_epi32(MulConst(b, 19), 6)), z5);
  const __m128i z11 = _mm_add_epi32(t7, z3), z13 = _mm_sub_epi32(t7, z3);
  o[5] = _mm_add_epi32(z13, z2);
  o[3] = _mm_sub_epi32(z13, z2);
  o[1] = _mm_add_epi32(z11, z4);
  o[7] = _mm_sub_epi32(z11, z4);
}

// Passes over x[0..7] (pair sums folded with `shift`, -256 for the level shift or 0).
inline void PassOn(const __m128i* x, __m128i shift, __m128i* o) {
  Pass(_mm_add_epi32(_mm_add_epi32(x[0], x[7]), shift),
       _mm_add_epi32(_mm_add_epi32(x[1], x[6]), shift),
       _mm_add_epi32(_mm_add_epi32(x[2], x[5]), shift),
       _mm_add_epi32(_mm_add_epi32(x[3], x[4]), shift), _mm_sub_epi32(x[0], x[7]),
       _mm_sub_epi32(x[1], x[6]), _mm_sub_epi32(x[2], x[5]), _mm_sub_epi32(x[3], x[4]), o);
}

// Results of the first pass are kept as 16-bit values, as the plain loop stores them.
inline __m128i Wrap16(__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }

inline __m128i Quantise(__m128i t, const uint16_t* scale, bool rounding, int offset) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sign = _mm_srai_epi32(t, 31);
  __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(t, sign), sign);
  if (rounding) {
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(scale + 64 + offset));
    magnitude = _mm_add_epi32(magnitude, _mm_unpacklo_epi16(r, zero));
  }
  const __m128i q = _mm_srli_epi32(magnitude, 15);
  return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

}  // namespace

void ForwardDctQuantise(int16_t* block, const uint8_t* samples, int32_t pitch,
                        const uint16_t* scale, bool rounding) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo[8], hi[8];
  for (int k = 0; k < 8; ++k) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k * pitch));
    const __m128i words = _mm_unpacklo_epi8(bytes, zero);
    lo[k] = _mm_unpacklo_epi16(words, zero);
    hi[k] = _mm_unpackhi_epi16(words, zero);
  }
  // Down the columns: input k is row k; the level shift is folded into the pair sums.
  const __m128i level = _mm_set1_epi32(-256);
  __m128i olo[8], ohi[8];
  PassOn(lo, level, olo);
  PassOn(hi, level, ohi);
  for (int k = 0; k < 8; ++k) {
    olo[k] = Wrap16(olo[k]);
    ohi[k] = Wrap16(ohi[k]);
  }
  // Along the rows.
  Transpose8(olo, ohi);
  PassOn(olo, zero, lo);
  PassOn(ohi, zero, hi);
  Transpose8(lo, hi);
  for (int r = 0; r < 8; ++r) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 8 * r));
    const __m128i s0 = _mm_unpacklo_epi16(s, s), s1 = _mm_unpackhi_epi16(s, s);
    const __m128i q0 = Quantise(MulU16(lo[r], s0), scale, rounding, 8 * r);
    const __m128i q1 = Quantise(MulU16(hi[r], s1), scale, rounding, 8 * r + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r), _mm_packs_epi32(q0, q1));
  }
}

}  // namespace portrix::jpeg
