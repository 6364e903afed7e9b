// 16-bit RGB kernels: planar and semi-planar YUV to 5-6-5, 5-6-5 to planar YUV and YUYV, 24-bit
// RGB to 5-6-5, and 5-6-5 copies and resampling.
//
// The kernels follow the generic path's rules with two exceptions that stored results rely
// on: the 24-bit copy into 5-6-5 at 1:1 dithers when asked (the only RGB source that does), and
// nearest sampling into red-low 5-6-5 never dithers. Only true 5-6-5 layouts come here; 5-5-5
// and 4-4-4 are converted through their masks by the generic path.
#include <stddef.h>

#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

using C = const ConvertContext&;

// Only the 1:1 copy from 24-bit RGB names this kernel, and only when dither was requested. Naming
// it in another row would make that row dither an RGB source too.
int32_t RgbDither(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.rgbDither = true});
}
// 2 x 2 blocks sharing the first pixel's chroma; dither runs through each block in order.
int32_t Blocks(C c, const MRECT& r) {
  // Because one chroma sample serves four pixels, the result can differ from WalkWithTone wherever
  // chroma changes inside a block. Swapping the kernels in a row therefore changes pixels, not
  // only speed.
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.blocks = WalkOptions::BlockOrder::kRowsFirst});
}
// Goes down each column of a block before moving to the next. Only the dithered swap-with-flip row
// uses it, since the order of pixels matters when dither runs through the block; the row without
// dither uses Blocks.
int32_t BlocksByColumn(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.blocks = WalkOptions::BlockOrder::kColumnsFirst});
}
// Used for YUYV output at block level 3. Lower levels go to WalkWithTone, so the level decides how
// pixel pairs are handled.
int32_t SplitPairs(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.splitPairs = true});
}
// Turns dither off in the walk even when the request asks for it. Only the nearest row for planar
// YUV into red-low needs that.
int32_t NoDither(C c, const MRECT& r) { return ANY_ANY_C_SLOW(c, r, WalkOptions{.dither = false}); }

// 5-6-5 (red high) into planar YUV at 1:1 without orientation, through direct pointers: luma
// for every pixel, chroma once per cell from its last pixel, as the walk writes them.
int32_t Rgb565ToYuvStraight(C c, const MRECT& r) {
  // Subtracting these offsets from a destination coordinate gives the source one: with destination
  // origin 8 and source origin 2, ox is 6 and column 8 reads column 2.
  const int32_t ox = c.dstOriginX - c.srcOriginX, oy = c.dstOriginY - c.srcOriginY;
  // The factors are used as divisors below, for both chroma planes, so they must not be zero.
  const int32_t sx = c.dstSubXTrue[1], sy = c.dstSubYTrue[1];
  // The bit masks below assume red in the high bits, so red-low sources go to the walk. So do
  // rectangles whose source pixels reach outside the clip, because the loops read without testing
  // each pixel, and chroma cells wider or taller than two.
  if (IsRedLow565(c, true) || r.left - ox < c.srcClip.left || r.right - ox > c.srcClip.right ||
      r.top - oy < c.srcClip.top || r.bottom - oy > c.srcClip.bottom || sx > 2 || sy > 2) {
    return WalkWithTone(c, r);
  }
  // The table pointer is used without a null test, so a context that gets this far must already
  // carry the RGB to YUV table.
  const RgbToYuvTable& t = *c.rgbToYuv;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    // The source pointer starts at the rectangle's first column, two bytes per pixel, and the loop
    // moves it on together with x.
    const uint8_t* src = c.srcLayout.base[0] +
                         static_cast<ptrdiff_t>(y - oy) * c.srcLayout.pitch[0] +
                         static_cast<ptrdiff_t>(r.left - ox) * 2;
    uint8_t* luma = c.dstLayout.base[0] + static_cast<ptrdiff_t>(y) * c.dstLayout.pitch[0] + r.left;
    for (int32_t x = r.left; x < r.right; ++x, src += 2) {
      // Reading two single bytes, low one first, gives the same value on any host and asks no
      // alignment of the source.
      const uint32_t p = src[0] | uint32_t{src[1]} << 8;
      // Each field is moved to the top of an 8-bit value and its low bits stay zero; they are not
      // filled by repeating the high ones. White, 0xFFFF, therefore becomes 248, 252, 248, and the
      // tables are indexed with those values.
      const uint32_t red = (p >> 8) & 0xF8, green = (p >> 3) & 0xFC, blue = (p << 3) & 0xF8;
      *luma++ = static_cast<uint8_t>((t.t[0][red] + t.t[1][green] + t.t[2][blue]) >> 16);
    }
    // The last row of each chroma row (or the rectangle's last) writes the cell's chroma.
    if (y + 1 < r.bottom && (y + 1) / sy == y / sy) continue;
    // With sy at 2, row 2 is skipped and row 3 writes chroma row 1. If the rectangle ends after
    // row 2, that row writes it instead, so a cell cut off by the bottom edge still gets its
    // chroma.
    const uint8_t* row =
        c.srcLayout.base[0] + static_cast<ptrdiff_t>(y - oy) * c.srcLayout.pitch[0];
    // Chroma rows follow the destination coordinate, so cells stay aligned with the image and not
    // with the rectangle's top edge.
    uint8_t* u = c.dstLayout.base[1] + static_cast<ptrdiff_t>(y / sy) * c.dstLayout.pitch[1];
    uint8_t* v = c.dstLayout.base[2] + static_cast<ptrdiff_t>(y / sy) * c.dstLayout.pitch[2];
    // Chroma takes a second pass over the same source row, which leaves the luma loop free of cell
    // tests.
    for (int32_t x = r.left; x < r.right; ++x) {
      // The same rule applied across the row. With columns 0 to 4 and sx at 2, columns 1, 3 and 4
      // write chroma samples 0, 1 and 2, the last from a cell cut off by the right edge.
      if (x + 1 < r.right && (x + 1) / sx == x / sx) continue;
      const uint8_t* q = row + static_cast<ptrdiff_t>(x - ox) * 2;
      const uint32_t p = q[0] | uint32_t{q[1]} << 8;
      const uint32_t red = (p >> 8) & 0xF8, green = (p >> 3) & 0xFC, blue = (p << 3) & 0xF8;
      // Table 5 appears in both sums, for blue in U and for red in V, because those two weights
      // are equal in the usual YUV matrices. A change to that table moves both planes. The value
      // is a single pixel's chroma, not an average over the cell.
      u[x / sx] = static_cast<uint8_t>((t.t[3][red] + t.t[4][green] + t.t[5][blue]) >> 16);
      v[x / sx] = static_cast<uint8_t>((t.t[5][red] + t.t[6][green] + t.t[7][blue]) >> 16);
    }
  }
  return kOk;
}

// The direct loop does not check orientation, so it is checked here. Scale is checked by the one
// row that names this function, through OneToOne.
int32_t Rgb565ToYuv(C c, const MRECT& r) {
  return NoOrientation(c) ? Rgb565ToYuvStraight(c, r) : WalkWithTone(c, r);
}

bool Level(C c, int32_t level) { return c.blockLevel == level; }
// Reads the request's own dither setting, so rows can be chosen on what was asked for.
bool Dither(C c) { return c.param.dither != 0; }
// Needs resampling as well as no interpolation, so a 1:1 copy is not nearest by this test. Rows
// that should take both must leave it out.
bool Nearest(C c) { return Resampled(c) && !c.bilinear; }
bool To565(C c) { return c.dstPixel.cls == kClassRgb && Is565(c, false); }
bool PlanarTo565(C c) {
  return c.convClass == ConvClass::kYuvToRgb && c.srcLayout.planar && IsPlanarYuv(c.srcPixel.cls) &&
         To565(c);
}
// The class is a parameter because the two semi-planar orders have different sets of rows. The
// planar flag is not part of the test.
bool SemiTo565(C c, uint32_t cls) {
  return c.convClass == ConvClass::kYuvToRgb && c.srcPixel.cls == cls && To565(c);
}
bool Copy565(C c) {
  return c.convClass == ConvClass::kRgbToRgb && Is565(c, true) && Is565(c, false);
}
// Looks at the source only; the rows add the destination class themselves.
bool From565(C c) { return c.srcPixel.cls == kClassRgb && Is565(c, true); }
// The Is888 check keeps out 24-bit layouts whose channels have other widths.
bool Rgb24To565(C c) {
  return c.convClass == ConvClass::kRgbToRgb && c.srcLayout.bits == 24 && Is888(c, true) &&
         To565(c);
}
bool RedLowDst(C c) { return IsRedLow565(c, false); }
// Flip is deliberately not covered: an image turned upside down without mirror or swap still
// passes.
bool NoMirrorSwap(C c) { return !c.mirror && !c.swapXY; }

// Order carries meaning: each group goes from narrow to broad, and a null row closes off cases so
// that the rows under it need not test for them again. In the planar group, all red-low targets
// are settled before the red-high rows, which is why those never mention the order. A new row has
// to go above the first broader one that would also match.
constexpr KernelRow kRows[] = {
    {"no 16-bit side", [](C c) { return c.srcLayout.bits != 16 && c.dstLayout.bits != 16; },
     nullptr},
    // Planar YUV to red-low.
    {"red-low 4x4 with dither",
     [](C c) { return PlanarTo565(c) && RedLowDst(c) && OneToOne(c) && Level(c, 3) && Dither(c); },
     nullptr},
    {"YUV2RGBFast_NORESAMPLE_B5G6R5_4x4",
     [](C c) { return PlanarTo565(c) && RedLowDst(c) && OneToOne(c) && Level(c, 3); }, Blocks},
    {"YUV2RGBFast_NORESAMPLE_B5G6R5",
     [](C c) { return PlanarTo565(c) && RedLowDst(c) && OneToOne(c); }, WalkWithTone},
    {"YUV2RGBFast_B5G6R5_Nearest", [](C c) { return PlanarTo565(c) && RedLowDst(c) && Nearest(c); },
     NoDither},
    {"YUV2RGBFast_B5G6R5", [](C c) { return PlanarTo565(c) && RedLowDst(c); }, WalkWithTone},
    // Planar YUV to red-high.
    {"YUV2RGBFast_NORESAMPLE_R5G6B5_4x4_Dither",
     [](C c) { return PlanarTo565(c) && OneToOne(c) && Level(c, 3) && Dither(c); }, Blocks},
    {"YUV2RGBFast_NORESAMPLE_R5G6B5_4x4",
     [](C c) { return PlanarTo565(c) && OneToOne(c) && Level(c, 3); }, Blocks},
    {"YUV2RGBFast_NORESAMPLE_R5G6B5", [](C c) { return PlanarTo565(c) && OneToOne(c); },
     WalkWithTone},
    {"YUV2RGBFast_R5G6B5", [](C c) { return PlanarTo565(c) && c.bilinear && Dither(c); },
     WalkWithTone},
    {"YUV2RGBFast_R5G6B5_NODither_2x2",
     [](C c) { return PlanarTo565(c) && c.bilinear && Level(c, 2) && NoOrientation(c); }, Blocks},
    {"YUV2RGBFast_R5G6B5_NODither", [](C c) { return PlanarTo565(c) && c.bilinear; }, WalkWithTone},
    {"nearest with dither", [](C c) { return PlanarTo565(c) && Dither(c); }, nullptr},
    {"YUV2RGBFast_R5G6B5_Nearest_2x2",
     [](C c) { return PlanarTo565(c) && Level(c, 3) && NoOrientation(c); }, Blocks},
    {"YUV2RGBFast_R5G6B5_Nearest", [](C c) { return PlanarTo565(c); }, WalkWithTone},
    // Semi-planar U-first.
    {"0x70000003 to red-low",
     [](C c) { return SemiTo565(c, kClassSemiPlanar420B) && RedLowDst(c); }, nullptr},
    {"NV21_TO_RGBFast_R5G6B5_Nearest_2x2",
     [](C c) {
       // Level 2 alone gets the block kernel here; other levels fall to the next row and sample
       // chroma for each pixel.
       return SemiTo565(c, kClassSemiPlanar420B) && Resampled(c) && NoMirrorSwap(c) && !Dither(c) &&
              !c.bilinear && Level(c, 2);
     },
     Blocks},
    {"NV21_TO_RGBFast_R5G6B5_Nearest",
     [](C c) {
       return SemiTo565(c, kClassSemiPlanar420B) && Resampled(c) && NoMirrorSwap(c) && !Dither(c) &&
              !c.bilinear;
     },
     WalkWithTone},
    {"0x70000003 otherwise",
     [](C c) {
       // Once this null row has removed resampled, mirrored, swapped and dithered requests, the
       // two rows below are left with plain 1:1 copies, possibly flipped.
       return SemiTo565(c, kClassSemiPlanar420B) && (Resampled(c) || !NoMirrorSwap(c) || Dither(c));
     },
     nullptr},
    {"NV21_TO_RGBFast_R5G6B5_NoResample_2x2",
     [](C c) { return SemiTo565(c, kClassSemiPlanar420B) && Level(c, 2); }, Blocks},
    {"NV21_TO_RGBFast_R5G6B5_NoResample", [](C c) { return SemiTo565(c, kClassSemiPlanar420B); },
     WalkWithTone},
    // Semi-planar V-first.
    {"0x70000002 to red-low",
     [](C c) { return SemiTo565(c, kClassSemiPlanar420A) && RedLowDst(c); }, nullptr},
    {"NV21_To_RGB565_NoResample_2x2_Dither",
     [](C c) {
       // Runs the same kernel as the next row, which is thereby left with the requests that do not
       // dither.
       return SemiTo565(c, kClassSemiPlanar420A) && OneToOne(c) && NoMirrorSwap(c) && Level(c, 2) &&
              Dither(c);
     },
     Blocks},
    {"NV21_To_RGB565_NoResample_2x2",
     [](C c) {
       return SemiTo565(c, kClassSemiPlanar420A) && OneToOne(c) && NoMirrorSwap(c) && Level(c, 2);
     },
     Blocks},
    {"NV21_To_RGB565_NoResample_4x4",
     [](C c) {
       // Level 3 is served only without dither. A dithered level 3 request passes every following
       // row and ends at the null row that closes this group.
       return SemiTo565(c, kClassSemiPlanar420A) && OneToOne(c) && NoMirrorSwap(c) && Level(c, 3) &&
              !Dither(c);
     },
     Blocks},
    {"NV21_To_RGB565_NoResample_4x4_R270",
     [](C c) {
       // Swap with flip and no mirror is the one turn this group serves. Level 3 again excludes
       // dither.
       return SemiTo565(c, kClassSemiPlanar420A) && OneToOne(c) && c.swapXY && c.flip &&
              !c.mirror && Level(c, 3) && !Dither(c);
     },
     Blocks},
    {"NV21_To_RGB565_NoResample_2x2_R270_Dither",
     [](C c) {
       // Must precede the next row, which does not test dither and would otherwise take this case
       // with the row-first block order.
       return SemiTo565(c, kClassSemiPlanar420A) && OneToOne(c) && c.swapXY && c.flip &&
              !c.mirror && Level(c, 2) && Dither(c);
     },
     BlocksByColumn},
    {"NV21_To_RGB565_NoResample_2x2_R270",
     [](C c) {
       return SemiTo565(c, kClassSemiPlanar420A) && OneToOne(c) && c.swapXY && c.flip &&
              !c.mirror && Level(c, 2);
     },
     Blocks},
    {"NV21_TO_RGBFast_R5G6B5_Nearest",
     [](C c) {
       // Both steps have to differ from 0x10000. A request with just one step at that value is
       // refused by the null row below.
       return SemiTo565(c, kClassSemiPlanar420A) && c.stepX != 0x10000 && c.stepY != 0x10000 &&
              NoMirrorSwap(c) && !Dither(c) && !c.bilinear;
     },
     WalkWithTone},
    {"0x70000002 otherwise", [](C c) { return SemiTo565(c, kClassSemiPlanar420A); }, nullptr},
    // 5-6-5 to 5-6-5.
    {"one side red-low",
     [](C c) { return Copy565(c) && IsRedLow565(c, true) != IsRedLow565(c, false); }, nullptr},
    {"RGB2RGBFast_NORESAMPLE_R5G6B5_2x2_R90",
     [](C c) {
       // Picks out swap with mirror at levels 2 and 3; the next row takes the other red-high 1:1
       // copies, turned or not, with the same kernel.
       return Copy565(c) && !IsRedLow565(c, true) && OneToOne(c) && c.mirror && c.swapXY &&
              !c.flip && (Level(c, 2) || Level(c, 3));
     },
     WalkWithTone},
    {"RGB2RGBFast_NORESAMPLE_R5G6B5",
     [](C c) { return Copy565(c) && !IsRedLow565(c, true) && OneToOne(c); }, WalkWithTone},
    {"red-low copy", [](C c) { return Copy565(c) && OneToOne(c); }, nullptr},
    {"RGB2RGBFast_R5G6B5_BILINAR_RESIZE_2x2",
     [](C c) { return Copy565(c) && c.bilinear && Level(c, 2); }, WalkWithTone},
    {"RGB2RGBFast_R5G6B5", [](C c) { return Copy565(c) && c.bilinear && !IsRedLow565(c, true); },
     WalkWithTone},
    {"red-low bilinear", [](C c) { return Copy565(c) && c.bilinear; }, nullptr},
    {"RGB2RGBFast_R5G6B5_N_RESIZE_4x4",
     [](C c) { return Copy565(c) && Level(c, 3) && NoOrientation(c); }, WalkWithTone},
    {"RGB2RGBFast_R5G6B5_N_Resize", [](C c) { return Copy565(c); }, WalkWithTone},
    // 5-6-5 to planar YUV and YUYV.
    {"red-low to planar YUV",
     [](C c) { return From565(c) && IsRedLow565(c, true) && IsPlanarYuv(c.dstPixel.cls); },
     nullptr},
    {"RGB2YUVFast_NORESAMPLE_NOROTATE_R5G6B5_4x4",
     [](C c) {
       // Levels 3 and 2 into I420 use the walk. Other levels and other planar classes reach
       // Rgb565ToYuv further down, which tries the direct loop first.
       return From565(c) && c.dstPixel.cls == kClassI420 && OneToOne(c) && NoOrientation(c) &&
              Level(c, 3);
     },
     WalkWithTone},
    {"RGB2YUVFast_NORESAMPLE_NOROTATE_R5G6B5_2x2",
     [](C c) {
       return From565(c) && c.dstPixel.cls == kClassI420 && OneToOne(c) && NoOrientation(c) &&
              Level(c, 2);
     },
     WalkWithTone},
    {"RGB2YUVFast_NORESAMPLE_R5G6B5",
     [](C c) { return From565(c) && IsPlanarYuv(c.dstPixel.cls) && OneToOne(c); }, Rgb565ToYuv},
    {"RGB2YUVFast_R5G6B5",
     [](C c) { return From565(c) && IsPlanarYuv(c.dstPixel.cls) && c.bilinear; }, WalkWithTone},
    {"nearest to planar YUV", [](C c) { return From565(c) && IsPlanarYuv(c.dstPixel.cls); },
     nullptr},
    {"resampled or turned YUYV",
     [](C c) {
       // This null row lets the four YUYV rows below leave out both scale and orientation, so it
       // has to stay above them.
       return From565(c) && c.dstPixel.cls == kClassYuyv && (Resampled(c) || !NoOrientation(c));
     },
     nullptr},
    {"BGR2YUYVFast_NORESAMPLE_NOROTATE_B5G6R5_4x4",
     [](C c) {
       // Red-low sources are handled first, so the last two YUYV rows see only red-high ones.
       return From565(c) && IsRedLow565(c, true) && c.dstPixel.cls == kClassYuyv && Level(c, 3);
     },
     SplitPairs},
    {"BGR2YUYVFast_NORESAMPLE_B5G6R5",
     [](C c) { return From565(c) && IsRedLow565(c, true) && c.dstPixel.cls == kClassYuyv; },
     WalkWithTone},
    {"RGB2YUYVFast_NORESAMPLE_NOROTATE_R5G6B5_4x4",
     [](C c) { return From565(c) && c.dstPixel.cls == kClassYuyv && Level(c, 3); }, SplitPairs},
    {"RGB2YUYVFast_NORESAMPLE_R5G6B5",
     [](C c) { return From565(c) && c.dstPixel.cls == kClassYuyv; }, WalkWithTone},
    // 24-bit to 5-6-5.
    {"24-bit red-first to red-low 1:1",
     [](C c) { return Rgb24To565(c) && IsRedFirst24(c, true) && RedLowDst(c) && OneToOne(c); },
     nullptr},
    {"RGB888Fast_R5G6B5_Resample_BILINEAR_2x2",
     [](C c) {
       // Comparing the two answers accepts red-first into red-low and its opposite, both of which
       // keep the channel order. Crossed orders are not served with interpolation.
       return Rgb24To565(c) && (IsRedFirst24(c, true) == RedLowDst(c)) && c.bilinear && Level(c, 2);
     },
     WalkWithTone},
    {"RGB888Fast_R5G6B5_Resample_4x4",
     [](C c) {
       return Rgb24To565(c) && IsRedFirst24(c, true) && RedLowDst(c) && Nearest(c) && Level(c, 3);
     },
     WalkWithTone},
    {"BGR888Fast_R5G6B5_Resample_4x4",
     [](C c) {
       // The one row that accepts a crossed order, nearest and level 3 only. The null row after it
       // removes every other red-first source or red-low target, so the rest of the table deals
       // with the remaining order alone.
       return Rgb24To565(c) && IsRedFirst24(c, true) && !RedLowDst(c) && Nearest(c) && Level(c, 3);
     },
     WalkWithTone},
    {"other red-first or red-low",
     [](C c) { return Rgb24To565(c) && (IsRedFirst24(c, true) || RedLowDst(c)); }, nullptr},
    {"turned 24-bit 1:1", [](C c) { return Rgb24To565(c) && OneToOne(c) && !NoOrientation(c); },
     nullptr},
    {"RGB888Fast_NORESAMPLE_R5G6B5_Dither",
     [](C c) { return Rgb24To565(c) && OneToOne(c) && Dither(c); }, RgbDither},
    {"RGB888Fast_NORESAMPLE_R5G6B5", [](C c) { return Rgb24To565(c) && OneToOne(c); },
     WalkWithTone},
    {"RGB888Fast_R5G6B5_Resample_BILINEAR_1x1", [](C c) { return Rgb24To565(c) && c.bilinear; },
     WalkWithTone},
    {"RGB888Fast_R5G6B5", [](C c) { return Rgb24To565(c) && NoOrientation(c); }, WalkWithTone},
    {"RGB888Fast_R5G6B5_Resample_4x4", [](C c) { return Rgb24To565(c) && Level(c, 3); },
     WalkWithTone},
    {"RGB888Fast_R5G6B5_Resample", [](C c) { return Rgb24To565(c); }, WalkWithTone},
};

}  // namespace

// Layouts with no 16-bit side meet a null kernel in the first row, so the remaining tests are not
// needed for them.
int32_t ANY_ANY_C_FAST_R5G6B5(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kRows, c, r, chosen);
}

}  // namespace portrix::mpp
