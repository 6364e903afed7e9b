// Marking and filling of the frame area, the HOG test of the bridge, and the removal driver.
#include "engines/tagger/glasses_removal.h"

#include <string.h>

#include "engines/tagger/glasses_frame.h"
#include "engines/tagger/integral_image.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// Label codes grouped by the side of the frame they face.
bool UpperEdge(uint8_t code) { return code >= 1 && code <= 3; }  // darker below
bool LowerEdge(uint8_t code) { return code >= 5 && code <= 7; }  // darker above

void SetBits(uint8_t* mask, int32_t width, int32_t height, int32_t x0, int32_t x1, int32_t y0,
             int32_t y1, uint8_t bits) {
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width - 1) x1 = width - 1;
  if (y1 > height - 1) y1 = height - 1;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) mask[y * width + x] |= bits;
  }
}

}  // namespace

// Both lower rims show as a dark bar in the two test columns below the eyes: an outline pixel
// with a brighter upper side above one with a brighter lower side.
bool ConfirmRims(const uint8_t* mask, const uint8_t* labels, int32_t width, int32_t height) {
  const int32_t first_row = FrameRound(0.58 * height);
  if (height <= first_row) return false;
  const int32_t columns[2] = {width / 4 - 1, 3 * width / 4 - 1};
  for (const int32_t column : columns) {
    int32_t upper = -1;
    int32_t lower = -1;
    for (int32_t y = first_row; y < height; ++y) {
      const int32_t at = y * width + column;
      if (!(mask[at] & kOutlineBit)) continue;
      if (UpperEdge(labels[at])) upper = y;
      if (LowerEdge(labels[at])) lower = y;
    }
    if (upper < 0 || lower < 0 || upper >= lower) return false;
  }
  return true;
}

BandGeometry EyeBand(int32_t width) { return {FrameRound(0.15 * width), FrameRound(width / 2)}; }

void GetProtectArea(uint8_t* mask, int32_t width, int32_t height) {
  const double w = width;
  const int32_t eye_top = FrameRound(0.14 * w);
  const int32_t eye_bottom = FrameRound(0.26 * w) - 1;
  SetBits(mask, width, height, FrameRound(0.14 * w), FrameRound(0.35 * w) - 1, eye_top, eye_bottom,
          kProtectedBit);
  SetBits(mask, width, height, FrameRound(0.64 * w), FrameRound(0.85 * w) - 1, eye_top, eye_bottom,
          kProtectedBit);
  SetBits(mask, width, height, FrameRound(0.36 * w), FrameRound(0.64 * w) - 1, height - 10,
          height - 1, kProtectedBit);
}

int32_t IsInGlassArea(const uint8_t* mask, const uint8_t* labels, int32_t x, int32_t y,
                      int32_t width, int32_t height, int32_t* dx, int32_t* dy) {
  *dx = 0;
  *dy = 0;
  // Four scans of up to 4 pixels: up, down, left, right. Each ends at the first outline pixel
  // that faces the pixel (the frame lies between) or faces away (the pixel is outside it).
  struct Scan {
    int32_t step_x, step_y;
    uint8_t facing, away;  // label codes, as masks
  };
  constexpr uint8_t kUpper = 0x0E, kLower = 0xE0, kLeft = 0x83, kRight = 0x38;
  constexpr Scan kScans[4] = {{0, -1, kUpper, kLower},
                              {0, 1, kLower, kUpper},
                              {-1, 0, kLeft, kRight},
                              {1, 0, kRight, kLeft}};
  constexpr int32_t kNone = 5;
  bool inside = false;
  bool beside[4] = {};  // directly beside an outline pixel that faces away
  int32_t nearest[4] = {kNone, kNone, kNone, kNone};
  for (int32_t k = 0; k < 4; ++k) {
    const Scan& scan = kScans[k];
    for (int32_t d = 1; d <= 4; ++d) {
      const int32_t px = x + d * scan.step_x;
      const int32_t py = y + d * scan.step_y;
      if (px < 0 || py < 0 || px >= width || py >= height) break;
      const int32_t at = py * width + px;
      if (!(mask[at] & kOutlineBit)) continue;
      if (labels[at] > 7) continue;
      const uint8_t code = static_cast<uint8_t>(1 << labels[at]);
      if (scan.facing & code) {
        inside = true;
        nearest[k] = d;
        break;
      }
      if (scan.away & code) {
        beside[k] = d == 1;
        break;
      }
    }
  }
  if (!inside) {
    // Beside the outside of the frame: one pixel away from it.
    if (width != 100) return 0;
    for (int32_t k = 0; k < 4; ++k) {
      if (!beside[k]) continue;
      *dx = -kScans[k].step_x;
      *dy = -kScans[k].step_y;
      return 1;
    }
    return 0;
  }
  // The nearest facing pixel, ties in scan order.
  int32_t k = 0;
  for (int32_t i = 1; i < 4; ++i) {
    if (nearest[i] < nearest[k]) k = i;
  }
  *dx = nearest[k] * kScans[k].step_x;
  *dy = nearest[k] * kScans[k].step_y;
  return 1;
}

ENGINE_RESULT ErosionGlassesArea(MMEM_HANDLE memory, const uint8_t* face, uint8_t* f, int32_t width,
                                 int32_t height, uint8_t* mask, const BandRect& band) {
  const int32_t bw = band.right - band.left + 1;
  const int32_t bh = band.bottom - band.top + 1;
  const size_t band_pixels = static_cast<size_t>(bw) * bh;
  WorkBuffer<uint8_t> closed(memory, band_pixels);
  WorkBuffer<uint8_t> snapshot(memory, band_pixels);
  WorkBuffer<uint8_t> working(memory, band_pixels);
  if (!closed || !snapshot || !working) return FD_ERR_NO_MEMORY;
  if (face != f) memcpy(f, face, static_cast<size_t>(width) * height);

  // Close small holes: an unmarked inner pixel with more than 3 marked neighbours.
  memcpy(closed.get(), mask, band_pixels);
  for (int32_t y = 1; y < bh - 1; ++y) {
    for (int32_t x = 1; x < bw - 1; ++x) {
      if (mask[y * bw + x] & kMarkedBit) continue;
      int32_t marked = 0;
      for (int32_t v = -1; v <= 1; ++v) {
        for (int32_t u = -1; u <= 1; ++u) {
          if ((u || v) && (mask[(y + v) * bw + x + u] & kMarkedBit)) ++marked;
        }
      }
      if (marked > 3) closed[y * bw + x] |= kMarkedBit;
    }
  }
  memcpy(mask, closed.get(), band_pixels);
  memcpy(snapshot.get(), mask, band_pixels);

  // Fill marks from their unmarked neighbours inside the band, as the mask stood at the start
  // of each pass.
  for (int32_t pass = 0; pass < 5; ++pass) {
    memcpy(working.get(), mask, band_pixels);
    int32_t filled = 0;
    for (int32_t y = 0; y < bh; ++y) {
      for (int32_t x = 0; x < bw; ++x) {
        if (!(mask[y * bw + x] & kMarkedBit)) continue;
        int32_t sum = 0;
        int32_t count = 0;
        for (int32_t v = -1; v <= 1; ++v) {
          for (int32_t u = -1; u <= 1; ++u) {
            const int32_t nx = x + u;
            const int32_t ny = y + v;
            if ((!u && !v) || nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
            if (mask[ny * bw + nx] & kMarkedBit) continue;
            sum += f[(ny + band.top) * width + nx + band.left];
            ++count;
          }
        }
        if (!count) continue;
        f[(y + band.top) * width + x + band.left] = static_cast<uint8_t>(sum / count);
        working[y * bw + x] &= static_cast<uint8_t>(~kMarkedBit);
        ++filled;
      }
    }
    memcpy(mask, working.get(), band_pixels);
    if (!filled) break;
  }
  memcpy(mask, snapshot.get(), band_pixels);
  return FD_OK;
}

ENGINE_RESULT RemoveGlassArea2(MMEM_HANDLE memory, const uint8_t* face, uint8_t* f, int32_t width,
                               int32_t height, const uint8_t* labels, uint8_t* mask,
                               const BandRect& band) {
  const int32_t bw = band.right - band.left + 1;
  const int32_t bh = band.bottom - band.top + 1;
  // The test reads only the outline bit, so marks made here do not steer later tests.
  for (int32_t y = 0; y < bh; ++y) {
    for (int32_t x = 0; x < bw; ++x) {
      uint8_t& m = mask[y * bw + x];
      if (m & kProtectedBit) continue;
      int32_t dx, dy;
      if ((m & kOutlineBit) || IsInGlassArea(mask, labels, x, y, bw, bh, &dx, &dy)) {
        m |= kMarkedBit;
      }
    }
  }
  return ErosionGlassesArea(memory, face, f, width, height, mask, band);
}

void SmoothImage(uint8_t* f, int32_t width, const Int32View& band_integral, const uint8_t* mask,
                 const BandRect& band) {
  const int32_t bw = band.right - band.left + 1;
  for (int32_t y = band.top + 2; y <= band.bottom - 2; ++y) {
    const int32_t by = y - band.top;
    for (int32_t x = band.left + 2; x <= band.right - 2; ++x) {
      const int32_t bx = x - band.left;
      if (mask[by * bw + bx] & kProtectedBit) continue;
      bool near_mark = false;
      for (int32_t v = -1; v <= 1 && !near_mark; ++v) {
        for (int32_t u = -1; u <= 1; ++u) {
          if (mask[(by + v) * bw + bx + u] & kMarkedBit) near_mark = true;
        }
      }
      if (!near_mark) continue;
      f[y * width + x] =
          static_cast<uint8_t>(RectangleSum(band_integral, bx - 2, by - 2, bx + 2, by + 2) / 16);
    }
  }
}

void ExtractFaceHogFeatures(const int32_t* magnitude, const int32_t* angle, int32_t width,
                            int32_t height, int32_t window, const int32_t* points, int32_t count,
                            int32_t* out) {
  const int32_t h = window / 2;
  const int32_t cell = window / 3;
  if (cell < 1) return;
  for (int32_t p = 0; p < count; ++p) {
    const int32_t px = points[2 * p];
    const int32_t py = points[2 * p + 1];
    if (px < 0 || py < 0 || px >= width || py >= height) continue;
    int64_t bins[72] = {};
    const int32_t dy0 = 1 - py > -h ? 1 - py : -h;
    const int32_t dy1 = height - 2 - py < h ? height - 2 - py : h;
    const int32_t dx0 = 1 - px > -h ? 1 - px : -h;
    const int32_t dx1 = width - 2 - px < h ? width - 2 - px : h;
    for (int32_t dy = dy0; dy <= dy1; ++dy) {
      for (int32_t dx = dx0; dx <= dx1; ++dx) {
        const int32_t at = (py + dy) * width + px + dx;
        const int64_t m = magnitude[at];
        if (m <= 9) continue;
        // Cell coordinates in Q16: the inner halves are shared between two cells, the outer
        // halves of the outer cells belong to their own.
        int32_t cells[2][2];
        int64_t weights[2][2];
        for (int32_t axis = 0; axis < 2; ++axis) {
          const int32_t q = static_cast<int32_t>((int64_t{axis ? dy : dx} * 65536) / cell);
          const int32_t whole = q >> 16;
          if (whole == -1 || whole == 0) {
            cells[axis][0] = whole + 1;
            cells[axis][1] = whole + 2;
            weights[axis][0] = 0x10000 - (q & 0xFFFF);
            weights[axis][1] = q & 0xFFFF;
          } else {
            cells[axis][0] = whole < 0 ? 0 : 2;
            cells[axis][1] = 0;
            weights[axis][0] = 0x10000;
            weights[axis][1] = 0;
          }
        }
        const int32_t a = angle[at];
        const int32_t bin[2] = {(a >> 16) & 7, ((a >> 16) + 1) & 7};
        const int64_t wa[2] = {0x10000 - (a & 0xFFFF), a & 0xFFFF};
        for (int32_t j = 0; j < 2; ++j) {
          for (int32_t i = 0; i < 2; ++i) {
            const int64_t spatial = weights[0][i] * m * weights[1][j];
            if (!spatial) continue;
            int64_t* cell_bins = bins + 8 * (cells[1][j] * 3 + cells[0][i]);
            for (int32_t k = 0; k < 2; ++k) cell_bins[bin[k]] += (spatial * wa[k]) >> 32;
          }
        }
      }
    }
    int32_t* o = out + 72 * p;
    for (int32_t k = 0; k < 72; ++k)
      o[k] = bins[k] > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bins[k]);
  }
}

void GlassesDetection(const int32_t* hog, int32_t* glasses) {
  // Bin 2 (darker side below) of the top-middle, centre and bottom-middle cells.
  constexpr int32_t kThreshold = 800 << 16;
  if (hog[10] > kThreshold || hog[34] > kThreshold || hog[58] > kThreshold) *glasses += 1;
}

ENGINE_RESULT RemoveBadArea(MMEM_HANDLE memory, const GreyView& face, int32_t* glasses,
                            const uint16_t* atan_table) {
  if (!glasses || !IsFaceSized(face)) return FD_ERR_INVALID_PARAM;
  constexpr int32_t w = kFaceWidth;
  constexpr int32_t h = kFaceHeight;
  const BandGeometry geometry = EyeBand(w);
  const int32_t bh = geometry.height;
  const size_t band_pixels = static_cast<size_t>(w) * bh;
  WorkBuffer<uint8_t> b0(memory, band_pixels);
  WorkBuffer<uint8_t> b1(memory, band_pixels);
  WorkBuffer<uint8_t> mask(memory, band_pixels);
  WorkBuffer<uint8_t> labels(memory, band_pixels);
  WorkBuffer<int32_t> magnitude(memory, band_pixels);
  WorkBuffer<int32_t> angle(memory, band_pixels);
  WorkBuffer<int32_t> integral(memory, static_cast<size_t>(w + 1) * (bh + 1));
  WorkBuffer<uint8_t> f(memory, kFacePixels);
  if (!b0 || !b1 || !mask || !labels || !magnitude || !angle || !integral || !f) {
    return FD_ERR_NO_MEMORY;
  }
  memset(mask.get(), 0, band_pixels);
  for (int32_t y = 0; y < h; ++y) memcpy(f.get() + y * w, face.Row(y), w);
  memcpy(b0.get(), f.get() + geometry.top * w, band_pixels);
  ENGINE_RESULT result =
      RitenaNorm(memory, b0.get(), b1.get(), w, bh, w, BandRect{0, 0, w - 1, bh - 1});
  if (result != FD_OK) return result;
  uint8_t skin = 0;
  SearchGlassesFrame(mask.get(), labels.get(), magnitude.get(), angle.get(), b1.get(), w, bh, &skin,
                     atan_table);
  int32_t g = *glasses;
  if (ConfirmRims(mask.get(), labels.get(), w, bh)) ++g;
  if (g == 0) {
    int32_t hog[72] = {};
    const int32_t point[2] = {FrameRound(0.5 * w), FrameRound(0.2 * w)};
    ExtractFaceHogFeatures(magnitude.get(), angle.get(), w, bh, w * 36 / 100, point, 1, hog);
    GlassesDetection(hog, &g);
  }
  if (g > 0) {
    const BandRect band{0, geometry.top, w - 1, geometry.top + bh - 1};
    GetProtectArea(mask.get(), w, bh);
    result = RemoveGlassArea2(memory, f.get(), f.get(), w, h, labels.get(), mask.get(), band);
    if (result != FD_OK) return result;
    memcpy(b0.get(), f.get() + geometry.top * w, band_pixels);
    const Int32View sum{integral.get(), w + 1, bh + 1, w + 1};
    fr_kfIntegral(GreyView{b0.get(), w, bh, w}, sum, nullptr);
    SmoothImage(f.get(), w, sum, mask.get(), band);
    for (int32_t y = geometry.top; y < geometry.top + bh; ++y) {
      memcpy(face.Row(y), f.get() + y * w, w);
    }
  }
  *glasses = g;
  return FD_OK;
}

}  // namespace portrix::tagger
