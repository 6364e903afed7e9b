// The rectangle features that both eye cascades read from an integral image: one or two
// boxes placed at a scale, and the thirteen ways their sums combine. The coarse table's
// types 0 to 10 are kinds 1 to 11 here; kinds 12 and 13 occur only in the fine tables.
#ifndef PORTRIX_ENGINES_EYES_BOX_FEATURE_H
#define PORTRIX_ENGINES_EYES_BOX_FEATURE_H

#include <cstdint>

namespace portrix::eyes {

// A feature's boxes at one scale over an integral image: element offsets from a window's
// corner, widths in columns and heights as rows times the image's stride.
struct PlacedBoxes {
  int32_t at, cols, rows;        // the first box
  int32_t second, cols2, rows2;  // the second box (kinds 6 to 13; kind 7 alone sizes it)
};

// The feature value of `kind` (1 to 13) over the integral image at a window's corner. Box
// sums and their combination wrap in 32 bits, as the tables were fitted to.
inline int32_t BoxFeatureValue(int32_t kind, const int32_t* sum, const PlacedBoxes& b) {
  auto box = [sum](int32_t o, int32_t cols, int32_t rows) {
    return static_cast<uint32_t>(sum[o]) - static_cast<uint32_t>(sum[o + cols]) -
           static_cast<uint32_t>(sum[o + rows]) + static_cast<uint32_t>(sum[o + cols + rows]);
  };
  const int32_t p = b.at, c = b.cols, r = b.rows, q = b.second;
  // n times the box at `one` against the run of n boxes from the first, across or down.
  auto againstRun = [&](int32_t one, uint32_t n, bool across) {
    const int32_t len = static_cast<int32_t>(n);
    return n * box(one, c, r) - (across ? box(p, len * c, r) : box(p, c, len * r));
  };
  uint32_t f;
  switch (kind) {
    case 1:  // left less right
      f = box(p, c, r) - box(p + c, c, r);
      break;
    case 2:  // top less bottom
      f = box(p, c, r) - box(p + r, c, r);
      break;
    case 3:  // three across, the middle weighed against all
      f = againstRun(p + c, 3, true);
      break;
    case 4:  // three down
      f = againstRun(p + r, 3, false);
      break;
    case 5:  // chequer of four
      f = box(p, c, r) - box(p + c, c, r) - box(p + r, c, r) + box(p + c + r, c, r);
      break;
    case 6:  // two boxes of one size anywhere
      f = box(q, c, r) - box(p, c, r);
      break;
    case 7:  // the second box sized on its own (turned)
      f = box(q, b.cols2, b.rows2) - box(p, c, r);
      break;
    case 8:  // the second box against a run of three, four or two, across or down
      f = againstRun(q, 3, true);
      break;
    case 9:
      f = againstRun(q, 3, false);
      break;
    case 10:
      f = againstRun(q, 4, true);
      break;
    case 11:
      f = againstRun(q, 4, false);
      break;
    case 12:
      f = againstRun(q, 2, true);
      break;
    default:
      f = againstRun(q, 2, false);
      break;
  }
  return static_cast<int32_t>(f);
}

}  // namespace portrix::eyes

#endif  // PORTRIX_ENGINES_EYES_BOX_FEATURE_H
