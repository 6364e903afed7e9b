// The wrappers behind allocation_failure.h. The linker sends every call of a wrapped symbol
// to __wrap_NAME, and __real_NAME reaches the original.
#include "support/allocation_failure.h"

#include <atomic>
#include <cstddef>

#include "portrix/memory.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real_MMemAlloc(MMEM_HANDLE handle, MUInt32 size);
void* __real_MMemRealloc(MMEM_HANDLE handle, void* block, MUInt32 size);
void __real_MMemFree(MMEM_HANDLE handle, void* block);
void* __real_MMemAllocStatic(MMEM_HANDLE handle, MUInt32 size);
void* __real_MMemReallocStatic(MMEM_HANDLE handle, void* block, MUInt32 size);
void __real_MMemFreeStatic(MMEM_HANDLE handle, void* block);
void* __real_MHugeMemAlloc(MMEM_HANDLE handle, MUInt32 size);
void* __real_MHugeMemReAlloc(MMEM_HANDLE handle, void* block, MUInt32 size);
void __real_MHugeMemFree(MMEM_HANDLE handle, void* block);
}

namespace portrix::test {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_target{0};
std::atomic<int> g_seen{0};
std::atomic<bool> g_fired{false};
std::atomic<AllocationPool> g_pool{AllocationPool::kAny};
std::atomic<long> g_outstanding{0};

// Calls made from inside a wrapped call (MMemAlloc reaching malloc) are not counted again.
thread_local int t_depth = 0;

class Nested {
 public:
  Nested() { ++t_depth; }
  ~Nested() { --t_depth; }
  static bool Outermost() { return t_depth == 0; }
};

// Counts an outermost allocation and says whether it must fail.
bool ShouldFail(AllocationPool pool) {
  if (!Nested::Outermost() || !g_armed.load()) return false;
  const AllocationPool wanted = g_pool.load();
  if (wanted != AllocationPool::kAny && wanted != pool) return false;
  if (g_seen.fetch_add(1) + 1 != g_target.load()) return false;
  g_fired.store(true);
  return true;
}

AllocationPool PoolOf(MMEM_HANDLE handle) {
  return handle == nullptr ? AllocationPool::kHeap : AllocationPool::kArena;
}

void CountNew(void* block) {
  if (block != nullptr && Nested::Outermost()) ++g_outstanding;
}
void CountGone(void* block) {
  if (block != nullptr && Nested::Outermost()) --g_outstanding;
}

// An allocating call, failed when the sweep says so. A block that it makes anew (`fresh`)
// counts as outstanding when the call is the outermost one.
template <typename Call>
void* Allocate(AllocationPool pool, bool fresh, Call call) {
  if (ShouldFail(pool)) return nullptr;
  void* block;
  {
    Nested nested;
    block = call();
  }
  if (fresh) CountNew(block);
  return block;
}

// A releasing call: the block no longer counts.
template <typename Call>
void Release(void* block, Call call) {
  CountGone(block);
  Nested nested;
  call();
}

}  // namespace

FailingAllocation::FailingAllocation(int n, AllocationPool pool) {
  g_seen.store(0);
  g_fired.store(false);
  g_target.store(n);
  g_pool.store(pool);
  g_armed.store(true);
}

FailingAllocation::~FailingAllocation() { g_armed.store(false); }

bool FailingAllocation::Fired() const { return g_fired.load(); }
int FailingAllocation::Seen() const { return g_seen.load(); }

int SweepAllocationFailures(const std::function<void()>& body, AllocationPool pool) {
  for (int n = 1;; ++n) {
    FailingAllocation failing(n, pool);
    body();
    if (!failing.Fired()) return n - 1;
  }
}

long OutstandingBlocks() { return g_outstanding.load(); }

}  // namespace portrix::test

using portrix::test::Allocate;
using portrix::test::AllocationPool;
using portrix::test::Nested;
using portrix::test::PoolOf;
using portrix::test::Release;

extern "C" {

void* __wrap_malloc(size_t size) {
  return Allocate(AllocationPool::kHeap, false, [&] { return __real_malloc(size); });
}

void* __wrap_calloc(size_t count, size_t size) {
  return Allocate(AllocationPool::kHeap, false, [&] { return __real_calloc(count, size); });
}

// A resize to 0 bytes frees and is never failed.
void* __wrap_realloc(void* block, size_t size) {
  if (size == 0) {
    Nested nested;
    return __real_realloc(block, size);
  }
  return Allocate(AllocationPool::kHeap, false, [&] { return __real_realloc(block, size); });
}

void* __wrap_MMemAlloc(MMEM_HANDLE handle, MUInt32 size) {
  return Allocate(PoolOf(handle), true, [&] { return __real_MMemAlloc(handle, size); });
}

void* __wrap_MMemRealloc(MMEM_HANDLE handle, void* block, MUInt32 size) {
  return Allocate(PoolOf(handle), block == nullptr,
                  [&] { return __real_MMemRealloc(handle, block, size); });
}

void __wrap_MMemFree(MMEM_HANDLE handle, void* block) {
  Release(block, [&] { __real_MMemFree(handle, block); });
}

void* __wrap_MMemAllocStatic(MMEM_HANDLE handle, MUInt32 size) {
  return Allocate(AllocationPool::kArena, true,
                  [&] { return __real_MMemAllocStatic(handle, size); });
}

void* __wrap_MMemReallocStatic(MMEM_HANDLE handle, void* block, MUInt32 size) {
  return Allocate(AllocationPool::kArena, false,
                  [&] { return __real_MMemReallocStatic(handle, block, size); });
}

void __wrap_MMemFreeStatic(MMEM_HANDLE handle, void* block) {
  Release(block, [&] { __real_MMemFreeStatic(handle, block); });
}

void* __wrap_MHugeMemAlloc(MMEM_HANDLE handle, MUInt32 size) {
  return Allocate(AllocationPool::kHeap, true, [&] { return __real_MHugeMemAlloc(handle, size); });
}

void* __wrap_MHugeMemReAlloc(MMEM_HANDLE handle, void* block, MUInt32 size) {
  return Allocate(AllocationPool::kHeap, block == nullptr,
                  [&] { return __real_MHugeMemReAlloc(handle, block, size); });
}

void __wrap_MHugeMemFree(MMEM_HANDLE handle, void* block) {
  Release(block, [&] { __real_MHugeMemFree(handle, block); });
}

}  // extern "C"
