// Bicubic warp of the photo onto the aligned face, reading ten pixel formats.
#include "engines/tagger/face_alignment.h"

#include "engines/base/table_sqrt.h"
#include "portrix/recognition_tables.h"

namespace portrix::tagger {
namespace {

// 32768 K(s) at s = n / 32 for the Keys kernel with a = -1: whole numbers, as 32768 = 32^3.
constexpr int32_t Keys(int32_t n) {
  // The kernel is even, so only the distance counts. The inner piece gives 20480 at n = 16, the
  // outer one -4096 at n = 48, and they reach 0 where they end, at 32 and 64.
  if (n < 0) n = -n;
  if (n <= 32) return n * n * n - 64 * n * n + 32768;
  if (n < 64) return -n * n * n + 160 * n * n - 8192 * n + 131072;
  return 0;
}

// How Sample finds a channel and how AlignFace turns channels into grey. The weights follow
// Sample's channel order and, with three channels, add up to 1 << shift, so a neutral pixel keeps
// its level. One-channel formats never read them.
struct Format {
  uint32_t code;
  int32_t channels;
  int32_t bytes;   // per pixel
  int32_t offset;  // of the first sample
  int32_t kind;    // 0 bytes, 1 RGB 5-6-5 word
  int32_t weights[3];
  int32_t shift;
  bool packed_rows;  // rows of 2 W bytes unless the pitch says more
};

constexpr Format kFormats[] = {
    {0x601, 1, 1, 0, 0, {0, 0, 0}, 0, false},
    {0x701, 1, 1, 0, 0, {0, 0, 0}, 0, false},
    {0x801, 1, 1, 0, 0, {0, 0, 0}, 0, false},
    {0x501, 1, 2, 0, 0, {0, 0, 0}, 0, true},
    {0x503, 1, 2, 1, 0, {0, 0, 0}, 0, true},
    {0x504, 1, 2, 1, 0, {0, 0, 0}, 0, true},
    {0x201, 3, 3, 0, 0, {3735, 19235, 9798}, 15, false},
    {0x302, 3, 4, 0, 0, {3735, 19235, 9798}, 15, false},
    {0x101, 3, 2, 0, 1, {117, 601, 306}, 10, false},
    {0x105, 3, 2, 0, 1, {306, 601, 117}, 10, false},
};

const Format* FindFormat(uint32_t code) {
  for (const Format& f : kFormats) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

// Channel c of pixel (x, y).
inline int32_t Sample(const Format& f, const uint8_t* row, int32_t x, int32_t c) {
  const uint8_t* p = row + static_cast<intptr_t>(x) * f.bytes + f.offset;
  if (f.kind == 0) return p[c];
  const int32_t word = p[0] | (p[1] << 8);
  // The low bits missing from a 5-6-5 word stay zero: 0xFFFF gives 248, 252 and 248, which weigh
  // up to a grey of 250, not 255.
  if (c == 0) return (word << 3) & 0xF8;
  if (c == 1) return (word >> 3) & 0xFC;
  return (word >> 8) & 0xF8;
}

}  // namespace
}  // namespace portrix::tagger

// The weights of the 32 phases, compiled in: the warp reads them and callers may too.
#define PORTRIX_CUBIC_ROW(i)                                                                   \
  {portrix::tagger::Keys(32 + (i)), portrix::tagger::Keys(i), portrix::tagger::Keys(32 - (i)), \
   portrix::tagger::Keys(64 - (i))},
// The argument arrives as an expression such as 0 + 1, so PORTRIX_CUBIC_ROW must keep (i) in
// brackets: 32 - (0 + 1) is 31, without them it would be 33.
#define PORTRIX_CUBIC_ROWS4(i) \
  PORTRIX_CUBIC_ROW(i) PORTRIX_CUBIC_ROW(i + 1) PORTRIX_CUBIC_ROW(i + 2) PORTRIX_CUBIC_ROW(i + 3)
// Each row adds up to 32768, which keeps a flat area at its level: row 16 is -4096, 20480, 20480,
// -4096.
const int32_t CubicTable[32][4] = {PORTRIX_CUBIC_ROWS4(0) PORTRIX_CUBIC_ROWS4(4)
                                       PORTRIX_CUBIC_ROWS4(8) PORTRIX_CUBIC_ROWS4(12)
                                           PORTRIX_CUBIC_ROWS4(16) PORTRIX_CUBIC_ROWS4(20)
                                               PORTRIX_CUBIC_ROWS4(24) PORTRIX_CUBIC_ROWS4(28)};
#undef PORTRIX_CUBIC_ROWS4
#undef PORTRIX_CUBIC_ROW

namespace portrix::tagger {

// The phase indexes the table unchecked and must be 0 to 31.
CubicRow CubicWeights(int32_t phase) {
  const int32_t* row = CubicTable[phase];
  return {{row[0], row[1], row[2], row[3]}};
}

ENGINE_RESULT AlignFace(const FDOffscreen& img, int32_t lx, int32_t ly, int32_t rx, int32_t ry,
                        const GreyView& face) {
  // Filling comes before the checks so that a refused photo also leaves a white face, and the warp
  // can simply skip a pixel it cannot sample.
  for (int32_t y = 0; y < face.height; ++y) {
    for (int32_t x = 0; x < face.width; ++x) face.At(x, y) = 255;
  }
  const Format* format = FindFormat(img.format);
  if (!format) return FD_ERR_UNSUPPORTED;
  if (!img.plane[0]) return FD_ERR_INVALID_PARAM;
  const int64_t w = img.width;
  const int64_t h = img.height;
  intptr_t stride = img.pitch[0];
  if (format->packed_rows && stride < 2 * w) stride = static_cast<intptr_t>(2 * w);
  if (format->kind == 1) stride &= ~static_cast<intptr_t>(1);

  // Transform set-up in single precision, every conversion truncating, products in 64 bits.
  const int64_t dx = rx - lx;
  const int64_t dy = ry - ly;
  float cosine = 1.0f;
  float sine = 0.0f;
  // Eyes on one row keep cosine 1 and sine 0 without a root. Otherwise the shift by 32 gives the
  // root 16 fraction bits, which the factor 1 / 65536 removes: offsets 30 and 40 give d = 50,
  // cosine 0.6 and sine -0.8.
  if (ly != ry) {
    const float d =
        static_cast<float>(ExactSquareRoot(static_cast<uint64_t>(dx * dx + dy * dy) << 32)) *
        (1.0f / 65536.0f);
    cosine = static_cast<float>(dx) / d;
    sine = static_cast<float>(ly - ry) / d;
  }
  const int64_t c = static_cast<int32_t>(32768.0f * cosine);
  const int64_t s = static_cast<int32_t>(32768.0f * sine);
  // Photo pixels per face pixel: the eye distance over the 50 columns between the eyes in the
  // face.
  const float k =
      static_cast<float>(static_cast<double>(c * dx - s * dy) * (1.0 / (50.0 * 32768.0)));
  const float r = 1.0f / k;
  const int64_t cf = static_cast<int64_t>(static_cast<float>(c) * r);
  const int64_t sf = static_cast<int64_t>(static_cast<float>(s) * r);
  const int64_t a = static_cast<int64_t>((cosine * k) * 32768.0f);
  const int64_t b = static_cast<int64_t>(32768.0f * (k * sine));
  const int64_t m = ((s * (h - 1)) >> 1) - ((c * (w - 1)) >> 1);
  const int64_t u =
      static_cast<int64_t>(static_cast<float>(m) * r + static_cast<float>((w - 1) << 14));
  const int64_t e1 = lx * cf - sf * ly + u - ((100 - 50) << 14);
  const int64_t p = ((w - 1) << 15) - 2 * e1;
  const int64_t e2 = ((h - 1) << 14) - (((w - 1) * sf) >> 1) - (((h - 1) * cf) >> 1) + lx * sf +
                     ly * cf - (int64_t{34} << 15);
  const int64_t q = ((h - 1) << 15) - 2 * e2;
  const float pf = static_cast<float>(p);
  const float qf = static_cast<float>(q);
  // x0 and y0 are the photo position, in Q15, of face pixel (0, 0). With eyes at (100, 80) and
  // (150, 80) the scale is 1 and they stand for 75 and 46, so that face pixel (25, 34) reads photo
  // pixel (100, 80).
  const int64_t x0 = (((w - 1) << 15) - static_cast<int64_t>((cosine * k) * pf) -
                      static_cast<int64_t>((k * sine) * qf)) >>
                     1;
  const int64_t y0 = (((h - 1) << 15) + static_cast<int64_t>(pf * (k * sine)) -
                      static_cast<int64_t>(qf * (cosine * k))) >>
                     1;

  const uint8_t* plane = img.plane[0];
  for (int32_t v = 0; v < face.height; ++v) {
    for (int32_t col = 0; col < face.width; ++col) {
      const int64_t sx = x0 + a * col + b * v;
      const int64_t sy = y0 - b * col + a * v;
      const int64_t xi = sx >> 15;
      const int64_t yi = sy >> 15;
      // The 4 x 4 neighbourhood xi - 1 .. xi + 2 must lie inside the photo.
      if (xi < 1 || xi > w - 3 || yi < 1 || yi > h - 3) continue;
      // The top five of the 15 fraction bits choose the phase: a fraction of 16384 gives row 16.
      const int32_t* wx = CubicTable[(sx & 0x7FFF) >> 10];
      const int32_t* wy = CubicTable[(sy & 0x7FFF) >> 10];
      int32_t channel[3] = {};
      for (int32_t ch = 0; ch < format->channels; ++ch) {
        int32_t column[4];
        for (int32_t i = 0; i < 4; ++i) {
          int32_t sum = 0;
          for (int32_t j = 0; j < 4; ++j) {
            const uint8_t* row = plane + static_cast<intptr_t>(yi - 1 + j) * stride;
            sum += wy[j] * Sample(*format, row, static_cast<int32_t>(xi - 1 + i), ch);
          }
          // Column results may lie below 0 or above 255 and are kept so. Clamping waits for the
          // end of the horizontal pass; doing it here as well would change the result.
          column[i] = static_cast<int16_t>((sum + 16384) >> 15);
        }
        int32_t g = 0;
        for (int32_t i = 0; i < 4; ++i) g += wx[i] * column[i];
        g = (g + 16384) >> 15;
        channel[ch] = g < 0 ? 0 : (g > 255 ? 255 : g);
      }
      face.At(col, v) =
          static_cast<uint8_t>(format->channels == 1 ? channel[0]
                                                     : (channel[0] * format->weights[0] +
                                                        channel[1] * format->weights[1] +
                                                        channel[2] * format->weights[2]) >>
                                                           format->shift);
    }
  }
  return FD_OK;
}

}  // namespace portrix::tagger
