#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engines/tagger/tagger_engine.h"
#include "support/allocation_failure.h"
#include "tagger_fixtures.h"

namespace portrix::tagger {
namespace {

using portrix::test::FailingAllocation;
using testing::BareEngine;
using testing::RecordSet;

std::vector<std::vector<int32_t>> Ids(const FACE_GROUP_LIST* list) {
  std::vector<std::vector<int32_t>> groups;
  for (int g = 0; g < list->count; ++g) {
    std::vector<int32_t> ids;
    for (int m = 0; m < list->groups[g]->count; ++m) ids.push_back(list->groups[g]->items[m]->id);
    groups.push_back(ids);
  }
  return groups;
}

TEST(BuildGroups, FindsThePersons) {
  FTagEngine engine = BareEngine();
  RecordSet set(4, 5, 0.8, 31);
  FACE_GROUP_LIST* list = nullptr;
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), set.count(), &list), FD_OK);
  ASSERT_EQ(list->count, 4);
  for (const auto& group : Ids(list)) {
    ASSERT_EQ(group.size(), 5u);
    for (int32_t id : group) EXPECT_EQ(set.person(id), set.person(group[0]));
  }
  int32_t threshold = 0;
  EXPECT_EQ(KFTAG_GetThreshold(&engine, set.count(), &threshold), FD_OK);
  EXPECT_GT(threshold, 40);
  EXPECT_LT(threshold, 60);
  EXPECT_EQ(KFTAG_GetThreshold(&engine, set.count() - 1, &threshold), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_GetThreshold(&engine, set.count() + 1, &threshold), FD_ERR_INVALID_PARAM);

  // A second build releases the first; release twice is harmless.
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), 1, &list), FD_OK);
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(Ids(list), (std::vector<std::vector<int32_t>>{{0}}));
  EXPECT_EQ(KFTAG_GetThreshold(&engine, 1, &threshold), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_ReleaseSimilarFaceGroups(&engine), FD_OK);
  EXPECT_EQ(KFTAG_ReleaseSimilarFaceGroups(&engine), FD_OK);
  EXPECT_EQ(KFTAG_GetThreshold(&engine, set.count(), &threshold), FD_ERR_INVALID_PARAM);
}

TEST(BuildGroups, RefusesBadArgumentsAndHoldsNothing) {
  FTagEngine engine = BareEngine();
  RecordSet set(2, 2, 0.5, 3);
  FACE_GROUP_LIST* list = nullptr;
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), 0, &list), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), 2, nullptr), FD_ERR_INVALID_PARAM);
  FACE_ITEM* holes[2] = {set.items()[0], nullptr};
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, holes, 2, &list), FD_ERR_INVALID_PARAM);
  set.items()[3]->feature.length = 8000;
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), 4, &list), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(engine.groups.entries, nullptr);
  EXPECT_EQ(engine.groups.list, nullptr);
}

TEST(AsyncBuild, SpreadsTheComparisonsAndGroupsAsTheBuild) {
  FTagEngine engine = BareEngine();
  RecordSet set(6, 8, 0.9, 77);  // 48 faces: 1128 pairs
  FACE_GROUP_LIST* list = nullptr;
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), 46, &list), FD_OK);
  const auto expected = Ids(list);

  // A synchronous build leaves nothing to continue, whatever items come with the call.
  int32_t done = 7;
  FACE_GROUP_LIST* untouched = nullptr;
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), 46, &untouched, 0, &done),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items() + 2, 46, &untouched, 0, &done),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Ids(list), expected);  // the build's own list is still held
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), 46, &list, 1, &done), FD_OK);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(engine.groups.pairs_left, 35);
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), 45, &list, 0, &done),
            FD_ERR_INVALID_PARAM);
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), 46, &list, 0, &done), FD_OK);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(Ids(list), expected);
  FACE_GROUP_LIST* again = nullptr;
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), 46, &again, 0, &done), FD_OK);
  EXPECT_EQ(again, list);
  EXPECT_EQ(done, 1);

  // Released state cannot be continued.
  KFTAG_ReleaseSimilarFaceGroups(&engine);
  EXPECT_EQ(KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), 46, &list, 0, &done),
            FD_ERR_INVALID_PARAM);
  KFTAG_ReleaseSimilarFaceGroups(&engine);
}

TEST(AsyncBuild, AFinishThatRunsOutOfMemoryIsFinishedByTheNextCall) {
  FTagEngine engine = BareEngine();
  RecordSet set(3, 4, 0.8, 13);  // 12 faces: the first call compares every pair and finishes
  FACE_GROUP_LIST* list = nullptr;
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), set.count(), &list), FD_OK);
  const auto expected = Ids(list);
  for (int n = 1;; ++n) {
    int32_t done = 7;
    ENGINE_RESULT result = FD_OK;
    bool failed = false;
    {
      FailingAllocation failing(n);
      result = KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), set.count(), &list, 1, &done);
      failed = failing.Fired();
    }
    if (!failed) {
      EXPECT_EQ(result, FD_OK);
      EXPECT_EQ(done, 1);
      EXPECT_EQ(Ids(list), expected);
      EXPECT_GT(n, 3) << "the finish's own allocations were never failed";
      break;
    }
    ASSERT_EQ(result, FD_ERR_NO_MEMORY) << n;
    EXPECT_EQ(done, 0) << n;
    EXPECT_EQ(engine.groups.list, nullptr) << n;
    // Without its matrix there is nothing to continue; with it, the next call clusters it
    // again and releases nothing twice.
    const bool matrix_held = engine.groups.entries != nullptr;
    result = KFTAG_BuildSimilarFaceGroupsAsyn(&engine, set.items(), set.count(), &list, 0, &done);
    if (!matrix_held) {
      EXPECT_EQ(result, FD_ERR_INVALID_PARAM) << n;
      continue;
    }
    ASSERT_EQ(result, FD_OK) << n;
    EXPECT_EQ(done, 1) << n;
    EXPECT_EQ(Ids(list), expected) << n;
  }
  KFTAG_ReleaseSimilarFaceGroups(&engine);
}

TEST(KeyFaces, MostTypicalFirstFromTheHeldMatrixOrFreshPairs) {
  FTagEngine engine = BareEngine();
  RecordSet set(1, 6, 0.6, 41);
  // Face 5 becomes an outlier of the person, face 2 its centre.
  for (int i = 0; i < KFTAG_FEATURE_ELEMENTS; ++i) {
    set.record(2)[i] = static_cast<int16_t>(
        (set.record(0)[i] + set.record(1)[i] + set.record(3)[i] + set.record(4)[i]) / 4);
    set.record(5)[i] = static_cast<int16_t>(set.record(5)[i] / 2 + set.record(0)[i] / 4 +
                                            (i * 7919 % 4000) - 2000);
  }
  FACE_ITEM_GROUP loose{set.items(), 6};
  int32_t idx[5] = {};
  ASSERT_EQ(KFTAG_GetKeyFaces(&engine, &loose, 5, idx), FD_OK);
  EXPECT_EQ(idx[0], 2);
  EXPECT_NE(idx[4], 5);
  EXPECT_EQ(std::set<int32_t>(idx, idx + 5).count(5), 0u);
  EXPECT_EQ(KFTAG_GetKeyFaces(&engine, &loose, 6, idx), FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_GetKeyFaces(&engine, &loose, 0, idx), FD_ERR_INVALID_PARAM);

  FACE_GROUP_LIST* list = nullptr;
  ASSERT_EQ(KFTAG_BuildSimilarFaceGroups(&engine, set.items(), 5, &list), FD_OK);
  ASSERT_EQ(list->count, 1);
  int32_t held[1] = {-1};
  ASSERT_EQ(KFTAG_GetKeyFaces(&engine, list->groups[0], 1, held), FD_OK);
  EXPECT_EQ(list->groups[0]->items[held[0]]->id, 2);
  KFTAG_ReleaseSimilarFaceGroups(&engine);

  // The first failing pair's code is reported.
  set.items()[3]->feature.length = 10;
  EXPECT_EQ(KFTAG_GetKeyFaces(&engine, &loose, 2, idx), FD_ERR_INVALID_PARAM);
}

struct RefList {
  explicit RefList(int capacity)
      : buffers(capacity, std::vector<int16_t>(4001)), entries(capacity) {
    for (int i = 0; i < capacity; ++i) entries[i].feature = {buffers[i].data(), 0};
  }
  std::vector<std::vector<int16_t>> buffers;
  std::vector<FACE_ITEM> entries;
};

TEST(ReferenceList, FillsThenReplacesTheOldestUnpinned) {
  FTagEngine engine = BareEngine();
  RecordSet set(6, 1, 0.0, 99);  // six strangers: clusters of one
  RefList list(5);
  int32_t count = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(KFTAG_UpdateRefFaceList(&engine, set.items()[i], list.entries.data(), 5, &count, 2),
              FD_OK);
    EXPECT_EQ(count, i + 1);
    EXPECT_EQ(list.entries[i].rank, i);
    EXPECT_EQ(list.buffers[i], set.record(i));
  }
  ASSERT_EQ(KFTAG_UpdateRefFaceList(&engine, set.items()[5], list.entries.data(), 5, &count, 2),
            FD_OK);
  EXPECT_EQ(count, 5);
  std::vector<int32_t> ranks;
  for (const FACE_ITEM& e : list.entries) ranks.push_back(e.rank);
  EXPECT_EQ(ranks, (std::vector<int32_t>{0, 1, 4, 2, 3}));
  EXPECT_EQ(list.buffers[2], set.record(5));

  // Ranks that leave nothing replaceable: refused, list unchanged.
  for (FACE_ITEM& e : list.entries) e.rank = 0;
  const auto before = list.buffers;
  EXPECT_EQ(KFTAG_UpdateRefFaceList(&engine, set.items()[0], list.entries.data(), 5, &count, 2),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(list.buffers, before);

  struct Case {
    const char* name;
    int32_t capacity, count, pinned;
  } cases[] = {{"count above capacity", 5, 6, 2},
               {"pinned negative", 5, 5, -1},
               {"pinned at capacity", 5, 5, 5}};
  for (const Case& c : cases) {
    int32_t n = c.count;
    EXPECT_EQ(KFTAG_UpdateRefFaceList(&engine, set.items()[0], list.entries.data(), c.capacity, &n,
                                      c.pinned),
              FD_ERR_INVALID_PARAM)
        << c.name;
  }
  EXPECT_EQ(KFTAG_UpdateRefFaceList(&engine, nullptr, list.entries.data(), 5, &count, 2),
            FD_ERR_INVALID_PARAM);
  EXPECT_EQ(KFTAG_UpdateRefFaceList(&engine, set.items()[0], list.entries.data(), 5, nullptr, 2),
            FD_ERR_INVALID_PARAM);
}

TEST(ReferenceList, ReplacesTheLeastTypicalOfALargeCluster) {
  FTagEngine engine = BareEngine();
  RecordSet set(1, 6, 0.6, 5);
  RefList list(5);
  int32_t count = 0;
  for (int i = 0; i < 5; ++i) {
    KFTAG_UpdateRefFaceList(&engine, set.items()[i], list.entries.data(), 5, &count, 0);
  }
  // Entry 4 drifts away from the others but stays in their cluster.
  for (int i = 0; i < KFTAG_FEATURE_ELEMENTS; ++i) {
    list.buffers[4][i] = static_cast<int16_t>(list.buffers[4][i] * 0.8 + (i * 7919 % 4000) - 2000);
  }
  ASSERT_EQ(KFTAG_UpdateRefFaceList(&engine, set.items()[5], list.entries.data(), 5, &count, 0),
            FD_OK);
  EXPECT_EQ(list.buffers[4], set.record(5));
  EXPECT_EQ(list.entries[4].rank, 4);
}

}  // namespace
}  // namespace portrix::tagger
