// The GIF decoder as a codec component: frames selected through properties, their rows as
// 8-bit indices (old colour id 25) at the caller's pitch.
#include "image/codecs/decoder_component.h"
#include "image/codecs/gif/gif_decoder.h"

namespace portrix::codecs {
namespace {

// The shared `DecoderRecord` has to stay the first member: `s_Destroy` casts the object pointer
// straight to it.
struct GifComponent {
  DecoderRecord decoder;
  // Only a number until `GIF_DecodeGetFrameInfo` is called with it. Setting it does not move the
  // decoder to that frame.
  int32_t frameIndex;
  int32_t bits;  // always 8
  GifLoopInfo loop;
  uint32_t frameCount;  // 0 until first asked
  GifFrameInfo lastFrame;
};

constexpr CoreCalls<GifDecoder> kCore = {GIF_DecodeUninit, GifCopyPalette, GIF_DecodeSetDimension};

GifDecoder* Core(const GifComponent* c) { return CoreOf<GifDecoder>(&c->decoder); }

// Reads the stream in three passes, for the screen size, the loop record and the decoder itself,
// going back to byte 0 between them. The core is attached last, so a failed step returns before
// the record holds one.
MSTATUS s_Init(void* object, void* source) {
  auto* c = static_cast<GifComponent*>(object);
  if (!c) return MERR_INVALID_PARAM;
  auto* stream = static_cast<MSTREAM_HANDLE>(source);
  DecoderRecord& d = c->decoder;
  if (MSTATUS r = GIF_GetInfoFromFile(stream, &d.width, &d.height, nullptr)) return r;
  c->bits = 8;
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  // The result is dropped on purpose of the flow: a file whose loop record cannot be read still
  // opens.
  GIF_GetGifInfo(stream, &c->loop);
  if (MStreamSeek(stream, 0, 0) != 0) return MERR_SEEK;
  GifDecoder* core = nullptr;
  if (MSTATUS r = GIF_DecodeInit(stream, &core)) return r;
  AttachCore(&d, core, stream);
  c->frameIndex = 0;
  return MOK;
}

MSTATUS s_Destroy(void* object) {
  return DestroyDecoder(static_cast<DecoderRecord*>(object), kCore);
}

MSTATUS s_GetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<GifComponent*>(object);
  if (MSTATUS r = CheckGetProp(c ? &c->decoder : nullptr, value)) return r;
  GifDecoder* core = Core(c);
  switch (id) {
    case MCODEC_PROP_ACCESS_CLASS:
      return PutWord(value, size, 2);
    // A null buffer asks for the size alone. At 4 bytes an entry, a table of 256 colours gives
    // 1024.
    case MCODEC_PROP_PALETTE_SIZE: {
      uint32_t bytes = 0;
      GifCopyPalette(core, nullptr, 0, &bytes);
      return PutWord(value, size, bytes);
    }
    case MCODEC_PROP_BITS_PER_PIXEL:
      return PutWord(value, size, 8);
    case MCODEC_PROP_COLOR_ID:
      return PutWord(value, size, 25);
    case MCODEC_PROP_ONE:
      return PutWord(value, size, 1);
    // Asking for transparency selects the frame again, which starts its decoding afresh, so read
    // this before fetching rows and not between them.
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
      // Without a loop record the answer is 0. A stored count of 0 means endless and becomes
      // 0xFFFFFFFF, while a count of 3 is returned as 3.
      return PutWord(value, size,
                     !c->loop.looping ? 0
                     : c->loop.count  ? c->loop.count
                                      : 0xFFFFFFFF);
    // This read is also what selects the frame set through `kPropFrameIndex`, so it belongs
    // between setting the index and decoding rows.
    case kPropFrameInfo: {
      if (size != sizeof(GifFrameInfo)) return MERR_INVALID_PARAM;
      auto* frame = static_cast<GifFrameInfo*>(value);
      const MSTATUS r = GIF_DecodeGetFrameInfo(core, frame, c->frameIndex);
      if (!r) c->lastFrame = *frame;
      return r;
    }
    case kPropFrameCount:
      if (size != 4) return MERR_INVALID_PARAM;
      // As 0 doubles as "not counted yet", a file in which no frame is found is counted again at
      // each request.
      if (!c->frameCount) {
        // Counting reads the stream from its start; the decoder finds it where it left it.
        const int32_t back = MStreamTell(c->decoder.stream);
        GIF_GetFrameCount(c->decoder.stream, &c->frameCount);
        MStreamSeek(c->decoder.stream, 0, back);
      }
      return PutWord(value, size, c->frameCount);
    default:
      return GetCommonProp(&c->decoder, kCore, id, value, size);
  }
}

MSTATUS s_SetProp(void* object, uint32_t id, void* value, uint32_t size) {
  auto* c = static_cast<GifComponent*>(object);
  if (MSTATUS r = CheckSetProp(c ? &c->decoder : nullptr, value, size)) return r;
  switch (id) {
    case kPropFrameIndex:
      // The index is stored without a range check; a frame that does not exist is reported when it
      // is next selected.
      c->frameIndex = *static_cast<const int32_t*>(value);
      return MOK;
    case MCODEC_PROP_PALETTE_SIZE:
    case MCODEC_PROP_PALETTE:
    case kPropScreenInfo:
    case kPropDuration:
    case kPropFrameInfo:
      return MERR_UNSUPPORTED;
    default:
      return SetCommonProp(&c->decoder, kCore, id, value, size);
  }
}

MSTATUS s_DecScanlines(void* object, uint8_t* planes[3], int32_t pitches[3], uint32_t* firstRow,
                       uint32_t* rowCount) {
  auto* c = static_cast<GifComponent*>(object);
  if (MSTATUS r = CheckScanlines(c ? &c->decoder : nullptr, planes, pitches, firstRow, rowCount))
    return r;
  // Several rows need a pitch that keeps them from overlapping: rows 5 pixels wide take 8 bytes,
  // so a pitch of 5 is refused. The sign is tested first because a negative pitch cast to unsigned
  // would pass as a huge one.
  if (*rowCount > 1 && (pitches[0] < 0 || uint32_t(pitches[0]) < GIF_OutputRowBytes(Core(c))))
    return MERR_INVALID_PARAM;
  // `rowCount` carries the rows wanted in and the rows delivered out, 0 once the frame is done.
  return GifDecodeRows(Core(c), planes[0], pitches[0], int32_t(*rowCount), firstRow, rowCount);
}

}  // namespace
}  // namespace portrix::codecs

using namespace portrix::codecs;

// Sets up the record and its call table only; the stream comes later, through `s_Init`.
extern "C" PORTRIX_API MSTATUS MDecoder_GIFCreate(KMCM_MANAGER* manager, void** object) {
  constexpr ComponentCalls kCalls = {s_Init, s_Destroy, GetTypeId<MCODEC_ID_GIF_DECODER>, s_GetProp,
                                     s_SetProp};
  return CreateRecord(manager, object, sizeof(GifComponent), DecoderFuncs(kCalls, s_DecScanlines),
                      false);
}
