// To-YUYV kernels: planar YUV, grey, 24-bit RGB and YUYV into packed YUYV.
//
// Samples of planar and grey sources are moved unchanged (tone and range changes are declined);
// 24-bit sources convert through the RGB-to-YUV table. Each row names the planar, 24-bit and
// grey kernel of one case.
#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

using C = const ConvertContext&;

enum Route { kPlanar, kRgb24, kGrey, kRoutes };

// Where a row's kernels take the chroma of a group. The 2 x 2 kernels take U from its first
// pixel and V from its second, each destination row from its own source row.
struct ToYuyvRow {
  bool (*when)(C c);
  const char* names[kRoutes];
  WalkOptions chroma[kRoutes] = {{.splitPairs = true}, {.splitPairs = true}, {.splitPairs = true}};
};

constexpr WalkOptions kLastPixel{};
constexpr ToYuyvRow PerPixel(bool (*when)(C c), const char* planar, const char* rgb,
                             const char* grey) {
  return {when, {planar, rgb, grey}, {kLastPixel, kLastPixel, kLastPixel}};
}

int32_t Orientation(C c) { return c.swapXY + 2 * c.mirror + 4 * c.flip; }
bool Level(C c, int32_t l) { return c.blockLevel == l; }
bool Other(C c) { return !Level(c, 2) && !Level(c, 3); }
bool O(C c, int32_t a, int32_t b = -1) { return Orientation(c) == a || Orientation(c) == b; }

constexpr ToYuyvRow kRows[] = {
    {[](C c) { return Resampled(c) && c.bilinear; }, {nullptr, nullptr, nullptr}},
    PerPixel([](C c) { return !Resampled(c) && Other(c); }, "I420_To_YUYV_NOREAMPLE_ROTATE_Fast",
             "RGB24_To_YUYV_NOREAMPLE_ROTATE_Fast", "Gray_To_YUYV_NOREAMPLE_ROTATE_Fast"),
    PerPixel([](C c) { return Resampled(c) && Other(c); }, "I420_To_YUYV_Fast",
             "RGB24_To_YUYV_Fast", "Gray_To_YUYV_Fast"),
    // Planar: the block's first row takes the first pixel's chroma, its second row the first
    // row's chroma at the second pixel. RGB: each row its first pixel's.
    {[](C c) { return !Resampled(c) && O(c, 0, 4) && Level(c, 3); },
     {"I420toYUYVFast_NORESAMPLE", "RGB24toYUYVFast_NORESAMPLE", "GraytoYUYVFast_NORESAMPLE"},
     {{.chromaFromBlockStart = true, .firstColumnOnBlockStart = true},
      {.firstChromaColumn = true},
      kLastPixel}},
    {[](C c) { return !Resampled(c) && O(c, 0, 4); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2"}},
    {[](C c) { return !Resampled(c) && O(c, 1); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_SXY", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_SXY",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_SXY"}},
    {[](C c) { return !Resampled(c) && O(c, 2); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_MLR", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_MLR",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_MLR"}},
    // One chroma sample per block: at its first source row and column.
    {[](C c) {
       return !Resampled(c) && O(c, 3, 7) && Level(c, 3) && c.srcLayout.cls == kClassI420;
     },
     {"I420toYUYVFast_NORESAMPLE_90", nullptr, nullptr},
     {{.chromaFromBlockStart = true, .chromaBlockColumns = 2}, kLastPixel, kLastPixel}},
    {[](C c) { return !Resampled(c) && O(c, 3, 7); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_R90", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_R90",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_R90"}},
    {[](C c) { return !Resampled(c) && O(c, 5); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_R270", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_R270",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_R270"}},
    {[](C c) { return !Resampled(c) && O(c, 6); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_R180", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_R180",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_R180"}},
    // Both rows from the block's first row: planar U at the first pixel and V at the second,
    // RGB both from the first sample.
    {[](C c) { return O(c, 0) && Level(c, 3); },
     {"I420toYUYVFast_RESAMPLE", "RGB24toYUYVFast_RESAMPLE", "GraytoYUYVFast_RESAMPLE"},
     {{.splitPairs = true, .chromaFromBlockStart = true},
      {.firstChromaColumn = true, .chromaFromBlockStart = true},
      kLastPixel}},
    {[](C c) { return O(c, 0, 4); },
     {"I420_To_YUYV_Fast_2x2", "RGB24_To_YUYV_Fast_2x2", "Gray_To_YUYV_Fast_2x2"}},
    {[](C c) { return O(c, 1); },
     {"I420_To_YUYV_Fast_2x2_SXY", "RGB24_To_YUYV_Fast_2x2_SXY", "Gray_To_YUYV_Fast_2x2_SXY"}},
    {[](C c) { return O(c, 2); },
     {"I420_To_YUYV_Fast_2x2_MLR", "RGB24_To_YUYV_Fast_2x2_MLR", "Gray_To_YUYV_Fast_2x2_MLR"}},
    {[](C c) { return O(c, 3, 7); },
     {"I420_To_YUYV_Fast_2x2_R90", "RGB24_To_YUYV_Fast_2x2_R90", "Gray_To_YUYV_Fast_2x2_R90"}},
    {[](C c) { return O(c, 5); },
     {"I420_To_YUYV_Fast_2x2_R270", "RGB24_To_YUYV_Fast_2x2_R270", "Gray_To_YUYV_Fast_2x2_R270"}},
    {[](C c) { return O(c, 6); },
     {"I420_To_YUYV_Fast_2x2_R180", "RGB24_To_YUYV_Fast_2x2_R180", "Gray_To_YUYV_Fast_2x2_R180"}},
};

// The quarter turns use each of a block's two U and two V samples once: the group from the
// block's first source column takes U from its first pixel's row, that from the second column
// from its second pixel's row.
int32_t TurnYuyvBlocks(C c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r,
                        WalkOptions{.tone = false, .splitPairs = true, .alternatePairs = true});
}

// YUYV to YUYV: block level 3 copies only.
constexpr KernelRow kYuyvRows[] = {
    {"YUYVtoYUYVFast_NORESAMPLE", [](C c) { return O(c, 0); }, WalkWithoutTone},
    {"YUYVtoYUYVFast_NORESAMPLE_180", [](C c) { return O(c, 6); }, WalkWithoutTone},
    {"YUYVtoYUYVFast_NORESAMPLE_270", [](C c) { return O(c, 5); }, TurnYuyvBlocks},
    {"YUYVtoYUYVFast_NORESAMPLE_90", [](C c) { return O(c, 3, 7); }, TurnYuyvBlocks},
};

}  // namespace

int32_t YUV_YUV_C_FAST(const ConvertContext& c, const MRECT& r, const char** chosen) {
  if (c.dstLayout.cls != kClassYuyv || !c.dstLayout.packed) return kUnsupported;
  // YUV sources pass their samples unchanged here; a change of range or tone is the generic
  // path's, through the tone table.
  if (c.convClass == ConvClass::kYuvToYuv && c.yuvAdjust) return kUnsupported;
  const uint32_t src = c.srcLayout.cls;
  if (c.convClass == ConvClass::kYuvToYuv && src == kClassYuyv) {
    if (!OneToOne(c) || c.blockLevel != 3) return kUnsupported;
    return Dispatch(kYuyvRows, c, r, chosen);
  }
  Route route;
  if (c.convClass == ConvClass::kRgbToYuv && src == kClassRgb && c.srcLayout.bits == 24 &&
      Is888(c, true) && !IsRedFirst24(c, true)) {
    route = kRgb24;
  } else if (c.convClass == ConvClass::kYuvToYuv && IsPlanarYuv(src) && c.srcLayout.planar) {
    route = kPlanar;
  } else if (c.convClass == ConvClass::kYuvToYuv && src == kClassGrey) {
    route = kGrey;
  } else {
    return kUnsupported;
  }
  for (const ToYuyvRow& row : kRows) {
    if (!row.when(c)) continue;
    if (row.names[route] == nullptr) return kUnsupported;
    *chosen = row.names[route];
    WalkOptions options = row.chroma[route];
    options.tone = route == kRgb24;
    return ANY_ANY_C_SLOW(c, r, options);
  }
  return kUnsupported;
}

}  // namespace portrix::mpp
