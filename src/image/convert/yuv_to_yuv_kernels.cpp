// YUV-to-YUV kernels: copies, quarter turns and resampling between planar, grey, semi-planar
// and YUYV arrangements, without colour arithmetic.
//
// The family declines whenever the handle adjusts tones. The per-pixel kernels write what the
// generic walk writes; the block kernels take each chroma cell from the cell's first pixel, and
// the semi-planar bilinear kernels sample whole source rows.
#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

using C = const ConvertContext&;

// Serves bilinear same-order semi-planar scaling at block levels other than 3. Only the row
// sampling departs from the default walk here; the chroma choice within a cell stays at the
// default, which is why level 3 needs the variant below.
int32_t RowsNotCentred(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.rowsNotCentred = true});
}
// Level 3 counterpart of RowsNotCentred. It also pins chroma to the first column and first row of
// a cell, so a cell over columns 4-5 and rows 6-7 takes the sample belonging to (4, 6). Its table
// row must stand ahead of the one for RowsNotCentred, whose test does not look at the block level.
int32_t RowsNotCentredFirstChroma(C c, const MRECT& r) {
  // Designated initialisers have to follow the declaration order of WalkOptions, so a new option
  // goes in at its declared position rather than at the end.
  return ANY_ANY_C_SLOW(
      c, r, WalkOptions{.firstChromaColumn = true, .firstChromaRow = true, .rowsNotCentred = true});
}
// Fixes the column only and leaves the row choice at the walk's default. The table uses it for
// upright planar copies and for nearest scaling of semi-planar 4:2:2, in both cases at block level
// 3.
int32_t FirstColumnChroma(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.firstChromaColumn = true});
}
// The converse of FirstColumnChroma: the row is fixed and the column left at the default. It
// serves 4:2:2 into I420, where two source chroma rows compete for one destination row.
int32_t FirstRowChroma(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.firstChromaRow = true});
}

// Resampled YUYV: each pixel's slot from its sampled pixel, so the even slot takes U and the
// odd slot V of its sample's group.
int32_t CopyYuyvSlots(C c, const MRECT& r) {
  // U and V of one destination pair may therefore come from different groups: if pixels 0 and 1
  // sample source pixels 0 and 3, U is that of source pair 0-1 and V that of pair 2-3.
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.splitPairs = true});
}

// Turned 4:2:2 semi-planar: U and V of a destination pair from its two source rows.
int32_t SplitPairs(C c, const MRECT& r) {
  // After a turn, neighbouring destination pixels lie on different source rows, and 4:2:2 has
  // chroma on each row, so the two halves of a pair need not come from the same source sample.
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.splitPairs = true});
}
// Mirrored: one four-byte chroma group per 4 x 4 block, its two pairs crossing the block's
// rows, the same group on all four destination rows.
int32_t CrossedGroups(C c, const MRECT& r) {
  // Only the mirror-with-swap quarter turn uses this. The flip-with-swap turn goes through
  // SplitPairs, so the two turns place chroma differently and their kernels cannot be exchanged.
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.chromaBlockColumns = 4, .crossedQuads = true});
}

uint32_t Src(C c) { return c.srcLayout.cls; }
uint32_t Dst(C c) { return c.dstLayout.cls; }
// Compares for equality, not "at least": a row that tests level 2 does not match a context at
// level 3.
bool L(C c, int32_t level) { return c.blockLevel == level; }
bool F(C c) { return c.flip; }
bool S(C c) { return c.swapXY; }
bool M(C c) { return c.mirror; }
// Accepts either chroma order. Callers that care about the order compare the source and
// destination classes as well.
bool Nv(uint32_t cls) { return cls == kClassSemiPlanar420A || cls == kClassSemiPlanar420B; }
bool PlanarOrGrey(uint32_t cls) { return IsPlanarYuv(cls) || cls == kClassGrey; }
// The two planar classes that Planar422Pair joins with I420 in either direction.
bool Half(uint32_t cls) { return cls == kClassI440 || cls == kClassI422; }
// Speaks of scale only. A turned or flipped conversion can still be a Copy, so rows that need an
// upright picture must test the flags too.
bool Copy(C c) { return OneToOne(c); }
// Flag combination, as mirror, flip, swap.
bool Flags(C c, bool m, bool f, bool s) { return M(c) == m && F(c) == f && S(c) == s; }

// Exactly one side must be I420. I422 to I440 is not such a pair, nor is it SamePlanar, so no row
// of the table takes it. Of the pairs that do match, one-to-one copies run with or without a
// vertical flip; mirrored, swapped or scaled ones meet the declining row.
bool Planar422Pair(C c) {
  return (Half(Src(c)) && Dst(c) == kClassI420) || (Src(c) == kClassI420 && Half(Dst(c)));
}
// Needs identical classes, not merely two planar ones. Once the declining row for turned or scaled
// cases has passed, only upright one-to-one copies remain, and I440 at level 3 still goes to the
// last of the three rows.
bool SamePlanar(C c) { return IsPlanarYuv(Src(c)) && Src(c) == Dst(c); }
bool SameNv(C c) { return Nv(Src(c)) && Src(c) == Dst(c); }
// With SameNv this splits the semi-planar 4:2:0 pairs into two disjoint groups, so the order of
// those two groups in the table does not matter. The order inside each group does.
bool OtherNv(C c) { return Nv(Src(c)) && Nv(Dst(c)) && Src(c) != Dst(c); }
bool ToNv(C c) { return PlanarOrGrey(Src(c)) && Nv(Dst(c)); }
bool To422Semi(C c) { return PlanarOrGrey(Src(c)) && Dst(c) == kClassSemiPlanar422A; }
// Looks at the source alone; each row that uses it directly adds its own destination test.
bool Semi422(C c) { return Src(c) == kClassSemiPlanar422A; }
bool Same422(C c) { return Semi422(c) && Dst(c) == kClassSemiPlanar422A; }

// Rows are written to be searched from the top, with the first match deciding, and a null kernel
// declines the case. Specific rows therefore precede general ones, and many tests lean on what
// earlier rows removed: below the first two, yuvAdjust is zero and the conversion is YUV to YUV.
// Moving a declining row down would let a broader row, such as a bare SameNv or OtherNv test,
// accept cases it was not meant for.
constexpr KernelRow kRows[] = {
    {"tone changes", [](C c) { return c.yuvAdjust != 0; }, nullptr},
    {"not YUV to YUV", [](C c) { return c.convClass != ConvClass::kYuvToYuv; }, nullptr},
    // Planar 4:2:2 and 4:2:0.
    {"I422_TO_I420_NORESAMPLE_4x4",
     [](C c) { return Planar422Pair(c) && Copy(c) && !M(c) && !S(c); }, WalkWithTone},
    {"other 4:2:2 and 4:2:0 pairs", Planar422Pair, nullptr},
    // Same planar class.
    {"turned planar copies",
     [](C c) { return SamePlanar(c) && (!Copy(c) || M(c) || S(c) || F(c)); }, nullptr},
    {"YUV_TO_YUV_NORESAMPLE_NO_4x4",
     [](C c) { return SamePlanar(c) && L(c, 3) && (Src(c) == kClassI420 || Src(c) == kClassI422); },
     FirstColumnChroma},
    {"YUV_TO_YUV_NORESAMPLE_NO_1x1", SamePlanar, YUV_To_YUV_NOREAMPLE_ROTATE_Fast},
    // V-first semi-planar into I420.
    {"NV21VtoI420Fast_NORESAMPLE_R270_4x4",
     [](C c) {
       // Mirror is not tested, so flip with swap matches whatever its value. Levels other than 3
       // and 2 pass this row and the next and are declined as turned.
       return Src(c) == kClassSemiPlanar420A && Dst(c) == kClassI420 && Copy(c) && F(c) && S(c) &&
              L(c, 3);
     },
     WalkFirstChroma},
    {"NV21VtoI420Fast_NORESAMPLE_R270_2x2",
     [](C c) {
       return Src(c) == kClassSemiPlanar420A && Dst(c) == kClassI420 && Copy(c) && F(c) && S(c) &&
              L(c, 2);
     },
     WalkFirstChroma},
    {"NV21toI420Fast_NORESAMPLE_R0_4x4",
     [](C c) {
       // Must stay above the nearest-resampling row for level 3, which would also match an upright
       // copy but would take chroma by WalkFirstChroma instead.
       return Src(c) == kClassSemiPlanar420A && Dst(c) == kClassI420 && Copy(c) &&
              Flags(c, false, false, false) && L(c, 3);
     },
     WalkWithTone},
    {"turned or bilinear 0x70000002",
     [](C c) {
       // Clears away bilinear and turned cases, so the two rows after it need only the block
       // level: nearest scaling at level 3 takes first-pixel chroma, and at level 2, for example,
       // it falls to the plain walk.
       return Src(c) == kClassSemiPlanar420A && Dst(c) == kClassI420 &&
              (c.bilinear || F(c) || S(c) || M(c));
     },
     nullptr},
    {"NV21toI420Fast_Nearest_RESAMPLE_R0_4x4",
     [](C c) { return Src(c) == kClassSemiPlanar420A && Dst(c) == kClassI420 && L(c, 3); },
     WalkFirstChroma},
    {"NV21toI420Fast_Nearest_RESAMPLE_R0_1x1",
     [](C c) { return Src(c) == kClassSemiPlanar420A && Dst(c) == kClassI420; }, WalkWithTone},
    // YUYV into I420.
    {"YUYVtoI420Fast_NORESAMPLE_R0_4x4",
     [](C c) {
       return Src(c) == kClassYuyv && Dst(c) == kClassI420 && Copy(c) &&
              Flags(c, false, false, false) && L(c, 3);
     },
     WalkWithTone},
    {"other YUYV to I420", [](C c) { return Src(c) == kClassYuyv && Dst(c) == kClassI420; },
     nullptr},
    // U-first semi-planar into I420.
    {"resampled or turned 0x70000003",
     [](C c) {
       // Leaves upright one-to-one copies only, so both rows below serve copies, whatever their
       // names say, and differ just in block level.
       return Src(c) == kClassSemiPlanar420B && Dst(c) == kClassI420 &&
              (!Copy(c) || F(c) || S(c) || M(c));
     },
     nullptr},
    {"NV21toI420Fast_NORESAMPLE_R0_4x4",
     [](C c) { return Src(c) == kClassSemiPlanar420B && Dst(c) == kClassI420 && L(c, 3); },
     WalkWithTone},
    {"NV21toI420Fast_Nearest_RESAMPLE_R0_1x1",
     [](C c) { return Src(c) == kClassSemiPlanar420B && Dst(c) == kClassI420; }, WalkWithTone},
    // Same semi-planar class.
    {"NV21toNV21Fast_NORESAMPLE_R270_4x4",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, false, true, true) && L(c, 3); },
     WalkFirstChroma},
    {"NV12_TO_NV12_NORESAMPLE_Rotate",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, false, true, true); }, WalkWithTone},
    {"NV21toNV21Fast_NORESAMPLE_R180_4x4",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, true, true, false) && L(c, 3); },
     WalkFirstChroma},
    {"NV21toNV21Fast_NORESAMPLE_V_Flip_4x4",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, false, true, false) && L(c, 3); },
     WalkFirstChroma},
    {"NV12_TO_NV12_NORESAMPLE_Rotate180",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, true, true, false); }, WalkWithTone},
    {"NV21toNV21Fast_NORESAMPLE_H_Flip_4x4",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, true, false, false) && L(c, 3); },
     WalkFirstChroma},
    {"NV21toNV21Fast_NORESAMPLE_R90_4x4",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, true, false, true) && L(c, 3); },
     WalkFirstChroma},
    {"NV12_TO_NV12_NORESAMPLE_Rotate",
     [](C c) { return SameNv(c) && Copy(c) && Flags(c, true, false, true); }, WalkWithTone},
    {"other semi-planar copies", [](C c) { return SameNv(c) && Copy(c); }, nullptr},
    {"turned semi-planar resampling", [](C c) { return SameNv(c) && (F(c) || S(c) || M(c)); },
     nullptr},
    {"NV21_To_NV21_REAMPLE_NOROTATE_BILINEAR_Fast_2x2",
     [](C c) { return SameNv(c) && c.bilinear && L(c, 3); }, RowsNotCentredFirstChroma},
    {"NV21_To_NV21_REAMPLE_NOROTATE_BILINEAR_Fast", [](C c) { return SameNv(c) && c.bilinear; },
     RowsNotCentred},
    {"NV21toNV21Fast_N_RESAMPLE_R0_4x4", [](C c) { return SameNv(c) && L(c, 3); }, WalkFirstChroma},
    {"other semi-planar resampling", SameNv, nullptr},
    // Semi-planar of the other order.
    {"resampled order change", [](C c) { return OtherNv(c) && !Copy(c); }, nullptr},
    {"NV12_TO_NV21_NORESAMPLE_R180_4x4",
     [](C c) { return OtherNv(c) && Flags(c, true, true, false) && L(c, 3); }, WalkFirstChroma},
    {"NV12_TO_NV21_NORESAMPLE_R180", [](C c) { return OtherNv(c) && Flags(c, true, true, false); },
     WalkWithTone},
    {"NV12_TO_NV21_NORESAMPLE_4x4",
     [](C c) { return OtherNv(c) && Flags(c, false, false, false) && L(c, 3); }, WalkFirstChroma},
    {"NV12_TO_NV21_NORESAMPLE", [](C c) { return OtherNv(c) && Flags(c, false, false, false); },
     WalkWithTone},
    {"NV12_TO_NV21_NORESAMPLE_Rotate", OtherNv, WalkWithTone},
    // Planar or grey into semi-planar 4:2:0 and 4:2:2: block level 3 copies only.
    {"resampled or unblocked into semi-planar",
     [](C c) { return (ToNv(c) || To422Semi(c)) && (!Copy(c) || !L(c, 3)); }, nullptr},
    {"YUVtoNV21Fast_NORESAMPLE_R0_4x4",
     [](C c) { return ToNv(c) && Flags(c, false, false, false); }, WalkFirstChroma},
    {"YUVtoNV21Fast_NORESAMPLE_V_Flip_4x4",
     [](C c) { return ToNv(c) && Flags(c, false, true, false); }, WalkFirstChroma},
    {"YUVtoNV21Fast_NORESAMPLE_H_Flip_4x4",
     [](C c) { return ToNv(c) && Flags(c, true, false, false); }, WalkFirstChroma},
    {"YUVtoNV21Fast_NORESAMPLE_R180_4x4",
     [](C c) { return ToNv(c) && Flags(c, true, true, false); }, WalkFirstChroma},
    {"YUVtoNV21Fast_NORESAMPLE_SwapXY_4x4",
     [](C c) { return ToNv(c) && Flags(c, false, false, true); }, WalkFirstChroma},
    {"YUVtoNV21Fast_NORESAMPLE_R90_4x4", [](C c) { return ToNv(c) && Flags(c, true, false, true); },
     WalkFirstChroma},
    {"YUVtoNV21Fast_NORESAMPLE_R270_4x4",
     [](C c) { return ToNv(c) && Flags(c, false, true, true); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_R0_4x4",
     [](C c) { return To422Semi(c) && Flags(c, false, false, false); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_V_Flip_4x4",
     [](C c) { return To422Semi(c) && Flags(c, false, true, false); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_H_Flip_4x4",
     [](C c) { return To422Semi(c) && Flags(c, true, false, false); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_R180_4x4",
     [](C c) { return To422Semi(c) && Flags(c, true, true, false); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_SwapXY_4x4",
     [](C c) { return To422Semi(c) && Flags(c, false, false, true); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_R90_4x4",
     [](C c) { return To422Semi(c) && Flags(c, true, false, true); }, WalkFirstChroma},
    {"YUVtoYUV422Fast_NORESAMPLE_R270_4x4",
     [](C c) { return To422Semi(c) && Flags(c, false, true, true); }, WalkFirstChroma},
    {"turned every way into semi-planar", [](C c) { return ToNv(c) || To422Semi(c); }, nullptr},
    // Semi-planar 4:2:2.
    {"YUV422toI420Fast_NORESAMPLE_R0_4x4",
     [](C c) {
       // Chroma halves vertically here: destination chroma row 3 stands for source rows 6 and 7
       // and takes row 6.
       return Semi422(c) && Dst(c) == kClassI420 && Copy(c) && Flags(c, false, false, false) &&
              L(c, 3);
     },
     FirstRowChroma},
    {"other 4:2:2 to I420", [](C c) { return Semi422(c) && Dst(c) == kClassI420; }, nullptr},
    {"YUV422toYUV422Fast_NORESAMPLE_H_Flip_4x4",
     [](C c) { return Same422(c) && Copy(c) && L(c, 3) && Flags(c, true, false, false); },
     WalkFirstChroma},
    {"YUV422toYUV422Fast_NORESAMPLE_R180_4x4",
     [](C c) { return Same422(c) && Copy(c) && L(c, 3) && Flags(c, true, true, false); },
     WalkFirstChroma},
    {"YUV422toYUV422Fast_NORESAMPLE_V_Flip_4x4",
     [](C c) { return Same422(c) && Copy(c) && L(c, 3) && Flags(c, false, true, false); },
     WalkFirstChroma},
    {"YUV422toYUV422Fast_NORESAMPLE_R90_4x4",
     [](C c) { return Same422(c) && Copy(c) && L(c, 3) && Flags(c, true, false, true); },
     CrossedGroups},
    {"YUV422toYUV422Fast_NORESAMPLE_R270_4x4",
     [](C c) { return Same422(c) && Copy(c) && L(c, 3) && Flags(c, false, true, true); },
     SplitPairs},
    {"YUV422toYUV422Fast_N_RESAMPLE_R0_4x4",
     [](C c) {
       // An upright one-to-one copy fails the !Copy test and matches no other row for this pair.
       return Same422(c) && !Copy(c) && !c.bilinear && Flags(c, false, false, false) && L(c, 3);
     },
     FirstColumnChroma},
    {"YUYVtoYUYVFast_N_RESAMPLE_R0_4x4",
     [](C c) {
       // Complements YUV_YUV_C_FAST, which accepts YUYV to YUYV only one-to-one at level 3; this
       // row takes only scaled, upright, nearest cases at level 2.
       return Src(c) == kClassYuyv && Dst(c) == kClassYuyv && !Copy(c) && !c.bilinear &&
              Flags(c, false, false, false) && L(c, 2);
     },
     CopyYuyvSlots},
};

}  // namespace

// Makes no checks of its own, since the table's opening rows are the guards. The row tests see the
// context but not the rectangle, so splitting a picture into several rectangles cannot change
// which row applies.
int32_t YUV2YUV_Fast(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kRows, c, r, chosen);
}

}  // namespace portrix::mpp
