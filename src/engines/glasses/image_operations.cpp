// Small image operations of the glasses engine: integrals of an image or a rectangle of it,
// a threshold and nearest-neighbour resizes.
#include "engines/base/base_library.h"
#include "engines/base/integral_image.h"
#include "portrix/glasses_detector.h"

namespace portrix::glasses {
namespace {

// Gives the glasses engine its plain pixel work on memory that the caller supplies. The two
// integral functions pass their matrices through View, which checks types and sizes, and then fill
// the tables with RectIntegral or the shared SmallIntegral. The resizes pick nearest source pixels
// with Q10 fixed-point positions, rounded by adding 512 before the shift. The functions keep no
// state between calls, and those without a return value give no sign when they refuse their
// arguments.
constexpr MUInt32 kU8 = 0, kS32 = 3, kS64 = 6;

// Filled by View and valid only once it has returned true; sq is left unset when there are no
// squares.
struct IntegralViews {
  MatHeader src, sum, sq;
  bool hasSquares;
  bool wideSquares;
};

// The checks of both integrals: an 8-bit source, a signed 32-bit sum one row and column
// larger, and a squared sum of the sum's size, signed 32- or 64-bit.
bool View(void* src, void* sum, void* sqsum, IntegralViews* v) {
  // The extra row and column hold the leading zeros of the integral, so a 640 x 480 source needs
  // tables of 641 x 481. Only the low five bits of a type are compared.
  if (!src || !sum) return false;
  if (!base::GetMat(src, &v->src, nullptr) || !base::GetMat(sum, &v->sum, nullptr)) return false;
  v->hasSquares = sqsum != nullptr;
  if (v->hasSquares && !base::GetMat(sqsum, &v->sq, nullptr)) return false;
  if ((v->src.type & 31u) != kU8 || (v->sum.type & 31u) != kS32 || !v->src.data || !v->sum.data ||
      v->sum.rows != v->src.rows + 1 || v->sum.cols != v->src.cols + 1)
    return false;
  v->wideSquares = v->hasSquares && (v->sq.type & 31u) == kS64;
  if (v->hasSquares && (!v->sq.data || v->sq.rows != v->sum.rows || v->sq.cols != v->sum.cols ||
                        ((v->sq.type & 31u) != kS32 && !v->wideSquares)))
    return false;
  return true;
}

// Integral of the inclusive rectangle [x0, x1] x [y0, y1] written at its own positions, the
// rest of both images cleared.
void RectIntegral(IntegralViews& v, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Clearing the tables first gives the rectangle its zero row and column. Squares are cleared by
  // bytes because an entry may take 4 or 8 of them.
  for (int32_t r = 0; r < v.sum.rows; ++r) {
    auto* row = reinterpret_cast<int32_t*>(v.sum.data + r * v.sum.step);
    for (int32_t c = 0; c < v.sum.cols; ++c) row[c] = 0;
    if (v.hasSquares) {
      uint8_t* sq = v.sq.data + r * v.sq.step;
      for (int32_t c = 0; c < v.sq.cols * (v.wideSquares ? 8 : 4); ++c) sq[c] = 0;
    }
  }
  // Entry (x + 1, y + 1) is the total from (x0, y0) to (x, y): the running row plus the entry
  // above. For pixels 1, 2 over 3, 4 the entries are 1, 3 over 4, 10. Entries past x1 + 1 or y1 +
  // 1 stay 0 rather than carrying the total on, so box sums must keep their corners within the
  // rectangle.
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t* src = v.src.data + y * v.src.step;
    const auto* above = reinterpret_cast<const int32_t*>(v.sum.data + y * v.sum.step);
    auto* out = reinterpret_cast<int32_t*>(v.sum.data + (y + 1) * v.sum.step);
    int64_t run = 0, runSq = 0;
    for (int32_t x = x0; x <= x1; ++x) {
      run += src[x];
      runSq += src[x] * src[x];
      out[x + 1] = int32_t((y > y0 ? above[x + 1] : 0) + run);
      if (v.wideSquares) {
        auto* sq = reinterpret_cast<int64_t*>(v.sq.data + (y + 1) * v.sq.step);
        const auto* sqAbove = reinterpret_cast<const int64_t*>(v.sq.data + y * v.sq.step);
        sq[x + 1] = (y > y0 ? sqAbove[x + 1] : 0) + runSq;
      } else if (v.hasSquares) {
        auto* sq = reinterpret_cast<uint32_t*>(v.sq.data + (y + 1) * v.sq.step);
        const auto* sqAbove = reinterpret_cast<const uint32_t*>(v.sq.data + y * v.sq.step);
        // Kept modulo 2^32, which 66052 pixels of 255 already exceed. The difference of four
        // entries is still right for a box whose own total is below 2^32.
        sq[x + 1] = (y > y0 ? sqAbove[x + 1] : 0) + uint32_t(runSq);
      }
    }
  }
}

}  // namespace
}  // namespace portrix::glasses

using namespace portrix;
using namespace portrix::glasses;

extern "C" {

PORTRIX_API void KVGD_kfIntegral(void* src, void* sum, void* sqsum) {
  IntegralViews v;
  if (!View(src, sum, sqsum, &v)) return;
  // SmallIntegral is handed 32-bit squares, so 64-bit ones take the rectangle routine over the
  // whole image.
  if (v.wideSquares) {
    RectIntegral(v, 0, 0, v.src.cols - 1, v.src.rows - 1);
    return;
  }
  // Matrix steps are in bytes and SmallIntegral counts in entries, hence the division by 4.
  SmallIntegral(v.src.data, v.src.step, v.src.cols, v.src.rows,
                reinterpret_cast<int32_t*>(v.sum.data), v.sum.step / 4,
                v.hasSquares ? reinterpret_cast<uint32_t*>(v.sq.data) : nullptr,
                v.hasSquares ? v.sq.step / 4 : 0);
}

PORTRIX_API void KVGD_kfIntegral_RECT(void* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      void* sum, void* sqsum) {
  IntegralViews v;
  if (!View(src, sum, sqsum, &v)) return;
  // A rectangle not inside the source writes nothing.
  if (x0 < 0 || y0 < 0 || x0 > x1 || y0 > y1 || x1 >= v.src.cols || y1 >= v.src.rows) return;
  RectIntegral(v, x0, y0, x1, y1);
}

PORTRIX_API void KVGD_kfThreshold(const ImageHeader* source, ImageHeader* destination,
                                  int32_t threshold, int32_t value) {
  if (!source || !destination || !source->data || !destination->data ||
      destination->width < source->width || destination->height < source->height)
    return;
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* in = source->data + y * source->step;
    uint8_t* out = destination->data + y * destination->step;
    // The shift makes a mask: for thresholds from -1 to 255 it gives -1 when the pixel is above
    // the threshold and 0 otherwise. With threshold 100 and value 255, a pixel of 101 becomes 255
    // and one of 100 becomes 0.
    for (int32_t x = 0; x < source->width; ++x)
      out[x] = uint8_t(((threshold - in[x]) >> 8) & value);
  }
}

PORTRIX_API void kfGDZoomYUV420Y(uint8_t* destination, int32_t source_pitch, int32_t step,
                                 int32_t destination_pitch, const uint8_t* source, int32_t width,
                                 int32_t height) {
  // step is source pixels per destination pixel in Q10: at 1536, columns 0, 1, 2 read 0, 2, 3.
  // Nothing is clipped, so the caller must keep (512 + (width - 1) * step) >> 10 inside the row,
  // and likewise for the height.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source + intptr_t((512 + int64_t(y) * step) >> 10) * source_pitch;
    uint8_t* out = destination + intptr_t(y) * destination_pitch;
    for (int32_t x = 0; x < width; ++x) out[x] = row[(512 + int64_t(x) * step) >> 10];
  }
}

// The clipping keeps the zoom's block to the part of the destination that the source covers,
// up to rounding: for scales above 1 about a centre beyond the source's edge a clipped row or
// column can still fall just outside it, so positions are checked before they are read.
PORTRIX_API void kfGDZoomYUV420Y_NN_rect(uint8_t* destination, int32_t destination_pitch,
                                         const uint8_t* source, int32_t source_pitch,
                                         int32_t source_width, int32_t source_height, int32_t width,
                                         int32_t height, float scale, int32_t centre_x,
                                         int32_t centre_y) {
  // The scale tests are written negated so that a NaN is refused too. The limits keep both k and
  // ik at 1 or more.
  if (!destination || !source || width < 1 || height < 1 || source_width < 1 || source_height < 1 ||
      !(scale >= 1.0f / 1024) || !(scale <= 1024.0f))
    return;
  // k is source pixels per destination pixel in Q10 and ik its inverse; hx and hy are half the
  // block's extent in source pixels.
  const auto k = int64_t(1024 * double(scale)), ik = int64_t(1024 / double(scale));
  const int64_t cx = centre_x, cy = centre_y;
  const int64_t hx = (width * k + 1536) >> 11, hy = (height * k + 1536) >> 11;
  // The first destination column or row to write. For width 32, scale 2 and centre 20, h is 32, so
  // the block starts 12 pixels before the source and the result is ((13 * 512 + 512) >> 10) + 1 =
  // 8.
  auto first = [ik](int64_t c, int64_t h) {
    return c - h < 0 ? (((h - c + 1) * ik + 512) >> 10) + 1 : 0;
  };
  auto end = [ik](int64_t c, int64_t h, int64_t sourceSide, int64_t side) {
    return c + h >= sourceSide ? side - (((c + h - sourceSide + 1) * ik + 512) >> 10) : side;
  };
  const int64_t x0 = first(cx, hx), x1 = end(cx, hx, source_width, width);
  const int64_t y0 = first(cy, hy), y1 = end(cy, hy, source_height, height);
  if (y0 >= y1 || x0 >= x1) return;
  // originX already includes the x0 skipped columns, so i counts from 0 below, while originY
  // belongs to row 0 and y keeps its full value. Changing one loop's start means changing its
  // origin too.
  const int64_t originX = cx - ((((width >> 1) - x0) * k + 512) >> 10);
  const int64_t originY = cy - (((height >> 1) * k + 512) >> 10);
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t row = originY + ((y * k + 512) >> 10);
    if (row < 0 || row >= source_height) continue;
    const uint8_t* in = source + intptr_t(row) * source_pitch;
    uint8_t* out = destination + intptr_t(y) * destination_pitch + x0;
    for (int64_t i = 0; i < x1 - x0; ++i) {
      const int64_t column = originX + ((512 + i * k) >> 10);
      // Destination pixels without a source pixel keep what they held before.
      if (column >= 0 && column < source_width) out[i] = in[column];
    }
  }
}

PORTRIX_API void KVGD_ZoomB8G8R8Y(uint8_t* destination, int32_t source_pitch, int32_t step,
                                  int32_t destination_pitch, const uint8_t* source, int32_t width,
                                  int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source + intptr_t((512 + int64_t(y) * step) >> 10) * source_pitch;
    uint8_t* out = destination + intptr_t(y) * destination_pitch;
    for (int32_t x = 0; x < width; ++x) {
      // The position is rounded to a whole pixel before the factor 3, so the three bytes belong
      // together. The weights add up to 1024, so three bytes of 255 give 255 and the sum can't
      // overflow the byte.
      const uint8_t* p = row + 3 * ((512 + int64_t(x) * step) >> 10);
      out[x] = uint8_t((74 * p[0] + 732 * p[1] + 218 * p[2] + 512) >> 10);
    }
  }
}

}  // extern "C"

extern "C" {

PORTRIX_API ImageHeader* KVGD_kfGetImageROI(const ImageHeader* source, const int32_t* rect,
                                            MemManager* manager) {
  // A rectangle that is empty or not inside the source gives no image.
  if (!source || !rect || !source->data || rect[0] < 0 || rect[1] < 0 || rect[0] > rect[2] ||
      rect[1] > rect[3] || rect[2] >= source->width || rect[3] >= source->height)
    return nullptr;
  // Corners are inclusive: {2, 3, 5, 3} gives a 4 x 1 image. The pixels are copied into a new
  // image from the manager, so later changes to the source don't reach it.
  const int32_t w = rect[2] - rect[0] + 1, h = rect[3] - rect[1] + 1;
  ImageHeader* image = base::CreateImage(w, h, source->depth, source->channels, manager);
  if (!image) return nullptr;
  // The top bit of depth isn't part of the bit count and is masked off; 16 bits with 3 channels
  // make 6 bytes a pixel.
  const int32_t bytes = (source->depth & 0x7fffffff) / 8 * source->channels;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = source->data + (rect[1] + y) * source->step + rect[0] * bytes;
    uint8_t* out = image->data + y * image->step;
    for (int32_t i = 0; i < w * bytes; ++i) out[i] = in[i];
  }
  return image;
}

PORTRIX_API void kfGDZoomYUV420UV(uint8_t* destination1, uint8_t* destination2, int32_t step,
                                  int32_t destination_pitch, const uint8_t* source1,
                                  const uint8_t* source2, int32_t width, int32_t height,
                                  int32_t source_pitch) {
  // step, width and height are those of the luma resize. Shifting by 11 instead of 10 halves the
  // luma position, so at step 1024 columns 0 to 3 read chroma 0, 0, 1, 1.
  for (int32_t y = 0; y < height; ++y) {
    const intptr_t row = intptr_t((512 + int64_t(y) * step) >> 11) * source_pitch;
    for (int32_t x = 0; x < width; ++x) {
      const intptr_t column = intptr_t((512 + int64_t(x) * step) >> 11);
      destination1[y * destination_pitch + x] = source1[row + column];
      destination2[y * destination_pitch + x] = source2[row + column];
    }
  }
}

// As kfGDZoomYUV420UV, clearing the mask where the resized chroma is not skin-coloured.
// Columns go in groups of four, a group tested only when its first mask byte is below 2;
// the last width mod 4 columns are always tested.
PORTRIX_API void kfGDZoomYUV420UV_WithSkin(uint8_t* destination1, uint8_t* destination2,
                                           int32_t step, uint8_t* mask, const uint8_t* source1,
                                           const uint8_t* source2, int32_t width, int32_t height,
                                           int32_t source_pitch, int32_t destination_pitch,
                                           int32_t mask_pitch) {
  // Must run first, as the test below reads the resized chroma from the destinations.
  kfGDZoomYUV420UV(destination1, destination2, step, destination_pitch, source1, source2, width,
                   height, source_pitch);
  const int32_t grouped = width & ~3;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* m = mask + y * mask_pitch;
    const uint8_t* a = destination1 + y * destination_pitch;
    const uint8_t* b = destination2 + y * destination_pitch;
    auto test = [&](int32_t x) {
      // Neutral chroma (128, 128) gives 0 on both sides and keeps its mask; u = 40 with v = -10
      // fails, as 72640 exceeds -14370. The mask is only ever cleared, never set.
      const int32_t u = a[x] - 128, v = b[x] - 128;
      if (!(1816 * u <= 1437 * v && 587 * u + 1437 * v >= 0)) m[x] = 0;
    };
    for (int32_t x = 0; x < grouped; x += 4) {
      if (m[x] >= 2) continue;
      for (int32_t k = 0; k < 4; ++k) test(x + k);
    }
    // At width 30 these are columns 28 and 29, tested whatever their mask holds.
    for (int32_t x = grouped; x < width; ++x) test(x);
  }
}

}  // extern "C"
