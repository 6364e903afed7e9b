// Tan-Triggs preprocessing of the face that feeds the gradient features.
#include "engines/tagger/tan_triggs.h"

#include <math.h>

#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// Q16 Gaussians of sigma 1 (sum 65536) and sigma 2 (sum 65534).
constexpr int32_t kSigma1[7] = {291, 3539, 15862, 26152, 15862, 3539, 291};
constexpr int32_t kSigma2[13] = {145,   575,  1771, 4248, 7937, 11548, 13086,
                                 11548, 7937, 4248, 1771, 575,  145};

constexpr int32_t kPad = 6;  // the wider kernel's radius
constexpr int32_t kLastIndex = 65535;

// Table index of |x| on a scale where `full` maps to the last entry.
int32_t ScaledIndex(float x, float full) {
  const float scaled = fabsf(x) * 65536.0f / full;
  if (scaled > 65535.0f) return kLastIndex;
  // The definition's rounding: trunc(v + 0.5) of a value that is never negative.
  return static_cast<int32_t>(static_cast<double>(scaled) +
                              0.5);  // NOLINT(bugprone-incorrect-roundings)
}

// Divides by (mean of min(|x|, cap)^0.1)^10; a plane of zeros stays as it is.
void Equalise(float* f, int32_t n, bool capped, const TanTriggsTables* tables) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t index = capped && fabsf(f[i]) >= 10.0f ? kLastIndex : ScaledIndex(f[i], 10.0f);
    sum += tables ? tables->pow[index] : PowValue(index);
  }
  const float e = static_cast<float>(pow(sum / static_cast<float>(n), 10.0));
  if (e == 0.0f) return;
  for (int32_t i = 0; i < n; ++i) f[i] /= e;
}

}  // namespace

void MakeTanTriggsTables(TanTriggsTables* tables) {
  for (int32_t i = 0; i < 65536; ++i) {
    tables->pow[i] = PowValue(i);
    tables->tanh[i] = TanhValue(i);
  }
}

float GammaValue(int32_t level) { return static_cast<float>(pow(level, 0.2)); }
float PowValue(int32_t index) { return static_cast<float>(pow(10.0 * index / 65535.0, 0.1)); }
float TanhValue(int32_t index) {
  return static_cast<float>(10.0 * tanh((100.0 * index / 65535.0) / 10.0));
}

ENGINE_RESULT ConvolveZeroBorder(MMEM_HANDLE memory, const int32_t* src, int32_t* dst, int32_t w,
                                 int32_t h, int32_t taps) {
  const int32_t* kernel = taps == 7 ? kSigma1 : (taps == 13 ? kSigma2 : nullptr);
  if (!kernel) return FD_ERR_INVALID_PARAM;
  const int32_t r = taps / 2;
  WorkBuffer<int32_t> across(memory, static_cast<size_t>(w) * h);
  if (!across) return FD_ERR_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int32_t t = -r; t <= r; ++t) {
        if (x + t >= 0 && x + t < w) sum += int64_t{kernel[t + r]} * src[y * w + x + t];
      }
      across[y * w + x] = static_cast<int32_t>(sum >> 16);
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int64_t sum = 0;
      for (int32_t t = -r; t <= r; ++t) {
        if (y + t >= 0 && y + t < h) sum += int64_t{kernel[t + r]} * across[(y + t) * w + x];
      }
      dst[y * w + x] = static_cast<int32_t>(sum >> 16);
    }
  }
  return FD_OK;
}

ENGINE_RESULT GaussianFilterFloat(MMEM_HANDLE memory, const float* src, int32_t* dst, int32_t w,
                                  int32_t h, float sigma) {
  for (int32_t i = 0; i < w * h; ++i) {
    // trunc(v + 0.5) of gamma values, which are never negative.
    dst[i] = static_cast<int32_t>(static_cast<double>(src[i] * 65536.0f) +
                                  0.5);  // NOLINT(bugprone-incorrect-roundings)
  }
  return ConvolveZeroBorder(memory, dst, dst, w, h, sigma == 1.0f ? 7 : 13);
}

ENGINE_RESULT PreprocessingChain(MMEM_HANDLE memory, const GreyView& image,
                                 const TanTriggsTables* tables) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  if (!image.pixels || w < 1 || h < 1) return FD_ERR_INVALID_PARAM;
  const int32_t n = w * h;
  const int32_t pw = w + 2 * kPad;
  const int32_t ph = h + 2 * kPad;
  WorkBuffer<float> f(memory, static_cast<size_t>(n));
  WorkBuffer<float> padded(memory, static_cast<size_t>(pw) * ph);
  WorkBuffer<int32_t> narrow(memory, static_cast<size_t>(pw) * ph);
  WorkBuffer<int32_t> wide(memory, static_cast<size_t>(pw) * ph);
  if (!f || !padded || !narrow || !wide) return FD_ERR_NO_MEMORY;

  // Outliers, far from the mean by 20 mean absolute deviations, take their neighbours' mean.
  int64_t total = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) total += image.At(x, y);
  }
  const int32_t mean = static_cast<int32_t>(total / n);
  int64_t deviation_total = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) deviation_total += abs(mean - image.At(x, y));
  }
  const int32_t deviation = static_cast<int32_t>(deviation_total / n);
  for (int32_t y = 1; y + 1 < h; ++y) {
    for (int32_t x = 1; x + 1 < w; ++x) {
      if (abs(image.At(x, y) - mean) > 20 * deviation) {
        image.At(x, y) = static_cast<uint8_t>(
            (image.At(x, y - 1) + image.At(x - 1, y) + image.At(x + 1, y) + image.At(x, y + 1)) >>
            2);
      }
    }
  }

  float gamma[256];
  for (int32_t i = 0; i < 256; ++i) gamma[i] = GammaValue(i);
  for (int32_t y = 0; y < ph; ++y) {
    const int32_t sy = y < kPad ? 0 : (y - kPad >= h ? h - 1 : y - kPad);
    for (int32_t x = 0; x < pw; ++x) {
      const int32_t sx = x < kPad ? 0 : (x - kPad >= w ? w - 1 : x - kPad);
      padded[y * pw + x] = gamma[image.At(sx, sy)];
    }
  }
  ENGINE_RESULT result = GaussianFilterFloat(memory, padded.get(), narrow.get(), pw, ph, 1.0f);
  if (result == FD_OK) result = GaussianFilterFloat(memory, padded.get(), wide.get(), pw, ph, 2.0f);
  if (result != FD_OK) return result;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t at = (y + kPad) * pw + x + kPad;
      f[y * w + x] = static_cast<float>(narrow[at] - wide[at]) * (1.0f / 65536.0f);
    }
  }

  Equalise(f.get(), n, false, tables);
  Equalise(f.get(), n, true, tables);
  float lo = 255.0f;
  float hi = -255.0f;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t index = ScaledIndex(f[i], 100.0f);
    const float v = tables ? tables->tanh[index] : TanhValue(index);
    f[i] = f[i] <= 0.0f ? -v : v;
    if (f[i] < lo) lo = f[i];
    if (f[i] > hi) hi = f[i];
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      image.At(x, y) = hi == lo ? 0
                                : static_cast<uint8_t>(static_cast<int32_t>(
                                      ((f[y * w + x] - lo) / (hi - lo)) * 255.0f));
    }
  }
  return FD_OK;
}

}  // namespace portrix::tagger
