// The load pipeline: a decode session per file, its properties set for each format, the
// decode passes into the caller's bitmap, GIF frames placed on their canvas, and a temporary
// bitmap and one resample when the codec cannot deliver the size.
#include "image/toolkit/bitmap_load.h"

#include <algorithm>
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Both loaders use this to refuse planar and semi-planar YUV targets for everything but JPEG.
bool IsYuvOutput(uint32_t newId) {
  const uint32_t family = MCOLOR_FAMILY(newId);
  return family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_SEMIPLANAR;
}

// Rows of one plane-0 pixel format delivered one line per call, each put where its line says.
uint32_t DecodeRows(MCODEC_HANDLE* session, MBITMAP* target, int32_t w, int32_t h, int32_t x,
                    int32_t y, bool useRowBuffer, RowProgress* progress) {
  uint32_t bits = 0;
  if (uint32_t r = MdUtilsFormatColorID(target->colorId, nullptr, nullptr, &bits, nullptr))
    return r;
  const int64_t bytesPerPixel = bits / 8;
  // Rows are rounded up to whole 32 bit words: 5 pixels of 24 bits take 15 bytes and get 16.
  const int64_t rowBytes = ((int64_t{w} * bits + 31) / 32) * 4;
  if (rowBytes < 1 || rowBytes > INT32_MAX) return 3;
  // The part of the image that fits the target. With 8 rows placed at y = 4 in a target of height
  // 10, 6 are kept; the others are still decoded, to keep the codec moving, and then dropped.
  // Either value can fall to zero or below when the position lies outside, which the tests before
  // the copy catch.
  const int32_t keepRows = std::min(target->height - y, h);
  const int64_t copyBytes = int64_t{std::min(target->width - x, w)} * bytesPerPixel;
  uint8_t* origin = target->plane[0] + int64_t{y} * target->pitch[0] + int64_t{x} * bytesPerPixel;
  uint8_t* row = nullptr;
  if (useRowBuffer) {
    row = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(rowBytes)));
    if (!row) return 4;
  }
  uint32_t result = 0;
  for (int32_t i = 0; i < h; ++i) {
    uint8_t* planes[3] = {row, nullptr, nullptr};
    int32_t pitches[3] = {static_cast<int32_t>(rowBytes), 0, 0};
    if (!useRowBuffer) {
      planes[0] = target->plane[0] + int64_t{i} * target->pitch[0];
      pitches[0] = target->pitch[0];
    } else {
      // Cleared for each row, so bytes the codec leaves unwritten do not carry over from the row
      // before.
      MMemSet(row, 0, static_cast<uint32_t>(rowBytes));
    }
    uint32_t line = static_cast<uint32_t>(i), count = 1;
    // The codec may change line to say which row it delivered, so placement below goes by line and
    // not by i. Failures leave by break, not return, so that the row buffer is still freed.
    if ((result = MCodec_DecodeScanlines(session, planes, pitches, &line, &count))) break;
    // Success with no rows would otherwise count as progress; it ends the decode as a short read.
    if (count == 0) {
      result = kShortRead;
      break;
    }
    if (useRowBuffer) {
      if (static_cast<int64_t>(line) < keepRows && copyBytes > 0) {
        MMemCpy(origin + int64_t{line} * target->pitch[0], row, static_cast<uint32_t>(copyBytes));
      }
    } else if (line != static_cast<uint32_t>(i) && static_cast<int64_t>(line) < keepRows) {
      MMemMove(target->plane[0] + int64_t{line} * target->pitch[0], planes[0],
               static_cast<uint32_t>(copyBytes));
    }
    // Reports come after each full chunk and after the last row: 25 rows in chunks of 10 report
    // 10, 20 and 25. The chunk must not be zero, as it is a divisor.
    if (progress && ((i + 1) % progress->chunk == 0 || i + 1 == h) &&
        progress->report(progress->context, static_cast<uint32_t>(i + 1), &progress->code)) {
      result = kStoppedByProgress;
      break;
    }
  }
  MMemFree(nullptr, row);
  return result;
}

}  // namespace

// Finds the range the decode wrote by taking the colour id to its old form and back, then
// comparing the standard bits. The bitmap's id does not change, so a second call on the same area
// would map the levels again; call it once per decode.
uint32_t GreyIntoItsRange(KMCM_MANAGER* cm, uint32_t type, MBITMAP* bmp, MRECT area) {
  if (type == MD_FILE_JPEG || MCOLOR_FAMILY(bmp->colorId) != MCOLOR_FAMILY_GREY) return 0;
  const uint32_t written = MdUtilsOldColorID2New(MdUtilPixelFormatNew2Old(bmp->colorId));
  if ((written & MCOLOR_YUV_STANDARD_MASK) == (bmp->colorId & MCOLOR_YUV_STANDARD_MASK)) return 0;
  area.left = std::max(area.left, 0), area.top = std::max(area.top, 0);
  area.right = std::min(area.right, bmp->width), area.bottom = std::min(area.bottom, bmp->height);
  if (area.left >= area.right || area.top >= area.bottom) return 0;
  // Grey has one plane of one byte a pixel.
  MBITMAP part = *bmp;
  part.width = area.right - area.left, part.height = area.bottom - area.top;
  part.plane[0] = bmp->plane[0] + int64_t{area.top} * bmp->pitch[0] + area.left;
  // Both descriptors point at the same pixels and differ only in the range they claim, which makes
  // the conversion work in place.
  MBITMAP asWritten = part;
  asWritten.colorId =
      (bmp->colorId & ~MCOLOR_YUV_STANDARD_MASK) | (written & MCOLOR_YUV_STANDARD_MASK);
  return MdBitmapColorConvert(cm, &asWritten, &part);
}

// Covers whole pitches, padding included. Planes 1 and 2 have their row count divided by the
// vertical subsampling: 480 rows at a factor of 2 give 240.
uint32_t SetBitmapBytes(uint8_t value, MBITMAP* bmp) {
  if (!bmp) return 2;
  uint32_t vSub = 1;
  if (uint32_t r = MdUtilsFormatColorID(bmp->colorId, nullptr, &vSub, nullptr, nullptr)) return r;
  if (bmp->plane[0]) {
    MMemSet(bmp->plane[0], value, static_cast<uint32_t>(int64_t{bmp->height} * bmp->pitch[0]));
  }
  for (int i = 1; i < 3; ++i) {
    if (bmp->plane[i]) {
      MMemSet(
          bmp->plane[i], value,
          static_cast<uint32_t>(int64_t{bmp->height / static_cast<int32_t>(vSub)} * bmp->pitch[i]));
    }
  }
  return 0;
}

// Picks one of three routes: a single call for all rows, one pass through a row buffer, or
// repeated passes straight into the target. The single call makes no progress reports.
uint32_t DecodePasses(MCODEC_HANDLE* session, int32_t passes, bool buffered, int32_t w, int32_t h,
                      MBITMAP* target, int32_t x, int32_t y, bool wholeRegion,
                      RowProgress* progress) {
  if (!target) return 2;
  if (passes < 1) return 1;
  if (wholeRegion && !buffered && x == 0 && y == 0) {
    uint32_t line = 0, count = static_cast<uint32_t>(h);
    return MCodec_DecodeScanlines(session, target->plane, target->pitch, &line, &count);
  }
  // An offset forces the row buffer even if the caller did not ask for it, since the direct route
  // writes from the target's first column and row.
  if (buffered || x != 0 || y != 0) {
    return DecodeRows(session, target, w, h, x, y, true, progress);
  }
  RowProgress* direct = progress && !progress->rowBufferOnly ? progress : nullptr;
  // Each pass runs over the same rows of the target, so what earlier passes wrote must stay there
  // until the last one is done.
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (uint32_t r = DecodeRows(session, target, w, h, 0, 0, false, direct)) return r;
  }
  return 0;
}

uint32_t SetDeliveryProperties(MCODEC_HANDLE* session, uint32_t type, uint32_t colorId,
                               int32_t* passes, int32_t size[2]) {
  uint32_t resize = 2;
  if (uint32_t r = MCodec_SetProp(session, MCODEC_PROP_RESIZE, &resize, 4)) return r;
  if (uint32_t r = SetCallerColour(session, colorId)) return r;
  *passes = 1;
  if (type == MD_FILE_PNG) {
    uint32_t n = 1;
    // If the pass count cannot be read, the single pass set above stands.
    if (MCodec_GetProp(session, MCODEC_PROP_PNG_PASSES, &n, 4) == 0 && n >= 1) {
      *passes = static_cast<int32_t>(n);
    }
    uint8_t trans = 0xFF;
    MCodec_SetProp(session, MCODEC_PROP_TRANS_COLOR, &trans, 1);
    // May replace the requested size with the one PNG will deliver; LoadFromSession compares it
    // with the bitmap to decide on resampling.
    MCodec_GetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8);
  } else if (type == MD_FILE_BMP) {
    uint8_t trans = 0;
    MCodec_SetProp(session, MCODEC_PROP_TRANS_COLOR, &trans, 1);
    uint32_t order = 1;
    MCodec_SetProp(session, MCODEC_PROP_BMP_ROW_ORDER, &order, 4);
  }
  return 0;
}

// Every failure after the first checks breaks out of a loop that runs once, so the cleanup at the
// end is reached on each path.
uint32_t LoadFromSession(KMCM_MANAGER* cm, MCODEC_HANDLE* session, MBITMAP* bmp, bool alpha,
                         uint32_t alphaValue, RowProgress* progress) {
  if (!cm || !session || !bmp || bmp->colorId == 0) return 2;
  // The session took the component for the content, whatever type the caller named.
  const uint32_t type = static_cast<uint32_t>(session->fileType);
  if (type != MD_FILE_JPEG && IsYuvOutput(bmp->colorId)) return 3;
  MBITMAP temporary{};
  // Remembers whether the planes were allocated here; after a failure only those are freed, never
  // the caller's own.
  bool ownsPlanes = false;
  uint32_t r = 0;
  do {
    if (alpha) {
      if ((r = MCodec_SetProp(session, MCODEC_PROP_ALPHA_VALUE, &alphaValue, 4))) break;
    }
    int32_t image[2] = {};
    if ((r = MCodec_GetProp(session, MCODEC_PROP_IMAGE_SIZE, image, 8))) break;
    if (image[0] < 1 || image[1] < 1) {
      r = 3;
      break;
    }
    // One missing dimension replaces both: a request of 200 x 0 takes the image's full size. The
    // values stay in bmp even if the load fails later.
    if (bmp->width <= 0 || bmp->height <= 0) {
      bmp->width = image[0];
      bmp->height = image[1];
    }
    if (!bmp->plane[0]) {
      if ((r = MdBitmapAlloc(bmp))) break;
      ownsPlanes = true;
    } else if (!bmp->pitch[0]) {
      r = 2;
      break;
    }
    int32_t size[2] = {bmp->width, bmp->height};
    // A session that is kept may still hold a region from an earlier decode, so the whole area is
    // set again before the output size.
    if (type == MD_FILE_JPEG) {
      MRECT whole = {0, 0, bmp->width, bmp->height};
      if ((r = MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &whole, sizeof(whole)))) break;
    }
    if ((r = MCodec_SetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8))) break;
    // A GIF frame may cover only part of the canvas; the rest shows this fill. An alpha load
    // leaves what the bitmap held.
    if (type == MD_FILE_GIF && !alpha) SetBitmapBytes(0xFF, bmp);
    int32_t passes = 1;
    if ((r = SetDeliveryProperties(session, type, bmp->colorId, &passes, size))) break;
    if (size[0] < 1 || size[1] < 1) {
      r = 3;
      break;
    }
    if (type != MD_FILE_GIF && type != MD_FILE_JPEG) SetBitmapBytes(0, bmp);
    const bool sameSize = size[0] == bmp->width && size[1] == bmp->height;
    MBITMAP* target = bmp;
    if (!sameSize) {
      // Same colour id as the caller's bitmap, so the resample only has to change the size.
      temporary.colorId = bmp->colorId;
      temporary.width = size[0];
      temporary.height = size[1];
      if ((r = MdBitmapAlloc(&temporary))) break;
      if (type == MD_FILE_GIF && !alpha) SetBitmapBytes(0xFF, &temporary);
      target = &temporary;
    }
    int32_t x = 0, y = 0, w = size[0], h = size[1];
    bool buffered = false;
    if (type == MD_FILE_GIF) {
      GifFrameInfo frame{};
      if ((r = MCodec_GetProp(session, MCODEC_PROP_GIF_FRAME, &frame, sizeof(frame)))) break;
      x = frame.left, y = frame.top, w = frame.width, h = frame.height;
      // Interlaced rows arrive out of order and need the row buffer. So does a frame as wide or as
      // high as the canvas: on a 100x80 canvas, 100x30 is buffered, while 40x30 at (0, 0) goes
      // direct.
      buffered = frame.interlaced != 0 || !(w < size[0] && h < size[1]);
      if (w < 1 || h < 1) {
        r = 3;
        break;
      }
    }
    if ((r = DecodePasses(session, passes, buffered, w, h, target, x, y, type == MD_FILE_JPEG,
                          progress))) {
      // A stopped load ends with the report's code, its rows as far as they came.
      if (r == kStoppedByProgress && progress) r = progress->code;
      break;
    }
    if (!sameSize) r = MdBitmapResample(cm, &temporary, bmp);
    // Runs last and over the whole bitmap, so resampled levels are mapped too, and only if
    // everything before it succeeded.
    if (r == 0) r = GreyIntoItsRange(cm, type, bmp, {0, 0, bmp->width, bmp->height});
  } while (false);
  MdBitmapFree(&temporary);
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  return r;
}

// A type of 0 is detected from the stream. The checks here refuse early by the named type;
// LoadFromSession repeats the YUV test with the type the session found, so a wrongly named file
// does not slip past.
uint32_t LoadThroughSession(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp,
                            bool alpha, uint32_t alphaValue, RowProgress* progress) {
  if (!cm || !stream || !bmp || bmp->colorId == 0) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  if (!MdUtils_bSupportedFileFormat(static_cast<int32_t>(type))) return 2;
  if (type != MD_FILE_JPEG && IsYuvOutput(bmp->colorId)) return 3;

  StreamPositionGuard keep(stream);
  // The caller's position, or type detection, may have left the stream anywhere; decoding starts
  // from the beginning.
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* session = nullptr;
  uint32_t r = MCodec_DecodeCreate(cm, stream, 0, &session);
  if (r == 0) r = LoadFromSession(cm, session, bmp, alpha, alphaValue, progress);
  // Reached even when creation failed, which is why session starts as null.
  MCodec_Destroy(session);
  return r;
}

}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdBitmapLoad(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType, MBITMAP* bitmap) {
  return FilterResult(LoadThroughSession(cm, stream, fileType, bitmap, false, 0), kLoadReturn);
}

// The manager is checked only once the file is open, so a null manager with a path that cannot be
// opened reports the open failure.
uint32_t MdBitmapLoad2(KMCM_MANAGER* cm, const char* path, uint32_t fileType, MBITMAP* bitmap) {
  if (!path || !bitmap) return 2;
  return LoadFromPath(
      path, [&](MSTREAM_HANDLE stream) { return MdBitmapLoad(cm, stream, fileType, bitmap); });
}

}  // extern "C"
