// The frame search: the bridge, eight contour traces outward from it, the outline mask and the
// gradient maps of the band.
#include <string.h>

#include "engines/tagger/glasses_frame.h"
#include "engines/tagger/projection.h"

namespace portrix::tagger {
namespace {

// This is 0.8 of the widest band, rounded in integers, so the s.n entries used for a permitted
// width fit each list.
constexpr int32_t kMaxListLength = (kMaxBandWidth * 8 + 5) / 10;

// The fixed course of each trace.
struct TraceCourse {
  bool leftward;
  bool rising;           // its travel counts upward rows (traces 1, 2)
  // The bounding list must be complete before this trace runs, which is why traces 5 to 8 come
  // after 1 to 4.
  int32_t bound;         // the trace whose list bounds it, or 0
  int32_t partner;       // the trace it may meet, or 0
  int32_t meet_from;     // the first point index at which it may
  double shallow_ratio;  // 0: no shallow rule
};

// Row i describes trace i + 1. Trace 3, for example, runs left and down, may meet trace 1 from
// point 40 on, and turns shallow above a ratio of 2.0.
constexpr TraceCourse kCourses[8] = {
    {true, true, 0, 0, 0, 3.5},    {false, true, 0, 0, 0, 3.5},   {true, false, 0, 1, 40, 2.0},
    {false, false, 0, 2, 40, 2.0}, {true, false, 1, 0, 0, 0.0},   {false, false, 2, 0, 0, 0.0},
    {true, false, 3, 5, 30, 0.0},  {false, false, 4, 6, 30, 0.0},
};

struct SearchState {
  GreyBand band;
  FrameZones zones;
  float coef[256];
  int32_t n;  // entries of each list
  FramePoint lists[8][kMaxListLength];
  // Shared by all traces and overwritten at each CheckEnd call, so a meeting has to be used before
  // the next trace runs.
  FramePoint meet;
};

// Follows one contour from start until it leaves the band, reaches the end column, meets its
// partner or fills its list. The previous point is not stored; it only sets the first heading.
void RunTrace(SearchState& s, int32_t trace, FramePoint start, FramePoint previous, int32_t ref_y) {
  const TraceCourse& course = kCourses[trace - 1];
  FramePoint* list = s.lists[trace - 1];
  const PointList bound =
      course.bound ? PointList{s.lists[course.bound - 1], s.n} : PointList{nullptr, 0};
  const int32_t end_column = course.leftward ? 0 : s.band.width - 1;
  const int32_t w = s.band.width;
  FramePoint cur = start;
  FramePoint prev = previous;
  FramePoint next = cur;
  uint8_t weak = 0;
  int64_t sx = 0;
  int64_t sy = 0;
  bool shallow = false;
  for (int32_t i = 0;;) {
    list[i] = cur;
    FindNextPoint(s.band, s.zones, cur, prev, trace, shallow, bound, &next, &weak);
    // The replacement point may lie several columns ahead, so consecutive list entries need not
    // touch.
    if (weak) next = FindTrueEdge(s.band, s.zones, s.coef, cur, trace, ref_y, bound);
    if (next.y < 0 || next.y >= s.band.height) return;
    if (course.leftward ? next.x < 0 : next.x >= w) return;
    sx += course.leftward ? cur.x - next.x : next.x - cur.x;
    sy += course.rising ? cur.y - next.y : next.y - cur.y;
    // The test waits for a vertical travel above 6% of the width, which also keeps the divisor
    // positive. At width 100, trace 1 with sx 25 and sy 7 has ratio 3.57 and turns shallow; from
    // then on it stays so.
    if (course.shallow_ratio > 0.0 && !shallow && static_cast<double>(sy) > 0.06 * w) {
      shallow = static_cast<float>(static_cast<double>(sx) / static_cast<double>(sy)) >
                static_cast<float>(course.shallow_ratio);
    }
    ++i;
    if (next.x == end_column) {
      if (i < s.n) list[i] = next;
      return;
    }
    if (course.partner && i < s.n && i >= course.meet_from &&
        CheckEnd(&s.meet, s.lists[course.partner - 1], s.n, next.x, next.y)) {
      list[i] = next;
      return;
    }
    // The list is full; going on would write past its last used entry.
    if (i == s.n) return;
    prev = cur;
    cur = next;
  }
}

// Shortens the partner's list, not that of the trace that has just run.
void CutAtMeeting(SearchState& s, int32_t trace) {
  if (s.meet.x != -1) CutIndex(s.lists[trace - 1], s.n, s.meet.x, s.meet.y);
}

}  // namespace

// The scan runs backward without stopping, so of several points within one pixel the earliest in
// the list is reported.
int32_t CheckEnd(FramePoint* meet, const FramePoint* list, int32_t n, int32_t x, int32_t y) {
  *meet = kNoPoint;
  int32_t found = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const FramePoint p = list[i];
    if (p == kNoPoint) continue;
    if (p.x - x >= -1 && p.x - x <= 1 && p.y - y >= -1 && p.y - y <= 1) {
      *meet = p;
      found = 1;
    }
  }
  return found;
}

// The matching point itself is kept and everything after it is cleared. Without a match the list
// is unchanged.
void CutIndex(FramePoint* list, int32_t n, int32_t x, int32_t y) {
  for (int32_t i = 0; i < n; ++i) {
    if (list[i].x != x || list[i].y != y) continue;
    for (int32_t k = i + 1; k < n; ++k) list[k] = kNoPoint;
    return;
  }
}

void FrameGradient(const uint8_t* grey, int32_t width, int32_t height, const uint16_t* atan_table,
                   uint8_t* labels, int32_t* magnitude, int32_t* angle) {
  const size_t pixels = static_cast<size_t>(width) * height;
  // The loops skip the outer ring, which therefore keeps these zeros in all three maps.
  memset(labels, 0, pixels);
  memset(magnitude, 0, pixels * sizeof(int32_t));
  memset(angle, 0, pixels * sizeof(int32_t));
  for (int32_t y = 1; y < height - 1; ++y) {
    for (int32_t x = 1; x < width - 1; ++x) {
      const uint8_t* p = grey + y * width + x;
      const uint8_t* up = p - width;
      const uint8_t* down = p + width;
      const int32_t sx = (up[1] - up[-1]) + 2 * (p[1] - p[-1]) + (down[1] - down[-1]);
      const int32_t sy = (down[-1] - up[-1]) + 2 * (down[0] - up[0]) + (down[1] - up[1]);
      // Division truncates toward zero, so opposite gradients keep equal size: -7 and 7 become -1
      // and 1, where a shift would give -2 and 1.
      const int32_t gx = sx / 4;
      const int32_t gy = sy / 4;
      const int32_t m = (gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy);
      const int32_t a = GradientOctant(gx, gy, atan_table);
      const int32_t at = y * width + x;
      // Weak gradients lose only their magnitude; their angle and label are still stored.
      magnitude[at] = m < 10 ? 0 : m;
      angle[at] = a;
      // Rounds the 16.16 angle to the nearest octant and wraps it: 0x78000, or 7.5, becomes 8 and
      // then 0.
      labels[at] = static_cast<uint8_t>(((a + 0x8000) >> 16) & 7);
    }
  }
}

// A band of unsupported size returns with every output untouched. The mask is only written where a
// point is marked, so its other pixels keep what the caller put there.
void SearchGlassesFrame(uint8_t* mask, uint8_t* labels, int32_t* magnitude, int32_t* angle,
                        uint8_t* grey, int32_t width, int32_t height, uint8_t* skin,
                        const uint16_t* atan_table) {
  if (width < 1 || height < 1 || width > kMaxBandWidth || height > kMaxBandHeight) return;
  SearchState s;
  s.band = {grey, width, height};
  s.zones = MakeFrameZones(width);
  MakeGrayCoef(s.coef);
  s.n = FrameRound(0.8 * width);
  for (auto& list : s.lists) {
    for (int32_t i = 0; i < s.n; ++i) list[i] = kNoPoint;
  }
  s.meet = {0, 0};

  FramePoint p1, p2, p3, p4;
  Findmid(s.band, static_cast<int32_t>(0.43 * width), static_cast<int32_t>(0.52 * width), &p1, &p2);
  // The traces run on the band with its eyes painted over in skin grey; the band is restored
  // from this copy afterwards.
  uint8_t saved[kMaxBandWidth * kMaxBandHeight];
  const size_t pixels = static_cast<size_t>(width) * height;
  // Must precede GetSkinColor, which paints into grey itself.
  memcpy(saved, grey, pixels);
  *skin = GetSkinColor(grey, width, height, true);

  // The previous points set the first headings: 1 starts west, 2 east, 3 and 4 down.
  RunTrace(s, 1, p1, {p1.x + 1, p1.y}, p1.y);
  RunTrace(s, 2, {p2.x, p1.y}, {p2.x - 1, p1.y}, p1.y);
  RunTrace(s, 3, {p1.x, p2.y}, {p1.x, p2.y - 1}, p2.y);
  // Trace 4 may overwrite the meeting, so trace 1 is cut first.
  CutAtMeeting(s, 1);
  RunTrace(s, 4, p2, {p2.x, p2.y - 1}, p2.y);
  CutAtMeeting(s, 2);
  Findmid2(s.band, p1, p2, &p3, &p4);
  // Traces 5 and 6 start upward, 7 and 8 downward, from the points beside the bridge.
  RunTrace(s, 5, p3, {p3.x, p3.y + 1}, p3.y);
  RunTrace(s, 6, p4, {p4.x, p4.y + 1}, p4.y);
  RunTrace(s, 7, p3, {p3.x, p3.y - 1}, p3.y);
  CutAtMeeting(s, 5);
  RunTrace(s, 8, p4, {p4.x, p4.y - 1}, p4.y);
  CutAtMeeting(s, 6);

  for (const auto& list : s.lists) {
    for (int32_t i = 0; i < s.n; ++i) {
      const FramePoint p = list[i];
      if (p.x != -1 && s.band.Inside(p.x, p.y)) mask[p.y * width + p.x] = 128;
    }
  }
  // Joins the starts of the traces by the bridge's upper and lower edge.
  for (int32_t x = p1.x; x <= p2.x; ++x) {
    if (s.band.Inside(x, p1.y)) mask[p1.y * width + x] = 128;
    if (s.band.Inside(x, p2.y)) mask[p2.y * width + x] = 128;
  }
  // Restored before the gradients are taken, so the maps show the real eyes and not the edges of
  // the painted patches.
  memcpy(grey, saved, pixels);
  FrameGradient(grey, width, height, atan_table, labels, magnitude, angle);
}

}  // namespace portrix::tagger
