// Cutting the eye band and its box-mean levels.
#include "engines/glasses/eye_band.h"

#include <cmath>

#include "engines/base/table_sqrt.h"
#include "portrix/memory.h"

namespace portrix::glasses {
namespace {

// Grey value of pixel (x, y) of plane 0, by format.
template <uint32_t kFormat>
int32_t Grey(const uint8_t* plane, intptr_t pitch, int64_t x, int64_t y) {
  const uint8_t* row = plane + y * pitch;
  if constexpr (kFormat == FD_FMT_RGB565 || kFormat == FD_FMT_RGB565_ALT) {
    // The two bytes are joined low byte first. Each colour field moves to the top of its own byte
    // and the low bits stay zero, so a white pixel gives (306 * 248 + 601 * 252 + 117 * 248) >> 10
    // = 250, not 255.
    const uint32_t p = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
    const uint32_t low = (p << 3) & 0xF8, high = (p >> 8) & 0xF8, green = (p >> 3) & 0xFC;
    return kFormat == FD_FMT_RGB565 ? int32_t(306 * low + 601 * green + 117 * high) >> 10
                                    : int32_t(306 * high + 601 * green + 117 * low) >> 10;
  } else if constexpr (kFormat == FD_FMT_BGR24 || kFormat == FD_FMT_BGRX32) {
    const uint8_t* p = row + (kFormat == FD_FMT_BGR24 ? 3 : 4) * x;
    // The three weights add up to 32768, so 255 in every channel stays 255 and no clamp is needed.
    return (2365 * p[0] + 23434 * p[1] + 6969 * p[2]) >> 15;
  } else if constexpr (kFormat == FD_FMT_RGB24) {
    const uint8_t* p = row + 3 * x;
    return (6969 * p[0] + 23434 * p[1] + 2365 * p[2]) >> 15;
  } else if constexpr (kFormat == FD_FMT_YUYV) {
    return row[2 * x];
  } else if constexpr (kFormat == FD_FMT_UYVY) {
    return row[2 * x + 1];
  } else {
    return row[x];
  }
}

struct BandMap {
  int64_t x0, y0;  // Q15 source position of band pixel (0, 0)
  int64_t ck, sk;  // Q15 steps: a column adds (ck, -sk), a row (sk, ck)
};

// Bilinear sampling, instantiated per format so that the choice is made once and not for each
// pixel. Nothing here checks bounds: first[v] .. last[v] must already be limited to columns whose
// lower right neighbour (xi + 1, yi + 1) is in the image. A row with last[v] = first[v] - 1 is
// left alone.
template <uint32_t kFormat>
void Fill(const FDOffscreen& source, uint8_t* band, int32_t step, int32_t height,
          const int32_t* first, const int32_t* last, const BandMap& m) {
  const intptr_t pitch = source.pitch[0];
  for (int32_t v = 0; v < height; ++v) {
    uint8_t* out = band + intptr_t(v) * step;
    int64_t X = m.x0 + first[v] * m.ck + v * m.sk;
    int64_t Y = m.y0 - first[v] * m.sk + v * m.ck;
    for (int32_t u = first[v]; u <= last[v]; ++u, X += m.ck, Y -= m.sk) {
      const int64_t xi = X >> 15, yi = Y >> 15;
      const int32_t fx = int32_t(X & 0x7FFF), fy = int32_t(Y & 0x7FFF);
      const int32_t g00 = Grey<kFormat>(source.plane[0], pitch, xi, yi);
      const int32_t g10 = Grey<kFormat>(source.plane[0], pitch, xi + 1, yi);
      const int32_t g01 = Grey<kFormat>(source.plane[0], pitch, xi, yi + 1);
      const int32_t g11 = Grey<kFormat>(source.plane[0], pitch, xi + 1, yi + 1);
      // The four weights are truncated one by one and can fall short of 32768 by 3 in total. That
      // loses at most 3 * 255 = 765, less than the 16384 added for rounding, so a flat patch keeps
      // its value.
      const int32_t value =
          (g00 * (((32768 - fx) * (32768 - fy)) >> 15) + g01 * (((32768 - fx) * fy) >> 15) +
           g10 * ((fx * (32768 - fy)) >> 15) + g11 * ((fx * fy) >> 15) + 16384) >>
          15;
      out[u] = uint8_t(value);
    }
  }
}

using FillFunction = void (*)(const FDOffscreen&, uint8_t*, int32_t, int32_t, const int32_t*,
                              const int32_t*, const BandMap&);

FillFunction FindFill(uint32_t format) {
  switch (format) {
    case FD_FMT_RGB565:
      return Fill<FD_FMT_RGB565>;
    case FD_FMT_RGB565_ALT:
      return Fill<FD_FMT_RGB565_ALT>;
    case FD_FMT_BGR24:
      return Fill<FD_FMT_BGR24>;
    case FD_FMT_RGB24:
      return Fill<FD_FMT_RGB24>;
    case FD_FMT_BGRX32:
      return Fill<FD_FMT_BGRX32>;
    case FD_FMT_YUYV:
      return Fill<FD_FMT_YUYV>;
    // Both orders keep luma in the odd bytes, so one reader serves them.
    case FD_FMT_UYVY:
    case FD_FMT_VYUY:
      return Fill<FD_FMT_UYVY>;
    default:
      // Every planar and semi-planar layout: luma is plane 0.
      if ((format >= 0x601 && format <= 0x608) || format == FD_FMT_GREY ||
          (format >= FD_FMT_NV12 && format <= FD_FMT_NV16) || format == 0x902 || format == 0xA02)
        return Fill<FD_FMT_GREY>;
      return nullptr;
  }
}

// The affine map from band to source. Integers that are 32-bit in the reference set-up
// are held in 64 bits: for the eye distances and image sizes the detector meets they take
// the same values, and for hostile ones they cannot overflow. The rounding points (single
// or double precision, truncations, shifts) are part of the map: the model was trained on
// bands cut exactly this way.
BandMap MapBand(int32_t Ws, int32_t Hs, int32_t Wb, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                int32_t D) {
  float cosA = 1.0f, sinA = 0.0f;
  int64_t Cq = 32768, Sq = 0;
  if (y1 != y2) {
    // Rows grow downwards, so e is positive when eye 2 is the higher one. Eyes 3 columns and 4
    // rows apart give dist 5, cosA 0.6 and Cq = trunc(19660.8) = 19660.
    const int64_t dx = x2 - x1, e = y1 - y2;
    const uint64_t square = uint64_t(dx * dx + e * e);
    // Eyes 65,536 or more apart are beyond the fixed-point root; their scale is then plain.
    const float dist = square < (uint64_t(1) << 32)
                           ? float(ExactSquareRoot(square << 32)) * (1.0f / 65536.0f)
                           : float(std::sqrt(double(square)));
    cosA = float(dx) / dist;
    sinA = float(e) / dist;
    Cq = int64_t(cosA * 32768.0f);
    Sq = int64_t(sinA * 32768.0f);
  }
  // Source pixels per band pixel along the eye line; negative for a level eye line whose
  // eye 1 lies right of eye 2, which turns the band by 180 degrees.
  const int64_t P = (Cq * x2 - Sq * y2) - (Cq * x1 - Sq * y1);
  // Level eyes at columns 100 and 200 with D = 50 give k = 2, hence a column step Ck of 65536.
  // CutEyeBand rejects coincident eyes and D below 1 beforehand; either would break this division
  // or the 1 / k after it.
  const float k = float(double(P) * 1 / (D * 32768.0));
  const float ik = 1.0f / k, ck = cosA * k, sk = k * sinA;
  const int64_t Ci = int64_t(float(Cq) * ik), Si = int64_t(float(Sq) * ik);
  const int64_t Ck = int64_t(32768.0f * ck), Sk = int64_t(32768.0f * sk);
  const int64_t w1 = int64_t(Ws) - 1, h1 = int64_t(Hs) - 1;
  const int64_t K1 = ((h1 * Sq) >> 1) - ((w1 * Cq) >> 1);
  const int64_t t = int64_t(float(K1) * ik + float(w1 * 16384));
  // The source is thought of as turned and scaled about its centre on a canvas of its own size.
  // Eye 1's canvas column less (Wb - D) / 2 is the band's left edge; E1 is twice the distance from
  // that edge to the centre, in Q15. E2 is the same for the top edge, with eye 1 on row r.
  const int64_t E1 = w1 * 32768 - 2 * (x1 * Ci - y1 * Si + t - int64_t(Wb - D) * 16384);
  // D = 50 gives trunc(22.5 + 0.5 + 1.5) = 24.
  const int64_t r = int64_t(double(float(float(D) * 0.45f) + 0.5f) + 1.5);
  const int64_t E2 = h1 * 32768 - 2 * (-((Si * w1) >> 1) - ((Ci * h1) >> 1) + h1 * 16384 + x1 * Si +
                                       y1 * Ci - r * 32768);
  BandMap m;
  // Turns the band's corner back into source coordinates. With Ws = 101, level eyes at columns 40
  // and 60, D = 20 and Wb = 40, k is 1, E1 is 1310720 and x0 is (3276800 - 1310720) / 2 = 983040,
  // which is column 30. Eye 1 then falls on band column 10, as (40 - 20) / 2 asks.
  m.x0 = (w1 * 32768 - int64_t(float(E1) * ck) - int64_t(float(E2) * sk)) >> 1;
  m.y0 = (h1 * 32768 + int64_t(float(E1) * sk) - int64_t(float(E2) * ck)) >> 1;
  m.ck = Ck;
  m.sk = Sk;
  return m;
}

}  // namespace

int32_t CutEyeBand(MMEM_HANDLE memory, const FDOffscreen& source, uint8_t* band, int32_t step,
                   int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   int32_t distance) {
  if ((x1 == x2 && y1 == y2) || distance < 1 || distance > kMaxBandSide || width < 1 ||
      width > kMaxBandSide || height < 1 || height > kMaxBandSide || step < width)
    return FD_ERR_INVALID_PARAM;
  const BandMap m = MapBand(source.width, source.height, width, x1, y1, x2, y2, distance);

  const FillFunction fill = FindFill(source.format);
  // Both span arrays are obtained before the band is touched, so running out of memory leaves its
  // old contents in place.
  auto* first = static_cast<int32_t*>(MMemAlloc(memory, uint32_t(height) * 4u));
  auto* last = first ? static_cast<int32_t*>(MMemAlloc(memory, uint32_t(height) * 4u)) : nullptr;
  if (!last) {
    MMemFree(memory, first);
    return FD_ERR_NO_MEMORY;
  }
  // The strict limit leaves room for the neighbour one to the right and one below: in an image 640
  // wide the last usable xi is 638.
  auto inside = [&](int64_t X, int64_t Y) {
    return X >= 0 && Y >= 0 && (X >> 15) < source.width - 1 && (Y >> 15) < source.height - 1;
  };
  // Source position is linear in the column and the image is a rectangle, so the usable columns of
  // a row form one unbroken run. Trimming from both ends therefore finds it exactly.
  for (int32_t v = 0; v < height; ++v) {
    const int64_t X = m.x0 + v * m.sk, Y = m.y0 + v * m.ck;
    int32_t f = 0;
    while (f < width && !inside(X + f * m.ck, Y - f * m.sk)) ++f;
    int32_t l = width - 1;
    while (l >= f && !inside(X + l * m.ck, Y - l * m.sk)) --l;
    first[v] = f;
    // A row wholly outside the image has f = width, and last becomes width - 1, an empty span for
    // Fill.
    last[v] = l < f ? f - 1 : l;
  }
  // Clears height * step bytes, the padding after each row included, so the buffer must be that
  // large even when step exceeds width. It has to come before the fill, which writes only the
  // usable columns.
  MMemSet(band, 255, MUInt32(height) * MUInt32(step));
  if (fill) fill(source, band, step, height, first, last, m);
  MMemFree(memory, last);
  MMemFree(memory, first);
  return fill ? 0 : FD_ERR_UNSUPPORTED;
}

namespace {

// The output has the band's full size: each pixel gets the mean of the box whose top left corner
// it is. The integral needs height + 1 rows and width + 1 columns, since bottom and right reach
// height and width.
template <typename Entry>
void BoxMeans(uint8_t* destination, int32_t step, const Entry* sum, int32_t stride, int32_t width,
              int32_t height, int32_t level) {
  const int32_t f = 1 << level;
  auto entry = [&](int32_t y, int32_t x) { return int32_t(uint16_t(sum[y * stride + x])); };
  for (int32_t y = 0; y < height; ++y) {
    const int32_t bottom = y + f > height ? height : y + f;
    for (int32_t x = 0; x < width; ++x) {
      const int32_t right = x + f > width ? width : x + f;
      // Wrapped entries can put d off by a multiple of 65536. For a whole box the shift by at most
      // 6 turns that into a multiple of 1024, which the cast to 8 bits drops.
      const int32_t d = entry(bottom, right) - entry(y, right) - entry(bottom, x) + entry(y, x);
      const bool whole = x <= width - f && y <= height - f;
      // In a cut box the wrap does show: a true sum of 600 over 6 pixels may arrive as 600 - 65536
      // = -64936, and -64936 / 6 = -10822 is stored as 186 instead of 100. Reducing d modulo 2^16
      // first would change the levels the model was fitted to.
      const int32_t mean = whole ? d >> (2 * level) : d / ((right - x) * (bottom - y));
      destination[y * step + x] = uint8_t(mean);
    }
  }
}

}  // namespace

void BoxMeanLevel(uint8_t* destination, int32_t step, const int32_t* sum, int32_t stride,
                  int32_t width, int32_t height, int32_t level) {
  BoxMeans(destination, step, sum, stride, width, height, level);
}

void BoxMeanLevel(uint8_t* destination, int32_t step, const uint16_t* sum, int32_t stride,
                  int32_t width, int32_t height, int32_t level) {
  BoxMeans(destination, step, sum, stride, width, height, level);
}

}  // namespace portrix::glasses
