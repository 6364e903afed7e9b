// What the eye cascades' trainers share: little-endian table bytes, the windows a stage is
// trained on, and the gathering of those windows from the cut images.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "boosting.h"

namespace train::eyes {

class TableWriter {
 public:
  void I32(int32_t v) {
    for (int b = 0; b < 4; ++b)
      bytes_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
  }
  void U8(uint8_t v) { bytes_.push_back(v); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

class TableReader {
 public:
  explicit TableReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Has(size_t n) const { return at_ + n <= bytes_.size(); }
  int32_t I32() {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t{bytes_[at_ + b]} << (8 * b);
    at_ += 4;
    return static_cast<int32_t>(v);
  }
  void Copy(uint8_t* out, size_t n) {
    std::copy_n(bytes_.data() + at_, n, out);
    at_ += n;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// A training window: window `window` of image `image`, its label and inverse deviation.
struct Sample {
  int image;
  int window;
  int8_t label;
  int32_t inv;
};

// Whether negative `window` of `image` is among the share `keep` (0..1] of negatives that a
// gathering keeps: a fixed hash, so that a run is repeatable whatever the threads' order.
inline bool KeptNegative(int image, int window, size_t stage, double keep) {
  if (keep >= 1) return true;
  uint32_t h = static_cast<uint32_t>(image) * 0x9E3779B1u ^
               static_cast<uint32_t>(window) * 0x85EBCA77u ^
               static_cast<uint32_t>(stage) * 0xC2B2AE3Du;
  h ^= h >> 15, h *= 0x2C1B3C6Du, h ^= h >> 12;
  return h < keep * 4294967295.0;
}

// Collects, over every image, the labelled windows that the cascade so far accepts:
// windows(image) is the window count, label(image, i) 1, -1 or 0 (left out), and
// passes(image, i, &inv) whether the cascade accepts it (setting its inverse deviation).
// Then keeps at most `positives` and `negatives` of them, drawn at random, and reports the
// negatives' pass rate. False when too few negatives remain to train on. Early stages
// accept far more negatives than fit in memory: a first look at every 16th image tells
// how many pass, and only a share of about twice the wanted number is collected.
template <class Windows, class Label, class Passes>
bool GatherStage(int images, Windows windows, Label label, Passes passes, int positives,
                 int negatives, size_t stage, std::mt19937& rng, std::vector<Sample>* out) {
  int64_t sampled = 0;
#pragma omp parallel for schedule(dynamic, 4) reduction(+ : sampled)
  for (int image = 0; image < images; image += 16) {
    const int count = windows(image);
    for (int i = 0; i < count; ++i) {
      int32_t inv = 0;
      if (label(image, i) < 0 && passes(image, i, &inv)) ++sampled;
    }
  }
  const double expected = 16.0 * static_cast<double>(sampled);
  const double keep = expected > 0 ? std::min(1.0, 2.0 * negatives / expected) : 1.0;
  std::vector<Sample> pos, neg;
  int64_t seen = 0, passed = 0;
#pragma omp parallel
  {
    std::vector<Sample> p, n;
    int64_t s = 0, q = 0;
#pragma omp for schedule(dynamic, 8)
    for (int image = 0; image < images; ++image) {
      const int count = windows(image);
      for (int i = 0; i < count; ++i) {
        const int l = label(image, i);
        if (l == 0) continue;
        s += l < 0;
        int32_t inv = 0;
        if (!passes(image, i, &inv)) continue;
        q += l < 0;
        if (l < 0 && !KeptNegative(image, i, stage, keep)) continue;
        (l > 0 ? p : n).push_back({image, i, static_cast<int8_t>(l), inv});
      }
    }
#pragma omp critical
    {
      pos.insert(pos.end(), p.begin(), p.end());
      neg.insert(neg.end(), n.begin(), n.end());
      seen += s;
      passed += q;
    }
  }
  // Threads finish in any order: sort first, so that a run is repeatable.
  auto order = [](const Sample& a, const Sample& b) {
    return a.image != b.image ? a.image < b.image : a.window < b.window;
  };
  std::sort(pos.begin(), pos.end(), order);
  std::sort(neg.begin(), neg.end(), order);
  std::printf("stage %zu: %zu positives, negatives passing %lld of %lld (%.2e)\n", stage + 1,
              pos.size(), static_cast<long long>(passed), static_cast<long long>(seen),
              seen ? static_cast<double>(passed) / seen : 0.0);
  std::fflush(stdout);
  std::shuffle(pos.begin(), pos.end(), rng);
  std::shuffle(neg.begin(), neg.end(), rng);
  if (static_cast<int>(pos.size()) > positives) pos.resize(positives);
  if (static_cast<int>(neg.size()) > negatives) neg.resize(negatives);
  if (neg.size() < 200 || pos.empty()) return false;
  *out = std::move(pos);
  out->insert(out->end(), neg.begin(), neg.end());
  // In image order the boosting reads each image's windows together, which the cache
  // rewards many times over.
  std::sort(out->begin(), out->end(), order);
  return true;
}

// A stage of `size` weak classifiers; the first stages keep more of the positives.
inline StagePlan PlanOf(int size, size_t stage) {
  StagePlan plan;
  plan.min_weak = plan.max_weak = size;
  plan.recall = stage < 4 ? 0.997 : 0.994;
  plan.max_false = 1.0;
  plan.candidates = 1500;
  return plan;
}

}  // namespace train::eyes
