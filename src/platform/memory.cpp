// Front ends that dispatch on the memory handle, the huge-memory calls and the byte
// operations. Handle 0 is the process heap.
#include <cstdlib>
#include <cstring>

#include "portrix/memory.h"

void* MMemAlloc(MMEM_HANDLE handle, MUInt32 size) {
  if (handle == nullptr) return std::malloc(size);
  return MMemAllocStatic(handle, size);
}

void MMemFree(MMEM_HANDLE handle, void* block) {
  if (handle == nullptr) {
    std::free(block);
  } else {
    MMemFreeStatic(handle, block);
  }
}

void* MMemRealloc(MMEM_HANDLE handle, void* block, MUInt32 size) {
  if (handle == nullptr) return std::realloc(block, size);
  // An arena resizes only its own blocks; growing from nothing is a fresh block.
  if (block == nullptr) return MMemAllocStatic(handle, size);
  return MMemReallocStatic(handle, block, size);
}

void* MHugeMemAlloc(MMEM_HANDLE handle, MUInt32 size) { return std::malloc(size); }
void* MHugeMemReAlloc(MMEM_HANDLE handle, void* block, MUInt32 size) {
  return std::realloc(block, size);
}
void MHugeMemFree(MMEM_HANDLE handle, void* block) { std::free(block); }
void* MHugeMemLock(MMEM_HANDLE handle, void* block) { return block; }
void MHugeMemUnlock(MMEM_HANDLE handle, void* block) {}

void* MMemSet(void* destination, MInt32 value, MUInt32 count) {
  if (count == 0) return destination;
  return std::memset(destination, value, count);
}
void* MMemCpy(void* destination, const void* source, MUInt32 count) {
  if (count == 0) return destination;
  return std::memcpy(destination, source, count);
}
void* MMemMove(void* destination, const void* source, MUInt32 count) {
  if (count == 0) return destination;
  return std::memmove(destination, source, count);
}
MInt32 MMemCmp(const void* a, const void* b, MUInt32 count) {
  if (count == 0) return 0;
  return std::memcmp(a, b, count);
}
