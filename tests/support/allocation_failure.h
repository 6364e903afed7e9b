// Failing the n-th allocation, on the heap and in arenas, for the tests.
//
// Every test program is linked with the allocation calls wrapped (MMemAlloc, MMemRealloc,
// MMemAllocStatic, MMemReallocStatic, MHugeMemAlloc, MHugeMemReAlloc and the C library's
// malloc, calloc and realloc), so the shipped library carries no hook. Only the outermost
// call counts: MMemAlloc on the heap is one allocation, not two. Code inside the shared
// library is not wrapped; sweep the component archives instead.
//
// To sweep a path, run it once for every allocation it makes, each time with the next one
// failing, and check that it reports its out-of-memory code and leaves nothing behind:
//
//   const int runs = portrix::test::SweepAllocationFailures([&] {
//     KMCM_MANAGER* manager = nullptr;
//     if (KMCM_Create(nullptr, &manager) != MOK) return;  // 4 expected: checked by the body
//     ...
//     KMCM_Destroy(manager);
//   });
//
// AddressSanitizer finds heap leaks; OutstandingBlocks() also counts the arena blocks that
// it cannot see.
#pragma once

#include <functional>

namespace portrix::test {

// Which allocations count: all, those from the heap (handle 0 and the C library), or those
// from static arenas.
enum class AllocationPool { kAny, kHeap, kArena };

// While it lives, the n-th counted allocation from its creation on (1 is the next one)
// returns null. Not nestable.
class FailingAllocation {
 public:
  explicit FailingAllocation(int n, AllocationPool pool = AllocationPool::kAny);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the chosen allocation came and was failed.
  bool Fired() const;
  // Counted allocations since creation, the failed one included.
  int Seen() const;
};

// Runs body with the 1st, 2nd, ... counted allocation failing, until a run in which none
// failed (body made fewer allocations), and returns the number of runs in which one failed.
// Each run starts with the count at 0; body must undo what it did, whether it succeeded or
// not.
int SweepAllocationFailures(const std::function<void()>& body,
                            AllocationPool pool = AllocationPool::kAny);

// Blocks handed out through the MMem and MHugeMem calls, heap and arena, less those given
// back: equal before and after a path that leaks nothing.
long OutstandingBlocks();

}  // namespace portrix::test
