// The 48-bin vote shared by the face engines' look-up-table classifiers, and the stage rule
// around it. Every step is the 32-bit two's complement arithmetic the trained tables were
// fitted to: products and sums wrap, shifts are arithmetic.
#ifndef PORTRIX_ENGINES_BASE_BIN_VOTE_H
#define PORTRIX_ENGINES_BASE_BIN_VOTE_H

#include <cstdint>

namespace portrix {

inline constexpr int kVoteBins = 48;

// Bin of a feature value f for a window of inverse deviation invSD:
// ((((f x invSD + offset) >> 14) x scale) + 2^20) >> 21, clamped to 0..47.
constexpr int VoteBin(int32_t f, int32_t invSD, int32_t offset, int32_t scale) {
  const int32_t shifted =
      static_cast<int32_t>(static_cast<uint32_t>(f) * static_cast<uint32_t>(invSD) +
                           static_cast<uint32_t>(offset)) >>
      14;
  const int32_t bin =
      static_cast<int32_t>(static_cast<uint32_t>(shifted) * static_cast<uint32_t>(scale) +
                           0x100000u) >>
      21;
  return bin < 0 ? 0 : (bin > kVoteBins - 1 ? kVoteBins - 1 : bin);
}

// Margin of a stage sum over its threshold, in wrapping 32-bit arithmetic; a stage passes
// when the margin is positive (a sum equal to the threshold rejects).
constexpr int32_t StageMargin(int32_t sum, int32_t threshold) {
  return static_cast<int32_t>(static_cast<uint32_t>(sum) - static_cast<uint32_t>(threshold));
}

// Sum of 32-bit values with wrap-around.
constexpr int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_BIN_VOTE_H
