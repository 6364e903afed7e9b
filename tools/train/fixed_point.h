// The detector's integer arithmetic, reproduced bit for bit so that what the trainer measures
// is what the library computes: the table square root, the inverse deviation of a window and
// the 48-bin mapping of a normalised feature value.
#pragma once

#include <cstdint>

namespace train {

constexpr int kBins = 48;

// floor(16 x sqrt(i)) for i = 0..255.
struct SquareRootTable {
  int32_t entry[256];
  constexpr SquareRootTable() : entry() {
    for (int i = 0; i < 256; ++i) {
      int32_t r = 0;
      while ((r + 1) * (r + 1) <= 256 * i) ++r;
      entry[i] = r;
    }
  }
};
inline constexpr SquareRootTable kSquareRoot{};

// sd ~ sqrt(d) by the table for d < 2^31, exactly above.
inline int64_t DeviationRoot(int64_t d) {
  if (d >= (int64_t{1} << 31)) {
    uint64_t v = static_cast<uint64_t>(d), root = 0, rem = 0;
    for (int i = 0; i < 32; ++i) {
      rem = (rem << 2) | ((v >> 62) & 3);
      v <<= 2;
      root <<= 1;
      if (rem >= 2 * root + 1) {
        rem -= 2 * root + 1;
        root += 1;
      }
    }
    return static_cast<int64_t>(root);
  }
  int e = 0;
  while ((d >> e) >= 256) e += 2;
  const int32_t t = kSquareRoot.entry[d >> e];
  const int half = e / 2;
  return half < 4 ? (t >> (4 - half)) : (int64_t{t} << (half - 4));
}

// 2^28 / (N x sigma) from the pixel count, sum and sum of squares of a window; 0 when flat.
inline int32_t InverseDeviation(int64_t count, int64_t sum, int64_t squares) {
  const int64_t d = count * squares - sum * sum;
  if (d <= 0) return 0;
  const int64_t sd = DeviationRoot(d);
  return static_cast<int32_t>(0x10000000 / sd);
}

// The bin rule: 32-bit wrap-around, arithmetic shifts, clamp to 0..47. offset = 8192 - a,
// a = 2^28 x zmin.
inline int Bin(int32_t f, int32_t inv_sd, int32_t offset, int32_t scale) {
  const uint32_t t =
      static_cast<uint32_t>(f) * static_cast<uint32_t>(inv_sd) + static_cast<uint32_t>(offset);
  const int32_t u = static_cast<int32_t>(t) >> 14;
  const uint32_t v = static_cast<uint32_t>(u) * static_cast<uint32_t>(scale) + 0x100000u;
  const int32_t bin = static_cast<int32_t>(v) >> 21;
  return bin < 0 ? 0 : (bin > kBins - 1 ? kBins - 1 : bin);
}

}  // namespace train
