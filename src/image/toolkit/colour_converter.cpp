// The colour converter's two roads and the descriptions of old colour ids it uses.
#include "image/toolkit/colour_converter.h"

#include <cstdint>
#include <type_traits>

#include "image/toolkit/line_convert.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Converts pixels by one of two roads, picked once in MCC_Init from the source and destination ids
// and then fixed for the handle's life. The line road converts row by row with a context from
// MdInitConvert; the engine road hands whole planes to MPProcess. The later calls branch on
// bLineConvert, and the setters for palette, fill mode, transparency and alpha work on the line
// road alone. A handle ends with MCC_Release, which frees only what its road created.
bool InLineSet(uint32_t id) {
  return (id >= 1 && id <= 6) || id == 17 || id == 18 || (id >= 22 && id <= 37);
}

// Equal ids take the line road only for 29. So 1 to 5 goes by lines, 5 to 5 by the engine, and 17
// as a source by the engine, while 17 can still be a line destination.
bool ChooseLineRoad(uint32_t s, uint32_t d, uint32_t preferEngine) {
  bool candidate = s != d ? InLineSet(s) && InLineSet(d) : s == 29;
  if (!candidate || s == 17) return false;
  if (preferEngine && (d == 36 || d == 37) && !(MdUtilsOldColorID2New(s) & 0x40000000u)) {
    return false;
  }
  return true;
}

// Swaps only the standard bits of a YUV id and leaves its layout alone. Other ids, and calls
// without the override, come back unchanged.
uint32_t WithStandard(uint32_t id, uint32_t yuvOverride, uint32_t yuvBits) {
  if (yuvOverride && MCOLOR_FAMILY(id) == MCOLOR_FAMILY_YUV) {
    return (id & ~MCOLOR_YUV_STANDARD_MASK) | (yuvBits & MCOLOR_YUV_STANDARD_MASK);
  }
  return id;
}

bool OnLineRoad(const MCC_HANDLE* h) { return h && h->bLineConvert; }

// A line setting that answers nothing, passed on: 0 on the line road, 3 on the engine road.
template <typename... Args>
uint32_t PassOn(MCC_HANDLE* h, void (*set)(MD_CONVERT_CTX*, Args...),
                std::type_identity_t<Args>... args) {
  if (!OnLineRoad(h)) return 3;
  set(h->pConvert, args...);
  return 0;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

// Returns null on any failure, with nothing left for the caller to release. The YUV override,
// params and cm matter on the engine road only.
MCC_HANDLE* MCC_Init(KMCM_MANAGER* cm, const uint32_t* params, const MRECT* dstRect,
                     const MPIXEL* dst, const MRECT* srcRect, const MPIXEL* src,
                     uint32_t yuvOverride, uint32_t yuvBits, uint32_t preferEngine) {
  if (!dst || !src || !dstRect || !srcRect) return nullptr;
  auto* h = static_cast<MCC_HANDLE*>(MMemAlloc(nullptr, sizeof(MCC_HANDLE)));
  if (!h) return nullptr;
  *h = MCC_HANDLE{};
  const uint32_t s = src->colorId, d = dst->colorId;
  if (ChooseLineRoad(s, d, preferEngine)) {
    h->bLineConvert = 1;
    if (MdInitConvert(ConversionKey(s, d), &h->pConvert) != 0) {
      MMemFree(nullptr, h);
      return nullptr;
    }
    return h;
  }
  // The engine is given right and bottom as width and height, which match the rectangle's size
  // only when it starts at 0, 0.
  MPP_FORMAT dstFmt{WithStandard(MdUtilsOldColorID2New(d), yuvOverride, yuvBits), dstRect->right,
                    dstRect->bottom, nullptr};
  MPP_FORMAT srcFmt{WithStandard(MdUtilsOldColorID2New(s), yuvOverride, yuvBits), srcRect->right,
                    srcRect->bottom, nullptr};
  MPP_PARAM param{};
  // Entry 10 is the one value read from params, so a non-null array needs at least 11 entries.
  if (params) param.alpha = static_cast<int32_t>(params[10]);
  if (MdPPWrapperCreateEx(cm, &h->pPPWrapper, &dstFmt, &srcFmt, &param, &h->hPP) != 0) {
    MdPPWrapperDestroy(h->pPPWrapper);
    MMemFree(nullptr, h);
    return nullptr;
  }
  return h;
}

uint32_t MCC_Process(MCC_HANDLE* h, uint8_t* dstPlanes[3], const MRECT* rect, int32_t dstPitches[3],
                     const MRECT* unused, uint8_t* srcPlanes[3], int32_t srcPitches[3]) {
  if (!h || !rect || !dstPlanes || !dstPitches || !srcPlanes || !srcPitches) return 2;
  if (!h->bLineConvert) {
    const uint8_t* const src[3] = {srcPlanes[0], srcPlanes[1], srcPlanes[2]};
    return static_cast<uint32_t>(MPProcess(h->hPP, dstPlanes, rect, dstPitches, src, srcPitches));
  }
  // The rectangle gives only the size here: 10, 20, 110, 70 converts 50 rows of 100 pixels from
  // where the plane pointers stand, so the caller must already have moved them to the first pixel.
  // An empty rectangle converts nothing and returns 0.
  const int32_t width = rect->right - rect->left, rows = rect->bottom - rect->top;
  for (int32_t r = 0; r < rows; ++r) {
    // The offset is taken in 64 bits, so a tall image with a wide pitch does not overflow it. Only
    // plane 0 is used on this road.
    MdConvertLine(srcPlanes[0] + static_cast<int64_t>(r) * srcPitches[0],
                  dstPlanes[0] + static_cast<int64_t>(r) * dstPitches[0], width, h->pConvert);
  }
  return 0;
}

uint32_t MCC_Process_ICO(MCC_HANDLE* h, uint8_t* dstPlanes[3], const MRECT* rect,
                         int32_t dstPitches[3], const MRECT* unused, uint8_t* srcPlanes[3],
                         int32_t srcPitches[3], uint8_t* maskPlanes[3], int32_t maskPitches[3]) {
  if (!h || !rect || !dstPlanes || !dstPitches || !srcPlanes || !srcPitches || !maskPlanes ||
      !maskPitches)
    return 2;
  if (!h->bLineConvert) return 2;
  // Not each line conversion has a variant that takes a mask, and this test comes before the first
  // row, so a 3 leaves the destination untouched.
  if (!h->pConvert->fnConvertICO) return 3;
  const int32_t width = rect->right - rect->left, rows = rect->bottom - rect->top;
  for (int32_t r = 0; r < rows; ++r) {
    MdConvertLine_ICO(srcPlanes[0] + static_cast<int64_t>(r) * srcPitches[0],
                      maskPlanes[0] + static_cast<int64_t>(r) * maskPitches[0],
                      dstPlanes[0] + static_cast<int64_t>(r) * dstPitches[0], width, h->pConvert);
  }
  return 0;
}

// The line road has nothing to align and answers 3. The engine receives the two rectangles in
// exchanged order, b before a.
uint32_t MCC_Align(MCC_HANDLE* h, MRECT* a, MRECT* b) {
  if (!h) return 2;
  if (h->bLineConvert) return 3;
  return static_cast<uint32_t>(MPPAlign(h->hPP, b, a));
}

void MCC_Release(MCC_HANDLE* h) {
  if (!h) return;
  if (h->bLineConvert) {
    MdUninitConvert(h->pConvert);
  } else {
    MdPPWrapperDestroy(h->pPPWrapper);
  }
  MMemFree(nullptr, h);
}

uint32_t MCC_SetPalette(MCC_HANDLE* h, const uint8_t* srcPalette, const uint8_t* dstPalette) {
  // Unlike the setters that go through PassOn, this one and MCC_SetFillMode return the context's
  // own result. A null handle gives 3 here, not 2 as in MCC_Process.
  return OnLineRoad(h) ? MdSetPallette(h->pConvert, srcPalette, dstPalette) : 3;
}
uint32_t MCC_SetFillMode(MCC_HANDLE* h, uint32_t mode) {
  return OnLineRoad(h) ? MdSetFillMode(h->pConvert, mode) : 3;
}
uint32_t MCC_SetTransColor(MCC_HANDLE* h, uint8_t value) {
  return PassOn(h, MdSetTransColor, value);
}
uint32_t MCC_SetbTransColorGif(MCC_HANDLE* h, uint32_t flag) {
  return PassOn(h, MdSetbTransColorGif, flag);
}
uint32_t MCC_SetdwTransColorGif(MCC_HANDLE* h, uint32_t index) {
  return PassOn(h, MdSetdwTransColorGif, index);
}
uint32_t MCC_SetbTransColorPng(MCC_HANDLE* h, uint32_t flag) {
  return PassOn(h, MdSetbTransColorPng, flag);
}
uint32_t MCC_SetbSupportTransparency(MCC_HANDLE* h, uint32_t flag) {
  return PassOn(h, MdSetbSupportTransparency, flag);
}
uint32_t MCC_SetBackGroundColor(MCC_HANDLE* h, uint32_t colour) {
  return PassOn(h, MdSetBackGroundColor, colour);
}
uint32_t MCC_SetAlpha(MCC_HANDLE* h, uint32_t flag, uint32_t value) {
  return PassOn(h, MdSetAlpha, flag, value);
}
uint32_t MCC_SetbTransColorICO(MCC_HANDLE* h, uint32_t flag) {
  return PassOn(h, MdSetbICOTransColor, flag);
}

// Looks the id up in a fixed table of bits per pixel and three channel masks. The pixel is cleared
// first, so an unknown id returns 3 and leaves it zeroed.
uint32_t MUtilsFormat2MPixel(uint32_t oldId, MPIXEL* pixel) {
  if (!pixel) return 2;
  *pixel = MPIXEL{};
  struct Row {
    uint32_t id, bits, m0, m1, m2;
  };
  // Rows with 0 bits are known ids without a packed pixel size, so a caller must test bits before
  // dividing by it or computing a pitch. Ids 5 and 6 show the mask order: the same 16 bits with
  // the outer masks exchanged.
  constexpr Row kRows[] = {
      {1, 24, 0xFF, 0xFF00, 0xFF0000},
      {2, 24, 0xFF0000, 0xFF00, 0xFF},
      {3, 24, 0x3F000, 0xFC0, 0x3F},
      {4, 24, 0x3F, 0xFC0, 0x3F000},
      {5, 16, 0x1F, 0x7E0, 0xF800},
      {6, 16, 0xF800, 0x7E0, 0x1F},
      {17, 16, 0xF, 0xF0, 0xF00},
      {31, 16, 0x7C00, 0x3E0, 0x1F},
      {32, 16, 0x1F, 0x3E0, 0x7C00},
      {33, 16, 0xF00, 0xF0, 0xF},
      {22, 1, 0xFF, 0xFF, 0xFF},
      {23, 2, 0xFF, 0xFF, 0xFF},
      {24, 4, 0xFF, 0xFF, 0xFF},
      {25, 8, 0xFF, 0xFF, 0xFF},
      {26, 1, 0, 0, 0},
      {27, 2, 0, 0, 0},
      {28, 4, 0, 0, 0},
      {29, 8, 0, 0, 0},
      {30, 16, 0, 0, 0},
      {18, 8, 0, 0, 0},
      {34, 32, 0, 0, 0},
      {35, 32, 0, 0, 0},
      {36, 32, 0, 0, 0},
      {37, 32, 0, 0, 0},
      {15, 0, 0, 0, 0},
      {19, 0, 0, 0, 0},
      {20, 0, 0, 0, 0},
      {21, 0, 0, 0, 0},
      {0x50000813, 0, 0, 0, 0},
      {0x50000820, 0, 0, 0, 0},
      {0x50000803, 0, 0, 0, 0},
  };
  for (const Row& r : kRows) {
    if (r.id == oldId) {
      *pixel = {oldId, r.bits, {r.m0, r.m1, r.m2}, {0, 0}};
      return 0;
    }
  }
  return 3;
}

uint32_t MUtilsGetColorSpacePanes(uint32_t oldId) {
  if ((oldId >= 1 && oldId <= 6) || oldId == 17 || oldId == 18 || (oldId >= 22 && oldId <= 37)) {
    return 1;
  }
  // Ids 17 and 18 have already returned 1, so this leaves 15, 19, 20 and 21. Id 16 and the long
  // ids starting with 0x5 get 0.
  if (oldId >= 15 && oldId <= 21 && oldId != 16 && oldId != 17 && oldId != 18) return 3;
  return 0;
}
