// The line converters: one template over a pixel reader for the source id and a pixel writer
// for the destination id, instantiated for every supported key, in plain, mask and icon forms.
#include "image/toolkit/line_convert.h"

#include <cstdint>

#include "portrix/bitmap.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

enum class Form { kPlain, kMask, kIcon };

struct Pixel {
  int32_t r, g, b, a;
  bool empty;    // counts as empty in fill mode
  bool hasGrey;  // grey level known from the source itself
  int32_t grey;
};

constexpr bool IsPalette(uint32_t id) { return id >= 22 && id <= 25; }
constexpr bool IsGreySource(uint32_t id) { return (id >= 26 && id <= 30) || id == 18; }
constexpr bool Is32(uint32_t id) { return id >= 34 && id <= 37; }
constexpr uint32_t BitsOf(uint32_t id) {
  return id == 22 || id == 26 ? 1 : id == 23 || id == 27 ? 2 : id == 24 || id == 28 ? 4 : 8;
}

// Built-in palettes of the 1- and 2-bit converters, blue, green, red, alpha.
constexpr uint8_t kPalette1[8] = {0, 0, 0, 0, 255, 255, 255, 255};
constexpr uint8_t kPalette2[16] = {0,   0,   0,   0,   64,  64,  64,  64,
                                   128, 128, 128, 128, 192, 192, 192, 192};
constexpr uint8_t kGrey2[4] = {0, 85, 170, 255};

// The alpha byte a palette source writes for an entry alpha.
int32_t PaletteAlpha(int32_t a, const MD_CONVERT_CTX* ctx) {
  if (ctx->bAlpha && ctx->dwAlpha == 0) return ctx->bTransparent ? 255 - a : 0;
  return ctx->bTransparent ? a : 255;
}

// Blends a colour byte onto white by alpha a: opacity when byTransColor is 255, else
// transparency.
int32_t BlendOntoWhite(int32_t c, int32_t a, uint8_t mode) {
  if (mode == 255) {
    if (a == 255) return c;
    if (a == 0) return 255;
    return static_cast<uint8_t>((((c - 255) * a) >> 8) - 1);
  }
  if (a == 0) return c;
  if (a == 255) return 255;
  return c + (((255 - c) * a) >> 8);
}

uint32_t IndexAt(const uint8_t* row, int32_t i, uint32_t bits) {
  switch (bits) {
    case 1:
      return (row[i >> 3] >> (7 - (i & 7))) & 1;
    case 2:
      return (row[i >> 2] >> (6 - 2 * (i & 3))) & 3;
    case 4:
      return (row[i >> 1] >> (i & 1 ? 0 : 4)) & 15;
    default:
      return row[i];
  }
}

template <uint32_t S>
Pixel Read(const uint8_t* row, int32_t i, const MD_CONVERT_CTX* ctx) {
  Pixel p{0, 0, 0, 255, false, false, 0};
  if constexpr (S == 1 || S == 2) {
    const uint8_t* s = row + 3 * i;
    p.r = S == 1 ? s[0] : s[2];
    p.g = s[1];
    p.b = S == 1 ? s[2] : s[0];
    p.empty = s[0] == 0 && s[1] == 0 && s[2] == 0;
  } else if constexpr (S == 5 || S == 6 || (S >= 31 && S <= 33)) {
    const uint32_t w = row[2 * i] | (uint32_t{row[2 * i + 1]} << 8);
    if constexpr (S == 5 || S == 6) {
      const int32_t high = (w >> 11) << 3, mid = ((w >> 5) & 63) << 2, low = (w & 31) << 3;
      p.r = S == 5 ? high : low;
      p.g = mid;
      p.b = S == 5 ? low : high;
      // Bits 0-4 weigh 76 and bits 11-15 weigh 30 for both layouts.
      p.hasGrey = true;
      p.grey = S == 5 ? (76 * low + 150 * mid + 30 * high) >> 8
                      : (76 * high + 150 * mid + 30 * low) >> 8;
    } else if constexpr (S == 31 || S == 32) {
      const int32_t high = ((w >> 10) & 31) << 3, mid = ((w >> 5) & 31) << 3, low = (w & 31) << 3;
      p.r = S == 32 ? high : low;
      p.g = mid;
      p.b = S == 32 ? low : high;
    } else {
      p.b = ((w >> 8) & 15) << 4;
      p.g = ((w >> 4) & 15) << 4;
      p.r = (w & 15) << 4;
    }
  } else if constexpr (IsPalette(S)) {
    constexpr uint32_t bits = BitsOf(S);
    const uint32_t index = IndexAt(row, i, bits);
    const uint8_t* palette = ctx->pSrcPalette;
    if (!palette) palette = bits == 1 ? kPalette1 : bits == 2 ? kPalette2 : nullptr;
    if (palette) {
      const uint8_t* e = palette + 4 * index;
      p.b = e[0];
      p.g = e[1];
      p.r = e[2];
      p.a = e[3];
    } else {
      p.a = 0;  // no palette to index: black
    }
    p.empty = index == 0;
    p.hasGrey = true;
    p.grey = (76 * p.r + 150 * p.g + 29 * p.b) / 255;
  } else if constexpr (IsGreySource(S)) {
    int32_t level;
    if constexpr (S == 26) {
      level = IndexAt(row, i, 1) ? 255 : 0;
    } else if constexpr (S == 27) {
      level = kGrey2[IndexAt(row, i, 2)];
    } else if constexpr (S == 28) {
      level = static_cast<int32_t>(IndexAt(row, i, 4)) << 4;
    } else if constexpr (S == 30) {
      level = row[2 * i];
      p.a = ctx->bTransparent ? row[2 * i + 1] : 255;
    } else {
      level = row[i];
    }
    p.r = p.g = p.b = level;
    p.empty = level == 0;
    p.hasGrey = true;
    p.grey = level;
  } else if constexpr (Is32(S)) {
    const uint8_t* s = row + 4 * i;
    if constexpr (S == 34) p.a = s[0], p.b = s[1], p.g = s[2], p.r = s[3];
    if constexpr (S == 35) p.a = s[0], p.r = s[1], p.g = s[2], p.b = s[3];
    if constexpr (S == 36) p.r = s[0], p.g = s[1], p.b = s[2], p.a = s[3];
    if constexpr (S == 37) p.b = s[0], p.g = s[1], p.r = s[2], p.a = s[3];
    // Empty only when all four bytes are 0: an opaque black pixel is a pixel.
    p.empty = s[0] == 0 && s[1] == 0 && s[2] == 0 && s[3] == 0;
  }
  return p;
}

template <uint32_t S>
int32_t GreyOf(const Pixel& p) {
  if (p.hasGrey) return p.grey;
  return (76 * p.r + 150 * p.g + 30 * p.b) >> 8;
}

template <uint32_t S, uint32_t D, Form F>
void Write(uint8_t* row, int32_t i, Pixel p, const MD_CONVERT_CTX* ctx, int32_t maskAlpha) {
  // Stored pictures rely on these keys exchanging red and blue.
  if constexpr ((S == 33 && (D == 1 || D == 2)) || (S == 34 && D == 37)) {
    const int32_t t = p.r;
    p.r = p.b;
    p.b = t;
  }
  // A 32-bit source blends onto white when the destination cannot keep its alpha.
  if constexpr (Is32(S) && !Is32(D)) {
    if (ctx->bTransparent) {
      const bool white = ctx->byTransColor == 255 ? p.a == 0 : p.a == 255;
      if (white) {
        p.r = p.g = p.b = 255;
      } else {
        p.r = BlendOntoWhite(p.r, p.a, ctx->byTransColor);
        p.g = BlendOntoWhite(p.g, p.a, ctx->byTransColor);
        p.b = BlendOntoWhite(p.b, p.a, ctx->byTransColor);
      }
    }
  }
  if constexpr (D == 1 || D == 2) {
    uint8_t* d = row + 3 * i;
    d[0] = static_cast<uint8_t>(D == 1 ? p.r : p.b);
    d[1] = static_cast<uint8_t>(p.g);
    d[2] = static_cast<uint8_t>(D == 1 ? p.b : p.r);
  } else if constexpr (D == 5 || D == 6) {
    // Widened 5-6-5 sources narrow back to every bit they had.
    const uint32_t w = D == 5 ? ((p.r >> 3) << 11 | (p.g >> 2) << 5 | (p.b >> 3))
                              : ((p.b >> 3) << 11 | (p.g >> 2) << 5 | (p.r >> 3));
    row[2 * i] = static_cast<uint8_t>(w);
    row[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  } else if constexpr (D == 18 || D == 29) {
    row[i] = static_cast<uint8_t>(GreyOf<S>(p));
  } else if constexpr (Is32(D)) {
    uint8_t* d = row + 4 * i;
    int32_t a = 255;
    bool writeAlpha = true;
    if constexpr (IsPalette(S)) {
      if constexpr (F == Form::kMask) {
        a = p.a;
        writeAlpha = ctx->bTransparent != 0;
      } else {
        a = PaletteAlpha(p.a, ctx);
      }
    } else if constexpr (Is32(S) || S == 30) {
      a = p.a;
      if constexpr (S == 30 && F == Form::kMask) writeAlpha = ctx->bTransparent != 0;
    } else if constexpr (IsGreySource(S)) {
      if constexpr (F == Form::kMask) writeAlpha = false;
    }
    if constexpr (F == Form::kIcon) a = maskAlpha, writeAlpha = true;
    int32_t c[4];
    if constexpr (D == 34) c[0] = a, c[1] = p.b, c[2] = p.g, c[3] = p.r;
    if constexpr (D == 35) c[0] = a, c[1] = p.r, c[2] = p.g, c[3] = p.b;
    if constexpr (D == 36) c[0] = p.r, c[1] = p.g, c[2] = p.b, c[3] = a;
    if constexpr (D == 37) c[0] = p.b, c[1] = p.g, c[2] = p.r, c[3] = a;
    constexpr int alphaAt = (D == 34 || D == 35) ? 0 : 3;
    for (int k = 0; k < 4; ++k) {
      if (k == alphaAt && !writeAlpha) continue;
      d[k] = static_cast<uint8_t>(c[k]);
    }
  }
}

template <uint32_t S, uint32_t D, Form F>
void ConvertRow(const uint8_t* src, uint8_t* dst, int32_t width, const MD_CONVERT_CTX* ctx) {
  if constexpr (S == 29 && D == 29) {
    for (int32_t i = 0; i < width; ++i) dst[i] = src[i];
    return;
  }
  for (int32_t i = 0; i < width; ++i) {
    const Pixel p = Read<S>(src, i, ctx);
    if constexpr (F == Form::kMask) {
      if (p.empty) continue;
    }
    Write<S, D, F>(dst, i, p, ctx, 255);
  }
}

template <uint32_t S, uint32_t D>
void ConvertIconRow(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t width,
                    const MD_CONVERT_CTX* ctx) {
  for (int32_t i = 0; i < width; ++i) {
    const bool masked = (mask[i >> 3] >> (7 - (i & 7))) & 1;
    Write<S, D, Form::kIcon>(dst, i, Read<S>(src, i, ctx), ctx, masked ? 0 : 255);
  }
}

struct KeyEntry {
  uint32_t key;
  LineConverter plain;
  LineConverter mask;
  IconConverter icon;
};

template <uint32_t S, uint32_t D, bool M, bool I>
constexpr KeyEntry Entry() {
  return {ConversionKey(S, D), ConvertRow<S, D, Form::kPlain>,
          M ? ConvertRow<S, D, Form::kMask> : nullptr, I ? ConvertIconRow<S, D> : nullptr};
}

// The supported keys; the second flag gives a fill-mode form, the third an icon form.
constexpr KeyEntry kKeys[] = {
    Entry<1, 2, true, false>(),    Entry<2, 1, true, false>(),    Entry<1, 5, true, false>(),
    Entry<1, 6, true, false>(),    Entry<2, 5, true, false>(),    Entry<2, 6, true, false>(),
    Entry<1, 18, false, false>(),  Entry<2, 18, false, false>(),  Entry<1, 29, false, false>(),
    Entry<2, 29, false, false>(),  Entry<1, 34, true, false>(),   Entry<2, 34, true, false>(),
    Entry<1, 36, true, true>(),    Entry<1, 37, true, true>(),    Entry<2, 36, true, true>(),
    Entry<2, 37, true, true>(),    Entry<5, 1, false, false>(),   Entry<5, 2, false, false>(),
    Entry<6, 1, false, false>(),   Entry<6, 2, false, false>(),   Entry<5, 6, false, false>(),
    Entry<6, 5, false, false>(),   Entry<5, 29, false, false>(),  Entry<6, 29, false, false>(),
    Entry<22, 1, true, false>(),   Entry<22, 2, true, false>(),   Entry<22, 5, true, false>(),
    Entry<22, 6, true, false>(),   Entry<22, 36, true, true>(),   Entry<22, 37, true, true>(),
    Entry<23, 1, true, false>(),   Entry<23, 2, true, false>(),   Entry<23, 5, true, false>(),
    Entry<23, 6, true, false>(),   Entry<23, 36, true, true>(),   Entry<23, 37, true, true>(),
    Entry<24, 1, true, false>(),   Entry<24, 2, true, false>(),   Entry<24, 5, true, false>(),
    Entry<24, 6, true, false>(),   Entry<24, 18, false, false>(), Entry<24, 36, true, true>(),
    Entry<24, 37, true, true>(),   Entry<25, 1, true, false>(),   Entry<25, 2, true, false>(),
    Entry<25, 5, true, false>(),   Entry<25, 6, true, false>(),   Entry<25, 18, false, false>(),
    Entry<25, 29, false, false>(), Entry<25, 34, true, false>(),  Entry<25, 35, true, false>(),
    Entry<25, 36, true, true>(),   Entry<25, 37, true, true>(),   Entry<26, 1, true, false>(),
    Entry<26, 2, true, false>(),   Entry<26, 5, true, false>(),   Entry<26, 6, true, false>(),
    Entry<26, 36, true, false>(),  Entry<26, 37, true, false>(),  Entry<27, 1, true, false>(),
    Entry<27, 2, true, false>(),   Entry<27, 5, true, false>(),   Entry<27, 6, true, false>(),
    Entry<27, 36, true, false>(),  Entry<27, 37, true, false>(),  Entry<28, 1, true, false>(),
    Entry<28, 2, true, false>(),   Entry<28, 5, true, false>(),   Entry<28, 6, true, false>(),
    Entry<28, 36, true, false>(),  Entry<28, 37, true, false>(),  Entry<29, 1, true, false>(),
    Entry<29, 2, true, false>(),   Entry<29, 5, true, false>(),   Entry<29, 6, true, false>(),
    Entry<29, 29, false, false>(), Entry<29, 36, true, false>(),  Entry<29, 37, true, false>(),
    Entry<30, 1, true, false>(),   Entry<30, 2, true, false>(),   Entry<30, 5, true, false>(),
    Entry<30, 6, true, false>(),   Entry<30, 36, true, false>(),  Entry<30, 37, true, false>(),
    Entry<31, 1, false, false>(),  Entry<31, 2, false, false>(),  Entry<31, 5, false, false>(),
    Entry<31, 6, false, false>(),  Entry<32, 1, false, false>(),  Entry<32, 2, false, false>(),
    Entry<32, 5, false, false>(),  Entry<32, 6, false, false>(),  Entry<33, 1, false, false>(),
    Entry<33, 2, false, false>(),  Entry<33, 5, false, false>(),  Entry<33, 6, false, false>(),
    Entry<34, 1, true, false>(),   Entry<34, 2, true, false>(),   Entry<34, 5, false, false>(),
    Entry<34, 6, false, false>(),  Entry<34, 37, true, false>(),  Entry<36, 1, true, false>(),
    Entry<36, 2, true, false>(),   Entry<37, 1, true, false>(),   Entry<37, 2, true, false>(),
    Entry<36, 5, true, false>(),   Entry<36, 6, true, false>(),   Entry<37, 5, true, false>(),
    Entry<37, 6, true, false>(),   Entry<36, 37, true, false>(),  Entry<37, 36, true, false>(),
};

const KeyEntry* FindKey(uint32_t key) {
  for (const KeyEntry& e : kKeys) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

uint32_t MdInitConvert(uint32_t key, MD_CONVERT_CTX** out) {
  if (!out) return 2;
  *out = nullptr;
  const KeyEntry* entry = FindKey(key);
  if (!entry) return 3;
  auto* ctx = static_cast<MD_CONVERT_CTX*>(MMemAlloc(nullptr, sizeof(MD_CONVERT_CTX)));
  if (!ctx) return 4;
  *ctx = MD_CONVERT_CTX{};
  ctx->dwKey = key;
  ctx->dwSrcBits = MdUtilsGetColorDepth((key & 0x7FFFFFFF) >> 16);
  ctx->dwDstBits = MdUtilsGetColorDepth(key & 0xFFFF);
  ctx->fnConvert = entry->plain;
  *out = ctx;
  return 0;
}

void MdUninitConvert(MD_CONVERT_CTX* ctx) {
  if (!ctx) return;
  if (ctx->pSrcPalette) MMemFree(nullptr, ctx->pSrcPalette);
  if (ctx->pDstPalette) MMemFree(nullptr, ctx->pDstPalette);
  MMemFree(nullptr, ctx);
}

uint32_t MdSetFillMode(MD_CONVERT_CTX* ctx, uint32_t mode) {
  if (!ctx || mode != 1 || ctx->dwKey == 0) return 2;
  const KeyEntry* entry = FindKey(ctx->dwKey);
  if (!entry || !entry->mask) return 3;
  ctx->fnConvert = entry->mask;
  return 0;
}

void MdSetbICOTransColor(MD_CONVERT_CTX* ctx, uint32_t flag) {
  if (!ctx) return;
  ctx->bICOTransColor = flag;
  const KeyEntry* entry = FindKey(ctx->dwKey);
  if (entry && entry->icon) ctx->fnConvertICO = entry->icon;
}

uint32_t MdSetPallette(MD_CONVERT_CTX* ctx, const uint8_t* srcPalette, const uint8_t* dstPalette) {
  if (!ctx) return 2;
  const uint32_t b = ctx->dwSrcBits;
  if (srcPalette && (b == 1 || b == 2 || b == 4 || b == 8)) {
    if (ctx->pSrcPalette) MMemFree(nullptr, ctx->pSrcPalette);
    const uint32_t entries = 1u << b;
    ctx->pSrcPalette = static_cast<uint8_t*>(MMemAlloc(nullptr, 4 * entries));
    if (!ctx->pSrcPalette) return 4;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* s = srcPalette + 4 * i;
      uint8_t* d = ctx->pSrcPalette + 4 * i;
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3];
      if (ctx->bTransColorPng) {
        if (!ctx->bSupportTransparency) {
          for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((((s[k] - 255) * s[3]) >> 8) - 1);
          d[3] = 255;
        } else if (ctx->bBackGroundColor && s[3] == 0) {
          // As for GIF, only the transparent entries show the background.
          d[0] = ctx->byBackGroundColor[0], d[1] = ctx->byBackGroundColor[1];
          d[2] = ctx->byBackGroundColor[2], d[3] = ctx->byTransColor;
        }
      } else if (ctx->bTransColorGif) {
        if (i != ctx->dwTransColorGif) {
          d[3] = 255;
        } else if (ctx->bBackGroundColor) {
          d[0] = ctx->byBackGroundColor[0], d[1] = ctx->byBackGroundColor[1];
          d[2] = ctx->byBackGroundColor[2], d[3] = ctx->byTransColor;
        } else if (!ctx->bSupportTransparency) {
          d[0] = d[1] = d[2] = d[3] = 255;
        } else {
          d[3] = 0;
        }
      }
    }
  }
  const uint32_t db = ctx->dwDstBits;
  if (dstPalette && (db == 1 || db == 2 || db == 4 || db == 8)) {
    if (ctx->pDstPalette) MMemFree(nullptr, ctx->pDstPalette);
    const uint32_t bytes = 4u << db;
    ctx->pDstPalette = static_cast<uint8_t*>(MMemAlloc(nullptr, bytes));
    if (!ctx->pDstPalette) return 4;
    MMemCpy(ctx->pDstPalette, dstPalette, bytes);
  }
  return 0;
}

uint32_t MdGetPalette(MD_CONVERT_CTX* ctx, uint8_t** palette, uint32_t* count) {
  if (!ctx || !palette || !count) return 2;
  *palette = ctx->pDstPalette;
  *count = ctx->dwDstPaletteCount;
  return 0;
}

void MdSetTransColor(MD_CONVERT_CTX* ctx, uint8_t value) {
  if (ctx) ctx->byTransColor = value;
}
void MdSetbTransColorGif(MD_CONVERT_CTX* ctx, uint32_t flag) {
  if (ctx) ctx->bTransColorGif = ctx->bTransparent = flag;
}
void MdSetbTransColorPng(MD_CONVERT_CTX* ctx, uint32_t flag) {
  if (ctx) ctx->bTransColorPng = ctx->bTransparent = flag;
}
void MdSetdwTransColorGif(MD_CONVERT_CTX* ctx, uint32_t index) {
  if (ctx) ctx->dwTransColorGif = index;
}
void MdSetbSupportTransparency(MD_CONVERT_CTX* ctx, uint32_t flag) {
  if (ctx) ctx->bSupportTransparency = flag;
}
void MdSetBackGroundColor(MD_CONVERT_CTX* ctx, uint32_t colour) {
  if (!ctx) return;
  for (int k = 0; k < 4; ++k) ctx->byBackGroundColor[k] = static_cast<uint8_t>(colour >> (8 * k));
  ctx->bBackGroundColor = 1;
}
void MdSetAlpha(MD_CONVERT_CTX* ctx, uint32_t flag, uint32_t value) {
  if (!ctx) return;
  ctx->bAlpha = flag;
  ctx->dwAlpha = value;
}

void MdConvertLine(const uint8_t* src, uint8_t* dst, int32_t width, const MD_CONVERT_CTX* ctx) {
  if (ctx && ctx->fnConvert) ctx->fnConvert(src, dst, width, ctx);
}

void MdConvertLine_ICO(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t width,
                       const MD_CONVERT_CTX* ctx) {
  if (ctx && ctx->fnConvertICO) ctx->fnConvertICO(src, mask, dst, width, ctx);
}

uint32_t MdConvertRGB(const uint8_t* src, uint8_t* dst, uint32_t srcId, uint32_t dstId,
                      int32_t width) {
  // Without a palette, 4- and 8-bit palette sources have nothing to index.
  if (srcId == 24 || srcId == 25) return 3;
  const KeyEntry* entry = FindKey(ConversionKey(srcId, dstId));
  if (!entry) return 3;
  MD_CONVERT_CTX ctx{};
  ctx.dwKey = entry->key;
  entry->plain(src, dst, width, &ctx);
  return 0;
}
