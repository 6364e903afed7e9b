// MIDec sessions: an output of any size and colour, a rectangle of it per call, turned by
// quarter turns and mirrored. A JPEG and an in-memory bitmap are handled here, and every call
// makes only its own rows: a JPEG through the region road of a decode session, which carries
// the decoded rows that the next call shares; a bitmap straight from its planes through the
// pixel conversion engine. Every other file goes line by line through a decode session, and a
// GIF's rows of palette indices can also be composed into a caller's canvas.
#include <cstdint>

#include "image/toolkit/codec_components.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/orientation.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"
#include "portrix/mpp.h"

struct MIDEC_HANDLE {
  KMCM_MANAGER* cm;
  uint32_t fileType;
  uint32_t wrapped;                        // every call goes to the decode session
  MCODEC_HANDLE* session;                  // the wrapped session, or the decode session of a JPEG
  const MBITMAP* source;                   // the in-memory source
  uint32_t componentColour, outputColour;  // new ids
  int32_t imageWidth, imageHeight;
  int32_t outputWidth, outputHeight;  // as turned
  MRECT region;                       // of the turned output
  int32_t rotation;
  uint32_t flip;
  uint32_t resize;
  uint32_t yuvStandard;
  uint32_t alphaSet, alphaValue;
  uint8_t transColour;
  uint32_t sessionReady;  // the JPEG session holds the current output settings
  MBITMAP strip;          // upright JPEG rows in the output colour, kept for the calls ahead
  MRECT stripRect;        // where they are in the upright output
  uint32_t composing;
  uint32_t frameKnown;
  uint32_t globalTable;  // the file has a global colour table
  portrix::GifFrameInfo frame;
  MIDEC_COMPOSITION composition;
};

namespace portrix {
namespace {

// The most bytes of upright rows a turned or mirrored JPEG session keeps for the calls ahead.
constexpr int64_t kStripBudget = 1 << 20;

bool IsFileDecoder(const MIDEC_HANDLE* h) {
  return h->session && h->session->typeId == kFileDecoderId;
}
bool KeepsOwnIds(const MIDEC_HANDLE* h) {
  return IsFileDecoder(h) || h->fileType == MD_FILE_SVG || h->fileType == MD_FILE_SWF;
}

// The output size before the quarter turn.
void UprightSize(const MIDEC_HANDLE* h, int32_t* w, int32_t* hh) {
  const bool turned = h->rotation == 90 || h->rotation == 270;
  *w = turned ? h->outputHeight : h->outputWidth;
  *hh = turned ? h->outputWidth : h->outputHeight;
}

// A setting changed: the JPEG session is set up again and the kept upright rows are dropped.
void Unprepare(MIDEC_HANDLE* h) {
  h->sessionReady = 0;
  MdBitmapFree(&h->strip);
}

// Each rotation turns the current region and output size.
void Turn(MIDEC_HANDLE* h, int32_t rotation) {
  const MRECT r = h->region;
  const int32_t w = h->outputWidth, hh = h->outputHeight;
  int32_t left = r.left, top = r.top;
  if (rotation == 90) left = hh - r.bottom, top = r.left;
  if (rotation == 270) left = r.top, top = w - r.right;
  if (rotation == 180) left = w - r.right, top = hh - r.bottom;
  const bool swap = rotation == 90 || rotation == 270;
  const int32_t rw = swap ? r.bottom - r.top : r.right - r.left;
  const int32_t rh = swap ? r.right - r.left : r.bottom - r.top;
  h->region = {left, top, left + rw, top + rh};
  if (swap) h->outputWidth = hh, h->outputHeight = w;
}

// Rows of the call in the output region: from the start line on, at most the count.
MRECT CallRows(const MRECT& region, uint32_t startLine, uint32_t count) {
  const int64_t height = region.bottom - region.top;
  int64_t first = int64_t{region.top} + startLine;
  if (count == height) first = region.top;
  if (first > region.bottom) first = region.bottom;
  const int64_t last = first + count < region.bottom ? first + count : region.bottom;
  return {region.left, static_cast<int32_t>(first), region.right, static_cast<int32_t>(last)};
}

// The JPEG decode session in region mode for one upright rectangle of the upright output.
uint32_t PrepareJpeg(MIDEC_HANDLE* h, const MRECT& upright) {
  MCODEC_HANDLE* s = h->session;
  if (uint32_t r = MCodec_SetProp(s, MCODEC_PROP_ZOOM_REGION, &upright, sizeof(upright))) return r;
  if (h->sessionReady) return 0;
  int32_t size[2];
  UprightSize(h, &size[0], &size[1]);
  if (uint32_t r = MCodec_SetProp(s, MCODEC_PROP_OUTPUT_SIZE, size, 8)) return r;
  if (uint32_t r = MCodec_SetProp(s, MCODEC_PROP_RESIZE, &h->resize, 4)) return r;
  if (h->alphaSet) {
    if (uint32_t r = MCodec_SetProp(s, MCODEC_PROP_ALPHA_VALUE, &h->alphaValue, 4)) return r;
  }
  // The output colour's own standard: its samples are converted into the range it says.
  if (uint32_t r = SetCallerColour(s, h->outputColour)) return r;
  h->sessionReady = 1;
  return 0;
}

uint32_t DecodeJpegRect(MIDEC_HANDLE* h, const MRECT& upright, uint8_t* planes[3],
                        int32_t pitches[3]) {
  if (uint32_t r = PrepareJpeg(h, upright)) return r;
  uint32_t line = 0, count = static_cast<uint32_t>(upright.bottom - upright.top);
  return MCodec_DecodeScanlines(h->session, planes, pitches, &line, &count);
}

// Planes of a bitmap moved back so that pixel (x, y) of the image lands on its first bytes.
void MovedBack(const MBITMAP& b, int32_t x, int32_t y, const uint8_t* out[3]) {
  uint32_t hSub = 1, vSub = 1, bits = 8, count = 1;
  MdUtilsFormatColorID(b.colorId, &hSub, &vSub, &bits, &count);
  const int64_t bytes = count == 3 ? 1 : bits / 8;
  out[0] = b.plane[0] - int64_t{y} * b.pitch[0] - int64_t{x} * bytes;
  for (int p = 1; p < 3; ++p) {
    out[p] = b.plane[p] ? b.plane[p] - int64_t{y / static_cast<int32_t>(vSub)} * b.pitch[p] -
                              x / static_cast<int32_t>(hSub)
                        : nullptr;
  }
}

// The upright rows and columns that output rectangle o is made of, in whole chroma samples.
uint32_t UprightRect(const MIDEC_HANDLE* h, MPP_HANDLE* engine, const MRECT& o, MRECT* u) {
  MRECT want = o;
  *u = {0, 0, 0, 0};
  if (uint32_t r = static_cast<uint32_t>(MPPAlign(engine, &want, u))) return r;
  int32_t uw = 0, uh = 0;
  UprightSize(h, &uw, &uh);
  uint32_t hSub = 1, vSub = 1;
  MdUtilsFormatColorID(h->outputColour, &hSub, &vSub, nullptr, nullptr);
  const int32_t sx = static_cast<int32_t>(hSub), sy = static_cast<int32_t>(vSub);
  u->left -= u->left % sx, u->top -= u->top % sy;
  u->right += (sx - u->right % sx) % sx, u->bottom += (sy - u->bottom % sy) % sy;
  u->right = u->right < uw ? u->right : uw, u->bottom = u->bottom < uh ? u->bottom : uh;
  return u->left < u->right && u->top < u->bottom ? 0 : 2;
}

// Output rows O of a turned, mirrored or resampled output through one engine: from the bitmap
// source's planes, or from the upright JPEG rows under O. Those are decoded together with the
// rows of the calls that follow, up to a fixed budget, and kept: a turned output walks across
// the upright image, and decoding each call's rows alone would go back to the top every time.
uint32_t ConvertRows(MIDEC_HANDLE* h, const MRECT& o, uint8_t* planes[3], int32_t pitches[3]) {
  int32_t uw = 0, uh = 0;
  UprightSize(h, &uw, &uh);
  MPP_FORMAT dst = {h->outputColour, h->outputWidth, h->outputHeight, nullptr};
  MPP_FORMAT src =
      h->source ? MPP_FORMAT{h->source->colorId, h->source->width, h->source->height, nullptr}
                : MPP_FORMAT{h->outputColour, uw, uh, nullptr};
  MPP_PARAM param{};
  uint32_t resize = h->resize;
  if (resize == 8) {
    const uint64_t from =
        8ull * static_cast<uint32_t>(src.width) * static_cast<uint32_t>(src.height);
    const uint64_t to =
        10ull * static_cast<uint32_t>(dst.width) * static_cast<uint32_t>(dst.height);
    resize = from <= to ? 1 : 2;
  }
  param.resample = h->source && resize == 2 ? MPP_RESAMPLE_BILINEAR : MPP_RESAMPLE_NEAREST;
  param.orientation = EngineOrientation(h->rotation, h->flip);
  param.blockLevel = MPP_BLOCK_AUTO;
  param.alpha = h->alphaSet ? static_cast<int32_t>(h->alphaValue) : 255;
  MDPP_WRAPPER* wrapper = nullptr;
  MPP_HANDLE* engine = nullptr;
  uint32_t r = MdPPWrapperCreateEx(h->cm, &wrapper, &dst, &src, &param, &engine);
  do {
    if (r) break;
    MRECT want = o;
    const uint8_t* from[3] = {};
    const int32_t* fromPitches = nullptr;
    if (h->source) {
      for (int p = 0; p < 3; ++p) from[p] = h->source->plane[p];
      fromPitches = h->source->pitch;
    } else {
      MRECT u = {0, 0, 0, 0};
      if ((r = UprightRect(h, engine, o, &u))) break;
      const MRECT& k = h->stripRect;
      if (!h->strip.plane[0] || u.left < k.left || u.top < k.top || u.right > k.right ||
          u.bottom > k.bottom) {
        // The upright rows of this call and of the calls after it, as far as the budget goes.
        uint32_t hSub = 1, vSub = 1, bits = 8, count = 1;
        MdUtilsFormatColorID(h->outputColour, &hSub, &vSub, &bits, &count);
        const int64_t rowBytes =
            int64_t{o.right - o.left} * (count == 3 ? 8 + 16 / (hSub * vSub) : bits) / 8;
        const int64_t rows = kStripBudget / (rowBytes > 0 ? rowBytes : 1);
        const int64_t bottom = o.top + (rows > o.bottom - o.top ? rows : o.bottom - o.top);
        const MRECT ahead = {
            o.left, o.top, o.right,
            static_cast<int32_t>(bottom < h->region.bottom ? bottom : h->region.bottom)};
        MRECT wide = {0, 0, 0, 0};
        if ((r = UprightRect(h, engine, ahead, &wide))) break;
        MdBitmapFree(&h->strip);
        h->strip = {h->outputColour, wide.right - wide.left, wide.bottom - wide.top, {}, {}};
        if ((r = MdBitmapAlloc(&h->strip))) {
          MdBitmapFree(&h->strip);
          break;
        }
        if ((r = DecodeJpegRect(h, wide, h->strip.plane, h->strip.pitch))) {
          MdBitmapFree(&h->strip);
          break;
        }
        h->stripRect = wide;
      }
      MovedBack(h->strip, k.left, k.top, from);
      fromPitches = h->strip.pitch;
    }
    r = static_cast<uint32_t>(
        MPProcessEx(engine, planes, o.left, o.top, &want, pitches, from, fromPitches));
  } while (false);
  MdPPWrapperDestroy(wrapper);
  return r;
}

uint32_t NativeScanlines(MIDEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                         uint32_t* startLine, uint32_t* lineCount) {
  if (!MdUtilIsRectValid(&h->region, h->outputWidth, h->outputHeight)) return 5;
  const MRECT o = CallRows(h->region, startLine ? *startLine : 0, *lineCount);
  uint32_t r = 0;
  if (o.top < o.bottom) {
    const bool plain = h->rotation == 0 && h->flip == 0;
    r = !h->source && plain ? DecodeJpegRect(h, o, planes, pitches)
                            : ConvertRows(h, o, planes, pitches);
  }
  if (r != 0) return r;
  if (startLine) *startLine = static_cast<uint32_t>(o.top - h->region.top);
  *lineCount = static_cast<uint32_t>(o.bottom - o.top);
  return 0;
}

// Row s of the canvas from the decoded row of palette indices, in the canvas colour.
uint32_t Compose(MIDEC_HANDLE* h, const uint8_t* indices, uint32_t s) {
  const MIDEC_COMPOSITION& c = h->composition;
  if (!c.buffer || s >= static_cast<uint32_t>(c.height > 0 ? c.height : 0)) return 0;
  const MCODEC_HANDLE* w = h->session;
  // Only a table the file holds: the session's palettes exist, zeroed, also without one.
  const uint8_t* palette = h->frame.localColourTable && w->localPalette ? w->localPalette
                           : h->globalTable                             ? w->globalPalette
                                                                        : nullptr;
  if (!palette) return 5;
  uint32_t bits = 0;
  if (MdUtilsFormatColorID(c.colorId, nullptr, nullptr, &bits, nullptr) != 0) return 3;
  const int32_t n = c.width < h->frame.width ? c.width : h->frame.width;
  uint8_t* row = c.buffer + int64_t{s} * c.pitch;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t index = indices[i];
    if (w->supportTransparency && index == w->gifTransIndex) continue;
    const uint8_t* p = palette + 4 * index;
    uint8_t* d = row + int64_t{i} * (bits / 8);
    if (bits == 32) {
      uint8_t v[4] = {p[2], p[1], p[0], 255};
      switch (c.colorId) {
        case 0x17000777:
        case 0x37000777:
          v[0] = p[0], v[1] = p[1], v[2] = p[2], v[3] = p[3];
          break;
        case 0x37004777:
          v[0] = p[3], v[1] = p[0], v[2] = p[1], v[3] = p[2];
          break;
        case 0x37005777:
          v[0] = p[3], v[1] = p[2], v[2] = p[1], v[3] = p[0];
          break;
        default:
          break;
      }
      MMemCpy(d, v, 4);
    } else if (bits == 24) {
      d[0] = p[0], d[1] = p[1], d[2] = p[2];
    } else if (bits == 16) {
      const uint32_t v = ((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3);
      d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8);
    } else {
      return 3;
    }
  }
  return 0;
}

uint32_t WrappedScanlines(MIDEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                          uint32_t* startLine, uint32_t* lineCount) {
  uint32_t line = startLine ? *startLine : 0;
  if (uint32_t r = MCodec_DecodeScanlines(h->session, planes, pitches, &line, lineCount)) return r;
  if (startLine) *startLine = line;
  if (!h->composing || *lineCount == 0) return 0;
  return Compose(h, planes[0], line);
}

uint32_t WrappedSetProp(MIDEC_HANDLE* h, uint32_t id, const void* buffer, int32_t size) {
  if (id == MCODEC_PROP_OUTPUT_COLOR) {
    uint32_t v = 0;
    if (uint32_t r = ReadWord(buffer, size, &v, true)) return r;
    if (!KeepsOwnIds(h)) v = MdUtilsNewColorID2Old(v);
    return MCodec_SetProp(h->session, id, &v, 4);
  }
  if (id == MIDEC_PROP_COMPOSITION) {
    if (size != static_cast<int32_t>(sizeof(MIDEC_COMPOSITION))) return 2;
    MMemCpy(&h->composition, buffer, sizeof(MIDEC_COMPOSITION));
    h->composing = 1;
    uint8_t screen[20] = {};
    h->globalTable =
        MCodec_GetProp(h->session, MCODEC_PROP_GIF_SCREEN, screen, sizeof(screen)) == 0 &&
        LittleEndian32(screen + 8) != 0;
    return 0;
  }
  return MCodec_SetProp(h->session, id, buffer, size);
}

uint32_t WrappedGetProp(MIDEC_HANDLE* h, uint32_t id, void* buffer, int32_t size) {
  MCODEC_HANDLE* s = h->session;
  const uint32_t usize = size > 0 ? static_cast<uint32_t>(size) : 0;
  switch (id) {
    case MCODEC_PROP_OUTPUT_COLOR:
    case MCODEC_PROP_COLOR_ID: {
      if (uint32_t r = MCodec_GetProp(s, id, buffer, usize)) return r;
      if (!KeepsOwnIds(h) && size >= 4) {
        uint32_t v = 0;
        MMemCpy(&v, buffer, 4);
        v = MdUtilsOldColorID2New(v);
        MMemCpy(buffer, &v, 4);
      }
      return 0;
    }
    case MCODEC_PROP_ZOOM_REGION: {
      if (size != 16) return 2;
      MRECT whole = {0, 0, 0, 0};
      if (h->fileType == MD_FILE_SVG || h->fileType == MD_FILE_SWF) {
        MCodec_GetProp(s, id, &whole, sizeof(whole));
      } else {
        int32_t wh[2] = {};
        MCodec_GetProp(s, MCODEC_PROP_OUTPUT_SIZE, wh, 8);
        whole.right = wh[0], whole.bottom = wh[1];
      }
      MMemCpy(buffer, &whole, 16);
      return 0;
    }
    case 0x100E:
      MCodec_GetProp(s, id, buffer, usize);
      return 0;
    case MCODEC_PROP_GIF_FRAME: {
      const uint32_t r = MCodec_GetProp(s, id, buffer, usize);
      if (r == 0 && usize >= sizeof(GifFrameInfo)) {
        MMemCpy(&h->frame, buffer, sizeof(GifFrameInfo));
        h->frameKnown = 1;
      }
      return r;
    }
    case MIDEC_PROP_FRAME_DELAY:
    case MIDEC_PROP_DISPOSAL: {
      if (IsFileDecoder(h)) return MCodec_GetProp(s, id, buffer, usize);
      if (size != 4) return 2;
      if (!h->frameKnown) {
        GifFrameInfo frame{};
        if (uint32_t r = WrappedGetProp(h, MCODEC_PROP_GIF_FRAME, &frame, sizeof(frame))) return r;
      }
      const uint32_t v = id == MIDEC_PROP_FRAME_DELAY ? h->frame.delay : h->frame.disposal;
      MMemCpy(buffer, &v, 4);
      return 0;
    }
    default:
      return MCodec_GetProp(s, id, buffer, usize);
  }
}

// A zeroed session with the default settings; null when out of memory.
MIDEC_HANDLE* NewHandle(KMCM_MANAGER* cm) {
  KMCM_RegisterEx(cm, MCODEC_ID_BITMAP_SOURCE, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_BITMAP,
                  MCODEC_PRIORITY, MDecoder_MBitmapCreate);
  auto* h = static_cast<MIDEC_HANDLE*>(MMemAlloc(nullptr, sizeof(MIDEC_HANDLE)));
  if (!h) return nullptr;
  MMemSet(h, 0, sizeof(*h));
  h->cm = cm;
  h->resize = 2;
  h->yuvStandard = 0x1000;
  h->transColour = 0xFF;
  return h;
}

// Ends a creation: with `r` 0 the source is known (a decode session, or the in-memory bitmap)
// and the output starts as the whole image; otherwise the session is undone and `r` returned.
uint32_t Complete(MIDEC_HANDLE* h, uint32_t r, MIDEC_HANDLE** out) {
  if (r == 0 && h->session) {
    h->wrapped = h->session->typeId != kJpegDecoderId;
    h->componentColour = MdUtilsOldColorID2New(h->session->componentColour);
    h->imageWidth = h->session->imageWidth;
    h->imageHeight = h->session->imageHeight;
  }
  if (r == 0 && (h->imageWidth < 1 || h->imageHeight < 1)) r = 3;
  if (r != 0) {
    MCodec_Destroy(h->session);
    MMemFree(nullptr, h);
    return r;
  }
  h->outputColour = h->componentColour;
  h->outputWidth = h->imageWidth;
  h->outputHeight = h->imageHeight;
  h->region = {0, 0, h->outputWidth, h->outputHeight};
  *out = h;
  return 0;
}

uint32_t Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName, uint32_t type,
                uint32_t param, const uint32_t* excluded, int32_t excludedCount,
                MIDEC_HANDLE** out) {
  if (!cm || !out || !stream) return 2;
  *out = nullptr;
  MIDEC_HANDLE* h = NewHandle(cm);
  if (!h) return 4;
  if (type == 0) MdUtilsGetImgInfoEx(stream, &type, nullptr, nullptr, nullptr);
  h->fileType = type;
  if (type == MD_FILE_MBITMAP) {
    const MBITMAP* src = static_cast<const MBITMAP*>(stream);
    h->source = src;
    h->componentColour = src->colorId;
    h->imageWidth = src->width;
    h->imageHeight = src->height;
    return Complete(h, src->plane[0] && src->width >= 1 && src->height >= 1 ? 0 : 2, out);
  }
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  return Complete(h,
                  MCodec_CreateDecoderExWithFileName(cm, stream, fileName, type, param, excluded,
                                                     excludedCount, &h->session),
                  out);
}

uint32_t NativeSetProp(MIDEC_HANDLE* h, uint32_t id, const void* buffer, int32_t size) {
  uint32_t v = 0;
  switch (id) {
    case MCODEC_PROP_OUTPUT_COLOR:
      if (uint32_t r = ReadWord(buffer, size, &v, true)) return r;
      if (uint32_t r = MdUtilsFormatColorID(v, nullptr, nullptr, nullptr, nullptr)) return r;
      h->outputColour = v;
      Unprepare(h);
      return 0;
    case MCODEC_PROP_TRANS_COLOR:
      if (size != 1) return 2;
      h->transColour = *static_cast<const uint8_t*>(buffer);
      return 0;
    case MCODEC_PROP_YUV_STANDARD:
      if (uint32_t r = ReadWord(buffer, size, &v, true)) return r;
      if (v != 0 && v != 0x1000 && v != 0x2000 && v != 0x3000) return 2;
      // Kept and reported; the component's colour stays that of its samples, and an output
      // colour carries its own standard.
      h->yuvStandard = v;
      Unprepare(h);
      return 0;
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (size != 8) return 2;
      int32_t wh[2];
      MMemCpy(wh, buffer, 8);
      if (wh[0] < 1 || wh[1] < 1) return 2;
      h->outputWidth = wh[0], h->outputHeight = wh[1];
      h->region = {0, 0, wh[0], wh[1]};
      Unprepare(h);
      return 0;
    }
    case MCODEC_PROP_ZOOM_REGION: {
      if (size != 16) return 2;
      MRECT r;
      MMemCpy(&r, buffer, 16);
      if (!MdUtilIsRectValid(&r, h->outputWidth, h->outputHeight)) return 2;
      h->region = r;
      return 0;
    }
    case MCODEC_PROP_RESIZE:
      if (uint32_t r = ReadWord(buffer, size, &h->resize, true)) return r;
      Unprepare(h);
      return 0;
    case MIDEC_PROP_ROTATION:
      if (uint32_t r = ReadWord(buffer, size, &v, true)) return r;
      if (v != 0 && v != 90 && v != 180 && v != 270) return 2;
      Turn(h, static_cast<int32_t>(v));
      h->rotation = static_cast<int32_t>(v);
      Unprepare(h);
      return 0;
    case MIDEC_PROP_FLIP:
      if (uint32_t r = ReadWord(buffer, size, &v, true)) return r;
      if (v > 2) return 2;
      h->flip = v;
      return 0;
    case MCODEC_PROP_ALPHA_VALUE:
      if (uint32_t r = ReadWord(buffer, size, &h->alphaValue, true)) return r;
      h->alphaSet = 1;
      Unprepare(h);
      return 0;
    case 0x1001:
    case MCODEC_PROP_COLOR_ID:
    case 0x1301:
    case MCODEC_PROP_GIF_SCREEN:
    case 0x1304:
    case MCODEC_PROP_GIF_FRAME:
    case MIDEC_PROP_COMPOSITION:
    case MIDEC_PROP_FRAME_DELAY:
    case MIDEC_PROP_DISPOSAL:
      return 3;
    default:
      return h->session ? MCodec_SetProp(h->session, id, buffer, size) : 2;
  }
}

uint32_t NativeGetProp(MIDEC_HANDLE* h, uint32_t id, void* buffer, int32_t size) {
  int32_t words[4] = {};
  int32_t bytes = 4;
  switch (id) {
    case MCODEC_PROP_IMAGE_SIZE:
      words[0] = h->imageWidth, words[1] = h->imageHeight, bytes = 8;
      break;
    case MCODEC_PROP_OUTPUT_COLOR:
      words[0] = static_cast<int32_t>(h->outputColour);
      break;
    case MCODEC_PROP_TRANS_COLOR:
      words[0] = h->transColour, bytes = 1;
      break;
    case MCODEC_PROP_COLOR_ID:
      words[0] = static_cast<int32_t>(h->componentColour);
      break;
    case MCODEC_PROP_YUV_STANDARD:
      words[0] = static_cast<int32_t>(h->yuvStandard);
      break;
    case MCODEC_PROP_OUTPUT_SIZE:
      words[0] = h->outputWidth, words[1] = h->outputHeight, bytes = 8;
      break;
    case MCODEC_PROP_ZOOM_REGION:
      MMemCpy(words, &h->region, 16);
      bytes = 16;
      break;
    case MCODEC_PROP_RESIZE:
      words[0] = static_cast<int32_t>(h->resize);
      break;
    case MIDEC_PROP_ROTATION:
      words[0] = h->rotation;
      break;
    case MIDEC_PROP_FLIP:
    case 0x2101:
    case 0x2102:
      return 3;
    default:
      return h->session ? MCodec_GetProp(h->session, id, buffer,
                                         size > 0 ? static_cast<uint32_t>(size) : 0)
                        : 2;
  }
  if (size != bytes) return 2;
  MMemCpy(buffer, words, static_cast<uint32_t>(bytes));
  return 0;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MIDec_Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MIDEC_HANDLE** out) {
  return Create(cm, stream, nullptr, type, 0, nullptr, 0, out);
}

uint32_t MIDec_CreateEx(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, uint32_t param,
                        const uint32_t* excluded, int32_t excludedCount, MIDEC_HANDLE** out) {
  return Create(cm, stream, nullptr, type, param, excluded, excludedCount, out);
}

uint32_t MIDec_CreateWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName,
                                  uint32_t type, MIDEC_HANDLE** out) {
  return Create(cm, stream, fileName, type, 0, nullptr, 0, out);
}

uint32_t MIDec_CreateExWithFileName(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName,
                                    uint32_t type, uint32_t param, const uint32_t* excluded,
                                    int32_t excludedCount, MIDEC_HANDLE** out) {
  return Create(cm, stream, fileName, type, param, excluded, excludedCount, out);
}

uint32_t MIDec_CreateWithCodec(KMCM_MANAGER* cm, uint32_t type, void* component,
                               MIDEC_HANDLE** out) {
  if (!cm || !component || !out) return 2;
  *out = nullptr;
  MIDEC_HANDLE* h = NewHandle(cm);
  if (!h) return 4;
  h->fileType = type;
  return Complete(h, CreateOverComponent(cm, component, &h->session), out);
}

uint32_t MIDec_SetProp(MIDEC_HANDLE* h, int32_t id, const void* buffer, int32_t size) {
  if (!h || !buffer) return 2;
  const uint32_t u = static_cast<uint32_t>(id);
  return h->wrapped ? WrappedSetProp(h, u, buffer, size) : NativeSetProp(h, u, buffer, size);
}

uint32_t MIDec_GetProp(MIDEC_HANDLE* h, int32_t id, void* buffer, int32_t size) {
  if (!h || !buffer) return 2;
  const uint32_t u = static_cast<uint32_t>(id);
  return h->wrapped ? WrappedGetProp(h, u, buffer, size) : NativeGetProp(h, u, buffer, size);
}

uint32_t MIDec_Scanlines(MIDEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                         uint32_t* startLine, uint32_t* lineCount) {
  if (!h || !planes || !pitches || !lineCount || !planes[0]) return 2;
  return h->wrapped ? WrappedScanlines(h, planes, pitches, startLine, lineCount)
                    : NativeScanlines(h, planes, pitches, startLine, lineCount);
}

uint32_t MIDec_Destroy(MIDEC_HANDLE* h) {
  if (!h) return 0;
  MCodec_Destroy(h->session);
  MdBitmapFree(&h->strip);
  MMemFree(nullptr, h);
  return 0;
}

}  // extern "C"
