// Where the detector's pyramid walk starts on a working image: the coarsest level, of which
// the search and the trainer's copy of it must agree.
#ifndef PORTRIX_ENGINES_DETECT_PYRAMID_TOP_H
#define PORTRIX_ENGINES_DETECT_PYRAMID_TOP_H

#include <cstdint>

namespace portrix::detect {

struct PyramidTop {
  double factor;   // working pixels per level pixel of the coarsest level
  int32_t levels;  // steps of 1.2 from the finest level to it
};

// For a working image whose smaller side is `smallerSide`: the largest power of 1.2 below
// (smallerSide - 1) / 20, so that the 20-pixel window fits its smaller side, and its
// exponent; {1 / 1.2, 0} when even the finest level holds no more than one window.
inline PyramidTop FindPyramidTop(int32_t smallerSide) {
  const double q = (smallerSide - 1) / 20.0;
  if (q <= 1.0) return {0.8333333333333334, 0};
  double f = 1.0;
  int32_t n = 0;
  do {
    f *= 1.2;
    ++n;
  } while (f < q);
  return {f / 1.2, n};
}

}  // namespace portrix::detect

#endif  // PORTRIX_ENGINES_DETECT_PYRAMID_TOP_H
