#include "tighten.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace train {

PatchScan ScanPatch(const std::vector<HaarStage>& stages, const uint8_t* patch) {
  PatchIntegral integral;
  integral.Build(patch, 52, 52);
  PatchScan scan;
  std::vector<int32_t> sums(stages.size());
  for (int k = 0; k < kScales; ++k) {
    int first, end, step;
    VerifyRange(k, &first, &end, &step);
    for (int py = first; py < end; py += step)
      for (int px = first; px < end; px += step) {
        if (!HaarStageSums(stages, integral, (px + 512) >> 10, (py + 512) >> 10, k, sums.data()))
          continue;
        scan.scale.push_back(static_cast<int8_t>(k));
        scan.sums.insert(scan.sums.end(), sums.begin(), sums.end());
      }
  }
  return scan;
}

bool PatchPasses(const PatchScan& scan, const std::vector<int32_t>& thresholds, int minimum) {
  const size_t n = thresholds.size();
  int count[kScales] = {};
  for (size_t w = 0; w < scan.scale.size(); ++w) {
    const int32_t* s = scan.sums.data() + w * n;
    size_t k = 0;
    while (k < n && s[k] > thresholds[k]) ++k;
    if (k == n && ++count[scan.scale[w]] >= minimum) return true;
  }
  return false;
}

namespace {

// The highest threshold of stage j at which the patch still passes, the others held: at some
// scale, the minimum-th largest sum of stage j among the windows that pass every other stage,
// less one. INT_MIN when it fails whatever stage j does.
int32_t Critical(const PatchScan& scan, const std::vector<int32_t>& thresholds, size_t j,
                 int minimum) {
  const size_t n = thresholds.size();
  int32_t best = INT_MIN;
  std::vector<int32_t> values[kScales];
  for (size_t w = 0; w < scan.scale.size(); ++w) {
    const int32_t* s = scan.sums.data() + w * n;
    bool others = true;
    for (size_t k = 0; k < n && others; ++k) others = k == j || s[k] > thresholds[k];
    if (others) values[scan.scale[w]].push_back(s[j]);
  }
  for (auto& v : values) {
    if (static_cast<int>(v.size()) < minimum) continue;
    std::nth_element(v.begin(), v.begin() + (minimum - 1), v.end(), std::greater<int32_t>());
    best = std::max(best, v[minimum - 1] - 1);
  }
  return best;
}

int CountPassing(const std::vector<PatchScan>& scans, const std::vector<int32_t>& thresholds,
                 int minimum) {
  int n = 0;
#pragma omp parallel for reduction(+ : n)
  for (size_t i = 0; i < scans.size(); ++i) n += PatchPasses(scans[i], thresholds, minimum);
  return n;
}

}  // namespace

TightenReport Tighten(const std::vector<PatchScan>& faces, const std::vector<PatchScan>& false_ones,
                      int minimum, double loss, std::vector<int32_t>* thresholds) {
  TightenReport report;
  report.faces_before = CountPassing(faces, *thresholds, minimum);
  report.false_before = CountPassing(false_ones, *thresholds, minimum);
  const int floor = report.faces_before - static_cast<int>(loss * report.faces_before);
  // Faces lost per step: small steps, so that each goes to the stage that pays best; a step
  // that turns no false patch away anywhere is widened until one does or the loss is spent.
  const int base_step = std::max(1, report.faces_before / 1000);
  int step = base_step;
  const size_t stages = thresholds->size();
  std::vector<std::vector<int32_t>> face_critical(stages, std::vector<int32_t>(faces.size()));
  std::vector<std::vector<int32_t>> false_critical(stages, std::vector<int32_t>(false_ones.size()));
  int kept = report.faces_before;
  bool changed = true;  // the critical values below follow the thresholds
  while (kept - step >= floor) {
    if (changed) {
#pragma omp parallel for collapse(2) schedule(dynamic, 64)
      for (size_t j = 0; j < stages; ++j)
        for (size_t i = 0; i < faces.size() + false_ones.size(); ++i) {
          if (i < faces.size())
            face_critical[j][i] = Critical(faces[i], *thresholds, j, minimum);
          else
            false_critical[j][i - faces.size()] =
                Critical(false_ones[i - faces.size()], *thresholds, j, minimum);
        }
    }
    size_t best_stage = stages;
    int best_removed = 0;
    int32_t best_threshold = 0;
    for (size_t j = 0; j < stages; ++j) {
      // Passing faces' critical values, highest first: the threshold just below the
      // (kept - step)-th keeps that many.
      std::vector<int32_t> c;
      for (int32_t v : face_critical[j])
        if (v >= (*thresholds)[j]) c.push_back(v);
      if (static_cast<int>(c.size()) <= step) continue;
      std::sort(c.begin(), c.end(), std::greater<int32_t>());
      const int32_t t = c[c.size() - 1 - step];  // keeps every face whose value is t or more
      int removed = 0;
      for (int32_t v : false_critical[j]) removed += v >= (*thresholds)[j] && v < t;
      if (removed > best_removed) {
        best_removed = removed;
        best_stage = j;
        best_threshold = t;
      }
    }
    if (best_stage == stages) {
      if (kept - 2 * step < floor) break;
      step *= 2;
      changed = false;
      continue;
    }
    changed = true;
    (*thresholds)[best_stage] = best_threshold;
    kept = CountPassing(faces, *thresholds, minimum);
    step = base_step;
  }
  report.faces_after = kept;
  report.false_after = CountPassing(false_ones, *thresholds, minimum);
  return report;
}

}  // namespace train
