// The JPEG codec's only road to the platform: streams go to the platform stream or to the
// caller's I/O callback, blocks to the platform heap or to the caller's allocator pair.
#pragma once

#include <cstdint>

#include "portrix/kjl_jpeg.h"

namespace portrix::jpeg {

uint32_t StreamRead(void* stream, void* buffer, uint32_t length, JpgStreamIoFn io);
uint32_t StreamWrite(void* stream, const void* buffer, uint32_t length, JpgStreamIoFn io);
// 0 on success, the platform's or the callback's non-zero answer otherwise.
uint32_t StreamSeek(void* stream, int16_t origin, int32_t offset, JpgStreamIoFn io);
uint32_t StreamTell(void* stream, JpgStreamIoFn io);
// False when the platform stream reports that bytes written to it were lost.
bool StreamFlush(void* stream, JpgStreamIoFn io);

// Slots of the raw blocks that a caller's allocator handed out; blocks beyond them come from
// the platform heap.
constexpr int kAllocSlots = 18;
struct AllocSlots {
  void* raw[kAllocSlots];
};

// Where a codec instance takes its memory from. Blocks are 16-byte aligned; the word before
// each block holds the distance back to its raw block.
struct Allocator {
  JpgAllocFn alloc = nullptr;
  JpgFreeFn free = nullptr;
  AllocSlots* slots = nullptr;
  uint32_t user = 0;

  void* Alloc(uint32_t size) const;
  void* AllocZeroed(uint32_t size) const;
  void Free(void* block) const;
  template <typename T>
  T* New(uint32_t count = 1) const {
    const uint64_t bytes = uint64_t(count) * sizeof(T);
    if (bytes > 0x7FFFFFF0u) return nullptr;
    return static_cast<T*>(AllocZeroed(static_cast<uint32_t>(bytes)));
  }
};

// An allocator for the given pair: the slot table comes from the platform heap when a
// caller's allocator is given. False when that table cannot be had.
bool MakeAllocator(Allocator* out, JpgAllocFn alloc, JpgFreeFn free, uint32_t user);
// Releases the slot table, last of all the instance's blocks.
void ReleaseAllocator(Allocator* allocator);

}  // namespace portrix::jpeg
