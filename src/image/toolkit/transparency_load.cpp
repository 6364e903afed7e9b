// Loads for images with transparency: drawing a file over what a bitmap already holds, and
// loads whose RGBA output carries a chosen alpha value.
#include <algorithm>
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/bitmap_load.h"
#include "image/toolkit/codec_components.h"
#include "image/toolkit/decode_session.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Loads an image in one call, blending transparent files over the pixels a bitmap already holds.
// LoadWithTransColour opens a session, finds out whether the image is transparent and picks a
// route: straight into the bitmap, row by row through DecodeMerged, or through a temporary bitmap
// that is resampled, merged or both. The merging routes meet in MergeLine, which draws only on
// 24-bit and 5-6-5 rows. The loads with a chosen alpha value bypass all this and go through
// LoadThroughSession.
int32_t BlendChannel(int32_t old, int32_t source, int32_t a) {
  // The shift below divides by 256, so full alpha needs its own case: going from 0 to 255 would
  // otherwise stop at 254.
  if (a == 255) return source;
  if (a == 0) return old;
  return old + (((source - old) * a) >> 8);
}

// One RGBA row (0x37000777: s0, s1, s2, alpha) drawn over a destination row.
uint32_t MergeLine(uint8_t* dst, uint32_t dstColour, const uint8_t* src, int32_t width) {
  if (!dst || !src) return 2;
  switch (dstColour) {
    case MCOLOR_RGB888:
    case MCOLOR_BGR888: {
      const bool reversed = dstColour == MCOLOR_BGR888;
      for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
        const int32_t s[3] = {reversed ? src[2] : src[0], src[1], reversed ? src[0] : src[2]};
        for (int k = 0; k < 3; ++k)
          dst[k] = static_cast<uint8_t>(BlendChannel(dst[k], s[k], src[3]));
      }
      return 0;
    }
    case MCOLOR_RGB565:
    case MCOLOR_BGR565: {
      // Fields from the top: s2, s1, s0 for 0x15000454; s0, s1, s2 for 0x15001454.
      const bool direct = dstColour == MCOLOR_BGR565;
      for (int32_t x = 0; x < width; ++x, src += 4, dst += 2) {
        // The pixel is put together from bytes, low one first, so dst needs no 2-byte alignment.
        const uint32_t v = dst[0] | (uint32_t{dst[1]} << 8);
        // Each field is widened to the 8-bit scale of the source before blending. White 0xFFFF
        // under black at alpha 128 gives 248 to 124, 252 to 126 and 248 to 124, which pack to
        // 0x7BEF.
        const int32_t top = BlendChannel((v & 0xF800) >> 8, direct ? src[0] : src[2], src[3]);
        const int32_t mid = BlendChannel((v & 0x7E0) >> 3, src[1], src[3]);
        const int32_t low = BlendChannel((v & 0x1F) << 3, direct ? src[2] : src[0], src[3]);
        const uint32_t w = ((top << 8) & 0xF800) | ((mid << 3) & 0x7E0) | (low >> 3);
        dst[0] = static_cast<uint8_t>(w), dst[1] = static_cast<uint8_t>(w >> 8);
      }
      return 0;
    }
    default:
      return 2;
  }
}

// Draws only the area both bitmaps share, from the top left corner. A destination colour that
// MergeLine does not know fails on the first row, before anything is drawn.
uint32_t MergeBuffer(const MBITMAP& src, MBITMAP* dst) {
  if (src.colorId != MCOLOR_ARGB8888 || !src.plane[0] || !dst->plane[0]) return 2;
  const int32_t w = src.width < dst->width ? src.width : dst->width;
  const int32_t rows = src.height < dst->height ? src.height : dst->height;
  for (int32_t y = 0; y < rows; ++y) {
    if (uint32_t r = MergeLine(dst->plane[0] + int64_t{y} * dst->pitch[0], dst->colorId,
                               src.plane[0] + int64_t{y} * src.pitch[0], w)) {
      return r;
    }
  }
  return 0;
}

// Rows of RGBA decoded one at a time and drawn over the target at (x, y + line).
uint32_t DecodeMerged(MCODEC_HANDLE* session, int32_t w, int32_t h, MBITMAP* target, int32_t x,
                      int32_t y) {
  // The row length is also passed as a signed 32-bit pitch, so it has to fit in one.
  if (w < 1 || h < 1 || int64_t{w} * 4 > INT32_MAX) return 2;
  auto* row = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(w) * 4));
  if (!row) return 4;
  // Limits drawing to the target, though rows are still decoded in full: a frame 100 wide at x 50
  // in a target 120 wide draws 70 pixels.
  const int32_t keep = std::min(target->height - y, h);
  const int32_t pixels = std::min(target->width - x, w);
  uint32_t r = 0;
  for (int32_t i = 0; i < h && r == 0; ++i) {
    uint8_t* planes[3] = {row, nullptr, nullptr};
    int32_t pitches[3] = {w * 4, 0, 0};
    uint32_t line = 0, count = 1;
    if ((r = MCodec_DecodeScanlines(session, planes, pitches, &line, &count))) break;
    // A decoder that reports success but no row would leave old data in the buffer, so this ends
    // the load as a short read.
    if (count == 0) {
      r = kShortRead;
      break;
    }
    // The row is placed by the number the decoder returns in line and not by i, so rows may come
    // in any order. Rows beyond the target are decoded and dropped.
    if (static_cast<int64_t>(line) < keep && pixels > 0) {
      uint8_t* dst = target->plane[0] + int64_t{y + static_cast<int32_t>(line)} * target->pitch[0];
      // Colours other than 5-6-5 count as 3 bytes here; MergeLine refuses those it does not
      // support before it touches dst.
      const int32_t bytes =
          target->colorId == MCOLOR_RGB565 || target->colorId == MCOLOR_BGR565 ? 2 : 3;
      r = MergeLine(dst + int64_t{x} * bytes, target->colorId, row, pixels);
    }
  }
  MMemFree(nullptr, row);
  return r;
}

uint32_t SetColour(MCODEC_HANDLE* s, uint32_t newId) { return SetCallerColour(s, newId); }

// Exchanges bytes 0 and 2 of the pixels of rect (clipped to the bitmap).
void SwapRedBlue(MBITMAP* b, MRECT rect) {
  // Assumes 4 bytes per pixel. The negative sides are clipped in the loops, and an empty rectangle
  // changes nothing.
  rect.right = rect.right < b->width ? rect.right : b->width;
  rect.bottom = rect.bottom < b->height ? rect.bottom : b->height;
  for (int32_t y = rect.top < 0 ? 0 : rect.top; y < rect.bottom; ++y) {
    uint8_t* p =
        b->plane[0] + int64_t{y} * b->pitch[0] + int64_t{rect.left < 0 ? 0 : rect.left} * 4;
    for (int32_t x = rect.left < 0 ? 0 : rect.left; x < rect.right; ++x, p += 4) {
      const uint8_t t = p[0];
      p[0] = p[2];
      p[2] = t;
    }
  }
}

// Works on one session and leaves by breaking out of the do block, so the cleanup at its end runs
// on every path after the session call. Missing size or planes in bmp are filled in from the
// image.
uint32_t LoadWithTransColour(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t type, MBITMAP* bmp) {
  if (!cm || !stream || !bmp || bmp->colorId == 0) return 2;
  if (type == 0) {
    if (uint32_t r = MdGetImgFileFormat(cm, stream, &type)) return r;
  }
  if (!MdUtils_bSupportedFileFormat(static_cast<int32_t>(type))) return 2;
  const uint32_t family = MCOLOR_FAMILY(bmp->colorId);
  if (type != MD_FILE_JPEG && (family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_SEMIPLANAR)) {
    return 3;
  }
  // Declared before the session, so the position is restored after the session has been destroyed.
  StreamPositionGuard keep(stream);
  MStreamSeek(stream, MSTREAM_SEEK_BEGIN, 0);
  MCODEC_HANDLE* session = nullptr;
  MBITMAP temporary{}, resized{};
  bool ownsPlanes = false;
  uint32_t r = MCodec_DecodeCreate(cm, stream, 0, &session);
  MBITMAP view{};
  do {
    if (r) break;
    // The session's own finding replaces the type passed in, which may be wrong, and so the YUV
    // test has to be repeated.
    type = static_cast<uint32_t>(session->fileType);
    if (type != MD_FILE_JPEG &&
        (family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_SEMIPLANAR)) {
      r = 3;
      break;
    }
    int32_t image[2] = {};
    if ((r = MCodec_GetProp(session, MCODEC_PROP_IMAGE_SIZE, image, 8))) break;
    if (bmp->width <= 0 || bmp->height <= 0) bmp->width = image[0], bmp->height = image[1];
    if (!bmp->plane[0]) {
      if ((r = MdBitmapAlloc(bmp))) break;
      ownsPlanes = true;
    }
    // A shallow copy: view shares its planes with bmp, so decoding into view fills the caller's
    // pixels while its colour id can differ.
    view = *bmp;
    // This colour is decoded as its sibling and has bytes 0 and 2 exchanged at the end.
    if (view.colorId == MCOLOR_ABGR8888_ALT) view.colorId = MCOLOR_ARGB8888;
    int32_t size[2] = {bmp->width, bmp->height};
    if (type == MD_FILE_JPEG) {
      MRECT whole = {0, 0, bmp->width, bmp->height};
      if ((r = MCodec_SetProp(session, MCODEC_PROP_ZOOM_REGION, &whole, sizeof(whole)))) break;
    }
    if ((r = MCodec_SetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8))) break;
    int32_t dw = size[0], dh = size[1];
    uint32_t resize = 2;
    if ((r = MCodec_SetProp(session, MCODEC_PROP_RESIZE, &resize, 4))) break;
    int32_t passes = 1, x = 0, y = 0;
    bool buffered = false, transparent = type == MD_FILE_ICO;
    if (type == MD_FILE_PNG) {
      uint32_t n = 1, alpha = 0;
      // If the pass count cannot be read, one pass is assumed.
      if (MCodec_GetProp(session, MCODEC_PROP_PNG_PASSES, &n, 4) == 0 && n >= 1)
        passes = static_cast<int32_t>(n);
      uint8_t trans = 0xFF;
      MCodec_SetProp(session, MCODEC_PROP_TRANS_COLOR, &trans, 1);
      // Read back because the size may now differ from the one requested; if it does, the image
      // takes the temporary route.
      MCodec_GetProp(session, MCODEC_PROP_OUTPUT_SIZE, size, 8);
      transparent = MCodec_GetProp(session, MCODEC_PROP_PNG_ALPHA, &alpha, 4) == 0 && alpha != 0;
    } else if (type == MD_FILE_BMP) {
      uint8_t trans = 0;
      MCodec_SetProp(session, MCODEC_PROP_TRANS_COLOR, &trans, 1);
      uint32_t order = 1;
      MCodec_SetProp(session, MCODEC_PROP_BMP_ROW_ORDER, &order, 4);
    } else if (type == MD_FILE_GIF) {
      GifFrameInfo frame{};
      if ((r = MCodec_GetProp(session, MCODEC_PROP_GIF_FRAME, &frame, sizeof(frame)))) break;
      // A frame may cover just part of the canvas, so its position and size replace the full
      // output size for decoding.
      x = frame.left, y = frame.top, dw = frame.width, dh = frame.height;
      buffered = frame.interlaced != 0 || frame.width > size[0] || frame.height > size[1];
      transparent = frame.transparent != 0;
    }
    if (size[0] < 1 || size[1] < 1 || dw < 1 || dh < 1) {
      r = 3;
      break;
    }
    const bool alphaView = view.colorId == MCOLOR_ARGB8888 || view.colorId == MCOLOR_ABGR8888;
    const bool sameSize = size[0] == bmp->width && size[1] == bmp->height;
    // Nothing needs blending if the image is opaque or the bitmap has an alpha channel to hold the
    // transparency.
    if (sameSize && (!transparent || alphaView)) {
      if ((r = SetColour(session, view.colorId))) break;
      r = DecodePasses(session, passes, buffered, dw, dh, &view, x, y, type == MD_FILE_JPEG);
    } else if (sameSize && type == MD_FILE_GIF) {
      if ((r = SetColour(session, MCOLOR_ARGB8888))) break;
      r = DecodeMerged(session, dw, dh, &view, x, y);
    } else {
      // A transparent image bound for a bitmap without alpha is decoded as RGBA first, as the
      // blend needs its alpha.
      const uint32_t colour = transparent && !alphaView ? MCOLOR_ARGB8888 : view.colorId;
      if ((r = SetColour(session, colour))) break;
      temporary = {colour, size[0], size[1], {}, {}};
      if ((r = MdBitmapAlloc(&temporary))) break;
      if ((r = DecodePasses(session, passes, buffered, dw, dh, &temporary, x, y,
                            type == MD_FILE_JPEG)))
        break;
      // Equal colours mean nothing has to be merged, so only the size is left to correct.
      if (colour == view.colorId) {
        r = MdBitmapResample(cm, &temporary, &view);
      } else if (sameSize) {
        r = MergeBuffer(temporary, &view);
      } else {
        // Scaling comes before merging, so the image is blended with the caller's pixels at their
        // own resolution.
        resized = {MCOLOR_ARGB8888, view.width, view.height, {}, {}};
        if ((r = MdBitmapAlloc(&resized))) break;
        if ((r = MdBitmapResample(cm, &temporary, &resized))) break;
        r = MergeBuffer(resized, &view);
      }
    }
    if (r != 0) break;
    // Only what was decoded: a GIF frame leaves the rest of the caller's pixels as they were.
    const MRECT decoded = type == MD_FILE_GIF && sameSize ? MRECT{x, y, x + dw, y + dh}
                                                          : MRECT{0, 0, bmp->width, bmp->height};
    if (bmp->colorId == MCOLOR_ABGR8888_ALT) SwapRedBlue(bmp, decoded);
    r = GreyIntoItsRange(cm, type, bmp, decoded);
  } while (false);
  MdBitmapFree(&resized);
  MCodec_Destroy(session);
  MdBitmapFree(&temporary);
  // Frees only planes allocated in this call; the caller's own stay, even if partly drawn.
  if (r != 0 && ownsPlanes) MdBitmapFree(bmp);
  return r;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdBitmapLoadWithTransColor(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                    MBITMAP* bitmap) {
  return FilterResult(LoadWithTransColour(cm, stream, fileType, bitmap), kLoadReturn);
}

uint32_t MdBitmapLoadWithTransColor2(KMCM_MANAGER* cm, const char* path, uint32_t fileType,
                                     MBITMAP* bitmap) {
  if (!path || !bitmap) return 2;
  return LoadFromPath(path, [&](MSTREAM_HANDLE stream) {
    return LoadWithTransColour(cm, stream, fileType, bitmap);
  });
}

// Passes alpha on as given, leaving its check to LoadThroughSession.
uint32_t MdBitmapLoadWithAlphaTrans(KMCM_MANAGER* cm, MSTREAM_HANDLE stream, uint32_t fileType,
                                    MBITMAP* bitmap, uint32_t alpha) {
  return FilterResult(LoadThroughSession(cm, stream, fileType, bitmap, true, alpha), kLoadReturn);
}

// Alpha values other than 0 and 255 are refused with 2 before the file is opened.
uint32_t MdBitmapLoad2WithAlphaTrans(KMCM_MANAGER* cm, const char* path, uint32_t fileType,
                                     MBITMAP* bitmap, uint32_t alpha) {
  if (!path || !bitmap || (alpha != 0 && alpha != 255)) return 2;
  return LoadFromPath(path, [&](MSTREAM_HANDLE stream) {
    return MdBitmapLoadWithAlphaTrans(cm, stream, fileType, bitmap, alpha);
  });
}

}  // extern "C"
