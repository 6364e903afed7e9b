// Agglomerative clustering with cached row minima, vector distances and the index sorts.
#include "engines/tagger/clustering.h"

#include <float.h>
#include <math.h>

#include <algorithm>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {

void FillRowOffsets(int32_t* off, int32_t n) {
  if (n < 1) return;
  off[0] = 0;
  for (int32_t i = 1; i < n; ++i) off[i] = off[i - 1] + n + 1 - i;
}

float ClusterDistance(const FTagCluster* a, const FTagCluster* b, const float* entries,
                      const int32_t* off, int32_t method) {
  if (method == 2) {
    float sum = 0.0f;
    for (int32_t i = 0; i < a->count; ++i) {
      for (int32_t j = 0; j < b->count; ++j) {
        sum += MatrixEntry(entries, off, a->members[i], b->members[j]);
      }
    }
    return sum / static_cast<float>(int64_t{a->count} * b->count);
  }
  if (method != 1 && method != 3) return FLT_MAX;
  float extreme = method == 1 ? FLT_MAX : -FLT_MAX;
  for (int32_t i = 0; i < a->count; ++i) {
    for (int32_t j = 0; j < b->count; ++j) {
      const float d = MatrixEntry(entries, off, a->members[i], b->members[j]);
      if (method == 1 ? d < extreme : d > extreme) extreme = d;
    }
  }
  return extreme;
}

void ReleaseClusters(MMEM_HANDLE memory, FTagClusterList* list) {
  if (!list) return;
  if (list->clusters && list->count > 0) {
    // The first cluster's record and members begin the blocks that hold every cluster's.
    FTagCluster* first = list->clusters[0];
    FreeArray(memory, first->members);
    FreeArray(memory, first);
  }
  FreeArray(memory, list->clusters);
  FreeArray(memory, list);
}

namespace {

constexpr float kAverageLinkBound = -0.585f;
constexpr float kSingleLinkBound = -0.625f;

// The clusters in list order with, for each, the nearest later cluster (first of equals).
// The pair that a scan of all pairs (p ascending, then q) would pick is the row holding the
// smallest minimum, first of equals; after a merge only the rows that saw p or q change, so
// each round rescans a few rows instead of every member pair.
//
// The records of all clusters lie in one block of n, their members in one pool of n entries,
// cluster after cluster in list order, so that a merge moves members within the pool and
// allocates nothing. The first cluster in the list is always the first record, its members
// the start of the pool.
class Agglomeration {
 public:
  Agglomeration(const float* entries, const int32_t* off, FTagClusterList* list, float* nearest,
                int32_t* nearest_index)
      : entries_(entries),
        off_(off),
        list_(list),
        nearest_(nearest),
        nearest_index_(nearest_index) {}

  void Run(int32_t method, float bound) {
    method_ = method;
    for (int32_t r = 0; r < list_->count; ++r) RescanRow(r);
    for (;;) {
      int32_t p = -1;
      float best = FLT_MAX;
      for (int32_t r = 0; r < list_->count; ++r) {
        if (nearest_[r] < best) {
          best = nearest_[r];
          p = r;
        }
      }
      if (p < 0 || !(best < bound)) return;
      const int32_t q = nearest_index_[p];
      Merge(p, q);
      Update(p, q);
    }
  }

 private:
  float Distance(int32_t r, int32_t s) const {
    return ClusterDistance(list_->clusters[r], list_->clusters[s], entries_, off_, method_);
  }

  void RescanRow(int32_t r) {
    float best = FLT_MAX;
    int32_t index = -1;
    for (int32_t s = r + 1; s < list_->count; ++s) {
      const float d = Distance(r, s);
      if (d < best) {
        best = d;
        index = s;
      }
    }
    nearest_[r] = best;
    nearest_index_[r] = index;
  }

  // p's members followed by q's; q leaves the list and later clusters move down one place.
  // In the pool, q's members move up to follow p's and the clusters between move after them.
  void Merge(int32_t p, int32_t q) {
    FTagCluster* a = list_->clusters[p];
    FTagCluster* b = list_->clusters[q];
    std::rotate(a->members + a->count, b->members, b->members + b->count);
    for (int32_t r = p + 1; r < q; ++r) list_->clusters[r]->members += b->count;
    a->count += b->count;
    for (int32_t r = q; r + 1 < list_->count; ++r) {
      list_->clusters[r] = list_->clusters[r + 1];
      nearest_[r] = nearest_[r + 1];
      nearest_index_[r] = nearest_index_[r + 1];
    }
    list_->count -= 1;
    list_->clusters[list_->count] = nullptr;
  }

  void Update(int32_t p, int32_t q) {
    for (int32_t r = 0; r < list_->count; ++r) {
      if (nearest_index_[r] == q) {
        nearest_index_[r] = -2;  // its nearest is gone: rescan below
      } else if (nearest_index_[r] > q) {
        nearest_index_[r] -= 1;
      }
    }
    RescanRow(p);
    for (int32_t r = 0; r < list_->count; ++r) {
      if (r == p) continue;
      if (nearest_index_[r] == -2 || (r < p && nearest_index_[r] == p)) {
        RescanRow(r);
      } else if (r < p) {
        const float d = Distance(r, p);
        if (d < nearest_[r] || (d == nearest_[r] && p < nearest_index_[r])) {
          nearest_[r] = d;
          nearest_index_[r] = p;
        }
      }
    }
  }

  const float* entries_;
  const int32_t* off_;
  FTagClusterList* list_;
  float* nearest_;
  int32_t* nearest_index_;
  int32_t method_ = 2;
};

}  // namespace

ENGINE_RESULT HACLustering(MMEM_HANDLE memory, const float* entries, const int32_t* off, int32_t n,
                           FTagClusterList* out) {
  if (!entries || !off || !out || n < 1) return FD_ERR_INVALID_PARAM;
  const auto count = static_cast<size_t>(n);
  // Every block has its size from n alone, whatever the merges make of the faces.
  out->count = n;
  out->clusters = AllocZeroed<FTagCluster*>(memory, count);
  FTagCluster* records = AllocArray<FTagCluster>(memory, count);
  int32_t* pool = AllocArray<int32_t>(memory, count);
  WorkBuffer<float> nearest(memory, count);
  WorkBuffer<int32_t> nearest_index(memory, count);
  if (!out->clusters || !records || !pool || !nearest || !nearest_index) {
    FreeArray(memory, records);
    FreeArray(memory, pool);
    FreeArray(memory, out->clusters);
    out->count = 0;
    return FD_ERR_NO_MEMORY;
  }
  for (int32_t i = 0; i < n; ++i) {
    pool[i] = i;
    records[i] = {pool + i, 1};
    out->clusters[i] = &records[i];
  }
  Agglomeration merging(entries, off, out, nearest.get(), nearest_index.get());
  merging.Run(2, kAverageLinkBound);
  merging.Run(1, kSingleLinkBound);
  return FD_OK;
}

float EulerDistance(const float* a, const float* b, int32_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum / static_cast<float>(n);
}

float L1Distance(const float* a, const float* b, int32_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += fabsf(a[i] - b[i]);
  return sum / static_cast<float>(n);
}

float CosDistance(const int32_t* a, const int32_t* b, int32_t n) {
  int64_t aa = 0;
  int64_t bb = 0;
  int64_t ab = 0;
  for (int32_t i = 0; i < n; ++i) {
    aa += int64_t{a[i]} * a[i];
    bb += int64_t{b[i]} * b[i];
    ab += int64_t{a[i]} * b[i];
  }
  const double den = static_cast<double>(ExactSquareRoot(static_cast<uint64_t>(aa))) *
                     static_cast<double>(ExactSquareRoot(static_cast<uint64_t>(bb)));
  // A zero vector has no direction: it counts as orthogonal to everything.
  const double c = den == 0.0 ? 0.0 : static_cast<double>(ab) / den;
  return static_cast<float>(-(c + 0.8) / 1.8);
}

float ChiDistance(const float* a, const float* b, int32_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const float total = a[i] + b[i];
    if (total != 0.0f) sum += (a[i] - b[i]) * (a[i] - b[i]) / total;
  }
  return sum;
}

float AreaDistance(const float* a, const float* b, int32_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) sum += a[i] < b[i] ? a[i] : b[i];
  return -sum;
}

namespace {

template <typename Key>
void Swap(Key* keys, int32_t* index, int32_t i, int32_t j) {
  const Key k = keys[i];
  keys[i] = keys[j];
  keys[j] = k;
  if (index) {
    const int32_t t = index[i];
    index[i] = index[j];
    index[j] = t;
  }
}

// Median-of-three quicksort; ranges of at most 7 elements by straight insertion; the larger
// part waits on a 100-entry stack while the smaller one is sorted.
template <typename Key>
ENGINE_RESULT QuickSort(int32_t n, Key* keys, int32_t* index) {
  if (n < 2 || !keys) return FD_ERR_INVALID_PARAM;
  constexpr int32_t kInsertionBelow = 7;
  constexpr int32_t kStackEntries = 100;
  int32_t stack[kStackEntries];
  int32_t depth = 0;
  int32_t l = 0;
  int32_t ir = n - 1;
  for (;;) {
    if (ir - l < kInsertionBelow) {
      for (int32_t j = l + 1; j <= ir; ++j) {
        const Key key = keys[j];
        const int32_t carried = index ? index[j] : 0;
        int32_t i = j - 1;
        for (; i >= l && keys[i] > key; --i) {
          keys[i + 1] = keys[i];
          if (index) index[i + 1] = index[i];
        }
        keys[i + 1] = key;
        if (index) index[i + 1] = carried;
      }
      if (depth == 0) return FD_OK;
      ir = stack[--depth];
      l = stack[--depth];
      continue;
    }
    Swap(keys, index, (l + ir) / 2, l + 1);
    if (keys[l] > keys[ir]) Swap(keys, index, l, ir);
    if (keys[l + 1] > keys[ir]) Swap(keys, index, l + 1, ir);
    if (keys[l] > keys[l + 1]) Swap(keys, index, l, l + 1);
    int32_t i = l + 1;
    int32_t j = ir;
    const Key pivot = keys[l + 1];
    const int32_t pivot_index = index ? index[l + 1] : 0;
    for (;;) {
      do ++i;
      while (keys[i] < pivot);
      do --j;
      while (keys[j] > pivot);
      if (j < i) break;
      Swap(keys, index, i, j);
    }
    keys[l + 1] = keys[j];
    keys[j] = pivot;
    if (index) {
      index[l + 1] = index[j];
      index[j] = pivot_index;
    }
    if (depth + 2 > kStackEntries) return FD_ERR_INVALID_PARAM;
    if (ir - i + 1 >= j - l) {
      stack[depth++] = i;
      stack[depth++] = ir;
      ir = j - 1;
    } else {
      stack[depth++] = l;
      stack[depth++] = j - 1;
      l = i;
    }
  }
}

}  // namespace

ENGINE_RESULT fr_qsort(int32_t n, int32_t* keys) { return QuickSort<int32_t>(n, keys, nullptr); }

ENGINE_RESULT fr_qsort_index(int32_t n, int32_t* keys, int32_t* index) {
  if (!index) return FD_ERR_INVALID_PARAM;
  return QuickSort(n, keys, index);
}

ENGINE_RESULT fr_qsortf(int32_t n, float* keys) { return QuickSort<float>(n, keys, nullptr); }

ENGINE_RESULT fr_qsortf_index(int32_t n, float* keys, int32_t* index) {
  if (!index) return FD_ERR_INVALID_PARAM;
  return QuickSort(n, keys, index);
}

}  // namespace portrix::tagger

using namespace portrix::tagger;

extern "C" {

PORTRIX_API int32_t ClusterDistanceGroup(const FTagCluster* a, const FTagCluster* b,
                                         const float* entries, const int32_t* off, float out[3]) {
  if (!a || !b || !entries || !off || !out) return 0;
  out[0] = ClusterDistance(a, b, entries, off, 1);
  out[1] = ClusterDistance(a, b, entries, off, 2);
  out[2] = ClusterDistance(a, b, entries, off, 3);
  return a->count;
}

PORTRIX_API float GetDynamicThreshold(const FTagClusterList* list, int32_t i, int32_t j,
                                      float base) {
  int32_t smaller = 0;
  if (list && list->clusters && i >= 0 && j >= 0 && i < list->count && j < list->count) {
    smaller = list->clusters[i]->count;
    if (list->clusters[j]->count < smaller) smaller = list->clusters[j]->count;
    if (smaller > 20) smaller = 20;
  }
  return static_cast<float>(-static_cast<double>(base) - smaller * 0.005);
}

}  // extern "C"
