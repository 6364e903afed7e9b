// The PNG decoder as a codec component: libpng's rows in the file's own layout, one row a call
// of the core, at the caller's pitch.
#include "image/codecs/decoder_component.h"
#include "image/codecs/png/png_decoder.h"

namespace portrix::codecs {
namespace {

struct PngComponent {
  ComponentRecord base;
  MSTREAM_HANDLE stream;
  int32_t outputWidth, outputHeight;
  int32_t width, height;
  int32_t bits;  // bits per pixel of the delivered rows, from the header chunk
};

PngDecoder* Core(const PngComponent* c) { return static_cast<PngDecoder*>(c->base.header.core); }

MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<PngComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  auto* stream = static_cast<MSTREAM_HANDLE>(source);
  if (MSTATUS r = PNG_GetInfoFromFile(stream, &c->width, &c->height, &c->bits)) return r;
  PngDecoder* core = nullptr;
  if (MSTATUS r = PNG_DecodeInit(stream, &core)) return r;
  c->base.header.core = core;
  c->stream = stream;
  c->outputWidth = c->width;
  c->outputHeight = c->height;
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  auto* c = static_cast<PngComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  if (Core(c)) PNG_DecodeUninit(Core(c));
  FreeDecoderRecord(&c->base);
  return MOK;
}

MSTATUS s_GetTypeID(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = MCODEC_ID_PNG_DECODER;
  return MOK;
}

uint32_t ColourId(int32_t bits, bool palette, MSTATUS* result) {
  *result = MOK;
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const uint32_t index = bits == 1 ? 0 : bits == 2 ? 1 : bits == 4 ? 2 : 3;
      return (palette ? 22 : 26) + index;
    }
    case 16:
      return 30;
    case 24:
      return 2;
    case 32:
      return 37;
    default:
      *result = MERR_FAILED;
      return 0;
  }
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<PngComponent*>(object);
  if (!c || !value) return MERR_INVALID_PARAM;
  PngDecoder* core = Core(c);
  if (!core) return MERR_EXISTS_OR_NO_MORE;
  PngInfo info;
  PNG_DecodeGetPngInfo(core, &info);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      return PutWord(value, size < 4 ? size : 4, 1);
    case MCODEC_PROP_IMAGE_SIZE:
      return PutSize(value, size, c->width, c->height);
    case MCODEC_PROP_PALETTE_SIZE: {
      uint32_t bytes = 0;
      PngCopyPalette(core, nullptr, 0, &bytes);
      return PutWord(value, size < 4 ? size : 4, bytes);
    }
    case MCODEC_PROP_PALETTE: {
      uint32_t bytes = 0;
      return PngCopyPalette(core, static_cast<uint8_t*>(value), size, &bytes);
    }
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_REGION:
      return MERR_UNSUPPORTED;
    case MCODEC_PROP_BITS_PER_PIXEL:
      return PutWord(value, size, info.pixelDepth);
    case MCODEC_PROP_OUTPUT_SIZE:
      return PutSize(value, size, c->outputWidth, c->outputHeight);
    case MCODEC_PROP_COLOR_ID: {
      MSTATUS result;
      const uint32_t colourId = ColourId(c->bits, info.paletteEntries > 0, &result);
      *static_cast<uint32_t*>(value) = colourId;
      return result;
    }
    case MCODEC_PROP_ONE:
      return PutWord(value, size, 1);
    case MCODEC_PROP_ALPHA:
    case kPropPngAlpha:
      return PutWord(value, size,
                     info.hasTransparency || info.pixelDepth == 32 || c->bits == 16 ? 1 : 0);
    case kPropInfoHeader:
      if (size != sizeof(BitmapInfoHeader)) return MERR_INVALID_PARAM;
      return PNG_DecodeGetInfoHeader(core, static_cast<BitmapInfoHeader*>(value));
    case kPropPasses:
      return PutWord(value, size < 4 ? size : 4, info.passes);
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<PngComponent*>(object);
  if (MSTATUS r = CheckSetProp(c ? &c->base : nullptr, value, size)) return r;
  switch (id) {
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (size != 8) return MERR_INVALID_PARAM;
      auto* words = static_cast<int32_t*>(value);
      if (MSTATUS r = PNG_DecodeSetDimension(Core(c), &words[0], &words[1])) return r;
      c->outputWidth = words[0];
      c->outputHeight = words[1];
      return MOK;
    }
    case MCODEC_PROP_ACCESS_CLASS:
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_PALETTE_SIZE:
    case MCODEC_PROP_PALETTE:
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_BITS_PER_PIXEL:
    case MCODEC_PROP_REGION:
    case MCODEC_PROP_COLOR_ID:
      return MERR_UNSUPPORTED;
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<PngComponent*>(object);
  if (!c || !Core(c)) return MERR_EXISTS_OR_NO_MORE;
  if (!planes || !planes[0] || !pitches || !firstRow || !rowCount) return MERR_INVALID_PARAM;
  const uint32_t wanted = *rowCount;
  *rowCount = 0;
  for (uint32_t k = 0; k < wanted; ++k) {
    uint32_t first = 0, count = 0;
    const MSTATUS r =
        PNG_DecodeScanLines(Core(c), planes[0] + int64_t(k) * pitches[0], 1, &first, &count);
    if (r) return r;
    if (count == 0) break;
    if (k == 0) *firstRow = first;
    *rowCount += count;
  }
  return MOK;
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

extern "C" PORTRIX_API MSTATUS MDecoder_PNGCreate(KMCM_MANAGER* manager, void** object) {
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, s_GetTypeID, s_GetProp, s_SetProp};
  return CreateRecord(manager, object, sizeof(PngComponent), DecoderFuncs(kCalls, s_DecScanlines),
                      false);
}
