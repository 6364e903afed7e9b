// Blocks of the engine's memory handle, sized with checked arithmetic and freed on every path.
#ifndef PORTRIX_ENGINES_TAGGER_WORK_MEMORY_H
#define PORTRIX_ENGINES_TAGGER_WORK_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include "portrix/memory.h"

namespace portrix::tagger {

// count elements of T from memory, or null when the size is 0, does not fit 32 bits or the
// handle has no room. The content is undefined.
template <typename T>
T* AllocArray(MMEM_HANDLE memory, size_t count) {
  if (count == 0 || count > UINT32_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(MMemAlloc(memory, static_cast<MUInt32>(count * sizeof(T))));
}

// As AllocArray, with every byte cleared.
template <typename T>
T* AllocZeroed(MMEM_HANDLE memory, size_t count) {
  T* block = AllocArray<T>(memory, count);
  if (block) MMemSet(block, 0, static_cast<MUInt32>(count * sizeof(T)));
  return block;
}

// Frees a block of AllocArray and clears the pointer; null is accepted.
template <typename T>
void FreeArray(MMEM_HANDLE memory, T*& block) {
  if (block) MMemFree(memory, const_cast<void*>(static_cast<const void*>(block)));
  block = nullptr;
}

// A work block owned for the length of one call.
template <typename T>
class WorkBuffer {
 public:
  WorkBuffer(MMEM_HANDLE memory, size_t count)
      : memory_(memory), data_(AllocArray<T>(memory, count)) {}
  ~WorkBuffer() { FreeArray(memory_, data_); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  T* get() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  MMEM_HANDLE memory_;
  T* data_;
};

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_WORK_MEMORY_H
