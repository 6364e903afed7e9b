// Dot products of 16-bit vectors with 64-bit sums, eight products per step.
#include <emmintrin.h>

#include "engines/tagger/similarity.h"

namespace portrix::tagger {

int64_t DotProductPlain(const int16_t* a, const int16_t* b, int n) {
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) sum += int32_t{a[i]} * b[i];
  return sum;
}

int64_t DotProduct(const int16_t* a, const int16_t* b, int n) {
  // Each 32-bit lane of a multiply-add holds two products, at most 2^31 when both are
  // (-32768)^2: that one value wraps to INT32_MIN, which no other pair can give, so the
  // lanes are widened to 64 bits with their sign taken as positive there.
  const __m128i min_lane = _mm_set1_epi32(INT32_MIN);
  __m128i sums = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i pairs = _mm_madd_epi16(x, y);
    const __m128i sign =
        _mm_andnot_si128(_mm_cmpeq_epi32(pairs, min_lane), _mm_srai_epi32(pairs, 31));
    sums = _mm_add_epi64(sums, _mm_unpacklo_epi32(pairs, sign));
    sums = _mm_add_epi64(sums, _mm_unpackhi_epi32(pairs, sign));
  }
  alignas(16) int64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return lanes[0] + lanes[1] + DotProductPlain(a + i, b + i, n - i);
}

}  // namespace portrix::tagger
