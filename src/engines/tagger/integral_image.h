// Summed-area tables of 8-bit images: (width + 1) x (height + 1) signed 32-bit entries, row
// and column 0 zero, so a rectangle's sum takes four lookups.
#ifndef PORTRIX_ENGINES_TAGGER_INTEGRAL_IMAGE_H
#define PORTRIX_ENGINES_TAGGER_INTEGRAL_IMAGE_H

#include "engines/tagger/image_view.h"
#include "portrix/memory.h"

namespace portrix::tagger {

// Fills sum and, when given, the squared-sum table sqsum. Nothing is done unless every table
// given is one column and one row larger than source.
void fr_kfIntegral(const GreyView& source, const Int32View& sum, const Int32View* sqsum);

// The same, and, when given, the 45-degree table tilted: tilted(X, Y) sums the pixels (x, y)
// with y < Y and |x - X + 1| <= Y - y - 1. Its work row comes from memory; nothing is done
// when it cannot be had.
void fr_kfIntegralEx(MMEM_HANDLE memory, const GreyView& source, const Int32View& sum,
                     const Int32View* sqsum, const Int32View* tilted);

// Sum of source over x0 <= x < x1, y0 <= y < y1.
inline int32_t RectangleSum(const Int32View& sum, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return sum.At(x1, y1) - sum.At(x0, y1) - sum.At(x1, y0) + sum.At(x0, y0);
}

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_INTEGRAL_IMAGE_H
