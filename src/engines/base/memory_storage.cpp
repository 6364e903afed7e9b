// Block storage: fixed-size blocks carved from the front, children borrowing from parents.
#include "engines/base/base_library.h"

namespace portrix::base {
namespace {

// Bytes of a block that can be carved: everything after the two links.
MInt32 BlockRoom(const MemStorage* storage) {
  return storage->block_size - MInt32(sizeof(MemBlock));
}

MInt32 RoundDown8(MInt64 bytes) { return MInt32(bytes & ~MInt64(7)); }

}  // namespace

bool GoNextMemBlock(MemStorage* storage, MMEM_HANDLE memory) {
  if (storage->top && storage->top->next) {
    storage->top = storage->top->next;
    storage->free_space = BlockRoom(storage);
    return true;
  }
  MemBlock* block = nullptr;
  if (MemStorage* parent = storage->parent) {
    MemStoragePos pos;
    SaveMemStoragePos(parent, &pos);
    if (!GoNextMemBlock(parent, memory)) return false;
    block = parent->top;
    RestoreMemStoragePos(parent, &pos);
    if (block == parent->top) {
      // The parent had no block: the one it just took is all it had.
      parent->bottom = nullptr;
      parent->top = nullptr;
      parent->free_space = 0;
    } else {
      parent->top->next = block->next;
      if (block->next) block->next->prev = parent->top;
    }
  } else {
    block = static_cast<MemBlock*>(Alloc(MUInt32(storage->block_size), memory));
    if (!block) return false;
  }
  block->prev = storage->top;
  block->next = nullptr;
  if (storage->top) {
    storage->top->next = block;
  } else {
    storage->bottom = block;
  }
  storage->top = block;
  storage->free_space = BlockRoom(storage);
  return true;
}

void InitMemStorage(MemStorage* storage, MInt32 block_size) {
  if (!storage) return;
  constexpr MInt32 kLargestBlock = INT32_MAX & ~7;
  if (block_size <= 0) {
    block_size = kDefaultBlockSize;
  } else if (block_size > kLargestBlock) {
    block_size = kLargestBlock;
  } else {
    block_size = (block_size + 7) & ~7;
  }
  storage->signature = kStorageSignature;
  storage->bottom = nullptr;
  storage->top = nullptr;
  storage->parent = nullptr;
  storage->block_size = block_size;
  storage->free_space = 0;
}

MemStorage* CreateMemStorage(MInt32 block_size, MMEM_HANDLE memory) {
  auto* storage = static_cast<MemStorage*>(Alloc(sizeof(MemStorage), memory));
  InitMemStorage(storage, block_size);
  return storage;
}

MemStorage* CreateChildMemStorage(MemStorage* parent, MMEM_HANDLE memory) {
  if (!parent) return nullptr;
  MemStorage* child = CreateMemStorage(parent->block_size, memory);
  if (child) child->parent = parent;
  return child;
}

void DestroyMemStorage(MemStorage* storage, MMEM_HANDLE memory) {
  if (!storage) return;
  MemStorage* parent = storage->parent;
  // Given blocks go right behind the parent's top, in order, so it uses them next.
  MemBlock* behind = parent ? parent->top : nullptr;
  for (MemBlock* block = storage->bottom; block;) {
    MemBlock* next = block->next;
    if (!parent) {
      void* doomed = block;
      Free(&doomed, memory);
    } else if (!behind) {
      block->prev = nullptr;
      block->next = nullptr;
      parent->bottom = block;
      parent->top = block;
      parent->free_space = BlockRoom(parent);
      behind = block;
    } else {
      block->prev = behind;
      block->next = behind->next;
      if (behind->next) behind->next->prev = block;
      behind->next = block;
      behind = block;
    }
    block = next;
  }
  storage->bottom = nullptr;
  storage->top = nullptr;
  storage->free_space = 0;
}

void ReleaseMemStorage(MemStorage** storage, MMEM_HANDLE memory) {
  if (!storage || !*storage) return;
  MemStorage* doomed = *storage;
  *storage = nullptr;
  DestroyMemStorage(doomed, memory);
  void* header = doomed;
  Free(&header, memory);
}

void ClearMemStorage(MemStorage* storage, MMEM_HANDLE memory) {
  if (!storage) return;
  if (storage->parent) {
    DestroyMemStorage(storage, memory);
    return;
  }
  storage->top = storage->bottom;
  storage->free_space = storage->bottom ? BlockRoom(storage) : 0;
}

void SaveMemStoragePos(MemStorage* storage, MemStoragePos* pos) {
  if (!storage || !pos) return;
  pos->top = storage->top;
  pos->free_space = storage->free_space;
}

void RestoreMemStoragePos(MemStorage* storage, MemStoragePos* pos) {
  if (!storage || !pos || pos->free_space > storage->block_size || pos->free_space < 0) return;
  storage->top = pos->top;
  storage->free_space = pos->free_space;
  if (!storage->top) {
    storage->top = storage->bottom;
    storage->free_space = storage->bottom ? BlockRoom(storage) : 0;
  }
}

void* MemStorageAlloc(MemStorage* storage, MUInt32 size, MMEM_HANDLE memory) {
  if (!storage) return nullptr;
  if (!storage->top || MUInt32(storage->free_space) < size) {
    if (size > MUInt32(RoundDown8(BlockRoom(storage)))) return nullptr;
    if (!GoNextMemBlock(storage, memory)) return nullptr;
  }
  MUInt8* piece =
      reinterpret_cast<MUInt8*>(storage->top) + storage->block_size - storage->free_space;
  storage->free_space = RoundDown8(MInt64(storage->free_space) - size);
  return piece;
}

}  // namespace portrix::base
