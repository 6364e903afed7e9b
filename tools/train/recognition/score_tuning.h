// Tunes the projections of the record parts, all at once, by gradient descent on the engine's
// own pair score: same-person pairs pushed above the clustering's merge scores, different-person
// pairs below them.
#pragma once

#include <Eigen/Dense>
#include <functional>
#include <vector>

namespace train {

struct TuningSettings {
  int steps = 0;
  int people_per_batch = 600;  // people of two or more tiles, a few samples each
  int samples_per_person = 4;
  int strangers_per_batch = 600;  // samples of any people, as more different-person pairs
  // Targets on the weighted mean of the part cosines (the pair score before its mapping to
  // (c + 0.8) / 1.8): the clustering merges groups at a mean of 0.253, and at a single pair
  // of 0.325.
  float same_target = 0.45f;
  float different_target = 0.15f;
  float sharpness = 20;          // of the logistic losses around the targets
  float different_weight = 1;    // of the different-person loss against the same-person loss
  float learning_rate = 0.003f;  // Adam step, in shares of a part's mean absolute entry
};

// One training sample as the tuning sees it.
struct TuningSample {
  int person;
  int tile;  // pairs of one tile (its mirror image, another alignment) are not trained on
};

// projections[q] (rows x p_q) maps the principal coordinates inputs[q] (samples x p_q) of part
// q to its record part; weights[q] is the part's weight in the pair score. Every `every` steps
// (and after the last) checkpoint(step) is called with the projections as they stand.
void TuneOnPairScore(const std::vector<const Eigen::MatrixXf*>& inputs,
                     const std::vector<float>& weights, const std::vector<TuningSample>& samples,
                     const TuningSettings& settings, std::vector<Eigen::MatrixXf>* projections,
                     int every, const std::function<void(int)>& checkpoint);

}  // namespace train
