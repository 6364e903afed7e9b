// MIDec sessions: an output of any size and colour, a rectangle of it per call, turned by
// quarter turns and mirrored. The whole turned output is made once per setting, through the
// load pipeline (or, for an in-memory bitmap source, one resample), and each call copies its
// rows out of it; every call therefore sees the pixels of decoding its rows afresh.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/bitmap_load.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"

struct MIDEC_HANDLE {
  KMCM_MANAGER* cm;
  MSTREAM_HANDLE stream;  // an MBITMAP* for the in-memory source
  uint32_t fileType;
  MCODEC_HANDLE* probe;                    // answers the component's own properties
  uint32_t componentColour, outputColour;  // new ids
  int32_t imageWidth, imageHeight;
  int32_t outputWidth, outputHeight;
  MRECT region;
  int32_t rotation;
  uint32_t flip;
  uint32_t resize;
  uint32_t yuvStandard;
  MBITMAP cache;  // the whole turned output, or empty
};

namespace portrix {
namespace {

constexpr uint32_t kPropRotation = 0x100C;
constexpr uint32_t kPropFlip = 0x100D;

const MBITMAP* SourceBitmap(const MIDEC_HANDLE* h) {
  return h->fileType == MD_FILE_MBITMAP ? static_cast<const MBITMAP*>(h->stream) : nullptr;
}

void DropCache(MIDEC_HANDLE* h) { MdBitmapFree(&h->cache); }

uint32_t BuildCache(MIDEC_HANDLE* h) {
  if (h->cache.plane[0]) return 0;
  const bool turned = h->rotation == 90 || h->rotation == 270;
  MBITMAP upright{h->outputColour,
                  turned ? h->outputHeight : h->outputWidth,
                  turned ? h->outputWidth : h->outputHeight,
                  {},
                  {}};
  uint32_t r = MdBitmapAlloc(&upright);
  if (r == 0) {
    if (const MBITMAP* src = SourceBitmap(h)) {
      r = MdBitmapResample(h->cm, const_cast<MBITMAP*>(src), &upright);
    } else {
      r = LoadThroughSession(h->cm, h->stream, h->fileType, &upright, false, 0);
    }
  }
  if (r == 0 && h->rotation == 0 && h->flip == 0) {
    h->cache = upright;
    return 0;
  }
  if (r == 0) {
    h->cache = {h->outputColour, h->outputWidth, h->outputHeight, {}, {}};
    r = MdBitmapAlloc(&h->cache);
  }
  if (r == 0) {
    MRECT from = {0, 0, upright.width, upright.height};
    MRECT to = {0, 0, h->outputWidth, h->outputHeight};
    r = MdBitmapCropRotFlipResample(h->cm, &upright, &h->cache, &from, &to, h->rotation,
                                    static_cast<uint8_t>(h->flip));
  }
  MdBitmapFree(&upright);
  if (r != 0) DropCache(h);
  return r;
}

// The turned region: with rotation each call turns the region and the output size.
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

uint32_t Create(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, const char* fileName, uint32_t type,
                uint32_t param, const uint32_t* excluded, int32_t excludedCount,
                MIDEC_HANDLE** out) {
  if (!cm || !out || !stream) return 2;
  *out = nullptr;
  KMCM_RegisterEx(cm, MCODEC_ID_BITMAP_SOURCE, MCODEC_CLASS_DECODER, MCODEC_SUBTYPE_BITMAP,
                  MCODEC_PRIORITY, MDecoder_MBitmapCreate);
  auto* h = static_cast<MIDEC_HANDLE*>(MMemAlloc(nullptr, sizeof(MIDEC_HANDLE)));
  if (!h) return 4;
  MMemSet(h, 0, sizeof(*h));
  h->cm = cm;
  h->stream = stream;
  h->resize = 2;
  h->yuvStandard = 0x1000;
  if (type == 0) MdUtilsGetImgInfoEx(stream, &type, nullptr, nullptr, nullptr);
  h->fileType = type;
  uint32_t r = 0;
  if (const MBITMAP* src = SourceBitmap(h)) {
    if (!src->plane[0] || src->width < 1 || src->height < 1) r = 2;
    h->componentColour = src->colorId;
    h->imageWidth = src->width;
    h->imageHeight = src->height < 0 ? -src->height : src->height;
  } else {
    MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
    r = MCodec_CreateDecoderExWithFileName(cm, stream, fileName, type, param, excluded,
                                           excludedCount, &h->probe);
    if (r == 0) {
      h->componentColour = MdUtilsOldColorID2New(h->probe->componentColour);
      h->imageWidth = h->probe->imageWidth;
      h->imageHeight = h->probe->imageHeight;
    }
  }
  if (r == 0 && (h->imageWidth < 1 || h->imageHeight < 1)) r = 3;
  if (r != 0) {
    MCodec_Destroy(h->probe);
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

uint32_t Word(const void* buffer, int32_t size, uint32_t* v) {
  if (size != 4) return 2;
  MMemCpy(v, buffer, 4);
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

uint32_t MIDec_SetProp(MIDEC_HANDLE* h, int32_t id, const void* buffer, int32_t size) {
  if (!h || !buffer) return 2;
  uint32_t v = 0;
  switch (static_cast<uint32_t>(id)) {
    case MCODEC_PROP_OUTPUT_COLOR: {
      if (uint32_t r = Word(buffer, size, &v)) return r;
      if (uint32_t r = MdUtilsFormatColorID(v, nullptr, nullptr, nullptr, nullptr)) return r;
      h->outputColour = v;
      DropCache(h);
      return 0;
    }
    case MCODEC_PROP_YUV_STANDARD:
      if (uint32_t r = Word(buffer, size, &v)) return r;
      h->yuvStandard = v;
      return v == 0 || v == 0x1000 || v == 0x2000 || v == 0x3000 ? 0 : 2;
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (size != 8) return 2;
      int32_t wh[2];
      MMemCpy(wh, buffer, 8);
      if (wh[0] < 1 || wh[1] < 1) return 2;
      h->outputWidth = wh[0], h->outputHeight = wh[1];
      h->region = {0, 0, wh[0], wh[1]};
      DropCache(h);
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
      return Word(buffer, size, &h->resize);
    case kPropRotation: {
      if (uint32_t r = Word(buffer, size, &v)) return r;
      if (v != 0 && v != 90 && v != 180 && v != 270) return 2;
      Turn(h, static_cast<int32_t>(v));
      h->rotation = static_cast<int32_t>(v);
      DropCache(h);
      return 0;
    }
    case kPropFlip:
      if (uint32_t r = Word(buffer, size, &v)) return r;
      if (v > 2) return 2;
      h->flip = v;
      DropCache(h);
      return 0;
    default:
      return h->probe ? MCodec_SetProp(h->probe, static_cast<uint32_t>(id), buffer, size) : 3;
  }
}

uint32_t MIDec_GetProp(MIDEC_HANDLE* h, int32_t id, void* buffer, int32_t size) {
  if (!h || !buffer) return 2;
  int32_t words[4] = {};
  int32_t bytes = 4;
  switch (static_cast<uint32_t>(id)) {
    case MCODEC_PROP_IMAGE_SIZE:
      words[0] = h->imageWidth, words[1] = h->imageHeight, bytes = 8;
      break;
    case MCODEC_PROP_OUTPUT_COLOR:
      words[0] = static_cast<int32_t>(h->outputColour);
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
    case kPropRotation:
      words[0] = h->rotation;
      break;
    default:
      return h->probe ? MCodec_GetProp(h->probe, static_cast<uint32_t>(id), buffer,
                                       static_cast<uint32_t>(size))
                      : 3;
  }
  if (size != bytes) return 2;
  MMemCpy(buffer, words, static_cast<uint32_t>(bytes));
  return 0;
}

uint32_t MIDec_Scanlines(MIDEC_HANDLE* h, uint8_t* planes[3], int32_t pitches[3],
                         uint32_t* startLine, uint32_t* lineCount) {
  if (!h || !planes || !pitches || !lineCount || !planes[0]) return 2;
  const MRECT& region = h->region;
  if (!MdUtilIsRectValid(&region, h->outputWidth, h->outputHeight)) return 5;
  if (uint32_t r = BuildCache(h)) return r;
  const uint32_t start = startLine ? *startLine : 0;
  int64_t first = int64_t{region.top} + start;
  if (*lineCount == static_cast<uint32_t>(region.bottom - region.top)) first = region.top;
  if (first > region.bottom) first = region.bottom;
  const int64_t last = first + *lineCount < region.bottom ? first + *lineCount : region.bottom;
  uint32_t hSub = 1, vSub = 1, bits = 8, count = 1;
  MdUtilsFormatColorIDEx(h->outputColour, &hSub, &vSub, &bits, &count, nullptr);
  const int64_t bpp = count == 3 ? 1 : bits / 8;
  const int64_t width = region.right - region.left;
  for (int64_t y = first; y < last; ++y) {
    MMemCpy(planes[0] + (y - first) * pitches[0],
            h->cache.plane[0] + y * h->cache.pitch[0] + region.left * bpp,
            static_cast<uint32_t>(width * bpp));
  }
  if (count == 3) {
    for (int p = 1; p < 3; ++p) {
      if (!planes[p] || !h->cache.plane[p]) continue;
      for (int64_t y = first / vSub; y < (last + vSub - 1) / vSub; ++y) {
        MMemCpy(planes[p] + (y - first / vSub) * pitches[p],
                h->cache.plane[p] + y * h->cache.pitch[p] + region.left / hSub,
                static_cast<uint32_t>((width + hSub - 1) / hSub));
      }
    }
  }
  if (startLine) *startLine = static_cast<uint32_t>(first - region.top);
  *lineCount = static_cast<uint32_t>(last - first);
  return 0;
}

uint32_t MIDec_Destroy(MIDEC_HANDLE* h) {
  if (!h) return 0;
  MCodec_Destroy(h->probe);
  DropCache(h);
  MMemFree(nullptr, h);
  return 0;
}

uint32_t MdUtilsLoad(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp) {
  if (!stream || !bmp) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  if (MdUtils_bSupportedFileFormat(static_cast<int32_t>(type))) {
    return MdBitmapLoad(cm, stream, type, bmp);
  }
  if (type != MD_FILE_SVG && type != MD_FILE_SWF) return 2;
  MIDEC_HANDLE* dec = nullptr;
  uint32_t r = MIDec_Create(cm, stream, type, &dec);
  bool ownsPlanes = false;
  if (r == 0) {
    int32_t size[2] = {};
    r = MIDec_GetProp(dec, MCODEC_PROP_IMAGE_SIZE, size, 8);
    if (r == 0 && (bmp->width <= 0 || bmp->height <= 0))
      bmp->width = size[0], bmp->height = size[1];
    if (r == 0 && !bmp->plane[0]) r = MdBitmapAlloc(bmp), ownsPlanes = r == 0;
    if (r == 0) r = MIDec_SetProp(dec, MCODEC_PROP_OUTPUT_COLOR, &bmp->colorId, 4);
    const int32_t wh[2] = {bmp->width, bmp->height};
    if (r == 0) r = MIDec_SetProp(dec, MCODEC_PROP_OUTPUT_SIZE, wh, 8);
    uint32_t line = 0, count = static_cast<uint32_t>(bmp->height);
    if (r == 0) r = MIDec_Scanlines(dec, bmp->plane, bmp->pitch, &line, &count);
  }
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  MIDec_Destroy(dec);
  return FilterResult(r, kLoadReturn);
}

uint32_t MdUtilsLoad2(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp) {
  if (!path || !bmp) return 2;
  return LoadFromPath(path,
                      [&](MSTREAM_HANDLE stream) { return MdUtilsLoad(cm, stream, type, bmp); });
}

uint32_t MdUtilsLoadWithCallBack(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type,
                                 MBITMAP* bmp, MD_LOAD_CALLBACK callback, uint32_t user) {
  if (!stream || !bmp || bmp->colorId == 0) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  if (!MdUtils_bSupportedFileFormat(static_cast<int32_t>(type)) && type != MD_FILE_SVG &&
      type != MD_FILE_SWF) {
    return 2;
  }
  const uint32_t family = MCOLOR_FAMILY(bmp->colorId);
  if (type != MD_FILE_JPEG && (family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_SEMIPLANAR)) {
    return 3;
  }
  StreamPositionGuard keep(stream);
  MIDEC_HANDLE* dec = nullptr;
  uint32_t r = MIDec_Create(cm, stream, type, &dec);
  bool ownsPlanes = false;
  do {
    if (r) break;
    int32_t size[2] = {};
    if ((r = MIDec_GetProp(dec, MCODEC_PROP_IMAGE_SIZE, size, 8))) break;
    if (bmp->width <= 0 || bmp->height <= 0) bmp->width = size[0], bmp->height = size[1];
    if (!bmp->plane[0]) {
      if ((r = MdBitmapAlloc(bmp))) break;
      ownsPlanes = true;
    }
    if ((r = MIDec_SetProp(dec, MCODEC_PROP_OUTPUT_COLOR, &bmp->colorId, 4))) break;
    const int32_t wh[2] = {bmp->width, bmp->height};
    if ((r = MIDec_SetProp(dec, MCODEC_PROP_OUTPUT_SIZE, wh, 8))) break;
    // Chunks of 32 lines, each reported to the callback, which may stop the load.
    uint32_t vSub = 1, planes = 1;
    MdUtilsFormatColorID(bmp->colorId, nullptr, &vSub, nullptr, &planes);
    for (int32_t line = 0; line < bmp->height;) {
      const uint32_t chunk =
          static_cast<uint32_t>(bmp->height - line < 32 ? bmp->height - line : 32);
      uint8_t* at[3] = {bmp->plane[0] + int64_t{line} * bmp->pitch[0], nullptr, nullptr};
      if (planes == 3) {
        for (int p = 1; p < 3; ++p)
          at[p] = bmp->plane[p] + int64_t{line / static_cast<int32_t>(vSub)} * bmp->pitch[p];
      }
      uint32_t start = static_cast<uint32_t>(line), count = chunk;
      r = MIDec_Scanlines(dec, at, bmp->pitch, &start, &count);
      if (callback) {
        uint32_t stop = 0;
        const uint32_t answer = r != 0
                                    ? callback(2, r, user, &stop)
                                    : callback(1, static_cast<uint32_t>(line) + count, user, &stop);
        // A failed decode keeps its own code when the callback has nothing to say.
        if (answer != 0 || stop) {
          r = answer != 0 || r == 0 ? answer : r;
          break;
        }
      }
      if (r != 0) break;
      if (count == 0) {
        r = kShortRead;
        break;
      }
      line += static_cast<int32_t>(count);
    }
  } while (false);
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  MIDec_Destroy(dec);
  return FilterResult(r, kLoadReturn);
}

uint32_t MdUtilsLoad2WithCallBack(KMCM_MANAGER* cm, const char* path, uint32_t type, MBITMAP* bmp,
                                  MD_LOAD_CALLBACK callback, uint32_t user) {
  if (!path || !bmp) return 2;
  return LoadFromPath(path, [&](MSTREAM_HANDLE stream) {
    return MdUtilsLoadWithCallBack(cm, stream, type, bmp, callback, user);
  });
}

}  // extern "C"
