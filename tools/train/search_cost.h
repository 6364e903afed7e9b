// What the detector's candidate search costs on a photo without faces: the weak classifiers
// it evaluates, counted on the trainer's own copy of the search's walk, since the cost of the
// first stages decides how long a face-free photo takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "sparse_pool.h"

namespace train {

struct SearchCost {
  int64_t weak = 0;     // weak classifiers evaluated
  int64_t windows = 0;  // windows evaluated from stage 0
  // Per stage: windows that reached it and windows that passed it.
  std::vector<int64_t> entered, passed;
  void Add(const SearchCost& other);
};

// Walks the search's pyramid of a working image (long side at most 480, no colour mask, as a
// grey photo) with one upright cascade, as the search runs it for one rotation and pose:
// levels 1.2 apart, the coarse ones on their own and the rest in pairs, a first pass of the
// first stages over the grid that skips the neighbour of an early failure, the later stages
// on its survivors, and the survivors carried to the pair's finer level.
void AddSearchCost(const std::vector<SparseStage>& stages, const GreyImage& work, SearchCost* cost);

// `train cost`: the four upright tables (frontal, half profile, profile, roll), every one at
// four quarter turns and the three with mirrors also mirrored, on `photos` face-free photos
// trained on; prints the weak classifiers per photo, per table and per stage.
int MeasureSearchCost(const std::vector<std::string>& tables, const Corpus& corpus, int photos);

}  // namespace train
