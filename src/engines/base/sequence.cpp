// Growable sequences in block storage, with the bulk writer and reader.
#include <algorithm>
#include <cstdint>

#include "engines/base/base_library.h"
#include "portrix/memory.h"

namespace portrix::base {
namespace {

// A sequence block is its record, rounded up to 8 bytes, followed by its elements.
constexpr MInt32 kSeqBlockRecord = (sizeof(SeqBlock) + 7) & ~std::size_t(7);
// Every storage carve starts 8-aligned, so record and elements stay 8-aligned too.
constexpr MInt32 kDefaultBlockBytes = 1024;

// The largest element area one sequence block can have in this storage.
MInt32 MaxBlockArea(const MemStorage* storage) {
  return (storage->block_size - MInt32(sizeof(MemBlock)) - MInt32(sizeof(SeqBlock))) & ~7;
}

MUInt8* StorageNextFree(const MemStorage* storage) {
  return reinterpret_cast<MUInt8*>(storage->top) + storage->block_size - storage->free_space;
}

// Bytes between a and b, b at or above a; anything else is far.
MUInt32 Gap(const MUInt8* a, const MUInt8* b) {
  return MUInt32(reinterpret_cast<std::uintptr_t>(b) - reinterpret_cast<std::uintptr_t>(a));
}

SeqBlock* LastBlock(const Seq* seq) { return seq->first ? seq->first->prev : nullptr; }

// Adds one block at the back, from the free-block stack, by lengthening the last block in
// place, or carved from the storage. On failure nothing changes.
bool GrowSeq(Seq* seq, MMEM_HANDLE memory) {
  const MInt32 elem = seq->elem_size;
  SeqBlock* block = seq->free_blocks;
  if (block) {
    seq->free_blocks = block->next;
  } else {
    MemStorage* storage = seq->storage;
    if (!storage || !storage->top) return false;
    const MInt32 delta = seq->delta_elems;
    if (Gap(seq->block_max, StorageNextFree(storage)) < 8 && storage->free_space >= elem) {
      // The last block ends where the storage's free space begins: lengthen it.
      seq->block_max += std::min(storage->free_space / elem, delta) * elem;
      storage->free_space =
          (storage->block_size - MInt32(seq->block_max - reinterpret_cast<MUInt8*>(storage->top))) &
          ~7;
      return true;
    }
    MInt32 request = delta * elem + kSeqBlockRecord;
    if (storage->free_space < request) {
      const MInt32 least = std::max(1, delta / 3) * elem + 31;
      if (storage->free_space > least) {
        request = (storage->free_space - kSeqBlockRecord) / elem * elem + kSeqBlockRecord;
      } else {
        // Too little is left to be worth a block: start a fresh one, which always has room
        // for delta elements.
        if (!GoNextMemBlock(storage, memory) || storage->free_space < request) return false;
      }
    }
    auto* piece = static_cast<MUInt8*>(MemStorageAlloc(storage, MUInt32(request), memory));
    if (!piece) return false;
    block = reinterpret_cast<SeqBlock*>(piece);
    block->data = piece + kSeqBlockRecord;
    block->count = request - kSeqBlockRecord;
  }
  SeqBlock* last = LastBlock(seq);
  if (!last) {
    block->prev = block;
    block->next = block;
    block->start_index = 0;
    seq->first = block;
  } else {
    block->prev = last;
    block->next = seq->first;
    last->next = block;
    seq->first->prev = block;
    block->start_index = last->start_index + last->count;
  }
  seq->ptr = block->data;
  seq->block_max = block->data + block->count;
  block->count = 0;
  return true;
}

// Takes the emptied first (front) or last block out of the ring onto the free-block stack,
// its count turned into its capacity in bytes.
void FreeSeqBlock(Seq* seq, bool front) {
  const MInt32 elem = seq->elem_size;
  SeqBlock* block = front ? seq->first : seq->first->prev;
  if (block->next == block) {
    block->count = MInt32(seq->block_max - block->data) + block->start_index * elem;
    block->data = seq->block_max - block->count;
    seq->total = 0;
    seq->ptr = nullptr;
    seq->block_max = nullptr;
    seq->first = nullptr;
  } else if (!front) {
    block->count = MInt32(seq->block_max - seq->ptr);
    SeqBlock* previous = block->prev;
    seq->ptr = previous->data + previous->count * elem;
    seq->block_max = seq->ptr;
    block->prev->next = block->next;
    block->next->prev = block->prev;
  } else {
    const MInt32 removed = block->start_index;
    block->count = removed * elem;
    block->data -= block->count;
    for (SeqBlock* other = block->next; other != block; other = other->next) {
      other->start_index -= removed;
    }
    seq->first = block->next;
    block->prev->next = block->next;
    block->next->prev = block->prev;
  }
  block->next = seq->free_blocks;
  seq->free_blocks = block;
}

}  // namespace

Seq* CreateSeq(MInt32 flags, MInt32 header_size, MInt32 elem_size, MemStorage* storage,
               MMEM_HANDLE memory) {
  if (!storage || header_size < MInt32(sizeof(Seq)) || elem_size < 1 || elem_size > kMaxElemSize ||
      elem_size > MaxBlockArea(storage)) {
    return nullptr;
  }
  auto* seq = static_cast<Seq*>(MemStorageAlloc(storage, MUInt32(header_size), memory));
  if (!seq) return nullptr;
  MMemSet(seq, 0, MUInt32(header_size));
  seq->flags = kSeqSignature | (MUInt32(flags) & 0xffff);
  seq->header_size = header_size;
  seq->elem_size = elem_size;
  seq->storage = storage;
  SetSeqBlockSize(seq, kDefaultBlockBytes / elem_size);
  return seq;
}

void SetSeqBlockSize(Seq* seq, MInt32 delta) {
  if (!seq || !seq->storage || delta < 0) return;
  const MInt32 elem = seq->elem_size;
  if (delta == 0) delta = kDefaultBlockBytes / elem;
  const MInt32 limit = MaxBlockArea(seq->storage);
  if (MInt64(delta) * elem > limit) {
    delta = limit / elem;
    if (delta == 0) return;
  }
  seq->delta_elems = delta;
}

MUInt8* SeqPush(Seq* seq, const void* element, MMEM_HANDLE memory) {
  if (!seq) return nullptr;
  if (seq->ptr >= seq->block_max && !GrowSeq(seq, memory)) return nullptr;
  MUInt8* slot = seq->ptr;
  if (element) MMemCpy(slot, element, MUInt32(seq->elem_size));
  LastBlock(seq)->count += 1;
  seq->total += 1;
  seq->ptr += seq->elem_size;
  return slot;
}

MUInt8* GetSeqElem(Seq* seq, MInt32 index, SeqBlock** block) {
  if (!seq) return nullptr;
  const MInt32 total = seq->total;
  if (index < 0) index += total;
  if (index >= total) index -= total;
  if (MUInt32(index) >= MUInt32(total)) return nullptr;
  SeqBlock* found = seq->first;
  while (index >= found->count) {
    index -= found->count;
    found = found->next;
  }
  if (block) *block = found;
  return found->data + index * seq->elem_size;
}

void SeqPopMulti(Seq* seq, void* elements, MInt32 count, MInt32 front) {
  if (!seq || count < 0) return;
  const MInt32 elem = seq->elem_size;
  auto* out = static_cast<MUInt8*>(elements);
  MInt32 left = std::min(count, seq->total);
  if (!front) {
    while (left > 0) {
      SeqBlock* last = seq->first->prev;
      const MInt32 taken = std::min(left, last->count);
      last->count -= taken;
      seq->total -= taken;
      left -= taken;
      seq->ptr -= taken * elem;
      if (out) MMemCpy(out + left * elem, seq->ptr, MUInt32(taken * elem));
      if (last->count == 0) FreeSeqBlock(seq, false);
    }
    return;
  }
  while (left > 0) {
    SeqBlock* first = seq->first;
    const MInt32 taken = std::min(left, first->count);
    first->count -= taken;
    seq->total -= taken;
    left -= taken;
    first->start_index += taken;
    if (out) {
      MMemCpy(out, first->data, MUInt32(taken * elem));
      out += taken * elem;
    }
    first->data += taken * elem;
    if (first->count == 0) FreeSeqBlock(seq, true);
  }
}

void ClearSeq(Seq* seq) {
  if (!seq || seq->total <= 0) return;
  SeqPopMulti(seq, nullptr, seq->total, 0);
}

void StartAppendToSeq(Seq* seq, SeqWriter* writer) {
  if (!seq || !writer) return;
  MMemSet(writer, 0, sizeof(*writer));
  writer->header_size = sizeof(SeqWriter);
  writer->seq = seq;
  writer->block = LastBlock(seq);
  writer->ptr = seq->ptr;
  writer->block_max = seq->block_max;
}

void FlushSeqWriter(SeqWriter* writer) {
  if (!writer || !writer->seq) return;
  Seq* seq = writer->seq;
  seq->ptr = writer->ptr;
  if (!writer->block) return;
  writer->block->count = MInt32(writer->ptr - writer->block->data) / seq->elem_size;
  MInt32 total = 0;
  SeqBlock* block = seq->first;
  do {
    total += block->count;
    block = block->next;
  } while (block != seq->first);
  seq->total = total;
}

void CreateSeqBlock(SeqWriter* writer, MMEM_HANDLE memory) {
  if (!writer || !writer->seq) return;
  Seq* seq = writer->seq;
  FlushSeqWriter(writer);
  if (!GrowSeq(seq, memory)) return;
  writer->block = LastBlock(seq);
  writer->ptr = seq->ptr;
  writer->block_max = seq->block_max;
}

bool WriteSeqElem(SeqWriter* writer, const void* element, MMEM_HANDLE memory) {
  const MInt32 elem = writer->seq->elem_size;
  if (writer->ptr >= writer->block_max) CreateSeqBlock(writer, memory);
  // A sequence that cannot grow leaves the writer without room: the element is dropped.
  if (!writer->ptr || writer->block_max - writer->ptr < elem) return false;
  MMemCpy(writer->ptr, element, MUInt32(elem));
  writer->ptr += elem;
  return true;
}

Seq* EndWriteSeq(SeqWriter* writer) {
  if (!writer) return nullptr;
  FlushSeqWriter(writer);
  Seq* seq = writer->seq;
  MemStorage* storage = seq ? seq->storage : nullptr;
  if (writer->block && storage && storage->top &&
      Gap(seq->block_max, StorageNextFree(storage)) < 8) {
    // The last block was the storage's last carve: its unused end goes back.
    storage->free_space =
        (storage->block_size - MInt32(seq->ptr - reinterpret_cast<MUInt8*>(storage->top))) & ~7;
    seq->block_max = seq->ptr;
  }
  writer->ptr = nullptr;
  return seq;
}

void StartReadSeq(Seq* seq, SeqReader* reader, MInt32 reverse) {
  if (!seq || !reader) return;
  MMemSet(reader, 0, sizeof(*reader));
  reader->header_size = sizeof(SeqReader);
  reader->seq = seq;
  SeqBlock* first = seq->first;
  if (!first) return;
  SeqBlock* last = first->prev;
  MUInt8* first_elem = first->data;
  MUInt8* last_elem = last->data + (last->count - 1) * seq->elem_size;
  reader->delta_index = first->start_index;
  reader->block = reverse ? last : first;
  reader->ptr = reverse ? last_elem : first_elem;
  reader->prev_elem = reverse ? first_elem : last_elem;
  reader->block_min = reader->block->data;
  reader->block_max = reader->block_min + reader->block->count * seq->elem_size;
}

void ChangeSeqBlock(SeqReader* reader, MInt32 direction) {
  if (!reader || !reader->block) return;
  const MInt32 elem = reader->seq->elem_size;
  if (direction > 0) {
    reader->block = reader->block->next;
    reader->ptr = reader->block->data;
  } else {
    reader->block = reader->block->prev;
    reader->ptr = reader->block->data + (reader->block->count - 1) * elem;
  }
  reader->block_min = reader->block->data;
  reader->block_max = reader->block_min + reader->block->count * elem;
}

void NextSeqElem(SeqReader* reader) {
  reader->ptr += reader->seq->elem_size;
  if (reader->ptr >= reader->block_max) ChangeSeqBlock(reader, 1);
}

}  // namespace portrix::base
