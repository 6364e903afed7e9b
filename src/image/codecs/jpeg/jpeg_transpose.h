// Transposes of 32-bit lanes for the vectorised transforms. Internal linkage: each file that
// includes it keeps its own build for its processor level.
#pragma once

#include <emmintrin.h>

namespace portrix::jpeg {
namespace {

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
}  // namespace portrix::jpeg
