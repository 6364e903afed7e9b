// Conversion handles: creation, processing of rectangles, alignment and version.
#include <stdint.h>

#include "image/convert/conversion.h"
#include "portrix/memory.h"
#include "portrix/mpp.h"

// The handle owns up to three instances. A fixed block level fills only instance[0];
// MPP_BLOCK_AUTO fills all three, for levels 1, 2 and 3. blockLevel keeps the level the caller
// asked for, and MPProcess uses it to choose between a single pass and the core-and-frame split. A
// null entry therefore means a level that was not requested.
struct MPP_HANDLE {
  int32_t blockLevel;
  portrix::mpp::ConvertContext* instance[3];
};

namespace portrix::mpp {
namespace {

constexpr int64_t kOne = 0x10000;  // 1.0 in Q16

// Zeroing matters: MPPCreateIn sets specialPlanar, the upscale flags and the table pointers only
// on some paths and relies on zero for the rest.
template <class T>
T* AllocZeroed(uint32_t bytes = sizeof(T)) {
  void* block = MMemAlloc(nullptr, bytes);
  if (block != nullptr) MMemSet(block, 0, bytes);
  return static_cast<T*>(block);
}

constexpr int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void MSwapRect(MRECT* r) {
  const MRECT s = *r;
  *r = MRECT{s.top, s.left, s.bottom, s.right};
}

// Reflects the rectangle inside the area, keeping its height: in rows 0 to 10, a rectangle 2 to 5
// becomes 5 to 8. The new top is computed first because the next line overwrites the old bottom.
void FlipUpDownRect(const MRECT& area, MRECT* r) {
  const int32_t top = area.top + area.bottom - r->bottom;
  r->bottom = area.top + area.bottom - r->top;
  r->top = top;
}

void MFlipLeftRightRect(const MRECT& area, MRECT* r) {
  const int32_t left = area.left + area.right - r->right;
  r->right = area.left + area.right - r->left;
  r->left = left;
}

// Clamps each edge on its own, so a rectangle wholly outside the bound collapses to an empty one
// on the bound's edge.
void AdjustRect(MRECT* r, const MRECT& bound) {
  r->left = Clamp(r->left, bound.left, bound.right);
  r->right = Clamp(r->right, bound.left, bound.right);
  r->top = Clamp(r->top, bound.top, bound.bottom);
  r->bottom = Clamp(r->bottom, bound.top, bound.bottom);
}

// Also true for inverted rectangles, which ClipToArea yields when the rectangle and the area do
// not meet.
constexpr bool IsEmpty(const MRECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// The rectangle (the whole area when NULL) clipped to the area.
MRECT ClipToArea(const MRECT& area, const MRECT* rect) {
  if (rect == nullptr) return area;
  return MRECT{rect->left > area.left ? rect->left : area.left,
               rect->top > area.top ? rect->top : area.top,
               rect->right < area.right ? rect->right : area.right,
               rect->bottom < area.bottom ? rect->bottom : area.bottom};
}

// Accepts a null entry and a half-built instance. The table goes first because its pointer lives
// in the instance; yuvToRgb, rgbToYuv and tone only alias that block and must not be freed
// separately.
void MPPDestroyIn(ConvertContext* ctx) {
  if (ctx == nullptr) return;
  MMemFree(nullptr, ctx->table);
  MMemFree(nullptr, ctx);
}

// Rounding of centred extents and margins to the block size of a level.
constexpr int64_t RoundDown(int64_t v, int32_t level) {
  // Level 2 works in multiples of 2 and level 3 in multiples of 4; other levels leave the value
  // alone. 7 becomes 6 at level 2 and 4 at level 3.
  return level == 2 ? v & ~int64_t{1} : level == 3 ? v & ~int64_t{3} : v;
}
constexpr int64_t RoundUp(int64_t v, int32_t level) {
  return level == 2 ? (v + 1) & ~int64_t{1} : level == 3 ? (v + 3) & ~int64_t{3} : v;
}

void ChannelDescriptors(const PixelInfo& info, int32_t bits[3], int32_t shift[3]) {
  // field[] holds blue first, while bits and shift are indexed red first, hence the reversal.
  const uint32_t masks[3] = {info.field[2], info.field[1], info.field[0]};  // red, green, blue
  for (int c = 0; c < 3; ++c) {
    bits[c] = MGetMaskSize(masks[c]);
    shift[c] = MGetMaskPos(masks[c]);
  }
}

// Lowers the requested level to one this pair of formats can take. It reads the layouts,
// convClass, bilinear and noResample, so those must be set first, and it must run before Centre,
// which may round to the resulting level.
void NormaliseBlockLevel(ConvertContext* c) {
  int32_t level = c->blockLevel;
  const uint32_t src = c->srcLayout.cls, dst = c->dstLayout.cls;
  if (level != 2 && level != 3 && level != 4) level = 1;
  if (src == kClassPlanarVFirst || src == kClassPlanar || dst == kClassPlanarVFirst ||
      dst == kClassPlanar || (src == kClassRgb && c->srcPixel.palette != nullptr) ||
      c->convClass == ConvClass::kIndexToIndex) {
    level = 1;
  }
  const int32_t orient = c->param.orientation & 7;
  // Level 4 survives only for bilinear I420 to I420, unturned or turned with exactly one of mirror
  // (3) and flip (5). Otherwise it drops to 3 and still has to pass the level 3 tests below.
  if (level == 4) {
    if (c->bilinear && src == kClassI420 && dst == kClassI420 &&
        (orient == 0 || orient == 3 || orient == 5)) {
      c->specialPlanar = 1;
    } else {
      level = 3;
    }
  }
  if (level == 3) {
    if (c->bilinear) {
      if (!(src == kClassSemiPlanar420A && dst == kClassSemiPlanar420A) && !c->noResample)
        level = 2;
    } else {
      if ((c->srcLayout.packed || c->dstLayout.packed) && !c->noResample) level = 2;
      if (src == kClassSemiPlanar420A && dst != kClassI420 && dst != kClassSemiPlanar420B)
        level = 2;
      if (src == kClassSemiPlanar420B && dst != kClassI420 && dst != kClassSemiPlanar420A)
        level = 2;
    }
    // Puts level 3 back for scaled I420 to kClassYuyv at orientation 3, which the tests above have
    // just lowered to 2.
    if (dst == kClassYuyv && src == kClassI420 && !c->noResample && orient == 3) level = 3;
  }
  c->blockLevel = level;
}

// Makes the two scale factors equal by shrinking the destination area (bit 0) or cropping the
// source (bit 1) along one axis, centred. With both bits, the first leaves nothing to the second.
void Centre(ConvertContext* c, int32_t level) {
  const int32_t aspect = c->param.aspect;
  if (c->stepX == c->stepY) return;
  // Destination extents along the source axes, and the fields that hold them.
  int32_t* exField = c->swapXY ? &c->dstHeight : &c->dstWidth;
  // With swapXY the destination's height runs along source x, so the extents and origins are
  // picked crosswise. The pointers let one piece of arithmetic serve both orientations.
  int32_t* eyField = c->swapXY ? &c->dstWidth : &c->dstHeight;
  int32_t* exOrigin = c->swapXY ? &c->param.dstOriginY : &c->param.dstOriginX;
  int32_t* eyOrigin = c->swapXY ? &c->param.dstOriginX : &c->param.dstOriginY;
  const int64_t ex = *exField, ey = *eyField;
  const int64_t sw = c->srcWidth, sh = c->srcHeight;
  // Shrinks one extent to n, centred; the destination margin rounds up, the source crop down.
  const auto shrink = [level](int32_t* origin, int32_t* extent, int64_t n, bool marginUp) {
    // The same margin comes off both ends, so the result stays centred but can end slightly off n.
    // Extent 100 and n 75 at level 2: n becomes 74 and half 13; a destination margin of 14 leaves
    // 72, a source margin of 12 leaves 76.
    n = RoundDown(n, level);
    const int64_t half = (*extent + 1 - n) >> 1;
    const int64_t d = marginUp ? RoundUp(half, level) : RoundDown(half, level);
    *origin += static_cast<int32_t>(d);
    *extent -= static_cast<int32_t>(2 * d);
  };
  // Fitting shrinks the axis with the smaller step, cropping the one with the larger. For 200 x
  // 100 into 100 x 100 the steps are 2.0 and 1.0: fitting cuts the destination height to 50 and
  // both steps become 2.0; cropping cuts the source width to 100 and both become 1.0.
  const bool alongY = (aspect & 1) != 0 ? c->stepY < c->stepX : c->stepX < c->stepY;
  if ((aspect & 1) != 0) {
    if (alongY) {
      shrink(eyOrigin, eyField, sh * ex / sw, true);
    } else {
      shrink(exOrigin, exField, sw * ey / sh, true);
    }
  } else if ((aspect & 2) != 0) {
    if (alongY) {
      shrink(&c->param.srcOriginY, &c->srcHeight, sw * ey / ex, false);
    } else {
      shrink(&c->param.srcOriginX, &c->srcWidth, sh * ex / ey, false);
    }
  } else {
    return;
  }
  // The shrunk axis takes the other axis' factor: the larger when fitting the destination, the
  // smaller when cropping the source.
  if (alongY) {
    // The factor is copied, not recomputed from the rounded extents, so that both axes end up
    // exactly equal.
    c->stepY = c->stepX;
    c->invStepY = c->invStepX;
  } else {
    c->stepX = c->stepY;
    c->invStepX = c->invStepY;
  }
}

// Builds the one table the conversion class needs, if any. Each block is stored in c->table as
// soon as it is allocated, which is where MPPDestroyIn finds it. The sliders must already be
// clamped and yuvAdjust decided.
int32_t BuildTables(ConvertContext* c) {
  const Sliders sliders{c->param.brightness, c->param.contrast, c->param.saturation};
  switch (c->convClass) {
    case ConvClass::kYuvToRgb: {
      auto* table = AllocZeroed<YuvToRgbTable>();
      if (table == nullptr) return kNoMemory;
      c->table = table;
      int32_t bits16[3] = {0, 0, 0};
      // Channel widths are passed on only for 16-bit destinations; other depths leave them zero.
      // They come from ChannelDescriptors, which has to run before this.
      if (c->dstPixel.depth == 16) {
        for (int i = 0; i < 3; ++i) bits16[i] = c->dstBits[i];
      }
      Sliders s = sliders;
      // A grey source keeps only the brightness slider.
      if (c->srcPixel.cls == kClassGrey) s.contrast = s.saturation = 0;
      BuildYuvToRgb(table, c->srcPixel.depth, s, bits16);
      c->yuvToRgb = table;
      return kOk;
    }
    case ConvClass::kRgbToYuv: {
      auto* table = AllocZeroed<RgbToYuvTable>();
      if (table == nullptr) return kNoMemory;
      c->table = table;
      BuildRgbToYuv(table, c->dstPixel.depth);
      c->rgbToYuv = table;
      return kOk;
    }
    case ConvClass::kYuvToYuv: {
      // With nothing to adjust no table is made, and tone stays null.
      if (!c->yuvAdjust) return kOk;
      auto* table = AllocZeroed<ToneTable>();
      if (table == nullptr) return kNoMemory;
      c->table = table;
      BuildTone(table, &c->srcPixel.depth, &c->dstPixel.depth, sliders);
      c->tone = table;
      return kOk;
    }
    default:
      return kOk;
  }
}

// A 32-bit destination's spare byte: the byte that the masks leave wholly free, or -1.
int32_t SpareByte(const PixelInfo& info, const int32_t shift[3]) {
  if (info.cls != kClassRgb || info.palette != nullptr || info.depth != 32) return -1;
  // The four byte shifts 0, 8, 16 and 24 add up to 48, so subtracting the three channel shifts
  // leaves the fourth: 16, 8 and 0 give 24, which is byte 3. The mask test below refuses channels
  // that are not whole bytes: shifts 20, 10 and 0 give 18, byte 2, which is in use.
  const int32_t at = 48 - shift[0] - shift[1] - shift[2];
  if (at < 0 || at / 8 > 3) return -1;
  const uint32_t used = info.field[0] | info.field[1] | info.field[2];
  return (used & (0xFFu << (8 * (at / 8)))) == 0 ? at / 8 : -1;
}

int32_t SourceSpareShift(const PixelInfo& info, const int32_t shift[3]) {
  if (info.cls != kClassRgb || info.palette != nullptr || info.depth != 32) return -1;
  // The same sum modulo 32, where red's 16 cancels against 48: green at 8 and blue at 0 give -8 &
  // 31 = 24. Red at any shift other than 16 or 0 yields -1.
  if (shift[0] == 16) return (-shift[1] - shift[2]) & 31;
  if (shift[0] == 0) return (48 - shift[1] - shift[2]) & 31;
  return -1;
}

// One instance. geometryLevel is the level whose rounding the centring uses.
int32_t MPPCreateIn(const MPP_FORMAT& dst, const MPP_FORMAT& src, const MPP_PARAM& param,
                    int32_t geometryLevel, ConvertContext** out) {
  *out = nullptr;
  // The extents are divisors in the scale factors below and in Centre, so zero must be refused
  // here.
  if (dst.width < 1 || dst.height < 1 || src.width < 1 || src.height < 1) return kInvalid;
  ConvertContext* c = AllocZeroed<ConvertContext>();
  if (c == nullptr) return kNoMemory;
  int32_t result = kOk;
  // Every failure after the allocation goes through here, which frees the instance and its table;
  // *out is still null then.
  auto fail = [&](int32_t code) {
    MPPDestroyIn(c);
    return code;
  };
  c->param = param;
  c->dither = param.dither;
  // The unsigned comparison also catches negative values: -1 becomes a huge number and ends as
  // 255, not 0.
  c->alpha = static_cast<uint32_t>(param.alpha) > 255 ? 255 : param.alpha;

  if ((result = MMapPixel(&c->dstPixel, &dst)) != kOk) return fail(result);
  if ((result = MMapPixel(&c->srcPixel, &src)) != kOk) return fail(result);
  const bool srcIndexed = (src.colorId >> 28) == 4;
  const bool dstIndexed = (dst.colorId >> 28) == 4;
  // A palette destination takes only the source's own indexes.
  if (dstIndexed && src.colorId != dst.colorId) return fail(kUnsupported);
  // Indexes can be moved without a palette, but turning them into colours needs one.
  if (srcIndexed && !dstIndexed && src.palette == nullptr) return fail(kInvalid);
  // Once cleared here, a non-null palette implies an index format; NormaliseBlockLevel, the spare
  // byte helpers and MPProcessEx rely on that.
  if (!srcIndexed) c->srcPixel.palette = nullptr;
  if (!dstIndexed) c->dstPixel.palette = nullptr;

  c->swapXY = (param.orientation & 1) != 0;
  c->mirror = (param.orientation & 2) != 0;
  c->flip = (param.orientation & 4) != 0;
  c->blockLevel = param.blockLevel;
  c->srcWidth = src.width;
  c->srcHeight = src.height;
  c->dstWidth = dst.width;
  c->dstHeight = dst.height;

  // Destination extents along the source axes. The steps truncate, so they never overshoot the
  // source: 100 columns into 300 give 21845, just under a third of 65536.
  const int64_t dx = c->swapXY ? dst.height : dst.width;
  const int64_t dy = c->swapXY ? dst.width : dst.height;
  c->stepX = int64_t{src.width} * kOne / dx;
  c->stepY = int64_t{src.height} * kOne / dy;
  c->invStepX = dx * kOne / src.width;
  c->invStepY = dy * kOne / src.height;

  c->param.brightness = Clamp(param.brightness, -128, 128);
  c->param.contrast = Clamp(param.contrast, -128, 128);
  c->param.saturation = Clamp(param.saturation, -128, 128);

  const bool oneToOne = c->stepX == kOne && c->stepY == kOne;
  c->convClass = dstIndexed ? ConvClass::kIndexToIndex
                 : c->srcPixel.cls == kClassRgb
                     ? (c->dstPixel.cls == kClassRgb ? ConvClass::kRgbToRgb : ConvClass::kRgbToYuv)
                 : c->dstPixel.cls == kClassRgb ? ConvClass::kYuvToRgb
                                                : ConvClass::kYuvToYuv;
  c->bilinear = param.resample == MPP_RESAMPLE_BILINEAR && !oneToOne &&
                c->convClass != ConvClass::kIndexToIndex;
  if (c->srcPixel.cls == kClassRgb) c->bilinearC1 = c->bilinearC2 = c->bilinear;
  // Provisional: NormaliseBlockLevel reads it, and it is worked out again once Centre may have
  // changed the steps.
  c->noResample = oneToOne;

  MFormatColorID_GetBPP(&c->srcPixel, &c->srcLayout);
  MFormatColorID_GetBPP(&c->dstPixel, &c->dstLayout);
  if (c->srcPixel.cls == kClassRgb && !srcIndexed) {
    ChannelDescriptors(c->srcPixel, c->srcBits, c->srcShift);
  }
  if (c->dstPixel.cls == kClassRgb && !dstIndexed) {
    ChannelDescriptors(c->dstPixel, c->dstBits, c->dstShift);
  }
  int32_t sub[6];
  if ((result = MInitConvertParam(&c->srcPixel, &c->srcLayout, sub)) != kOk) return fail(result);
  // The first three entries of sub are the horizontal factors by plane, the last three the
  // vertical ones.
  for (int i = 0; i < 3; ++i) c->srcSubX[i] = sub[i], c->srcSubY[i] = sub[3 + i];
  if ((result = MInitConvertParam(&c->dstPixel, &c->dstLayout, sub)) != kOk) return fail(result);
  for (int i = 0; i < 3; ++i) {
    // Two copies: the plain pair is exchanged further down when swapXY is set, while the True pair
    // keeps the image's own axes for MPProcessEx.
    c->dstSubX[i] = c->dstSubXTrue[i] = sub[i];
    c->dstSubY[i] = c->dstSubYTrue[i] = sub[3 + i];
    c->dstStep[i] = c->dstLayout.step[i];
  }
  c->srcSpareShift = SourceSpareShift(c->srcPixel, c->srcShift);
  c->dstSpareByte = SpareByte(c->dstPixel, c->dstShift);

  // Origins and clip. Sampling stays inside the clip, so it must lie in the source image.
  if (param.srcClipLeft != 0 || param.srcClipTop != 0 || param.srcClipRight != 0 ||
      param.srcClipBottom != 0) {
    // An all-zero clip stands for the whole source rectangle at its origin; any nonzero edge makes
    // all four count.
    c->srcClip =
        MRECT{param.srcClipLeft, param.srcClipTop, param.srcClipRight, param.srcClipBottom};
  } else {
    c->srcClip = MRECT{param.srcOriginX, param.srcOriginY,
                       static_cast<int32_t>(int64_t{param.srcOriginX} + src.width),
                       static_cast<int32_t>(int64_t{param.srcOriginY} + src.height)};
  }
  // The sums are tested in 64 bits, so a right or bottom edge that did not fit when it was
  // narrowed above is refused here.
  if (c->srcClip.left < 0 || c->srcClip.top < 0 || IsEmpty(c->srcClip) ||
      int64_t{param.srcOriginX} + src.width > INT32_MAX ||
      int64_t{param.srcOriginY} + src.height > INT32_MAX) {
    return fail(kInvalid);
  }
  // Keeps the 32-bit additions for dstArea from overflowing. Centre only moves the area inward, so
  // the check still holds after it.
  if (param.dstOriginX < 0 || param.dstOriginY < 0 ||
      int64_t{param.dstOriginX} + dst.width > INT32_MAX ||
      int64_t{param.dstOriginY} + dst.height > INT32_MAX) {
    return fail(kInvalid);
  }

  // A tone table is needed even with neutral sliders when the low two bits of the two depths
  // differ. This must be known before BuildTables.
  c->yuvAdjust = c->convClass == ConvClass::kYuvToYuv &&
                 (c->param.brightness != 0 || c->param.contrast != 0 || c->param.saturation != 0 ||
                  (c->srcPixel.depth & 3) != (c->dstPixel.depth & 3));
  NormaliseBlockLevel(c);
  // Automatic handles pass level 1 here for all three instances. Rounding by each instance's own
  // level could give them different areas, and the core would no longer line up with its frame.
  Centre(c, geometryLevel != 0 ? geometryLevel : c->blockLevel);
  // Read back only now, because cropping in Centre moves the origin in the working copy.
  c->srcOriginX = c->param.srcOriginX;
  c->srcOriginY = c->param.srcOriginY;

  if ((result = BuildTables(c)) != kOk) return fail(result);

  // Centring can turn a scaled conversion into a 1:1 one: 100 x 50 fitted into 100 x 100 ends with
  // both steps at 1.0. bilinear keeps its earlier value. The two level checks run in this order so
  // that level 4 with an adjustment goes to 3 and then to 2.
  c->noResample = c->stepX == kOne && c->stepY == kOne;
  if (c->noResample) {
    c->specialPlanar = 0;
    if (c->blockLevel == 4) c->blockLevel = 3;
    if (c->yuvAdjust && c->blockLevel == 3) c->blockLevel = 2;
  }

  // Taken after Centre, so margins are excluded, and before the exchange below, so it stays in the
  // destination's own axes.
  c->dstArea = MRECT{c->param.dstOriginX, c->param.dstOriginY, c->param.dstOriginX + c->dstWidth,
                     c->param.dstOriginY + c->dstHeight};
  c->dstOriginX = c->param.dstOriginX;
  c->dstOriginY = c->param.dstOriginY;
  if (c->swapXY) {
    for (int i = 0; i < 3; ++i) {
      const int32_t t = c->dstSubX[i];
      c->dstSubX[i] = c->dstSubY[i];
      c->dstSubY[i] = t;
    }
    const int32_t t = c->dstOriginX;
    c->dstOriginX = c->dstOriginY;
    c->dstOriginY = t;
  }
  // A step truncates to 0 when one source pixel spreads over more than 65536 destination pixels,
  // and centring can use up an extent. The steps are divisors just below.
  if (c->stepX == 0 || c->stepY == 0 || c->dstWidth < 1 || c->dstHeight < 1 || c->srcWidth < 1 ||
      c->srcHeight < 1) {
    return fail(kInvalid);
  }

  // Destination positions before the first and from the last clip column (row) on are clamped.
  const int64_t hx = (c->stepX >> 1) + 0x8000;
  const int64_t hy = (c->stepY >> 1) + 0x8000;
  auto div = [](int64_t a, int64_t b) { return a / b; };  // truncates toward zero
  // The limits are in source-aligned axes, since the origins are already exchanged. hx is half a
  // step plus half a source pixel. At twofold enlargement it is 0xC000 and the step 0x8000; with
  // the clip at the source origin the quotient is 1, so the left limit lies one column after the
  // destination origin.
  c->dstLimit[0] =
      div(hx + (int64_t{c->srcClip.left} - c->srcOriginX) * kOne, c->stepX) + c->dstOriginX;
  c->dstLimit[2] = c->dstOriginX + 1 +
                   div(hx + (int64_t{c->srcClip.right} - 1 - c->srcOriginX) * kOne, c->stepX);
  c->dstLimit[1] =
      div(hy + (int64_t{c->srcClip.top} - c->srcOriginY) * kOne, c->stepY) + c->dstOriginY;
  c->dstLimit[3] = c->dstOriginY + 1 +
                   div(hy + (int64_t{c->srcClip.bottom} - 1 - c->srcOriginY) * kOne, c->stepY);
  // Without bilinear both flags stay zero, even when enlarging.
  if (c->bilinear) {
    c->upscaleX = c->stepX < kOne;
    c->upscaleY = c->stepY < kOne;
  }
  *out = c;
  return kOk;
}

int32_t MPProcessIn(ConvertContext* c, uint8_t* const dstPlanes[3], const MRECT* rect,
                    const int32_t dstPitches[3], const uint8_t* const srcPlanes[3],
                    const int32_t srcPitches[3]) {
  // A rectangle that misses the area is a success that writes nothing.
  const MRECT r = ClipToArea(c->dstArea, rect);
  if (IsEmpty(r)) return kOk;
  uint8_t* src[3] = {const_cast<uint8_t*>(srcPlanes[0]), const_cast<uint8_t*>(srcPlanes[1]),
                     const_cast<uint8_t*>(srcPlanes[2])};
  // The planes and pitches reach the conversion only through the instance's layouts, so each call
  // changes the instance. Two calls on one handle must not overlap.
  MInitConvertData(&c->srcLayout, src, srcPitches);
  MInitConvertData(&c->dstLayout, dstPlanes, dstPitches);
  return ANY_ANY_Bilinear_No_Table(*c, r);
}

// Three-plane layouts need all pointers; others are judged by the first alone.
bool PlanesPresent(const PlaneLayout& layout, const void* const planes[3]) {
  if (planes[0] == nullptr) return false;
  return layout.planes != 3 || (planes[1] != nullptr && planes[2] != nullptr);
}

}  // namespace

void UseGenericPathOnly(MPP_HANDLE* handle) {
  for (ConvertContext* c : handle->instance) {
    if (c != nullptr) c->genericOnly = 1;
  }
}

void UsePlainLoopsOnly(MPP_HANDLE* handle) {
  for (ConvertContext* c : handle->instance) {
    if (c != nullptr) c->plainLoops = 1;
  }
}

const ConvertContext* InstanceOf(const MPP_HANDLE* handle, int32_t index) {
  return handle->instance[index];
}

}  // namespace portrix::mpp

using portrix::mpp::ConvertContext;

PORTRIX_API int32_t MPPCreate(const MPP_FORMAT* dst, const MPP_FORMAT* src, const MPP_PARAM* param,
                              MPP_HANDLE** out) {
  using namespace portrix::mpp;
  // out is checked on its own first so that it can be cleared before any other failure returns.
  if (out == nullptr) return kInvalid;
  *out = nullptr;
  if (dst == nullptr || src == nullptr || param == nullptr) return kInvalid;
  // Work on copies: the caller's records stay as they are.
  MPP_FORMAT d = *dst, s = *src;
  MPP_PARAM p = *param;
  // The 32-bit ids with an extra byte convert as their plain twins; the byte is then written
  // from alpha or from the source.
  MPP_FORMAT* const formats[2] = {&d, &s};
  for (MPP_FORMAT* f : formats) {
    if (f->colorId == 0x37001777u) f->colorId = 0x17001777u;
    if (f->colorId == 0x37000777u) f->colorId = 0x17000777u;
  }
  // Dithering is kept only for destination ids whose top byte is 0x15; otherwise the request is
  // dropped before the instances copy it.
  if ((dst->colorId >> 24) != 0x15) p.dither = 0;
  MPP_HANDLE* handle = AllocZeroed<MPP_HANDLE>();
  if (handle == nullptr) return kNoMemory;
  handle->blockLevel = p.blockLevel;
  int32_t result = kOk;
  if (p.blockLevel == MPP_BLOCK_AUTO) {
    // Three instances for the 1x1 frame, the 2x2 and the 4x4 cores, sharing one geometry.
    for (int i = 0; i < 3 && result == kOk; ++i) {
      p.blockLevel = i + 1;
      result = MPPCreateIn(d, s, p, 1, &handle->instance[i]);
    }
  } else {
    result = MPPCreateIn(d, s, p, 0, &handle->instance[0]);
  }
  if (result != kOk) {
    // Frees the instances made before the failing one as well; entries not reached are null.
    MPPDestroy(handle);
    return result;
  }
  *out = handle;
  return kOk;
}

PORTRIX_API void MPPDestroy(MPP_HANDLE* handle) {
  if (handle == nullptr) return;
  for (ConvertContext* c : handle->instance) portrix::mpp::MPPDestroyIn(c);
  MMemFree(nullptr, handle);
}

PORTRIX_API int32_t MPProcess(MPP_HANDLE* handle, uint8_t* const dstPlanes[3], const MRECT* dstRect,
                              const int32_t dstPitches[3], const uint8_t* const srcPlanes[3],
                              const int32_t srcPitches[3]) {
  using namespace portrix::mpp;
  if (handle == nullptr || dstPlanes == nullptr || dstPitches == nullptr || srcPlanes == nullptr ||
      srcPitches == nullptr) {
    return kInvalid;
  }
  ConvertContext* first = handle->instance[0];
  const void* const dp[3] = {dstPlanes[0], dstPlanes[1], dstPlanes[2]};
  const void* const sp[3] = {srcPlanes[0], srcPlanes[1], srcPlanes[2]};
  // Instance 0 can answer for all, because they are created from the same formats.
  if (!PlanesPresent(first->dstLayout, dp) || !PlanesPresent(first->srcLayout, sp)) return kInvalid;
  if (handle->blockLevel != MPP_BLOCK_AUTO) {
    return MPProcessIn(first, dstPlanes, dstRect, dstPitches, srcPlanes, srcPitches);
  }
  // The automatic split: an aligned core for the block instances, the frame pixel by pixel. The
  // rectangle is clipped first so that the core never reaches past the area.
  const MRECT r = ClipToArea(first->dstArea, dstRect);
  if (IsEmpty(r)) return kOk;
  const ConvertContext* four = handle->instance[2];
  const auto aligned4 = [](uintptr_t v) { return (v & 3) == 0; };
  // Blocks of four need the first planes and their pitches on 4-byte boundaries. When mirrored or
  // flipped, the area's extents must also be multiples of four, or blocks would leave the grid: in
  // a width of 10, columns 0 to 4 reflect to 6 to 10.
  const bool quads =
      aligned4(static_cast<uint32_t>(dstPitches[0])) &&
      aligned4(static_cast<uint32_t>(srcPitches[0])) &&
      aligned4(reinterpret_cast<uintptr_t>(dstPlanes[0])) &&
      aligned4(reinterpret_cast<uintptr_t>(srcPlanes[0])) &&
      ((!four->mirror && !four->flip) || ((four->dstWidth & 3) == 0 && (four->dstHeight & 3) == 0));
  MRECT k;
  int32_t result = kOk;
  if (quads) {
    // A lead of 3 rounds up to a multiple of four, so 8 stays 8. A lead of 4 moves on even from an
    // aligned edge, 8 to 12, which leaves at least one row and column of frame at the top and
    // left.
    const int32_t lead = first->param.mode == 5 ? 3 : 4;
    k = MRECT{(r.left + lead) & ~3, (r.top + lead) & ~3, r.right & ~3, r.bottom & ~3};
  } else {
    k = MRECT{(r.left + 1) & ~1, (r.top + 1) & ~1, r.right & ~1, r.bottom & ~1};
  }
  // In a narrow rectangle the rounded edges can cross: columns 5 to 7 give left 8 and right 4.
  // Joining them makes the core empty, and the bands then cover everything.
  if (k.left > k.right) k.left = k.right;
  if (k.top > k.bottom) k.top = k.bottom;
  if (!IsEmpty(k)) {
    result = MPProcessIn(handle->instance[quads ? 2 : 1], dstPlanes, &k, dstPitches, srcPlanes,
                         srcPitches);
  }
  // The top and bottom bands span the full width and the side bands only the core's rows, so no
  // pixel is converted twice. Rows 0 to 10 with a core of 4 to 8 leave 0 to 4 and 8 to 10.
  const MRECT bands[4] = {{r.left, r.top, r.right, k.top},
                          {r.left, k.bottom, r.right, r.bottom},
                          {r.left, k.top, k.left, k.bottom},
                          {k.right, k.top, r.right, k.bottom}};
  const bool present[4] = {k.top != r.top, k.bottom != r.bottom, k.left != r.left,
                           k.right != r.right};
  for (int i = 0; i < 4 && result == kOk; ++i) {
    MRECT band = bands[i];
    // A collapsed core can lie outside the rectangle. With columns 5 to 7 and the core at 4, the
    // right band starts at 4 and is pulled back to 5.
    AdjustRect(&band, r);
    if (present[i] && !IsEmpty(band)) {
      result = MPProcessIn(first, dstPlanes, &band, dstPitches, srcPlanes, srcPitches);
    }
  }
  return result;
}

// For callers whose plane pointers address the pixel (x, y) of the destination, not its start.
// Each pointer is moved back to where the image would begin, so dstRect keeps its usual
// coordinates. MPProcess does the remaining checks.
PORTRIX_API int32_t MPProcessEx(MPP_HANDLE* handle, uint8_t* const dstPlanes[3], int32_t x,
                                int32_t y, const MRECT* dstRect, const int32_t dstPitches[3],
                                const uint8_t* const srcPlanes[3], const int32_t srcPitches[3]) {
  using namespace portrix::mpp;
  if (handle == nullptr || dstPlanes == nullptr || dstPitches == nullptr || srcPlanes == nullptr ||
      srcPitches == nullptr) {
    return kInvalid;
  }
  const ConvertContext* c = handle->instance[0];
  const void* const dp[3] = {dstPlanes[0], dstPlanes[1], dstPlanes[2]};
  if (!PlanesPresent(c->dstLayout, dp)) return kInvalid;
  uint8_t* moved[3] = {dstPlanes[0], dstPlanes[1], dstPlanes[2]};
  const int planes = c->dstLayout.planes;
  for (int i = 0; i < planes; ++i) {
    // Bytes per sample along a row: the layout's step; palette indexes may share a byte.
    const int64_t across =
        c->dstPixel.palette != nullptr || (c->dstPixel.cls == kClassRgb && c->dstPixel.depth < 8)
            ? int64_t{x} * c->dstPixel.depth / 8
            : int64_t{x / c->dstSubXTrue[i]} * c->dstStep[i];
    // The True factors apply because x and y are in the destination's own axes. At x = 8, y = 4, a
    // plane halved both ways with pitch 100 and step 1 moves back 2 * 100 + 4 = 204 bytes.
    moved[i] = dstPlanes[i] - (int64_t{y / c->dstSubYTrue[i]} * dstPitches[i] + across);
  }
  return MPProcess(handle, moved, dstRect, dstPitches, srcPlanes, srcPitches);
}

// Maps a rectangle between destination (a) and source (b). The one that is all zero is the output
// and selects the direction, so exactly one must be; two zero or two filled rectangles are
// refused.
PORTRIX_API int32_t MPPAlign(MPP_HANDLE* handle, MRECT* a, MRECT* b) {
  using namespace portrix::mpp;
  if (handle == nullptr || a == nullptr || b == nullptr) return kInvalid;
  const auto zero = [](const MRECT* r) {
    return r->left == 0 && r->top == 0 && r->right == 0 && r->bottom == 0;
  };
  const bool aZero = zero(a), bZero = zero(b);
  if (aZero == bZero) return kInvalid;
  const ConvertContext& c = *handle->instance[0];
  // Taken from the requested resampling, not from the instance's bilinear flag, so a 1:1
  // conversion that asked for bilinear also gets the wider margin.
  const bool bilinear = (c.param.resample & 2) != 0;
  const int32_t dstOx = c.dstArea.left, dstOy = c.dstArea.top;
  const MRECT dstLocal{0, 0, c.dstWidth, c.dstHeight};
  if (bZero) {
    // Destination to source: into source-aligned axes, then through the scale factors.
    MRECT w{a->left - dstOx, a->top - dstOy, a->right - dstOx, a->bottom - dstOy};
    // Flip and mirror work in destination axes, so they must come before the swap; the opposite
    // direction undoes them in reverse order.
    if (c.flip) FlipUpDownRect(dstLocal, &w);
    if (c.mirror) MFlipLeftRightRect(dstLocal, &w);
    if (c.swapXY) MSwapRect(&w);
    const int64_t cx = bilinear ? (c.stepX >> 1) - 0x8000 : 0;
    const int64_t cy = bilinear ? (c.stepY >> 1) - 0x8000 : 0;
    // The last pixel's position becomes an exclusive edge with 1; bilinear takes two more. Columns
    // 10 to 20 at step 2.0 map to 20 to 39 for nearest and 20 to 41 for bilinear.
    const int64_t extra = bilinear ? 3 : 1;
    int64_t v[4] = {(w.left * c.stepX + cx) >> 16, (w.top * c.stepY + cy) >> 16,
                    ((w.right - int64_t{1}) * c.stepX + cx) >> 16,
                    ((w.bottom - int64_t{1}) * c.stepY + cy) >> 16};
    v[2] += extra;
    v[3] += extra;
    v[0] += c.srcOriginX;
    v[2] += c.srcOriginX;
    v[1] += c.srcOriginY;
    v[3] += c.srcOriginY;
    // Bilinear enlargement reaches before the source: at step 0.5, column 0 sits at -0.25, which
    // the shift floors to -1.
    for (int64_t& e : v) e = e < 0 ? 0 : e;
    v[0] = v[0] < c.srcClip.left ? c.srcClip.left : v[0];
    v[1] = v[1] < c.srcClip.top ? c.srcClip.top : v[1];
    v[2] = v[2] > c.srcClip.right ? c.srcClip.right : v[2];
    v[3] = v[3] > c.srcClip.bottom ? c.srcClip.bottom : v[3];
    *b = MRECT{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
               static_cast<int32_t>(v[3])};
    return kOk;
  }
  // Source to destination: through the inverse factors in source-aligned axes, then into the
  // destination's own orientation.
  const int64_t sx = c.srcWidth, sy = c.srcHeight;
  const int64_t ex = c.swapXY ? c.dstHeight : c.dstWidth;
  const int64_t ey = c.swapXY ? c.dstWidth : c.dstHeight;
  const int64_t cx = bilinear ? 0x8000 - (c.stepX >> 1) : 0;
  const int64_t cy = bilinear ? 0x8000 - (c.stepY >> 1) : 0;
  const int64_t l = int64_t{b->left} - c.srcOriginX, t = int64_t{b->top} - c.srcOriginY;
  const int64_t r = int64_t{b->right} - c.srcOriginX, btm = int64_t{b->bottom} - c.srcOriginY;
  // Inverts the forward mapping: the centre term has the opposite sign, and negative positions are
  // raised to 0 before the division.
  auto to = [](int64_t v, int64_t centre, int64_t step) {
    const int64_t q = v * 0x10000 + centre;
    return (q < 0 ? 0 : q) / step;
  };
  int64_t left = to(l, cx, c.stepX), top = to(t, cy, c.stepY);
  // An edge at or past the source's end takes the whole extent, because the division could stop
  // short: for 100 columns into 300, the last one gives 297 + 1 = 298.
  int64_t right = r >= sx ? ex : to(r - 1, cx, c.stepX) + 1;
  int64_t bottom = btm >= sy ? ey : to(btm - 1, cy, c.stepY) + 1;
  right = right > ex ? ex : right;
  bottom = bottom > ey ? ey : bottom;
  MRECT w{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
          static_cast<int32_t>(bottom)};
  if (c.swapXY) MSwapRect(&w);
  if (c.flip) FlipUpDownRect(dstLocal, &w);
  if (c.mirror) MFlipLeftRightRect(dstLocal, &w);
  *a = MRECT{w.left + dstOx, w.top + dstOy, w.right + dstOx, w.bottom + dstOy};
  return kOk;
}

PORTRIX_API int32_t PostProcessGetVersionInfo(int32_t* major, int32_t* minor, int32_t* build,
                                              char* text, int32_t size) {
  if (major != nullptr) *major = 1;
  if (minor != nullptr) *minor = 0;
  if (build != nullptr) *build = 8;
  if (text != nullptr && size >= 9) {
    static constexpr char kText[] = "SVN:01682";
    // At most 16 bytes are written, with unused ones zeroed. The last byte is reserved for the
    // terminator, so a size of 9 yields eight characters and 10 is the smallest that holds the
    // whole text.
    const int32_t bytes = size < 16 ? size : 16;
    for (int32_t i = 0; i < bytes; ++i) text[i] = i < 9 && i < bytes - 1 ? kText[i] : '\0';
  }
  return 0;
}
