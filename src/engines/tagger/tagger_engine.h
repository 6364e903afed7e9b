// The tagging engine context and the helpers its operations share.
#ifndef PORTRIX_ENGINES_TAGGER_TAGGER_ENGINE_H
#define PORTRIX_ENGINES_TAGGER_TAGGER_ENGINE_H

#include <stdint.h>

#include "engines/tagger/clustering.h"
#include "portrix/face_tagger.h"
#include "portrix/types.h"

namespace portrix::tagger {

// What the grouping calls keep between calls.
struct GroupState {
  FACE_GROUP_LIST* list;      // the groups of the last complete build
  FTagClusterList* clusters;  // the clusters behind them
  float* entries;             // the distance matrix of face_count faces
  int32_t* offsets;
  int32_t built;     // 1 while a complete result is held
  int32_t next_row;  // asynchronous build: the next pair to compare
  int32_t next_column;
  int32_t pairs_left;
  int32_t face_count;  // faces of the held matrix, complete or not; 0 when none is held
};

ENGINE_RESULT PairScore(const FTagEngine* engine, const FTagFeature* a, const FTagFeature* b,
                        float* score);
ENGINE_RESULT ItemPairScore(const FTagEngine* engine, const FACE_ITEM* a, const FACE_ITEM* b,
                            float* score);
bool IsValidGroup(const FACE_ITEM_GROUP* group);

}  // namespace portrix::tagger

struct FTagEngine {
  MMEM_HANDLE memory;
  int32_t element_count;  // 4001
  portrix::tagger::GroupState groups;
};

#endif  // PORTRIX_ENGINES_TAGGER_TAGGER_ENGINE_H
