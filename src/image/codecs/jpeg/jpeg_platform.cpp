/*
 * Routes the codec's stream and memory traffic either to the platform or to callbacks that the
 * caller supplies. The stream functions share one pattern: a null stream gets a fixed answer, a
 * null callback means the platform stream, and otherwise the callback receives an operation code
 * from 0 to 4. An Allocator is set up by MakeAllocator, serves blocks through Alloc and Free, and
 * gives up its slot table in ReleaseAllocator after the last block is freed.
 */
#include "image/codecs/jpeg/jpeg_platform.h"

#include "portrix/memory.h"
#include "portrix/stream.h"

namespace portrix::jpeg {

uint32_t StreamRead(void* stream, void* buffer, uint32_t length, JpgStreamIoFn io) {
  if (!stream) return 0;
  if (!io) {
    const int32_t n = MStreamRead(stream, buffer, length);
    // A negative platform answer becomes 0, so it cannot pass for a huge unsigned count.
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  JpgStreamIoBuffer args{buffer, length};
  return io(0, stream, &args);
}

uint32_t StreamWrite(void* stream, const void* buffer, uint32_t length, JpgStreamIoFn io) {
  if (!stream) return 0;
  if (!io) {
    const int32_t n = MStreamWrite(stream, buffer, length);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
  }
  JpgStreamIoBuffer args{const_cast<void*>(buffer), length};
  return io(1, stream, &args);
}

uint32_t StreamSeek(void* stream, int16_t origin, int32_t offset, JpgStreamIoFn io) {
  if (!stream) return 0;
  if (!io) return static_cast<uint32_t>(MStreamSeek(stream, static_cast<uint16_t>(origin), offset));
  JpgStreamIoSeek args{origin, offset};
  return io(3, stream, &args);
}

uint32_t StreamTell(void* stream, JpgStreamIoFn io) {
  if (!stream) return 0;
  if (!io) return static_cast<uint32_t>(MStreamTell(stream));
  return io(4, stream, nullptr);
}

bool StreamFlush(void* stream, JpgStreamIoFn io) {
  if (!stream) return true;
  if (!io) return MStreamFlush(stream) == 1;
  // A caller's callback answers nothing for a flush.
  io(2, stream, nullptr);
  return true;
}

namespace {

void* Align(void* raw) {
  if (!raw) return nullptr;
  // Moves 1 to 16 bytes up: raw 0x1008 gives block 0x1010 with distance 8, an aligned raw gives
  // 16.
  const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 16) & ~uintptr_t{15};
  reinterpret_cast<uint32_t*>(aligned)[-1] =
      static_cast<uint32_t>(aligned - reinterpret_cast<uintptr_t>(raw));
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* Allocator::Alloc(uint32_t size) const {
  // Larger sizes would wrap once the 16 bytes for Align are added.
  if (size > 0xFFFFFFFFu - 16) return nullptr;
  if (alloc && slots) {
    for (void*& slot : slots->raw) {
      if (slot) continue;
      void* raw = alloc(size + 16, user);
      // A refusal by the caller's allocator, like a full table, falls through to the platform
      // heap.
      if (!raw) break;
      slot = raw;
      return Align(raw);
    }
  }
  return Align(MMemAlloc(nullptr, size + 16));
}

void* Allocator::AllocZeroed(uint32_t size) const {
  void* block = Alloc(size);
  if (block) MMemSet(block, 0, size);
  return block;
}

void Allocator::Free(void* block) const {
  if (!block) return;
  uint8_t* raw = static_cast<uint8_t*>(block) - static_cast<uint32_t*>(block)[-1];
  // The slot table decides who owns the block: a raw pointer not found there goes back to the
  // platform heap.
  if (free && slots) {
    for (void*& slot : slots->raw) {
      if (slot != raw) continue;
      free(raw, user);
      slot = nullptr;
      return;
    }
  }
  MMemFree(nullptr, raw);
}

bool MakeAllocator(Allocator* out, JpgAllocFn alloc, JpgFreeFn free, uint32_t user) {
  *out = Allocator{alloc, free, nullptr, user};
  if (!alloc) return true;
  out->slots = static_cast<AllocSlots*>(MMemAlloc(nullptr, sizeof(AllocSlots)));
  if (!out->slots) return false;
  MMemSet(out->slots, 0, sizeof(AllocSlots));
  return true;
}

void ReleaseAllocator(Allocator* allocator) {
  MMemFree(nullptr, allocator->slots);
  allocator->slots = nullptr;
}

}  // namespace portrix::jpeg
