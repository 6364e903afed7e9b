// Decode sessions: creation over the first accepting component, properties, and line-mode
// decoding through the colour converter.
#include "image/toolkit/decode_session.h"

#include <cstdint>

#include "image/toolkit/codec_components.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"
#include "portrix/strings.h"

namespace portrix {
namespace {

// Wraps a codec component in a session that delivers lines in the caller's colour. Creation finds
// candidate components, keeps one that accepts the stream, and reads its type, colour, size and
// palette. Setting an output colour decides whether lines go straight to the caller or through a
// work buffer and a converter. GIF frame reads change the session's line size and palettes, so
// they come before the frame's lines. A zoom region on a JPEG session sends decoding to
// RegionDecode instead.
constexpr uint32_t kConverterArea = 25600;
constexpr uint32_t kPropInputColour = 0x2002;
// Block decoding gives back a work buffer larger than this after use; a smaller one is kept for
// the next call.
constexpr int32_t kKeepWorkBytes = 32768;

void* Alloc(MCODEC_HANDLE* h, int64_t size) {
  // Callers compute sizes in 64 bits while the allocator takes 32, so a size that is out of range
  // becomes an allocation failure instead of being cut short.
  if (size < 1 || size > INT32_MAX) return nullptr;
  return MMgrAlloc(h->allocator, static_cast<int32_t>(size));
}

void FreeWork(MCODEC_HANDLE* h) {
  // Planes 1 and 2 point into the block owned by plane 0, so there is one block to free. The zero
  // size makes the next InitMemory allocate again.
  MMgrFree(h->allocator, h->workPlanes[0]);
  h->workPlanes[0] = h->workPlanes[1] = h->workPlanes[2] = nullptr;
  h->workSize = 0;
  h->workReady = 0;
}

// A zeroed 1024-byte palette from the allocator, replacing *slot.
uint32_t NewPalette(MCODEC_HANDLE* h, uint8_t** slot) {
  // The old palette goes first, and the slot takes the new pointer even when it is null, so a
  // failure leaves no dangling pointer for OldDestroy.
  MMgrFree(h->allocator, *slot);
  *slot = static_cast<uint8_t*>(Alloc(h, kPaletteBytes));
  if (!*slot) return 4;
  MMemSet(*slot, 0, kPaletteBytes);
  return 0;
}

bool NeedAdjust(const MCODEC_HANDLE* h) {
  const uint32_t c = h->componentColour;
  // One table is enough; the chroma plane without a table stays as decoded.
  return (c == 15 || c == 19 || c == 20 || c == 21) && (h->uTable || h->vTable);
}

void AdjustRow(uint8_t* chroma, const uint8_t* luma, int32_t samples, uint32_t hSub,
               const int32_t* table) {
  for (int32_t i = 0; i < samples; ++i) {
    // With hSub 2, chroma sample 3 looks up the luma byte at 6. A sample of 250 with an offset of
    // 10 gives 260 and is stored as 255. The table needs an entry for each of the 256 luma values.
    int32_t v = chroma[i] + table[luma[i * hSub]];
    chroma[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Adds the chroma offset tables, indexed by the luma byte under each chroma sample.
uint32_t YuvAdjustWithTable(uint8_t* planes[3], int32_t pitches[3], int32_t width, int32_t lines,
                            uint32_t newId, const int32_t* uTable, const int32_t* vTable) {
  // Bit 0x1000 is ignored in the match. Any other layout returns success with its samples
  // untouched.
  switch (newId & ~0x1000u) {
    case 0x50000800:
    case 0x50000801:
    case 0x50000810:
    case 0x50000811:
      break;
    default:
      return 0;
  }
  if (!uTable && !vTable) return 0;
  if (!planes || !pitches || !planes[0] || !planes[1] || !planes[2]) return 2;
  uint32_t hSub = 1, vSub = 1;
  MdUtilsFormatColorID(newId, &hSub, &vSub, nullptr, nullptr);
  const int32_t samples = width / static_cast<int32_t>(hSub);
  // Luma rows advance by vSub while chroma rows advance by one: with vSub 2 and four lines, chroma
  // rows 0 and 1 use luma rows 0 and 2.
  for (int32_t y = 0, c = 0; y < lines; y += static_cast<int32_t>(vSub), ++c) {
    const uint8_t* luma = planes[0] + static_cast<int64_t>(y) * pitches[0];
    if (uTable)
      AdjustRow(planes[1] + static_cast<int64_t>(c) * pitches[1], luma, samples, hSub, uTable);
    if (vTable)
      AdjustRow(planes[2] + static_cast<int64_t>(c) * pitches[2], luma, samples, hSub, vTable);
  }
  return 0;
}

uint32_t AdjustAfterDecode(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                           uint32_t lines) {
  MRECT region{};
  // The row width comes from the component's current region, since the caller passes only a line
  // count.
  if (uint32_t r = ComponentGetProp(h->component, MCODEC_PROP_REGION, &region, sizeof(region))) {
    return r;
  }
  return YuvAdjustWithTable(planes, pitches, region.right - region.left,
                            static_cast<int32_t>(lines), MdUtilsOldColorID2New(h->componentColour),
                            h->uTable, h->vTable);
}

// Lays out the work buffer for the component's lines.
uint32_t InitMemory(MCODEC_HANDLE* h, int32_t lines) {
  h->workPitches[0] = h->workPitches[1] = h->workPitches[2] = 0;
  h->outputPlaneCount = static_cast<int32_t>(MUtilsGetColorSpacePanes(h->outputColour));
  h->componentPlaneCount = static_cast<int32_t>(MUtilsGetColorSpacePanes(h->componentColour));
  uint32_t access = 0;
  int64_t size = 0;
  int64_t planeSizes[3] = {};
  // Access class 4 means the component delivers its region as a block and dictates the plane sizes
  // and pitches. Otherwise, or if the query fails, the buffer is a single plane of the requested
  // number of lines.
  if (ComponentGetProp(h->component, MCODEC_PROP_ACCESS_CLASS, &access, 4) == 0 && access == 4) {
    MRECT region{};
    if (uint32_t r = ComponentGetProp(h->component, MCODEC_PROP_REGION, &region, sizeof(region))) {
      return r;
    }
    h->lineWidth = region.right - region.left;
    h->lineHeight = region.bottom - region.top;
    h->blockMode = 1;
    uint32_t sizes[3] = {}, pitches[3] = {};
    if (uint32_t r = ComponentGetProp(h->component, 0x1504, sizes, sizeof(sizes))) return r;
    if (uint32_t r = ComponentGetProp(h->component, 0x1505, pitches, sizeof(pitches))) return r;
    for (int i = 0; i < 3; ++i) {
      h->workPitches[i] = static_cast<int32_t>(pitches[i]);
      planeSizes[i] = sizes[i];
      // Summed in 64 bits, so three 32-bit sizes cannot wrap before the range check below.
      size += sizes[i];
    }
    if (h->componentPlaneCount == 1) h->componentPlaneCount = 3;
  } else {
    // A line size already set by a GIF frame is kept; the component is asked only when there is
    // none.
    if (h->lineWidth == 0 && h->lineHeight == 0) {
      int32_t wh[2] = {};
      if (uint32_t r = ComponentGetProp(h->component, MCODEC_PROP_OUTPUT_SIZE, wh, 8)) return r;
      h->lineWidth = wh[0];
      h->lineHeight = wh[1];
    }
    h->blockMode = 0;
    const int64_t depth = MdUtilsGetColorDepth(h->componentColour);
    // Rows are rounded up to four bytes: 5 pixels at 24 bits are 120 bits, which gives 4 words or
    // 16 bytes.
    const int64_t pitch = ((depth * h->lineWidth + 31) >> 5) * 4;
    if (pitch < 1 || pitch > INT32_MAX) return 3;
    h->workPitches[0] = static_cast<int32_t>(pitch);
    size = pitch * lines;
    planeSizes[0] = size;
  }
  if (size < 1 || size > INT32_MAX) return 3;
  // The buffer only grows. When it is large enough it is reused, and just the pitches and plane
  // pointers are set anew.
  if (size > h->workSize) {
    FreeWork(h);
    h->workPlanes[0] = static_cast<uint8_t*>(Alloc(h, size));
    if (!h->workPlanes[0]) return 4;
    MMemSet(h->workPlanes[0], 0, static_cast<uint32_t>(size));
    h->workSize = static_cast<int32_t>(size);
    if (h->fileType == static_cast<int32_t>(MD_FILE_ICO)) {
      MMgrFree(h->allocator, h->maskPlanes[0]);
      // The mask has one bit per pixel, with rows padded to four bytes: a width of 33 takes 8
      // bytes.
      const int64_t maskBytes = ((int64_t{h->lineWidth} + 31) >> 5) * 4;
      h->maskPlanes[0] = static_cast<uint8_t*>(Alloc(h, maskBytes));
      if (!h->maskPlanes[0]) return 4;
      h->maskPitches[0] = static_cast<int32_t>(maskBytes);
    }
  }
  // The planes lie back to back in one block. Their offsets are recomputed even for a reused
  // buffer, because the plane sizes may have changed.
  h->workPlanes[1] = h->workPlanes[0] + planeSizes[0];
  h->workPlanes[2] = h->workPlanes[1] + planeSizes[1];
  h->workReady = 1;
  return 0;
}

void ReleaseConverter(MCODEC_HANDLE* h) {
  MCC_Release(h->converter);
  h->converter = nullptr;
  // A new converter knows no palette, so clearing this makes the next decode hand it over again.
  h->paletteHanded = 0;
}

// Output colour in line mode. A colour that cannot be converted to leaves the old one in place.
uint32_t SetOutputColour(MCODEC_HANDLE* h, uint32_t colour) {
  if (!h->isDecoder) return 3;
  if (colour == h->outputColour) return 0;
  const uint32_t previous = h->outputColour;
  uint32_t offered = colour;
  // The component is offered the colour first; if it can deliver it, the converter is usually not
  // needed.
  const bool componentTakes =
      ComponentSetProp(h->component, MCODEC_PROP_OUTPUT_COLOR, &offered, 4) == 0;
  ReleaseConverter(h);
  h->outputColour = colour;
  if (componentTakes) h->componentColour = colour;
  // Equal colours need no conversion, and the session then runs without a converter. MOLD_GREY8
  // from the JPEG decoder is the exception and still gets one.
  if (h->outputColour == h->componentColour &&
      !(colour == MOLD_GREY8 && h->typeId == kJpegDecoderId)) {
    return 0;
  }
  MUtilsFormat2MPixel(h->outputColour, &h->outputPixel);
  MUtilsFormat2MPixel(h->componentColour, &h->componentPixel);
  for (uint32_t& w : h->converterParams) w = 0;
  h->converterParams[10] = h->alphaSet ? h->alphaValue : 255;
  // The converter's area must hold the widest image the session may see.
  const int32_t side = h->imageWidth > static_cast<int32_t>(kConverterArea) ||
                               h->imageHeight > static_cast<int32_t>(kConverterArea)
                           ? (h->imageWidth > h->imageHeight ? h->imageWidth : h->imageHeight)
                           : static_cast<int32_t>(kConverterArea);
  // A square on the larger side: an 800 x 600 image uses 25600, one of 30000 x 100 uses 30000.
  const MRECT area = {0, 0, side, side};
  h->converter = MCC_Init(h->cm, h->converterParams, &area, &h->outputPixel, &area,
                          &h->componentPixel, 0, 0, h->pngInfo == 0);
  if (!h->converter) {
    h->outputColour = previous;
    if (componentTakes) {
      uint32_t back = previous;
      ComponentSetProp(h->component, MCODEC_PROP_OUTPUT_COLOR, &back, 4);
      h->componentColour = previous;
    }
    return 3;
  }
  // This has to be settled before the flag is passed to the converter below. Only the two colours
  // with an alpha byte keep it.
  if (colour != MOLD_RGBA8888 && colour != MOLD_BGRA8888) h->supportTransparency = 0;
  if (h->fileType == static_cast<int32_t>(MD_FILE_BMP)) {
    MCC_SetbSupportTransparency(h->converter, 0);
  } else if (h->fileType == static_cast<int32_t>(MD_FILE_ICO)) {
    MCC_SetbTransColorICO(h->converter, 1);
  } else {
    MCC_SetbTransColorGif(h->converter, h->gifTransparent);
    MCC_SetbTransColorPng(h->converter, h->pngTransparency);
    MCC_SetTransColor(h->converter, h->transColour);
    MCC_SetbSupportTransparency(h->converter, h->supportTransparency);
  }
  if (colour == MOLD_RGBA8888 || colour == MOLD_BGRA8888) {
    MCC_SetAlpha(h->converter, h->alphaSet, h->alphaValue);
  }
  return 0;
}

// The rest of a creation, once a component has accepted: type, colour, size and palette.
uint32_t FinishCreation(MCODEC_HANDLE* h, bool probePng) {
  // The type id is needed later: it tells MCodec_SetProp whether a zoom region switches the
  // session to region mode.
  FuncsOf(h->component)->GetTypeID(h->component, &h->typeId);
  if (probePng) {
    uint32_t passes = 0, alpha = 0;
    // A component that doesn't know these properties is not an error; pngInfo simply stays 0, and
    // decoding then skips its handling of interlaced passes.
    if (ComponentGetProp(h->component, MCODEC_PROP_PNG_PASSES, &passes, 4) == 0) h->pngInfo = 1;
    if (ComponentGetProp(h->component, MCODEC_PROP_PNG_ALPHA, &alpha, 4) == 0) {
      h->pngTransparency = alpha;
    }
  }
  if (uint32_t r = ComponentGetProp(h->component, MCODEC_PROP_COLOR_ID, &h->componentColour, 4)) {
    return r;
  }
  // The session starts out delivering the component's own colour, so it has no converter until
  // another colour is set.
  h->outputColour = h->componentColour;
  int32_t size[2] = {};
  if (uint32_t r = ComponentGetProp(h->component, MCODEC_PROP_IMAGE_SIZE, size, 8)) return r;
  h->imageWidth = size[0];
  h->imageHeight = size[1];
  // The palette size is in bytes; the buffer holds 256 entries whatever the file says.
  uint32_t paletteBytes = 0;
  if (ComponentGetProp(h->component, MCODEC_PROP_PALETTE_SIZE, &paletteBytes, 4) == 0 &&
      paletteBytes > 0) {
    if (uint32_t r = NewPalette(h, &h->globalPalette)) return r;
    // A file claiming 4096 bytes is cut to 1024; one with 768 fills the start of the buffer and
    // leaves the last 64 entries zero.
    const uint32_t n = paletteBytes < kPaletteBytes ? paletteBytes : kPaletteBytes;
    // A failed read doesn't fail the creation. The palette is cleared again, in case part of it
    // was written.
    if (ComponentGetProp(h->component, MCODEC_PROP_PALETTE, h->globalPalette, n) != 0) {
      MMemSet(h->globalPalette, 0, kPaletteBytes);
    }
  }
  return 0;
}

bool IsWbmpNameMismatch(const char* fileName) {
  // A missing name, or one without a dot, gives no evidence against the detected type and counts
  // as a match.
  if (!fileName) return false;
  const char* dot = MSCsRChr(fileName, '.');
  return dot && MSCsICmp(dot, ".WBMP") != 0;
}

uint32_t CreateDecoderEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName,
                         uint32_t fileType, uint32_t creationParam, const uint32_t* excluded,
                         int32_t excludedCount, MCODEC_HANDLE** out) {
  if (!cm || !out) return 2;
  MCODEC_HANDLE* h = NewSession(cm);
  if (!h) return 4;
  int32_t type = static_cast<int32_t>(fileType);
  if (type == 0) {
    uint32_t sniffed = 0;
    MdUtilsGetImgInfoEx(stream, &sniffed, nullptr, nullptr, nullptr);
    type = static_cast<int32_t>(sniffed);
    // A detected WBMP whose file name has another extension is treated as unknown, and the search
    // below is then not narrowed to one format.
    if (sniffed == MD_FILE_WBMP && IsWbmpNameMismatch(fileName)) type = -1;
  }
  h->fileType = type;
  uint32_t query = MCODEC_CLASS_DECODER;
  // For 0 and -1 the query keeps only the decoder class, so choosing a component is left to the
  // trial.
  if (type != 0 && type != -1) {
    const uint32_t sub = GetCodecSubType(static_cast<uint32_t>(type));
    if (sub == 0) {
      OldDestroy(h);
      return 3;
    }
    query |= sub;
  }
  uint32_t ids[kMaxCandidates] = {};
  uint32_t r = MdUtilsFindCodecComponents(cm, query, ids, kMaxCandidates);
  // A search that succeeds but finds nothing is reported as 3.
  if (r == 0 && ids[0] == 0) r = 3;
  if (r == 0) {
    CandidateTrial trial;
    trial.source = stream;
    trial.stream = stream;
    trial.fileName = fileName;
    trial.fileType = static_cast<uint32_t>(type);
    trial.creationParam = creationParam;
    trial.excluded = excluded;
    trial.excludedCount = excludedCount;
    trial.rewindStream = true;
    uint32_t id = 0;
    r = TryCandidates(cm, ids, trial, &h->component, &id);
  }
  // The PNG properties are queried here only when the type is PNG; the other creation paths query
  // them whatever the type.
  if (r == 0) r = FinishCreation(h, type == static_cast<int32_t>(MD_FILE_PNG));
  if (r != 0) {
    // The session was zeroed when it was made, so this can take down a half-built one, with or
    // without a component. The caller's out pointer is not written.
    OldDestroy(h);
    return r;
  }
  *out = h;
  return 0;
}

}  // namespace

uint32_t WithCallerStandard(const MCODEC_HANDLE* h, uint32_t newId) {
  // Until the caller has set a standard, or for a colour that carries none, the id passes through
  // unchanged.
  if (!h->yuvStandardSet || !HasYuvStandard(newId)) return newId;
  return (newId & ~MCOLOR_YUV_STANDARD_MASK) | h->yuvStandard;
}

uint32_t SetCallerColour(MCODEC_HANDLE* h, uint32_t newId) {
  if (!h) return 2;
  if (HasYuvStandard(newId)) {
    uint32_t standard = newId & MCOLOR_YUV_STANDARD_MASK;
    // The standard is set before the colour, because the colour is then passed on as an old-style
    // id; in region mode the stored standard is merged back into the id made from it.
    if (uint32_t r = MCodec_SetProp(h, MCODEC_PROP_YUV_STANDARD, &standard, 4)) return r;
  }
  uint32_t old = MdUtilPixelFormatNew2Old(newId);
  return MCodec_SetProp(h, h->isDecoder ? MCODEC_PROP_OUTPUT_COLOR : kPropInputColour, &old, 4);
}

MCODEC_HANDLE* NewSession(KMCM_MANAGER* cm) {
  MMEM_HANDLE memory = nullptr;
  uint32_t iramFlag = 0;
  KMCM_GetGlobalData(cm, MCODEC_GD_MEM_HANDLE, &memory, sizeof(memory));
  KMCM_GetGlobalData(cm, MCODEC_GD_IRAM_FLAG, &iramFlag, sizeof(iramFlag));
  auto* h = static_cast<MCODEC_HANDLE*>(MMemAlloc(memory, sizeof(MCODEC_HANDLE)));
  if (!h) return nullptr;
  // Teardown and the lazy allocations rely on unset pointers being null. The fields that must not
  // start at zero are set just below.
  MMemSet(h, 0, sizeof(*h));
  h->cm = cm;
  h->memContext = memory;
  h->isDecoder = 1;
  h->transColour = 255;
  h->resizeAlgorithm = 2;
  h->yuvStandard = 0x1000;
  h->supportTransparency = 1;
  if (MMgrInit(memory, &h->allocator) != 0) {
    // Freed by hand, since OldDestroy would use the allocator that failed to start.
    MMemFree(memory, h);
    return nullptr;
  }
  if (iramFlag) MMgrSetIramMgr(h->allocator, nullptr);
  return h;
}

uint32_t OldSetProp(MCODEC_HANDLE* h, uint32_t id, const void* buffer, int32_t size) {
  // The buffer is not checked here; MCodec_SetProp turns a null one away first.
  if (!h || size < 1) return 2;
  if (!h->component) return 5;
  switch (id) {
    case MCODEC_PROP_OUTPUT_COLOR: {
      uint32_t colour = 0;
      if (uint32_t r = ReadWord(buffer, size, &colour)) return r;
      return SetOutputColour(h, colour);
    }
    case MCODEC_PROP_TRANS_COLOR:
      if (size != 1) return 2;
      // Stored as well as forwarded, so a converter built later by SetOutputColour also receives
      // it.
      h->transColour = *static_cast<const uint8_t*>(buffer);
      if (h->converter) MCC_SetTransColor(h->converter, h->transColour);
      return 0;
    case MCODEC_PROP_BACKGROUND: {
      if (size != 4) return 2;
      const auto* b = static_cast<const uint8_t*>(buffer);
      // The lowest byte comes first: 11 22 33 44 in hex becomes 0x44332211. The colour goes only
      // to an existing converter and is not stored, so the output colour has to be set beforehand.
      const uint32_t colour =
          b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
      if (h->converter) MCC_SetBackGroundColor(h->converter, colour);
      return 0;
    }
    default: {
      // Components may write an answer back (the delivered size), so the buffer is theirs.
      return ComponentSetProp(h->component, id, const_cast<void*>(buffer),
                              static_cast<uint32_t>(size));
    }
  }
}

uint32_t OldGetProp(MCODEC_HANDLE* h, uint32_t id, void* buffer, uint32_t size) {
  if (!h) return 2;
  // Answered from the session, because with a converter in place the component's colour is not the
  // one the caller receives.
  if (id == MCODEC_PROP_OUTPUT_COLOR) {
    if (!buffer || size < 4) return 2;
    MMemCpy(buffer, &h->outputColour, 4);
    return 0;
  }
  if (!h->component) return 2;
  if (id == MCODEC_PROP_GIF_SCREEN) {
    uint32_t r = ComponentGetProp(h->component, id, buffer, size);
    if (r != 0 || !buffer || size < 12) return r;
    // The flag at offset 8 tells whether the GIF has a global colour table. If so, the session's
    // palette is fetched again as a side effect of this read.
    uint32_t globalTable = 0;
    MMemCpy(&globalTable, static_cast<uint8_t*>(buffer) + 8, 4);
    if (!globalTable) return 0;
    if (uint32_t a = NewPalette(h, &h->globalPalette)) return a;
    return ComponentGetProp(h->component, MCODEC_PROP_PALETTE, h->globalPalette, kPaletteBytes);
  }
  if (id == MCODEC_PROP_GIF_FRAME) {
    const uint32_t r = ComponentGetProp(h->component, id, buffer, size);
    if (r != 0) return r;
    if (!buffer || size < sizeof(GifFrameInfo)) return 2;
    GifFrameInfo frame{};
    MMemCpy(&frame, buffer, sizeof(frame));
    // Reading the frame prepares the session for it, so it has to be done for each frame before
    // its lines are decoded.
    h->lineWidth = frame.width;
    h->lineHeight = frame.height;
    // The work buffer was laid out for the previous frame's width. Dropping it makes the next
    // decode lay it out for this one.
    FreeWork(h);
    h->paletteHanded = 0;
    h->gifTransparent = frame.transparent;
    h->supportTransparency = frame.transparent ? 1 : 0;
    if (frame.transparent) h->gifTransIndex = frame.transparentIndex;
    // Without its own table, the frame must not inherit the previous frame's palette; removing
    // that one makes decoding fall back to the global palette.
    if (!frame.localColourTable) {
      MMgrFree(h->allocator, h->localPalette);
      h->localPalette = nullptr;
      return 0;
    }
    if (!h->localPalette) {
      if (uint32_t a = NewPalette(h, &h->localPalette)) return a;
    } else {
      MMemSet(h->localPalette, 0, kPaletteBytes);
    }
    return ComponentGetProp(h->component, MCODEC_PROP_PALETTE, h->localPalette, kPaletteBytes);
  }
  if (id == MCODEC_PROP_PALETTE && h->isDecoder && (h->localPalette || h->globalPalette)) {
    if (!buffer) return 2;
    const uint32_t n = size < kPaletteBytes ? size : kPaletteBytes;
    // The frame's own palette wins over the global one, and at most 1024 bytes are copied however
    // large the buffer is.
    MMemCpy(buffer, h->localPalette ? h->localPalette : h->globalPalette, n);
    return 0;
  }
  return ComponentGetProp(h->component, id, buffer, size);
}

uint32_t OldDecodeScanlines(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                            uint32_t* startLine, uint32_t* lineCount) {
  if (!h || !h->component) return 5;
  if (!planes || !pitches || !startLine || !lineCount) return 2;
  const MCODEC_FUNCS* f = FuncsOf(h->component);
  // Without a converter the component writes directly into the caller's planes, and only the
  // chroma offsets may still have to be applied.
  if (!h->converter) {
    if (uint32_t r = f->DecScanlines(h->component, planes, pitches, startLine, lineCount)) return r;
    return NeedAdjust(h) ? AdjustAfterDecode(h, planes, pitches, *lineCount) : 0;
  }
  // Handed over at the first decode and not when the converter is built, because a GIF frame read
  // may replace the palette in between.
  if (!h->paletteHanded) {
    if (h->localPalette) {
      MCC_SetbTransColorGif(h->converter, h->gifTransparent);
      if (h->gifTransparent) MCC_SetdwTransColorGif(h->converter, h->gifTransIndex);
      MCC_SetPalette(h->converter, h->localPalette, nullptr);
    } else if (h->globalPalette) {
      if (h->fileType == static_cast<int32_t>(MD_FILE_GIF)) {
        MCC_SetbTransColorGif(h->converter, h->gifTransparent);
      }
      if (h->gifTransparent) MCC_SetdwTransColorGif(h->converter, h->gifTransIndex);
      MCC_SetPalette(h->converter, h->globalPalette, nullptr);
    }
    h->paletteHanded = 1;
  }
  if (!h->workReady) {
    if (uint32_t r = InitMemory(h, 1)) return r;
  }
  if (h->blockMode) {
    uint32_t r = f->DecScanlines(h->component, h->workPlanes, h->workPitches, startLine, lineCount);
    if (r == 0 && NeedAdjust(h))
      r = AdjustAfterDecode(h, h->workPlanes, h->workPitches, *lineCount);
    if (r == 0) {
      // One call converts the whole region, so the caller's planes must have room for all
      // lineHeight rows.
      const MRECT rect = {0, 0, h->lineWidth, h->lineHeight};
      r = MCC_Process(h->converter, planes, &rect, pitches, &rect, h->workPlanes, h->workPitches);
    }
    if (h->workSize > kKeepWorkBytes) FreeWork(h);
    // This makes each block call go through InitMemory again, which picks up a region or plane
    // size that changed between calls.
    h->workReady = 0;
    return r;
  }
  // A copy of the pointers is advanced row by row, so the caller's array stays as it was.
  uint8_t* dst[3] = {planes[0], planes[1], planes[2]};
  const uint32_t wanted = *lineCount;
  uint32_t done = 0;
  for (; done < wanted; ++done) {
    // The component may write only some of a row's pixels, as in an interlaced pass. Without the
    // clearing, the previous row would show through the gaps.
    MMemSet(h->workPlanes[0], 0, static_cast<uint32_t>(h->workPitches[0]));
    uint32_t line = 0, count = 1;
    if (uint32_t r = f->DecScanlines(h->component, h->workPlanes, h->workPitches, &line, &count)) {
      return r;
    }
    // The component has no more lines. The caller learns this from lineCount, which ends up lower
    // than requested.
    if (count == 0) break;
    if (done == 0) *startLine = line;
    if (h->pngInfo && line == 0) {
      // Passes of an interlaced image after the first draw only their own pixels.
      if (h->fillModeLines == 1) {
        if (uint32_t r = MCC_SetFillMode(h->converter, 1)) return r;
      }
      ++h->fillModeLines;
    }
    const MRECT rect = {0, 0, h->lineWidth, 1};
    uint32_t r;
    if (h->fileType == static_cast<int32_t>(MD_FILE_ICO) && h->outputColour == MOLD_BGRA8888) {
      void* mask = h->maskPlanes[0];
      ComponentSetProp(h->component, 0x1602, &mask, 4);
      r = MCC_Process_ICO(h->converter, dst, &rect, pitches, &rect, h->workPlanes, h->workPitches,
                          h->maskPlanes, h->maskPitches);
    } else {
      r = MCC_Process(h->converter, dst, &rect, pitches, &rect, h->workPlanes, h->workPitches);
    }
    if (r != 0) return r;
    dst[0] += pitches[0];
  }
  *lineCount = done;
  return 0;
}

uint32_t CreateOverComponent(KMCM_MANAGER* cm, void* component, MCODEC_HANDLE** out) {
  if (!cm || !component || !out) return 2;
  *out = nullptr;
  MCODEC_HANDLE* h = NewSession(cm);
  if (!h) return 4;
  h->component = component;
  // Marked before FinishCreation, so that if it fails, OldDestroy leaves the caller's component
  // alive.
  h->componentBorrowed = 1;
  if (uint32_t r = FinishCreation(h, true)) {
    OldDestroy(h);
    return r;
  }
  *out = h;
  return 0;
}

uint32_t OldDestroy(MCODEC_HANDLE* h) {
  if (!h) return 2;
  // Only a component the session created is destroyed, and its result is what this function
  // returns.
  const uint32_t result =
      h->component && !h->componentBorrowed ? FuncsOf(h->component)->Destroy(h->component) : 0;
  MCC_Release(h->converter);
  FreeWork(h);
  MMgrFree(h->allocator, h->maskPlanes[0]);
  MMgrFree(h->allocator, h->globalPalette);
  MMgrFree(h->allocator, h->localPalette);
  // The offset tables were allocated from the null memory context, not from the session's
  // allocator, and are freed the same way.
  MMemFree(nullptr, h->uTable);
  MMemFree(nullptr, h->vTable);
  FreeRegionRowCache(h);
  // The allocator goes after everything that was taken from it, and the session itself goes last,
  // because it holds both handles.
  MMgrUninit(h->allocator);
  MMemFree(h->memContext, h);
  return result;
}

}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MCodec_DecodeCreate(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t componentId,
                             MCODEC_HANDLE** out) {
  if (!cm || !stream || !out) return 2;
  MCODEC_HANDLE* h = NewSession(cm);
  if (!h) return 4;
  uint32_t type = 0;
  MdUtilsGetImgInfoEx(stream, &type, nullptr, nullptr, nullptr);
  h->fileType = static_cast<int32_t>(type);
  const uint32_t sub = GetCodecSubType(type);
  // An undetected format is refused with 3 even when the caller names a component, unlike in
  // CreateDecoderEx, which then tries all decoders.
  uint32_t r = type == 0 || sub == 0 ? 3 : 0;
  uint32_t ids[kMaxCandidates] = {};
  if (r == 0) {
    if (componentId == 0) {
      r = MdUtilsFindCodecComponents(cm, MCODEC_CLASS_DECODER | sub, ids, kMaxCandidates);
      if (r == 0 && ids[0] == 0) r = 3;
    } else {
      // A named component is the only candidate; the other entries stay zero.
      ids[0] = componentId;
    }
  }
  if (r == 0) {
    CandidateTrial trial;
    trial.source = stream;
    trial.stream = stream;
    trial.rewindStream = true;
    uint32_t id = 0;
    r = TryCandidates(cm, ids, trial, &h->component, &id);
  }
  if (r == 0) r = FinishCreation(h, true);
  if (r != 0) {
    OldDestroy(h);
    return r;
  }
  *out = h;
  return 0;
}

uint32_t MCodec_CreateDecoderEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                uint32_t creationParam, const uint32_t* excludedIds,
                                int32_t excludedCount, MCODEC_HANDLE** out) {
  return CreateDecoderEx(cm, stream, nullptr, fileType, creationParam, excludedIds, excludedCount,
                         out);
}

// The name serves to doubt a detected WBMP type and is also handed to the component trial.
uint32_t MCodec_CreateDecoderExWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream,
                                            const char* fileName, uint32_t fileType,
                                            uint32_t creationParam, const uint32_t* excludedIds,
                                            int32_t excludedCount, MCODEC_HANDLE** out) {
  return CreateDecoderEx(cm, stream, fileName, fileType, creationParam, excludedIds, excludedCount,
                         out);
}

uint32_t MCodec_SetProp(MCODEC_HANDLE* h, uint32_t id, const void* buffer, int32_t size) {
  if (!h || !buffer) return 2;
  switch (id) {
    case MCODEC_PROP_ZOOM_REGION:
      if (h->typeId != kJpegDecoderId) return OldSetProp(h, id, buffer, size);
      h->regionMode = 1;
      if (size != 16) return 2;
      MMemCpy(&h->region, buffer, 16);
      // A new region also resets previousRegion, so the two start out equal.
      h->previousRegion = h->region;
      return 0;
    case MCODEC_PROP_REGION:
      // A plain region ends region mode on a JPEG session, and decoding goes back to the line
      // path.
      if (h->typeId == kJpegDecoderId) h->regionMode = 0;
      return OldSetProp(h, id, buffer, size);
    case MCODEC_PROP_ALPHA_VALUE:
      if (size != 4) return 2;
      // Kept in the session and read when SetOutputColour builds a converter, so it has to be set
      // before the output colour to take effect.
      h->alphaSet = 1;
      MMemCpy(&h->alphaValue, buffer, 4);
      return 0;
    case MCODEC_PROP_YUV_STANDARD: {
      // The standard of the caller's samples; the component's side keeps its own.
      uint32_t standard = 0;
      if (uint32_t r = ReadWord(buffer, size, &standard)) return r;
      h->yuvStandard = standard;
      if (standard != 0 && standard != 0x1000 && standard != 0x2000 && standard != 0x3000) return 2;
      h->yuvStandardSet = 1;
      uint32_t& callerSide = h->isDecoder ? h->dstNewColour : h->srcNewColour;
      // A colour chosen earlier gets the new standard stamped on it, so in region mode the two
      // properties can be set in either order.
      callerSide = WithCallerStandard(h, callerSide);
      return 0;
    }
    case MCODEC_PROP_OUTPUT_COLOR: {
      // In region mode the component keeps its own colour. The caller's format is recorded in the
      // dst fields and the component's in the src fields.
      if (!h->regionMode) return OldSetProp(h, id, buffer, size);
      uint32_t colour = 0;
      if (uint32_t r = ReadWord(buffer, size, &colour)) return r;
      h->dstNewColour = WithCallerStandard(
          h, MdUtilsFormatOldColorID(colour, &h->dstHSub, &h->dstVSub, &h->dstBits, &h->dstPlanes));
      h->srcNewColour = MdUtilsFormatOldColorID(h->componentColour, &h->srcHSub, &h->srcVSub,
                                                &h->srcBits, &h->srcPlanes);
      uint32_t native = h->componentColour;
      // Going back to the component's own colour releases a converter left over from line mode.
      const uint32_t r = OldSetProp(h, id, &native, 4);
      h->outputColour = h->componentColour;
      return r;
    }
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (!h->regionMode) return OldSetProp(h, id, buffer, size);
      if (size != 8) return 2;
      int32_t wh[2];
      MMemCpy(wh, buffer, 8);
      // Only recorded here, together with the full image size; the component is not told of the
      // requested size.
      h->outputWidth = wh[0];
      h->outputHeight = wh[1];
      int32_t full[2] = {};
      const uint32_t r = OldGetProp(h, MCODEC_PROP_IMAGE_SIZE, full, 8);
      h->fullWidth = full[0];
      h->fullHeight = full[1];
      return r;
    }
    case MCODEC_PROP_RESIZE:
      return ReadWord(buffer, size, &h->resizeAlgorithm);
    case 0x1509:
    case 0x1510: {
      if (size != kPaletteBytes) return 2;
      int32_t*& table = id == 0x1509 ? h->uTable : h->vTable;
      // Each table is allocated on first use and overwritten by later calls. The required size,
      // 1024 bytes, is 256 offsets of 32 bits.
      if (!table) table = static_cast<int32_t*>(MMemAlloc(nullptr, kPaletteBytes));
      if (!table) return 4;
      MMemCpy(table, buffer, kPaletteBytes);
      return 0;
    }
    case 0x1511:
      if (size != 4) return 2;
      MMemCpy(&h->yuvBand, buffer, 4);
      return 0;
    case kPropInputColour: {
      if (h->isDecoder) return OldSetProp(h, id, buffer, size);
      uint32_t colour = 0;
      if (uint32_t r = ReadWord(buffer, size, &colour)) return r;
      return SetEncoderInputColour(h, colour);
    }
    default:
      return OldSetProp(h, id, buffer, size);
  }
}

uint32_t MCodec_GetProp(MCODEC_HANDLE* h, uint32_t id, void* buffer, uint32_t size) {
  return OldGetProp(h, id, buffer, size);
}

uint32_t MCodec_DecodeScanlines(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                                uint32_t* startLine, uint32_t* lineCount) {
  if (!h) return 2;
  // Region mode doesn't use startLine, so the caller's value stays unchanged.
  if (h->regionMode) return RegionDecode(h, planes, pitches, lineCount);
  return OldDecodeScanlines(h, planes, pitches, startLine, lineCount);
}

uint32_t MCodec_Destroy(MCODEC_HANDLE* h) {
  if (!h) return 2;
  // The component's own result is dropped: destroying a session that is not null reports success.
  OldDestroy(h);
  return 0;
}

}  // extern "C"
