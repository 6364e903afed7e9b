// Tracing of a spectacle frame in the eye band of an aligned face: the bridge between the
// lenses, eight contour pieces of the two rims, and the Sobel gradient of the band.
//
// The band is 8-bit grey with packed rows (100 x 50 in use: face rows 15 to 64, eyes at (25, 19)
// and (75, 19)). Two direction numberings meet here. Headings of moves and of the sides that
// the contrast measure compares run anticlockwise on the image (Heading). The label map of the
// gradient names the darker side of an edge, clockwise from +x (0 right, 2 below, 4 left,
// 6 above); those codes are plain bytes.
#ifndef PORTRIX_ENGINES_TAGGER_GLASSES_FRAME_H
#define PORTRIX_ENGINES_TAGGER_GLASSES_FRAME_H

#include <stdint.h>

namespace portrix::tagger {

struct FramePoint {
  int32_t x;
  int32_t y;
};
inline constexpr FramePoint kNoPoint{-1, -1};

inline bool operator==(FramePoint a, FramePoint b) { return a.x == b.x && a.y == b.y; }

// Anticlockwise headings, N toward row 0.
enum Heading : int32_t {
  kEast,
  kNorthEast,
  kNorth,
  kNorthWest,
  kWest,
  kSouthWest,
  kSouth,
  kSouthEast
};

// The grey band the search works on.
struct GreyBand {
  const uint8_t* grey;
  int32_t width;
  int32_t height;

  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  uint8_t At(int32_t x, int32_t y) const { return grey[y * width + x]; }
};

// Bands the search takes; larger ones are left alone (its storage is fixed).
constexpr int32_t kMaxBandWidth = 128;
constexpr int32_t kMaxBandHeight = 64;

// The trunc(v + 0.5) of the frame geometry, in double precision.
inline int32_t FrameRound(double v) { return static_cast<int32_t>(v + 0.5); }

// Sides of a 3 x 3 contrast: b the weighted side in the heading, a the opposite one, each a
// quarter of 1-2-1 weighted sums. Neighbours outside the band take the reference grey, the
// band's pixel (24, 19) (clipped into the band).
struct EdgeContrast {
  uint8_t a;
  uint8_t b;
  int32_t Rise() const { return int32_t{b} - a; }
};
EdgeContrast Getdiff(const GreyBand& band, int32_t x, int32_t y, int32_t heading);

// Sum of the greys over columns x0..x1 and rows y0..y1, inclusive; 0 for an empty range.
uint32_t MatSum(const GreyBand& band, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

// The bridge: the dark bar whose rows above and below are brightest against it, starting in
// columns x0..x1. p1 = (its left column, the row above it), p2 = (its right column, the row
// below it); both (0, 0) when no bar scores above 0.
void Findmid(const GreyBand& band, int32_t x0, int32_t x1, FramePoint* p1, FramePoint* p2);

// The lens-side rim edges beside the bridge, on the row below the bar's middle.
void Findmid2(const GreyBand& band, FramePoint p1, FramePoint p2, FramePoint* p3, FramePoint* p4);

// The grey of the band's most populated 32-level bin (the mean of its pixels); when paint is
// set, the two eye rectangles of the band are painted with it. grey must then be writable.
uint8_t GetSkinColor(uint8_t* grey, int32_t width, int32_t height, bool paint);

// Heading code of a displacement: -atan2(dy, dx) in octants, to the nearest, modulo 8.
int32_t MoveCode(int32_t dx, int32_t dy);

// The column zones of a band width.
struct FrameZones {
  int32_t c9, c19, c29, c34, c64, c69, c79, c89;
};
FrameZones MakeFrameZones(int32_t width);

// A list of traced points that bounds another trace; entries of (-1, -1) are empty.
struct PointList {
  const FramePoint* points;
  int32_t count;
};

// 1 when a candidate of inner trace 5 or 6 lies at or above the list's point of its column,
// or one of trace 7 or 8 at or below it; 0 otherwise.
int32_t Outside(int32_t x, int32_t y, const PointList& list, int32_t trace);

// One tracing step from cur, the last move having come from prev. On a strong step next is the
// chosen neighbour and *weak 0; otherwise *weak is 1 and next is left as it was.
void FindNextPoint(const GreyBand& band, const FrameZones& zones, FramePoint cur, FramePoint prev,
                   int32_t trace, bool shallow, const PointList& list, FramePoint* next,
                   uint8_t* weak);

// Darkness weights 2 - (g / 255)^3.2 of the true-edge search, for all 256 greys.
void MakeGrayCoef(float* coef);

// 0 when a non-empty list entry lies within 4 pixels of (x, y) in both axes; 1 otherwise.
int32_t CheckOutside(const PointList& list, int32_t x, int32_t y);

// The jump of a trace past a weak step: the strong edge nearest the horizontal through cur in
// the first accepted column beyond it; (-1, -1) when there is none.
FramePoint FindTrueEdge(const GreyBand& band, const FrameZones& zones, const float* coef,
                        FramePoint cur, int32_t trace, int32_t ref_y, const PointList& list);

// Sets *meet to the lowest-index non-empty entry within one pixel of (x, y) and returns 1; or
// (-1, -1) and 0 when there is none.
int32_t CheckEnd(FramePoint* meet, const FramePoint* list, int32_t n, int32_t x, int32_t y);

// Empties every entry after the first one equal to (x, y).
void CutIndex(FramePoint* list, int32_t n, int32_t x, int32_t y);

// Sobel gradient of the interior pixels: |gx| + |gy| (0 below 10), the darker side's angle in
// Q16 octants and its nearest octant code. The maps are cleared first; borders stay 0.
void FrameGradient(const uint8_t* grey, int32_t width, int32_t height, const uint16_t* atan_table,
                   uint8_t* labels, int32_t* magnitude, int32_t* angle);

// The whole search over a band of width x height (packed): mask gets 128 on every traced point
// and along the bridge's two edges; labels, magnitude and angle the gradient maps; *skin the
// skin grey. grey is painted during the call and restored. atan_table may be null.
void SearchGlassesFrame(uint8_t* mask, uint8_t* labels, int32_t* magnitude, int32_t* angle,
                        uint8_t* grey, int32_t width, int32_t height, uint8_t* skin,
                        const uint16_t* atan_table);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_GLASSES_FRAME_H
