// Crop, quarter turns, mirroring, resampling and colour conversion of bitmaps, each one pass
// of the conversion engine through a pooled handle.
#include <cstdint>
#include <cstdlib>

#include "image/common/colour_ids.h"
#include "image/common/result_codes.h"
#include "image/toolkit/orientation.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Moves the planes to the rectangle's first pixel; 3 for an id the engine cannot address.
uint32_t PlaneStarts(const MBITMAP* bmp, const MRECT* rect, uint8_t* out[3]) {
  uint32_t hSub = 0, vSub = 0, bits = 0, planes = 0, interleave = 0;
  if (MdUtilsFormatColorIDEx(bmp->colorId, &hSub, &vSub, &bits, &planes, &interleave) != 0) {
    return 3;
  }
  const int32_t b = static_cast<int32_t>(bits / 8);
  // With top 10, pitch 300, left 4 and 3 bytes a pixel the start moves by 10 * 300 + 4 * 3 = 3012
  // bytes. The row product is 64-bit so that large bitmaps do not overflow it.
  out[0] = bmp->plane[0] + static_cast<int64_t>(rect->top) * bmp->pitch[0] + rect->left * b;
  out[1] = out[2] = nullptr;
  if (planes == 3) {
    // Chroma rows are shared by vSub image rows, so with vSub 2 an image row of 10 maps to chroma
    // row 5.
    const int32_t row = rect->top / static_cast<int32_t>(vSub);
    int32_t offset;
    if (IsSemiPlanar(bmp->colorId)) {
      // Dividing first lands on the start of a chroma pair. With left 5, hSub 2, interleave 2 and
      // one byte a sample it gives 2 * 2 = 4; multiplying first would give 5, the middle of a
      // pair, and exchange the two channels.
      offset = (rect->left / static_cast<int32_t>(hSub)) * static_cast<int32_t>(interleave) * b;
    } else {
      offset = ((rect->left * static_cast<int32_t>(interleave)) / static_cast<int32_t>(hSub)) * b;
    }
    if (bmp->plane[1]) out[1] = bmp->plane[1] + static_cast<int64_t>(row) * bmp->pitch[1] + offset;
    if (bmp->plane[2]) out[2] = bmp->plane[2] + static_cast<int64_t>(row) * bmp->pitch[2] + offset;
  }
  return 0;
}

// Packed 4:2:2 ids hold whole pixel pairs: a rectangle may not start inside one.
bool IsPacked422(uint32_t id) {
  return MCOLOR_FAMILY(id) == MCOLOR_FAMILY_YUV && (MCOLOR_YUV_LAYOUT(id) & 0x8FF) == 0x010;
}

// Checks the arguments, sets the engine up for the two rectangle sizes and runs it once from plane
// pointers moved to the rectangles' corners. Bitmaps with a zero or negative side are refused with
// 3, so bottom-up heights do not get past here.
uint32_t CropRotFlipResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* srcRect,
                             MRECT* dstRect, int32_t rotation, uint32_t flip, int32_t dither) {
  if (!src || !dst || !srcRect || !dstRect) return 2;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 2;
  if (dst->height < 1 || dst->width < 1 || src->height < 1 || src->width < 1) return 3;
  if (!MdUtilIsRectValid(srcRect, src->width, src->height) ||
      !MdUtilIsRectValid(dstRect, dst->width, dst->height)) {
    return 2;
  }
  // Worked on as copies, because the rounding below must not show in the caller's rectangles.
  MRECT s = *srcRect, d = *dstRect;
  // Round a packed 4:2:2 start down to its pair, keeping the width, so U and V stay in order.
  if (IsPacked422(src->colorId) && (s.left & 1)) --s.left, --s.right;
  // The whole rectangle shifts, so 5 to 9 becomes 4 to 8: the width stays and writing begins one
  // column further left.
  if (IsPacked422(dst->colorId) && (d.left & 1)) --d.left, --d.right;
  MPP_PARAM param{};
  MPP_FORMAT srcFmt{}, dstFmt{};
  // Its result can be ignored, since null bitmaps and heights below 1 were turned away above. It
  // leaves orientation and dither alone, so those are set afterwards.
  MdUtilInitPPPara(src, dst, &s, &d, &param, &srcFmt, &dstFmt);
  param.orientation = EngineOrientation(rotation, flip);
  param.mode = 0;
  if (dither) param.dither = dither;
  MDPP_WRAPPER* wrapper = nullptr;
  MPP_HANDLE* engine = nullptr;
  uint32_t r = MdPPWrapperCreateEx(cm, &wrapper, &dstFmt, &srcFmt, &param, &engine);
  if (r == 0) {
    uint8_t* srcPlanes[3];
    uint8_t* dstPlanes[3];
    r = PlaneStarts(src, &s, srcPlanes);
    if (r == 0) r = PlaneStarts(dst, &d, dstPlanes);
    if (r == 0) {
      const uint8_t* const constSrc[3] = {srcPlanes[0], srcPlanes[1], srcPlanes[2]};
      // No rectangle is passed, as the plane pointers already stand at its first pixel and the
      // formats carry its size; passing it too would apply the offset twice.
      r = static_cast<uint32_t>(
          MPProcess(engine, dstPlanes, nullptr, dst->pitch, constSrc, src->pitch));
    }
  }
  MdPPWrapperDestroy(wrapper);
  return r;
}

bool IsPlanarYuv(uint32_t id) {
  // Clearing bit 0x1000 lets one case serve both forms of an id: 0x50001811 is tested as
  // 0x50000811.
  switch (id & ~0x1000u) {
    case 0x50000800:
    case 0x50000801:
    case 0x50000810:
    case 0x50000811:
    case 0x50000a00:
    case 0x50000a01:
    case 0x50000a10:
    case 0x50000a11:
      return true;
    default:
      return false;
  }
}

// Dithers only into the two 565 formats and otherwise drops the flag. Where one pass will not do,
// the first pass crops, scales and turns into a middle bitmap, and the second only converts the
// colour and dithers at the final size.
uint32_t DitheredCrop(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* srcRect, MRECT* dstRect,
                      int32_t rotation, uint32_t flip, int32_t dither) {
  // A null dst makes this false and falls through to CropRotFlipResample, which answers 2.
  const bool toRgb565 = dst && (dst->colorId == MCOLOR_RGB565 || dst->colorId == MCOLOR_BGR565);
  if (!dither || !toRgb565) {
    return CropRotFlipResample(cm, src, dst, srcRect, dstRect, rotation, flip, 0);
  }
  if (!src || !srcRect || !dstRect) return 2;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 2;
  if (dst->height < 1 || dst->width < 1 || src->height < 1 || src->width < 1) return 3;
  if (!MdUtilIsRectValid(srcRect, src->width, src->height) ||
      !MdUtilIsRectValid(dstRect, dst->width, dst->height)) {
    return 2;
  }
  const bool planar = IsPlanarYuv(src->colorId);
  // A planar source that is not turned or mirrored, with equal bottom edges in both rectangles,
  // goes straight to the destination and saves the middle bitmap.
  if (planar && srcRect->bottom == dstRect->bottom && rotation == 0 && flip == 0) {
    return CropRotFlipResample(cm, src, dst, srcRect, dstRect, 0, 0, dither);
  }
  MBITMAP middle{};
  middle.colorId = planar ? src->colorId : MCOLOR_I420_FULL;
  // The middle bitmap has the destination's full size, so dstRect means the same place in both and
  // the second pass does not scale.
  middle.width = dst->width;
  middle.height = dst->height;
  uint32_t r = MdBitmapAlloc(&middle);
  if (r == 0) r = CropRotFlipResample(cm, src, &middle, srcRect, dstRect, rotation, flip, 0);
  // Only dstRect is carried over, so the destination keeps its pixels around it.
  if (r == 0) r = CropRotFlipResample(cm, &middle, dst, dstRect, dstRect, 0, 0, dither);
  MdBitmapFree(&middle);
  return r;
}

MRECT Whole(const MBITMAP* b) { return {0, 0, b->width, b->height}; }

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdUtilInitPPPara(MBITMAP* src, MBITMAP* dst, MRECT* srcRect, MRECT* dstRect,
                          MPP_PARAM* param, MPP_FORMAT* srcFmt, MPP_FORMAT* dstFmt) {
  if (!src || !dst || !param || !srcFmt || !dstFmt) return 2;
  // Heights may be negative but must agree in sign, so the formats can take the plain size: -480
  // becomes 480. A mix of signs would need a flip that nothing here sets up.
  if (src->height == 0 || (src->height > 0) != (dst->height > 0) || dst->height == 0) return 2;
  srcFmt->colorId = src->colorId;
  // A null rectangle stands for the whole bitmap.
  srcFmt->width = srcRect ? srcRect->right - srcRect->left : src->width;
  srcFmt->height = srcRect ? srcRect->bottom - srcRect->top : std::abs(src->height);
  srcFmt->palette = nullptr;
  dstFmt->colorId = dst->colorId;
  dstFmt->width = dstRect ? dstRect->right - dstRect->left : dst->width;
  dstFmt->height = dstRect ? dstRect->bottom - dstRect->top : std::abs(dst->height);
  dstFmt->palette = nullptr;
  param->resample = MPP_RESAMPLE_BILINEAR;
  param->blockLevel = MPP_BLOCK_AUTO;
  return 0;
}

// Mirrors the rectangle between top-down and bottom-up rows. With height 100, rows 10 to 30 become
// 70 to 90, and a second call restores them. The old top is saved because it is overwritten before
// bottom needs it.
void MdUtilFlipUpDownRect(int32_t height, MRECT* rect) {
  if (!rect) return;
  const int32_t top = rect->top;
  rect->top = height - rect->bottom;
  rect->bottom = height - top;
}

uint32_t MdBitmapCropRotFlipResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* srcRect,
                                     MRECT* dstRect, int32_t rotation, uint8_t flip) {
  return FilterResult(CropRotFlipResample(cm, src, dst, srcRect, dstRect, rotation, flip, 0),
                      kResampleReturn);
}

// Hands dither to the engine in a single pass whatever the destination format, while
// MdBitmapCropRotFlipResampleEx goes through DitheredCrop and may use two.
uint32_t MdBitmapCropRotFlipResampleEx_Dither(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst,
                                              MRECT* srcRect, MRECT* dstRect, int32_t rotation,
                                              uint8_t flip, int32_t dither) {
  return FilterResult(CropRotFlipResample(cm, src, dst, srcRect, dstRect, rotation, flip, dither),
                      kResampleReturn);
}

uint32_t MdBitmapCropRotFlipResampleEx(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* srcRect,
                                       MRECT* dstRect, int32_t rotation, uint32_t flip,
                                       int32_t dither) {
  return FilterResult(DitheredCrop(cm, src, dst, srcRect, dstRect, rotation, flip, dither),
                      kResampleReturn);
}

uint32_t MdBitmapCropResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* srcRect,
                              MRECT* dstRect) {
  return MdBitmapCropRotFlipResample(cm, src, dst, srcRect, dstRect, 0, 0);
}

uint32_t MdBitmapFlip(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, uint32_t flip) {
  if (!src || !dst) return 2;
  MRECT s = Whole(src), d = Whole(dst);
  // Only the low 8 bits of flip survive the cast, so 0x101 acts as 1.
  return MdBitmapCropRotFlipResample(cm, src, dst, &s, &d, 0, static_cast<uint8_t>(flip));
}

// The source is fitted to the whole destination. For 90 or 270 degrees the destination needs
// exchanged sides to keep the scale, such as 480 x 640 for a 640 x 480 source.
uint32_t MdBitmapRotate(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, int32_t rotation) {
  if (!src || !dst) return 2;
  MRECT s = Whole(src), d = Whole(dst);
  return MdBitmapCropRotFlipResample(cm, src, dst, &s, &d, rotation, 0);
}

uint32_t MdBitmapCrop(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, MRECT* rect) {
  if (!src || !dst || !rect) return 2;
  // Same size as the source rectangle, placed at the corner, so nothing is scaled: 10, 20, 110, 70
  // becomes 0, 0, 100, 50. A larger destination keeps its other pixels.
  MRECT d = {0, 0, rect->right - rect->left, rect->bottom - rect->top};
  return MdBitmapCropRotFlipResample(cm, src, dst, rect, &d, 0, 0);
}

uint32_t MdBitmapResample(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst) {
  if (!src || !dst) return 2;
  MRECT s = Whole(src), d = Whole(dst);
  return MdBitmapCropRotFlipResample(cm, src, dst, &s, &d, 0, 0);
}

uint32_t MdBitmapResampleEx(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, int32_t dither) {
  if (!src || !dst) return 2;
  MRECT s = Whole(src), d = Whole(dst);
  return MdBitmapCropRotFlipResampleEx(cm, src, dst, &s, &d, 0, 0, dither);
}

uint32_t MdBitmapColorConvert(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst) {
  if (!src || !dst) return 2;
  // Equal sizes make the resample below a pure colour conversion. A mismatch gives 3, while a null
  // bitmap gives 2.
  if (src->width != dst->width || src->height != dst->height) return 3;
  return MdBitmapResample(cm, src, dst);
}

// Builds a mask that is 0 at colourA, 255 at colourB and graded in between. Bits 16 to 23 of a
// colour are compared with the first byte of a pixel.
uint32_t MdGetMaskBuffer(MBITMAP* src, uint32_t colourA, uint32_t colourB, MBITMAP* mask) {
  if (!src || !mask) return 2;
  if (mask->colorId != MCOLOR_GREY8 || src->colorId != MCOLOR_RGB888) {
    return FilterResult(3, kGetMaskBufferReturn);
  }
  if (src->width != mask->width || src->height != mask->height || !src->plane[0] ||
      !mask->plane[0]) {
    return 2;
  }
  const int32_t a[3] = {int32_t(colourA >> 16) & 0xFF, int32_t(colourA >> 8) & 0xFF,
                        int32_t(colourA) & 0xFF};
  const int32_t b[3] = {int32_t(colourB >> 16) & 0xFF, int32_t(colourB >> 8) & 0xFF,
                        int32_t(colourB) & 0xFF};
  int k = 0;
  while (k < 3 && a[k] == b[k]) ++k;
  // Two equal colours leave no channel to grade by, and the division below would be by zero.
  if (k == 3) return 2;
  const int32_t rows = src->height < 0 ? -src->height : src->height;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* p = src->plane[0] + int64_t{y} * src->pitch[0];
    uint8_t* m = mask->plane[0] + int64_t{y} * mask->pitch[0];
    for (int32_t x = 0; x < src->width; ++x, p += 3) {
      if (p[0] == b[0] && p[1] == b[1] && p[2] == b[2]) {
        m[x] = 255;
      } else if (p[0] == a[0] && p[1] == a[1] && p[2] == a[2]) {
        m[x] = 0;
      } else {
        // Only channel k, the first where the two colours differ, sets the grade. With a 200 and b
        // 100, a value of 150 gives t = 50 * 255 / 100 = 127 and a mask of 128. A value of 90
        // gives t = -25 and is held at 255; 220 gives 306 and is held at 0.
        const int32_t t = (p[k] - b[k]) * 255 / (a[k] - b[k]);
        m[x] = static_cast<uint8_t>(t < 0 ? 255 : t <= 255 ? 255 - t : 0);
      }
    }
  }
  return 0;
}

// One colour through the engine: a 1 x 1 RGB source into a 1 x 1 planar destination.
static uint32_t OneColourToYuv(KMCM_MANAGER* cm, uint32_t dstId, uint32_t c1, uint32_t c2,
                               uint32_t c3, uint32_t* y, uint32_t* u, uint32_t* v) {
  // The arguments go in reverse, c3 into the first byte: c1 = 255 with the others 0 is stored as
  // 0, 0, 255.
  uint8_t rgb[16] = {static_cast<uint8_t>(c3), static_cast<uint8_t>(c2), static_cast<uint8_t>(c1)};
  uint8_t planes[3][16] = {};
  MPP_FORMAT dst = {dstId, 1, 1, nullptr}, src = {MCOLOR_RGB888, 1, 1, nullptr};
  MPP_PARAM param{};
  param.blockLevel = MPP_BLOCK_AUTO;
  MDPP_WRAPPER* wrapper = nullptr;
  MPP_HANDLE* engine = nullptr;
  uint32_t r = MdPPWrapperCreateEx(cm, &wrapper, &dst, &src, &param, &engine);
  if (r == 0) {
    uint8_t* dstPlanes[3] = {planes[0], planes[1], planes[2]};
    const int32_t pitches[3] = {16, 16, 16};
    const uint8_t* const srcPlanes[3] = {rgb, nullptr, nullptr};
    const MRECT one = {0, 0, 1, 1};
    r = static_cast<uint32_t>(MPProcess(engine, dstPlanes, &one, pitches, srcPlanes, pitches));
  }
  MdPPWrapperDestroy(wrapper);
  // The outputs are written only on success and each pointer may be null, so after a failure the
  // caller's variables keep their old values.
  if (r == 0) {
    if (y) *y = planes[0][0];
    if (u) *u = planes[1][0];
    if (v) *v = planes[2][0];
  }
  return r;
}

uint32_t MdUtilRGB2YUV(KMCM_MANAGER* cm, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t* y,
                       uint32_t* u, uint32_t* v) {
  return OneColourToYuv(cm, MCOLOR_I420, c1, c2, c3, y, u, v);
}

// Differs from MdUtilRGB2YUV only in the destination id, so the same colour can give different
// numbers from the two calls.
uint32_t MdUtilRGB2YUV_YCbCr(KMCM_MANAGER* cm, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t* y,
                             uint32_t* u, uint32_t* v) {
  return OneColourToYuv(cm, MCOLOR_I420_FULL, c1, c2, c3, y, u, v);
}

uint32_t MdBitmapColorConvertEx(KMCM_MANAGER* cm, MBITMAP* src, MBITMAP* dst, int32_t dither) {
  if (!src || !dst) return 2;
  if (src->width != dst->width || src->height != dst->height) return 3;
  // Leads to DitheredCrop, so dither has an effect only when dst is one of the two 565 formats.
  return MdBitmapResampleEx(cm, src, dst, dither);
}

}  // extern "C"
