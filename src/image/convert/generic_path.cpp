// The generic any-to-any path and the cascade in front of it.
//
// One walk serves every pair of classes: per strip it tabulates, for each column of the
// source-aligned rectangle, the source samples and weight that column reads and the destination
// offset it writes, so that the inner loops only add, interpolate and look up. Destination
// samples are addressed by their true destination coordinates; a chroma sample shared by
// several pixels receives the value of the last of them in walking order (rows top to bottom,
// columns left to right in source axes), which is the only one written.
#include <stddef.h>
#include <stdint.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

#include "image/convert/conversion.h"
#include "portrix/memory.h"

namespace portrix::mpp {
namespace {

constexpr int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Q16 bilinear blend: truncating, no rounding term.
inline int32_t Lerp(int32_t a, int32_t b, int32_t w) { return ((b - a) * w + (a << 16)) >> 16; }

inline int32_t Blend(int32_t a, int32_t b, int32_t p, int32_t q, int32_t wx, int32_t wy) {
  const int32_t t = Lerp(a, b, wx);
  const int32_t u = Lerp(p, q, wx);
  return Lerp(t, u, wy) & 255;
}

// Eight columns of a horizontal luma blend in vector registers: the 16 source bytes from
// `base` on hold both samples of every column, picked by two shuffles; the weights are split
// as (w & 1, w >> 1) so that a signed multiply-add gives (b - a) x w exactly.
struct BlendGroup {
  int32_t base;
  bool usable;
  alignas(16) uint8_t left[16], right[16];
  alignas(16) int16_t weights[16];
};

// Per strip: what each column of the rectangle reads and where it writes.
struct Columns {
  BlendGroup* groups;  // one per 8 columns from column 0, or NULL for the plain loops
  int32_t count;
  int32_t* a[3];  // source byte offset (palette: pixel index) of the left sample, per channel
  int32_t* b[3];  // of the right sample
  int32_t* wx;
  ptrdiff_t* across[3];  // destination offset along the rectangle's x, per channel
  uint8_t* line[2];      // horizontally blended source rows, kept while rows repeat
  int32_t* cell;         // destination chroma cell along the rectangle's x
  // Columns of the current strip [first, end) and those of them that write chroma: the last
  // of each destination cell.
  int32_t first, end;
  int32_t* chroma;
  int32_t* chromaV;      // with split pairs: the column whose V the cell keeps
  int32_t* chromaFirst;  // the cell's first column in the strip
  int32_t* odd;          // 1 where the column's destination x (turned: its source column) is odd
  int32_t chromaCount;
};

// Per row.
struct Rows {
  const uint8_t* up[3];
  const uint8_t* lo[3];
  int32_t wy;
  uint8_t* dst[3];         // destination channel base plus the row's offset
  bool chromaRow;          // the last row of its destination chroma cell
  int32_t cell;            // destination chroma cell along the rows
  bool oddX;               // turned: the row's destination column is odd
  bool blockStart;         // the first row of a 2-row block of the rectangle
  const Rows* chromaFrom;  // the row whose samples give this row's chroma
  const Rows* pairOther;   // the other row of the destination cell, or NULL
};

using BlockOrder = WalkOptions::BlockOrder;

struct Geometry {
  MRECT rect;              // source-aligned
  int64_t rowBase;         // Q16 source row of rect.top before clamping
  const Rows* rows;        // one per row of rect
  const uint8_t* lumaMap;  // tone maps, or NULL
  const uint8_t* chromaMap;
  bool dither;     // YUV sources into 16-bit RGB
  bool rgbDither;  // RGB sources into 16-bit RGB
  bool interpolate;
  bool splitRows;  // turned split pairs
  bool alternatePairs;
  bool firstColumnOnBlockStart;
  int32_t chromaBlockColumns;
  bool crossedQuads;
  int32_t rowCount;
  WalkOptions::Spare spare;
  BlockOrder blocks;
  bool blockChromaFromSecondRow;
};

// Destination coordinate of a source-aligned column or row.
inline int32_t MirrorX(const ConvertContext& c, int32_t x) {
  return c.mirror ? c.dstArea.left + c.dstArea.right - 1 - x : x;
}
inline int32_t FlipY(const ConvertContext& c, int32_t y) {
  return c.flip ? c.dstArea.top + c.dstArea.bottom - 1 - y : y;
}

// Offset and chroma cell of a destination position along one source-aligned axis: the rows'
// axis when alongX is false.
inline ptrdiff_t DstOffset(const ConvertContext& c, int ch, int32_t v, bool alongX, int32_t* cell) {
  // Without swapping, x runs along destination X; with it, along destination Y.
  const bool destX = alongX != static_cast<bool>(c.swapXY);
  if (destX) {
    int32_t X = MirrorX(c, v);
    if (ch == 0 && MSwapY0Y1(c.dstLayout.cls)) X ^= 1;
    *cell = X / c.dstSubXTrue[ch];
    return static_cast<ptrdiff_t>(*cell) * c.dstStep[ch];
  }
  const int32_t Y = FlipY(c, v);
  *cell = Y / c.dstSubYTrue[ch];
  return static_cast<ptrdiff_t>(*cell) * c.dstLayout.pitch[ch];
}

int32_t SourceColumnOffset(const ConvertContext& c, int ch, int32_t ix) {
  if (c.srcPixel.palette != nullptr) return ix;
  if (c.srcPixel.cls == kClassRgb) return ix * c.srcLayout.step[0];
  int32_t col = ix / c.srcSubX[ch];
  if (ch == 0 && MSwapY0Y1(c.srcLayout.cls)) col ^= 1;
  return col * c.srcLayout.step[ch];
}

void FillColumns(const ConvertContext& c, const MRECT& rect, Columns* cols) {
  const int64_t step = c.stepX;
  int64_t pos = (int64_t{rect.left} - c.dstOriginX) * step + (int64_t{c.srcOriginX} << 16);
  if (c.bilinear) pos += (step - step / 2) - 0x8000;
  const int32_t first = c.srcClip.left, last = c.srcClip.right - 1;
  for (int32_t j = 0; j < cols->count; ++j, pos += step) {
    const int32_t x = rect.left + j;
    int32_t ix, ix2, wx = 0;
    if (x < c.dstLimit[0]) {
      ix = ix2 = first;
    } else if (x >= c.dstLimit[2] - 1) {
      ix = ix2 = last;
    } else {
      ix = static_cast<int32_t>(pos >> 16);
      ix2 = ix + 1;
      wx = static_cast<int32_t>(pos & 0xFFFF);
    }
    ix = ix < first ? first : ix > last ? last : ix;
    ix2 = ix2 < first ? first : ix2 > last ? last : ix2;
    cols->wx[j] = wx;
    for (int ch = 0; ch < 3; ++ch) {
      cols->a[ch][j] = SourceColumnOffset(c, ch, ix);
      cols->b[ch][j] = SourceColumnOffset(c, ch, ix2);
      int32_t cell;
      cols->across[ch][j] = DstOffset(c, ch, x, true, &cell);
      if (ch == 1) cols->cell[j] = cell;
      if (ch == 0) cols->odd[j] = c.swapXY ? ix & 1 : MirrorX(c, x) & 1;
    }
  }
}

// Selects the strip [first, end) and lists its chroma-writing columns.
void SelectStrip(Columns* cols, int32_t first, int32_t end, bool chroma, bool firstOfCell,
                 bool splitPairs) {
  cols->first = first;
  cols->end = end;
  cols->chromaCount = 0;
  if (!chroma) return;
  for (int32_t j = first; j < end; ++j) {
    const bool writes = firstOfCell ? j == first || cols->cell[j - 1] != cols->cell[j]
                                    : j + 1 == end || cols->cell[j + 1] != cols->cell[j];
    if (!writes) continue;
    const int32_t k = cols->chromaCount++;
    cols->chroma[k] = cols->chromaV[k] = j;
    int32_t start = j;
    while (!firstOfCell && start > first && cols->cell[start - 1] == cols->cell[j]) --start;
    cols->chromaFirst[k] = start;
    if (!splitPairs) continue;
    // U from the pair's even pixel, V from its odd one, where the cell holds both.
    const int32_t other = firstOfCell ? j + 1 : j - 1;
    if (other < first || other >= end || cols->cell[other] != cols->cell[j]) continue;
    cols->chroma[k] = cols->odd[j] ? other : j;
    cols->chromaV[k] = cols->odd[j] ? j : other;
  }
}

void FillRow(const ConvertContext& c, const MRECT& rect, int64_t rowBase, int32_t y,
             bool firstOfCell, Rows* rows) {
  const int64_t pos = rowBase + (int64_t{y} - rect.top) * c.stepY;
  int32_t fy, wy = 0;
  if (pos < (int64_t{c.srcClip.top} << 16)) {
    fy = c.srcClip.top;
  } else {
    fy = static_cast<int32_t>(pos >> 16);
    wy = static_cast<int32_t>(pos & 0xFFFF);
  }
  if (fy > c.srcClip.bottom - 1) fy = c.srcClip.bottom - 1;
  rows->wy = wy;
  rows->oddX = c.swapXY && (MirrorX(c, y) & 1) != 0;
  rows->blockStart = ((y - rect.top) & 1) == 0;
  rows->chromaFrom = rows;
  rows->pairOther = nullptr;
  for (int ch = 0; ch < 3; ++ch) {
    const int32_t sub = c.srcSubY[ch];
    int32_t r = fy / sub;
    const int32_t last = (c.srcClip.bottom - 1) / sub;
    int32_t lower = (fy + 1) / sub != r ? r + 1 : r;
    if (r >= last) r = lower = last;
    const int32_t pitch = c.srcLayout.pitch[ch];
    rows->up[ch] = c.srcLayout.base[ch] + static_cast<ptrdiff_t>(r) * pitch;
    rows->lo[ch] = c.srcLayout.base[ch] + static_cast<ptrdiff_t>(lower) * pitch;
    int32_t cell = 0;
    const ptrdiff_t down = DstOffset(c, ch, y, false, &cell);
    rows->dst[ch] = c.dstLayout.base[ch] == nullptr ? nullptr : c.dstLayout.base[ch] + down;
    if (ch == 1) {
      // The row writes chroma when it is the last (or first) of its cell in the rectangle.
      const int32_t neighbour = firstOfCell ? y - 1 : y + 1;
      int32_t other = cell + 1;
      if (neighbour >= rect.top && neighbour < rect.bottom)
        DstOffset(c, ch, neighbour, false, &other);
      rows->chromaRow = other != cell;
      rows->cell = cell;
    }
  }
}

// Samples in the order (Y, U, V) or (R, G, B), and the spare byte of 32-bit RGB sources.
struct Sample {
  int32_t c0, c1, c2;
  int32_t spare;
  int32_t sameByte;  // the source's byte at the destination's spare position
};

void FillBlendGroups(const Columns& cols) {
  int32_t readable = 0;  // bytes from the row's start that some column reads
  for (int32_t j = 0; j < cols.count; ++j) {
    readable = cols.b[0][j] + 1 > readable ? cols.b[0][j] + 1 : readable;
  }
  for (int32_t g = 0; g < cols.count / 8; ++g) {
    BlendGroup& group = cols.groups[g];
    const int32_t* a = cols.a[0] + 8 * g;
    const int32_t* b = cols.b[0] + 8 * g;
    group.base = a[0];
    group.usable = group.base + 16 <= readable;
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t l = a[k] - group.base, r = b[k] - group.base;
      if (l < 0 || l > 15 || r < 0 || r > 15) group.usable = false;
      group.left[2 * k] = static_cast<uint8_t>(l & 15), group.left[2 * k + 1] = 0x80;
      group.right[2 * k] = static_cast<uint8_t>(r & 15), group.right[2 * k + 1] = 0x80;
      const int32_t w = cols.wx[8 * g + k];
      group.weights[2 * k] = static_cast<int16_t>(w & 1);
      group.weights[2 * k + 1] = static_cast<int16_t>(w >> 1);
    }
  }
}

#if defined(__SSSE3__)
// a + ((b - a) x w >> 16) for eight 16-bit a and b, the weights as BlendGroup keeps them.
inline __m128i LerpVector(__m128i a, __m128i b, __m128i weightsLow, __m128i weightsHigh) {
  const __m128i d = _mm_sub_epi16(b, a);
  const __m128i twice = _mm_add_epi16(d, d);
  const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, twice), weightsLow), 16);
  const __m128i high =
      _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, twice), weightsHigh), 16);
  return _mm_add_epi16(a, _mm_packs_epi32(low, high));
}
#endif

// The vertical blend of two horizontally blended rows into n contiguous luma samples.
void BlendRows(const uint8_t* upper, const uint8_t* lower, int32_t wy, int32_t n, uint8_t* out,
               bool vector) {
  int32_t j = 0;
#if defined(__SSSE3__)
  if (vector) {
    const __m128i w = _mm_set1_epi32(static_cast<int32_t>(((wy >> 1) << 16) | (wy & 1)));
    const __m128i zero = _mm_setzero_si128();
    for (; j + 16 <= n; j += 16) {
      const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + j));
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + j));
      const __m128i low = LerpVector(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(u, zero), w, w);
      const __m128i high = LerpVector(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(u, zero), w, w);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(low, high));
    }
  }
#endif
  for (; j < n; ++j) out[j] = static_cast<uint8_t>(Lerp(upper[j], lower[j], wy) & 255);
}

// YUV, grey and semi-planar sources. Chroma is never interpolated.
template <bool kBilinear, bool kGrey>
struct YuvSource {
  static constexpr bool kInterpolatesLuma = kBilinear;
  const ConvertContext& c;
  const Columns& cols;
  // The horizontal blend of one source luma row at every column of the strip.
  void Horizontal(const uint8_t* row, uint8_t* out) const {
    const int32_t* a = cols.a[0];
    const int32_t* b = cols.b[0];
    const int32_t* w = cols.wx;
    int32_t j = cols.first;
#if defined(__SSSE3__)
    if (cols.groups != nullptr) {
      while (j < cols.end) {
        const BlendGroup& group = cols.groups[j / 8];
        if (j % 8 != 0 || j + 8 > cols.end || !group.usable) {
          out[j] = static_cast<uint8_t>(Lerp(row[a[j]], row[b[j]], w[j]));
          ++j;
          continue;
        }
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + group.base));
        const __m128i left =
            _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(group.left)));
        const __m128i right =
            _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(group.right)));
        const __m128i* weights = reinterpret_cast<const __m128i*>(group.weights);
        const __m128i blend =
            LerpVector(left, right, _mm_load_si128(weights), _mm_load_si128(weights + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(blend, blend));
        j += 8;
      }
      return;
    }
#endif
    for (; j < cols.end; ++j) {
      out[j] = static_cast<uint8_t>(Lerp(row[a[j]], row[b[j]], w[j]));
    }
  }
  int32_t Luma(const Rows& r, int32_t j) const {
    const int32_t a = cols.a[0][j];
    if (!kBilinear) return r.up[0][a];
    const int32_t b = cols.b[0][j];
    return Blend(r.up[0][a], r.up[0][b], r.lo[0][a], r.lo[0][b], cols.wx[j], r.wy);
  }
  void Chroma(const Rows& r, int32_t j, int32_t* u, int32_t* v) const {
    if (kGrey) {
      *u = *v = 128;
      return;
    }
    *u = r.up[1][cols.a[1][j]];
    *v = r.up[2][cols.a[2][j]];
  }
  Sample Pixel(const Rows& r, int32_t j) const {
    Sample s{Luma(r, j), 0, 0, 0, 0};
    Chroma(r, j, &s.c1, &s.c2);
    return s;
  }
};

// Packed RGB read through masks: each channel's bits at the top of a byte, low bits zero.
template <int kBytes>
inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t w = p[0];
  if (kBytes > 1) w |= uint32_t{p[1]} << 8;
  if (kBytes > 2) w |= uint32_t{p[2]} << 16;
  if (kBytes > 3) w |= uint32_t{p[3]} << 24;
  return w;
}

template <int kBytes, bool kBilinear>
struct RgbSource {
  const ConvertContext& c;
  const Columns& cols;
  int32_t Channel(uint32_t word, int ch) const {
    return static_cast<int32_t>(((word >> c.srcShift[ch]) << (32 - c.srcBits[ch])) >> 24);
  }
  Sample Pixel(const Rows& r, int32_t j) const {
    const uint32_t w = LoadWord<kBytes>(r.up[0] + cols.a[0][j]);
    Sample s{Channel(w, 0), Channel(w, 1), Channel(w, 2), 0, 0};
    if (kBytes == 4 && c.dstSpareByte >= 0)
      s.sameByte = static_cast<int32_t>((w >> (8 * c.dstSpareByte)) & 255);
    if (kBytes == 4 && c.srcSpareShift >= 0)
      s.spare = static_cast<int32_t>((w >> c.srcSpareShift) & 255);
    if (kBilinear) {
      const uint32_t w2 = LoadWord<kBytes>(r.up[0] + cols.b[0][j]);
      const uint32_t w3 = LoadWord<kBytes>(r.lo[0] + cols.a[0][j]);
      const uint32_t w4 = LoadWord<kBytes>(r.lo[0] + cols.b[0][j]);
      const int32_t wx = cols.wx[j], wy = r.wy;
      s.c0 = Blend(s.c0, Channel(w2, 0), Channel(w3, 0), Channel(w4, 0), wx, wy);
      s.c1 = Blend(s.c1, Channel(w2, 1), Channel(w3, 1), Channel(w4, 1), wx, wy);
      s.c2 = Blend(s.c2, Channel(w2, 2), Channel(w3, 2), Channel(w4, 2), wx, wy);
    }
    return s;
  }
};

// Palette indexes, the leftmost pixel in the most significant bits; entries blue, green, red.
template <int kBits, bool kBilinear>
struct PaletteSource {
  const ConvertContext& c;
  const Columns& cols;
  const uint8_t* Entry(const uint8_t* row, int32_t i) const {
    constexpr int32_t kPerByte = 8 / kBits;
    const int32_t index =
        (row[i / kPerByte] >> ((kPerByte - i % kPerByte - 1) * kBits)) & ((1 << kBits) - 1);
    return c.srcPixel.palette + 4 * index;
  }
  Sample Pixel(const Rows& r, int32_t j) const {
    const uint8_t* e = Entry(r.up[0], cols.a[0][j]);
    Sample s{e[2], e[1], e[0], 0, 0};
    if (kBilinear) {
      const uint8_t* e2 = Entry(r.up[0], cols.b[0][j]);
      const uint8_t* e3 = Entry(r.lo[0], cols.a[0][j]);
      const uint8_t* e4 = Entry(r.lo[0], cols.b[0][j]);
      const int32_t wx = cols.wx[j], wy = r.wy;
      s.c0 = Blend(e[2], e2[2], e3[2], e4[2], wx, wy);
      s.c1 = Blend(e[1], e2[1], e3[1], e4[1], wx, wy);
      s.c2 = Blend(e[0], e2[0], e3[0], e4[0], wx, wy);
    }
    return s;
  }
};

// RGB sources seen as YUV through the RGB-to-YUV table.
template <class Rgb>
struct RgbAsYuv {
  Rgb rgb;
  const RgbToYuvTable& t;
  int32_t Luma(const Rows& r, int32_t j) const {
    const Sample s = rgb.Pixel(r, j);
    return ((t.t[0][s.c0] + t.t[1][s.c1] + t.t[2][s.c2]) >> 16) & 255;
  }
  void Chroma(const Rows& r, int32_t j, int32_t* u, int32_t* v) const {
    const Sample s = rgb.Pixel(r, j);
    *u = ((t.t[3][s.c0] + t.t[4][s.c1] + t.t[5][s.c2]) >> 16) & 255;
    *v = ((t.t[5][s.c0] + t.t[6][s.c1] + t.t[7][s.c2]) >> 16) & 255;
  }
};

// Walk into a YUV or grey destination: luma for every column, chroma only where it stays.
template <class Source, bool kTone>
void WalkToYuv(const ConvertContext& c, const Geometry& g, const Columns& cols, const Source& src) {
  const bool grey = c.dstLayout.cls == kClassGrey;
  const uint8_t* lumaMap = g.lumaMap;
  const uint8_t* chromaMap = g.chromaMap;
  // Interpolated luma blends each source row horizontally once, however many destination rows
  // read it; the values are those of the two-dimensional blend.
  const uint8_t* cached[2] = {nullptr, nullptr};
  int32_t older = 0;
  // Luma written left to right, one byte apart.
  bool contiguous = true;
  for (int32_t j = cols.first + 1; j < cols.end && contiguous; ++j) {
    contiguous = cols.across[0][j] == cols.across[0][j - 1] + 1;
  }
  const auto blended = [&](const uint8_t* row, int32_t keep) {
    for (int32_t k = 0; k < 2; ++k) {
      if (cached[k] == row) return k;
    }
    const int32_t slot = older == keep ? 1 - older : older;
    older = 1 - slot;
    if constexpr (requires { Source::kInterpolatesLuma; }) src.Horizontal(row, cols.line[slot]);
    cached[slot] = row;
    return slot;
  };
  for (int32_t y = g.rect.top; y < g.rect.bottom; ++y) {
    const Rows& rows = g.rows[y - g.rect.top];
    uint8_t* d0 = rows.dst[0];
    const ptrdiff_t* across0 = cols.across[0];
    bool done = false;
    if constexpr (requires { Source::kInterpolatesLuma; }) {
      if constexpr (Source::kInterpolatesLuma) {
        const int32_t upper = blended(rows.up[0], -1);
        const int32_t lower = rows.lo[0] == rows.up[0] ? upper : blended(rows.lo[0], upper);
        const uint8_t* t = cols.line[upper];
        const uint8_t* u = cols.line[lower];
        const int32_t wy = rows.wy;
        if (!kTone && contiguous) {
          BlendRows(t + cols.first, u + cols.first, wy, cols.end - cols.first,
                    d0 + across0[cols.first], cols.groups != nullptr);
        } else {
          for (int32_t j = cols.first; j < cols.end; ++j) {
            const int32_t v = Lerp(t[j], u[j], wy) & 255;
            d0[across0[j]] = static_cast<uint8_t>(kTone ? lumaMap[v] : v);
          }
        }
        done = true;
      }
    }
    for (int32_t j = done ? cols.end : cols.first; j < cols.end; ++j) {
      const int32_t v = src.Luma(rows, j);
      d0[across0[j]] = static_cast<uint8_t>(kTone ? lumaMap[v] : v);
    }
    if (grey || !rows.chromaRow) continue;
    for (int32_t k = 0; k < cols.chromaCount; ++k) {
      const int32_t j = cols.chroma[k], jv = cols.chromaV[k];
      // Where U and V are read: which row of the pair or block, and which column.
      const Rows* rowU = rows.chromaFrom;
      const Rows* rowV = rows.chromaFrom;
      if (g.splitRows && rows.pairOther != nullptr) {
        const Rows* even = rows.oddX ? rows.pairOther : &rows;
        const Rows* odd = rows.oddX ? &rows : rows.pairOther;
        const bool exchange = g.alternatePairs && cols.odd[j] != 0;
        rowU = exchange ? odd : even;
        rowV = exchange ? even : odd;
      }
      if (g.crossedQuads) {
        const int32_t at = y - g.rect.top, quad = at & ~3, last = g.rowCount - 1;
        const int32_t first = quad + ((at & 2) != 0 ? 0 : 1), third = first + 2;
        rowU = &g.rows[first < last ? first : last];
        rowV = &g.rows[third < last ? third : last];
      }
      int32_t readU = j, readV = jv;
      if (g.firstColumnOnBlockStart && rows.blockStart) readU = readV = cols.chromaFirst[k];
      readU -= readU % g.chromaBlockColumns;
      readV -= readV % g.chromaBlockColumns;
      int32_t u, v, unused;
      src.Chroma(*rowU, readU, &u, &v);
      if (readV != readU || rowV != rowU) src.Chroma(*rowV, readV, &unused, &v);
      rows.dst[1][cols.across[1][j]] = static_cast<uint8_t>(kTone ? chromaMap[u] : u);
      rows.dst[2][cols.across[2][jv]] = static_cast<uint8_t>(kTone ? chromaMap[v] : v);
    }
  }
}

// Error diffusion of the bits that the reduction to the destination's widths drops.
struct Dither {
  int32_t mask[3];
  int32_t carry[3];
};

// Walk into an RGB destination. YUV sources go through the YUV-to-RGB table, RGB sources pass
// their channels on.
// How an RGB destination's channels are made.
enum class RgbMode { kPass, kPassDither, kYuvWide, kYuvNarrow, kYuvDither };

template <RgbMode kMode>
inline void YuvToRgb(const YuvToRgbTable& t, const Sample& s, Dither* dither, int32_t v[3]) {
  if (kMode == RgbMode::kYuvNarrow) {
    const int32_t luma = t.luma[s.c0];
    v[0] = ((luma + t.red32[s.c2]) >> 20) - t.bias[0];
    v[1] = ((luma + t.greenU32[s.c1] + t.greenV32[s.c2]) >> 20) - t.bias[1];
    v[2] = ((luma + t.blue32[s.c1]) >> 20) - t.bias[2];
  } else {
    const int64_t luma = t.luma[s.c0];
    v[0] = static_cast<int32_t>(((luma + t.red[s.c2]) >> 20) - t.bias[0]);
    v[1] = static_cast<int32_t>(
        ((luma + (static_cast<int64_t>(t.greenU[s.c1] + t.greenV[s.c2]) << 16)) >> 20) - t.bias[1]);
    v[2] = static_cast<int32_t>(((luma + t.blue[s.c1]) >> 20) - t.bias[2]);
  }
  if (kMode == RgbMode::kYuvDither) {
    for (int k = 0; k < 3; ++k) {
      dither->carry[k] += v[k];
      v[k] = dither->carry[k];
      dither->carry[k] &= dither->mask[k];
    }
  }
}

// Walk into an RGB destination. YUV sources go through the YUV-to-RGB table, RGB sources pass
// their channels on.
template <class Source, int kBytes, RgbMode kMode>
void WalkToRgb(const ConvertContext& c, const Geometry& g, const Columns& cols, const Source& src) {
  Dither dither{};
  for (int ch = 0; ch < 3; ++ch) {
    dither.mask[ch] = (1 << (8 - c.dstBits[ch])) - 1;
    dither.carry[ch] = dither.mask[ch] >> 1;
  }
  const int32_t spareByte = kBytes == 4 ? c.dstSpareByte : -1;
  const bool spareFromSource =
      c.srcPixel.cls == kClassRgb && c.srcPixel.palette == nullptr && c.srcPixel.depth == 32;
  const int32_t spareShift = spareByte >= 0 ? 8 * spareByte : 0;
  const uint32_t spareAlpha = spareByte >= 0 ? static_cast<uint32_t>(c.alpha) << spareShift : 0;
  const YuvToRgbTable* table = c.yuvToRgb;
  const int32_t drop[3] = {8 - c.dstBits[0], 8 - c.dstBits[1], 8 - c.dstBits[2]};
  const int32_t shift[3] = {c.dstShift[0], c.dstShift[1], c.dstShift[2]};
  const ptrdiff_t* across = cols.across[0];
  // One pixel; block walks take the chroma of the block's first pixel for all four.
  const auto put = [&](const Rows& rows, int32_t j, const Rows& chromaRow, int32_t chromaColumn) {
    uint8_t* d = rows.dst[0];
    Sample s = src.Pixel(rows, j);
    if constexpr (requires(int32_t * u) { src.Chroma(rows, j, u, u); }) {
      if (&chromaRow != &rows || chromaColumn != j)
        src.Chroma(chromaRow, chromaColumn, &s.c1, &s.c2);
    }
    int32_t ch[3];
    uint32_t spare;
    if (kMode == RgbMode::kPassDither) {
      const int32_t v[3] = {s.c0, s.c1, s.c2};
      for (int k = 0; k < 3; ++k) {
        dither.carry[k] += v[k];
        ch[k] = Clamp255(dither.carry[k]) >> drop[k];
        dither.carry[k] &= dither.mask[k];
      }
      spare = 0;
    } else if (kMode != RgbMode::kPass) {
      int32_t v[3];
      YuvToRgb<kMode>(*table, s, &dither, v);
      for (int k = 0; k < 3; ++k) ch[k] = Clamp255(v[k]) >> drop[k];
      spare = spareAlpha;
    } else {
      ch[0] = s.c0 >> drop[0];
      ch[1] = s.c1 >> drop[1];
      ch[2] = s.c2 >> drop[2];
      spare = 0;
      if (spareByte >= 0) {
        switch (g.spare) {
          case WalkOptions::Spare::kSource:
            spare = spareFromSource ? static_cast<uint32_t>(s.spare) << spareShift : 0;
            break;
          case WalkOptions::Spare::kAlpha:
            spare = spareAlpha;
            break;
          case WalkOptions::Spare::kKeep:
            spare = static_cast<uint32_t>(d[across[j] + spareByte]) << spareShift;
            break;
          case WalkOptions::Spare::kSameByte:
            spare = static_cast<uint32_t>(s.sameByte) << spareShift;
            break;
        }
      }
    }
    // The spare byte is free of every channel, so it can join the packed value.
    const uint32_t value = (static_cast<uint32_t>(ch[0]) << shift[0]) |
                           (static_cast<uint32_t>(ch[1]) << shift[1]) |
                           (static_cast<uint32_t>(ch[2]) << shift[2]) | spare;
    uint8_t* p = d + across[j];
    p[0] = static_cast<uint8_t>(value);
    if (kBytes > 1) p[1] = static_cast<uint8_t>(value >> 8);
    if (kBytes > 2) p[2] = static_cast<uint8_t>(value >> 16);
    if (kBytes > 3) p[3] = static_cast<uint8_t>(value >> 24);
  };
  if (g.blocks == BlockOrder::kNone) {
    for (int32_t y = g.rect.top; y < g.rect.bottom; ++y) {
      const Rows& rows = g.rows[y - g.rect.top];
      for (int32_t j = cols.first; j < cols.end; ++j) put(rows, j, rows, j);
    }
    return;
  }
  // 2 x 2 blocks, dither chained through the block's pixels in the kernel's order.
  for (int32_t y = g.rect.top; y < g.rect.bottom; y += 2) {
    const Rows& upper = g.rows[y - g.rect.top];
    const bool twoRows = y + 1 < g.rect.bottom;
    const Rows& lower = twoRows ? g.rows[y + 1 - g.rect.top] : upper;
    const Rows& chroma = g.blockChromaFromSecondRow ? lower : upper;
    for (int32_t j = cols.first; j < cols.end; j += 2) {
      const bool twoColumns = j + 1 < cols.end;
      if (g.blocks == BlockOrder::kRowsFirst) {
        put(upper, j, chroma, j);
        if (twoColumns) put(upper, j + 1, chroma, j);
        if (twoRows) put(lower, j, chroma, j);
        if (twoRows && twoColumns) put(lower, j + 1, chroma, j);
      } else {
        put(upper, j, chroma, j);
        if (twoRows) put(lower, j, chroma, j);
        if (twoColumns) put(upper, j + 1, chroma, j);
        if (twoRows && twoColumns) put(lower, j + 1, chroma, j);
      }
    }
  }
}

// Equal palette ids: indexes are moved, never blended.
template <int kBits>
void WalkIndexes(const ConvertContext& c, const Geometry& g, const Columns& cols) {
  constexpr int32_t kPerByte = 8 / kBits;
  constexpr int32_t kMask = (1 << kBits) - 1;
  const bool destX = !c.swapXY;
  for (int32_t y = g.rect.top; y < g.rect.bottom; ++y) {
    const Rows& rows = g.rows[y - g.rect.top];
    // Destination row and column of this walk row and of each column.
    const int32_t walkDst = destX ? FlipY(c, y) : MirrorX(c, y);
    for (int32_t j = cols.first; j < cols.end; ++j) {
      const int32_t i = cols.a[0][j];
      const int32_t index =
          (rows.up[0][i / kPerByte] >> ((kPerByte - i % kPerByte - 1) * kBits)) & kMask;
      const int32_t x = g.rect.left + j;
      const int32_t X = destX ? MirrorX(c, x) : walkDst;
      const int32_t Y = destX ? walkDst : FlipY(c, x);
      uint8_t* p =
          c.dstLayout.base[0] + static_cast<ptrdiff_t>(Y) * c.dstLayout.pitch[0] + X / kPerByte;
      const int32_t at = (kPerByte - X % kPerByte - 1) * kBits;
      *p = static_cast<uint8_t>((*p & ~(kMask << at)) | (index << at));
    }
  }
}

template <class Source>
void ToYuv(const ConvertContext& c, const Geometry& g, const Columns& cols, const Source& src) {
  if (g.lumaMap != nullptr) {
    WalkToYuv<Source, true>(c, g, cols, src);
  } else {
    WalkToYuv<Source, false>(c, g, cols, src);
  }
}

template <class Source, RgbMode kMode>
void ToRgbBytes(const ConvertContext& c, const Geometry& g, const Columns& cols,
                const Source& src) {
  switch (c.dstLayout.step[0]) {
    case 2:
      WalkToRgb<Source, 2, kMode>(c, g, cols, src);
      break;
    case 3:
      WalkToRgb<Source, 3, kMode>(c, g, cols, src);
      break;
    case 4:
      WalkToRgb<Source, 4, kMode>(c, g, cols, src);
      break;
    default:
      WalkToRgb<Source, 1, kMode>(c, g, cols, src);
      break;
  }
}

template <class Source, bool kFromYuv>
void ToRgb(const ConvertContext& c, const Geometry& g, const Columns& cols, const Source& src) {
  if (!kFromYuv) {
    if (g.rgbDither) {
      ToRgbBytes<Source, RgbMode::kPassDither>(c, g, cols, src);
    } else {
      ToRgbBytes<Source, RgbMode::kPass>(c, g, cols, src);
    }
  } else if (g.dither) {
    ToRgbBytes<Source, RgbMode::kYuvDither>(c, g, cols, src);
  } else if (c.yuvToRgb->narrow) {
    ToRgbBytes<Source, RgbMode::kYuvNarrow>(c, g, cols, src);
  } else {
    ToRgbBytes<Source, RgbMode::kYuvWide>(c, g, cols, src);
  }
}

template <class Rgb>
void FromRgb(const ConvertContext& c, const Geometry& g, const Columns& cols, const Rgb& rgb) {
  if (c.convClass == ConvClass::kRgbToYuv) {
    ToYuv(c, g, cols, RgbAsYuv<Rgb>{rgb, *c.rgbToYuv});
  } else {
    ToRgb<Rgb, false>(c, g, cols, rgb);
  }
}

template <bool kBilinear>
void FromRgbSource(const ConvertContext& c, const Geometry& g, const Columns& cols) {
  if (c.srcPixel.palette != nullptr) {
    switch (c.srcPixel.depth) {
      case 1:
        FromRgb(c, g, cols, PaletteSource<1, kBilinear>{c, cols});
        break;
      case 4:
        FromRgb(c, g, cols, PaletteSource<4, kBilinear>{c, cols});
        break;
      default:
        FromRgb(c, g, cols, PaletteSource<8, kBilinear>{c, cols});
        break;
    }
    return;
  }
  switch (c.srcLayout.step[0]) {
    case 2:
      FromRgb(c, g, cols, RgbSource<2, kBilinear>{c, cols});
      break;
    case 3:
      FromRgb(c, g, cols, RgbSource<3, kBilinear>{c, cols});
      break;
    default:
      FromRgb(c, g, cols, RgbSource<4, kBilinear>{c, cols});
      break;
  }
}

template <bool kBilinear, bool kGrey>
void FromYuvSource(const ConvertContext& c, const Geometry& g, const Columns& cols) {
  const YuvSource<kBilinear, kGrey> src{c, cols};
  if (c.convClass == ConvClass::kYuvToRgb) {
    ToRgb<YuvSource<kBilinear, kGrey>, true>(c, g, cols, src);
  } else {
    ToYuv(c, g, cols, src);
  }
}

void Walk(const ConvertContext& c, const Geometry& g, const Columns& cols) {
  if (c.convClass == ConvClass::kIndexToIndex) {
    switch (c.srcPixel.depth) {
      case 1:
        WalkIndexes<1>(c, g, cols);
        break;
      case 4:
        WalkIndexes<4>(c, g, cols);
        break;
      default:
        WalkIndexes<8>(c, g, cols);
        break;
    }
    return;
  }
  const bool grey = c.srcLayout.cls == kClassGrey;
  if (c.srcLayout.cls == kClassRgb) {
    if (g.interpolate) {
      FromRgbSource<true>(c, g, cols);
    } else {
      FromRgbSource<false>(c, g, cols);
    }
  } else if (g.interpolate) {
    grey ? FromYuvSource<true, true>(c, g, cols) : FromYuvSource<true, false>(c, g, cols);
  } else {
    grey ? FromYuvSource<false, true>(c, g, cols) : FromYuvSource<false, false>(c, g, cols);
  }
}

}  // namespace

MRECT SourceAligned(const ConvertContext& c, const MRECT& d) {
  MRECT r = d;
  if (c.flip) {
    r.top = c.dstArea.top + c.dstArea.bottom - d.bottom;
    r.bottom = c.dstArea.top + c.dstArea.bottom - d.top;
  }
  if (c.mirror) {
    r.left = c.dstArea.left + c.dstArea.right - d.right;
    r.right = c.dstArea.left + c.dstArea.right - d.left;
  }
  if (c.swapXY) r = MRECT{r.top, r.left, r.bottom, r.right};
  return r;
}

int32_t ANY_ANY_C_SLOW(const ConvertContext& c, const MRECT& dstRect, const WalkOptions& options) {
  const MRECT rect = SourceAligned(c, dstRect);
  const int32_t n = rect.right - rect.left;
  const int32_t rowCount = rect.bottom - rect.top;
  if (n <= 0 || rowCount <= 0) return kOk;

  // One block: per column four offsets of 3 channels, weight, cell, chroma list; per row.
  const uint32_t columnBytes = 3 * sizeof(ptrdiff_t) + 12 * sizeof(int32_t) + 2;
  const uint64_t bytes = uint64_t{columnBytes} * n + uint64_t{sizeof(Rows)} * rowCount;
  if (bytes > 0x7FFFFFFF) return kNoMemory;
  void* block = MMemAlloc(nullptr, static_cast<uint32_t>(bytes));
  if (block == nullptr) return kNoMemory;
  Rows* rows = static_cast<Rows*>(block);
  Columns cols;
  cols.count = n;
  ptrdiff_t* offsets = reinterpret_cast<ptrdiff_t*>(rows + rowCount);
  for (int ch = 0; ch < 3; ++ch) cols.across[ch] = offsets + ch * n;
  int32_t* words = reinterpret_cast<int32_t*>(offsets + 3 * n);
  for (int ch = 0; ch < 3; ++ch) {
    cols.a[ch] = words + ch * n;
    cols.b[ch] = words + (3 + ch) * n;
  }
  cols.wx = words + 6 * n;
  cols.cell = words + 7 * n;
  cols.chroma = words + 8 * n;
  cols.chromaV = words + 9 * n;
  cols.odd = words + 10 * n;
  cols.chromaFirst = words + 11 * n;
  cols.line[0] = reinterpret_cast<uint8_t*>(words + 12 * n);
  cols.line[1] = cols.line[0] + n;
  FillColumns(c, rect, &cols);
  // Interpolated luma of a YUV source blends eight columns at a time.
  cols.groups = nullptr;
  void* groups = nullptr;
  const bool yuvLuma = c.srcLayout.cls != kClassRgb && c.convClass != ConvClass::kIndexToIndex;
  if ((c.bilinear || options.interpolateNearest) && yuvLuma && !c.plainLoops && n >= 8) {
    groups = MMemAlloc(nullptr, static_cast<uint32_t>((n / 8) * sizeof(BlendGroup) + 16));
    if (groups == nullptr) {
      MMemFree(nullptr, block);
      return kNoMemory;
    }
    uint8_t* aligned = static_cast<uint8_t*>(groups);
    aligned += (16 - (reinterpret_cast<uintptr_t>(aligned) & 15)) & 15;
    cols.groups = reinterpret_cast<BlendGroup*>(aligned);
    FillBlendGroups(cols);
  }

  Geometry g;
  g.rect = rect;
  g.rowBase = (int64_t{rect.top} - c.dstOriginY) * c.stepY + (int64_t{c.srcOriginY} << 16);
  if (c.bilinear && !options.rowsNotCentred) g.rowBase += (c.stepY - c.stepY / 2) - 0x8000;
  for (int32_t y = rect.top; y < rect.bottom; ++y)
    FillRow(c, rect, g.rowBase, y, options.firstChromaRow, &rows[y - rect.top]);
  if (options.chromaFromPairEnd) {
    // Both rows of a pair take their chroma from the pair's second row.
    for (int32_t k = 0; k + 1 < rowCount; k += 2) {
      for (int ch = 1; ch < 3; ++ch) rows[k].up[ch] = rows[k + 1].up[ch];
    }
  }
  for (int32_t k = 0; k < rowCount; ++k) {
    Rows& row = rows[k];
    if (options.chromaFromBlockStart) row.chromaFrom = &rows[k & ~1];
    if (k > 0 && rows[k - 1].cell == row.cell) {
      row.pairOther = &rows[k - 1];
    } else if (k + 1 < rowCount && rows[k + 1].cell == row.cell) {
      row.pairOther = &rows[k + 1];
    }
  }
  g.rows = rows;
  g.splitRows = options.splitPairs && c.swapXY;
  g.alternatePairs = options.alternatePairs;
  g.firstColumnOnBlockStart = options.firstColumnOnBlockStart;
  g.chromaBlockColumns = options.chromaBlockColumns < 1 ? 1 : options.chromaBlockColumns;
  g.crossedQuads = options.crossedQuads && c.swapXY;
  g.rowCount = rowCount;
  g.dither = options.dither && c.dither != 0;
  g.interpolate = c.bilinear || options.interpolateNearest;
  g.spare = options.spare;
  g.blocks = options.blocks;
  g.blockChromaFromSecondRow = options.blockChromaFromSecondRow;
  g.rgbDither = options.rgbDither && c.dither != 0;
  const bool tone = options.tone && c.tone != nullptr;
  g.lumaMap = tone ? c.tone->luma : nullptr;
  g.chromaMap = tone ? c.tone->chroma : nullptr;

  // Rotated rectangles go in strips of 32 (or 64) destination rows, which are columns here;
  // dithering starts afresh in each strip.
  const bool chroma = c.dstLayout.cls != kClassRgb && c.dstLayout.cls != kClassGrey;
  const bool split = options.splitPairs && !c.swapXY;
  const int32_t stripColumns = !c.swapXY ? n : c.param.mode == 4 ? 64 : 32;
  // Strips follow the destination's rows from the top, which a flip reverses in these axes.
  int32_t first = 0;
  while (first < n) {
    int32_t end = first + stripColumns;
    if (n - first <= stripColumns) end = n;
    if (c.swapXY && c.flip) {
      SelectStrip(&cols, n - end, n - first, chroma, options.firstChromaColumn, split);
    } else {
      SelectStrip(&cols, first, end, chroma, options.firstChromaColumn, split);
    }
    Walk(c, g, cols);
    first = end;
  }
  MMemFree(nullptr, groups);
  MMemFree(nullptr, block);
  return kOk;
}

}  // namespace portrix::mpp
