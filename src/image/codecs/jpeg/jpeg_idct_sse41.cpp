// The 8 x 8 inverse transform with the SSE4.1 32-bit low product, run only where the
// processor has it. This file alone is built for SSE4.1.

#include <smmintrin.h>

#include "image/codecs/jpeg/jpeg_idct.h"
#include "image/codecs/jpeg/jpeg_idct_simd.h"

namespace portrix::jpeg {
namespace {

struct Sse41Mul {
  static __m128i Low(__m128i a, __m128i b) { return _mm_mullo_epi32(a, b); }
};

}  // namespace

void Idct8x8FullSse41(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table) {
  Transform<Sse41Mul, false>(out, stride, block, table);
}
void Idct8x8UpperLeftSse41(uint8_t* out, int32_t stride, const int16_t* block,
                           const int32_t* table) {
  Transform<Sse41Mul, true>(out, stride, block, table);
}

}  // namespace portrix::jpeg
