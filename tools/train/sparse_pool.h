// Point features for the sparse cascades: k points minus k points (k = 1..4), each point the
// floored mean of a 2^l box (l = 0..3) of a 20 x 20 window.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "boosting.h"

namespace train {

constexpr int kWindow = 20;
constexpr int kSparseArea = 324;  // the window less a one-pixel border

struct SparsePoint {
  uint8_t x, y, level;
};

// Every point whose box fits the window: x + 2^l <= 20 and y + 2^l <= 20.
const std::vector<SparsePoint>& SparsePoints();

struct SparseFeature {
  uint8_t pairs = 1;       // k
  uint16_t point[8] = {};  // indices into SparsePoints(): k positive, then k negative
};

// The inverse deviation of a 20 x 20 window (row step 20), over its inner 18 x 18 pixels.
int32_t WindowInvSD(const uint8_t* window, int step);

// Windows stored as the values of every point, plus their normaliser and label.
class SparseSamples {
 public:
  using Feature = SparseFeature;
  void Clear();
  void Add(const uint8_t* window, int step, int label);  // a 20 x 20 window
  int Size() const { return static_cast<int>(labels_.size()); }
  int Label(int i) const { return labels_[i]; }
  int32_t InvSD(int i) const { return inv_[i]; }
  int32_t Value(const SparseFeature& f, int i) const {
    const uint8_t* p = values_.data() + static_cast<size_t>(i) * stride_;
    int32_t v = 0;
    for (int j = 0; j < f.pairs; ++j) v += p[f.point[j]] - p[f.point[j + f.pairs]];
    return v;
  }
  void Append(const SparseSamples& other, int index);
  void Reserve(int count);

 private:
  size_t stride_ = 0;
  std::vector<uint8_t> values_;
  std::vector<int32_t> inv_;
  std::vector<int8_t> labels_;
};

// Random candidates over the whole point set, k weighted toward one and two pairs.
std::vector<SparseFeature> DrawSparse(std::mt19937& rng, int count);

// A neighbour: one point moved by a pixel or a level, or a pair added or dropped.
bool MutateSparse(std::mt19937& rng, const SparseFeature& f, SparseFeature* out);

using SparseStage = Stage<SparseFeature>;

// A sparse cascade run over a pyramid level's four box-mean images (row step `step`, equal
// sizes, stored one after another `plane` bytes apart).
class SparseRunner {
 public:
  void Build(const std::vector<SparseStage>& stages, int step, size_t plane);
  // Result as the library's: 1 when every stage from `first` passed, else -k; the confidence
  // is the mean of the passed stages' margins >> 10.
  int Run(const uint8_t* window, int32_t inv_sd, int first, int last, int* confidence) const;

 private:
  struct Compiled {
    int pairs;
    int32_t offset[8];
    int32_t bin_offset, scale;
    const int16_t* lut;
  };
  std::vector<std::vector<Compiled>> stages_;
  std::vector<int32_t> thresholds_;
};

}  // namespace train
