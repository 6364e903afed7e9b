// Bootstrapping: scanning face-free images with the cascade trained so far and keeping the
// windows it wrongly accepts as the next stage's negatives.
#pragma once

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "haar_pool.h"
#include "samples.h"
#include "sparse_pool.h"

namespace train {

struct MiningReport {
  int64_t windows = 0;  // windows evaluated
  int64_t passed = 0;   // of which the cascade accepted
  double Rate() const { return windows ? static_cast<double>(passed) / windows : 1.0; }
};

struct MiningPlan {
  int wanted = 10000;
  int per_image = 40;          // cap per source image, for variety
  double expected_rate = 1.0;  // the cascade's false rate per window, to thin easy passes
};

// A pyramid level as the detector builds it: the level image and its three box-mean images,
// one after another, and exact integrals for the window normaliser.
struct SparseLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> planes;
  std::vector<int64_t> sum, squares;
  void Build(const GreyImage& work, float factor);
  int32_t InvSD(int x, int y) const;
};

// Loads the sources in a random order, a batch at a time on all threads, and hands each image
// to scan(image, source, rng, report) until *collected reaches wanted.
template <class Scan>
MiningReport ScanNegatives(const Corpus& corpus, const SheetCache& sheets,
                           const std::vector<NegativeSource>& sources, int wanted,
                           std::mt19937& rng, int* collected, Scan scan) {
  std::vector<int> order(sources.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), rng);
  MiningReport report;
  const int batch = 48;
  const uint32_t base_seed = rng();
  for (size_t start = 0; start < order.size() && *collected < wanted; start += batch) {
    const size_t end = std::min(order.size(), start + batch);
#pragma omp parallel for schedule(dynamic, 1)
    for (size_t i = start; i < end; ++i) {
      GreyImage work;
      if (!LoadNegative(corpus, sheets, sources[order[i]], &work)) continue;
      std::mt19937 local(base_seed + static_cast<uint32_t>(i) * 7919u);
      scan(work, sources[order[i]], local, &report);
    }
  }
  return report;
}

MiningReport MineSparse(const Corpus& corpus, const SheetCache& sheets,
                        const std::vector<NegativeSource>& sources,
                        const std::vector<SparseStage>& stages, const MiningPlan& plan,
                        std::mt19937& rng, SparseSamples* out);

// Cuts a 52 x 52 verification patch (the 50 x 50 patch and a one-pixel margin) showing the
// working image around (cx, cy) at `zoom` working pixels per patch pixel.
void CutPatch(const GreyImage& work, float cx, float cy, float zoom, uint8_t* patch);

// The windows that a sparse cascade accepts in an image, as (centre x, centre y, side) in the
// image's pixels, over its whole pyramid.
std::vector<std::array<float, 3>> SparseCandidates(const std::vector<SparseStage>& search,
                                                   const GreyImage& work,
                                                   const NegativeSource& source);

// The windows that a sparse cascade accepts in each negative source, kept from one stage to
// the next, since they depend only on the cascade and the image; at most kCap of them per
// source, drawn at random.
struct CandidateCache {
  static constexpr size_t kCap = 2000;
  std::vector<std::vector<std::array<float, 3>>> windows;  // per source, when filled
  std::vector<char> filled;
};

// Patches are cut where the verification cuts them: around the windows that the sparse
// cascade `search` accepts (remembered in `cache`), or, while it is empty, at random places
// and sizes.
MiningReport MineHaar(const Corpus& corpus, const SheetCache& sheets,
                      const std::vector<NegativeSource>& sources,
                      const std::vector<HaarStage>& stages, const std::vector<SparseStage>& search,
                      const MiningPlan& plan, std::mt19937& rng, CandidateCache* cache,
                      HaarSamples* out);

}  // namespace train
