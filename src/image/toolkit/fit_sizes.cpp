// Fit-in, fit-out and zoom sizes.
#include <cstdint>

#include "portrix/toolkit.h"

namespace portrix {
namespace {

// The side that meets the box is fitted exactly and the other follows its ratio, at least one
// pixel. The scale is the followed side's new / old, unless that side was held at one pixel: it
// then no longer shows the scaling, and the fitted side's does.
void FitSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h, double* scale, bool fitIn) {
  if (scale) *scale = 1.0;
  if (!w || !h || *w < 1 || *h < 1 || maxW < 1 || maxH < 1) return;  // a box below 1: unchanged
  if (*w <= maxW && *h <= maxH) return;
  const int64_t rw = (int64_t{*w} * 1024) / maxW, rh = (int64_t{*h} * 1024) / maxH;
  const bool useWidth = fitIn ? rh < rw : rw < rh;
  int32_t* fitted = useWidth ? w : h;
  int32_t* follower = useWidth ? h : w;
  const int32_t oldFitted = *fitted, oldFollower = *follower;
  const int64_t ratio = useWidth ? rw : rh;
  *fitted = useWidth ? maxW : maxH;
  const int64_t n = (int64_t{oldFollower} * 1024) / (ratio < 1 ? 1 : ratio);
  *follower = static_cast<int32_t>(n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : n);
  if (scale) {
    *scale = n < 1 ? static_cast<double>(*fitted) / oldFitted
                   : static_cast<double>(*follower) / oldFollower;
  }
}

int32_t Zoom(int32_t v, double zoom) { return static_cast<int32_t>(v * zoom + 0.5); }

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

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

void MdUtilsCalcZoomRegion(MRECT* rect, double zoom) {
  if (!rect) return;
  rect->top = Zoom(rect->top, zoom);
  rect->left = Zoom(rect->left, zoom);
  rect->right = Zoom(rect->right, zoom);
  rect->bottom = Zoom(rect->bottom, zoom);
}

}  // extern "C"
