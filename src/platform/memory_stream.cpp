// The memory back end of the streams: fixed over a caller's block, or growable as a chain of
// 16,384-byte blocks.
#include <cstdint>
#include <cstring>

#include "platform/stream_object.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// A stream sees one block at a time: data, block_size and block_start describe the current block,
// and position counts from its start. Reads and writes copy block by block, and a growable stream
// changes blocks through Enter so that this view and chain->current stay in step. The logical size
// bounds reads and seeks, while capacity counts the room held, so the two differ in a growable
// stream that is not full.
bool IsGrowable(const StreamObject* s) { return s->growable == kGrowableFlag; }

MInt32 Tell(const StreamObject* s) { return s->block_start + s->position; }

// The position may equal the block's size. That stands for the end of this block, and the next
// read or write moves on from there.
void Enter(StreamObject* s, MemoryBlock* block, MInt32 start, MInt32 position) {
  s->chain->current = block;
  s->data = block->Data();
  s->block_size = block->size;
  s->block_start = start;
  s->position = position;
}

// Moves a growable stream to the block after the current one; false at the end of the chain.
bool NextBlock(StreamObject* s) {
  MemoryBlock* next = s->chain->current->next;
  if (next == nullptr) return false;
  // The new start is worked out from the old block's fields before Enter overwrites them.
  Enter(s, next, s->block_start + s->block_size, 0);
  return true;
}

// The current block must be the last one, or the blocks behind it would drop out of the chain. The
// stream stays where it is; the caller moves on with NextBlock.
bool AppendBlock(StreamObject* s) {
  auto* block = static_cast<MemoryBlock*>(
      MMemAlloc(nullptr, sizeof(MemoryBlock) + static_cast<MUInt32>(kMemoryBlockBytes)));
  if (block == nullptr) return false;
  block->size = kMemoryBlockBytes;
  block->next = nullptr;
  s->chain->current->next = block;
  s->capacity += kMemoryBlockBytes;
  return true;
}

}  // namespace

MSTREAM_HANDLE OpenMemoryStream(void* block, MUInt32 size) {
  // Sizes and positions are kept as signed 32-bit values.
  if (size > 0x7FFFFFFFu) return nullptr;
  auto* s = static_cast<StreamObject*>(MMemAlloc(nullptr, sizeof(StreamObject)));
  if (s == nullptr) return nullptr;
  // The fixed case relies on this zeroing for its position, block_start and growable fields.
  MMemSet(s, 0, sizeof(*s));
  s->kind = MSTREAM_KIND_MEMORY;
  if (block != nullptr) {
    s->data = block;
    // A fixed stream starts with its whole block as readable content, while a growable one starts
    // with size 0.
    s->block_size = s->size = s->capacity = static_cast<MInt32>(size);
    return s;
  }
  // For a growable stream the size only shapes the first block: 100 gives 100 bytes, but 0 or
  // 20,000 gives 16,384.
  const MInt32 first = size == 0 || size > static_cast<MUInt32>(kMemoryBlockBytes)
                           ? kMemoryBlockBytes
                           : static_cast<MInt32>(size);
  // The chain, the first block's header and its bytes are one allocation, so the first block must
  // not be freed by itself.
  auto* chain = static_cast<MemoryChain*>(
      MMemAlloc(nullptr, sizeof(MemoryChain) + sizeof(MemoryBlock) + static_cast<MUInt32>(first)));
  if (chain == nullptr) {
    MMemFree(nullptr, s);
    return nullptr;
  }
  auto* head = reinterpret_cast<MemoryBlock*>(chain + 1);
  head->size = first;
  head->next = nullptr;
  chain->first = chain->current = head;
  s->chain = chain;
  s->growable = kGrowableFlag;
  s->capacity = first;
  Enter(s, head, 0, 0);
  return s;
}

}  // namespace portrix

using namespace portrix;

MInt32 MStreamMemRead(MSTREAM_HANDLE stream, void* buffer, MUInt32 count) {
  StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY || buffer == nullptr) return 0;
  // Nothing past the logical size is read, also where a fixed block holds more.
  const int64_t available = static_cast<int64_t>(s->size) - Tell(s);
  if (available < 1) return 0;
  MInt32 wanted = static_cast<int64_t>(count) < available ? static_cast<MInt32>(count)
                                                          : static_cast<MInt32>(available);
  auto* out = static_cast<MUInt8*>(buffer);
  MInt32 done = 0;
  while (done < wanted) {
    // Moving on waits until more bytes are wanted, so a read that ends on a block's edge stays in
    // that block.
    if (s->position == s->block_size && (!IsGrowable(s) || !NextBlock(s))) break;
    const MInt32 left = s->block_size - s->position;
    const MInt32 step = wanted - done < left ? wanted - done : left;
    std::memcpy(out + done, static_cast<MUInt8*>(s->data) + s->position, static_cast<size_t>(step));
    s->position += step;
    done += step;
  }
  return done;
}

MInt32 MStreamMemWrite(MSTREAM_HANDLE stream, const void* buffer, MUInt32 count) {
  StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY || buffer == nullptr) return 0;
  // A stream position is 32-bit signed; the write stops where it would pass that.
  const int64_t room = 0x7FFFFFFF - static_cast<int64_t>(Tell(s));
  const MInt32 wanted =
      static_cast<int64_t>(count) < room ? static_cast<MInt32>(count) : static_cast<MInt32>(room);
  const auto* in = static_cast<const MUInt8*>(buffer);
  MInt32 done = 0;
  while (done < wanted) {
    // A fixed stream ends with a short count here. A growable one first reuses a following block,
    // left from writes before a seek back, and appends only at the end of the chain.
    if (s->position == s->block_size) {
      if (!IsGrowable(s)) break;
      if (s->chain->current->next == nullptr && !AppendBlock(s)) break;
      NextBlock(s);
    }
    const MInt32 left = s->block_size - s->position;
    // With a first block of 100 bytes, writing 150 from the start copies 100, then 50 into the
    // next block, and Tell gives 100 + 50.
    const MInt32 step = wanted - done < left ? wanted - done : left;
    std::memcpy(static_cast<MUInt8*>(s->data) + s->position, in + done, static_cast<size_t>(step));
    s->position += step;
    done += step;
  }
  // Overwriting inside the content leaves the size alone. After a short write the bytes that did
  // fit still count.
  if (Tell(s) > s->size) s->size = Tell(s);
  return done;
}

// Returns 0 when done, 1 for an unknown origin and -1 for a stream of another kind. Targets are
// held within 0 and the size, so a seek cannot open a gap: with size 100, 10 past the end lands on
// 100.
MInt32 MStreamMemSeek(MSTREAM_HANDLE stream, MUInt16 origin, MInt32 offset) {
  StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY) return -1;
  int64_t target;
  switch (origin) {
    case MSTREAM_SEEK_BEGIN:
      target = offset;
      break;
    case MSTREAM_SEEK_END:
      target = static_cast<int64_t>(s->size) + offset;
      break;
    case MSTREAM_SEEK_CURRENT:
      target = static_cast<int64_t>(Tell(s)) + offset;
      break;
    default:
      return 1;
  }
  if (target > s->size) target = s->size;
  if (target < 0) target = 0;
  if (!IsGrowable(s)) {
    s->position = static_cast<MInt32>(target);
    return 0;
  }
  // The target lands in the first block that reaches it, at its end when it ends there.
  MemoryBlock* block = s->chain->first;
  MInt32 start = 0;
  MInt32 rest = static_cast<MInt32>(target);
  // With a first block of 100 bytes, target 100 stays there at position 100, while 101 goes to
  // position 1 of the second block.
  while (rest > block->size && block->next != nullptr) {
    rest -= block->size;
    start += block->size;
    block = block->next;
  }
  Enter(s, block, start, rest);
  return 0;
}

MInt32 MStreamMemTell(MSTREAM_HANDLE stream) {
  const StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY) return -1;
  return Tell(s);
}

MInt32 MStreamMemGetSize(MSTREAM_HANDLE stream) {
  const StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY) return 0;
  return s->size;
}

MInt32 MStreamMemClose(MSTREAM_HANDLE stream) {
  StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY) return 0;
  if (IsGrowable(s)) {
    // Starts at the second block, since the first one goes with the chain below.
    for (MemoryBlock* block = s->chain->first->next; block != nullptr;) {
      MemoryBlock* next = block->next;
      MMemFree(nullptr, block);
      block = next;
    }
    MMemFree(nullptr, s->chain);
  }
  MMemFree(nullptr, s);
  return 1;
}

// Only shrinks: a larger size changes nothing, and the current size is returned. Blocks past the
// new end stay in the chain for later writes.
MInt32 MStreamSetSize(MSTREAM_HANDLE stream, MInt32 size) {
  StreamObject* s = AsStream(stream);
  if (s == nullptr || s->kind != MSTREAM_KIND_MEMORY || size < 0) return -1;
  if (size < s->size) s->size = size;
  // A position past the new end moves back to it.
  if (Tell(s) > s->size) MStreamMemSeek(stream, MSTREAM_SEEK_BEGIN, s->size);
  return s->size;
}
