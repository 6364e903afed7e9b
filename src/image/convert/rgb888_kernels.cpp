// 24-bit RGB kernels: planar YUV to and from 24-bit RGB, and 24-bit copies and resampling.
//
// Every kernel of this family follows the generic path's sampling and conversion rules; the
// table names which one serves each case. Channels of other widths in 24 bits are left to the
// generic path, which converts them through their masks.
#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

using C = const ConvertContext&;

// Depth and pixel class must both match, because other formats can also take 24 or 32 bits per
// pixel. A palette is not looked at.
bool Bits(C c, bool source, int32_t bits) {
  return (source ? c.srcLayout.bits : c.dstLayout.bits) == bits &&
         (source ? c.srcPixel.cls : c.dstPixel.cls) == kClassRgb;
}
// Covers both channel orders; the table separates them with IsRedFirst24 on the destination.
bool YuvTo888(C c) {
  return c.convClass == ConvClass::kYuvToRgb && c.srcLayout.planar && IsPlanarYuv(c.srcPixel.cls) &&
         Bits(c, false, 24) && Is888(c, false);
}
bool Copy888(C c) {
  return c.convClass == ConvClass::kRgbToRgb && Bits(c, true, 24) && Bits(c, false, 24) &&
         Is888(c, true) && Is888(c, false);
}
// The conversion class is not tested: a planar YUV destination with a 24-bit RGB source already
// settles the direction.
bool From888ToYuv(C c) {
  return IsPlanarYuv(c.dstPixel.cls) && Bits(c, true, 24) && Is888(c, true);
}
bool RedFirstPair(C c) { return IsRedFirst24(c, true) && IsRedFirst24(c, false); }
// False for 1:1 copies, which therefore pass the nearest rows and need a row of their own.
bool Nearest(C c) { return Resampled(c) && !c.bilinear; }

// Every row that has a kernel names WalkWithTone, so the order decides only the reported case and
// which requests are refused, not how pixels are computed. After the null row for red-first pairs,
// the copy rows deal with the other order alone. Level 3 nearest copies are then sorted by turn
// with mirror tested first, so swap with mirror is listed under mirror, and swap with flip must
// come before swap alone.
constexpr KernelRow kRows[] = {
    {"no 24-bit side", [](C c) { return c.srcLayout.bits != 24 && c.dstLayout.bits != 24; },
     nullptr},
    {"YUV2RGBFast_NORESAMPLE_B8G8R8",
     [](C c) { return YuvTo888(c) && IsRedFirst24(c, false) && OneToOne(c); }, WalkWithTone},
    {"YUV2RGBFast_B8G8R8_Nearest",
     [](C c) { return YuvTo888(c) && IsRedFirst24(c, false) && Nearest(c); }, WalkWithTone},
    {"YUV2RGBFast_B8G8R8", [](C c) { return YuvTo888(c) && IsRedFirst24(c, false); }, WalkWithTone},
    {"YUV2RGBFast_NORESAMPLE", [](C c) { return YuvTo888(c) && OneToOne(c); }, WalkWithTone},
    {"YUV2RGBFast_R8G8B8_Nearest", [](C c) { return YuvTo888(c) && Nearest(c); }, WalkWithTone},
    {"YUV2RGBFast", [](C c) { return YuvTo888(c); }, WalkWithTone},
    {"BGR2RGBFast_RGB888_N_RESIZE_4x4",
     [](C c) {
       // The only mixed-order copy that gets a kernel. It has to stay above the null row, which
       // catches the remaining mixes.
       return Copy888(c) && IsRedFirst24(c, true) && !IsRedFirst24(c, false) && Nearest(c) &&
              c.blockLevel == 3;
     },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_4x4",
     [](C c) { return Copy888(c) && RedFirstPair(c) && Nearest(c) && c.blockLevel == 3; },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE", [](C c) { return Copy888(c) && RedFirstPair(c) && Nearest(c); },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_2x2",
     [](C c) { return Copy888(c) && RedFirstPair(c) && c.bilinear && c.blockLevel == 2; },
     WalkWithTone},
    {"red-first pairs otherwise",
     [](C c) { return Copy888(c) && (IsRedFirst24(c, true) || IsRedFirst24(c, false)); }, nullptr},
    {"RGB2RGBFast_NORESAMPLE", [](C c) { return Copy888(c) && OneToOne(c); }, WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_2x2",
     [](C c) { return Copy888(c) && c.bilinear && c.blockLevel == 2; }, WalkWithTone},
    {"RGB2RGBFast", [](C c) { return Copy888(c) && c.bilinear; }, WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE", [](C c) { return Copy888(c) && c.blockLevel != 3; },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_4x4", [](C c) { return Copy888(c) && c.mirror; }, WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_4x4_R270", [](C c) { return Copy888(c) && c.swapXY && c.flip; },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_4x4_SwapXY", [](C c) { return Copy888(c) && c.swapXY; },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_4x4_VERTICAL", [](C c) { return Copy888(c) && c.flip; },
     WalkWithTone},
    {"RGB2RGBFast_RGB888_N_RESIZE_4x4_R0", [](C c) { return Copy888(c); }, WalkWithTone},
    {"red-first to YUV", [](C c) { return From888ToYuv(c) && IsRedFirst24(c, true); }, nullptr},
    {"RGB2YUVFast_NORESAMPLE_NOROTATE_R8G8B8_4x4",
     [](C c) {
       // Only I420 at level 3 is picked out here; other 1:1 requests, turned ones included, go to
       // the next row. Nearest resizing into YUV has no row at all.
       return From888ToYuv(c) && OneToOne(c) && NoOrientation(c) && c.dstPixel.cls == kClassI420 &&
              c.blockLevel == 3;
     },
     WalkWithTone},
    {"RGB2YUVFast_NORESAMPLE", [](C c) { return From888ToYuv(c) && OneToOne(c); }, WalkWithTone},
    {"RGB2YUVFast", [](C c) { return From888ToYuv(c) && c.bilinear; }, WalkWithTone},
    {"RGB2RGBFast_RGB32_TO_RGB24_NORESAMPLE",
     [](C c) {
       // The channel shifts are compared directly, with red at 16 on both sides, so each pixel
       // loses its spare byte and keeps its order. Orientation is not tested, so turned 1:1 copies
       // match as well.
       return c.convClass == ConvClass::kRgbToRgb && Bits(c, true, 32) && Is888(c, true) &&
              c.srcShift[0] == 16 && c.srcShift[1] == 8 && c.srcShift[2] == 0 &&
              Bits(c, false, 24) && Is888(c, false) && c.dstShift[0] == 16 && c.dstShift[1] == 8 &&
              c.dstShift[2] == 0 && OneToOne(c);
     },
     WalkWithTone},
};

}  // namespace

// A request may have 24 bits on either side, since the first row refuses only those with none. The
// 32-bit source row at the end of the table depends on that.
int32_t ANY_ANY_C_FAST_R8G8B8(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kRows, c, r, chosen);
}

}  // namespace portrix::mpp
