/*
 * Resamples grey images in three ways that share no state: a float bilinear cut through a
 * similarity map, a 16.16 fixed-point resize, and an exact turn by quarter turns. Sample writes
 * into a buffer that the caller has already sized, while the other two set the size of their
 * output image themselves. Where the two interpolating routines would read past an edge, they hold
 * the edge pixel.
 */
#include "resample.h"

#include <cmath>

namespace train {
namespace {

// The detector's sampling rule on one axis of n samples at 16.16 coordinate u.
inline void Axis(int32_t u, int n, int* k, int32_t* f) {
  *k = u >> 16;
  *f = u & 0xFFFF;
  // Past the last pixel the pair becomes n - 2 with the full weight 65536, so reading k + 1 stays
  // inside the image and yields exactly pixel n - 1.
  if (*k < 0) {
    *k = 0;
    *f = 0;
  } else if (*k >= n - 1) {
    *k = n - 2;
    *f = 65536;
  }
  // With a single sample n - 2 would be -1, so this overrides the cases above.
  if (n == 1) {
    *k = 0;
    *f = 0;
  }
}

}  // namespace

void Sample(const GreyImage& source, const Placement& p, int width, int height, uint8_t* out) {
  const float angle = p.roll * static_cast<float>(M_PI / 180.0);
  const float c = std::cos(angle) * p.scale, s = std::sin(angle) * p.scale;
  const int w = source.width, h = source.height;
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const float du = u + 0.5f - p.ox, dv = v + 0.5f - p.oy;
      float x = c * du - s * dv;
      const float y = s * du + c * dv + p.cy;
      x = p.mirror ? p.cx - x : p.cx + x;
      float fx = x - 0.5f, fy = y - 0.5f;
      fx = fx < 0 ? 0 : (fx > w - 1 ? w - 1 : fx);
      fy = fy < 0 ? 0 : (fy > h - 1 ? h - 1 : fy);
      int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
      if (x0 > w - 2) x0 = w - 2 < 0 ? 0 : w - 2;
      if (y0 > h - 2) y0 = h - 2 < 0 ? 0 : h - 2;
      const int x1 = x0 + 1 < w ? x0 + 1 : x0, y1 = y0 + 1 < h ? y0 + 1 : y0;
      const float ax = fx - x0, ay = fy - y0;
      const float top = source.At(x0, y0) + (source.At(x1, y0) - source.At(x0, y0)) * ax;
      const float bottom = source.At(x0, y1) + (source.At(x1, y1) - source.At(x0, y1)) * ax;
      const float value = top + (bottom - top) * ay;
      out[v * width + u] = static_cast<uint8_t>(value + 0.5f);
    }
  }
}

void ResizeLevel(const GreyImage& source, float factor, int width, int height, GreyImage* out) {
  const int32_t step = static_cast<int32_t>(static_cast<double>(factor * 65536.0f) + 0.5);
  // Half a step less half a pixel: factor 2 gives step 131072 and start 32768, position 0.5, so
  // output pixel 0 averages source pixels 0 and 1. A factor below 1 makes start negative, which
  // Axis holds at pixel 0.
  const int32_t start = static_cast<int32_t>((static_cast<uint32_t>(step) >> 1) - 32768u);
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j) {
    int r;
    int32_t fy;
    Axis(start + j * step, source.height, &r, &fy);
    const int r1 = source.height == 1 ? r : r + 1;
    for (int i = 0; i < width; ++i) {
      int k;
      int32_t fx;
      Axis(start + i * step, source.width, &k, &fx);
      const int k1 = source.width == 1 ? k : k + 1;
      const int64_t a = source.At(k, r), b = source.At(k1, r);
      const int64_t c = source.At(k, r1), d = source.At(k1, r1);
      const int64_t top = ((a << 16) + (b - a) * fx) >> 16;
      const int64_t bottom = ((c << 16) + (d - c) * fx) >> 16;
      out->pixels[static_cast<size_t>(j) * width + i] =
          static_cast<uint8_t>(((top << 16) + (bottom - top) * fy) >> 16);
    }
  }
}

// The output must be a different image from the source, as it is resized and written while the
// source is still being read. For one turn, output pixel (0, 0) comes from the source's
// bottom-left corner; 0 turns copies.
void TurnQuarter(const GreyImage& source, int turns, GreyImage* out) {
  const int w = source.width, h = source.height;
  const bool swap = turns % 2 == 1;
  out->width = swap ? h : w;
  out->height = swap ? w : h;
  out->pixels.resize(source.pixels.size());
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      int sx, sy;
      if (turns == 1) {
        sx = y;
        sy = h - 1 - x;
      } else if (turns == 2) {
        sx = w - 1 - x;
        sy = h - 1 - y;
      } else if (turns == 3) {
        sx = w - 1 - y;
        sy = x;
      } else {
        sx = x;
        sy = y;
      }
      out->pixels[static_cast<size_t>(y) * out->width + x] = source.At(sx, sy);
    }
  }
}

}  // namespace train
