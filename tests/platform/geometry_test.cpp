// Points, rectangles and the fit-in size.
#include <gtest/gtest.h>

#include "portrix/kit.h"

namespace {

// Exact match of all four edges, so a rectangle with swapped or equal edges is not treated as
// equal to a tidied one.
bool Same(const MRECT& a, const MRECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The smaller of the two edge ratios, in thousandths, wins and is capped at 1000, so a small inner
// rectangle is centred but not enlarged. For 1600x1600 in 800x600 the ratios are 500 and 375; 375
// gives 600x600, and the left edge is (800 - 600) / 2 = 100.
TEST(FitIn, KeepsTheAspectAndCentres) {
  struct Case {
    MRECT outer, inner, expected;
    MInt32 ratio;
  };
  const Case cases[] = {
      {{0, 0, 800, 600}, {0, 0, 1600, 1600}, {100, 0, 700, 600}, 375},
      {{0, 0, 800, 600}, {5, 5, 105, 55}, {350, 275, 450, 325}, 1000},
      {{10, 20, 110, 220}, {0, 0, 400, 100}, {10, 107, 110, 132}, 250},
      // Sizes whose product with 1000 passes 32 bits.
      {{0, 0, 2000000000, 1000}, {0, 0, 1, 2000}, {999999999, 0, 1000000000, 1000}, 500},
      // A width that rounds to 0 moves the left edge one to the left.
      {{0, 0, 10, 10}, {0, 0, 1, 100000}, {4, 0, 5, 10}, 0},
  };
  for (const Case& c : cases) {
    // The call writes its result over the inner rectangle, so each case works on a copy.
    MRECT inner = c.inner;
    // No case expects -1, so a ratio that was not written shows up even where 0 is expected.
    MInt32 ratio = -1;
    EXPECT_EQ(KDK_GetFitinSize(&c.outer, &inner, &ratio), MOK);
    EXPECT_TRUE(Same(inner, c.expected))
        << inner.left << " " << inner.top << " " << inner.right << " " << inner.bottom;
    EXPECT_EQ(ratio, c.ratio);
  }
  // Zero width with a real height is enough to be refused, in either role.
  MRECT empty = {0, 0, 0, 10};
  MRECT inner = {0, 0, 1, 1};
  EXPECT_EQ(KDK_GetFitinSize(&empty, &inner, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_GetFitinSize(&inner, &empty, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KDK_GetFitinSize(nullptr, &inner, nullptr), MERR_INVALID_PARAM);
}

TEST(Rectangles, Operations) {
  MRECT r;
  KDK_SetRect(&r, 5, 1, 2, 4);
  KDK_NormalizeRect(&r);
  EXPECT_TRUE(Same(r, {2, 1, 5, 4}));
  KDK_OffsetRect(&r, 1, 2);
  EXPECT_TRUE(Same(r, {3, 3, 6, 6}));
  // The four amounts move left, top, right and bottom outwards: {3,3,6,6} becomes {2,2,8,8}.
  KDK_InflateRect(&r, 1, 1, 2, 2);
  EXPECT_TRUE(Same(r, {2, 2, 8, 8}));
  EXPECT_EQ(KDK_GetRectWidth(&r), 6);
  // Left and top edges belong to the rectangle, right and bottom do not.
  EXPECT_EQ(KDK_PtInRect(&r, 2, 2), 1);
  EXPECT_EQ(KDK_PtInRect(&r, 8, 2), 0);
  EXPECT_EQ(KDK_IsRectEmpty(&r), 0);
  EXPECT_EQ(KDK_IsRectEmpty(nullptr), 1);
  EXPECT_EQ(KDK_IsRectNull(nullptr), 0);

  MPOINT p;
  // The centre lies at -1.5 and must come out as -2, rounded down; plain integer division of -3 by
  // 2 would give -1.
  const MRECT negative = {-3, -3, 0, 0};
  KDK_RectCenterPoint(&p, &negative);
  EXPECT_EQ(p.x, -2);
  EXPECT_EQ(p.y, -2);
  KDK_RectTopLeft(&p, nullptr);
  EXPECT_EQ(p.x, -1);
  KDK_GetRectSize(&p, nullptr);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(KDK_PointIsEqual(KDK_PointOffset(KDK_PointSet(&p, 1, 2), 1, 1), 2, 3), 1);

  const MRECT a = {0, 0, 4, 4}, b = {2, 2, 6, 6}, far = {10, 10, 12, 12};
  MRECT out;
  EXPECT_EQ(KDK_IntersectRect(&out, &a, &b), 1);
  EXPECT_TRUE(Same(out, {2, 2, 4, 4}));
  // The output still holds the previous overlap, so a miss has to overwrite it.
  EXPECT_EQ(KDK_IntersectRect(&out, &a, &far), 0);
  EXPECT_EQ(KDK_IsRectNull(&out), 1);
  EXPECT_EQ(KDK_UnionRect(&out, &a, &far), 1);
  EXPECT_TRUE(Same(out, {0, 0, 12, 12}));

  const MRECT copy = a;
  EXPECT_EQ(KDK_EqualRect(&a, &copy), 1);
  EXPECT_EQ(KDK_EqualRect(&a, &b), 0);
  EXPECT_EQ(KDK_EqualRect(&a, nullptr), 0);
}

}  // namespace
