// The decode session record: one accepted decoder component over one stream, handing out its
// lines in the caller's colour, line by line or (JPEG) by regions of a scaled output image.
#pragma once

#include <cstdint>

#include "image/toolkit/colour_converter.h"
#include "portrix/codec.h"
#include "portrix/memory.h"
#include "portrix/memory_manager.h"
#include "portrix/toolkit.h"

namespace portrix {

inline constexpr uint32_t kJpegDecoderId = 0x81001202;
inline constexpr int32_t kPaletteBytes = 1024;  // 256 entries of blue, green, red, alpha

// The current GIF frame as its decoder reports it (32 bytes, little-endian fields).
struct GifFrameInfo {
  uint16_t left, top, width, height;
  uint16_t unused, delay;
  uint32_t disposal;
  uint32_t localColourTable;
  uint32_t interlaced;
  uint32_t transparent;
  uint8_t transparentIndex;
  uint8_t pad[3];
};
static_assert(sizeof(GifFrameInfo) == 32);

// Decoded rows that one region call leaves for the next (region_decode.cpp).
struct RegionRowCache;

}  // namespace portrix

struct MCODEC_HANDLE {
  KMCM_MANAGER* cm;
  void* component;
  uint32_t componentBorrowed;  // the caller's component, not destroyed with the session
  uint32_t typeId;
  uint32_t isDecoder;
  uint32_t outputColour;     // old id the caller receives
  uint32_t componentColour;  // old id the component delivers
  uint32_t converterParams[11];
  MPIXEL outputPixel;
  MPIXEL componentPixel;
  MCC_HANDLE* converter;
  MMGR_HANDLE* allocator;
  MMEM_HANDLE memContext;
  uint8_t* workPlanes[3];
  int32_t workPitches[3];
  uint8_t* maskPlanes[3];
  int32_t maskPitches[3];
  int32_t workSize;
  int32_t componentPlaneCount;
  int32_t outputPlaneCount;
  int32_t imageWidth, imageHeight;
  int32_t lineWidth, lineHeight;
  uint32_t blockMode;
  uint8_t* globalPalette;
  uint8_t* localPalette;
  uint8_t transColour;
  uint8_t gifTransIndex;
  uint32_t alphaValue;
  uint32_t gifTransparent;
  uint32_t paletteHanded;
  uint32_t fillModeLines;
  uint32_t pngInfo;
  uint32_t workReady;
  uint32_t pngTransparency;
  uint32_t alphaSet;
  uint32_t dstNewColour;
  uint32_t srcNewColour;
  MRECT region;
  MRECT previousRegion;
  uint32_t scaleShift;
  int32_t outputWidth, outputHeight;
  int32_t fullWidth, fullHeight;
  uint32_t regionMode;
  uint32_t srcHSub, srcVSub, dstHSub, dstVSub, srcPlanes, dstPlanes, srcBits, dstBits;
  uint32_t resizeAlgorithm;
  uint32_t yuvStandard;
  uint32_t yuvStandardSet;
  int32_t fileType;
  uint32_t supportTransparency;
  int32_t* uTable;
  int32_t* vTable;
  uint32_t yuvBand;
  portrix::RegionRowCache* rowCache;  // region mode: decoded rows the next call starts with
  MCODEC_ENCODE_INFO encodeInfo;      // encode sessions
};

namespace portrix {

uint32_t OldGetProp(MCODEC_HANDLE* h, uint32_t id, void* buffer, uint32_t size);
uint32_t OldSetProp(MCODEC_HANDLE* h, uint32_t id, const void* buffer, int32_t size);
uint32_t OldDecodeScanlines(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                            uint32_t* startLine, uint32_t* lineCount);
// Destroys the session; the component's own Destroy result is returned (an encoder writes the
// end of its output there). A borrowed component is left to its owner.
uint32_t OldDestroy(MCODEC_HANDLE* h);
// A decode session over a component that the caller made and initialised and keeps owning.
uint32_t CreateOverComponent(KMCM_MANAGER* cm, void* component, MCODEC_HANDLE** out);
// Encode sessions: the caller's colour as the encoder's input.
uint32_t SetEncoderInputColour(MCODEC_HANDLE* h, uint32_t colour);
// The region road of a JPEG decode session.
uint32_t RegionDecode(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                      uint32_t* lineCount);
// Frees the rows a region call kept for the next one.
void FreeRegionRowCache(MCODEC_HANDLE* h);
// Allocates a zeroed session record and its allocator on the manager's codec memory handle.
MCODEC_HANDLE* NewSession(KMCM_MANAGER* cm);
// A 4-byte property value into *value: 2 for a buffer of fewer bytes, or with `exact` of any
// other size. Session properties take the first word of a longer buffer; the MIDec and MIEnc
// records want exactly one word.
inline uint32_t ReadWord(const void* buffer, int32_t size, uint32_t* value, bool exact = false) {
  if (size < 4 || (exact && size != 4)) return 2;
  MMemCpy(value, buffer, 4);
  return 0;
}
// Whether a new colour id carries a YUV standard in bits 12-13: YUV, grey and semi-planar.
inline bool HasYuvStandard(uint32_t newId) {
  const uint32_t family = MCOLOR_FAMILY(newId);
  return family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_GREY ||
         family == MCOLOR_FAMILY_SEMIPLANAR;
}
// The caller's side of a session, a new id, with the standard of property 5 once it was set: a
// decoder's output, an encoder's input. The component's side keeps the id of its own samples.
uint32_t WithCallerStandard(const MCODEC_HANDLE* h, uint32_t newId);
// The caller's colour as a new id: the decoder's output (property 3) or the encoder's input
// (0x2002) by its old id, and for an id with a YUV standard that standard (property 5), so
// that the samples are converted into or out of the range the id says.
uint32_t SetCallerColour(MCODEC_HANDLE* h, uint32_t newId);

}  // namespace portrix
