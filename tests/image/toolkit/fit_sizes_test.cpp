// Fit-in, fit-out and zoom sizes.
#include <gtest/gtest.h>

#include <cstdint>

#include "portrix/toolkit.h"

namespace {

TEST(Sizes, FitAndZoom) {
  struct Case {
    int32_t maxW, maxH, w, h;
    bool fitIn;
    int32_t wantW, wantH;
    double scale;
  };
  // A side that would round below one pixel stays at one; the scale is then the fitted side's.
  const Case cases[] = {{100, 100, 400, 200, true, 100, 50, 0.25},
                        {100, 100, 400, 200, false, 200, 100, 0.5},
                        {100, 100, 80, 60, true, 80, 60, 1.0},
                        {100, 100, 5000, 1, true, 100, 1, 0.02},
                        {1, 800, 1, 5000, true, 1, 800, 0.16},
                        {800, 1, 801, 1, true, 800, 1, 800.0 / 801},
                        {100, 100, 0x7FFFFFFF, 3, true, 100, 1, 100.0 / 0x7FFFFFFF}};
  for (const Case& c : cases) {
    int32_t w = c.w, h = c.h;
    double scale = 0;
    (c.fitIn ? MdUtilsCalcFitinSize : MdUtilsCalcFitoutSize)(c.maxW, c.maxH, &w, &h, &scale);
    EXPECT_EQ(w, c.wantW) << c.w;
    EXPECT_EQ(h, c.wantH) << c.w;
    EXPECT_NEAR(scale, c.scale, 1e-9) << c.w;
  }
  int32_t w = 400, h = 200;
  MdUtilsCalcFitinSize(0, 100, &w, &h, nullptr);  // a box below 1 changes nothing
  EXPECT_EQ(w, 400);
  MdUtilsCalcFitoutSize(100, 100, &w, &h, nullptr);
  EXPECT_EQ(h, 100);
  w = h = 100;
  MdUtilsCalcZoomSize(&w, &h, 0.001);
  EXPECT_EQ(w, 1);
  MRECT r = {1, 3, 5, 7};
  MdUtilsCalcZoomRegion(&r, 0.5);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 3);
  EXPECT_EQ(r.bottom, 4);
}

}  // namespace
