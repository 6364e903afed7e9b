// The records behind a stream handle. Both kinds of object keep their kind in the second
// word, which the close calls dispatch on.
#pragma once

#include <cstdint>

#include "portrix/stream.h"

namespace portrix {

// One block of a growable memory stream; its data follows the record.
struct MemoryBlock {
  MInt32 size;
  MemoryBlock* next;
  MUInt8* Data() { return reinterpret_cast<MUInt8*>(this + 1); }
};

// Allocated in one heap block with the first MemoryBlock right behind it.
struct MemoryChain {
  MemoryBlock* first;
  MemoryBlock* current;
};

constexpr MInt32 kGrowableFlag = 4097;
constexpr MInt32 kMemoryBlockBytes = 16384;

struct StreamObject {
  void* data;          // the FILE of a file stream; the current block's data of a memory stream
  MInt32 kind;         // MSTREAM_KIND_FILE or MSTREAM_KIND_MEMORY
  MInt32 block_size;   // bytes in the current block
  MInt32 position;     // offset inside the current block
  MInt32 growable;     // kGrowableFlag for a growable memory stream
  MemoryChain* chain;  // growable memory streams only
  MInt32 size;         // logical size of a memory stream
  MInt32 capacity;     // bytes of all blocks of a memory stream
  MInt32 block_start;  // offset of the current block in the stream
};

// A 64-bit file stream over a descriptor.
struct Stream64Object {
  intptr_t descriptor;
  MInt32 kind;  // MSTREAM_KIND_FILE
  MInt64 size;  // the size at opening, raised by writes
};

inline StreamObject* AsStream(MSTREAM_HANDLE handle) { return static_cast<StreamObject*>(handle); }

// Narrows a 16-bit path into bytes[256]. Each unit must stand for one byte, as the 8-bit
// strings widen them (0x0001-0x00FF, or 0xFF80-0xFFFF for bytes with the top bit set), and
// the path must fit; anything else would name another file.
bool NarrowPath(const MWChar* path, char (&bytes)[256]);

}  // namespace portrix
