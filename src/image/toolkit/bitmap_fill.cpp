// Filling a rectangle of a bitmap with a colour: opaque, translucent or through a grey mask.
#include <cstdint>

#include "image/common/result_codes.h"
#include "portrix/memory.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Moves old towards target by w parts of 2^21. The heaviest weight FillColour builds is 100 *
// 0x5100 = 2073600, just under 2^21, so a result never passes its target. With old 0, target 255
// and opacity 50, w is 1036800 and the result 126.
int32_t Blend(int32_t old, int32_t target, int64_t w) {
  return static_cast<int32_t>(old + (((target - old) * w) >> 21));
}

// Writes solid pixels and refuses, rather than clips, a rectangle that is empty or leaves the
// bitmap; FillColour therefore hands over its clipped copy. The bytes b0, b1, b2 are in memory
// order for the 24 and 32 bit formats, whose fourth byte becomes 0xFF.
uint32_t FillFast(MBITMAP* bmp, uint8_t b0, uint8_t b1, uint8_t b2, const MRECT* rect) {
  if (!bmp || !rect || !bmp->plane[0]) return 2;
  if (rect->left < 0 || rect->top < 0 || rect->right > bmp->width || rect->bottom > bmp->height ||
      rect->left >= rect->right || rect->top >= rect->bottom) {
    return 2;
  }
  uint8_t pixel[4] = {b0, b1, b2, 0xFF};
  int32_t bytes = 0;
  switch (bmp->colorId) {
    case MCOLOR_RGB565:
    case MCOLOR_BGR565: {
      // For 565, b0 gives the top five bits, b1 the middle six and b2 the low five: FF, 80, 00
      // packs to 0xFC00, stored low byte first as 00 FC.
      const uint32_t w = ((b1 << 3) & 0x7E0) | (b2 >> 3) | ((b0 << 8) & 0xF800);
      pixel[0] = static_cast<uint8_t>(w), pixel[1] = static_cast<uint8_t>(w >> 8);
      bytes = 2;
      break;
    }
    case MCOLOR_RGB888:
    case MCOLOR_BGR888:
      bytes = 3;
      break;
    case MCOLOR_ARGB8888:
    case MCOLOR_ABGR8888:
      bytes = 4;
      break;
    default:
      return 3;
  }
  uint8_t* first = bmp->plane[0] + int64_t{rect->top} * bmp->pitch[0] + int64_t{rect->left} * bytes;
  const int32_t width = rect->right - rect->left;
  // Only the first row is built pixel by pixel; the loop below copies it downwards, leaving bytes
  // outside the rectangle and the row padding alone.
  for (int32_t x = 0; x < width; ++x)
    MMemCpy(first + int64_t{x} * bytes, pixel, static_cast<uint32_t>(bytes));
  for (int32_t y = rect->top + 1; y < rect->bottom; ++y) {
    MMemCpy(first + int64_t{y - rect->top} * bmp->pitch[0], first,
            static_cast<uint32_t>(width * bytes));
  }
  return 0;
}

// The mask byte for a bitmap pixel, or -1 outside the mask.
int32_t MaskAt(const MBITMAP* mask, bool upsideDown, int32_t x, int32_t y) {
  if (!mask) return -1;
  const int32_t h = mask->height < 0 ? -mask->height : mask->height;
  if (x >= mask->width || y >= h) return -1;
  // Mask coordinates are those of the bitmap, not of the rectangle. In an upside-down mask of 10
  // rows, y = 0 reads row 9.
  const int32_t row = upsideDown ? h - 1 - y : y;
  return mask->plane[0][int64_t{row} * mask->pitch[0] + x];
}

uint32_t FillColour(KMCM_MANAGER* cm, MBITMAP* bmp, uint32_t colour, MRECT* rect, MBITMAP* mask,
                    int32_t opacity) {
  if (!bmp || !rect) return 2;
  if (opacity < 0 || opacity > 100) return 2;
  // Without a mask, zero opacity changes nothing and succeeds before the bitmap's size, format or
  // planes are looked at.
  if (!mask && opacity == 0) return 0;
  if (bmp->width < 1 || bmp->height < 1) return 3;
  const uint32_t id = bmp->colorId;
  const bool rgbId =
      id == MCOLOR_RGB565 || id == MCOLOR_BGR565 || id == MCOLOR_RGB888 || id == MCOLOR_BGR888;
  // Whole-bitmap black is one memory clear, row padding included. The 32 bit formats stay out
  // because their fourth byte must end as 0xFF, not 0.
  if (colour == 0 && !mask && opacity == 100 && rgbId && rect->left == 0 && rect->top == 0 &&
      rect->right == bmp->width && rect->bottom == bmp->height) {
    if (!bmp->plane[0]) return 2;
    MMemSet(bmp->plane[0], 0, static_cast<uint32_t>(int64_t{bmp->height} * bmp->pitch[0]));
    return 0;
  }
  // Clipping works on a copy, so the caller's rectangle keeps its values.
  MRECT r = {rect->left < 0 ? 0 : rect->left, rect->top < 0 ? 0 : rect->top,
             rect->right > bmp->width ? bmp->width : rect->right,
             rect->bottom > bmp->height ? bmp->height : rect->bottom};
  bool upsideDown = false;
  if (mask) {
    // The mask is checked before the empty-rectangle return, so an unusable mask is reported even
    // if the rectangle misses the bitmap.
    if (mask->width < 1 || mask->height == 0) return 3;
    if (mask->colorId != MCOLOR_GREY8 || !mask->plane[0]) return 2;
    upsideDown = (mask->height < 0) != (bmp->height < 0);
  }
  if (r.left >= r.right || r.top >= r.bottom) return 0;  // nothing of it inside the bitmap
  if (!bmp->plane[0]) return 2;
  const int32_t c0 = (colour >> 16) & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = colour & 0xFF;
  auto weight = [&](int32_t x, int32_t y) -> int64_t {
    const int32_t m = MaskAt(mask, upsideDown, x, y);
    // Mask 0 takes the fill most strongly and 255 leaves the pixel as it was. Pixels beyond the
    // mask's edges, like those of a fill without mask, get the plain opacity.
    return m < 0 ? int64_t{opacity} * 0x5100 : int64_t{255 - m} * opacity * 81;
  };
  const bool opaque = !mask && opacity == 100;
  switch (id) {
    case MCOLOR_RGB565:
    case MCOLOR_BGR565: {
      // BGR565 keeps c0 in its top five bits, RGB565 keeps c2 there.
      const int32_t high = id == MCOLOR_BGR565 ? c0 : c2, low = id == MCOLOR_BGR565 ? c2 : c0;
      if (opaque)
        return FillFast(bmp, static_cast<uint8_t>(high), static_cast<uint8_t>(c1),
                        static_cast<uint8_t>(low), &r);
      for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = bmp->plane[0] + int64_t{y} * bmp->pitch[0];
        for (int32_t x = r.left; x < r.right; ++x) {
          const uint32_t p = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
          const int64_t w = weight(x, y);
          // Each field is widened to the 8 bit scale of the colour before blending, so a five bit
          // 31 is blended as 248; packing drops the low bits again.
          const int32_t nh = Blend((p & 0xF800) >> 8, high, w);
          const int32_t nm = Blend((p & 0x7E0) >> 3, c1, w);
          const int32_t nl = Blend((p & 0x1F) * 8, low, w);
          const uint32_t q = ((nh & 0xF8) << 8) | ((nm & 0xFC) << 3) | (nl >> 3);
          row[2 * x] = static_cast<uint8_t>(q), row[2 * x + 1] = static_cast<uint8_t>(q >> 8);
        }
      }
      return 0;
    }
    case MCOLOR_RGB888:
    case MCOLOR_BGR888:
    case MCOLOR_ARGB8888:
    case MCOLOR_ABGR8888: {
      const bool reversed = id == MCOLOR_BGR888 || id == MCOLOR_ABGR8888;
      const int32_t t[3] = {reversed ? c2 : c0, c1, reversed ? c0 : c2};
      const int32_t bytes = id == MCOLOR_RGB888 || id == MCOLOR_BGR888 ? 3 : 4;
      if (opaque) {
        return FillFast(bmp, static_cast<uint8_t>(t[0]), static_cast<uint8_t>(t[1]),
                        static_cast<uint8_t>(t[2]), &r);
      }
      for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = bmp->plane[0] + int64_t{y} * bmp->pitch[0];
        for (int32_t x = r.left; x < r.right; ++x) {
          uint8_t* p = row + int64_t{x} * bytes;
          const int64_t w = weight(x, y);
          for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(Blend(p[k], t[k], w));
          // The fourth byte moves towards 0xFF only in a fill without mask; a masked fill keeps
          // it.
          if (bytes == 4 && !mask) p[3] = static_cast<uint8_t>(Blend(p[3], 0xFF, w));
        }
      }
      return 0;
    }
    case MCOLOR_I420:
    case MCOLOR_I420_FULL: {
      uint32_t yuv[3] = {};
      const uint32_t rr = id == MCOLOR_I420
                              ? MdUtilRGB2YUV(cm, c2, c1, c0, &yuv[0], &yuv[1], &yuv[2])
                              : MdUtilRGB2YUV_YCbCr(cm, c2, c1, c0, &yuv[0], &yuv[1], &yuv[2]);
      // A failed colour conversion returns before any plane is touched.
      if (rr != 0) return rr;
      // Edges go down to even numbers, because one chroma sample serves a 2x2 block: 1..6 becomes
      // 0..6, while 2..3 becomes empty and the call succeeds without drawing.
      r.left &= ~1, r.top &= ~1, r.right &= ~1, r.bottom &= ~1;
      if (r.right - r.left < 2 || r.bottom - r.top < 2) return 0;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* luma = bmp->plane[0] + int64_t{y} * bmp->pitch[0];
        uint8_t* u = bmp->plane[1] + int64_t{y / 2} * bmp->pitch[1];
        uint8_t* v = bmp->plane[2] + int64_t{y / 2} * bmp->pitch[2];
        for (int32_t x = r.left; x < r.right; ++x) {
          const int64_t w = weight(x, y);
          luma[x] = static_cast<uint8_t>(Blend(luma[x], static_cast<int32_t>(yuv[0]), w));
          // Chroma is blended once per block, with the weight of its top left pixel. Without this
          // test each sample would be blended four times and end too close to the colour.
          if (!(y & 1) && !(x & 1)) {
            u[x / 2] = static_cast<uint8_t>(Blend(u[x / 2], static_cast<int32_t>(yuv[1]), w));
            v[x / 2] = static_cast<uint8_t>(Blend(v[x / 2], static_cast<int32_t>(yuv[2]), w));
          }
        }
      }
      return 0;
    }
    default:
      return 3;
  }
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

// Hands back the raw result of FillFast, whereas MdBitmapFillColor passes its own through
// FilterResult.
uint32_t FillColorFast(MBITMAP* bmp, uint8_t b0, uint8_t b1, uint8_t b2, MRECT* rect) {
  return FillFast(bmp, b0, b1, b2, rect);
}

uint32_t MdBitmapFillColor(KMCM_MANAGER* cm, MBITMAP* bmp, uint32_t colour, MRECT* rect,
                           MBITMAP* mask, int32_t opacity) {
  return FilterResult(FillColour(cm, bmp, colour, rect, mask, opacity), kFillColorReturn);
}

}  // extern "C"
