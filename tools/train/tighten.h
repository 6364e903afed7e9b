// Raising a LUT Haar cascade's stage thresholds on whole verification patches. A stage's
// threshold is first set on single windows, but the verification accepts a face when a few
// windows of one scale pass, and a face passes at many neighbouring windows: on whole
// patches the thresholds can go much higher for the same share of faces kept.
#pragma once

#include <cstdint>
#include <vector>

#include "haar_pool.h"

namespace train {

// Every window that the verification scans in a 50 x 50 patch, with all its stage sums.
struct PatchScan {
  std::vector<int8_t> scale;  // per window
  std::vector<int32_t> sums;  // per window, one per stage
};

// Scans a 52 x 52 patch (the 50 x 50 patch and its margin) as the verification does.
PatchScan ScanPatch(const std::vector<HaarStage>& stages, const uint8_t* patch);

// True when the patch is accepted: at some scale, at least `minimum` windows pass every stage.
bool PatchPasses(const PatchScan& scan, const std::vector<int32_t>& thresholds, int minimum);

struct TightenReport {
  int faces_before = 0, faces_after = 0;
  int false_before = 0, false_after = 0;
};

// Raises thresholds step by step, each time on the stage that turns away the most false
// patches for the next few face patches lost, until `loss` of the face patches accepted at
// the start are lost or no stage turns away a false patch any more.
TightenReport Tighten(const std::vector<PatchScan>& faces, const std::vector<PatchScan>& false_ones,
                      int minimum, double loss, std::vector<int32_t>* thresholds);

}  // namespace train
