#include "mining.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "fixed_point.h"

namespace train {

void SparseLevel::Build(const GreyImage& work, float factor) {
  GreyImage level;
  width = static_cast<int>(work.width / factor);
  height = static_cast<int>(work.height / factor);
  ResizeLevel(work, factor, width, height, &level);
  const size_t plane = static_cast<size_t>(width) * height;
  planes.assign(plane * 4, 0);
  std::copy(level.pixels.begin(), level.pixels.end(), planes.begin());
  const int pitch = width + 1;
  sum.assign(static_cast<size_t>(pitch) * (height + 1), 0);
  squares.assign(sum.size(), 0);
  for (int y = 0; y < height; ++y) {
    int64_t row = 0, row2 = 0;
    for (int x = 0; x < width; ++x) {
      const int v = level.pixels[static_cast<size_t>(y) * width + x];
      row += v;
      row2 += v * v;
      sum[(y + 1) * pitch + x + 1] = sum[y * pitch + x + 1] + row;
      squares[(y + 1) * pitch + x + 1] = squares[y * pitch + x + 1] + row2;
    }
  }
  for (int l = 1; l < 4; ++l) {
    const int s = 1 << l;
    uint8_t* out = planes.data() + l * plane;
    for (int y = 0; y + s <= height; ++y)
      for (int x = 0; x + s <= width; ++x) {
        const int64_t box = sum[(y + s) * pitch + x + s] - sum[y * pitch + x + s] -
                            sum[(y + s) * pitch + x] + sum[y * pitch + x];
        out[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(box >> (2 * l));
      }
  }
}

int32_t SparseLevel::InvSD(int x, int y) const {
  const int pitch = width + 1;
  const size_t a = static_cast<size_t>(y + 1) * pitch + x + 1, b = a + 18, c = a + 18 * pitch,
               d = c + 18;
  const int64_t s = sum[a] - sum[b] - sum[c] + sum[d];
  const int64_t q = squares[a] - squares[b] - squares[c] + squares[d];
  return InverseDeviation(kSparseArea, s, q);
}

namespace {

// Runs the cascade on every window of the image's pyramid (levels 1.2 apart) that has a
// normaliser and frames no face, and hands each to visit(pixels, row step, x, y, level
// factor, passed).
template <class Visit>
void ScanPyramid(const std::vector<SparseStage>& stages, const GreyImage& work,
                 const NegativeSource& source, Visit visit) {
  SparseRunner runner;
  for (double f = 1.0; work.width / f > kWindow + 1 && work.height / f > kWindow + 1; f *= 1.2) {
    const float factor = static_cast<float>(f);
    SparseLevel level;
    level.Build(work, factor);
    runner.Build(stages, level.width, static_cast<size_t>(level.width) * level.height);
    for (int y = 0; y + kWindow <= level.height; ++y)
      for (int x = 0; x + kWindow <= level.width; ++x) {
        const int32_t inv = level.InvSD(x, y);
        if (inv == 0 || FramesFace(source, x * factor, y * factor, kWindow * factor)) continue;
        const uint8_t* p = level.planes.data() + static_cast<size_t>(y) * level.width + x;
        visit(p, level.width, x, y, factor,
              runner.Run(p, inv, 0, static_cast<int>(stages.size()), nullptr) > 0);
      }
  }
}

}  // namespace

MiningReport MineSparse(const Corpus& corpus, const SheetCache& sheets,
                        const std::vector<NegativeSource>& sources,
                        const std::vector<SparseStage>& stages, const MiningPlan& plan,
                        std::mt19937& rng, SparseSamples* out) {
  int collected = 0;
  const double rate = std::max(plan.expected_rate, 1e-9);
  auto scan = [&](const GreyImage& work, const NegativeSource& source, std::mt19937& local,
                  MiningReport* report) {
    // Thin the accepted windows so that one image gives about per_image of them.
    const double windows = 1.5 * work.width * work.height;
    const double keep = std::min(1.0, plan.per_image / (rate * windows + 1e-9));
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::vector<uint8_t>> found;
    int64_t evaluated = 0, passed = 0;
    uint8_t window[kWindow * kWindow];
    ScanPyramid(stages, work, source, [&](const uint8_t* p, int pitch, int, int, float, bool pass) {
      ++evaluated;
      if (!pass) return;
      ++passed;
      if (unit(local) >= keep || static_cast<int>(found.size()) >= plan.per_image) return;
      for (int r = 0; r < kWindow; ++r)
        std::copy(p + r * pitch, p + r * pitch + kWindow, window + r * kWindow);
      found.emplace_back(window, window + kWindow * kWindow);
    });
#pragma omp critical
    {
      report->windows += evaluated;
      report->passed += passed;
      for (const auto& w : found) {
        if (collected >= plan.wanted) break;
        out->Add(w.data(), kWindow, -1);
        ++collected;
      }
    }
  };
  MiningReport report = ScanNegatives(corpus, sheets, sources, plan.wanted, rng, &collected, scan);
  return report;
}

std::vector<std::array<float, 3>> SparseCandidates(const std::vector<SparseStage>& search,
                                                   const GreyImage& work,
                                                   const NegativeSource& source) {
  std::vector<std::array<float, 3>> candidates;
  ScanPyramid(search, work, source,
              [&](const uint8_t*, int, int x, int y, float factor, bool pass) {
                if (pass)
                  candidates.push_back({(x + 10) * factor, (y + 10) * factor, kWindow * factor});
              });
  return candidates;
}

void CutPatch(const GreyImage& work, float cx, float cy, float zoom, uint8_t* patch) {
  Placement p;
  p.cx = cx;
  p.cy = cy;
  p.ox = p.oy = 26;  // the 50-pixel patch centre, one margin pixel in
  p.scale = zoom;
  Sample(work, p, 52, 52, patch);
}

MiningReport MineHaar(const Corpus& corpus, const SheetCache& sheets,
                      const std::vector<NegativeSource>& sources,
                      const std::vector<HaarStage>& stages, const std::vector<SparseStage>& search,
                      const MiningPlan& plan, std::mt19937& rng, CandidateCache* cache,
                      HaarSamples* out) {
  if (cache->windows.size() != sources.size()) {
    cache->windows.assign(sources.size(), {});
    cache->filled.assign(sources.size(), 0);
  }
  int collected = 0;
  const double rate = std::max(plan.expected_rate, 1e-9);
  auto scan = [&](const GreyImage& work, const NegativeSource& source, std::mt19937& local,
                  MiningReport* report) {
    std::uniform_real_distribution<double> unit(0, 1);
    // Patches as the verification cuts them around candidate faces of every size.
    const float smallest = 20, largest = std::min(work.width, work.height) * 0.9f;
    // Deep stages pass few windows: cut more patches from each image.
    const int patches = rate < 1e-3 ? 160 : 40;
    std::vector<std::pair<int, std::vector<uint8_t>>> found;
    int64_t evaluated = 0, passed = 0;
    uint8_t patch[52 * 52];
    PatchIntegral integral;
    // Candidate faces: (centre x, centre y, width) in working pixels.
    std::vector<std::array<float, 3>> candidates;
    if (!search.empty()) {
      // Each source is scanned by one thread at a time, so its cache entry is its own.
      const size_t index = static_cast<size_t>(&source - sources.data());
      auto& kept = cache->windows[index];
      if (!cache->filled[index]) {
        kept = SparseCandidates(search, work, source);
        if (kept.size() > CandidateCache::kCap) {
          std::mt19937 pick(static_cast<uint32_t>(index));
          std::shuffle(kept.begin(), kept.end(), pick);
          kept.resize(CandidateCache::kCap);
        }
        cache->filled[index] = 1;
      }
      candidates = kept;
      std::shuffle(candidates.begin(), candidates.end(), local);
    }
    const int count =
        search.empty() ? patches : std::min<int>(patches, static_cast<int>(candidates.size()));
    // Thin the accepted windows (about 500 a patch) so that the image gives about per_image of
    // them, however few candidates a deep sparse cascade leaves in it.
    const double keep = std::min(1.0, plan.per_image / (rate * std::max(count, 1) * 500.0 + 1e-9));
    for (int n = 0; n < count && largest > smallest; ++n) {
      float face = smallest * std::pow(largest / smallest, static_cast<float>(unit(local)));
      float cx = static_cast<float>(unit(local) * work.width);
      float cy = static_cast<float>(unit(local) * work.height);
      if (!search.empty()) {
        cx = candidates[n][0];
        cy = candidates[n][1];
        face = candidates[n][2];
      }
      const float zoom = std::max(1.0f, face / 29.0f);
      CutPatch(work, cx, cy, zoom, patch);
      integral.Build(patch, 52, 52);
      for (int k = 0; k < kScales; ++k) {
        int first, end, step;
        VerifyRange(k, &first, &end, &step);
        const int side = kScaleSide[k];
        for (int py = first; py < end; py += step)
          for (int px = first; px < end; px += step) {
            const int x = (px + 512) >> 10, y = (py + 512) >> 10;
            if (FramesFace(source, cx + (x - 25) * zoom, cy + (y - 25) * zoom, side * zoom))
              continue;
            int32_t inv;
            const int result = RunHaar(stages, integral, x, y, k, nullptr, &inv);
            if (inv == 0) continue;
            ++evaluated;
            if (result <= 0) continue;
            ++passed;
            if (unit(local) >= keep || static_cast<int>(found.size()) >= plan.per_image) continue;
            std::vector<uint8_t> window(static_cast<size_t>(side + 2) * (side + 2));
            for (int r = 0; r < side + 2; ++r)
              std::copy(patch + (y + r) * 52 + x, patch + (y + r) * 52 + x + side + 2,
                        window.begin() + r * (side + 2));
            found.emplace_back(k, std::move(window));
          }
      }
    }
#pragma omp critical
    {
      report->windows += evaluated;
      report->passed += passed;
      for (const auto& w : found) {
        if (collected >= plan.wanted) break;
        out->Add(w.second.data(), w.first, -1);
        ++collected;
      }
    }
  };
  return ScanNegatives(corpus, sheets, sources, plan.wanted, rng, &collected, scan);
}

}  // namespace train
