// The codec sessions' colour converter: rows from one old colour id to another, on the line
// road (single-plane RGB, palette and grey, with palettes and transparency) or the engine road
// (everything else, through a pooled conversion engine handle).
#pragma once

#include <cstdint>

#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/mpp.h"
#include "portrix/toolkit.h"

namespace portrix {

struct MD_CONVERT_CTX;

struct MPIXEL {
  uint32_t colorId;  // old colour id
  uint32_t bits;
  uint32_t masks[3];
  uint32_t reserved[2];
};

struct MCC_HANDLE {
  MPP_HANDLE* hPP;
  MD_CONVERT_CTX* pConvert;
  uint32_t bLineConvert;
  MDPP_WRAPPER* pPPWrapper;
};

MCC_HANDLE* MCC_Init(KMCM_MANAGER* cm, const uint32_t* params, const MRECT* dstRect,
                     const MPIXEL* dst, const MRECT* srcRect, const MPIXEL* src,
                     uint32_t yuvOverride, uint32_t yuvBits, uint32_t preferEngine);
uint32_t MCC_Process(MCC_HANDLE* h, uint8_t* dstPlanes[3], const MRECT* rect, int32_t dstPitches[3],
                     const MRECT* unused, uint8_t* srcPlanes[3], int32_t srcPitches[3]);
uint32_t MCC_Process_ICO(MCC_HANDLE* h, uint8_t* dstPlanes[3], const MRECT* rect,
                         int32_t dstPitches[3], const MRECT* unused, uint8_t* srcPlanes[3],
                         int32_t srcPitches[3], uint8_t* maskPlanes[3], int32_t maskPitches[3]);
uint32_t MCC_Align(MCC_HANDLE* h, MRECT* a, MRECT* b);
void MCC_Release(MCC_HANDLE* h);
uint32_t MCC_SetPalette(MCC_HANDLE* h, const uint8_t* srcPalette, const uint8_t* dstPalette);
uint32_t MCC_SetFillMode(MCC_HANDLE* h, uint32_t mode);
uint32_t MCC_SetTransColor(MCC_HANDLE* h, uint8_t value);
uint32_t MCC_SetbTransColorGif(MCC_HANDLE* h, uint32_t flag);
uint32_t MCC_SetdwTransColorGif(MCC_HANDLE* h, uint32_t index);
uint32_t MCC_SetbTransColorPng(MCC_HANDLE* h, uint32_t flag);
uint32_t MCC_SetbSupportTransparency(MCC_HANDLE* h, uint32_t flag);
uint32_t MCC_SetBackGroundColor(MCC_HANDLE* h, uint32_t colour);
uint32_t MCC_SetAlpha(MCC_HANDLE* h, uint32_t flag, uint32_t value);
uint32_t MCC_SetbTransColorICO(MCC_HANDLE* h, uint32_t flag);

// 0; 2 for a NULL record; 3 for an id it does not know (the record stays zeroed).
uint32_t MUtilsFormat2MPixel(uint32_t oldId, MPIXEL* pixel);
// Planes of an old id: 1, 3 or 0.
uint32_t MUtilsGetColorSpacePanes(uint32_t oldId);

}  // namespace portrix
