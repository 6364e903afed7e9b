// The engine's image operations as C entry points over ImageHeader records: each checks its
// arguments, takes views of the images and hands over.
#include <pthread.h>

#include "engines/tagger/clustering.h"
#include "engines/tagger/gabor_features.h"
#include "engines/tagger/gaussian_passes.h"
#include "engines/tagger/gaussian_smoothing.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/illumination.h"
#include "engines/tagger/tan_triggs.h"
#include "engines/tagger/work_memory.h"
#include "portrix/face_recognition_ops.h"

namespace portrix::tagger {
namespace {

// The depth that kvfr_WienerFilter asks of its two sum images. It is written unsigned and cast
// because the value has the top bit set.
constexpr int32_t kSigned32 = static_cast<int32_t>(0x80000020u);

// A view of a one-channel image of the given depth; false for anything else.
template <typename T>
bool ViewOf(const ImageHeader* image, int32_t depth, PlaneView<T>* view) {
  // An image's step is in bytes while a view's stride is in elements, so the step must divide
  // evenly. A 10-pixel row of int32 needs at least 40 bytes: a step of 42 is refused and 44
  // becomes a stride of 11.
  if (!image || !image->data || image->depth != depth || image->channels != 1 || image->width < 1 ||
      image->height < 1 || image->step < image->width * static_cast<int32_t>(sizeof(T)) ||
      image->step % static_cast<int32_t>(sizeof(T)) != 0) {
    return false;
  }
  *view = {reinterpret_cast<T*>(image->data), image->width, image->height,
           image->step / static_cast<int32_t>(sizeof(T))};
  return true;
}

bool GreyOf(const ImageHeader* image, GreyView* view) { return ViewOf(image, 8, view); }

bool SameSize(const GreyView& a, const GreyView& b) {
  return a.width == b.width && a.height == b.height;
}

// The whole kernel of a fixed tap count.
bool FixedKernel(int32_t taps, int32_t* kernel, int32_t* radius) {
  // The half kernel runs from the outermost weight to the centre one, and the loop mirrors it.
  // With radius 2, half[0] goes to places 0 and 4, half[1] to 1 and 3, and half[2] is written
  // twice to place 2. The caller's array must hold 2 x radius + 1 weights.
  const HalfKernel half = GaussianKernel(taps);
  if (!half.half) return false;
  for (int32_t k = 0; k <= half.radius; ++k) {
    kernel[k] = half.half[k];
    kernel[2 * half.radius - k] = half.half[k];
  }
  *radius = half.radius;
  return true;
}

// One of the fixed 8-bit or 32-bit passes.
template <typename T>
void FixedHorizontal(T* buffer, int32_t width, int32_t height, int32_t taps) {
  // The array has room for 25 weights, the largest tap count these helpers are called with. A tap
  // count without a kernel returns here with the buffer untouched.
  int32_t kernel[25], radius;
  if (!buffer || width < 1 || height < 1 || !FixedKernel(taps, kernel, &radius)) return;
  HorizontalPass(buffer, width, height, radius, PassKernel{kernel, nullptr, true});
}
// Reads the extended buffer and writes the result to dst. The stride is that of dst, in elements.
template <typename T>
void FixedVertical(const T* buffer, T* dst, int32_t width, int32_t height, intptr_t stride,
                   int32_t taps) {
  int32_t kernel[25], radius;
  if (!buffer || !dst || width < 1 || height < 1 || !FixedKernel(taps, kernel, &radius)) return;
  VerticalPass(buffer, dst, width, height, stride, radius, PassKernel{kernel, nullptr, true});
}

// The pixels come from buffer; src only supplies the width and height. One of weights or products
// must be given, otherwise the call returns without doing anything, and no error is reported.
void GreyHorizontalPass(uint8_t* buffer, ImageHeader* src, int32_t r, const PassKernel& kernel) {
  GreyView s;
  if (buffer && (kernel.weights || kernel.products) && r >= 0 && GreyOf(src, &s)) {
    HorizontalPass(buffer, s.width, s.height, r, kernel);
  }
}
// Sizes must match but strides may differ, since only the stride of dst is used for writing.
void GreyVerticalPass(uint8_t* buffer, ImageHeader* src, ImageHeader* dst, int32_t r,
                      const PassKernel& kernel) {
  GreyView s, d;
  if (buffer && (kernel.weights || kernel.products) && r >= 0 && GreyOf(src, &s) &&
      GreyOf(dst, &d) && SameSize(s, d)) {
    VerticalPass<uint8_t>(buffer, d.pixels, s.width, s.height, d.stride, r, kernel);
  }
}
// The buffer must already have been filled by kvfr_GaussFilterFast_Ext_H with the radius of this
// tap count, because the buffer's layout depends on that radius.
void GreyHorizontal(uint8_t* buffer, ImageHeader* src, int32_t taps) {
  int32_t kernel[25], radius;
  if (FixedKernel(taps, kernel, &radius)) {
    GreyHorizontalPass(buffer, src, radius, PassKernel{kernel, nullptr, true});
  }
}
void GreyVertical(uint8_t* buffer, ImageHeader* src, ImageHeader* dst, int32_t taps) {
  int32_t kernel[25], radius;
  if (FixedKernel(taps, kernel, &radius)) {
    GreyVerticalPass(buffer, src, dst, radius, PassKernel{kernel, nullptr, true});
  }
}

// The safe-region searches of the warp's row spans; margin columns on the low side, the
// sampler reaching reach columns past its point.
bool InSafeRegion(int64_t x, int64_t y, int32_t low, int32_t reach, int32_t width, int32_t height) {
  // Coordinates have 15 fraction bits, so 98304 is column 3. For a width of 10 with low 1 and
  // reach 2, columns 1 to 7 pass, which leaves the sampler one column before its point and two
  // after it.
  const int64_t xi = x >> 15;
  const int64_t yi = y >> 15;
  return xi >= low && xi <= width - 1 - reach && yi >= low && yi <= height - 1 - reach;
}

// Here x and y are the source position of column 0, and each column adds a to x and takes b from
// y. Column 0 is never tested. The result is the first column whose point is inside, or last when
// none before it is.
int32_t FindStart(int32_t x, int32_t y, int32_t a, int32_t b, int32_t last, int32_t width,
                  int32_t height, int32_t low, int32_t reach) {
  if (last < 2) return 1;
  for (int32_t i = 1; i < last; ++i) {
    // The step is multiplied in 64 bits, so a large step times a far column does not overflow.
    if (InSafeRegion(x + int64_t{a} * i, y - int64_t{b} * i, low, reach, width, height)) return i;
  }
  return last;
}

// The mirror of FindStart: x and y are the source position of the last column, target_width - 1,
// and the search walks back from the column before it. A straight line crosses a rectangle in one
// unbroken run, so every column between the two results is inside as well and needs no test of its
// own.
int32_t FindEnd(int32_t x, int32_t y, int32_t a, int32_t b, int32_t first, int32_t target_width,
                int32_t width, int32_t height, int32_t low, int32_t reach) {
  if (target_width - 2 < first) return target_width - 2;
  for (int32_t i = target_width - 2; i >= first; --i) {
    // Distance in columns from the right end: for a target width of 10, column 8 is 1 back and
    // column 5 is 4 back.
    const int64_t back = target_width - 1 - i;
    if (InSafeRegion(x - int64_t{a} * back, y + int64_t{b} * back, low, reach, width, height)) {
      return i;
    }
  }
  // One less than first, so that a loop from first up to this column runs zero times.
  return first - 1;
}

// The chain's tables, made by the first call and kept for every later one.
TanTriggsTables g_chainTables;
// Makes concurrent first calls wait until the tables are complete, so no thread goes on with
// half-filled ones.
pthread_once_t g_chainTablesMade = PTHREAD_ONCE_INIT;

}  // namespace
}  // namespace portrix::tagger

using namespace portrix::tagger;

extern "C" {

PORTRIX_API ENGINE_RESULT KFR_RemoveBadArea(MMEM_HANDLE memory, ImageHeader* face,
                                            int32_t* glasses) {
  GreyView view;
  if (!GreyOf(face, &view)) return FD_ERR_INVALID_PARAM;
  return RemoveBadArea(memory, view, glasses, nullptr);
}

PORTRIX_API ENGINE_RESULT KFR_PreprocessingChain_MatlabToC(MMEM_HANDLE memory, ImageHeader* img) {
  GreyView view;
  // The chain takes packed pixels only: an image with padding at the end of its rows is refused,
  // even when everything else about it is valid.
  if (!GreyOf(img, &view) || view.stride != view.width) return FD_ERR_INVALID_PARAM;
  // pthread_once passes its routine no argument, so the lambda captures nothing and reaches the
  // tables as a global.
  pthread_once(&g_chainTablesMade, [] { MakeTanTriggsTables(&g_chainTables); });
  return PreprocessingChain(memory, view, &g_chainTables);
}

PORTRIX_API ENGINE_RESULT KFR_MeanContrNormal(MMEM_HANDLE, ImageHeader* image) {
  GreyView view;
  if (!GreyOf(image, &view)) return FD_ERR_INVALID_PARAM;
  MeanContrNormalFloat(view);
  return FD_OK;
}

// The last two pointers are unnamed and have no effect; src and dst must be one-channel 8-bit
// images of equal size.
PORTRIX_API ENGINE_RESULT kvfr_IllumNormal(MMEM_HANDLE memory, ImageHeader* src, ImageHeader* dst,
                                           const int32_t*, const int32_t*) {
  GreyView s, d;
  if (!GreyOf(src, &s) || !GreyOf(dst, &d) || !SameSize(s, d)) return FD_ERR_INVALID_PARAM;
  return IllumNormal(memory, s, d);
}

PORTRIX_API ENGINE_RESULT kvfr_MeanContrNormal(MMEM_HANDLE, ImageHeader* src, ImageHeader* dst) {
  GreyView s, d;
  if (!GreyOf(src, &s) || !GreyOf(dst, &d) || !SameSize(s, d)) return FD_ERR_INVALID_PARAM;
  MeanContrNormal(s, d);
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT kvfr_WienerFilter(MMEM_HANDLE, ImageHeader* image, ImageHeader* sum,
                                            ImageHeader* sqsum, int32_t* mean_buffer,
                                            int32_t* variance_buffer, int32_t kw, int32_t kh) {
  GreyView view;
  Int32View s, q;
  // Both sum images must be one-channel with the signed 32-bit depth. The window sizes kw and kh
  // are passed on as they come.
  if (!GreyOf(image, &view) || !ViewOf(sum, kSigned32, &s) || !ViewOf(sqsum, kSigned32, &q) ||
      !mean_buffer || !variance_buffer) {
    return FD_ERR_INVALID_PARAM;
  }
  return WienerFilter(view, s, q, mean_buffer, variance_buffer, kw, kh);
}

PORTRIX_API ENGINE_RESULT kvfr_Stretchlim(MMEM_HANDLE, ImageHeader* image, uint32_t* low,
                                          uint32_t* high) {
  GreyView view;
  if (!GreyOf(image, &view) || !low || !high) return FD_ERR_INVALID_PARAM;
  Stretchlim(view, low, high);
  return FD_OK;
}

// The first two range values are unnamed and ignored, so only out_low and out_high affect the
// result.
PORTRIX_API ENGINE_RESULT kvfr_ImageAdjust(MMEM_HANDLE, ImageHeader* src, ImageHeader* dst,
                                           uint32_t, uint32_t, uint32_t out_low,
                                           uint32_t out_high) {
  GreyView s, d;
  if (!GreyOf(src, &s) || !GreyOf(dst, &d) || !SameSize(s, d)) return FD_ERR_INVALID_PARAM;
  return ImageAdjust(s, d, out_low, out_high);
}

PORTRIX_API ENGINE_RESULT kvfr_ExtractGWFeature_4orderSeparate(
    MMEM_HANDLE memory, ImageHeader* face, ImageHeader* border, const int32_t* points,
    int32_t count, uint32_t* responses, int32_t length) {
  // Both images, the point count and the response length must have the exact sizes the Gabor code
  // is built for; nothing is scaled to fit.
  GreyView f, b;
  if (!GreyOf(face, &f) || !GreyOf(border, &b) || !points || !responses || count != kGaborPoints ||
      length != kGaborResponses || f.width != kFaceWidth || f.height != kFaceHeight ||
      b.width != kBorderWidth || b.height != kBorderHeight) {
    return FD_ERR_INVALID_PARAM;
  }
  WorkBuffer<GaborTables> tables(memory, 1);
  WorkBuffer<int32_t> horizontal(memory, kGaborHorizontalLength);
  if (!tables || !horizontal) return FD_ERR_NO_MEMORY;
  // The tables are built anew in work memory on each call, so calls share no state here, at the
  // price of repeating this work for every face.
  MakeGaborTables(tables.get());
  return ExtractGaborFeatures(f, b, points, count, responses, length, *tables.get(),
                              horizontal.get());
}

PORTRIX_API ENGINE_RESULT kvfr_GWFeatureProjection(MMEM_HANDLE memory, const int32_t* mean,
                                                   const int16_t* basis, uint32_t* responses,
                                                   int32_t* work, int16_t* out) {
  if (!mean || !basis || !responses || !work || !out) return FD_ERR_INVALID_PARAM;
  // Three runs of kGaborRegionLength values, the room ProjectRows asks for its high halves, low
  // halves and ones at that row length.
  WorkBuffer<int16_t> halves(memory, 3 * kGaborRegionLength);
  if (!halves) return FD_ERR_NO_MEMORY;
  return GaborProjection(mean, basis, responses, work, halves.get(), out);
}

// Only 19 and 23 taps are accepted. The kernel pointer is unnamed and ignored, as the weights
// follow from the tap count alone.
PORTRIX_API ENGINE_RESULT kvfr_GaussFilterFast(MMEM_HANDLE memory, ImageHeader* src,
                                               ImageHeader* dst, const int32_t*, int32_t taps) {
  GreyView s, d;
  if (!GreyOf(src, &s) || !GreyOf(dst, &d) || !SameSize(s, d) || (taps != 19 && taps != 23)) {
    return FD_ERR_INVALID_PARAM;
  }
  // 9 for 19 taps and 11 for 23: the margin needed on each side so that the kernel stays inside
  // the buffer at the image's edges.
  const int32_t r = taps / 2;
  WorkBuffer<uint8_t> buffer(memory, ExtendedBufferElements(s.width, s.height, r));
  if (!buffer) return FD_ERR_NO_MEMORY;
  // The order matters. Rows are copied with their side margins and filtered inside the buffer,
  // then the top and bottom margins are made from the filtered rows, and the vertical pass writes
  // dst. The pixels of src are read only in this first step, so dst may be the same image.
  kvfr_GaussFilterFast_Ext_H(buffer.get(), src, r);
  GreyHorizontal(buffer.get(), src, taps);
  kvfr_GaussFilterFast_Ext_V(buffer.get(), src, r);
  GreyVertical(buffer.get(), src, dst, taps);
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT kvfr_GaussFilter(MMEM_HANDLE memory, ImageHeader* src, ImageHeader* dst,
                                           const int32_t* kernel, int32_t taps) {
  // The tap count must be odd so that the kernel has a centre weight; 1 is the smallest accepted.
  GreyView s, d;
  if (!GreyOf(src, &s) || !GreyOf(dst, &d) || !SameSize(s, d) || !kernel || taps < 1 ||
      taps % 2 == 0) {
    return FD_ERR_INVALID_PARAM;
  }
  return GaussFilterKernel(memory, s, d, kernel, taps, true);
}

PORTRIX_API ENGINE_RESULT kvfr_GaussFilterFast_Int32(MMEM_HANDLE memory, const int32_t* src,
                                                     int32_t* dst, int32_t width, int32_t height,
                                                     int32_t taps) {
  return GaussFilterFastInt32(memory, src, dst, width, height, taps);
}

// First of the four steps of a separable filter. The same r must be used for all of them, and the
// buffer must have the size ExtendedBufferElements gives for it.
PORTRIX_API void kvfr_GaussFilterFast_Ext_H(uint8_t* buffer, ImageHeader* src, int32_t r) {
  GreyView s;
  if (buffer && GreyOf(src, &s) && r >= 0) {
    ExtendRows<uint8_t>(buffer, s.pixels, s.width, s.height, s.stride, r);
  }
}
// Needs the buffer as Ext_H left it for the 19-tap radius. The result stays in the buffer, ready
// for Ext_V.
PORTRIX_API void kvfr_GaussFilterFast_H_19(uint8_t* buffer, ImageHeader* src) {
  GreyHorizontal(buffer, src, 19);
}
PORTRIX_API void kvfr_GaussFilterFast_H_23(uint8_t* buffer, ImageHeader* src) {
  GreyHorizontal(buffer, src, 23);
}
// Run this after the horizontal pass, so that the margins it adds hold filtered values. It takes
// only the size from src.
PORTRIX_API void kvfr_GaussFilterFast_Ext_V(uint8_t* buffer, ImageHeader* src, int32_t r) {
  GreyView s;
  if (buffer && GreyOf(src, &s) && r >= 0) ExtendColumns(buffer, s.width, s.height, r);
}
// Last step: reads the buffer with all its margins in place and writes the finished pixels to dst.
PORTRIX_API void kvfr_GaussFilterFast_V_19(uint8_t* buffer, ImageHeader* src, ImageHeader* dst) {
  GreyVertical(buffer, src, dst, 19);
}
PORTRIX_API void kvfr_GaussFilterFast_V_23(uint8_t* buffer, ImageHeader* src, ImageHeader* dst) {
  GreyVertical(buffer, src, dst, 23);
}
// The 8-bit passes through products (rounded) and through a whole kernel (truncated).
#define PORTRIX_GREY_PASSES(suffix, table, ...)                                                 \
  PORTRIX_API void kvfr_GaussFilterFast_H##suffix(uint8_t* buffer, ImageHeader* src, int32_t r, \
                                                  const int32_t* table) {                       \
    GreyHorizontalPass(buffer, src, r, PassKernel{__VA_ARGS__});                                \
  }                                                                                             \
  PORTRIX_API void kvfr_GaussFilterFast_V##suffix(                                              \
      uint8_t* buffer, ImageHeader* src, ImageHeader* dst, int32_t r, const int32_t* table) {   \
    GreyVerticalPass(buffer, src, dst, r, PassKernel{__VA_ARGS__});                             \
  }
// The empty suffix gives the plain H and V entry points, whose table goes in as products; the next
// line gives the _New pair, whose table goes in as weights. The other pointer is null in each, so
// a null table leaves both empty and the pass is skipped.
PORTRIX_GREY_PASSES(, products, nullptr, products, true)
PORTRIX_GREY_PASSES(_New, kernel, kernel, nullptr, false)
#undef PORTRIX_GREY_PASSES

PORTRIX_API void kvfr_GaussFilterFast_Ext_H_Int32(int32_t* buffer, const int32_t* src,
                                                  int32_t width, int32_t height, int32_t stride,
                                                  int32_t r) {
  // There is no image header here, so stride counts int32 elements, not bytes.
  if (buffer && src && width > 0 && height > 0 && stride >= width && r >= 0) {
    ExtendRows<int32_t>(buffer, src, width, height, stride, r);
  }
}
// Takes no source and no stride: it works on the buffer that Ext_H_Int32 and the horizontal pass
// have filled.
PORTRIX_API void kvfr_GaussFilterFast_Ext_V_Int32(int32_t* buffer, int32_t width, int32_t height,
                                                  int32_t r) {
  if (buffer && width > 0 && height > 0 && r >= 0) ExtendColumns(buffer, width, height, r);
}
// The fixed 32-bit passes of each tap count.
#define PORTRIX_INT32_PASSES(taps)                                                            \
  PORTRIX_API void kvfr_GaussFilterFast_H_##taps##_Int32(int32_t* buffer, int32_t width,      \
                                                         int32_t height) {                    \
    FixedHorizontal(buffer, width, height, taps);                                             \
  }                                                                                           \
  PORTRIX_API void kvfr_GaussFilterFast_V_##taps##_Int32(const int32_t* buffer, int32_t* dst, \
                                                         int32_t width, int32_t height) {     \
    FixedVertical(buffer, dst, width, height, width, taps);                                   \
  }
// Each line defines one H and one V function. The V ones pass the width as the stride, so dst is
// written packed.
PORTRIX_INT32_PASSES(5)
PORTRIX_INT32_PASSES(7)
PORTRIX_INT32_PASSES(19)
PORTRIX_INT32_PASSES(25)
#undef PORTRIX_INT32_PASSES

// The row-span searches of the cubic sampler (1 column of margin, 2 of reach) and the bilinear
// one (0 and 1).
#define PORTRIX_SPAN_SEARCHES(start, end, low, reach)                                    \
  PORTRIX_API int32_t start(int32_t x, int32_t y, int32_t a, int32_t b, int32_t last,    \
                            int32_t src_width, int32_t src_height) {                     \
    return FindStart(x, y, a, b, last, src_width, src_height, low, reach);               \
  }                                                                                      \
  PORTRIX_API int32_t end(int32_t x, int32_t y, int32_t a, int32_t b, int32_t first,     \
                          int32_t target_width, int32_t src_width, int32_t src_height) { \
    return FindEnd(x, y, a, b, first, target_width, src_width, src_height, low, reach);  \
  }
PORTRIX_SPAN_SEARCHES(CubicFindStartX, CubicFindEndX, 1, 2)
PORTRIX_SPAN_SEARCHES(ftag_FindStartX, ftag_FindEndX, 0, 1)
#undef PORTRIX_SPAN_SEARCHES

PORTRIX_API int32_t GetDataRange(const float* data, float* max, float* min) {
  // The count is fixed at kFacePixels, so data must hold that many floats. It is returned even
  // when a pointer is null and nothing was read.
  constexpr int32_t kValues = kFacePixels;
  if (!data || !max || !min) return kValues;
  // max and min are read before they are written, so the caller must set them first. With *max
  // starting at 0, data that is all negative leaves it at 0. A NaN fails both comparisons and is
  // passed over.
  for (int32_t i = 0; i < kValues; ++i) {
    if (data[i] > *max) *max = data[i];
    if (data[i] < *min) *min = data[i];
  }
  return kValues;
}

// The array is 1-based: elements 1 to n are sorted.
PORTRIX_API ENGINE_RESULT fr_qsort_index_debug(MMEM_HANDLE, int32_t n, float* a, int32_t* idx) {
  // Element 0 is never touched, so both arrays need n + 1 elements. Without idx only the values
  // are sorted.
  if (!a) return FD_ERR_INVALID_PARAM;
  return idx ? fr_qsortf_index(n, a + 1, idx + 1) : fr_qsortf(n, a + 1);
}

}  // extern "C"
