// The decoder's dequantising inverse DCTs: 8 x 8, 4 x 4, 2 x 2 or 1 x 1 output pixels per
// block, for output at 1/1, 1/2, 1/4 and 1/8 size. The coefficients come in natural order;
// `table` is the component's dequantisation table for the output size (the raw quantiser times
// the AAN scaling of that size). The arithmetic wraps, so hostile coefficients give wrong
// pixels, never undefined behaviour. None of them changes the block.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace portrix::jpeg {

// last: zig-zag index of the last non-zero coefficient (63 when unknown).
void Idct8x8(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last);
void Idct4x4(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last);
void Idct2x2(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last);
void Idct1x1(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table, int last);

// The general path of Idct8x8 (any coefficients), vectorised in the best build the processor
// runs; the same for coefficients only in rows 0-3 and columns 0-3; each build; and the plain
// loop that they all equal. The SSE4.1 builds run only where HasSse41().
using FullIdctFn = void (*)(uint8_t*, int32_t, const int16_t*, const int32_t*);
void Idct8x8Full(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
void Idct8x8UpperLeft(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
void Idct8x8FullSse2(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
void Idct8x8UpperLeftSse2(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
void Idct8x8FullSse41(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
void Idct8x8UpperLeftSse41(uint8_t* out, int32_t stride, const int16_t* block,
                           const int32_t* table);
void Idct8x8FullPlain(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
bool HasSse41();

// The path of Idct8x8 for coefficients 0, 1 and 8 alone, which has constants of its own,
// vectorised; and its plain loop.
void Idct8x8TwoTerms(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);
void Idct8x8TwoTermsPlain(uint8_t* out, int32_t stride, const int16_t* block, const int32_t* table);

// Zeroes the coefficients that the transform for output at 1 / (1 << shift) reads, so that a
// block decoded over them holds only its own: the whole block at 1/1, the top-left 4 x 4 at
// 1/2, the top-left 2 x 2 at 1/4 and 1/8. The others may keep an earlier block's values.
// Stores of whole rows: a call of memset for a block costs more than the block's decoding.
inline void ClearReadCoefficients(int16_t* block, int shift) {
  const __m128i zero = _mm_setzero_si128();
  if (shift == 0) {
    for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), zero);
  } else if (shift == 1) {
    for (int i = 0; i < 32; i += 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(block + i), zero);
  } else {
    const uint32_t none = 0;
    std::memcpy(block, &none, 4);
    std::memcpy(block + 8, &none, 4);
  }
}

using IdctFn = void (*)(uint8_t*, int32_t, const int16_t*, const int32_t*, int);
inline constexpr IdctFn kIdcts[4] = {Idct8x8, Idct4x4, Idct2x2, Idct1x1};

}  // namespace portrix::jpeg
