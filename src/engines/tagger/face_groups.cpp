// Grouping of faces into persons: builds, key faces, thresholds and the reference list.
#include <float.h>

#include "engines/tagger/clustering.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/tagger_engine.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {
namespace {

// The asynchronous build compares at most this many pairs in one call.
constexpr int32_t kPairsPerCall = 1000;

// A list of MakeGroups: the first group's record and items begin the blocks that hold every
// group's.
void ReleaseGroupList(MMEM_HANDLE memory, FACE_GROUP_LIST*& list) {
  // The count stays 0 until MakeGroups succeeds, and a failed MakeGroups frees its two blocks
  // itself, so only a finished list has a first group to free through. The items go first because
  // the pointer to them lies in the record.
  if (!list) return;
  if (list->groups && list->count > 0) {
    FACE_ITEM_GROUP* first = list->groups[0];
    FreeArray(memory, first->items);
    FreeArray(memory, first);
  }
  FreeArray(memory, list->groups);
  FreeArray(memory, list);
}

// A list handed out by a build points into this state, so callers lose it here. The closing reset
// drops the progress marks too, so that neither a query nor a continued build can use what is
// gone.
void ReleaseGroupState(MMEM_HANDLE memory, GroupState& state) {
  FreeArray(memory, state.offsets);
  FreeArray(memory, state.entries);
  ReleaseClusters(memory, state.clusters);
  state.clusters = nullptr;
  ReleaseGroupList(memory, state.list);
  state = GroupState{};
}

// A fresh matrix of n faces with the given diagonal and zero elsewhere; false for no memory.
bool AllocMatrix(MMEM_HANDLE memory, int32_t n, float diagonal, float*& entries,
                 int32_t*& offsets) {
  // Only the upper triangle is kept, row after row from the diagonal on: 4 faces take 10 entries
  // with rows at 0, 4, 7 and 9, and entry (i, j) with j >= i is at offsets[i] + j - i.
  const uint64_t count = static_cast<uint64_t>(n) * (static_cast<uint64_t>(n) + 1) / 2;
  offsets = AllocArray<int32_t>(memory, static_cast<size_t>(n));
  // The size in bytes must fit 32 bits, which allows up to 46340 faces; a larger n is reported
  // like exhausted memory.
  entries = count > UINT32_MAX / sizeof(float) ? nullptr : AllocZeroed<float>(memory, count);
  if (!offsets || !entries) {
    FreeArray(memory, offsets);
    FreeArray(memory, entries);
    return false;
  }
  FillRowOffsets(offsets, n);
  for (int32_t i = 0; i < n; ++i) entries[offsets[i]] = diagonal;
  return true;
}

// Clusters the matrix and makes one group of the caller's items per cluster. The group records
// and the item pointers of all groups lie in one block each, of n entries, made before
// clustering: the memory that n faces take does not depend on how they fall into persons.
ENGINE_RESULT MakeGroups(MMEM_HANDLE memory, FACE_ITEM** items, int32_t n, GroupState& state) {
  const auto count = static_cast<size_t>(n);
  state.clusters = AllocZeroed<FTagClusterList>(memory, 1);
  state.list = AllocZeroed<FACE_GROUP_LIST>(memory, 1);
  if (!state.clusters || !state.list) return FD_ERR_NO_MEMORY;
  state.list->groups = AllocZeroed<FACE_ITEM_GROUP*>(memory, count);
  FACE_ITEM_GROUP* groups = AllocArray<FACE_ITEM_GROUP>(memory, count);
  FACE_ITEM** members = AllocArray<FACE_ITEM*>(memory, count);
  ENGINE_RESULT result = FD_ERR_NO_MEMORY;
  if (state.list->groups && groups && members) {
    result = HACLustering(memory, state.entries, state.offsets, n, state.clusters);
  }
  // The list does not refer to these two blocks yet, so releasing the state could not reach them.
  // The clusters and the list stay in state for the caller to release.
  if (result != FD_OK) {
    FreeArray(memory, groups);
    FreeArray(memory, members);
    return result;
  }
  const FTagClusterList& clusters = *state.clusters;
  for (int32_t c = 0; c < clusters.count; ++c) {
    const FTagCluster& cluster = *clusters.clusters[c];
    // The group takes the next slice of the members block: clusters of 3 and 2 faces get their
    // items at 0 and 3. Group 0 therefore holds the start of both blocks, which ReleaseGroupList
    // depends on.
    groups[c] = {members, cluster.count};
    for (int32_t m = 0; m < cluster.count; ++m) members[m] = items[cluster.members[m]];
    members += cluster.count;
    state.list->groups[c] = &groups[c];
  }
  state.list->count = clusters.count;
  return FD_OK;
}

bool ItemsPresent(FACE_ITEM* const* items, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (!items[i]) return false;
  }
  return true;
}

// Scores pairs in row order from the remembered position; a failing pair scores 0.
void CompareAsyncPairs(const FTagEngine* engine, FACE_ITEM** items, int32_t pairs,
                       GroupState& state) {
  for (; pairs > 0 && state.pairs_left > 0; --pairs, --state.pairs_left) {
    const int32_t i = state.next_row;
    const int32_t j = state.next_column;
    float score = 0.0f;
    if (ItemPairScore(engine, items[i], items[j], &score) != FD_OK) score = 0.0f;
    // Scores are stored negated, so a smaller entry means a more similar pair; the ranking by sums
    // and GetThreshold count on that sign.
    state.entries[state.offsets[i] + j - i] = -score;
    // With 4 faces the order is (0,1), (0,2), (0,3), (1,2), (1,3), (2,3). After the last pair the
    // position lies outside the matrix, but pairs_left is then 0 and ends the loop.
    if (j + 1 < state.face_count) {
      state.next_column = j + 1;
    } else {
      state.next_row = i + 1;
      state.next_column = i + 2;
    }
  }
}

// d[m] = sum over the members m' of entry(member m, member m'), the diagonal included.
void SumClusterRows(const float* entries, const int32_t* offsets, const FTagCluster& cluster,
                    float* d, int32_t* positions) {
  // Entries are negated scores, so the most typical member has the smallest sum. The diagonal adds
  // the same amount to every row and leaves the order alone. Scores of 0.9, 0.8 and 0.5 for pairs
  // 0-1, 0-2 and 1-2 with a diagonal of -1 give -2.7, -2.4 and -2.3: member 0 leads.
  for (int32_t m = 0; m < cluster.count; ++m) {
    float sum = 0.0f;
    for (int32_t k = 0; k < cluster.count; ++k) {
      sum += MatrixEntry(entries, offsets, cluster.members[m], cluster.members[k]);
    }
    d[m] = sum;
    positions[m] = m;
  }
}

// Fills the matrix with every pair's score. Each record's norms are taken once, in a block
// above the matrix that is gone before clustering; a record that cannot be compared fails its
// first pair, as the pair operation would.
ENGINE_RESULT ScoreAllPairs(const FTagEngine* engine, FACE_ITEM** items, int32_t n,
                            GroupState& state) {
  if (n < 2) return FD_OK;
  WorkBuffer<RecordNorms> norms(engine->memory, static_cast<size_t>(n));
  if (!norms) return FD_ERR_NO_MEMORY;
  const uint32_t record_bytes = 2u * static_cast<uint32_t>(engine->element_count);
  // All records are checked before the first score, so one bad record fails the whole build,
  // whereas CompareAsyncPairs gives a failing pair 0 and goes on.
  for (int32_t i = 0; i < n; ++i) {
    const FTagFeature& feature = items[i]->feature;
    if (!feature.data || feature.length != record_bytes || !ComputeNorms(feature.data, &norms[i])) {
      return FD_ERR_INVALID_PARAM;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    // Moved back by i so that row[j] is entry (i, j). As offsets[i] is at least i, the pointer
    // stays inside the block.
    float* row = state.entries + state.offsets[i] - i;
    for (int32_t j = i + 1; j < n; ++j) {
      row[j] = -ScoreRecords(items[i]->feature.data, norms[i], items[j]->feature.data, norms[j]);
    }
  }
  return FD_OK;
}

}  // namespace

// The caller gets a pointer into engine->groups, not a copy: it lasts until the next new build or
// release on this engine. Refused arguments leave the previous groups standing; a later failure
// has already dropped them.
ENGINE_RESULT BuildGroups(FTagEngine* engine, FACE_ITEM** items, int32_t n, FACE_GROUP_LIST** out) {
  if (!engine || !items || n < 1 || !out) return FD_ERR_INVALID_PARAM;
  *out = nullptr;
  if (!ItemsPresent(items, n)) return FD_ERR_INVALID_PARAM;
  if (items[0]->feature.length != KFTAG_FEATURE_BYTES) return FD_ERR_INVALID_PARAM;
  const MMEM_HANDLE memory = engine->memory;
  GroupState& state = engine->groups;
  ReleaseGroupState(memory, state);

  if (!AllocMatrix(memory, n, 1.0f, state.entries, state.offsets)) return FD_ERR_NO_MEMORY;
  state.face_count = n;
  const ENGINE_RESULT scored = ScoreAllPairs(engine, items, n, state);
  const ENGINE_RESULT result = scored == FD_OK ? MakeGroups(memory, items, n, state) : scored;
  if (result != FD_OK) {
    ReleaseGroupState(memory, state);
    return result;
  }
  // Set only once everything is in place, as GetThreshold and GetKeyFaces take it to mean that
  // matrix, clusters and list belong together.
  state.built = 1;
  *out = state.list;
  return FD_OK;
}

// Expects one call with restart set, then calls with restart 0 until *done is 1. The items must be
// the same and in the same order each time, because only n is compared with the earlier call. *out
// is written only together with *done = 1.
ENGINE_RESULT BuildGroupsAsync(FTagEngine* engine, FACE_ITEM** items, int32_t n,
                               FACE_GROUP_LIST** out, int32_t restart, int32_t* done) {
  if (!engine || !items || n < 1 || !out || !done) return FD_ERR_INVALID_PARAM;
  *done = 0;
  if (!ItemsPresent(items, n)) return FD_ERR_INVALID_PARAM;
  if (items[0]->feature.length != KFTAG_FEATURE_BYTES) return FD_ERR_INVALID_PARAM;
  const MMEM_HANDLE memory = engine->memory;
  GroupState& state = engine->groups;
  if (restart) {
    ReleaseGroupState(memory, state);
    if (!AllocMatrix(memory, n, -1.0f, state.entries, state.offsets)) return FD_ERR_NO_MEMORY;
    state.face_count = n;
    state.asynchronous = 1;
    // Fits 32 bits, as AllocMatrix has already refused any n whose matrix is too large.
    state.pairs_left = static_cast<int32_t>(int64_t{n} * (n - 1) / 2);
    state.next_row = 0;
    state.next_column = 1;
  } else {
    // Only an asynchronous build continues; a synchronous one leaves nothing to continue.
    if (!state.asynchronous || n != state.face_count) return FD_ERR_INVALID_PARAM;
    if (state.built) {
      *out = state.list;
      *done = 1;
      return FD_OK;
    }
  }
  // 100 faces make 4950 pairs: four calls compare 1000 each, and the fifth compares the last 950
  // and clusters as well. With exactly 1000 left, comparing and clustering share one call.
  if (state.pairs_left > kPairsPerCall) {
    CompareAsyncPairs(engine, items, kPairsPerCall, state);
    return FD_OK;
  }
  CompareAsyncPairs(engine, items, state.pairs_left, state);
  // A failed finish keeps the compared matrix: the next call clusters it again.
  ReleaseClusters(memory, state.clusters);
  state.clusters = nullptr;
  ReleaseGroupList(memory, state.list);
  const ENGINE_RESULT result = MakeGroups(memory, items, n, state);
  if (result != FD_OK) {
    ReleaseClusters(memory, state.clusters);
    state.clusters = nullptr;
    ReleaseGroupList(memory, state.list);
    return result;
  }
  state.built = 1;
  *done = 1;
  *out = state.list;
  return FD_OK;
}

// Mean score of the pairs times 100, cut to a whole number. n must match the build, and n = 1 is
// refused because it has no pair to divide by.
ENGINE_RESULT GetThreshold(const FTagEngine* engine, int32_t n, int32_t* out) {
  if (!engine || !out || n < 2) return FD_ERR_INVALID_PARAM;
  const GroupState& state = engine->groups;
  if (!state.built || !state.entries || state.face_count != n) return FD_ERR_INVALID_PARAM;
  // Three faces with scores 0.25, 0.5 and 0.75 have 6 entries, 3 of them diagonal: 1.5 / 3 gives
  // 50.
  const int64_t count = int64_t{n} * (n + 1) / 2;
  float sum = 0.0f;
  for (int64_t i = 0; i < count; ++i) {
    const float entry = state.entries[i];
    // The diagonal is told by its value, 1 after BuildGroups and -1 after BuildGroupsAsync, so a
    // change of either fill value must be repeated here.
    if (entry != 1.0f && entry != -1.0f) sum += -entry;
  }
  *out = static_cast<int32_t>(100.0f * (sum / static_cast<float>(count - n)));
  return FD_OK;
}

// Writes to idx the positions, within group->items, of the k faces most like the rest, best first.
// The group must have more than k members.
ENGINE_RESULT GetKeyFaces(const FTagEngine* engine, const FACE_ITEM_GROUP* group, int32_t k,
                          int32_t* idx) {
  if (!engine || !group || !idx || k < 1 || group->count <= k || !group->items) {
    return FD_ERR_INVALID_PARAM;
  }
  const int32_t count = group->count;
  const MMEM_HANDLE memory = engine->memory;
  WorkBuffer<float> d(memory, static_cast<size_t>(count));
  WorkBuffer<int32_t> positions(memory, static_cast<size_t>(count));
  if (!d || !positions) return FD_ERR_NO_MEMORY;
  const GroupState& state = engine->groups;
  // A group is recognised by its address in the current list. The caller's own copy, or a held
  // group whose count was changed, is scored afresh from its items.
  int32_t held = -1;
  if (state.built && state.list) {
    for (int32_t c = 0; c < state.list->count; ++c) {
      if (state.list->groups[c] == group) held = c;
    }
  }
  ENGINE_RESULT result = FD_OK;
  if (held >= 0 && state.clusters->clusters[held]->count == count) {
    SumClusterRows(state.entries, state.offsets, *state.clusters->clusters[held], d.get(),
                   positions.get());
  } else {
    for (int32_t i = 0; i < count; ++i) {
      float sum = 0.0f;
      for (int32_t j = 0; j < count; ++j) {
        float score = 0.0f;
        const ENGINE_RESULT pair = ItemPairScore(engine, group->items[i], group->items[j], &score);
        if (pair != FD_OK) {
          // The first error is remembered while the ranking goes on with 0 for that pair: idx is
          // still filled, and the caller gets the error along with it.
          if (result == FD_OK) result = pair;
          score = 0.0f;
        }
        sum += score;
      }
      d[i] = -sum;
      positions[i] = i;
    }
  }
  const ENGINE_RESULT sorted = fr_qsortf_index(count, d.get(), positions.get());
  if (sorted != FD_OK) return sorted;
  for (int32_t t = 0; t < k; ++t) idx[t] = positions[t];
  return result;
}

namespace {

// The oldest replaceable member (smallest rank at least pinned) of the clusters of size
// (any size when size is 0), or -1.
int32_t OldestMember(const FTagClusterList& clusters, const FACE_ITEM* list, int32_t size,
                     int32_t pinned) {
  // New entries get the highest rank, so the smallest is the oldest. On equal ranks the first one
  // met stays.
  int32_t candidate = -1;
  for (int32_t c = 0; c < clusters.count; ++c) {
    const FTagCluster& cluster = *clusters.clusters[c];
    if (size != 0 && cluster.count != size) continue;
    for (int32_t m = 0; m < cluster.count; ++m) {
      const int32_t e = cluster.members[m];
      if (list[e].rank < pinned) continue;
      if (candidate < 0 || list[e].rank < list[candidate].rank) candidate = e;
    }
  }
  return candidate;
}

// The least typical replaceable member of the first cluster of size that has one, or -1.
int32_t LeastTypicalMember(MMEM_HANDLE memory, const GroupState& matrix,
                           const FTagClusterList& clusters, const FACE_ITEM* list, int32_t size,
                           int32_t pinned, ENGINE_RESULT* result) {
  WorkBuffer<float> d(memory, static_cast<size_t>(size));
  WorkBuffer<int32_t> positions(memory, static_cast<size_t>(size));
  if (!d || !positions) {
    *result = FD_ERR_NO_MEMORY;
    // -1 also means that no member qualifies, so the caller must look at *result to tell the two
    // apart.
    return -1;
  }
  for (int32_t c = 0; c < clusters.count; ++c) {
    const FTagCluster& cluster = *clusters.clusters[c];
    if (cluster.count != size) continue;
    SumClusterRows(matrix.entries, matrix.offsets, cluster, d.get(), positions.get());
    fr_qsortf_index(size, d.get(), positions.get());
    // The walk starts at the largest sum, the member least like the others, and passes over pinned
    // ones. A cluster with only pinned members yields to the next of this size.
    for (int32_t t = size - 1; t >= 0; --t) {
      const int32_t e = cluster.members[positions[t]];
      if (list[e].rank >= pinned) return e;
    }
  }
  return -1;
}

}  // namespace

// Fills an empty list, then appends up to capacity, and after that replaces one entry chosen by
// clustering the list itself. The new face plays no part in that choice.
ENGINE_RESULT UpdateRefFaceList(FTagEngine* engine, FACE_ITEM* item, FACE_ITEM* list,
                                int32_t capacity, int32_t* count, int32_t pinned) {
  if (!engine || !item || !list || !count || !item->feature.data) return FD_ERR_INVALID_PARAM;
  // Keeping pinned below capacity leaves at least one rank replaceable and also rules out a
  // capacity of 0.
  if (item->feature.length != KFTAG_FEATURE_BYTES || *count > capacity || pinned < 0 ||
      pinned >= capacity) {
    return FD_ERR_INVALID_PARAM;
  }
  // Copies into the buffer the entry already has, so its data must point to room for a full
  // record; the item's own pointer is not kept.
  const auto store = [&](FACE_ITEM& entry, int32_t rank) {
    entry.rank = rank;
    entry.feature.length = item->feature.length;
    MMemCpy(entry.feature.data, item->feature.data, item->feature.length);
  };
  if (*count < 1) {
    if (!list[0].feature.data) return FD_ERR_INVALID_PARAM;
    *count = 1;
    store(list[0], 0);
    return FD_OK;
  }
  if (item->feature.length != list[0].feature.length) return FD_ERR_INVALID_PARAM;
  if (*count < capacity) {
    if (!list[*count].feature.data) return FD_ERR_INVALID_PARAM;
    store(list[*count], *count);
    *count += 1;
    return FD_OK;
  }

  const MMEM_HANDLE memory = engine->memory;
  const int32_t n = *count;
  // A matrix of its own, so groups built on the engine stay valid.
  GroupState matrix{};
  if (!AllocMatrix(memory, n, -1.0f, matrix.entries, matrix.offsets)) return FD_ERR_NO_MEMORY;
  ENGINE_RESULT result = FD_OK;
  for (int32_t i = 0; i < n && result == FD_OK; ++i) {
    for (int32_t j = i + 1; j < n && result == FD_OK; ++j) {
      float score = 0.0f;
      result = ItemPairScore(engine, &list[i], &list[j], &score);
      matrix.entries[matrix.offsets[i] + j - i] = -score;
    }
  }
  if (result == FD_OK) {
    matrix.clusters = AllocArray<FTagClusterList>(memory, 1);
    if (matrix.clusters) {
      *matrix.clusters = FTagClusterList{};
      result = HACLustering(memory, matrix.entries, matrix.offsets, n, matrix.clusters);
    } else {
      result = FD_ERR_NO_MEMORY;
    }
  }
  int32_t candidate = -1;
  if (result == FD_OK) {
    const FTagClusterList& clusters = *matrix.clusters;
    int32_t largest = 0;
    for (int32_t c = 0; c < clusters.count; ++c) {
      if (clusters.clusters[c]->count > largest) largest = clusters.clusters[c]->count;
    }
    // While no cluster exceeds three faces, the oldest member of the largest ones goes. From four
    // up typicality decides, from the largest size down to 2, since a single face has no others to
    // be compared with.
    if (largest <= 3) {
      for (int32_t t = largest; t >= 1 && candidate < 0; --t) {
        candidate = OldestMember(clusters, list, t, pinned);
      }
    } else {
      for (int32_t t = largest; t >= 2 && candidate < 0 && result == FD_OK; --t) {
        candidate = LeastTypicalMember(memory, matrix, clusters, list, t, pinned, &result);
      }
    }
    // Reached when the sizes tried held only pinned faces, for instance a pinned group of four
    // beside single faces.
    if (candidate < 0 && result == FD_OK) candidate = OldestMember(clusters, list, 0, pinned);
    // Ranks that are not a permutation can leave no replaceable entry.
    if (candidate < 0 && result == FD_OK) result = FD_ERR_INVALID_PARAM;
  }
  if (result == FD_OK && !list[candidate].feature.data) result = FD_ERR_INVALID_PARAM;
  if (result == FD_OK) {
    // Closes the gap in the ranks: with capacity 5 and rank 2 replaced, ranks 3 and 4 become 2 and
    // 3 and the new face gets 4. The loop can start at pinned because appended entries have rank
    // equal to index and pinned ranks are never replaced.
    const int32_t replaced_rank = list[candidate].rank;
    for (int32_t e = pinned; e < capacity; ++e) {
      if (list[e].rank > replaced_rank) list[e].rank -= 1;
    }
    store(list[candidate], capacity - 1);
  }
  ReleaseGroupState(memory, matrix);
  return result;
}

}  // namespace portrix::tagger

using namespace portrix::tagger;

extern "C" {

PORTRIX_API ENGINE_RESULT KFTAG_BuildSimilarFaceGroups(FTagEngine* engine, FACE_ITEM** items,
                                                       int32_t n, FACE_GROUP_LIST** out) {
  return BuildGroups(engine, items, n, out);
}

// Ends the list from the last build; the engine can build again afterwards.
PORTRIX_API ENGINE_RESULT KFTAG_ReleaseSimilarFaceGroups(FTagEngine* engine) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  ReleaseGroupState(engine->memory, engine->groups);
  return FD_OK;
}

PORTRIX_API ENGINE_RESULT KFTAG_GetThreshold(FTagEngine* engine, int32_t n, int32_t* out) {
  return GetThreshold(engine, n, out);
}

PORTRIX_API ENGINE_RESULT KFTAG_GetKeyFaces(FTagEngine* engine, FACE_ITEM_GROUP* group, int32_t k,
                                            int32_t* idx) {
  return GetKeyFaces(engine, group, k, idx);
}

PORTRIX_API ENGINE_RESULT KFTAG_BuildSimilarFaceGroupsAsyn(FTagEngine* engine, FACE_ITEM** items,
                                                           int32_t n, FACE_GROUP_LIST** out,
                                                           int32_t restart, int32_t* done) {
  return BuildGroupsAsync(engine, items, n, out, restart, done);
}

PORTRIX_API ENGINE_RESULT KFTAG_UpdateRefFaceList(FTagEngine* engine, FACE_ITEM* item,
                                                  FACE_ITEM* list, int32_t capacity, int32_t* count,
                                                  int32_t pinned) {
  return UpdateRefFaceList(engine, item, list, capacity, count, pinned);
}

}  // extern "C"
