// Encode sessions: one encoder component over an output stream, fed the caller's lines,
// converted in 32-row chunks when the encoder takes another colour.
#include <cstdint>

#include "image/toolkit/codec_components.h"
#include "image/toolkit/decode_session.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Sets up an encoder component and passes it the caller's rows. MCodec_EncodeCreate picks the
// component, settles its input colour and calls its Init; SetEncoderInputColour then records the
// caller's side as srcNewColour and the encoder's side as dstNewColour. MCodec_EncodeScanlines
// compares the two and sends the rows on directly, through a 1-bit threshold, or through a
// conversion engine. Each of these roads ends in EncodeLines, which calls the component.
constexpr uint32_t kPropInputColour = 0x2002;
constexpr int32_t kChunkRows = 32;

// Returns 2 when the session has no component. The count is passed by pointer, so callers that
// loop hand in a local copy instead of their own loop bound.
uint32_t EncodeLines(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3], uint32_t* count) {
  if (!h->component) return 2;
  return FuncsOf(h->component)->EncScanlines(h->component, planes, pitches, count);
}

// 24-bit rows to 1-bit rows by a luma threshold, 32 rows at a time.
uint32_t EncodeThresholded(MCODEC_HANDLE* h, uint8_t* planes[3], uint32_t lines) {
  const int64_t w = h->lineWidth;
  // Both pitches round a row up to whole 32-bit words: 33 pixels of 1 bit give ((33 + 31) >> 5) *
  // 4 = 8 bytes.
  const int64_t outPitch = ((w + 31) >> 5) * 4, inPitch = ((24 * w + 31) >> 5) * 4;
  // The product is 64-bit, so a very wide line is refused with 4 here instead of wrapping when it
  // is narrowed for the allocation.
  if (outPitch * kChunkRows > INT32_MAX) return 4;
  auto* chunk =
      static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(outPitch * kChunkRows)));
  if (!chunk) return 4;
  uint32_t r = 0;
  for (uint32_t t = 0; t < lines && r == 0; t += kChunkRows) {
    const uint32_t rows = lines - t < kChunkRows ? lines - t : kChunkRows;
    // The pixel loop can set bits but not clear them, so without this the bits of the previous
    // chunk would show through.
    MMemSet(chunk, 0, static_cast<uint32_t>(outPitch * rows));
    for (uint32_t y = 0; y < rows; ++y) {
      const uint8_t* in = planes[0] + (t + y) * inPitch;
      uint8_t* out = chunk + y * outPitch;
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t* p = in + 3 * x;
        // The weights add up to 257, so an even grey of 128 gives 32896 >> 8 = 128 and sets its
        // bit, while 127 gives 127 and leaves it clear. The leftmost pixel takes the highest bit:
        // x = 10 sets 0x20 in byte 1.
        if (((77 * p[0] + 151 * p[1] + 29 * p[2]) >> 8) >= 128) out[x / 8] |= 0x80 >> (x % 8);
      }
    }
    uint8_t* chunkPlanes[3] = {chunk, nullptr, nullptr};
    int32_t chunkPitches[3] = {static_cast<int32_t>(outPitch), 0, 0};
    uint32_t n = rows;
    r = EncodeLines(h, chunkPlanes, chunkPitches, &n);
  }
  MMemFree(nullptr, chunk);
  return r;
}

// Builds one engine for the whole image size, then converts 32 rows at a time into a reused chunk
// and encodes each chunk before the next overwrites it. The first failure from the engine or the
// encoder ends the loop, and both the chunk and the wrapper are released on the way out.
uint32_t EncodeConverted(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3], uint32_t lines) {
  const int32_t w = h->lineWidth, n = static_cast<int32_t>(lines);
  MPP_FORMAT dst = {h->dstNewColour, w, n, nullptr};
  MPP_FORMAT src = {h->srcNewColour, w, n, nullptr};
  MPP_PARAM param{};
  param.blockLevel = (w & 1) || (n & 1) ? 1 : 2;
  param.alpha = h->alphaSet ? static_cast<int32_t>(h->alphaValue) : 255;
  MDPP_WRAPPER* wrapper = nullptr;
  MPP_HANDLE* engine = nullptr;
  if (uint32_t r = MdPPWrapperCreateEx(h->cm, &wrapper, &dst, &src, &param, &engine)) return r;
  // Plane 0 rows are padded to 16 bytes. For 100 pixels of 8 bits this gives 112; with three
  // planes halved both ways, pitch1 is 56, chromaRows 16 and the chunk 32 * 112 + 16 * 2 * 56 =
  // 5376 bytes.
  const int64_t pitch0 = ((((int64_t{w} * h->dstBits + 7) >> 3) + 15) / 16) * 16;
  const int64_t pitch1 = h->dstPlanes == 3 ? pitch0 / h->dstHSub : 0;
  const int64_t chromaRows = kChunkRows / h->dstVSub;
  const int64_t size = kChunkRows * pitch0 + chromaRows * 2 * pitch1;
  uint8_t* chunk = size > 0 && size <= INT32_MAX
                       ? static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)))
                       : nullptr;
  uint32_t r = chunk ? 0 : 4;
  if (chunk) {
    MMemSet(chunk, 0, static_cast<uint32_t>(size));
    uint8_t* chunkPlanes[3] = {chunk, nullptr, nullptr};
    int32_t chunkPitches[3] = {static_cast<int32_t>(pitch0), static_cast<int32_t>(pitch1),
                               static_cast<int32_t>(pitch1)};
    if (pitch1) {
      chunkPlanes[1] = chunk + kChunkRows * pitch0;
      chunkPlanes[2] = chunkPlanes[1] + chromaRows * pitch1;
    }
    const uint8_t* const source[3] = {planes[0], planes[1], planes[2]};
    for (int32_t t = 0; t < n && r == 0; t += kChunkRows) {
      // The last chunk is cut at the image's end: 70 rows go out as 0-32, 32-64 and 64-70.
      const MRECT rect = {0, t, w, t + kChunkRows < n ? t + kChunkRows : n};
      // The chunk stands for rows t.. of the destination image.
      uint8_t* at[3] = {chunkPlanes[0] - int64_t{t} * pitch0, nullptr, nullptr};
      for (int p = 1; p < 3; ++p) {
        if (chunkPlanes[p])
          at[p] = chunkPlanes[p] - int64_t{t / static_cast<int32_t>(h->dstVSub)} * pitch1;
      }
      // The rectangle is in image coordinates while the chunk holds just its own rows, so the
      // plane pointers are moved back by t rows. With a pitch of 112 and t = 32, row 32 lands on
      // the chunk's first byte.
      r = static_cast<uint32_t>(MPProcess(engine, at, &rect, chunkPitches, source, pitches));
      if (r == 0) {
        uint32_t rows = static_cast<uint32_t>(rect.bottom - rect.top);
        r = EncodeLines(h, chunkPlanes, chunkPitches, &rows);
      }
    }
  }
  MMemFree(nullptr, chunk);
  MdPPWrapperDestroy(wrapper);
  return r;
}

}  // namespace

// Fills the subsampling, bit depth and plane count of both sides, which the choice of road and the
// chunk layout rely on. The encoder is told its own colour, not the caller's, because conversion
// happens before the rows reach it.
uint32_t SetEncoderInputColour(MCODEC_HANDLE* h, uint32_t colour) {
  h->dstNewColour = MdUtilsFormatOldColorID(h->componentColour, &h->dstHSub, &h->dstVSub,
                                            &h->dstBits, &h->dstPlanes);
  h->srcNewColour = WithCallerStandard(
      h, MdUtilsFormatOldColorID(colour, &h->srcHSub, &h->srcVSub, &h->srcBits, &h->srcPlanes));
  uint32_t own = h->componentColour;
  const uint32_t r = h->component ? ComponentSetProp(h->component, kPropInputColour, &own, 4) : 2;
  h->outputColour = h->componentColour;
  return r;
}

}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MCodec_EncodeCreate(KMCM_MANAGER* cm, MCODEC_ENCODE_INFO* info, uint32_t fileType,
                             uint32_t componentId, MCODEC_HANDLE** out) {
  if (!cm || !info || !out) return 2;
  if (info->width == 0 || info->height == 0) return 2;
  uint32_t id = componentId;
  // Component id 0 means choose by file type: the first candidate found is taken, and 3 is
  // returned when the type has no codec or no candidate.
  if (id == 0) {
    const uint32_t sub = GetCodecSubType(fileType);
    if (sub == 0) return 3;
    uint32_t ids[kMaxCandidates] = {};
    if (uint32_t r =
            MdUtilsFindCodecComponents(cm, MCODEC_CLASS_ENCODER | sub, ids, kMaxCandidates)) {
      return r;
    }
    if (ids[0] == 0) return 3;
    id = ids[0];
  }
  MCODEC_HANDLE* h = NewSession(cm);
  if (!h) return 4;
  h->isDecoder = 0;
  h->fileType = static_cast<int32_t>(fileType);
  uint32_t r = KMCM_CreateComponent(cm, id, &h->component);
  // A creation that reports success without a component becomes error 2, since the calls below go
  // through the component's function table.
  if (r == 0 && !h->component) r = 2;
  if (r == 0) {
    FuncsOf(h->component)->GetTypeID(h->component, &h->typeId);
    // Both ids start as the caller's colour, but the property call can change just
    // componentColour. outputColour therefore still holds the caller's id when
    // SetEncoderInputColour needs it as the source.
    h->outputColour = h->componentColour = info->colorId;
    // The encoder may rewrite the colour to one it takes.
    ComponentSetProp(h->component, kPropInputColour, &h->componentColour, 4);
    // The agreed colour goes into the info record before Init reads it, and the caller sees it
    // there too.
    info->colorId = h->componentColour;
    h->lineWidth = static_cast<int32_t>(info->width);
    h->lineHeight = static_cast<int32_t>(info->height);
    r = FuncsOf(h->component)->Init(h->component, info);
  }
  if (r == 0) r = SetEncoderInputColour(h, h->outputColour);
  if (r != 0) {
    OldDestroy(h);
    return r;
  }
  *out = h;
  return 0;
}

uint32_t MCodec_EncodeScanlines(MCODEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                                uint32_t* lineCount) {
  if (!h || !planes || !pitches || !lineCount) return 2;
  if (h->isDecoder) return 5;
  // Equal colours need no conversion, and an 8-bit indexed encoder gets the rows as they are.
  if (h->srcNewColour == h->dstNewColour || h->dstNewColour == MCOLOR_INDEX8) {
    return EncodeLines(h, planes, pitches, lineCount);
  }
  if (*lineCount == 0) return 0;
  if (h->dstBits == 1 && h->srcBits == 24) return EncodeThresholded(h, planes, *lineCount);
  return EncodeConverted(h, planes, pitches, *lineCount);
}

// Hands over all lineHeight rows in one call as a single plane. No conversion is done, so the data
// must already be in the encoder's input colour.
uint32_t MCodec_EncodeData(MCODEC_HANDLE* h, uint8_t* data, int32_t pitch) {
  if (!h || !data) return 2;
  uint8_t* planes[3] = {data, nullptr, nullptr};
  int32_t pitches[3] = {pitch, 0, 0};
  uint32_t count = static_cast<uint32_t>(h->lineHeight);
  return EncodeLines(h, planes, pitches, &count);
}

}  // extern "C"
