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

void Idct8x8Full(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  if (UseSse41()) return Idct8x8FullSse41(out, stride, block, table);
  Idct8x8FullSse2(out, stride, block, table);
}
void Idct8x8UpperLeft(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  if (UseSse41()) return Idct8x8UpperLeftSse41(out, stride, block, table);
  Idct8x8UpperLeftSse2(out, stride, block, table);
}

}  // namespace portrix::jpeg
