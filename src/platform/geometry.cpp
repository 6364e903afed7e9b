// Points and rectangles, the fit-in size of a rectangle in another, and the pixel sizes of the
// kit's two format families.
#include <cstdint>
#include <utility>

#include "portrix/kit.h"

namespace portrix {
namespace {

// Rectangles are half-open: left and top belong to them, right and bottom do not, so one with no
// width, no height or reversed edges counts as empty. Fitting, the empty check, intersection and
// union share this test. Calls that set or change a point or rectangle do so in the caller's
// struct and hand back the same pointer, so they can be nested, and a null one passes through. No
// state is kept between calls.
bool IsEmpty(const MRECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// A span of `length` centred in the outer span at `start` of `room`; a span that scaled down to
// nothing still reaches one pixel back, so the rectangle is not empty.
struct Span {
  int64_t start, end;
};
// The shift gives an odd spare pixel to the end side: length 51 in a room of 100 from 0 becomes 24
// to 75. Length 0 there becomes 49 to 50.
Span Centred(int64_t start, int64_t room, int64_t length) {
  const int64_t at = start + ((room - length) >> 1);
  return {length == 0 ? at - 1 : at, at + length};
}

}  // namespace
}  // namespace portrix

using namespace portrix;

// Formats 5 and 6 take two bytes a pixel. Every other value, also an unknown one, gets the 24-bit
// answer, so the result is no check of the format.
MInt32 KDK_GetColorDepth(MInt32 format) { return format == 5 || format == 6 ? 16 : 24; }
MInt32 KDK_GetPixelBytes(MInt32 format) { return format == 5 || format == 6 ? 2 : 3; }

// Centres inner in outer and shrinks it when it does not fit, but never enlarges it. Outer 100 x
// 100 at the origin and inner 400 x 200 give rw = 250 and rh = 500, so the width fills 0 to 100,
// the height becomes 200 * 250 / 1000 = 50 at 25 to 75, and ratio is 250. On an error inner and
// ratio stay as they were.
MSTATUS KDK_GetFitinSize(const MRECT* outer, MRECT* inner, MInt32* ratio) {
  if (outer == nullptr || inner == nullptr || IsEmpty(*outer) || IsEmpty(*inner)) {
    return MERR_INVALID_PARAM;
  }
  // Sizes in 64 bits: a width times 1000 does not fit 32.
  const int64_t W = static_cast<int64_t>(outer->right) - outer->left;
  const int64_t H = static_cast<int64_t>(outer->bottom) - outer->top;
  const int64_t w = static_cast<int64_t>(inner->right) - inner->left;
  const int64_t h = static_cast<int64_t>(inner->bottom) - inner->top;
  // Both sides fit: centred as they are. Otherwise the tighter side fills the outer one and the
  // other shrinks by the same ratio, in thousandths.
  const int64_t rw = W * 1000 / w;
  // Both quotients drop their fraction, so the shrunk side cannot pass the outer one but may come
  // out a pixel short: 300 x 150 into 100 x 100 gives rw = 333 and a height of 49.
  const int64_t rh = H * 1000 / h;
  // Both axes start as the full outer span. When shrinking, only the other axis is replaced, so
  // the filling side meets the outer edges without rounding.
  Span x{outer->left, outer->right}, y{outer->top, outer->bottom};
  int64_t scale = 1000;
  if (w <= W && h <= H) {
    x = Centred(outer->left, W, w);
    y = Centred(outer->top, H, h);
  } else if (rw > rh) {
    x = Centred(outer->left, W, w * rh / 1000);
    scale = rh;
  } else {
    y = Centred(outer->top, H, h * rw / 1000);
    scale = rw;
  }
  *inner = {static_cast<MInt32>(x.start), static_cast<MInt32>(y.start), static_cast<MInt32>(x.end),
            static_cast<MInt32>(y.end)};
  if (ratio != nullptr) *ratio = static_cast<MInt32>(scale);
  return MOK;
}

MPOINT* KDK_PointSet(MPOINT* point, MInt32 x, MInt32 y) {
  if (point != nullptr) *point = {x, y};
  return point;
}

MPOINT* KDK_PointOffset(MPOINT* point, MInt32 dx, MInt32 dy) {
  if (point != nullptr) *point = {point->x + dx, point->y + dy};
  return point;
}

MBool KDK_PointIsEqual(const MPOINT* point, MInt32 x, MInt32 y) {
  return point != nullptr && point->x == x && point->y == y;
}

MRECT* KDK_SetRect(MRECT* rect, MInt32 left, MInt32 top, MInt32 right, MInt32 bottom) {
  if (rect != nullptr) *rect = {left, top, right, bottom};
  return rect;
}

MRECT* KDK_OffsetRect(MRECT* rect, MInt32 dx, MInt32 dy) {
  if (rect != nullptr)
    *rect = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  return rect;
}

MRECT* KDK_InflateRect(MRECT* rect, MInt32 dl, MInt32 dt, MInt32 dr, MInt32 db) {
  if (rect != nullptr)
    *rect = {rect->left - dl, rect->top - dt, rect->right + dr, rect->bottom + db};
  return rect;
}

MRECT* KDK_NormalizeRect(MRECT* rect) {
  if (rect == nullptr) return rect;
  if (rect->left > rect->right) std::swap(rect->left, rect->right);
  if (rect->top > rect->bottom) std::swap(rect->top, rect->bottom);
  return rect;
}

MBool KDK_IsRectEmpty(const MRECT* rect) { return rect == nullptr || IsEmpty(*rect); }

// A null pointer is not a null rectangle here, though KDK_IsRectEmpty counts it as empty.
MBool KDK_IsRectNull(const MRECT* rect) {
  return rect != nullptr && rect->left == 0 && rect->top == 0 && rect->right == 0 &&
         rect->bottom == 0;
}

MRECT* KDK_SetRectEmpty(MRECT* rect) {
  if (rect != nullptr) *rect = {0, 0, 0, 0};
  return rect;
}

MBool KDK_PtInRect(const MRECT* rect, MInt32 x, MInt32 y) {
  return rect != nullptr && rect->left <= x && x < rect->right && rect->top <= y &&
         y < rect->bottom;
}

// Negative for reversed edges; normalize first where a size is needed.
MInt32 KDK_GetRectWidth(const MRECT* rect) {
  return rect != nullptr ? rect->right - rect->left : 0;
}
MInt32 KDK_GetRectHeight(const MRECT* rect) {
  return rect != nullptr ? rect->bottom - rect->top : 0;
}

MPOINT* KDK_GetRectSize(MPOINT* size, const MRECT* rect) {
  if (size != nullptr) *size = {KDK_GetRectWidth(rect), KDK_GetRectHeight(rect)};
  return size;
}

MPOINT* KDK_RectTopLeft(MPOINT* point, const MRECT* rect) {
  if (point != nullptr) *point = rect != nullptr ? MPOINT{rect->left, rect->top} : MPOINT{-1, -1};
  return point;
}

MPOINT* KDK_RectBottomRight(MPOINT* point, const MRECT* rect) {
  if (point != nullptr) {
    *point = rect != nullptr ? MPOINT{rect->right, rect->bottom} : MPOINT{-1, -1};
  }
  return point;
}

// Edges are added in 64 bits because the sum can pass 32 bits although the middle fits:
// 2,000,000,000 and 2,100,000,000.
MPOINT* KDK_RectCenterPoint(MPOINT* point, const MRECT* rect) {
  if (point == nullptr) return point;
  if (rect == nullptr) {
    *point = {-1, -1};
  } else {
    // An arithmetic shift: {-3, -3, 0, 0} has its centre at {-2, -2}.
    *point = {static_cast<MInt32>((static_cast<int64_t>(rect->left) + rect->right) >> 1),
              static_cast<MInt32>((static_cast<int64_t>(rect->top) + rect->bottom) >> 1)};
  }
  return point;
}

// The result is built in a local first, so out may be a or b. Rectangles that only share an edge
// do not intersect: {0, 0, 10, 10} and {10, 0, 20, 10} give all zeros and 0.
MBool KDK_IntersectRect(MRECT* out, const MRECT* a, const MRECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return 0;
  const MRECT r = {a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
                   a->right < b->right ? a->right : b->right,
                   a->bottom < b->bottom ? a->bottom : b->bottom};
  *out = IsEmpty(r) ? MRECT{0, 0, 0, 0} : r;
  return !IsEmpty(r);
}

// The bounding box of both. An empty input still takes part with its edges: {0, 0, 0, 0} and {5,
// 5, 9, 9} give {0, 0, 9, 9}.
MBool KDK_UnionRect(MRECT* out, const MRECT* a, const MRECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return 0;
  const MRECT r = {a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
                   a->right > b->right ? a->right : b->right,
                   a->bottom > b->bottom ? a->bottom : b->bottom};
  *out = IsEmpty(r) ? MRECT{0, 0, 0, 0} : r;
  return !IsEmpty(r);
}

// Two null pointers do not compare equal.
MBool KDK_EqualRect(const MRECT* a, const MRECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top &&
         a->right == b->right && a->bottom == b->bottom;
}
