// Real-valued boosting of 48-bin look-up weak classifiers, with the detector's integer bin rule
// in the loop. The core knows features only through a sample set that can evaluate them, so
// one core serves every window size, feature pool and table format.
//
// A SampleSet provides:
//   int Size() const;                      number of samples
//   int Label(int i) const;                +1 face, -1 not a face
//   int32_t InvSD(int i) const;            2^28 / (N x sigma) of the sample's window
//   int32_t Value(const Feature&, int i) const;  the raw integer feature value
//   using Feature = ...;
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "fixed_point.h"

namespace train {

// Look-up entries are h x kLutScale, h being the real-valued vote.
constexpr double kLutScale = 2048.0;
constexpr double kMaxVote = 4.0;

template <class Feature>
struct Weak {
  Feature feature;
  int32_t a = 0;      // 2^28 x zmin
  int32_t scale = 1;  // b = 6016 / (zmax - zmin), z in units of 2^-28 x (f x invSD)
  int16_t lut[kBins] = {};
  int32_t Offset() const { return 8192 - a; }
};

template <class Feature>
struct Stage {
  std::vector<Weak<Feature>> weaks;
  int32_t threshold = 0;  // a window passes when its sum is above it
};

template <class Feature, class SampleSet>
int32_t StageSum(const Stage<Feature>& stage, const SampleSet& set, int i) {
  int32_t total = 0;
  const int32_t inv = set.InvSD(i);
  for (const auto& w : stage.weaks)
    total += w.lut[Bin(set.Value(w.feature, i), inv, w.Offset(), w.scale)];
  return total;
}

struct StagePlan {
  int min_weak = 2;
  int max_weak = 100;
  double recall = 0.997;   // share of positives that must pass the stage
  double max_false = 0.5;  // stop adding weak classifiers once negatives pass at most this
  int candidates = 2000;   // features drawn per round
  int refine = 12;         // candidates refined by hill climbing
  int refine_steps = 40;   // neighbours tried for each
};

// Fits the bin range, scale and look-up table of one feature given its values.
template <class Feature>
double FitWeak(const int32_t* f, const int32_t* inv, const double* w, const int8_t* y, int n,
               Weak<Feature>* out, std::vector<int64_t>& scratch) {
  scratch.resize(n);
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    const int64_t t = int64_t{f[i]} * inv[i];
    scratch[i] = t;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  // Range from the 1% and 99% points of a strided subsample.
  const int stride = std::max(1, n / 600);
  std::vector<int64_t> sub;
  sub.reserve(n / stride + 1);
  for (int i = 0; i < n; i += stride) sub.push_back(scratch[i]);
  const size_t q1 = sub.size() / 100, q99 = sub.size() - 1 - sub.size() / 100;
  std::nth_element(sub.begin(), sub.begin() + q1, sub.end());
  const int64_t zmin = sub[q1];
  std::nth_element(sub.begin(), sub.begin() + q99, sub.end());
  int64_t zmax = sub[q99];
  // Keep the range above 1/20 of the extreme excursion so that no value wraps.
  const int64_t excursion = std::max(hi - zmin, zmin - lo);
  int64_t range = std::max<int64_t>(zmax - zmin, excursion / 20 + 1);
  range = std::max<int64_t>(range, 1 << 16);
  const double bscale = 6016.0 * 268435456.0 / static_cast<double>(range);
  if (bscale < 1 || zmin < INT32_MIN / 2 || zmin > INT32_MAX / 2) return 1e30;
  out->a = static_cast<int32_t>(zmin);
  out->scale = static_cast<int32_t>(std::min(bscale, 2.0e9));
  double wp[kBins] = {}, wn[kBins] = {};
  const int32_t off = out->Offset();
  for (int i = 0; i < n; ++i) {
    const int b = Bin(f[i], inv[i], off, out->scale);
    (y[i] > 0 ? wp : wn)[b] += w[i];
  }
  double loss = 0;
  const double eps = 1e-5;
  for (int b = 0; b < kBins; ++b) {
    // Light smoothing over neighbouring bins keeps sparse bins from voting on noise.
    const double p = 0.5 * wp[b] + 0.25 * (wp[b > 0 ? b - 1 : b] + wp[b < kBins - 1 ? b + 1 : b]);
    const double q = 0.5 * wn[b] + 0.25 * (wn[b > 0 ? b - 1 : b] + wn[b < kBins - 1 ? b + 1 : b]);
    double h = 0.5 * std::log((p + eps) / (q + eps));
    h = std::clamp(h, -kMaxVote, kMaxVote);
    const int v = static_cast<int>(std::lround(h * kLutScale));
    out->lut[b] = static_cast<int16_t>(v);
    const double hq = v / kLutScale;
    loss += wp[b] * std::exp(-hq) + wn[b] * std::exp(hq);
  }
  return loss;
}

// Trains one stage from uniform weights. draw(rng, count) returns candidate features;
// mutate(rng, feature, &neighbour) proposes a neighbour of a good candidate (false: none), so
// the best few candidates are refined by hill climbing.
template <class Feature, class SampleSet, class Draw, class Mutate>
Stage<Feature> TrainStage(const SampleSet& set, const StagePlan& plan, std::mt19937& rng, Draw draw,
                          Mutate mutate, const char* name) {
  const int n = set.Size();
  std::vector<int8_t> y(n);
  std::vector<int32_t> inv(n);
  int positives = 0;
  for (int i = 0; i < n; ++i) {
    y[i] = static_cast<int8_t>(set.Label(i));
    inv[i] = set.InvSD(i);
    positives += y[i] > 0;
  }
  const int negatives = n - positives;
  std::vector<double> score(n, 0.0), w(n);
  std::vector<int32_t> sums(n, 0);
  Stage<Feature> stage;
  for (int round = 0; round < plan.max_weak; ++round) {
    double total = 0;
    for (int i = 0; i < n; ++i) {
      w[i] = std::exp(-y[i] * score[i]) / (y[i] > 0 ? positives : negatives);
      total += w[i];
    }
    for (double& v : w) v /= total;
    const std::vector<Feature> candidates = draw(rng, plan.candidates);
    const int count = static_cast<int>(candidates.size());
    std::vector<double> losses(count, 1e30);
    std::vector<Weak<Feature>> fits(count);
#pragma omp parallel
    {
      std::vector<int32_t> f(n);
      std::vector<int64_t> scratch;
#pragma omp for schedule(dynamic, 8)
      for (int c = 0; c < count; ++c) {
        for (int i = 0; i < n; ++i) f[i] = set.Value(candidates[c], i);
        fits[c].feature = candidates[c];
        losses[c] = FitWeak(f.data(), inv.data(), w.data(), y.data(), n, &fits[c], scratch);
      }
    }
    int best = static_cast<int>(std::min_element(losses.begin(), losses.end()) - losses.begin());
    if (plan.refine > 0) {
      // Climb from the best few candidates, each thread from its own.
      std::vector<int> order(count);
      for (int c = 0; c < count; ++c) order[c] = c;
      const int seeds = std::min(count, plan.refine);
      std::partial_sort(order.begin(), order.begin() + seeds, order.end(),
                        [&](int a, int b) { return losses[a] < losses[b]; });
      std::vector<uint32_t> seeds_rng(seeds);
      for (auto& r : seeds_rng) r = rng();
#pragma omp parallel
      {
        std::vector<int32_t> f(n);
        std::vector<int64_t> scratch;
#pragma omp for schedule(dynamic, 1)
        for (int s = 0; s < seeds; ++s) {
          std::mt19937 local(seeds_rng[s]);
          const int c = order[s];
          for (int step = 0; step < plan.refine_steps; ++step) {
            Weak<Feature> trial;
            if (!mutate(local, fits[c].feature, &trial.feature)) continue;
            for (int i = 0; i < n; ++i) f[i] = set.Value(trial.feature, i);
            const double loss =
                FitWeak(f.data(), inv.data(), w.data(), y.data(), n, &trial, scratch);
            if (loss < losses[c]) {
              losses[c] = loss;
              fits[c] = trial;
            }
          }
        }
      }
      best = static_cast<int>(std::min_element(losses.begin(), losses.end()) - losses.begin());
    }
    const Weak<Feature>& weak = fits[best];
    stage.weaks.push_back(weak);
#pragma omp parallel for
    for (int i = 0; i < n; ++i) {
      const int v = weak.lut[Bin(set.Value(weak.feature, i), inv[i], weak.Offset(), weak.scale)];
      sums[i] += v;
      score[i] += v / kLutScale;
    }
    // Threshold so that the required share of positives lies above it.
    std::vector<int32_t> pos;
    pos.reserve(positives);
    for (int i = 0; i < n; ++i)
      if (y[i] > 0) pos.push_back(sums[i]);
    const size_t k = static_cast<size_t>(std::floor((1.0 - plan.recall) * positives));
    std::nth_element(pos.begin(), pos.begin() + k, pos.end());
    stage.threshold = pos[k] - 1;
    int passed_neg = 0, passed_pos = 0;
    for (int i = 0; i < n; ++i) {
      if (sums[i] > stage.threshold) (y[i] > 0 ? passed_pos : passed_neg)++;
    }
    const double fp = static_cast<double>(passed_neg) / std::max(1, negatives);
    if (round % 5 == 0 || fp <= plan.max_false)
      std::printf("%s weak %d loss %.4f recall %.4f false %.4f\n", name, round + 1, losses[best],
                  static_cast<double>(passed_pos) / positives, fp);
    std::fflush(stdout);
    if (round + 1 >= plan.min_weak && fp <= plan.max_false) break;
  }
  return stage;
}

}  // namespace train
