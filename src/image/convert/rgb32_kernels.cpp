// 32-bit RGB kernels: planar YUV and grey into 32-bit RGB, 32-bit resizing, 24-bit and 32-bit
// exchanges, semi-planar and 4:4:4 into 32-bit RGB, and YUYV with 32-bit RGB.
//
// Three families meet 32-bit RGB. Where their kernels differ from the generic path the rows
// say how: the interpolating kernel that also serves nearest requests blends at the nearest
// positions; 24-bit sources fill the spare byte with alpha; whole-pixel copies carry the
// source's spare byte; bilinear 32-bit resizing keeps the destination's.
#include <stddef.h>

#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

using C = const ConvertContext&;
using Spare = WalkOptions::Spare;

// The splitPairs option is the only departure from the walk's defaults here. The four rows that
// turn 32-bit RGB into YUYV share this wrapper, so a change to it reaches each of those
// orientations at once.
int32_t SplitPairs(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.splitPairs = true});
}
// Interpolation is switched on for nearest requests through this option, so one row can serve
// both. A nearest request routed here therefore need not give the same pixels as one routed to
// WalkWithTone.
int32_t BilNear(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.interpolateNearest = true});
}
// 4:2:0 bilinear by 2 x 2 blocks: one chroma sample per block, under its second row's upper
// source row at its first column.
int32_t BilinearBlocks(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(
      c, r,
      WalkOptions{.blocks = WalkOptions::BlockOrder::kRowsFirst, .blockChromaFromSecondRow = true});
}
// Samples the nearest pixels even when interpolation was asked; the spare byte gets alpha.
int32_t NearestAlpha(C c, const MRECT& r) {
  // The context arrives as a const reference, so the override goes into a local copy and the
  // caller's bilinear setting stays as it was. The copy has to outlive the walk call, which it
  // does because the call is made within this scope.
  ConvertContext nearest = c;
  nearest.bilinear = 0;
  return ANY_ANY_C_SLOW(nearest, r, WalkOptions{.spare = Spare::kAlpha});
}
// Each row that names this kernel first checks that red, green and blue sit at the same positions
// on both sides. Keep that check when adding a row: carrying the spare byte across goes with
// copying a whole pixel unchanged.
int32_t Words(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.spare = Spare::kSameByte});
}
// Used for the 24-bit sources, which have three bytes per pixel and so no fourth byte to carry
// over.
int32_t Alpha(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.spare = Spare::kAlpha});
}
// The destination's fourth byte has to hold meaningful data before the call, since this option
// leaves it in place. Only the bilinear pairs with red at 16 on both sides come here.
int32_t KeepSpare(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.spare = Spare::kKeep});
}

// Planar YUV into 32 bits at 1:1 without orientation, row by row through direct pointers; the
// walk takes the cases this loop does not (dither, wide sums, reads outside the clip).
int32_t PlanarStraight(C c, const MRECT& r) {
  // These offsets turn a destination coordinate into a source one by subtraction. With a
  // destination origin of 10 and a source origin of 4, ox is 6, so destination column 10 reads
  // source column 4.
  const int32_t ox = c.dstOriginX - c.srcOriginX, oy = c.dstOriginY - c.srcOriginY;
  // Subtracting one turns a subsampling factor into a shift, which holds only for factors 1 and 2
  // (shifts 0 and 1). A factor of 4 would give 3, and the range test below sends it to the walk.
  // The factors of plane 1 are used for plane 2 as well.
  const int32_t shx = c.srcSubX[1] - 1, shy = c.srcSubY[1] - 1;
  const YuvToRgbTable* t = c.yuvToRgb;
  // The null test must come first, because the next term reads through the table pointer. A
  // negative spare byte has to be refused before it becomes a shift count below. The last four
  // terms require the whole source rectangle to lie inside the clip, which lets the inner loop
  // read without testing each pixel.
  if (t == nullptr || !t->narrow || c.dither || shx < 0 || shx > 1 || shy < 0 || shy > 1 ||
      c.dstSpareByte < 0 || r.left - ox < c.srcClip.left || r.right - ox > c.srcClip.right ||
      r.top - oy < c.srcClip.top || r.bottom - oy > c.srcClip.bottom) {
    return WalkWithTone(c, r);
  }
  // Alpha is the same for every pixel, so it is moved into place once. With spare byte 3 and alpha
  // 0xFF this gives 0xFF000000.
  const uint32_t spare = static_cast<uint32_t>(c.alpha) << (8 * c.dstSpareByte);
  const int32_t s0 = c.dstShift[0], s1 = c.dstShift[1], s2 = c.dstShift[2];
  const int32_t b0 = t->bias[0], b1 = t->bias[1], b2 = t->bias[2];
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const int32_t sy = y - oy;
    // The row number is widened before it is multiplied by the pitch, so on a 64-bit target the
    // byte offset is not limited to 32 bits. The other row pointers do the same.
    const uint8_t* lumaRow =
        c.srcLayout.base[0] + static_cast<ptrdiff_t>(sy) * c.srcLayout.pitch[0];
    // The shift makes neighbouring luma rows share a chroma row: with shy at 1, source rows 4 and
    // 5 both read chroma row 2.
    const uint8_t* uRow =
        c.srcLayout.base[1] + static_cast<ptrdiff_t>(sy >> shy) * c.srcLayout.pitch[1];
    const uint8_t* vRow =
        c.srcLayout.base[2] + static_cast<ptrdiff_t>(sy >> shy) * c.srcLayout.pitch[2];
    // Destination rows and columns count from the layout's base, not from the rectangle, so r.left
    // is added here at four bytes per pixel.
    uint8_t* d = c.dstLayout.base[0] + static_cast<ptrdiff_t>(y) * c.dstLayout.pitch[0] +
                 static_cast<ptrdiff_t>(r.left) * 4;
    for (int32_t x = r.left; x < r.right; ++x, d += 4) {
      const int32_t sx = x - ox;
      const int32_t luma = t->luma[lumaRow[sx]];
      const int32_t u = uRow[sx >> shx], v = vRow[sx >> shx];
      // The table entries are fixed-point numbers with 20 fraction bits, added up before the shift
      // so that the fractions of luma and chroma are rounded down together once. The bias is in
      // whole units and so comes off after the shift. Green is the one channel that needs both
      // chroma samples.
      int32_t red = ((luma + t->red32[v]) >> 20) - b0;
      int32_t green = ((luma + t->greenU32[u] + t->greenV32[v]) >> 20) - b1;
      int32_t blue = ((luma + t->blue32[u]) >> 20) - b2;
      // Clamping must come before packing: a negative value turned into an unsigned one would set
      // high bits and overwrite the other channels. A result of 280 becomes 255, and -12 becomes
      // 0.
      red = red < 0 ? 0 : red > 255 ? 255 : red;
      green = green < 0 ? 0 : green > 255 ? 255 : green;
      blue = blue < 0 ? 0 : blue > 255 ? 255 : blue;
      // The channels are joined with OR, so the three shifts and the spare byte must not overlap.
      // Red 0x11, green 0x22 and blue 0x33 at 16, 8 and 0 with alpha 0xFF in byte 3 give
      // 0xFF112233.
      const uint32_t value = static_cast<uint32_t>(red) << s0 | static_cast<uint32_t>(green) << s1 |
                             static_cast<uint32_t>(blue) << s2 | spare;
      // Storing byte by byte, lowest first, fixes the memory order whatever the host's byte order
      // and asks no alignment of the destination. The value 0xFF112233 is laid down as 33, 22, 11,
      // FF.
      d[0] = static_cast<uint8_t>(value);
      d[1] = static_cast<uint8_t>(value >> 8);
      d[2] = static_cast<uint8_t>(value >> 16);
      d[3] = static_cast<uint8_t>(value >> 24);
    }
  }
  // A rectangle with no rows or columns that passes the guard also ends here, with nothing
  // written.
  return kOk;
}

// PlanarStraight tests neither scale nor orientation, so whoever calls it must. This wrapper
// settles the orientation, and the row that names it settles the scale with OneToOne.
int32_t AnyOrientation(C c, const MRECT& r) {
  return NoOrientation(c) ? PlanarStraight(c, r) : WalkWithTone(c, r);
}

// Packs the three flags into one number, which relies on each being 0 or 1. Swap with mirror gives
// 3, swap with flip gives 5, mirror with flip gives 6, and all three together give 7.
int32_t Orientation(C c) { return c.swapXY + 2 * c.mirror + 4 * c.flip; }
// The default of -1 cannot equal a code between 0 and 7, so a call with one code matches that code
// alone. O(c, 3, 7) accepts swap with mirror whether or not flip is set.
bool O(C c, int32_t a, int32_t b = -1) { return Orientation(c) == a || Orientation(c) == b; }
// Tests the level held in the context itself, while Requested3 below reads the one in the request
// parameters. Rows choose between them on purpose, so the two are not interchangeable.
bool L(C c, int32_t l) { return c.blockLevel == l; }
bool Requested3(C c) { return c.param.blockLevel == 3; }
// The palette must be absent as well as the depth and class matching, so indexed pixels never pass
// as direct colour.
bool Bits(C c, bool source, int32_t bits) {
  return (source ? c.srcLayout.bits : c.dstLayout.bits) == bits &&
         (source ? c.srcPixel.cls : c.dstPixel.cls) == kClassRgb &&
         (source ? c.srcPixel.palette : c.dstPixel.palette) == nullptr;
}
// With the low byte stored first, as PlanarStraight does, these shifts put red in the first byte
// of the pixel.
bool RedFirst(C c, bool source) {  // red, green, blue at 0, 8, 16
  const int32_t* s = source ? c.srcShift : c.dstShift;
  return Is888(c, source) && s[0] == 0 && s[1] == 8 && s[2] == 16;
}
bool RedHigh(C c, bool source) {  // red, green, blue at 16, 8, 0
  const int32_t* s = source ? c.srcShift : c.dstShift;
  return Is888(c, source) && s[0] == 16 && s[1] == 8 && s[2] == 0;
}
// Accepts any order that both sides share, including ones that are neither RedFirst nor RedHigh.
bool SamePositions(C c) {
  return Is888(c, true) && Is888(c, false) && c.srcShift[0] == c.dstShift[0] &&
         c.srcShift[1] == c.dstShift[1] && c.srcShift[2] == c.dstShift[2];
}
// True for every request without interpolation, 1:1 copies included. Rows that want only resized
// images must add !OneToOne themselves.
bool Nearest(C c) { return !c.bilinear; }

// Planar and grey YUV into 32 bits.
bool ToRgb32(C c) {
  // Requires a planar source layout, so packed YUYV cannot match and has a test of its own in
  // kYuyvRows. Semi-planar sources do go through this check.
  return c.convClass == ConvClass::kYuvToRgb && c.dstPixel.cls == kClassRgb && c.srcLayout.planar &&
         Bits(c, false, 32) && Is888(c, false);
}
// Grey, V-first 4:2:0 and 4:4:4 are left out on purpose, and their rows further down test ToRgb32
// directly.
bool Planar(C c) {
  const uint32_t s = c.srcLayout.cls;
  return ToRgb32(c) && (s == kClassI420 || s == kClassI440 || s == kClassI422);
}
bool I420(C c) { return c.srcLayout.cls == kClassI420; }
bool Bgr(C c) { return RedFirst(c, false); }

// The rows are meant to be read from the top, the first match deciding, and a null kernel marks a
// case this family leaves alone. The catch-all rows depend on that order: once the I420 rows have
// taken nearest requests of orientation 0, 3 and 7, the BilNear row gets only I440 and I422 for
// those, plus whatever bilinear work is left. Moving a broad row up would hide the narrower ones
// under it.
constexpr KernelRow kYuvRows[] = {
    {"not YUV or RGB to RGB",
     [](C c) { return c.convClass != ConvClass::kYuvToRgb && c.convClass != ConvClass::kRgbToRgb; },
     nullptr},
    // Into red-first 32 bits.
    {"I420toBGR32_Fast_NORESAMPLE",
     [](C c) { return Planar(c) && Bgr(c) && OneToOne(c) && O(c, 0) && I420(c) && L(c, 3); },
     WalkWithTone},
    {"I420toBGR32_Any_Fast_1x1", [](C c) { return Planar(c) && Bgr(c) && OneToOne(c); },
     AnyOrientation},
    {"I420toBGR32_Fast_BilNear", [](C c) { return Planar(c) && Bgr(c) && c.bilinear; }, BilNear},
    {"I420toBGR32_Fast_4x4",
     [](C c) { return Planar(c) && Bgr(c) && O(c, 0) && I420(c) && L(c, 3); }, WalkWithTone},
    {"I420toBGR32_Any_Fast_1x1", [](C c) { return Planar(c) && Bgr(c); }, WalkWithTone},
    // Into other 32-bit positions, without resampling.
    {"I420toRGB32_Fast_NORESAMPLE",
     [](C c) { return Planar(c) && OneToOne(c) && O(c, 0) && I420(c) && L(c, 3); }, PlanarStraight},
    {"I420toRGB32_Fast_NORESAMPLE_1x1",
     [](C c) { return Planar(c) && OneToOne(c) && O(c, 0) && I420(c); }, PlanarStraight},
    {"I420toRGB32_Fast_NORESAMPLE_90",
     [](C c) { return Planar(c) && OneToOne(c) && O(c, 3, 7) && I420(c) && L(c, 3); },
     WalkWithTone},
    {"I420toRGB32_Any_Fast_1x1", [](C c) { return Planar(c) && OneToOne(c); }, WalkWithTone},
    // With resampling.
    {"I420toRGB32_Fast",
     [](C c) { return Planar(c) && O(c, 0) && Nearest(c) && I420(c) && L(c, 3); }, WalkWithTone},
    {"I420toRGB32_Fast_1x1", [](C c) { return Planar(c) && O(c, 0) && Nearest(c) && I420(c); },
     WalkWithTone},
    {"I420toRGB32_R0_Fast_BilNear_4x4",
     [](C c) { return Planar(c) && O(c, 0) && c.bilinear && I420(c) && Requested3(c); },
     BilinearBlocks},
    {"I420toRGB32_Fast_90",
     [](C c) { return Planar(c) && O(c, 3, 7) && Nearest(c) && I420(c) && L(c, 3); }, WalkWithTone},
    {"I420toRGB32_Fast_90_1x1",
     [](C c) { return Planar(c) && O(c, 3, 7) && Nearest(c) && I420(c); }, WalkWithTone},
    {"I420toRGB32_Fast_BilNear",
     [](C c) { return Planar(c) && (c.bilinear || O(c, 0, 3) || O(c, 7)); }, BilNear},
    {"I420toRGB32_Any_Fast_1x1", Planar, WalkWithTone},
    // Grey, V-first 4:2:0 and 4:4:4.
    {"GreytoBGR32_Fast_BilNear",
     [](C c) { return ToRgb32(c) && c.srcLayout.cls == kClassGrey && Bgr(c); }, BilNear},
    {"grey into other positions", [](C c) { return ToRgb32(c) && c.srcLayout.cls == kClassGrey; },
     nullptr},
    {"V-first red-first or resampled",
     [](C c) {
       // After this null row the remaining V-first rows see only 1:1 requests into orders other
       // than red-first, which is why they test neither condition.
       return ToRgb32(c) && c.srcLayout.cls == kClassI420VFirst && (Bgr(c) || !OneToOne(c));
     },
     nullptr},
    {"YV12toRGB32_Fast_NORESAMPLE_4x4",
     [](C c) {
       return ToRgb32(c) && c.srcLayout.cls == kClassI420VFirst && O(c, 0) && Requested3(c);
     },
     WalkWithTone},
    {"YV12toRGB32_Fast_NORESAMPLE_1x1",
     [](C c) { return ToRgb32(c) && c.srcLayout.cls == kClassI420VFirst && O(c, 0); },
     WalkWithTone},
    {"I420toRGB32_Any_Fast_1x1",
     [](C c) { return ToRgb32(c) && c.srcLayout.cls == kClassI420VFirst; }, WalkWithTone},
    {"I444toRGB32_Any_Fast_1x1",
     [](C c) {
       // OneToOne is not tested, so nearest resizing is accepted here too. Turned, bilinear or
       // differently ordered 4:4:4 requests match no row of this table.
       return ToRgb32(c) && c.srcLayout.cls == kClassI444 && !c.bilinear && O(c, 0) && Bgr(c);
     },
     WalkWithTone},
    // 32-bit resizing.
    {"RGB2RGBFast_RGBA_N_RESIZE_4x4",
     [](C c) {
       // The only RGB to RGB row in this table. It turns away pairs that are red-first on both
       // sides, which have their own rows in kRgb32Rows, and 1:1 copies.
       return c.convClass == ConvClass::kRgbToRgb && Bits(c, true, 32) && Bits(c, false, 32) &&
              Requested3(c) && !OneToOne(c) && Nearest(c) && SamePositions(c) &&
              !(RedFirst(c, true) && RedFirst(c, false));
     },
     Words},
};

bool RgbPair(C c, int32_t srcBits, int32_t dstBits) {
  return c.convClass == ConvClass::kRgbToRgb && c.dstPixel.cls == kClassRgb &&
         Bits(c, true, srcBits) && Bits(c, false, dstBits) && Is888(c, true) && Is888(c, false);
}
// Matches orientation code 3 exactly; with flip set as well, the code is 7 and this is false.
bool SwapMirror(C c) { return c.swapXY && c.mirror && !c.flip; }

// Within the 32-bit pairs, the null row for a red-first target with another source order must stay
// below the three red-first rows and above the SamePositions row. Bilinear pairs are served only
// with red at 16 on both sides.
constexpr KernelRow kRgb32Rows[] = {
    // 32 to 32 bits.
    {"RGB2RGBFast_BGR32_N_RESIZE_4x4_R0",
     [](C c) {
       return RgbPair(c, 32, 32) && Nearest(c) && RedFirst(c, false) && RedFirst(c, true) &&
              L(c, 3) && NoOrientation(c);
     },
     Words},
    {"RGB2RGBFast_BGR32_N_RESIZE_4x4",
     [](C c) {
       return RgbPair(c, 32, 32) && Nearest(c) && RedFirst(c, false) && RedFirst(c, true) &&
              L(c, 3);
     },
     Words},
    {"RGB2RGBFast_BGR32_N_RESIZE_1x1",
     [](C c) {
       return RgbPair(c, 32, 32) && Nearest(c) && RedFirst(c, false) && RedFirst(c, true);
     },
     Words},
    {"red-first from another order",
     [](C c) { return RgbPair(c, 32, 32) && Nearest(c) && RedFirst(c, false); }, nullptr},
    {"RGB2RGBFast_RGB32_N_RESIZE",
     [](C c) { return RgbPair(c, 32, 32) && Nearest(c) && SamePositions(c); }, Words},
    {"RGB2RGBFast_RGB32_TO_RGB32__BILINEARN_RESIZE_4x4",
     [](C c) {
       // This row and the next run the same kernel and differ in name and level, so levels other
       // than 2 and 3 fall through to the next one.
       return RgbPair(c, 32, 32) && c.bilinear && RedHigh(c, true) && RedHigh(c, false) &&
              (L(c, 2) || L(c, 3));
     },
     KeepSpare},
    {"RGB2RGBFast_RGB32_TO_RGB32__BILINEARN_RESIZE_1x1",
     [](C c) { return RgbPair(c, 32, 32) && c.bilinear && RedHigh(c, true) && RedHigh(c, false); },
     KeepSpare},
    // 24 to 32 bits.
    {"RGB2RGBFast_RGB24_To_RGB32_NO_NO_AlphaSpecial",
     [](C c) { return RgbPair(c, 24, 32) && OneToOne(c) && NoOrientation(c); }, Alpha},
    {"RGB2RGBFast_RGB24_TO_RGB32__BILINEARN_RESIZE_2x2",
     [](C c) {
       // Must stand before the two rows that follow it. They would accept the same requests with
       // Alpha, and a bilinear request would then be interpolated instead of sampled at the
       // nearest pixels.
       return RgbPair(c, 24, 32) && (OneToOne(c) || c.bilinear) && SwapMirror(c) && L(c, 2);
     },
     NearestAlpha},
    {"RGB2RGBFast_RGB24_TO_RGB32__NoResample",
     [](C c) { return RgbPair(c, 24, 32) && OneToOne(c) && SwapMirror(c); }, Alpha},
    {"RGB2RGBFast_RGB24_TO_RGB32__BILINEARN_RESIZE_1x1",
     [](C c) { return RgbPair(c, 24, 32) && c.bilinear; }, Alpha},
    {"RGB2RGBFast_BGR24_TO_BGR32_N_RESIZE_4x4",
     [](C c) {
       // Bilinear is not tested because the row above has already taken every such 24 to 32-bit
       // request. A turned 1:1 copy without interpolation, other than swap with mirror, finds no
       // row.
       return RgbPair(c, 24, 32) && !OneToOne(c) && RedFirst(c, true) && RedFirst(c, false) &&
              L(c, 3);
     },
     Alpha},
    // 32 to 24 bits.
    {"RGB2RGBFast_RGB32_TO_RGB24_N_RESIZE_2x2",
     [](C c) {
       // No spare-byte option is needed, since a 24-bit target has no fourth byte.
       return RgbPair(c, 32, 24) && c.bilinear && RedHigh(c, true) && RedHigh(c, false) &&
              (L(c, 2) || L(c, 3));
     },
     WalkWithTone},
    {"RGB2RGBFast_RGB32_TO_RGB24_N_RESIZE_1x1",
     [](C c) { return RgbPair(c, 32, 24) && c.bilinear && RedHigh(c, true) && RedHigh(c, false); },
     WalkWithTone},
    {"RGB2RGBFast_BGR32_TO_BGR24_N_RESIZE_4x4",
     [](C c) {
       return RgbPair(c, 32, 24) && Nearest(c) && RedFirst(c, true) && RedFirst(c, false) &&
              L(c, 3);
     },
     WalkWithTone},
    // Semi-planar 4:2:0 and 4:4:4 into 32 bits.
    {"NV12_TO_RGB32Fast_NORESAMPLE_4x4",
     [](C c) {
       // Both semi-planar classes share these rows, and only 1:1 unturned output with red at 16 is
       // served.
       const uint32_t s = c.srcLayout.cls;
       return ToRgb32(c) && (s == kClassSemiPlanar420A || s == kClassSemiPlanar420B) &&
              OneToOne(c) && NoOrientation(c) && RedHigh(c, false) && (L(c, 2) || L(c, 3));
     },
     WalkWithTone},
    {"NV12_TO_RGB32Fast_NORESAMPLE",
     [](C c) {
       const uint32_t s = c.srcLayout.cls;
       return ToRgb32(c) && (s == kClassSemiPlanar420A || s == kClassSemiPlanar420B) &&
              OneToOne(c) && NoOrientation(c) && RedHigh(c, false);
     },
     WalkWithTone},
    {"I444_TO_RGB32Fast_NORESAMPLE",
     [](C c) {
       return ToRgb32(c) && c.srcLayout.cls == kClassI444 && OneToOne(c) && NoOrientation(c);
     },
     WalkWithTone},
    {"I444toBGR32_Fast_BilNear",
     [](C c) {
       // The row above has taken the 1:1 requests, so only resized ones arrive here.
       return ToRgb32(c) && c.srcLayout.cls == kClassI444 && c.bilinear && NoOrientation(c) &&
              Bgr(c);
     },
     WalkWithTone},
};

// YUYV and 32-bit RGB: block level 3 copies only.
bool FromRgb32(C c) {
  // Channel positions are not tested, so any order of 32-bit RGB without a palette is accepted.
  // Block levels other than 3 match no row towards YUYV.
  return c.convClass == ConvClass::kRgbToYuv && c.dstLayout.cls == kClassYuyv &&
         c.srcPixel.cls == kClassRgb && Bits(c, true, 32) && OneToOne(c) && L(c, 3);
}
// The first row does not look at flip, so it takes codes 3 and 7; the next three take 6, 5 and 0.
// Swap, mirror or flip alone matches nothing.
constexpr KernelRow kYuyvRows[] = {
    {"RGB32toYUYV_Fast_NORESAMPLE_90", [](C c) { return FromRgb32(c) && c.mirror && c.swapXY; },
     SplitPairs},
    {"RGB32toYUYV_Fast_NORESAMPLE_180",
     [](C c) { return FromRgb32(c) && c.mirror && c.flip && !c.swapXY; }, SplitPairs},
    {"RGB32toYUYV_Fast_NORESAMPLE_270",
     [](C c) { return FromRgb32(c) && !c.mirror && c.swapXY && c.flip; }, SplitPairs},
    {"RGB32toYUYV_Fast_NORESAMPLE", [](C c) { return FromRgb32(c) && NoOrientation(c); },
     SplitPairs},
    {"YUYVtoRGB32_Fast_NORESAMPLE",
     [](C c) {
       // The conditions are written out here because ToRgb32 demands a planar source, which packed
       // YUYV is not.
       return c.convClass == ConvClass::kYuvToRgb && c.dstPixel.cls == kClassRgb &&
              c.srcLayout.cls == kClassYuyv && Bits(c, false, 32) && OneToOne(c) &&
              NoOrientation(c) && L(c, 3);
     },
     WalkWithTone},
};

}  // namespace

// Besides planar YUV and grey, this table holds one 32-bit resizing row, so RGB pairs are not
// refused outright.
int32_t YUV_RGB32_C_FAST(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kYuvRows, c, r, chosen);
}

int32_t YUYV_RGB32_FAST(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kYuyvRows, c, r, chosen);
}

// This table overlaps kYuvRows for 4:4:4 sources: it adds 1:1 output in any channel order and
// bilinear red-first output.
int32_t ANY_ANY_C_FAST_RGB32(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kRgb32Rows, c, r, chosen);
}

}  // namespace portrix::mpp
