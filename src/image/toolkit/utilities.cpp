// Small image utilities: filling a rectangle (opaque, translucent or through a grey mask), a
// two-bit mark stamped into a bitmap, fit and zoom sizes, stream copies and dumping raw pixels
// as a BMP file.
#include <cstdint>

#include "image/common/result_codes.h"
#include "image/toolkit/stream_io.h"
#include "portrix/memory.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Fills, marks and measures bitmaps in place, and copies raw bytes through streams.
// MdBitmapFillColor goes through FillColour, which clips the rectangle and then either hands an
// opaque RGB fill to FillFast or blends pixel by pixel, using Blend with a weight made from the
// opacity and MaskAt. FillColorFast reaches FillFast directly, so its rectangle is not clipped.
// The mark is built at compile time by MakeLogo and read back by MdUtilsAddLogo, so the two must
// agree on bit and row order. No state is kept between calls.
constexpr int32_t kLogoWidth = 60, kLogoHeight = 18, kLogoRowBytes = 15;

// The mark: an outlined frame with a black inner border and a diagonal band, as 2-bit codes
// (0 black, 1 colour, 2 leave) four to a byte from bits 0-1, rows stored bottom-up.
struct Logo {
  uint8_t rows[kLogoHeight][kLogoRowBytes];
};
// Tests run from the outside in, so the frame and its inner border win over the band. The band
// moves three columns right per row and is six wide: row 2 has it at x 6 to 11, row 3 at x 9 to
// 14.
constexpr uint8_t LogoCode(int32_t x, int32_t y) {
  if (x == 0 || y == 0 || x == kLogoWidth - 1 || y == kLogoHeight - 1) return 1;
  if (x == 1 || y == 1 || x == kLogoWidth - 2 || y == kLogoHeight - 2) return 0;
  const int32_t d = x - 3 * y;
  return d >= 0 && d < 6 ? 1 : 2;
}
constexpr Logo MakeLogo() {
  Logo logo{};
  for (int32_t y = 0; y < kLogoHeight; ++y) {
    for (int32_t x = 0; x < kLogoWidth; ++x) {
      // ORing the codes in relies on the array starting at zero. Pixel x = 5 lands in byte 1, bits
      // 2-3, and row y = 0 goes into the last stored row, 17.
      logo.rows[kLogoHeight - 1 - y][x / 4] |=
          static_cast<uint8_t>(LogoCode(x, y) << (2 * (x % 4)));
    }
  }
  return logo;
}
constexpr Logo c_byLogo = MakeLogo();

// Moves old towards target by w / 2^21. With w = 1036800 (opacity 50, no mask), 0 towards 200
// gives 98. The shift rounds down, so 200 towards 0 gives 101, not 102.
int32_t Blend(int32_t old, int32_t target, int64_t w) {
  return static_cast<int32_t>(old + (((target - old) * w) >> 21));
}

// Writes the first row pixel by pixel, then copies that row to the others. The rectangle must be
// non-empty and lie wholly inside the bitmap; otherwise the result is 2 and nothing is written. b0
// to b2 are in memory order, except that for 565 formats b0 supplies the top bits.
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
      // Packs b0 into the top five bits, b1 into the middle six and b2 into the low five: 0xFF,
      // 0x80, 0x08 gives 0xFC01, stored low byte first as 0x01, 0xFC.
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
  // Having no mask and lying outside it give the same answer, so the caller fills such pixels by
  // opacity alone. x and y are bitmap coordinates, not offsets into the rectangle, and must not be
  // negative.
  if (!mask) return -1;
  const int32_t h = mask->height < 0 ? -mask->height : mask->height;
  if (x >= mask->width || y >= h) return -1;
  const int32_t row = upsideDown ? h - 1 - y : y;
  return mask->plane[0][int64_t{row} * mask->pitch[0] + x];
}

// The colour holds c0 in bits 16-23, c1 in bits 8-15 and c2 in bits 0-7. The rectangle is clipped
// in a local copy, so the caller's stays as it was. A mask does not bound the fill; it only
// changes the weight where it has a byte.
uint32_t FillColour(KMCM_MANAGER* cm, MBITMAP* bmp, uint32_t colour, MRECT* rect, MBITMAP* mask,
                    int32_t opacity) {
  if (!bmp || !rect) return 2;
  if (opacity < 0 || opacity > 100) return 2;
  if (!mask && opacity == 0) return 0;
  if (bmp->width < 1 || bmp->height < 1) return 3;
  const uint32_t id = bmp->colorId;
  const bool rgbId =
      id == MCOLOR_RGB565 || id == MCOLOR_BGR565 || id == MCOLOR_RGB888 || id == MCOLOR_BGR888;
  // Clearing the whole buffer also zeroes any row padding. Four-byte formats are kept out because
  // an opaque fill must leave their fourth byte at 0xFF, not 0.
  if (colour == 0 && !mask && opacity == 100 && rgbId && rect->left == 0 && rect->top == 0 &&
      rect->right == bmp->width && rect->bottom == bmp->height) {
    if (!bmp->plane[0]) return 2;
    MMemSet(bmp->plane[0], 0, static_cast<uint32_t>(int64_t{bmp->height} * bmp->pitch[0]));
    return 0;
  }
  MRECT r = {rect->left < 0 ? 0 : rect->left, rect->top < 0 ? 0 : rect->top,
             rect->right > bmp->width ? bmp->width : rect->right,
             rect->bottom > bmp->height ? bmp->height : rect->bottom};
  bool upsideDown = false;
  if (mask) {
    if (mask->width < 1 || mask->height == 0) return 3;
    if (mask->colorId != MCOLOR_GREY8 || !mask->plane[0]) return 2;
    upsideDown = (mask->height < 0) != (bmp->height < 0);
  }
  if (r.left >= r.right || r.top >= r.bottom) return 0;  // nothing of it inside the bitmap
  if (!bmp->plane[0]) return 2;
  const int32_t c0 = (colour >> 16) & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = colour & 0xFF;
  auto weight = [&](int32_t x, int32_t y) -> int64_t {
    const int32_t m = MaskAt(mask, upsideDown, x, y);
    // A mask byte of 0 fills most strongly and 255 leaves the pixel alone. Mask 155 at opacity 50
    // gives 100 * 50 * 81 = 405000, about 19% of 2^21.
    return m < 0 ? int64_t{opacity} * 0x5100 : int64_t{255 - m} * opacity * 81;
  };
  const bool opaque = !mask && opacity == 100;
  switch (id) {
    case MCOLOR_RGB565:
    case MCOLOR_BGR565: {
      const int32_t high = id == MCOLOR_BGR565 ? c0 : c2, low = id == MCOLOR_BGR565 ? c2 : c0;
      if (opaque)
        return FillFast(bmp, static_cast<uint8_t>(high), static_cast<uint8_t>(c1),
                        static_cast<uint8_t>(low), &r);
      for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = bmp->plane[0] + int64_t{y} * bmp->pitch[0];
        for (int32_t x = r.left; x < r.right; ++x) {
          const uint32_t p = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
          const int64_t w = weight(x, y);
          // Each field is widened to the 0-255 scale before blending, because the target is on
          // that scale; the repacking below drops the low bits again.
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
      // Target bytes in memory order, so the loop can blend p[k] towards t[k] whatever the format.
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
          // Without a mask the fourth byte moves towards 0xFF along with the colour; with a mask
          // it is left as it was.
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
      if (rr != 0) return rr;
      // Chroma covers 2x2 pixels, so the edges are rounded down to even: 3 to 7 becomes 2 to 6. A
      // rectangle left with less than one block draws nothing and still succeeds.
      r.left &= ~1, r.top &= ~1, r.right &= ~1, r.bottom &= ~1;
      if (r.right - r.left < 2 || r.bottom - r.top < 2) return 0;
      for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* luma = bmp->plane[0] + int64_t{y} * bmp->pitch[0];
        uint8_t* u = bmp->plane[1] + int64_t{y / 2} * bmp->pitch[1];
        uint8_t* v = bmp->plane[2] + int64_t{y / 2} * bmp->pitch[2];
        for (int32_t x = r.left; x < r.right; ++x) {
          const int64_t w = weight(x, y);
          luma[x] = static_cast<uint8_t>(Blend(luma[x], static_cast<int32_t>(yuv[0]), w));
          // Chroma is blended once per block, at its top-left pixel and with that pixel's weight.
          // Doing it for all four pixels would apply the colour four times.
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

// Scales a size to the box in 1/1024 steps. 4000x3000 against 1000x1000 gives rw = 4096 and rh =
// 3072: fitting in yields 1000x750, fitting out 1333x1000. A size already within the box is left
// alone in both modes.
void FitSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h, double* scale, bool fitIn) {
  if (scale) *scale = 1.0;
  if (!w || !h || *w < 1 || *h < 1 || maxW < 1 || maxH < 1) return;  // a box below 1: unchanged
  if (*w <= maxW && *h <= maxH) return;
  const int64_t rw = (int64_t{*w} * 1024) / maxW, rh = (int64_t{*h} * 1024) / maxH;
  const bool useWidth = fitIn ? rh < rw : rw < rh;
  if (useWidth) {
    const int32_t old = *h;
    *w = maxW;
    // The ratio can truncate to 0 when a side is tiny beside the box, so it is raised to 1 before
    // dividing.
    const int64_t nh = (int64_t{*h} * 1024) / (rw < 1 ? 1 : rw);
    *h = static_cast<int32_t>(nh < 1 ? 1 : nh > INT32_MAX ? INT32_MAX : nh);
    // The scale comes from the rounded side, so it can differ slightly from the exact ratio: 1333
    // / 4000 is 0.33325, not a third.
    if (scale) *scale = static_cast<double>(*h) / old;
  } else {
    const int32_t old = *w;
    *h = maxH;
    const int64_t nw = (int64_t{*w} * 1024) / (rh < 1 ? 1 : rh);
    *w = static_cast<int32_t>(nw < 1 ? 1 : nw > INT32_MAX ? INT32_MAX : nw);
    if (scale) *scale = static_cast<double>(*w) / old;
  }
}

int32_t Zoom(int32_t v, double zoom) { return static_cast<int32_t>(v * zoom + 0.5); }

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

void Label_mdutils_4_0_48_05122011(void) {}
void Label_kmimgcodec_4_0_42_02162011(void) {}

// Takes three separate bytes, and a rectangle reaching past the bitmap fails with 2 instead of
// being clipped.
uint32_t FillColorFast(MBITMAP* bmp, uint8_t b0, uint8_t b1, uint8_t b2, MRECT* rect) {
  return FillFast(bmp, b0, b1, b2, rect);
}

uint32_t MdBitmapFillColor(KMCM_MANAGER* cm, MBITMAP* bmp, uint32_t colour, MRECT* rect,
                           MBITMAP* mask, int32_t opacity) {
  return FilterResult(FillColour(cm, bmp, colour, rect, mask, opacity), kFillColorReturn);
}

uint32_t MdUtilsGetLogoSize(uint32_t* width, uint32_t* height) {
  if (!width || !height) return 2;
  *width = 62;
  *height = 20;
  return 0;
}

uint32_t MdUtilsAddLogo(MBITMAP* bmp, int32_t x, int32_t y) {
  // The minimum is one more than the size MdUtilsGetLogoSize reports in each direction, so a
  // bitmap of exactly 62x20 is refused.
  if (!bmp || bmp->width < 63 || bmp->height < 21) return 2;
  if (!bmp->plane[0]) return 2;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // Slides the mark back inside: for width 100, x = 90 becomes 38. The 60 drawn columns then end
  // at 97.
  if (x + 62 >= bmp->width) x = bmp->width - 62;
  if (y + 20 >= bmp->height) y = bmp->height - 20;
  struct Colours {
    uint32_t id;
    uint8_t bytes, offset, logo[3];
  };
  constexpr Colours kColours[] = {
      {MCOLOR_RGB565, 2, 0, {0x9E, 0x28, 0}},      {MCOLOR_BGR565, 2, 0, {0x85, 0xF0, 0}},
      {MCOLOR_RGB888, 3, 0, {0x2D, 0x10, 0xF6}},   {MCOLOR_BGR888, 3, 0, {0xF6, 0x10, 0x2D}},
      {MCOLOR_ARGB8888, 4, 1, {0x2D, 0x10, 0xF6}}, {MCOLOR_ABGR8888_ALT, 4, 1, {0xF6, 0x10, 0x2D}},
      {MCOLOR_ABGR8888, 4, 0, {0xF6, 0x10, 0x2D}}, {MCOLOR_ARGB8888_ALT, 4, 0, {0x2D, 0x10, 0xF6}},
  };
  const Colours* c = nullptr;
  for (const Colours& k : kColours) {
    if (k.id == bmp->colorId) c = &k;
  }
  // A colour format not in the table succeeds without drawing.
  if (!c) return 0;
  // Four-byte pixels get only three bytes written, so their remaining byte keeps its value.
  const int32_t span = c->bytes == 2 ? 2 : 3;
  for (int32_t row = 0; row < kLogoHeight; ++row) {
    // Undoes the bottom-up storage of MakeLogo, so row 0 here is the top of the mark.
    const uint8_t* codes = c_byLogo.rows[kLogoHeight - 1 - row];
    uint8_t* line = bmp->plane[0] + int64_t{y + row} * bmp->pitch[0];
    for (int32_t px = 0; px < kLogoWidth; ++px) {
      const uint32_t code = (codes[px / 4] >> (2 * (px % 4))) & 3;
      if (code > 1) continue;
      uint8_t* p = line + int64_t{x + px} * c->bytes + c->offset;
      for (int32_t k = 0; k < span; ++k) p[k] = code == 1 ? c->logo[k] : 0;
    }
  }
  return 0;
}

uint32_t MdUtilAddLogoEx(MBITMAP* bmp) {
  if (!bmp) return 2;
  switch (bmp->colorId) {
    case MCOLOR_RGB565:
    case MCOLOR_BGR565:
    case MCOLOR_RGB888:
    case MCOLOR_BGR888:
      return 0;
    default:
      return 3;
  }
}

void MdUtilsCalcFitinSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h, double* scale) {
  FitSize(maxW, maxH, w, h, scale, true);
}

void MdUtilsCalcFitoutSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h, double* scale) {
  FitSize(maxW, maxH, w, h, scale, false);
}

void MdUtilsCalcZoomSize(int32_t* w, int32_t* h, double zoom) {
  if (!w || !h) return;
  *w = Zoom(*w, zoom);
  *h = Zoom(*h, zoom);
  if (*w < 1) *w = 1;
  if (*h < 1) *h = 1;
}

// Edges are rounded one by one, so a thin rectangle can become empty: 10 to 11 at zoom 0.25 gives
// 3 to 3.
void MdUtilsCalcZoomRegion(MRECT* rect, double zoom) {
  if (!rect) return;
  rect->top = Zoom(rect->top, zoom);
  rect->left = Zoom(rect->left, zoom);
  rect->right = Zoom(rect->right, zoom);
  rect->bottom = Zoom(rect->bottom, zoom);
}

// Reads the source from its start into one block of its full size, then writes that block at the
// destination's current position. An empty source or a null destination counts as success.
uint32_t MdUtilCopyStream(MSTREAM_HANDLE source, MSTREAM_HANDLE destination) {
  if (!source) return 2;
  if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0) != 0) return kSeekFailed;
  const int32_t size = MStreamGetSize(source);
  if (size <= 0 || !destination) return 0;
  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
  if (!block) return 4;
  // Each read or write continues where the last stopped; one that moves nothing ends the copy.
  uint32_t r = 0;
  for (int32_t done = 0; done < size;) {
    const int32_t got = MStreamRead(source, block + done, static_cast<uint32_t>(size - done));
    if (got <= 0) {
      r = kShortRead;
      break;
    }
    done += got;
  }
  // Runs only after a complete read, so a short source writes nothing.
  for (int32_t done = 0; r == 0 && done < size;) {
    const int32_t put = MStreamWrite(destination, block + done, static_cast<uint32_t>(size - done));
    if (put <= 0) {
      r = kWriteFailed;
      break;
    }
    done += put;
  }
  MMemFree(nullptr, block);
  return r;
}

// Returns 1 or 0, not a result code. The pixels are written as they stand, so they must already
// have rows padded to four bytes: 5 pixels at 24 bits take 16 bytes. A negative height is stored
// with its sign, which in BMP means rows run top-down.
int32_t MdUtilsSaveAsBmp(const char* path, const void* pixels, int32_t width, int32_t height,
                         int32_t bits) {
  if (!path || !pixels || width < 1 || bits < 1 || bits > 32) return 0;
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  const int64_t imageSize = ((int64_t{bits} * width + 31) >> 5) * 4 * rows;
  // The pixel offset is the 54 header bytes plus what is written after them: 16 bytes of masks,
  // 1024 or 8 bytes of palette, or nothing. It must change together with those writes.
  const uint32_t offset = bits == 16 ? 70 : bits == 8 ? 1078 : bits == 1 ? 62 : 54;
  if (imageSize + offset > INT32_MAX) return 0;
  MSTREAM_HANDLE s = MStreamOpenFromFileS(path, MSTREAM_MODE_WRITE);
  if (!s) return 0;
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, static_cast<uint32_t>(imageSize) + offset);
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  header[26] = 1;
  header[28] = static_cast<uint8_t>(bits);
  // Compression 3 tells readers that channel masks follow the header; 0 is plain uncompressed
  // data.
  put32(30, bits == 16 ? 3 : 0);
  bool ok = MStreamWrite(s, header, 54) == 54;
  if (bits == 16) {
    const uint32_t masks[4] = {0xF800, 0x7E0, 0x1F, 0};
    ok = ok && MStreamWrite(s, masks, 16) == 16;
  } else if (bits == 8) {
    for (uint32_t i = 0; ok && i < 256; ++i) {
      const uint8_t e[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                            static_cast<uint8_t>(i), 0};
      ok = MStreamWrite(s, e, 4) == 4;
    }
  } else if (bits == 1) {
    const uint8_t two[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    ok = ok && MStreamWrite(s, two, 8) == 8;
  }
  ok = ok &&
       MStreamWrite(s, pixels, static_cast<uint32_t>(imageSize)) == static_cast<int32_t>(imageSize);
  // Flush and close stand before the && so that they run even after a failed write.
  ok = MStreamFlush(s) == 0 && ok;
  ok = MStreamClose(s) == 0 && ok;
  return ok ? 1 : 0;
}

}  // extern "C"
