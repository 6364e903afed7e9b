// To-YUYV kernels: planar YUV, grey, 24-bit RGB and YUYV into packed YUYV.
//
// Samples of planar and grey sources are moved unchanged (no tone changes on these paths);
// 24-bit sources convert through the RGB-to-YUV table. Each row names the planar, 24-bit and
// grey kernel of one case.
#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

using C = const ConvertContext&;

enum Route { kPlanar, kRgb24, kGrey, kRoutes };

struct ToYuyvRow {
  bool (*when)(C c);
  const char* names[kRoutes];
};

// The 2 x 2 kernels are those whose names say so.
bool IsBlockKernel(const char* name) {
  for (const char* p = name; p[0] != 0; ++p) {
    if (p[0] == '2' && p[1] == 'x' && p[2] == '2') return true;
  }
  return false;
}

int32_t Orientation(C c) { return c.swapXY + 2 * c.mirror + 4 * c.flip; }
bool Level(C c, int32_t l) { return c.blockLevel == l; }
bool Other(C c) { return !Level(c, 2) && !Level(c, 3); }
bool O(C c, int32_t a, int32_t b = -1) { return Orientation(c) == a || Orientation(c) == b; }

constexpr ToYuyvRow kRows[] = {
    {[](C c) { return Resampled(c) && c.bilinear; }, {nullptr, nullptr, nullptr}},
    {[](C c) { return !Resampled(c) && Other(c); },
     {"I420_To_YUYV_NOREAMPLE_ROTATE_Fast", "RGB24_To_YUYV_NOREAMPLE_ROTATE_Fast",
      "Gray_To_YUYV_NOREAMPLE_ROTATE_Fast"}},
    {[](C c) { return Resampled(c) && Other(c); },
     {"I420_To_YUYV_Fast", "RGB24_To_YUYV_Fast", "Gray_To_YUYV_Fast"}},
    {[](C c) { return !Resampled(c) && O(c, 0, 4) && Level(c, 3); },
     {"I420toYUYVFast_NORESAMPLE", "RGB24toYUYVFast_NORESAMPLE", "GraytoYUYVFast_NORESAMPLE"}},
    {[](C c) { return !Resampled(c) && O(c, 0, 4); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2"}},
    {[](C c) { return !Resampled(c) && O(c, 1); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_SXY", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_SXY",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_SXY"}},
    {[](C c) { return !Resampled(c) && O(c, 2); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_MLR", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_MLR",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_MLR"}},
    {[](C c) {
       return !Resampled(c) && O(c, 3, 7) && Level(c, 3) && c.srcLayout.cls == kClassI420;
     },
     {"I420toYUYVFast_NORESAMPLE_90", nullptr, nullptr}},
    {[](C c) { return !Resampled(c) && O(c, 3, 7); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_R90", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_R90",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_R90"}},
    {[](C c) { return !Resampled(c) && O(c, 5); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_R270", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_R270",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_R270"}},
    {[](C c) { return !Resampled(c) && O(c, 6); },
     {"I420_To_YUYV_Fast_NORESAMPLE_2x2_R180", "RGB24_To_YUYV_Fast_NORESAMPLE_2x2_R180",
      "Gray_To_YUYV_Fast_NORESAMPLE_2x2_R180"}},
    {[](C c) { return O(c, 0) && Level(c, 3); },
     {"I420toYUYVFast_RESAMPLE", "RGB24toYUYVFast_RESAMPLE", "GraytoYUYVFast_RESAMPLE"}},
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

// YUYV to YUYV: block level 3 copies only.
constexpr KernelRow kYuyvRows[] = {
    {"YUYVtoYUYVFast_NORESAMPLE", [](C c) { return O(c, 0); }, WalkWithoutTone},
    {"YUYVtoYUYVFast_NORESAMPLE_180", [](C c) { return O(c, 6); }, WalkWithoutTone},
    {"YUYVtoYUYVFast_NORESAMPLE_270", [](C c) { return O(c, 5); }, WalkWithoutTone},
    {"YUYVtoYUYVFast_NORESAMPLE_90", [](C c) { return O(c, 3, 7); }, WalkWithoutTone},
};

}  // namespace

int32_t YUV_YUV_C_FAST(const ConvertContext& c, const MRECT& r, const char** chosen) {
  if (c.dstLayout.cls != kClassYuyv || !c.dstLayout.packed) return kUnsupported;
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
    // The 2 x 2 kernels take a pair's U from its even pixel and its V from its odd one.
    WalkOptions options{.tone = route == kRgb24};
    options.splitPairs = IsBlockKernel(row.names[route]);
    return ANY_ANY_C_SLOW(c, r, options);
  }
  return kUnsupported;
}

}  // namespace portrix::mpp
