// Row-by-row conversion between single-plane old colour ids: the context that one pair of ids
// needs (converter, palette, transparency, background and alpha settings). The calls are the
// exported ones of portrix/colour_converter.h.
#pragma once

#include <cstdint>

#include "portrix/colour_converter.h"

namespace portrix {

using LineConverter = void (*)(const uint8_t* src, uint8_t* dst, int32_t width,
                               const MD_CONVERT_CTX* ctx);
using IconConverter = void (*)(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t width,
                               const MD_CONVERT_CTX* ctx);

inline constexpr uint32_t ConversionKey(uint32_t src, uint32_t dst) {
  return MD_CONVERT_KEY(src, dst);
}

}  // namespace portrix

struct MD_CONVERT_CTX {
  uint32_t dwKey;  // source old id x 65536 + destination old id
  uint32_t dwSrcBits;
  uint32_t dwDstBits;
  uint8_t* pSrcPalette;  // 2^dwSrcBits entries of blue, green, red, alpha
  uint8_t* pDstPalette;
  uint32_t dwDstPaletteCount;
  portrix::LineConverter fnConvert;
  portrix::IconConverter fnConvertICO;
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
