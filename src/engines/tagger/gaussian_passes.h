// The steps of a fixed-point Gaussian smoothing over one extended buffer, for callers that run
// them one by one. For radius r the buffer holds (height + 2r + 1) rows of (width + 2r)
// elements: the horizontal extension puts source row y at buffer row r + 1 + y with r copies of
// its end elements on each side; the horizontal pass writes each result one row up (row r + y,
// column r + x), so it runs in place; the vertical extension copies rows r and r + height - 1
// outward; the vertical pass writes the destination.
#ifndef PORTRIX_ENGINES_TAGGER_GAUSSIAN_PASSES_H
#define PORTRIX_ENGINES_TAGGER_GAUSSIAN_PASSES_H

#include <stddef.h>
#include <stdint.h>

#include "engines/tagger/image_view.h"

namespace portrix::tagger {

// How a pass turns its taps into a sum: Q16 weights of a whole kernel (2r + 1 of them), rounded
// or truncated, or rows of products (row k entry v = v x kernel[k] for v = 0..510), rounded.
struct PassKernel {
  const int32_t* weights;   // whole kernel, or null
  const int32_t* products;  // (r + 1) x 511 products, or null
  bool round;
};

size_t ExtendedBufferElements(int32_t width, int32_t height, int32_t radius);

template <typename T>
void ExtendRows(T* buffer, const T* src, int32_t width, int32_t height, intptr_t stride,
                int32_t radius);
template <typename T>
void HorizontalPass(T* buffer, int32_t width, int32_t height, int32_t radius,
                    const PassKernel& kernel);
template <typename T>
void ExtendColumns(T* buffer, int32_t width, int32_t height, int32_t radius);
template <typename T>
void VerticalPass(const T* buffer, T* dst, int32_t width, int32_t height, intptr_t stride,
                  int32_t radius, const PassKernel& kernel);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_GAUSSIAN_PASSES_H
