// The BMP decoder as a codec component: the stored pixels at the caller's pitch, with the old
// colour id chosen from the depth and the bit-field masks. Settings end with the first row.
#include "image/codecs/bmp/bmp_decoder.h"
#include "image/codecs/decoder_component.h"

namespace portrix::codecs {
namespace {

// `decoder` comes first because s_Destroy casts the object directly to DecoderRecord. `started` is
// the component's own flag beside the one in the core and blocks every property change, not just
// size and order.
struct BmpComponent {
  DecoderRecord decoder;
  int32_t rowOrderRequest;  // given to the core at Init; always 0
  bool started;
  int32_t bits;
};

// The core functions that the shared decoder helpers call for this format: release, palette copy
// and resizing.
constexpr CoreCalls<BmpDecoder> kCore = {BMP_DecodeUninit, BmpCopyPalette, BMP_DecodeSetDimension};

BmpDecoder* Core(const BmpComponent* c) { return CoreOf<BmpDecoder>(&c->decoder); }

// Reads the headers twice: a light pass fills in the size and depth, then the stream is rewound
// and the full decoder is created. A null stream is refused by the first pass, before anything is
// allocated.
MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<BmpComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  auto* stream = static_cast<MSTREAM_HANDLE>(source);
  DecoderRecord& d = c->decoder;
  if (MSTATUS r = BMP_GetInfoFromFile(stream, &d.width, &d.height, &c->bits)) return r;
  MStreamSeek(stream, 0, 0);
  BmpDecoder* core = nullptr;
  if (MSTATUS r = BMP_DecodeInit(stream, &core)) return r;
  // A request of 0 leaves the order the file gave, bottom row first.
  BMP_DecodeSetInvertion(core, c->rowOrderRequest);
  // Comes last, so the core is attached only when its creation has succeeded.
  AttachCore(&d, core, stream);
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  return DestroyDecoder(static_cast<DecoderRecord*>(object), kCore);
}

MSTATUS ColourId(BmpDecoder* core, uint32_t* id) {
  uint32_t masks[3] = {};
  // Files without bit fields fail this call, so no mask comparison below can match and they get
  // the default id of their depth.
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
    // 5-6-5 masks give 5 and 4-4-4 masks give 17. Everything else, including files without masks,
    // gives 32.
    case 16:
      *id = masksAre(0xF800, 0x07E0, 0x001F) ? 5 : masksAre(0x0F00, 0x00F0, 0x000F) ? 17 : 32;
      break;
    case 24:
      *id = 2;
      break;
    case 32:
      *id = masksAre(0xFF000000, 0x00FF0000, 0x0000FF00) ? 34 : 37;
      break;
    // A 12-bit file passes the core's depth check but has no id here, so this property fails with
    // id 0 while the others still answer.
    default:
      *id = 0;
      return MERR_FAILED;
  }
  return MOK;
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<BmpComponent*>(object);
  if (MSTATUS r = CheckGetProp(c ? &c->decoder : nullptr, value)) return r;
  BmpDecoder* core = Core(c);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      return PutWord(value, size, 2);
    case MCODEC_PROP_BITS_PER_PIXEL:
      return PutFirstWord(value, size, BMP_BitCount(core));
    case MCODEC_PROP_COLOR_ID:
      if (size != 4) return MERR_INVALID_PARAM;
      return ColourId(core, static_cast<uint32_t*>(value));
    // Judged by depth alone: 32-bit files report 1, whatever their fourth byte holds.
    case MCODEC_PROP_ALPHA:
      return PutFirstWord(value, size, BMP_BitCount(core) == 32 ? 1 : 0);
    case kPropBmpType:
      if (size < 4) return MERR_INVALID_PARAM;
      return BMP_DecodeGetBmpType(core, static_cast<uint32_t*>(value));
    case kPropBmpMasks:
      // Three 32-bit masks need 12 bytes. The core refuses the request when the file has no bit
      // fields.
      if (size < 12) return MERR_INVALID_PARAM;
      return BMP_DecodeGetMask(core, static_cast<uint32_t*>(value));
    case kPropRowOrder:
      return PutFirstWord(value, size, uint32_t(c->rowOrderRequest));
    case kPropInfoHeader:
      if (size != sizeof(BitmapInfoHeader)) return MERR_INVALID_PARAM;
      return BMP_DecodeGetInfoHeader(core, static_cast<BitmapInfoHeader*>(value));
    default:
      return GetCommonProp(&c->decoder, kCore, id, value, size);
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<BmpComponent*>(object);
  if (MSTATUS r = CheckSetProp(c ? &c->decoder : nullptr, value, size)) return r;
  // Checked before the id is looked at, so after the first call for rows even read-only properties
  // give this result.
  if (c->started) return MERR_EXISTS_OR_NO_MORE;
  switch (id) {
    case kPropRowOrder:
      // Passed straight to the core, where each non-zero value toggles the order again.
      return BMP_DecodeSetInvertion(Core(c), *static_cast<const int32_t*>(value));
    case kPropBmpType:
    case kPropBmpMasks:
    case kPropInfoHeader:
      return MERR_UNSUPPORTED;
    default:
      return SetCommonProp(&c->decoder, kCore, id, value, size);
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<BmpComponent*>(object);
  if (MSTATUS r = CheckScanlines(c ? &c->decoder : nullptr, planes, pitches, firstRow, rowCount))
    return r;
  // Set before decoding, so the settings are locked even if this first call fails.
  c->started = true;
  // `*rowCount` works both ways: the requested number is read from it before the call, and the
  // number delivered replaces it. Pixels are interleaved, so only plane 0 is used.
  return BmpDecodeRows(Core(c), planes[0], pitches[0], int32_t(*rowCount), firstRow, rowCount);
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

extern "C" PORTRIX_API MSTATUS MDecoder_BMPCreate(KMCM_MANAGER* manager, void** object) {
  // The entries are positional: init, destroy, type id, get and set. The record size passed below
  // must be that of BmpComponent, since the calls cast the object to it.
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, GetTypeId<MCODEC_ID_BMP_DECODER>, s_GetProp,
                                     s_SetProp};
  return CreateRecord(manager, object, sizeof(BmpComponent), DecoderFuncs(kCalls, s_DecScanlines),
                      false);
}
