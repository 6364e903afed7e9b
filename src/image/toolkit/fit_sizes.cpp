// Fit-in, fit-out and zoom sizes.
#include <cstdint>

#include "portrix/toolkit.h"

namespace portrix {
namespace {

void FitSize(int32_t maxW, int32_t maxH, int32_t* w, int32_t* h, double* scale, bool fitIn) {
  if (scale) *scale = 1.0;
  if (!w || !h || *w < 1 || *h < 1 || maxW < 1 || maxH < 1) return;  // a box below 1: unchanged
  if (*w <= maxW && *h <= maxH) return;
  const int64_t rw = (int64_t{*w} * 1024) / maxW, rh = (int64_t{*h} * 1024) / maxH;
  const bool useWidth = fitIn ? rh < rw : rw < rh;
  if (useWidth) {
    const int32_t old = *h;
    *w = maxW;
    const int64_t nh = (int64_t{*h} * 1024) / (rw < 1 ? 1 : rw);
    *h = static_cast<int32_t>(nh < 1 ? 1 : nh > INT32_MAX ? INT32_MAX : nh);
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
