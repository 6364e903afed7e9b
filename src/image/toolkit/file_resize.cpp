// Re-encoding a JPEG to a given size under a byte limit: the highest quality that fits, found
// from trial encodes of a reduced image and confirmed on the banded full-size transcode.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "platform/file_save.h"
#include "portrix/memory.h"
#include "portrix/strings.h"

namespace portrix {
namespace {

// Turns a JPEG stream into a JPEG of the asked width and height, kept within a byte limit if one
// is given. The exported functions check their arguments and hand over to s_MdAutoResize, which
// takes one of three ways: a single transcode at quality 90 when there is no limit, unreduced
// trial encodes for a small source, or an estimate followed by confirming transcodes. Each pass
// opens its own sessions over the same source stream, so each begins by rewinding it. A result of
// 0 means success throughout.
constexpr uint32_t kPropQuality = 0x2101;
constexpr int32_t kBand = 16;
// Compared with the decoded size of the source, not of the output: 320 by 213 at 24 bits is 204480
// bytes and counts as small, 320 by 240 is 230400 and does not.
constexpr int64_t kSmallImageBytes = 204800;

// Ends the loops that step the quality down: 40 is the last value they may try.
bool s_IsVaildQuality(int32_t q) { return q > 39; }

// A planar 4:2:0 or grey image in one heap block; chroma starts below the padded luma rows.
struct Planes {
  // Owned by the object and freed with it. Allocate is for one call per object, since a second
  // would lose the first block.
  uint8_t* block = nullptr;
  uint8_t* planes[3] = {};
  int32_t pitches[3] = {};
  ~Planes() { MMemFree(nullptr, block); }
  // Rounds both sides up to a multiple of 16. A width of 100 gives a pitch of 112; with 16 rows
  // the luma takes 1792 bytes, so the chroma planes start at 1792 and 2688. A side of 0, a size
  // past INT32_MAX and a failed allocation all return 4.
  uint32_t Allocate(int32_t w, int32_t rows, uint32_t colour) {
    const int64_t pitch = ((int64_t{w} * 8 + 127) / 128) * 16;
    const int64_t rows16 = ((int64_t{rows} * 8 + 127) / 128) * 16;
    const int64_t size = colour == MOLD_GREY8 ? rows16 * pitch : rows16 * pitch * 3;
    if (size < 1 || size > INT32_MAX) return 4;
    block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
    if (!block) return 4;
    MMemSet(block, 0, static_cast<uint32_t>(size));
    planes[0] = block;
    pitches[0] = static_cast<int32_t>(pitch);
    if (colour != MOLD_GREY8) {
      planes[1] = block + rows16 * pitch;
      planes[2] = planes[1] + rows16 * pitch / 2;
      pitches[1] = pitches[2] = static_cast<int32_t>(pitch / 2);
    }
    return 0;
  }
};

// Narrows the decoder's own output colour to the two layouts that Planes can hold: grey stays
// grey, any other value becomes 4:2:0.
uint32_t WorkingColour(MCODEC_HANDLE* session) {
  uint32_t colour = 0;
  MCodec_GetProp(session, MCODEC_PROP_OUTPUT_COLOR, &colour, 4);
  return colour == MOLD_GREY8 ? MOLD_GREY8 : MOLD_I420;
}

// On failure *session may already hold an open decoder, so both callers destroy it whatever the
// result. The colour chosen here must also be given to the encoder and to Planes::Allocate, or the
// plane layouts would not match.
uint32_t OpenDecoder(KMCM_MANAGER* cm, MSTREAM_HANDLE source, int32_t w, int32_t h,
                     MCODEC_HANDLE** session, uint32_t* colour) {
  MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
  if (uint32_t r = MCodec_DecodeCreate(cm, source, 0, session)) return r;
  *colour = WorkingColour(*session);
  MRECT whole = {0, 0, w, h};
  if (uint32_t r = MCodec_SetProp(*session, MCODEC_PROP_ZOOM_REGION, &whole, sizeof(whole)))
    return r;
  if (uint32_t r = MCodec_SetProp(*session, MCODEC_PROP_OUTPUT_COLOR, colour, 4)) return r;
  int32_t size[2] = {w, h};
  return MCodec_SetProp(*session, MCODEC_PROP_OUTPUT_SIZE, size, 8);
}

// The session exists before its quality is set, so callers must close it even when this returns an
// error.
uint32_t OpenEncoder(KMCM_MANAGER* cm, MSTREAM_HANDLE destination, int32_t w, int32_t h,
                     uint32_t colour, uint32_t quality, MCODEC_HANDLE** session) {
  MCODEC_ENCODE_INFO info = {
      destination, static_cast<uint32_t>(w), static_cast<uint32_t>(h), colour, {1000, 1000}};
  if (uint32_t r = MCodec_EncodeCreate(cm, &info, MD_FILE_JPEG, 0, session)) return r;
  return MCodec_SetProp(*session, kPropQuality, &quality, 4);
}

// An error while closing counts as a failed encode but does not hide an earlier one. The output's
// size is read only after this has run.
uint32_t CloseEncoder(MCODEC_HANDLE* session, uint32_t r) {
  if (!session) return r;
  const uint32_t ending = OldDestroy(session);
  return r != 0 ? r : ending;
}

// The whole output transcoded at one quality, 16 lines at a time.
uint32_t s_CodecFileByLine(KMCM_MANAGER* cm, MSTREAM_HANDLE source, MSTREAM_HANDLE destination,
                           int32_t w, int32_t h, uint32_t quality) {
  if (!cm || !source) return 2;
  MStreamSeek(destination, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* decoder = nullptr;
  MCODEC_HANDLE* encoder = nullptr;
  Planes band;
  uint32_t colour = MOLD_I420;
  uint32_t r = OpenDecoder(cm, source, w, h, &decoder, &colour);
  if (r == 0) r = OpenEncoder(cm, destination, w, h, colour, quality, &encoder);
  if (r == 0) r = band.Allocate(w, kBand, colour);
  // A height of 50 gives bands at 0, 16, 32 and 48, the last with 2 lines. One buffer serves them
  // all, so its size depends on the width and not on the height.
  for (int32_t top = 0; r == 0 && top < h; top += kBand) {
    // The last band asks for and hands on only the lines the image still has.
    const int32_t rows = top + kBand <= h ? kBand : h - top;
    MRECT part = {0, top, w, top + rows};
    if ((r = MCodec_SetProp(decoder, MCODEC_PROP_ZOOM_REGION, &part, sizeof(part)))) break;
    uint32_t line = 0, count = static_cast<uint32_t>(rows);
    if ((r = MCodec_DecodeScanlines(decoder, band.planes, band.pitches, &line, &count))) break;
    // The decoder got count by address and may have changed it; the encoder must be told the
    // band's own line count.
    count = static_cast<uint32_t>(rows);
    r = MCodec_EncodeScanlines(encoder, band.planes, band.pitches, &count);
  }
  MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
  MCodec_Destroy(decoder);
  return CloseEncoder(encoder, r);
}

// Trial encodes of the whole image reduced by the divisors, from start down in steps of 10.
uint32_t s_GetFitQuality(KMCM_MANAGER* cm, MSTREAM_HANDLE source, MSTREAM_HANDLE destination,
                         int32_t w, int32_t h, int32_t limit, int32_t dx, int32_t dy, int32_t start,
                         int32_t* qualityOut) {
  if (!cm || !source) return 2;
  // A side of 1 divided by 2 would become 0, which Allocate refuses.
  const int32_t tw = w / dx > 0 ? w / dx : 1, th = h / dy > 0 ? h / dy : 1;
  MCODEC_HANDLE* decoder = nullptr;
  Planes trial;
  uint32_t colour = MOLD_I420;
  // One decode serves all trials; only the encode is repeated for each quality.
  uint32_t r = OpenDecoder(cm, source, tw, th, &decoder, &colour);
  if (r == 0) r = trial.Allocate(tw, th, colour);
  if (r == 0) {
    uint32_t line = 0, count = static_cast<uint32_t>(th);
    r = MCodec_DecodeScanlines(decoder, trial.planes, trial.pitches, &line, &count);
  }
  MSTREAM_HANDLE fitting = nullptr;
  int32_t q = start;
  for (; r == 0 && s_IsVaildQuality(q); q -= 10) {
    MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 4096);
    if (!out) {
      r = 4;
      break;
    }
    MStreamSetSize(out, 0);
    MCODEC_HANDLE* encoder = nullptr;
    r = OpenEncoder(cm, out, tw, th, colour, static_cast<uint32_t>(q), &encoder);
    if (r == 0) {
      uint32_t count = static_cast<uint32_t>(th);
      r = MCodec_EncodeScanlines(encoder, trial.planes, trial.pitches, &count);
    }
    r = CloseEncoder(encoder, r);
    const int64_t size = MStreamGetSize(out);
    // A reduced trial is scaled up by its divisors: with 2 and 2, 30000 bytes stand for 120000 at
    // full size. The product is 64-bit, so a large trial does not wrap past the limit. An empty
    // output is no fit.
    if (r == 0 && size > 0 && size * dx * dy <= limit) {
      fitting = out;
      break;
    }
    MStreamClose(out);
  }
  // No quality down to 40 fitted, which gives the same code as a bad argument.
  if (r == 0 && !fitting) r = 2;
  MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
  MCodec_Destroy(decoder);
  if (fitting) {
    if (destination) r = MdUtilCopyStream(fitting, destination);
    MStreamClose(fitting);
  }
  // Written on failure too, when it names no fitting quality: after trials from 90 down to 40 it
  // holds 30. Use it only when the result is 0.
  if (qualityOut) *qualityOut = q;
  return r;
}

uint32_t s_MdAutoResize(KMCM_MANAGER* cm, MSTREAM_HANDLE source, MSTREAM_HANDLE destination,
                        int32_t w, int32_t h, int32_t limit) {
  if (!source || !destination || w < 1 || h < 1) return 2;
  uint32_t type = 0, size[2] = {}, bits = 0;
  if (uint32_t r = MdUtilsGetImgInfo(source, &type, size, &bits)) return r;
  MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
  if (type != MD_FILE_JPEG) return 2;
  if (limit <= 0) return s_CodecFileByLine(cm, source, destination, w, h, 90);
  if (int64_t{size[0]} * size[1] * (bits / 8) <= kSmallImageBytes) {
    // With divisors of 1 the fitting trial already is the finished output, so it is copied and not
    // encoded again.
    return s_GetFitQuality(cm, source, destination, w, h, limit, 1, 1, 90, nullptr);
  }
  if (!cm) return 2;
  int32_t q = 0;
  // The scaled estimate can overstate the real size, so any failure of the reduced search still
  // leads to one full-size trial at 40 before giving up.
  if (s_GetFitQuality(cm, source, nullptr, w, h, limit, 2, 2, 90, &q) != 0) {
    if (uint32_t r = s_GetFitQuality(cm, source, nullptr, w, h, limit, 1, 1, 40, &q)) return r;
  }
  // The estimate may also be too low, so the search starts one step above it: 70 starts at 80,
  // while 90 stays at 90.
  int32_t quality = q <= 89 ? (q + 10 > 90 ? 90 : q + 10) : q;
  for (; s_IsVaildQuality(quality); quality -= 5) {
    // Each try goes to memory, so a result over the limit does not reach the destination.
    MSTREAM_HANDLE out = MStreamOpenFromMemoryBlock(nullptr, 4096);
    if (!out) return 4;
    MStreamSetSize(out, 0);
    MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
    const uint32_t r = s_CodecFileByLine(cm, source, out, w, h, static_cast<uint32_t>(quality));
    // An error ends the search; only an output that is too large leads on to a lower quality.
    if (r != 0) {
      MStreamClose(out);
      return r;
    }
    if (MStreamGetSize(out) <= limit) {
      const uint32_t copied = MdUtilCopyStream(out, destination);
      MStreamClose(out);
      return copied;
    }
    MStreamClose(out);
  }
  return 2;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdFileResizeStream(KMCM_MANAGER* cm, MSTREAM_HANDLE source, int32_t width, int32_t height,
                            int32_t limit, MSTREAM_HANDLE destination) {
  if (!cm || !source || !destination || width < 1 || height < 1) return 2;
  return FilterResult(s_MdAutoResize(cm, source, destination, width, height, limit),
                      kFileResizeReturn);
}

uint32_t MdFileResize(KMCM_MANAGER* cm, const char* sourcePath, int32_t width, int32_t height,
                      int32_t limit, const char* destinationPath) {
  if (!cm || !sourcePath || !destinationPath || width < 1 || height < 1) return 2;
  // Opening the destination truncates it: the same file would be lost before it is read.
  if (MSCsCmp(sourcePath, destinationPath) == 0) return 2;
  MSTREAM_HANDLE source = MStreamOpenFromFileS(sourcePath, MSTREAM_MODE_READ);
  if (!source) return kCannotOpen;
  // Written beside the destination, which it replaces only when whole.
  ReplacingFile destination(destinationPath);
  if (!destination) {
    MStreamClose(source);
    return destination.out_of_memory() ? 4 : kWriteFailed;
  }
  uint32_t r = s_MdAutoResize(cm, source, destination.stream(), width, height, limit);
  MStreamClose(source);
  // A failed write surfaces as whatever error the encode or copy returned; the destination knows
  // the real cause.
  if (r != 0 && destination.write_failed()) r = kWriteFailed;
  if (r == 0 && !destination.Commit()) r = kWriteFailed;
  return FilterResult(r, kFileResizeReturn);
}

}  // extern "C"
