// Agglomerative clustering over a packed matrix of pair distances, and the sorts that carry
// an index array along with their keys.
#ifndef PORTRIX_ENGINES_TAGGER_CLUSTERING_H
#define PORTRIX_ENGINES_TAGGER_CLUSTERING_H

#include <stdint.h>

#include "portrix/face_engine_types.h"
#include "portrix/face_recognition_ops.h"
#include "portrix/types.h"

namespace portrix::tagger {

using ::FTagCluster;
using ::FTagClusterList;

// Packed upper triangle of n faces: n (n + 1) / 2 floats, row i starting at off[i].
// Off-diagonal entries hold the negated pair score, so -1.0 is a perfect match.
inline float MatrixEntry(const float* entries, const int32_t* off, int32_t i, int32_t j) {
  return i <= j ? entries[off[i] + j - i] : entries[off[j] + i - j];
}

// off[0] = 0, off[i] = off[i - 1] + n + 1 - i.
void FillRowOffsets(int32_t* off, int32_t n);

// Member pair entries of two clusters reduced by method: 1 minimum, 2 mean, 3 maximum. The
// mean is a single-precision sum over a's members (outer) and b's (inner); any other method
// gives the largest float.
float ClusterDistance(const FTagCluster* a, const FTagCluster* b, const float* entries,
                      const int32_t* off, int32_t method);

// Average-link merging while the smallest mean distance is below -0.585, then single-link
// merging while the smallest minimum distance is below -0.625. Fills out's clusters and count;
// 2 for n < 1 or null arguments, 4 when memory runs out (out is then empty). The memory it
// takes depends on n alone: the clusters' records and members lie in two blocks of n entries
// made before merging, and merging allocates nothing.
ENGINE_RESULT HACLustering(MMEM_HANDLE memory, const float* entries, const int32_t* off, int32_t n,
                           FTagClusterList* out);

// Releases the clusters of HACLustering, the cluster array and the list record itself; null
// accepted.
void ReleaseClusters(MMEM_HANDLE memory, FTagClusterList* list);

// Vector distances.
float EulerDistance(const float* a, const float* b, int32_t n);
float L1Distance(const float* a, const float* b, int32_t n);
float CosDistance(const int32_t* a, const int32_t* b, int32_t n);
float ChiDistance(const float* a, const float* b, int32_t n);
float AreaDistance(const float* a, const float* b, int32_t n);

// Ascending in-place quicksorts of n >= 2 keys (median of three, insertion below 8
// elements); the index array moves with the keys. 2 for n < 2, a null array or a partition
// stack overflow.
ENGINE_RESULT fr_qsort(int32_t n, int32_t* keys);
ENGINE_RESULT fr_qsort_index(int32_t n, int32_t* keys, int32_t* index);
ENGINE_RESULT fr_qsortf_index(int32_t n, float* keys, int32_t* index);
ENGINE_RESULT fr_qsortf(int32_t n, float* keys);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_CLUSTERING_H
