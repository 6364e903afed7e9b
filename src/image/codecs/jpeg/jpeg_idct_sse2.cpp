// The 8 x 8 inverse transform with SSE2, and the choice of the build that the processor runs.
#include <cpuid.h>
#include <emmintrin.h>

#include "image/codecs/jpeg/jpeg_idct.h"
#include "image/codecs/jpeg/jpeg_idct_simd.h"

namespace portrix::jpeg {
namespace {

// SSE2 has no 32-bit low product: two even/odd 32 x 32 -> 64 products, put back in order.
struct Sse2Mul {
  static __m128i Low(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
};

// 0 until the first transform asks, then 1 for SSE2 or 2 for SSE4.1; threads that race there
// store the same.
int g_level = 0;

bool UseSse41() {
  int level = __atomic_load_n(&g_level, __ATOMIC_RELAXED);
  if (!level) {
    level = HasSse41() ? 2 : 1;
    __atomic_store_n(&g_level, level, __ATOMIC_RELAXED);
  }
  return level == 2;
}

}  // namespace

bool HasSse41() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_1);
}

void Idct8x8FullSse2(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  Transform<Sse2Mul, false>(out, stride, block, table);
}
void Idct8x8UpperLeftSse2(uint8_t* out, int32_t stride, const int16_t* block,
                          const int32_t* table) {
  Transform<Sse2Mul, true>(out, stride, block, table);
}

void Idct8x8TwoTerms(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  auto shifted = [](int32_t v, int32_t c) { return int32_t(uint32_t(v) * uint32_t(c)) >> 8; };
  auto dequant = [&](int i) {
    return int32_t(uint32_t(int32_t(block[i])) * uint32_t(table[i])) >> 6;
  };
  // Down columns 0 and 1, the two terms each: rows 0-3 then 4-7 of the first pass.
  __m128i a[2], b[2];
  for (int j = 0; j < 2; ++j) {
    const int32_t x = dequant(j), y = dequant(8 + j);
    const int32_t m217 = shifted(y, 217), m145 = shifted(y, 145), m51 = shifted(y, -51);
    __m128i* half = j == 0 ? a : b;
    half[0] =
        _mm_setr_epi32(int32_t(uint32_t(x) + uint32_t(y)), int32_t(uint32_t(x) + uint32_t(m217)),
                       int32_t(uint32_t(x) + uint32_t(m145)), int32_t(uint32_t(x) - uint32_t(m51)));
    half[1] =
        _mm_setr_epi32(int32_t(uint32_t(x) + uint32_t(m51)), int32_t(uint32_t(x) - uint32_t(m145)),
                       int32_t(uint32_t(x) - uint32_t(m217)), int32_t(uint32_t(x) - uint32_t(y)));
  }
  // Along the rows, four rows at a time: column 0 plus or minus the scaled column 1.
  const __m128i bias = _mm_set1_epi32(0x40000);
  for (int h = 0; h < 2; ++h) {
    const __m128i x = _mm_add_epi32(a[h], bias), y = b[h];
    const __m128i m217 = MulShift8<Sse2Mul>(y, 217), m145 = MulShift8<Sse2Mul>(y, 145),
                  m51 = MulShift8<Sse2Mul>(y, -51);
    __m128i o0 = _mm_add_epi32(x, y), o1 = _mm_add_epi32(x, m217), o2 = _mm_add_epi32(x, m145),
            o3 = _mm_sub_epi32(x, m51);
    __m128i o4 = _mm_add_epi32(x, m51), o5 = _mm_sub_epi32(x, m145), o6 = _mm_sub_epi32(x, m217),
            o7 = _mm_sub_epi32(x, y);
    Transpose4(o0, o1, o2, o3);
    Transpose4(o4, o5, o6, o7);
    const __m128i left[4] = {o0, o1, o2, o3}, right[4] = {o4, o5, o6, o7};
    for (int r = 0; r < 4; ++r) {
      const __m128i words =
          _mm_packs_epi32(_mm_srai_epi32(left[r], 11), _mm_srai_epi32(right[r], 11));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (4 * h + r) * stride),
                       _mm_packus_epi16(words, words));
    }
  }
}

void Idct8x8Full(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  if (UseSse41()) return Idct8x8FullSse41(out, stride, block, table);
  Idct8x8FullSse2(out, stride, block, table);
}
void Idct8x8UpperLeft(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  if (UseSse41()) return Idct8x8UpperLeftSse41(out, stride, block, table);
  Idct8x8UpperLeftSse2(out, stride, block, table);
}

}  // namespace portrix::jpeg
