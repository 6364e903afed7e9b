// 32-byte aligned blocks on a memory handle, and the bump arena built beside them.
#include <cstdint>

#include "engines/base/base_library.h"
#include "portrix/memory.h"

namespace portrix::base {
namespace {

constexpr std::uintptr_t kAlignment = 32;
// Room asked beyond the size: enough to align the block and keep the raw address below it;
// large blocks get one alignment unit more.
constexpr MUInt32 kSmallBlockSlack = 40;
constexpr MUInt32 kLargeBlockSlack = 72;
constexpr MUInt32 kLargeBlock = 4096;

// A block the arena could not hold starts with a unit of its own: the link to the next such
// block, and a null raw address in the word below the piece, so that a stray Free of the
// piece frees nothing.
constexpr MUInt32 kSpillHeader = 32;

void** RawSlot(void* block) { return static_cast<void**>(block) - 1; }

}  // namespace

void* Alloc(MUInt32 size, MMEM_HANDLE memory) {
  if (size > kMaxAllocSize) return nullptr;
  const MUInt32 slack = size < kLargeBlock ? kSmallBlockSlack : kLargeBlockSlack;
  auto* raw = static_cast<MUInt8*>(MMemAlloc(memory, size + slack));
  if (!raw) return nullptr;
  // raw + 40 rounded down to a multiple of 32: between raw + 9 and raw + 40.
  const auto past = (reinterpret_cast<std::uintptr_t>(raw) + kSmallBlockSlack) & (kAlignment - 1);
  void* block = raw + kSmallBlockSlack - past;
  *RawSlot(block) = raw;
  return block;
}

MInt32 Free(void** block, MMEM_HANDLE memory) {
  if (!block || !*block) return 0;
  if (reinterpret_cast<std::uintptr_t>(*block) & (kAlignment - 1)) return -1;
  void* raw = *RawSlot(*block);
  *block = nullptr;
  MMemFree(memory, raw);
  return 0;
}

MemManager* CreateMemManager(MInt32 capacity, MMEM_HANDLE memory) {
  constexpr MInt32 kHeader = sizeof(MemManager);
  if (capacity < 1 || capacity > INT32_MAX - kHeader) return nullptr;
  auto* manager = static_cast<MemManager*>(MMemAlloc(memory, MUInt32(capacity) + kHeader));
  if (!manager) return nullptr;
  manager->base = reinterpret_cast<MUInt8*>(manager) + kHeader;
  manager->memory = memory;
  manager->used = 0;
  manager->capacity = capacity;
  manager->spill = nullptr;
  return manager;
}

void* AllocMem(MUInt32 size, MemManager* manager) {
  if (!manager) return nullptr;
  const MUInt64 rounded = (MUInt64(size) + 3) & ~MUInt64(3);
  if (rounded <= MUInt64(manager->capacity - manager->used)) {
    MUInt8* piece = manager->base + manager->used;
    manager->used += MInt32(rounded);
    return piece;
  }
  if (size > kMaxAllocSize - kSpillHeader) return nullptr;
  auto* block = static_cast<MUInt8*>(Alloc(size + kSpillHeader, manager->memory));
  if (!block) return nullptr;
  *reinterpret_cast<void**>(block) = manager->spill;
  manager->spill = block;
  MUInt8* piece = block + kSpillHeader;
  *RawSlot(piece) = nullptr;
  return piece;
}

void RewindMemManager(MemManager* manager) {
  if (manager) manager->used = 0;
}

void DestroyMemManager(MemManager** manager) {
  if (!manager || !*manager) return;
  MemManager* doomed = *manager;
  *manager = nullptr;
  void* block = doomed->spill;
  while (block) {
    void* next = *static_cast<void**>(block);
    Free(&block, doomed->memory);
    block = next;
  }
  MMemFree(doomed->memory, doomed);
}

}  // namespace portrix::base
