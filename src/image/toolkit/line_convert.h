// Row-by-row conversion between single-plane old colour ids: the context that one pair of ids
// needs (converter, palette, transparency, background and alpha settings) and its setters.
#pragma once

#include <cstdint>

namespace portrix {

struct MD_CONVERT_CTX;

// (source row, destination row, width in pixels, context)
using LineConverter = void (*)(const uint8_t* src, uint8_t* dst, int32_t width,
                               const MD_CONVERT_CTX* ctx);
// (colour row, mask row, destination row, width, context)
using IconConverter = void (*)(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t width,
                               const MD_CONVERT_CTX* ctx);

struct MD_CONVERT_CTX {
  uint32_t dwKey;  // source old id x 65536 + destination old id
  uint32_t dwSrcBits;
  uint32_t dwDstBits;
  uint8_t* pSrcPalette;  // 2^dwSrcBits entries of blue, green, red, alpha
  uint8_t* pDstPalette;
  uint32_t dwDstPaletteCount;
  LineConverter fnConvert;
  IconConverter fnConvertICO;
  uint32_t bSwapRB;
  uint8_t byTransColor;  // 255: an alpha byte is opacity; else transparency
  uint32_t bTransparent;
  uint32_t bTransColorPng;
  uint32_t bSupportTransparency;
  uint32_t dwTransColorGif;
  uint8_t byBackGroundColor[4];
  uint32_t bBackGroundColor;
  uint32_t bTransColorGif;
  uint32_t bICOTransColor;
  uint32_t bAlpha;
  uint32_t dwAlpha;
};

inline constexpr uint32_t ConversionKey(uint32_t src, uint32_t dst) { return src * 65536 + dst; }

// 0 with a context holding the key's plain converter; 3 unsupported key; 4 no memory.
uint32_t MdInitConvert(uint32_t key, MD_CONVERT_CTX** out);
void MdUninitConvert(MD_CONVERT_CTX* ctx);
// Fill mode 1 switches to the converter that leaves pixels of empty source pixels alone.
// 0; 2 for another mode or no key; 3 when the key has none.
uint32_t MdSetFillMode(MD_CONVERT_CTX* ctx, uint32_t mode);
void MdSetbICOTransColor(MD_CONVERT_CTX* ctx, uint32_t flag);
// Builds the source palette from the transparency settings in force: 0, or 4.
uint32_t MdSetPallette(MD_CONVERT_CTX* ctx, const uint8_t* srcPalette, const uint8_t* dstPalette);
uint32_t MdGetPalette(MD_CONVERT_CTX* ctx, uint8_t** palette, uint32_t* count);
void MdSetTransColor(MD_CONVERT_CTX* ctx, uint8_t value);
void MdSetbTransColorGif(MD_CONVERT_CTX* ctx, uint32_t flag);
void MdSetbTransColorPng(MD_CONVERT_CTX* ctx, uint32_t flag);
void MdSetdwTransColorGif(MD_CONVERT_CTX* ctx, uint32_t index);
void MdSetbSupportTransparency(MD_CONVERT_CTX* ctx, uint32_t flag);
void MdSetBackGroundColor(MD_CONVERT_CTX* ctx, uint32_t colour);
void MdSetAlpha(MD_CONVERT_CTX* ctx, uint32_t flag, uint32_t value);
void MdConvertLine(const uint8_t* src, uint8_t* dst, int32_t width, const MD_CONVERT_CTX* ctx);
void MdConvertLine_ICO(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t width,
                       const MD_CONVERT_CTX* ctx);
// One row with a temporary context: 0, or 3 for an unsupported key.
uint32_t MdConvertRGB(const uint8_t* src, uint8_t* dst, uint32_t srcId, uint32_t dstId,
                      int32_t width);

}  // namespace portrix
