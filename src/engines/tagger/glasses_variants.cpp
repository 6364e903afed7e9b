// The spare detectors and removal variants.
#include "engines/tagger/glasses_variants.h"

#include <math.h>
#include <string.h>

#include "engines/tagger/glasses_frame.h"
#include "engines/tagger/glasses_removal.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The neighbour on an edge's brighter side, opposite its darker-side code (clockwise from +x).
constexpr int32_t kBrighterX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// Rows grow downward, so code 2 (darker below) gives (0, -1), the pixel above, and odd codes give
// diagonals: code 1 leads to the upper left.
constexpr int32_t kBrighterY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

}  // namespace

// Takes 3 x 3 gradients, thins them to ridge pixels, then grows strong ridges through weak ones
// from a stack. The buffers are indexed with stride, so each output needs height * stride
// elements. The outermost rows and columns get no gradient and can never become edges.
ENGINE_RESULT KelCanny(MMEM_HANDLE memory, const uint8_t* src, uint8_t* edges, uint8_t* codes,
                       int32_t* magnitude, int32_t* angle, int32_t width, int32_t height,
                       int32_t stride, const uint16_t* atan_table) {
  if (!src || !edges || !codes || !magnitude || !angle || width < 1 || height < 1 ||
      stride < width) {
    return FD_ERR_INVALID_PARAM;
  }
  const size_t pixels = static_cast<size_t>(height) * stride;
  WorkBuffer<int32_t> gx(memory, pixels);
  WorkBuffer<int32_t> gy(memory, pixels);
  // Each pixel is pushed once at most: it is marked strong when pushed.
  WorkBuffer<int32_t> stack(memory, pixels);
  // The buffers are checked before the first write, so on a memory failure the outputs are
  // untouched.
  if (!gx || !gy || !stack) return FD_ERR_NO_MEMORY;
  // The border is never computed below, yet the suppression compares inner pixels with it, so its
  // magnitudes have to be zero.
  memset(magnitude, 0, pixels * sizeof(int32_t));
  memset(angle, 0, pixels * sizeof(int32_t));
  memset(codes, 0, pixels);
  memset(gx.get(), 0, pixels * sizeof(int32_t));
  memset(gy.get(), 0, pixels * sizeof(int32_t));
  for (int32_t y = 1; y < height - 1; ++y) {
    for (int32_t x = 1; x < width - 1; ++x) {
      const uint8_t* p = src + y * stride + x;
      const uint8_t* up = p - stride;
      const uint8_t* down = p + stride;
      const int32_t at = y * stride + x;
      // The weights add up to 4, so after the division gx and gy stay within -255..255 and the
      // magnitude, the sum of their absolute values, within 0..510.
      gx[at] = ((up[1] - up[-1]) + 2 * (p[1] - p[-1]) + (down[1] - down[-1])) / 4;
      gy[at] = ((down[-1] - up[-1]) + 2 * (down[0] - up[0]) + (down[1] - up[1])) / 4;
      magnitude[at] = (gx[at] < 0 ? -gx[at] : gx[at]) + (gy[at] < 0 ? -gy[at] : gy[at]);
      angle[at] = GradientOctant(gx[at], gy[at], atan_table);
      // The angle counts octants in steps of 65536. Adding half a step rounds to the nearest code,
      // and the mask wraps 8 to 0: an angle of 7.6 steps becomes code 0.
      codes[at] = static_cast<uint8_t>(((angle[at] + 0x8000) >> 16) & 7);
    }
  }
  // Non-maximum suppression along the gradient: 1 none, 0 weak, 2 strong.
  constexpr int64_t kTan22 = 13573;  // tan 22.5 degrees in Q15
  constexpr uint8_t kNone = 1, kWeak = 0, kStrong = 2;
  for (size_t i = 0; i < pixels; ++i) edges[i] = kNone;
  int32_t top = 0;
  for (int32_t y = 1; y < height - 1; ++y) {
    bool previous_strong = false;
    for (int32_t x = 1; x < width - 1; ++x) {
      const int32_t at = y * stride + x;
      const int32_t m = magnitude[at];
      const bool was_previous_strong = previous_strong;
      previous_strong = false;
      // Pixels below 37 stay kNone, so the hysteresis can't pass through them.
      if (m < 37) continue;
      const int64_t ax = gx[at] < 0 ? -gx[at] : gx[at];
      const int64_t ay = gy[at] < 0 ? -gy[at] : gy[at];
      bool maximum;
      // The gradient's slope selects the pair of neighbours to beat; 65536 + kTan22 is tan 67.5
      // degrees in Q15. For gx = 30, gy = 40 neither bound holds and the signs agree, so the upper
      // left and lower right are compared; the magnitude of 70 then makes a maximum weak.
      if (ay * 32768 < ax * kTan22) {
        // Strict on one side only, so of two equal neighbours the left one survives instead of
        // both or neither. The vertical case keeps the upper one in the same way.
        maximum = m > magnitude[at - 1] && m >= magnitude[at + 1];
      } else if (ay * 32768 > ax * (65536 + kTan22)) {
        maximum = m > magnitude[at - stride] && m >= magnitude[at + stride];
      } else if ((gx[at] < 0) == (gy[at] < 0)) {
        maximum = m > magnitude[at - stride - 1] && m > magnitude[at + stride + 1];
      } else {
        maximum = m > magnitude[at - stride + 1] && m > magnitude[at + stride - 1];
      }
      if (!maximum) continue;
      // A maximum beside or below a strong pixel is stored as weak. It borders that pixel, so the
      // hysteresis promotes it anyway; this only saves seeds on the stack.
      if (m > 90 && !was_previous_strong && edges[at - stride] != kStrong) {
        edges[at] = kStrong;
        stack[top++] = at;
        previous_strong = true;
      } else {
        edges[at] = kWeak;
      }
    }
  }
  // Hysteresis: weak maxima joined to strong ones become strong.
  while (top > 0) {
    const int32_t at = stack[--top];
    const int32_t x = at % stride;
    const int32_t y = at / stride;
    for (int32_t v = -1; v <= 1; ++v) {
      for (int32_t u = -1; u <= 1; ++u) {
        const int32_t nx = x + u;
        const int32_t ny = y + v;
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const int32_t n = ny * stride + nx;
        if (edges[n] != kWeak) continue;
        edges[n] = kStrong;
        stack[top++] = n;
      }
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t at = y * stride + x;
      // Until here 0 means weak and 1 means none. This turns strong into 128, the value of
      // kOutlineBit, and both others into 0.
      edges[at] = edges[at] == kStrong ? 128 : 0;
      // Cleared only now, after the suppression has used the full magnitudes. Angles and codes of
      // these pixels are kept.
      if (magnitude[at] <= 9) magnitude[at] = 0;
    }
  }
  return FD_OK;
}

// In each of columns 45 to 54, looks for the sharpest darkening from one row to the next and, at
// most 11 rows further down, the sharpest brightening. If enough columns agree on the rows and
// both steps are strong, *glasses rises by 1. n counts rows; at least 40 are needed because the
// first search reads up to row 39.
void GlassesDetection3(const uint8_t* face, int32_t stride, int32_t n, int32_t* glasses) {
  if (!face || !glasses || n < 40) return;
  constexpr int32_t kColumns = 10;
  int32_t upper_value[kColumns], upper_row[kColumns], lower_value[kColumns], lower_row[kColumns];
  // The second search starts at row 39 at the latest and goes 11 rows down, so row 50 is the last
  // one needed and d with 52 entries is large enough.
  const int32_t last = n - 1 < 39 + 11 ? n - 1 : 39 + 11;
  for (int32_t c = 0; c < kColumns; ++c) {
    const uint8_t* column = face + 45 + c;
    // d(y) = p(y - 1) - p(y): positive where the row below is darker.
    float d[52];
    for (int32_t y = 10; y <= last; ++y) {
      d[y] = static_cast<float>(column[(y - 1) * stride] - column[y * stride]);
    }
    float largest = -255.0f;
    int32_t row = 10;
    for (int32_t y = 10; y <= 39; ++y) {
      // The strict comparison keeps the topmost row among equal steps; the search below does the
      // same.
      if (d[y] > largest) {
        largest = d[y];
        row = y;
      }
    }
    float smallest = 255.0f;
    int32_t below = row;
    for (int32_t y = row; y <= row + 11 && y <= last; ++y) {
      if (d[y] < smallest) {
        smallest = d[y];
        below = y;
      }
    }
    upper_value[c] = static_cast<int32_t>(largest);
    upper_row[c] = row;
    lower_value[c] = static_cast<int32_t>(smallest);
    lower_row[c] = below;
  }
  int32_t upper_mean = 0, lower_mean = 0;
  for (int32_t c = 0; c < kColumns; ++c) {
    upper_mean += upper_row[c];
    lower_mean += lower_row[c];
  }
  upper_mean /= kColumns;
  lower_mean /= kColumns;
  int32_t upper_sum = 0, lower_sum = 0, count = 0;
  for (int32_t c = 0; c < kColumns; ++c) {
    // Columns whose rows lie more than 5 from the mean row of all ten are left out of the sums.
    if (abs(upper_row[c] - upper_mean) > 5 || abs(lower_row[c] - lower_mean) > 5) continue;
    upper_sum += upper_value[c];
    lower_sum += lower_value[c];
    ++count;
  }
  // When every column was left out, both sums are 0, so this return also prevents the division by
  // a zero count.
  if (upper_sum == 0 || lower_sum == 0) return;
  // Integer division truncates toward zero, so the means must reach 46 and -38. With ten columns,
  // sums of 460 and -380 pass, while 459 gives 45 and fails.
  if (upper_sum / count > 45 && lower_sum / count < -37) *glasses += 1;
}

// Returns 1 with a replacement grey in *value, or 0 with *value untouched. Note that y comes
// before x. The point must lie inside the image, since only neighbours are checked against its
// bounds, and mask, face and labels are indexed alike.
int32_t IsGlassesArea(const uint8_t* mask, const uint8_t* face, const uint8_t* labels, int32_t y,
                      int32_t x, int32_t width, int32_t height, uint8_t* value) {
  const int32_t at = y * width + x;
  if (mask[at] & kProtectedBit) return 0;
  auto pixel = [&](int32_t px, int32_t py) { return face[py * width + px]; };
  if (mask[at] & kOutlineBit) {
    const uint8_t code = labels[at];
    // Rejected before the code is used as an index into the tables of eight entries.
    if (code > 7) return 0;
    const int32_t nx = x + kBrighterX[code];
    const int32_t ny = y + kBrighterY[code];
    const bool inside = nx >= 0 && ny >= 0 && nx < width && ny < height;
    *value = inside ? pixel(nx, ny) : pixel(x, y);
    return 1;
  }
  // Scans left, up, right and down for an outline pixel: one that faces the pixel gives the
  // value beyond it (or its own at the image's edge), one that faces away ends the search.
  struct Scan {
    int32_t step_x, step_y;
    uint8_t facing, away;  // code masks
  };
  // Each mask has one bit per label code. For the scan to the left, 0x83 holds codes 7, 0 and 1,
  // whose darker side points right toward the pixel, and 0x38 holds 3, 4 and 5. Codes 2 and 6 are
  // in neither, so that scan passes over them.
  constexpr Scan kScans[4] = {
      {-1, 0, 0x83, 0x38}, {0, -1, 0x0E, 0xE0}, {1, 0, 0x38, 0x83}, {0, 1, 0xE0, 0x0E}};
  // Distance is the outer loop, so the nearest deciding outline pixel wins, and at equal distance
  // the order is left, up, right, down.
  for (int32_t d = 1; d <= 5; ++d) {
    for (const Scan& scan : kScans) {
      const int32_t ox = x + d * scan.step_x;
      const int32_t oy = y + d * scan.step_y;
      if (ox < 0 || oy < 0 || ox >= width || oy >= height) continue;
      const int32_t o = oy * width + ox;
      if (!(mask[o] & kOutlineBit) || labels[o] > 7) continue;
      const uint8_t code = static_cast<uint8_t>(1 << labels[o]);
      // This ends the search in all four directions, even if another one would have met a facing
      // outline further out.
      if (scan.away & code) return 0;
      if (!(scan.facing & code)) continue;
      const int32_t bx = ox + scan.step_x;
      const int32_t by = oy + scan.step_y;
      const bool inside = bx >= 0 && by >= 0 && bx < width && by < height;
      *value = inside ? pixel(bx, by) : pixel(ox, oy);
      return 1;
    }
  }
  return 0;
}

// Gives each frame or enclosed pixel a target two steps away, copies greys back along the chains
// of targets, fills the unresolved rest with ring means and finally brightens the marked pixels.
// mask and labels are in band pixels, f in face pixels. On return kMarkedBit remains on the pixels
// treated, while their kVisitedBit has been cleared.
ENGINE_RESULT RemoveGlassArea(MMEM_HANDLE memory, uint8_t* f, int32_t width, int32_t height,
                              const uint8_t* labels, uint8_t* mask, const BandRect& band) {
  if (!f || !labels || !mask || band.Empty() || !band.Within(width, height)) {
    return FD_ERR_INVALID_PARAM;
  }
  const int32_t bw = band.right - band.left + 1;
  const int32_t bh = band.bottom - band.top + 1;
  const size_t band_pixels = static_cast<size_t>(bw) * bh;
  WorkBuffer<int32_t> target(memory, band_pixels);  // face index each pixel's offset leads to
  WorkBuffer<int32_t> chain(memory, band_pixels);
  if (!target || !chain) return FD_ERR_NO_MEMORY;
  auto face_index = [&](int32_t bx, int32_t by) {
    return (by + band.top) * width + bx + band.left;
  };
  // Offsets away from the frame, kept inside the image.
  for (int32_t by = 0; by < bh; ++by) {
    for (int32_t bx = 0; bx < bw; ++bx) {
      const int32_t at = by * bw + bx;
      target[at] = -1;
      if (mask[at] & kProtectedBit) continue;
      int32_t dx = 0, dy = 0;
      if (mask[at] & kOutlineBit) {
        const uint8_t code = labels[at] & 7;
        dx = 2 * kBrighterX[code];
        dy = 2 * kBrighterY[code];
      } else if (IsInGlassArea(mask, labels, bx, by, bw, bh, &dx, &dy)) {
        dx *= 2;
        dy *= 2;
      } else {
        continue;
      }
      mask[at] |= kVisitedBit;
      // A target may lie outside the band but never outside the image. At the image's edge
      // clamping can lead a pixel back to itself; its chain then meets its own mark and is left to
      // the ring means.
      const int32_t fx = Clamp(bx + band.left + dx, 0, width - 1);
      const int32_t fy = Clamp(by + band.top + dy, 0, height - 1);
      target[at] = fy * width + fx;
    }
  }
  // Chains of offsets through frame pixels end on a pixel outside the frame, whose value the
  // whole chain takes; a chain that runs into another is left to the ring means.
  for (int32_t start = 0; start < static_cast<int32_t>(band_pixels); ++start) {
    if ((mask[start] & (kVisitedBit | kMarkedBit)) != kVisitedBit) continue;
    int32_t length = 0;
    int32_t at = start;
    for (;;) {
      // Marking before following makes a circular chain stop at its own mark, and since a pixel
      // joins one chain at most, chain can't overflow.
      mask[at] |= kMarkedBit;
      chain[length++] = at;
      const int32_t next = target[at];
      const int32_t nx = next % width - band.left;
      const int32_t ny = next / width - band.top;
      const bool in_band = nx >= 0 && ny >= 0 && nx < bw && ny < bh;
      const int32_t n = in_band ? ny * bw + nx : -1;
      // A resolved pixel has lost kVisitedBit, so a later chain reaching it ends there and copies
      // its filled grey. Only pixels still holding both bits, in this chain or an unresolved one,
      // stop a chain without a value.
      if (in_band && (mask[n] & kVisitedBit)) {
        if (mask[n] & kMarkedBit) break;  // into a chain: left to the ring means
        at = n;
        continue;
      }
      for (int32_t k = 0; k < length; ++k) {
        const int32_t c = chain[k];
        f[face_index(c % bw, c / bw)] = f[next];
        mask[c] &= static_cast<uint8_t>(~kVisitedBit);
      }
      break;
    }
  }
  // What is left: the mean of the first ring around it that holds band pixels.
  for (int32_t by = 0; by < bh; ++by) {
    for (int32_t bx = 0; bx < bw; ++bx) {
      uint8_t& m = mask[by * bw + bx];
      if ((m & (kVisitedBit | kMarkedBit)) != (kVisitedBit | kMarkedBit)) continue;
      for (int32_t d = 1;; ++d) {
        int32_t sum = 0, count = 0;
        for (int32_t v = -d; v <= d; ++v) {
          for (int32_t u = -d; u <= d; ++u) {
            if (u != -d && u != d && v != -d && v != d) continue;
            const int32_t nx = bx + u, ny = by + v;
            if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
            // Ring pixels count whether marked or not, and the filling is in place, so greys
            // filled earlier in this pass flow into later means.
            sum += f[face_index(nx, ny)];
            ++count;
          }
        }
        if (count) {
          f[face_index(bx, by)] = static_cast<uint8_t>(sum / count);
          break;
        }
      }
      m &= static_cast<uint8_t>(~kVisitedBit);
    }
  }
  // Marked pixels are brightened to the mean of their eight neighbours.
  for (int32_t by = 0; by < bh; ++by) {
    for (int32_t bx = 0; bx < bw; ++bx) {
      if (!(mask[by * bw + bx] & kMarkedBit)) continue;
      const int32_t x = bx + band.left, y = by + band.top;
      int32_t sum = 0;
      for (int32_t v = -1; v <= 1; ++v) {
        for (int32_t u = -1; u <= 1; ++u) {
          // Clamping repeats edge pixels, so there are eight samples everywhere and dividing by 8
          // holds at the image's edge too.
          if (u || v) sum += f[Clamp(y + v, 0, height - 1) * width + Clamp(x + u, 0, width - 1)];
        }
      }
      uint8_t& p = f[y * width + x];
      // Pixels are only ever raised: a sum of 1200 gives 150, which replaces 140 but leaves 160.
      if (sum / 8 > p) p = static_cast<uint8_t>(sum / 8);
    }
  }
  return FD_OK;
}

// Takes each unmarked, unprotected outline pixel of rows 0 to 44 as a seed, picks a reference grey
// from one side of the edge, and paints the connected 2 x 2 blocks near that grey with the skin
// grey. mask is in face pixels here, and block_sums holds width / 2 entries per row. The size
// minimum comes from the skin boxes, which reach column 85 and row 76.
ENGINE_RESULT RemoveHairArea(MMEM_HANDLE memory, uint8_t* face, int32_t width, int32_t height,
                             const float* orientation, const int32_t* integral,
                             int32_t integral_stride, uint8_t* mask, const int32_t* block_sums) {
  if (!face || !orientation || !integral || !mask || !block_sums || width < 85 || height < 76 ||
      integral_stride < width + 1) {
    return FD_ERR_INVALID_PARAM;
  }
  const int32_t bw = width / 2, bh = height / 2;
  WorkBuffer<int32_t> stack(memory, static_cast<size_t>(bw) * bh);
  if (!stack) return FD_ERR_NO_MEMORY;
  auto box = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // [x0, x1) x [y0, y1)
    return integral[y1 * integral_stride + x1] - integral[y0 * integral_stride + x1] -
           integral[y1 * integral_stride + x0] + integral[y0 * integral_stride + x0];
  };
  const int32_t bx0 = FrameRound(0.1 * width), bx1 = FrameRound(0.9 * width);
  const int32_t by0 = FrameRound(0.1 * height), by1 = FrameRound(0.9 * height);
  const double mean = double(box(bx0, by0, bx1, by1)) / (double(bx1 - bx0) * (by1 - by0));
  // The threshold is 15 percent of the mean of the central area, at least 10: a mean of 120 gives
  // about 18. It is applied to sums of four pixels, so it is a quarter as wide per pixel.
  int32_t threshold = FrameRound(0.15 * mean);
  if (threshold < 10) threshold = 10;
  // Each box covers 20 x 15 = 300 pixels, so this is the average of two mean greys from mirrored
  // patches.
  const int32_t skin = (box(15, 61, 35, 76) / 300 + box(65, 61, 85, 76) / 300) / 2;
  auto sum3 = [&](int32_t x, int32_t y) {
    int32_t s = 0;
    for (int32_t v = -1; v <= 1; ++v) {
      for (int32_t u = -1; u <= 1; ++u) {
        s += face[Clamp(y + v, 0, height - 1) * width + Clamp(x + u, 0, width - 1)];
      }
    }
    return s;
  };
  constexpr int32_t kOffsetX[4] = {-3, -3, 0, -3};
  constexpr int32_t kOffsetY[4] = {0, -3, -3, 3};
  for (int32_t y = 0; y <= 44; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t m = mask[y * width + x];
      if (!(m & kOutlineBit) || (m & (kMarkedBit | kProtectedBit))) continue;
      if (x / 2 >= bw || y / 2 >= bh) continue;  // the odd last column or row has no block
      // Adding pi / 8 before scaling selects the nearest of eight directions: 1.5708 gives 2.5,
      // hence 2. The modulo brings negative results into 0..7. Opposite directions share one
      // offset through o & 3, since both sides are sampled.
      int32_t o = static_cast<int32_t>((0.3926991 + orientation[y * width + x]) * 8 / 6.2831853);
      o = ((o % 8) + 8) % 8;
      const int32_t a = sum3(x + kOffsetX[o & 3], y + kOffsetY[o & 3]);
      const int32_t b = sum3(x - kOffsetX[o & 3], y - kOffsetY[o & 3]);
      int32_t reference;
      // The darker side is the reference unless both sides are at least as bright as the skin;
      // then it is the brighter one. With skin 120 (1080 for nine pixels), sums 1200 and 900 give
      // 100, but 1200 and 1100 give 133.
      if (b >= 9 * skin && a >= b) {
        reference = a / 9;
      } else if (a >= b || a >= 9 * skin) {
        reference = b / 9;
      } else {
        reference = a / 9;
      }
      // Grow a region of 2 x 2 blocks near the reference grey; a block is marked visited when
      // it is pushed, so each enters the stack once.
      for (int32_t v = 0; v < 2 * bh; v += 2) {
        for (int32_t u = 0; u < 2 * bw; u += 2) mask[v * width + u] &= ~kVisitedBit;
      }
      int32_t top = 0;
      const int32_t first = (y / 2) * bw + x / 2;
      // A block's visited bit sits on its upper left pixel: seed (31, 17) uses (30, 16). The
      // seed's block is painted without a test of its grey.
      mask[(y & ~1) * width + (x & ~1)] |= kVisitedBit;
      stack[top++] = first;
      while (top > 0) {
        const int32_t block = stack[--top];
        const int32_t cx = (block % bw) * 2, cy = (block / bw) * 2;
        for (int32_t v = 0; v < 2; ++v) {
          for (int32_t u = 0; u < 2; ++u) {
            uint8_t& pm = mask[(cy + v) * width + cx + u];
            // Protected pixels are neither painted nor marked, but the region still grows on
            // through their block.
            if (pm & kProtectedBit) continue;
            // The mark also keeps later outline pixels in this region from becoming seeds.
            pm |= kMarkedBit;
            face[(cy + v) * width + cx + u] = static_cast<uint8_t>(skin);
          }
        }
        for (int32_t dv = -2; dv <= 2; dv += 2) {
          for (int32_t du = -2; du <= 2; du += 2) {
            if (!du && !dv) continue;
            if (du < 0 && cx < 2) continue;
            if (du > 0 && !(cx + 1 < width - 2)) continue;
            if (dv < 0 && cy < 2) continue;
            // Growth never steps down from a block at row 42 or below, though a seed on row 44 can
            // still spread sideways and up.
            if (dv > 0 && cy > 41) continue;
            const int32_t nx = cx + du, ny = cy + dv;
            if (nx + 1 >= width || ny + 1 >= height) continue;
            uint8_t& anchor = mask[ny * width + nx];
            if (anchor & kVisitedBit) continue;
            // These sums aren't updated by the painting, so a later region can enter blocks that
            // are already painted.
            const int32_t value = block_sums[(ny / 2) * bw + nx / 2];
            // With reference 60 and threshold 18, sums from 223 to 257 are accepted.
            if (abs(value - 4 * reference) >= threshold) continue;
            anchor |= kVisitedBit;
            stack[top++] = (ny / 2) * bw + nx / 2;
          }
        }
      }
    }
  }
  return FD_OK;
}

// Expands along the first row of a row-major matrix. Unsigned arithmetic makes overflow wrap
// instead of being undefined, so the result is exact only when the true determinant fits 32 bits.
int32_t Calculate3x3Det(const int32_t* m) {
  auto u = [&](int32_t i) { return static_cast<uint32_t>(m[i]); };
  const uint32_t det = u(0) * (u(4) * u(8) - u(5) * u(7)) - u(1) * (u(3) * u(8) - u(5) * u(6)) +
                       u(2) * (u(3) * u(7) - u(4) * u(6));
  return static_cast<int32_t>(det);
}

// Fits a plane grey = c0 x + c1 y + c2 to the valid pixels by least squares and writes it into the
// kNoSkin pixels only. All sums are gathered before the first write, so filled values don't affect
// the fit. On an error the image is unchanged.
ENGINE_RESULT GetSkinDistribution(uint16_t* image, int32_t width, int32_t height) {
  int64_t n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0, sv = 0, sxv = 0, syv = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int64_t v = image[y * width + x];
      if (v == kNoSkin) continue;
      ++n;
      sx += x;
      sy += y;
      sxx += int64_t{x} * x;
      sxy += int64_t{x} * y;
      syy += int64_t{y} * y;
      sv += v;
      sxv += x * v;
      syv += y * v;
    }
  }
  if (n == 0) return FD_ERR_INVALID_PARAM;
  // The normal equations divided by the count, solved by Cramer's rule.
  const int32_t a[9] = {int32_t(sxx / n), int32_t(sxy / n), int32_t(sx / n),
                        int32_t(sxy / n), int32_t(syy / n), int32_t(sy / n),
                        int32_t(sx / n),  int32_t(sy / n),  1};
  const int32_t r[3] = {int32_t(sxv / n), int32_t(syv / n), int32_t(sv / n)};
  const int32_t det = Calculate3x3Det(a);
  // The positions don't determine a plane, as with a single valid pixel.
  if (det == 0) return FD_ERR_INVALID_PARAM;
  float coefficient[3];
  for (int32_t k = 0; k < 3; ++k) {
    int32_t replaced[9];
    memcpy(replaced, a, sizeof(a));
    for (int32_t row = 0; row < 3; ++row) replaced[row * 3 + k] = r[row];
    coefficient[k] = static_cast<float>(Calculate3x3Det(replaced)) / static_cast<float>(det);
  }
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint16_t& v = image[y * width + x];
      if (v != kNoSkin) continue;
      const int32_t plane =
          static_cast<int32_t>(coefficient[0] * x + coefficient[1] * y + coefficient[2]);
      v = static_cast<uint16_t>(Clamp(plane, 0, 255));
    }
  }
  return FD_OK;
}

// Turns pixels darker than two thirds of the mean of the valid ones into holes, where -1 means no
// skin. A mean of 150 gives a floor of 100, so 99 is dropped and 100 stays.
void CheckSkinArea(int16_t* image, int32_t width, int32_t height) {
  int64_t sum = 0, count = 0;
  const int32_t pixels = width * height;
  for (int32_t i = 0; i < pixels; ++i) {
    if (image[i] == -1) continue;
    sum += image[i];
    ++count;
  }
  if (!count) return;
  const int64_t floor = 2 * (sum / count) / 3;
  for (int32_t i = 0; i < pixels; ++i) {
    if (image[i] != -1 && image[i] < floor) image[i] = -1;
  }
}

// Drops pixels with too little support. The count includes the pixel itself, so a valid one needs
// three valid neighbours. Working in place, a dropped pixel no longer supports those visited after
// it. The image's border is not changed.
void CheckSkinArea2(uint16_t* image, int32_t width, int32_t height) {
  for (int32_t y = 1; y < height - 1; ++y) {
    for (int32_t x = 1; x < width - 1; ++x) {
      int32_t valid = 0;
      for (int32_t v = -1; v <= 1; ++v) {
        for (int32_t u = -1; u <= 1; ++u) valid += image[(y + v) * width + x + u] != kNoSkin;
      }
      if (valid < 4) image[y * width + x] = kNoSkin;
    }
  }
}

// Returns the pixel itself if valid, otherwise the nearest valid one straight down, up, right or
// left within 19 steps, in that order at equal distance. The failure value -128 can't be confused
// with a grey because the image is unsigned.
int32_t FindReplacePixel(const uint16_t* image, int32_t x, int32_t y, int32_t width,
                         int32_t height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return -128;
  if (image[y * width + x] != kNoSkin) return image[y * width + x];
  constexpr int32_t kStepX[4] = {0, 0, 1, -1};  // down, up, right, left
  constexpr int32_t kStepY[4] = {1, -1, 0, 0};
  for (int32_t d = 1; d <= 19; ++d) {
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t nx = x + d * kStepX[k], ny = y + d * kStepY[k];
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      if (image[ny * width + nx] != kNoSkin) return image[ny * width + nx];
    }
  }
  return -128;
}

// Filled pixels serve at once as sources for later ones, so a value can travel further than 19
// steps to the right or down. Pixels with no source in reach stay kNoSkin.
void GetSkinDistribution2(uint16_t* image, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (image[y * width + x] != kNoSkin) continue;
      const int32_t value = FindReplacePixel(image, x, y, width, height);
      if (value != -128) image[y * width + x] = static_cast<uint16_t>(value);
    }
  }
}

// Values of 128 or more are those with bit 7 set, so other mask bits don't matter: 129 counts, 4
// does not.
int32_t CountEdgeNumber(const uint8_t* image, int32_t width, int32_t height) {
  int32_t count = 0;
  for (int32_t i = 0; i < width * height; ++i) count += image[i] >= 128;
  return count;
}

// Spreads the grey levels of dark images and only copies the others. src and dst may be the same
// buffer, because the histogram and table are complete before the first mapped pixel is written.
void Gphe(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t* applied) {
  const int64_t pixels = int64_t{width} * height;
  if (src != dst) memcpy(dst, src, static_cast<size_t>(pixels));
  *applied = 0;
  if (pixels <= 0) return;
  int64_t histogram[256] = {};
  int64_t sum = 0;
  for (int64_t i = 0; i < pixels; ++i) {
    ++histogram[src[i]];
    sum += src[i];
  }
  // The mean is truncated, so an image averaging 40.9 is still processed.
  if (sum / pixels > 40) return;
  *applied = 1;
  int32_t lo = 0;
  while (!histogram[lo]) ++lo;
  // A mean of 40 at most guarantees an occupied level no higher than 40, so this search ends at lo
  // or above it.
  int32_t hi = 50;
  while (hi > 0 && !histogram[hi]) --hi;
  if (hi <= lo) return;  // one level: nothing to spread
  // Running counts spread over 255 - (hi - lo) levels, plus one level per step above lo;
  // levels up to lo become 0 and those above hi take hi's level.
  uint8_t table[256] = {};
  int64_t running = histogram[lo];
  for (int32_t k = 1; k <= hi - lo; ++k) {
    running += histogram[lo + k];
    // The count's share adds at most 255 - (hi - lo) and k at most hi - lo, so the byte can't
    // overflow, and k keeps the levels distinct. With lo = 10, hi = 50 and half of the pixels at
    // or below level 30, that level becomes 107 + 20 = 127.
    table[lo + k] = static_cast<uint8_t>(running * (255 - (hi - lo)) / pixels + k);
  }
  for (int32_t v = hi + 1; v < 256; ++v) table[v] = table[hi];
  for (int64_t i = 0; i < pixels; ++i) dst[i] = table[src[i]];
}

}  // namespace portrix::tagger
