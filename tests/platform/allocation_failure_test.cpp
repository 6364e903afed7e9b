// The allocation-failure mechanism of the tests, checked on the calls it wraps.
#include "support/allocation_failure.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/memory.h"

namespace {

using portrix::test::AllocationPool;
using portrix::test::FailingAllocation;
using portrix::test::OutstandingBlocks;
using portrix::test::SweepAllocationFailures;

TEST(AllocationFailure, FailsExactlyTheChosenAllocationOfItsPool) {
  std::vector<uint32_t> storage(256);
  MMEM_HANDLE arena = MMemMgrCreate(reinterpret_cast<MUInt8*>(storage.data()), 1024);
  // Counting starts here, after the arena exists, so the numbers refer to the calls below.
  FailingAllocation failing(2, AllocationPool::kArena);
  void* heap = MMemAlloc(nullptr, 8);  // not an arena allocation: not counted
  void* first = MMemAlloc(arena, 8);
  // The static call draws from the same count as MMemAlloc: it is number 2 and fails, while number
  // 3 succeeds again.
  void* second = MMemAllocStatic(arena, 8);
  void* third = MMemAlloc(arena, 8);
  EXPECT_NE(heap, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_TRUE(failing.Fired());
  EXPECT_EQ(failing.Seen(), 3);
  MMemFree(nullptr, heap);
}

TEST(AllocationFailure, CountsAHeapCallOnceAndSeesTheCLibrary) {
  {
    // The inner scope ends this failure before the next one is set up with a fresh count.
    FailingAllocation failing(1, AllocationPool::kHeap);
    EXPECT_EQ(MMemAlloc(nullptr, 8), nullptr);
    EXPECT_EQ(failing.Seen(), 1);
  }
  FailingAllocation failing(2, AllocationPool::kHeap);
  void* block = MMemAlloc(nullptr, 8);
  // A direct malloc counts in the heap pool as well: the block above was number 1, this is number
  // 2.
  EXPECT_EQ(std::malloc(8), nullptr);
  EXPECT_EQ(failing.Seen(), 2);
  MMemFree(nullptr, block);
}

TEST(AllocationFailure, SweepRunsUntilNothingFailsAndCountsBlocks) {
  const long before = OutstandingBlocks();
  int completed = 0;
  // Three allocations give three runs with one failure each, then a run where nothing fails. Only
  // that last run raises completed, and the returned 3 leaves it out.
  const int runs = SweepAllocationFailures([&] {
    void* a = MMemAlloc(nullptr, 16);
    void* b = MMemRealloc(nullptr, nullptr, 16);
    void* c = MHugeMemAlloc(nullptr, 16);
    if (a != nullptr && b != nullptr && c != nullptr) ++completed;
    // In a failing run one of these pointers is null, so the free calls must accept null.
    MMemFree(nullptr, a);
    MMemFree(nullptr, b);
    MHugeMemFree(nullptr, c);
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(OutstandingBlocks(), before);
}

}  // namespace
