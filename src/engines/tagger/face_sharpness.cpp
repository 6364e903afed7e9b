// Face sharpness measures.
#include "engines/tagger/face_sharpness.h"

#include <math.h>

#include "engines/tagger/illumination.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// A minimum, not an exact size. The fixed windows below reach row 110 and column 98, and their
// neighbours one further, so without this check they could read outside the picture.
bool FaceSized(const GreyView& img) {
  return img.pixels && img.width >= kFaceWidth && img.height >= kFaceHeight;
}

// The class rows of the flagging measures.
int32_t ClassRow(int32_t s) { return s >= 150 ? 0 : (s >= 100 ? 1 : 2); }

}  // namespace

// Largest absolute step, 0 to 255, from (x, y) to its eight neighbours. No bounds are checked:
// callers keep one pixel away from the border.
int32_t NeighbourContrast(const GreyView& img, int32_t x, int32_t y) {
  const int32_t centre = img.At(x, y);
  int32_t largest = 0;
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx) {
      const int32_t d = abs(img.At(x + dx, y + dy) - centre);
      if (d > largest) largest = d;
    }
  }
  return largest;
}

// Both ranges include their ends. The result is about the count divided by the mean contrast of
// the counted pixels: 100 pixels of contrast 50 give 10000 / 5001, close to 2. For equal counts
// soft edges thus score higher than hard ones, and the + 1 lets a window without edges give 0
// instead of dividing by zero.
float EdgeRatio(const GreyView& img, int32_t y0, int32_t y1, int32_t x0, int32_t x1, int32_t k,
                int64_t* count, int64_t* sum) {
  int64_t c = 0;
  int64_t s = 0;
  for (int32_t y = y0; y <= y1; ++y) {
    for (int32_t x = x0; x <= x1; ++x) {
      const int32_t m = NeighbourContrast(img, x, y);
      if (m > k) {
        ++c;
        s += m;
      }
    }
  }
  if (count) *count = c;
  if (sum) *sum = s;
  return static_cast<float>(static_cast<double>(c) * static_cast<double>(c) /
                            static_cast<double>(s + 1));
}

uint32_t GetBlockGradient(const uint8_t* a, const uint8_t* b, int32_t w, int32_t h) {
  uint32_t total = 0;
  for (int32_t i = 0; i < w * h; ++i) total += static_cast<uint32_t>(a[i] - b[i]);
  return total;
}

int32_t CountStrongEdge(const GreyView& img) {
  if (!FaceSized(img)) return 0;
  int32_t count = 0;
  for (int32_t y = 20; y <= 44; ++y) {
    for (int32_t x = 20; x <= 98; ++x) count += NeighbourContrast(img, x, y) >= 61;
  }
  return count;
}

// Mean absolute deviation from the average grey, both cut to whole numbers: half the pixels at 100
// and half at 120 give 10.
int32_t CountStrongEdge2(const GreyView& img) {
  const int64_t n = int64_t{img.width} * img.height;
  if (!img.pixels || n <= 0) return 0;
  int64_t total = 0;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) total += img.At(x, y);
  }
  const int64_t mean = total / n;
  int64_t deviation = 0;
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) deviation += llabs(img.At(x, y) - mean);
  }
  return static_cast<int32_t>(deviation / n);
}

int32_t CountStrongEdge3(const GreyView& img) {
  if (!img.pixels || img.width < 3 || img.height < 3) return 0;
  int64_t histogram[256] = {};
  for (int32_t y = 1; y < img.height - 1; ++y) {
    for (int32_t x = 1; x < img.width - 1; ++x) ++histogram[NeighbourContrast(img, x, y)];
  }
  int64_t total = 0;
  for (int64_t h : histogram) total += h;
  // The result is the variance of the 256 bin sizes, high when contrasts pile up on few levels. A
  // flat 100 x 112 face puts its 10780 inner pixels into bin 0: mean 42, result 452165.
  const int64_t mean = total / 256;
  int64_t squares = 0;
  for (int64_t h : histogram) squares += (h - mean) * (h - mean);
  return static_cast<int32_t>(squares / 256);
}

int32_t CountStrongEdge4(const GreyView& img) {
  const int64_t n = int64_t{img.width} * img.height;
  if (!img.pixels || n <= 0) return 0;
  int64_t counts[256];
  CountLevels(img, counts);
  float entropy = 0.0f;
  for (int64_t c : counts) {
    const float q = static_cast<float>(c) / static_cast<float>(n);
    // Empty levels are left out, since log(0) is infinite. The logarithm is natural: two equally
    // frequent levels give 0.693, returned as 693.
    if (q != 0.0f) entropy += static_cast<float>(-static_cast<double>(q) * log(q));
  }
  return static_cast<int32_t>(entropy * 1000);
}

int32_t CountStrongEdge5(const GreyView& img) {
  if (!FaceSized(img)) return 0;
  int64_t count = 0;
  int64_t sum = 0;
  EdgeRatio(img, 20, 94, 10, 88, 30, &count, &sum);
  return count == 0 ? 0 : static_cast<int32_t>(sum / count);
}

int32_t CountStrongEdge6(const GreyView& img) {
  // Rows 1 to 7: the first row has no row above it inside the face.
  if (!FaceSized(img)) return 0;
  int64_t histogram[256] = {};
  for (int32_t y = 1; y <= 7; ++y) {
    constexpr int32_t kColumns[2] = {16, 66};
    for (int32_t left : kColumns) {
      for (int32_t x = left; x <= left + 16; ++x) {
        const int32_t p = img.At(x, y);
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            // Straight neighbours count twice, diagonal ones once. Below, steps under 60 are
            // ignored and the rest enter squared, so that strong steps dominate.
            histogram[abs(img.At(x + dx, y + dy) - p)] += dx == 0 || dy == 0 ? 2 : 1;
          }
        }
      }
    }
  }
  double total = 0;
  for (int32_t d = 60; d < 256; ++d) total += double(d) * d * static_cast<double>(histogram[d]);
  return static_cast<int32_t>(total / 578.0);
}

float CountStrongEdge7(const GreyView& img) {
  return FaceSized(img) ? EdgeRatio(img, 1, 110, 1, 98, 40) : 0.0f;
}

ENGINE_RESULT CountStrongEdge9(MMEM_HANDLE memory, const GreyView& img, uint16_t* flag) {
  if (!flag || !FaceSized(img)) return FD_ERR_INVALID_PARAM;
  *flag = 0;
  const int32_t w = img.width;
  const int32_t h = img.height;
  WorkBuffer<uint8_t> sharp(memory, static_cast<size_t>(w) * h);
  if (!sharp) return FD_ERR_NO_MEMORY;
  // Sums the contrast over nine blocks of 36 rows by 32 columns with a one-pixel gap between them:
  // rows start at 1, 38 and 75, columns at 1, 34 and 67.
  const auto block_total = [&](const GreyView& source, int32_t floor_below) {
    int64_t total = 0;
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 3; ++c) {
        for (int32_t y = 1 + 37 * r; y <= 36 + 37 * r; ++y) {
          for (int32_t x = 1 + 33 * c; x <= 32 + 33 * c; ++x) {
            const int32_t m = NeighbourContrast(source, x, y);
            total += m < floor_below ? 0 : m;
          }
        }
      }
    }
    return total;
  };
  const int64_t total = block_total(img, 0);
  // Flags a face whose average block lies outside 8000 to 35000, roughly 7 to 30 of contrast per
  // pixel; the sharpened copy is then not needed.
  if (total / 9 < 8000 || total / 9 >= 35001) {
    *flag = 1;
    return FD_OK;
  }
  const GreyView copy{sharp.get(), w, h, w};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The border has no full neighbourhood and becomes 0. The second total compares row 1 and
      // column 1 with it, so another border value could change the flag.
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        copy.At(x, y) = 0;
        continue;
      }
      const int32_t sides =
          img.At(x - 1, y) + img.At(x + 1, y) + img.At(x, y - 1) + img.At(x, y + 1);
      const int32_t corners =
          img.At(x - 1, y - 1) + img.At(x + 1, y - 1) + img.At(x - 1, y + 1) + img.At(x + 1, y + 1);
      // The weights add up to 209, so flat areas keep their level; a pixel of 110 on a ground of
      // 100 becomes 118.
      const int32_t v = (377 * img.At(x, y) - 26 * sides - 16 * corners) / 209;
      copy.At(x, y) = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  if (block_total(copy, 51) < 54000) *flag = 1;
  return FD_OK;
}

ENGINE_RESULT CountStrongEdge10(MMEM_HANDLE memory, const GreyView& img, uint16_t* flag,
                                int32_t s) {
  if (!flag || !FaceSized(img)) return FD_ERR_INVALID_PARAM;
  *flag = 0;
  const float r1 = EdgeRatio(img, 1, 110, 1, 98, 40);
  constexpr float kLow[3] = {3, 2, 1};
  // The lower limit of r1 falls with the class: 3 for s of 150 or more, 2 from 100 on, 1 below
  // that.
  const int32_t row = ClassRow(s);
  if (r1 > 50 || r1 < kLow[row]) {
    *flag = 1;
    return FD_OK;
  }
  WorkBuffer<uint8_t> equalised(memory, static_cast<size_t>(img.width) * img.height);
  if (!equalised) return FD_ERR_NO_MEMORY;
  int64_t counts[256];
  CountLevels(img, counts);
  uint8_t table[256];
  int64_t cumulative = 0;
  for (int32_t v = 0; v < 256; ++v) {
    cumulative += counts[v];
    // Equalisation scaled to the 11200 pixels of a 100 x 112 face: a cumulative count of 5600 maps
    // to 128. Larger pictures can pass 255 and are held there.
    const double level = static_cast<double>(cumulative) * 255.0 / 11200.0 + 0.5;
    table[v] = static_cast<uint8_t>(level > 255.0 ? 255 : static_cast<int32_t>(level));
  }
  const GreyView copy{equalised.get(), img.width, img.height, img.width};
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) copy.At(x, y) = table[img.At(x, y)];
  }
  const float r2 = EdgeRatio(copy, 1, 110, 1, 98, 0);
  // r1 has already passed its lower limit, so this catches faces just above it: from 3 to below 5,
  // or from 2 to below 4. For s below 100 it adds nothing.
  if ((row == 0 && r2 < 530 && r1 < 5) || (row == 1 && r2 < 530 && r1 < 4)) *flag = 1;
  return FD_OK;
}

namespace {

// The rows of CountStrongEdge11 (last_row_short: those of CountStrongEdge12).
ENGINE_RESULT FlagEdges(const GreyView& img, uint16_t* flag, int32_t s, int32_t y1, int32_t x0,
                        int32_t x1, int32_t k, bool last_row_short) {
  if (!flag || !FaceSized(img)) return FD_ERR_INVALID_PARAM;
  int64_t count = 0;
  int64_t sum = 0;
  const float r = EdgeRatio(img, 1, y1, x0, x1, k, &count, &sum);
  // When no pixel exceeds k, both a and r are 0, and the window is marked by the first pair of
  // limits.
  const int64_t a = count == 0 ? 0 : sum / count;
  struct Rule {
    int64_t a1;
    float r1;
    int64_t a2;
    float r2;
  };
  constexpr Rule kRules[3] = {{69, 8, 59, 11}, {64, 7, 54, 10}, {59, 6, 49, 9}};
  const int32_t row = ClassRow(s);
  const Rule& rule = kRules[row];
  // For s = 160, a = 55 with r = 9 is marked by the second pair of limits (59 and 11), while a =
  // 62 with r = 9 passes both pairs.
  bool marked = r > 30 || (a <= rule.a1 && r < rule.r1);
  if (!(last_row_short && row == 2))
    marked = marked || (a <= rule.a1 && a <= rule.a2 && r < rule.r2);
  *flag = marked ? 1 : 0;
  return FD_OK;
}

}  // namespace

ENGINE_RESULT CountStrongEdge11(const GreyView& img, uint16_t* flag, int32_t s) {
  return FlagEdges(img, flag, s, 110, 1, 98, 40, false);
}

ENGINE_RESULT CountStrongEdge12(const GreyView& img, uint16_t* flag, int32_t s) {
  return FlagEdges(img, flag, s, 72, 20, 79, 80, true);
}

// Only adds a mark: a flag already set is kept, and a face that is too small changes nothing, so
// the caller must initialise *flag.
void CountStrongEdge13(const GreyView& img, uint16_t* flag) {
  if (!flag || !FaceSized(img) || *flag != 0) return;
  if (EdgeRatio(img, 1, 110, 1, 98, 40) < 2.5f) *flag = 1;
}

// The flag is 2 when no verdict is reached: a picture too narrow, no pixel masked with exactly
// 255, or a masked mean below 134. Otherwise it is 1 for many changes of direction and 0 for few.
ENGINE_RESULT CountChangeTimes(const uint8_t* img, int32_t w, int32_t h, const uint8_t* mask,
                               uint16_t* flag) {
  if (!img || !mask || !flag) return FD_ERR_INVALID_PARAM;
  *flag = 2;
  if (w < 80 || h < 1) return FD_OK;
  int64_t n = 0;
  int64_t total = 0;
  for (int32_t i = 0; i < w * h; ++i) {
    if (mask[i] == 255) {
      ++n;
      total += img[i];
    }
  }
  if (n == 0) return FD_OK;
  const int64_t mean = total / n;
  if (mean < 134) return FD_OK;
  int64_t deviation = 0;
  for (int32_t i = 0; i < w * h; ++i) {
    if (mask[i] == 255) deviation += llabs(img[i] - mean);
  }
  const int64_t d = deviation / n;
  // Steps of up to t count as level, and t grows with the spread of the greys.
  const int32_t t = d <= 4 ? 3 : (d <= 9 ? 5 : 7);
  const auto sign = [t](int32_t diff) { return diff > t ? 1 : (diff < -t ? -1 : 0); };
  // Sign changes of successive differences within runs of masked pixels, step apart.
  const auto changes = [&](int32_t lines, int32_t length, intptr_t line_step, intptr_t step) {
    int64_t count = 0;
    for (int32_t line = 0; line < lines; ++line) {
      const intptr_t start = line * line_step;
      bool have_previous = false;
      int32_t previous = 0;
      for (int32_t i = 0; i + 1 < length; ++i) {
        const intptr_t at = start + i * step;
        // A pixel outside the mask ends the run, so directions on either side of a gap are not
        // compared.
        if (mask[at] != 255 || mask[at + step] != 255) {
          have_previous = false;
          continue;
        }
        const int32_t current = sign(img[at + step] - img[at]);
        // Level counts as a direction of its own. With t = 3, greys 100, 110, 110, 100 give 1, 0,
        // -1 and so two changes.
        if (have_previous && current != previous) ++count;
        previous = current;
        have_previous = true;
      }
    }
    return count;
  };
  // Along rows the step is 1, along columns w. Both counts are taken relative to the masked
  // pixels; both above 0.45, or one above 0.5, sets the flag.
  const float hr =
      static_cast<float>(static_cast<double>(changes(h, w, w, 1)) / static_cast<double>(n));
  const float vr =
      static_cast<float>(static_cast<double>(changes(w, h, 1, w)) / static_cast<double>(n));
  *flag = (hr > 0.45f && vr > 0.45f) || hr > 0.5f || vr > 0.5f ? 1 : 0;
  return FD_OK;
}

}  // namespace portrix::tagger
