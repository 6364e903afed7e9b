// The BMP decoder as a codec component: the stored pixels at the caller's pitch, with the old
// colour id chosen from the depth and the bit-field masks. Settings end with the first row.
#include "image/codecs/bmp/bmp_decoder.h"
#include "image/codecs/decoder_component.h"

namespace portrix::codecs {
namespace {

struct BmpComponent {
  ComponentRecord base;
  MSTREAM_HANDLE stream;
  int32_t outputWidth, outputHeight;
  int32_t rowOrderRequest;  // given to the core at Init; always 0
  bool started;
  int32_t width, height;
  int32_t bits;
};

BmpDecoder* Core(const BmpComponent* c) { return static_cast<BmpDecoder*>(c->base.header.core); }

MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<BmpComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  auto* stream = static_cast<MSTREAM_HANDLE>(source);
  if (MSTATUS r = BMP_GetInfoFromFile(stream, &c->width, &c->height, &c->bits)) return r;
  MStreamSeek(stream, 0, 0);
  BmpDecoder* core = nullptr;
  if (MSTATUS r = BMP_DecodeInit(stream, &core)) return r;
  BMP_DecodeSetInvertion(core, c->rowOrderRequest);
  c->base.header.core = core;
  c->stream = stream;
  c->outputWidth = c->width;
  c->outputHeight = c->height;
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  auto* c = static_cast<BmpComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  const MSTATUS r = Core(c) ? BMP_DecodeUninit(Core(c)) : MOK;
  FreeDecoderRecord(&c->base);
  return r;
}

MSTATUS s_GetTypeID(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = MCODEC_ID_BMP_DECODER;
  return MOK;
}

MSTATUS ColourId(BmpDecoder* core, uint32_t* id) {
  uint32_t masks[3] = {};
  const bool bitFields = BMP_DecodeGetMask(core, masks) == MOK;
  auto masksAre = [&](uint32_t r, uint32_t g, uint32_t b) {
    return bitFields && masks[0] == r && masks[1] == g && masks[2] == b;
  };
  switch (BMP_BitCount(core)) {
    case 1:
      *id = 22;
      break;
    case 2:
      *id = 23;
      break;
    case 4:
      *id = 24;
      break;
    case 8:
      *id = 25;
      break;
    case 16:
      *id = masksAre(0xF800, 0x07E0, 0x001F) ? 5 : masksAre(0x0F00, 0x00F0, 0x000F) ? 17 : 32;
      break;
    case 24:
      *id = 2;
      break;
    case 32:
      *id = masksAre(0xFF000000, 0x00FF0000, 0x0000FF00) ? 34 : 37;
      break;
    default:
      *id = 0;
      return MERR_FAILED;
  }
  return MOK;
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<BmpComponent*>(object);
  if (!c || !value) return MERR_INVALID_PARAM;
  BmpDecoder* core = Core(c);
  if (!core) return MERR_EXISTS_OR_NO_MORE;
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      return PutWord(value, size, 2);
    case MCODEC_PROP_IMAGE_SIZE:
      return PutSize(value, size, c->width, c->height);
    case MCODEC_PROP_PALETTE_SIZE: {
      uint32_t bytes = 0;
      BmpCopyPalette(core, nullptr, 0, &bytes);
      return PutWord(value, size < 4 ? size : 4, bytes);
    }
    case MCODEC_PROP_PALETTE: {
      uint32_t bytes = 0;
      return BmpCopyPalette(core, static_cast<uint8_t*>(value), size, &bytes);
    }
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_REGION:
      return MERR_UNSUPPORTED;
    case MCODEC_PROP_BITS_PER_PIXEL:
      return PutWord(value, size < 4 ? size : 4, BMP_BitCount(core));
    case MCODEC_PROP_OUTPUT_SIZE:
      return PutSize(value, size, c->outputWidth, c->outputHeight);
    case MCODEC_PROP_COLOR_ID:
      if (size != 4) return MERR_INVALID_PARAM;
      return ColourId(core, static_cast<uint32_t*>(value));
    case MCODEC_PROP_ALPHA:
      return PutWord(value, size < 4 ? size : 4, BMP_BitCount(core) == 32 ? 1 : 0);
    case kPropBmpType:
      if (size < 4) return MERR_INVALID_PARAM;
      return BMP_DecodeGetBmpType(core, static_cast<uint32_t*>(value));
    case kPropBmpMasks:
      if (size < 12) return MERR_INVALID_PARAM;
      return BMP_DecodeGetMask(core, static_cast<uint32_t*>(value));
    case kPropRowOrder:
      return PutWord(value, size < 4 ? size : 4, uint32_t(c->rowOrderRequest));
    case kPropInfoHeader:
      if (size != sizeof(BitmapInfoHeader)) return MERR_INVALID_PARAM;
      return BMP_DecodeGetInfoHeader(core, static_cast<BitmapInfoHeader*>(value));
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<BmpComponent*>(object);
  if (MSTATUS r = CheckSetProp(c ? &c->base : nullptr, value, size)) return r;
  if (c->started) return MERR_EXISTS_OR_NO_MORE;
  switch (id) {
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (size != 8) return MERR_INVALID_PARAM;
      auto* words = static_cast<int32_t*>(value);
      if (MSTATUS r = BMP_DecodeSetDimension(Core(c), &words[0], &words[1])) return r;
      c->outputWidth = words[0];
      c->outputHeight = words[1];
      return MOK;
    }
    case kPropRowOrder:
      return BMP_DecodeSetInvertion(Core(c), *static_cast<const int32_t*>(value));
    case MCODEC_PROP_ACCESS_CLASS:
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_BITS_PER_PIXEL:
    case MCODEC_PROP_REGION:
    case MCODEC_PROP_COLOR_ID:
    case kPropBmpType:
    case kPropBmpMasks:
    case kPropInfoHeader:
      return MERR_UNSUPPORTED;
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<BmpComponent*>(object);
  if (!c || !Core(c)) return MERR_EXISTS_OR_NO_MORE;
  if (!planes || !planes[0] || !pitches || !firstRow || !rowCount) return MERR_INVALID_PARAM;
  c->started = true;
  return BmpDecodeRows(Core(c), planes[0], pitches[0], int32_t(*rowCount), firstRow, rowCount);
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

extern "C" PORTRIX_API MSTATUS MDecoder_BMPCreate(KMCM_MANAGER* manager, void** object) {
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, s_GetTypeID, s_GetProp, s_SetProp};
  return CreateRecord(manager, object, sizeof(BmpComponent), DecoderFuncs(kCalls, s_DecScanlines),
                      false);
}
