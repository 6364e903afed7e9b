// The JPEG encoder as a codec component: the toolkit's old colour ids onto the encoder's
// planar formats, the output buffer from the image size, the rounding forward DCT.
#include <cstring>

#include "image/codecs/codec_component.h"
#include "portrix/bitmap.h"
#include "portrix/kjl_jpeg.h"

namespace portrix::codecs {
namespace {

// Wraps one encoder handle in a record and turns the toolkit's numeric properties into encoder
// properties. s_Init must run first: it stores the handle, and until then the property and
// scanline calls with valid arguments answer MERR_EXISTS_OR_NO_MORE. Rows go from s_EncScanlines
// straight to the encoder, whose results come back through Convert as toolkit codes. The image
// size and the progress pair are also kept in the record, so reading them back does not involve
// the encoder.
struct JpegEncoderComponent {
  ComponentRecord base;
  uint32_t progress[2];
  int32_t width, height;
};

JPG_ENCODER Core(const JpegEncoderComponent* c) { return c->base.header.core; }
MSTATUS Convert(JpgResult r) { return MSTATUS(MdUtilsEncodeConvertResult(r)); }

// Old colour id -> encoder colour format and sampling mode.
bool Format(uint32_t oldId, uint32_t* format, uint32_t* mode) {
  // Both outputs are written only for the listed ids and otherwise stay as they were, so a caller
  // must test the result or make sure beforehand that the id is listed. Id 20, for example, gives
  // format 2 with mode 1.
  switch (oldId) {
    case 15:
      *format = 1, *mode = 0;
      return true;
    case 20:
      *format = 2, *mode = 1;
      return true;
    case 19:
      *format = 3, *mode = 2;
      return true;
    case 21:
      *format = 4, *mode = 3;
      return true;
    case 29:
      *format = 0, *mode = 4;
      return true;
    default:
      return false;
  }
}

MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<JpegEncoderComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  // A second Init is refused, since overwriting the handle would lose the encoder that s_Destroy
  // has to release.
  if (c->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  const auto* info = static_cast<const MCODEC_ENCODE_INFO*>(source);
  if (!info) return MERR_INVALID_PARAM;
  JpgEncCreateParam param{};
  param.stream = info->stream;
  param.width = info->width;
  param.height = info->height;
  // About 0.4 bytes a pixel, in whole KiB from 16 to 64 KiB.
  uint64_t capacity = (uint64_t(info->width) * info->height * 2 / 5 + 1023) & 0x7FFFFC00u;
  // Adding 1023 before the mask rounds up to a whole KiB: 300 x 200 pixels give 24000 bytes, 25023
  // after the addition and 24576 after the mask. 640 x 480 pixels give 122880, which is held to
  // 65536.
  capacity = capacity < 16384 ? 16384 : capacity > 65536 ? 65536 : capacity;
  param.bufferSize = uint32_t(capacity);
  if (!Format(info->colorId, &param.colorFormat, &param.samplingMode)) return MERR_UNSUPPORTED;
  c->width = int32_t(info->width);
  c->height = int32_t(info->height);
  JPG_ENCODER encoder = nullptr;
  const JpgResult r = kjlJpgEncoderCreate(&encoder, &param);
  if (r) return Convert(r);
  // Stored only once creation has succeeded, so after a failure the handle is still null,
  // s_Destroy skips the encoder and Init can be tried again.
  c->base.header.core = encoder;
  uint32_t rounding = 1;
  kjlJpgEncoderSetProp(encoder, JPG_ENC_DCT_MODE, &rounding, 4);
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  auto* c = static_cast<JpegEncoderComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  MSTATUS result = MOK;
  // The handle lives in the record, so the encoder has to go first. Its failure is reported but
  // does not stop the release of the record, so the object must not be used again whatever the
  // result.
  if (Core(c)) result = Convert(kjlJpgEncoderDestroy(Core(c)));
  FreeRecord(&c->base);
  return result;
}

// Ignores the object, so the id can be asked for before Init.
MSTATUS s_GetTypeID(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = MCODEC_ID_JPEG_ENCODER;
  return MOK;
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<JpegEncoderComponent*>(object);
  if (!c || !value) return MERR_INVALID_PARAM;
  if (!Core(c)) return MERR_EXISTS_OR_NO_MORE;
  auto* w = static_cast<int32_t*>(value);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      if (size != 4) return MERR_INVALID_PARAM;
      w[0] = 4;
      return MOK;
    case MCODEC_PROP_IMAGE_SIZE:
      if (size != 8) return MERR_INVALID_PARAM;
      w[0] = c->width, w[1] = c->height;
      return MOK;
    // Answered from the copy s_SetProp keeps, not from the encoder.
    case 0x2003:
      if (size != 8) return MERR_INVALID_PARAM;
      std::memcpy(value, c->progress, 8);
      return MOK;
    // These ids are recognised but cannot be read; unknown ids get MERR_INVALID_PARAM instead.
    case 0x2001:
    case 0x2002:
    case 0x2101:
    case 0x2102:
    case 0x1608:
      return MERR_UNSUPPORTED;
    case 0x1604:
    case 0x1605: {
      if (size < 4) return MERR_INVALID_PARAM;
      // The encoder is asked for both words at once and the caller gets one of them: the second
      // for 0x1604, the first for 0x1605. Four bytes are written to the caller's buffer, however
      // large it is.
      uint32_t index[2] = {};
      const JpgResult r = kjlJpgEncoderGetProp(Core(c), JPG_ENC_INDEX, index, 8);
      if (r) return Convert(r);
      w[0] = int32_t(id == 0x1604 ? index[1] : index[0]);
      return MOK;
    }
    case 0x2305:
      if (size != 8) return MERR_INVALID_PARAM;
      return Convert(kjlJpgEncoderGetProp(Core(c), JPG_ENC_THUMBNAIL_SIZE, value, 8));
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<JpegEncoderComponent*>(object);
  if (!c || !value) return MERR_INVALID_PARAM;
  auto* w = static_cast<uint32_t*>(value);
  if (id == 0x2002 && size >= 4) {
    // The caller's colour becomes one this encoder takes, even before Init.
    uint32_t format, mode;
    // The substitution is made in the caller's own buffer: an id of 24 comes back as 15, while a
    // listed id such as 19 is left alone.
    if (!Format(w[0], &format, &mode)) w[0] = 15;
  }
  if (!Core(c)) return MERR_EXISTS_OR_NO_MORE;
  switch (id) {
    case 0x2001:
      return MERR_UNSUPPORTED;
    case 0x2002: {
      if (size < 4) return MERR_INVALID_PARAM;
      uint32_t format, mode;
      // The result needs no test: with size at least 4 the substitution above has run, so w[0] is
      // a listed id and mode is set. Only the mode goes to the encoder.
      Format(w[0], &format, &mode);
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_SAMPLING, &mode, 4));
    }
    case 0x2003: {
      if (size != 8) return MERR_UNSUPPORTED;
      // Copied before the encoder is asked, so a later read returns this pair even if the encoder
      // refuses it.
      std::memcpy(c->progress, value, 8);
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_PROGRESS, value, 8));
    }
    case 0x2101:
      if (size != 4) return MERR_INVALID_PARAM;
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_QUALITY, value, 4));
    case 0x2102:
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_HEADER_BYTES, value, size));
    case 0x2304:
      if (size != 4) return MERR_INVALID_PARAM;
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_THUMBNAIL_SCALE, value, 4));
    case 0x2306:
      if (size != 8) return MERR_INVALID_PARAM;
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_THUMBNAIL_PLANES, value, 8));
    case 0x1606:
      if (size != 4) return MERR_UNSUPPORTED;
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_INDEX_INTERVAL, value, 4));
    case 0x1607:
      if (size != 4) return MERR_UNSUPPORTED;
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_INDEX_BUDGET, value, 4));
    case 0x1609: {
      if (size != 4) return MERR_UNSUPPORTED;
      // The restart setting is cleared before the attacher is set; if clearing fails, the attacher
      // is not passed on.
      uint32_t none = 0;
      const JpgResult r = kjlJpgEncoderSetProp(Core(c), JPG_ENC_RESTART, &none, 4);
      if (r) return Convert(r);
      return Convert(kjlJpgEncoderSetProp(Core(c), JPG_ENC_ATTACHER, value, 4));
    }
    case 0x2305:
    case 0x1604:
    case 0x1608:
      return MERR_UNSUPPORTED;
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_EncScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* rows) {
  auto* c = static_cast<JpegEncoderComponent*>(object);
  if (!c || !rows) return MERR_INVALID_PARAM;
  if (!Core(c)) return MERR_EXISTS_OR_NO_MORE;
  // The encoder gets the addresses of these two locals, so anything it writes there stays here and
  // *rows keeps the caller's value.
  uint32_t first = 0;
  int32_t count = int32_t(*rows);
  return Convert(kjlJpgEncoderScanlines(Core(c), planes, pitches, &first, &count));
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

extern "C" PORTRIX_API MSTATUS MEncoder_KJL2Create(KMCM_MANAGER* manager, void** object) {
  // Entries are matched by position, and s_GetProp and s_SetProp share one signature, so swapping
  // them would still compile.
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, s_GetTypeID, s_GetProp, s_SetProp};
  return CreateRecord(manager, object, sizeof(JpegEncoderComponent),
                      EncoderFuncs(kCalls, s_EncScanlines), true);
}
