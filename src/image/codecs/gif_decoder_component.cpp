// The GIF decoder as a codec component: frames selected through properties, their rows as
// 8-bit indices (old colour id 25) at the caller's pitch.
#include "image/codecs/decoder_component.h"
#include "image/codecs/gif/gif_decoder.h"

namespace portrix::codecs {
namespace {

struct GifComponent {
  ComponentRecord base;
  MSTREAM_HANDLE stream;
  int32_t outputWidth, outputHeight;
  int32_t frameIndex;
  int32_t bits;  // always 8
  int32_t width, height;
  GifLoopInfo loop;
  uint32_t frameCount;  // 0 until first asked
  GifFrameInfo lastFrame;
};

GifDecoder* Core(const GifComponent* c) { return static_cast<GifDecoder*>(c->base.header.core); }

MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<GifComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  auto* stream = static_cast<MSTREAM_HANDLE>(source);
  if (MSTATUS r = GIF_GetInfoFromFile(stream, &c->width, &c->height, nullptr)) return r;
  c->bits = 8;
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  GIF_GetGifInfo(stream, &c->loop);
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  GifDecoder* core = nullptr;
  if (MSTATUS r = GIF_DecodeInit(stream, &core)) return r;
  c->base.header.core = core;
  c->stream = stream;
  c->frameIndex = 0;
  c->outputWidth = c->width;
  c->outputHeight = c->height;
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  auto* c = static_cast<GifComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  const MSTATUS r = Core(c) ? GIF_DecodeUninit(Core(c)) : MOK;
  FreeDecoderRecord(&c->base);
  return r;
}

MSTATUS s_GetTypeID(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = MCODEC_ID_GIF_DECODER;
  return MOK;
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<GifComponent*>(object);
  if (!c || !value) return MERR_INVALID_PARAM;
  GifDecoder* core = Core(c);
  if (!core) return MERR_EXISTS_OR_NO_MORE;
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      return PutWord(value, size, 2);
    case MCODEC_PROP_IMAGE_SIZE: {
      GifScreenInfo screen;
      if (MSTATUS r = GIF_DecodeGetGlobInfo(core, &screen)) return r;
      return PutSize(value, size, screen.width, screen.height);
    }
    case MCODEC_PROP_PALETTE_SIZE: {
      uint32_t bytes = 0;
      GifCopyPalette(core, nullptr, 0, &bytes);
      return PutWord(value, size, bytes);
    }
    case MCODEC_PROP_PALETTE: {
      uint32_t bytes = 0;
      return GifCopyPalette(core, static_cast<uint8_t*>(value), size, &bytes);
    }
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_REGION:
      return MERR_UNSUPPORTED;
    case MCODEC_PROP_BITS_PER_PIXEL:
      return PutWord(value, size, 8);
    case MCODEC_PROP_OUTPUT_SIZE:
      return PutSize(value, size, c->outputWidth, c->outputHeight);
    case MCODEC_PROP_COLOR_ID:
      return PutWord(value, size, 25);
    case MCODEC_PROP_ONE:
      return PutWord(value, size, 1);
    case MCODEC_PROP_ALPHA: {
      if (size != 4) return MERR_INVALID_PARAM;
      GifFrameInfo frame;
      if (MSTATUS r = GIF_DecodeGetFrameInfo(core, &frame, c->frameIndex)) return r;
      return PutWord(value, size, frame.transparent);
    }
    case kPropFrameIndex:
      return PutWord(value, size, uint32_t(c->frameIndex));
    case kPropScreenInfo:
      if (size != sizeof(GifScreenInfo)) return MERR_INVALID_PARAM;
      return GIF_DecodeGetGlobInfo(core, static_cast<GifScreenInfo*>(value));
    case kPropDuration:
      return PutWord(value, size, c->loop.duration);
    case kPropLoopCount:
      return PutWord(value, size,
                     !c->loop.looping ? 0
                     : c->loop.count  ? c->loop.count
                                      : 0xFFFFFFFF);
    case kPropFrameInfo: {
      if (size != sizeof(GifFrameInfo)) return MERR_INVALID_PARAM;
      auto* frame = static_cast<GifFrameInfo*>(value);
      const MSTATUS r = GIF_DecodeGetFrameInfo(core, frame, c->frameIndex);
      if (!r) c->lastFrame = *frame;
      return r;
    }
    case kPropFrameCount:
      if (size != 4) return MERR_INVALID_PARAM;
      if (!c->frameCount) {
        // Counting reads the stream from its start; the decoder finds it where it left it.
        const int32_t back = MStreamTell(c->stream);
        GIF_GetFrameCount(c->stream, &c->frameCount);
        MStreamSeek(c->stream, 0, back);
      }
      return PutWord(value, size, c->frameCount);
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<GifComponent*>(object);
  if (MSTATUS r = CheckSetProp(c ? &c->base : nullptr, value, size)) return r;
  switch (id) {
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (size != 8) return MERR_INVALID_PARAM;
      auto* words = static_cast<int32_t*>(value);
      if (MSTATUS r = GIF_DecodeSetDimension(Core(c), &words[0], &words[1])) return r;
      c->outputWidth = words[0];
      c->outputHeight = words[1];
      return MOK;
    }
    case kPropFrameIndex:
      c->frameIndex = *static_cast<const int32_t*>(value);
      return MOK;
    case MCODEC_PROP_ACCESS_CLASS:
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_PALETTE_SIZE:
    case MCODEC_PROP_PALETTE:
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_BITS_PER_PIXEL:
    case MCODEC_PROP_REGION:
    case MCODEC_PROP_COLOR_ID:
    case kPropScreenInfo:
    case kPropDuration:
    case kPropFrameInfo:
      return MERR_UNSUPPORTED;
    default:
      return MERR_INVALID_PARAM;
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<GifComponent*>(object);
  if (!c || !Core(c)) return MERR_EXISTS_OR_NO_MORE;
  if (!planes || !planes[0] || !pitches || !firstRow || !rowCount) return MERR_INVALID_PARAM;
  if (*rowCount > 1 && (pitches[0] < 0 || uint32_t(pitches[0]) < GIF_OutputRowBytes(Core(c))))
    return MERR_INVALID_PARAM;
  return GifDecodeRows(Core(c), planes[0], pitches[0], int32_t(*rowCount), firstRow, rowCount);
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

extern "C" PORTRIX_API MSTATUS MDecoder_GIFCreate(KMCM_MANAGER* manager, void** object) {
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, s_GetTypeID, s_GetProp, s_SetProp};
  return CreateRecord(manager, object, sizeof(GifComponent), DecoderFuncs(kCalls, s_DecScanlines),
                      false);
}
