// The PNG decoder as a codec component: libpng's rows in the file's own layout, one row a call
// of the core, at the caller's pitch.
#include "image/codecs/decoder_component.h"
#include "image/codecs/png/png_decoder.h"

namespace portrix::codecs {
namespace {

// Connects the PNG core to the decoder helpers shared by the codec components. s_Init reads size
// and depth from the header chunk, opens the core on the same stream and attaches it to the
// record. Properties specific to PNG are answered here and the rest go to the common helpers with
// kCore. s_DecScanlines then pulls rows from the core until the request is met or every pass is
// done.
struct PngComponent {
  // Must stay the first member: s_Destroy casts the object pointer straight to DecoderRecord.
  DecoderRecord decoder;
  int32_t bits;  // bits per pixel of the delivered rows, from the header chunk
};

constexpr CoreCalls<PngDecoder> kCore = {PNG_DecodeUninit, PngCopyPalette, PNG_DecodeSetDimension};

PngDecoder* Core(const PngComponent* c) { return CoreOf<PngDecoder>(&c->decoder); }

MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<PngComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  auto* stream = static_cast<MSTREAM_HANDLE>(source);
  DecoderRecord& d = c->decoder;
  // A stream that is not a PNG is turned away here, before a core is allocated.
  if (MSTATUS r = PNG_GetInfoFromFile(stream, &d.width, &d.height, &c->bits)) return r;
  PngDecoder* core = nullptr;
  if (MSTATUS r = PNG_DecodeInit(stream, &core)) return r;
  AttachCore(&d, core, stream);
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  return DestroyDecoder(static_cast<DecoderRecord*>(object), kCore);
}

uint32_t ColourId(int32_t bits, bool palette, MSTATUS* result) {
  *result = MOK;
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const uint32_t index = bits == 1 ? 0 : bits == 2 ? 1 : bits == 4 ? 2 : 3;
      // The palette flag matters only up to 8 bits: a 4-bit palette image gives 22 + 2 = 24, an
      // 8-bit grey one 26 + 3 = 29.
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
  if (MSTATUS r = CheckGetProp(c ? &c->decoder : nullptr, value)) return r;
  PngDecoder* core = Core(c);
  PngInfo info;
  PNG_DecodeGetPngInfo(core, &info);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      return PutFirstWord(value, size, 1);
    case MCODEC_PROP_BITS_PER_PIXEL:
      return PutWord(value, size, info.pixelDepth);
    case MCODEC_PROP_COLOR_ID: {
      if (size < 4) return MERR_INVALID_PARAM;
      MSTATUS result;
      const uint32_t colourId = ColourId(c->bits, info.paletteEntries > 0, &result);
      *static_cast<uint32_t*>(value) = colourId;
      return result;
    }
    case MCODEC_PROP_ONE:
      return PutWord(value, size, 1);
    case MCODEC_PROP_ALPHA:
    case kPropPngAlpha:
      // A depth of 16 can only be grey with alpha, because 16-bit samples are counted as 8 bits:
      // plain 16-bit grey has a depth of 8.
      return PutWord(value, size,
                     info.hasTransparency || info.pixelDepth == 32 || c->bits == 16 ? 1 : 0);
    case kPropInfoHeader:
      if (size != sizeof(BitmapInfoHeader)) return MERR_INVALID_PARAM;
      return PNG_DecodeGetInfoHeader(core, static_cast<BitmapInfoHeader*>(value));
    case kPropPasses:
      return PutFirstWord(value, size, info.passes);
    default:
      return GetCommonProp(&c->decoder, kCore, id, value, size);
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<PngComponent*>(object);
  if (MSTATUS r = CheckSetProp(c ? &c->decoder : nullptr, value, size)) return r;
  switch (id) {
    case MCODEC_PROP_PALETTE_SIZE:
    case MCODEC_PROP_PALETTE:
      return MERR_UNSUPPORTED;
    default:
      return SetCommonProp(&c->decoder, kCore, id, value, size);
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<PngComponent*>(object);
  if (MSTATUS r = CheckScanlines(c ? &c->decoder : nullptr, planes, pitches, firstRow, rowCount))
    return r;
  const uint32_t wanted = *rowCount;
  *rowCount = 0;
  for (uint32_t k = 0; k < wanted; ++k) {
    uint32_t first = 0, count = 0;
    // The offset is computed in 64 bits, so a large row index does not overflow and a negative
    // pitch steps upwards through memory.
    const MSTATUS r =
        PNG_DecodeScanLines(Core(c), planes[0] + int64_t(k) * pitches[0], 1, &first, &count);
    if (r) return r;
    // Every pass is done. The call still succeeds, with *rowCount below the request; if it is 0,
    // *firstRow was not written.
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
  // The order of the entries matters: the two property calls have the same signature, so the
  // compiler would not notice a swap.
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, GetTypeId<MCODEC_ID_PNG_DECODER>, s_GetProp,
                                     s_SetProp};
  return CreateRecord(manager, object, sizeof(PngComponent), DecoderFuncs(kCalls, s_DecScanlines),
                      false);
}
