// One step of a frame trace, and the jump past a weak step. Every per-trace rule is a row of
// one table; the left and right halves are close to mirrors, but not exactly.
#include <math.h>

#include "engines/tagger/glasses_frame.h"

namespace portrix::tagger {
namespace {

constexpr int32_t kStepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kStepY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

constexpr uint8_t Set(int32_t a, int32_t b, int32_t c) {
  return static_cast<uint8_t>((1 << a) | (1 << b) | (1 << c));
}
constexpr uint8_t Set(int32_t a) { return static_cast<uint8_t>(1 << a); }

// Column zone boundaries, by name.
enum Zone : uint8_t { kC9, kC19, kC29, kC34, kC64, kC69, kC79, kC89 };

int32_t ZoneColumn(const FrameZones& z, Zone zone) {
  const int32_t columns[8] = {z.c9, z.c19, z.c29, z.c34, z.c64, z.c69, z.c79, z.c89};
  return columns[zone];
}

// Rows scanned by the true-edge search: first and last, each from a fixed row or the
// reference row (first) and from the reference row or the band height (last), plus an offset.
struct RowRange {
  bool first_from_reference;
  int8_t first;
  bool last_from_reference;
  int8_t last;
};

struct TraceRule {
  bool leftward;
  bool upper;    // an upper contour piece: rising is ruled out at the temple, falling at the nose
  bool bounded;  // inner traces stay inside the outer trace of their quarter
  // Sides that may be the brighter one (masks of headings).
  uint8_t never, nasal, temple;
  // True-edge search: sides measured by the scanned column's zone (below lo, lo..hi, above hi),
  // its rows, and whether its jumps must stay within 0.5 rad of the horizontal.
  Zone lo, hi;
  uint8_t sides_low, sides_mid, sides_high;
  RowRange rows;
  bool level_jump;
};

// clang-format off
constexpr TraceRule kRules[8] = {
  // left   upper  bound  never         nasal         temple        true-edge zones and sides                              rows                   level
  {true,  true,  false, Set(5, 6, 7), Set(0, 1, 2), Set(2, 3, 4), kC9,  kC9,  Set(2, 3, 4), Set(2), Set(2),       {false, 2, true, -1},  true},   // 1 outer upper left
  {false, true,  false, Set(5, 6, 7), Set(2, 3, 4), Set(0, 1, 2), kC89, kC89, Set(2),       Set(0, 1, 2), Set(0, 1, 2), {false, 2, true, -1},  true},   // 2 outer upper right
  {true,  false, false, Set(1, 2, 3), Set(0, 6, 7), Set(4, 5, 6), kC9,  kC34, Set(4, 5, 6), Set(6), Set(0, 6, 7), {true, 5, false, -3},  false},  // 3 outer lower left
  {false, false, false, Set(1, 2, 3), Set(4, 5, 6), Set(0, 6, 7), kC64, kC89, Set(4, 5, 6), Set(6), Set(0, 6, 7), {true, 5, false, -3},  false},  // 4 outer lower right
  {true,  true,  true,  Set(1, 2, 3), Set(4, 5, 6), Set(0, 6, 7), kC19, kC34, Set(0, 6, 7), Set(6), Set(4, 5, 6), {false, 4, true, 0},   true},   // 5 inner upper left
  {false, true,  true,  Set(1, 2, 3), Set(0, 6, 7), Set(4, 5, 6), kC64, kC79, Set(0, 6, 7), Set(6), Set(4, 5, 6), {false, 4, true, 0},   true},   // 6 inner upper right
  {true,  false, true,  Set(5, 6, 7), Set(2, 3, 4), Set(0, 1, 2), kC19, kC34, Set(0, 1, 2), Set(2), Set(2, 3, 4), {true, 0, false, -6},  false},  // 7 inner lower left
  {false, false, true,  Set(5, 6, 7), Set(0, 1, 2), Set(2, 3, 4), kC64, kC79, Set(0, 1, 2), Set(2), Set(2, 3, 4), {true, 0, false, -6},  false},  // 8 inner lower right
};
// clang-format on

// Candidate neighbours by the last move, in the order that settles ties. Each list is a run
// of headings: anticlockwise from `first` for the left traces (N, NW, W, SW, S), clockwise for
// the right ones (N, NE, E, SE, S).
struct Candidates {
  int8_t first;
  int8_t count;
  Heading At(bool left, int32_t i) const {
    return static_cast<Heading>(left ? first + i : (first - i + 8) % 8);
  }
};

// Rows: traces not shallow (and the inner traces), the upper trace shallow (it no longer
// rises), the lower trace shallow (it no longer falls). Columns: last move N, NW, W, SW, S for
// the left traces; E, NE, N, S, SE for the right ones.
constexpr Candidates kLeftCandidates[3][5] = {
    {{kNorth, 3}, {kNorth, 4}, {kNorth, 5}, {kNorthWest, 4}, {kWest, 3}},
    {{kWest, 1}, {kWest, 2}, {kWest, 3}, {kWest, 3}, {kWest, 3}},
    {{kNorth, 3}, {kNorth, 3}, {kNorth, 3}, {kNorthWest, 2}, {kWest, 1}},
};
constexpr Candidates kRightCandidates[3][5] = {
    {{kNorth, 5}, {kNorth, 4}, {kNorth, 3}, {kEast, 3}, {kNorthEast, 4}},
    {{kEast, 3}, {kEast, 2}, {kEast, 1}, {kEast, 3}, {kEast, 3}},
    {{kNorth, 3}, {kNorth, 3}, {kNorth, 3}, {kEast, 1}, {kNorthEast, 2}},
};

const Candidates* CandidatesFor(int32_t trace, bool shallow, int32_t code) {
  const bool left = kRules[trace - 1].leftward;
  int32_t variant = 0;
  if (shallow && trace <= 4) variant = trace <= 2 ? 1 : 2;
  if (left) {
    if (code < 2 || code > 6) return nullptr;
    return &kLeftCandidates[variant][code - 2];
  }
  constexpr int32_t kRightRow[8] = {0, 1, 2, -1, -1, -1, 3, 4};
  return kRightRow[code] < 0 ? nullptr : &kRightCandidates[variant][kRightRow[code]];
}

bool InNasalZone(const FrameZones& z, bool left, int32_t x) { return left ? x > z.c29 : x < z.c69; }
bool InTempleZone(const FrameZones& z, bool left, int32_t x) { return left ? x < z.c9 : x > z.c89; }

// Largest rise of the contrast over a set of headings.
int32_t Contrast(const GreyBand& band, int32_t x, int32_t y, uint8_t sides) {
  int32_t best = INT32_MIN;
  for (int32_t d = 0; d < 8; ++d) {
    if (!(sides & (1 << d))) continue;
    const int32_t rise = Getdiff(band, x, y, d).Rise();
    if (rise > best) best = rise;
  }
  return best;
}

}  // namespace

int32_t Outside(int32_t x, int32_t y, const PointList& list, int32_t trace) {
  if (trace < 5 || trace > 8) return 0;
  const bool upper = trace <= 6;
  for (int32_t i = 0; i < list.count; ++i) {
    const FramePoint p = list.points[i];
    if (p.x != x) continue;
    if (upper ? p.y >= y : p.y <= y) return 1;
  }
  return 0;
}

void FindNextPoint(const GreyBand& band, const FrameZones& zones, FramePoint cur, FramePoint prev,
                   int32_t trace, bool shallow, const PointList& list, FramePoint* next,
                   uint8_t* weak) {
  if (trace < 1 || trace > 8) return;
  const TraceRule& rule = kRules[trace - 1];
  const int32_t code = MoveCode(cur.x - prev.x, cur.y - prev.y);
  const Candidates* candidates = CandidatesFor(trace, shallow, code);
  if (!candidates) return;
  const int32_t x = cur.x;
  const bool lens_middle = (zones.c9 < x && x < zones.c29) || (zones.c69 < x && x < zones.c89);
  const bool nasal = InNasalZone(zones, rule.leftward, x);
  const bool temple = InTempleZone(zones, rule.leftward, x);
  int32_t best = 0;
  int32_t chosen = -1;
  for (int32_t i = 0; i < candidates->count; ++i) {
    const int32_t heading = candidates->At(rule.leftward, i);
    const int32_t cx = x + kStepX[heading];
    const int32_t cy = cur.y + kStepY[heading];
    if (!band.Inside(cx, cy) || band.At(cx, cy) < 80) continue;
    if (lens_middle && cx == x && (code == kNorth || code == kSouth)) continue;
    if (cy < cur.y && (rule.upper ? temple : nasal)) continue;
    if (cy > cur.y && (rule.upper ? nasal : temple)) continue;
    if (rule.bounded && Outside(cx, cy, list, trace)) continue;
    // The contrast is measured across the move, toward its right-hand side on the image.
    int32_t side = (MoveCode(cx - x, cy - cur.y) + 6) % 8;
    int32_t value = Getdiff(band, cx, cy, side).Rise();
    if (value < 0) {
      value = -value;
      side = (side + 4) % 8;
    }
    const uint8_t bit = static_cast<uint8_t>(1 << side);
    const bool allowed =
        nasal ? (rule.nasal & bit) != 0 : (temple ? (rule.temple & bit) != 0 : !(rule.never & bit));
    if (!allowed) continue;
    if (value > best) {
      best = value;
      chosen = i;
    }
  }
  if (chosen >= 0 && best > 40) {
    const int32_t heading = candidates->At(rule.leftward, chosen);
    *next = {x + kStepX[heading], cur.y + kStepY[heading]};
    *weak = 0;
  } else {
    *weak = 1;
  }
}

void MakeGrayCoef(float* coef) {
  for (int32_t g = 0; g < 256; ++g) {
    coef[g] = static_cast<float>(2.0 - pow(g / 255.0, 3.2));
  }
}

int32_t CheckOutside(const PointList& list, int32_t x, int32_t y) {
  for (int32_t i = 0; i < list.count; ++i) {
    const FramePoint p = list.points[i];
    if (p == kNoPoint) continue;
    const int32_t dx = x - p.x;
    const int32_t dy = y - p.y;
    if (dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4) return 0;
  }
  return 1;
}

FramePoint FindTrueEdge(const GreyBand& band, const FrameZones& zones, const float* coef,
                        FramePoint cur, int32_t trace, int32_t ref_y, const PointList& list) {
  if (trace < 1 || trace > 8) return kNoPoint;
  const TraceRule& rule = kRules[trace - 1];
  const int32_t first_row = (rule.rows.first_from_reference ? ref_y : 0) + rule.rows.first;
  const int32_t last_row = (rule.rows.last_from_reference ? ref_y : band.height) + rule.rows.last;
  const int32_t step = rule.leftward ? -1 : 1;
  const int32_t lo = ZoneColumn(zones, rule.lo);
  const int32_t hi = ZoneColumn(zones, rule.hi);
  constexpr int32_t kSlots = 10;
  for (int32_t c = cur.x + step; c >= 0 && c < band.width; c += step) {
    const int32_t distance = c > cur.x ? c - cur.x : cur.x - c;
    const uint8_t sides = c < lo ? rule.sides_low : (c <= hi ? rule.sides_mid : rule.sides_high);
    float angles[kSlots];
    FramePoint points[kSlots];
    int32_t count = 0;
    for (int32_t r = first_row < 0 ? 0 : first_row; r <= last_row && r < band.height; ++r) {
      const float weighted = static_cast<float>(Contrast(band, c, r, sides)) * coef[band.At(c, r)];
      const int32_t strength = static_cast<int32_t>(static_cast<double>(weighted) + 0.5);
      if (strength <= 115) continue;
      angles[count] = static_cast<float>(
          fabs(atan2(static_cast<double>(r - cur.y), static_cast<double>(distance))));
      points[count] = {c, r};
      if (++count == kSlots) break;
    }
    if (count == 0) continue;
    int32_t chosen = 0;
    float smallest = 4.0f;
    for (int32_t k = 0; k < count; ++k) {
      if (angles[k] < smallest) {
        smallest = angles[k];
        chosen = k;
      }
    }
    if (rule.level_jump && !(smallest < 0.5f)) continue;
    if (rule.bounded && CheckOutside(list, points[chosen].x, points[chosen].y)) continue;
    return points[chosen];
  }
  return kNoPoint;
}

}  // namespace portrix::tagger
