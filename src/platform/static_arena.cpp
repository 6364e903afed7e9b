// The static arena: a manager laid over one caller's buffer that hands out blocks in 32-byte
// units. Blocks come from the never-used tail first, then from a free list kept in
// descending index order with neighbours merged, so that no free block touches another or
// ends at the used mark.
#include <cstdint>
#include <cstring>

#include "portrix/memory.h"

namespace portrix {
namespace {

// Each block starts with a 16-byte header holding its index and units, and the caller gets the
// address just behind it, from which a release finds the header again. Units below the mark are in
// use or on the free list; the tail counts those above it, and the sum of the two stays constant.
// A link repeats the units of the block it names, so resizing a listed block means updating that
// link too. All state lives in the buffer, and an Arena object is a brief view made for one call.
constexpr uint32_t kUnitBytes = 32;
constexpr uint32_t kHeaderBytes = 16;
// Above this, (size + 47) no longer fits 32 bits.
constexpr uint32_t kMaxBlockBytes = 0xFFFFFFD0u;

// A link names a free block by its first unit and its units; units 0 ends the list.
struct Link {
  uint32_t index;
  uint32_t units;
};

class Arena {
 public:
  explicit Arena(MMEM_HANDLE handle)
      : header_(static_cast<MMEM_ARENA_HEADER*>(handle)),
        units_(reinterpret_cast<uint8_t*>(header_) + sizeof(MMEM_ARENA_HEADER)) {}

  // Rounds up with the header included: 16 bytes fit one unit (63 / 32 = 1), 17 need two (64 / 32
  // = 2).
  static uint32_t UnitsFor(uint32_t size) {
    return (size + kHeaderBytes + kUnitBytes - 1) / kUnitBytes;
  }

  MMEM_BLOCK_HEADER* Block(uint32_t index) const {
    return reinterpret_cast<MMEM_BLOCK_HEADER*>(units_ + static_cast<size_t>(index) * kUnitBytes);
  }
  static MMEM_BLOCK_HEADER* BlockOf(void* pointer) {
    return reinterpret_cast<MMEM_BLOCK_HEADER*>(static_cast<uint8_t*>(pointer) - kHeaderBytes);
  }
  static void* PointerOf(MMEM_BLOCK_HEADER* block) {
    return reinterpret_cast<uint8_t*>(block) + kHeaderBytes;
  }
  // The link stored in the arena header names the first (highest) free block.
  Link* FirstLink() const { return reinterpret_cast<Link*>(&header_->first_free_index); }
  // Reads next_free_index and the units field after it as one Link, so the two must stay adjacent
  // and in that order, as must the pair in the arena header.
  static Link* NextLink(MMEM_BLOCK_HEADER* block) {
    return reinterpret_cast<Link*>(&block->next_free_index);
  }

  void* Allocate(uint32_t size) {
    const uint32_t need = UnitsFor(size);
    if (header_->tail >= need) {
      MMEM_BLOCK_HEADER* block = Block(header_->mark);
      *block = {header_->mark, need, 0, 0};
      header_->mark += need;
      header_->tail -= need;
      return PointerOf(block);
    }
    // previous is the link that names the block being looked at, in the arena header or in a
    // higher free block, so both are rewritten the same way. The first block large enough is
    // taken.
    for (Link* previous = FirstLink(); previous->units != 0;) {
      MMEM_BLOCK_HEADER* block = Block(previous->index);
      if (block->units < need) {
        previous = NextLink(block);
        continue;
      }
      // Taking 2 units from a free block at 10 with 5 leaves a remainder at 12 with 3, which still
      // lies below the next higher free block.
      if (block->units == need) {
        *previous = *NextLink(block);
      } else {
        // The remainder keeps the list position of the block it came from.
        MMEM_BLOCK_HEADER* rest = Block(block->index + need);
        *rest = {block->index + need, block->units - need, block->next_free_index,
                 block->next_free_units};
        *previous = {rest->index, rest->units};
        // Lowered only after the remainder was computed from the old count.
        block->units = need;
      }
      block->next_free_index = 0;
      block->next_free_units = 0;
      return PointerOf(block);
    }
    return nullptr;
  }

  // The block must be in use and come from this arena, as its header is taken at its word. A block
  // that ends at the mark goes back to the tail; any other joins the list at its place by index.
  void Release(MMEM_BLOCK_HEADER* block) {
    if (block->index + block->units == header_->mark) {
      ReturnToTail(block);
      return;
    }
    Link* first = FirstLink();
    if (first->units == 0) {
      SetNext(block, {0, 0});
      *first = {block->index, block->units};
      return;
    }
    MMEM_BLOCK_HEADER* upper = Block(first->index);
    if (block->index > upper->index) {
      if (upper->index + upper->units == block->index) {
        upper->units += block->units;
        // The link in the arena header carries a copy of the units, which must grow along.
        first->units = upper->units;
        Clear(block);
      } else {
        SetNext(block, *first);
        *first = {block->index, block->units};
      }
      return;
    }
    // Walk down to the free block above which the released one lies.
    Link* before_upper = first;
    // On each round the block lies below upper, and before_upper is the link that names upper.
    for (;;) {
      Link* after_upper = NextLink(upper);
      MMEM_BLOCK_HEADER* lower = after_upper->units != 0 ? Block(after_upper->index) : nullptr;
      if (lower == nullptr || block->index > lower->index) {
        InsertBetween(block, before_upper, upper, lower);
        return;
      }
      before_upper = after_upper;
      upper = lower;
    }
  }

  void* Resize(void* pointer, uint32_t size) {
    MMEM_BLOCK_HEADER* block = BlockOf(pointer);
    const uint32_t need = UnitsFor(size);
    // Sizes that need equal units keep the block as it is: 20 and 40 bytes both take two.
    if (need == block->units) return pointer;
    if (need > block->units) {
      // The old block is still held while the new one is sought, so a failure returns null and
      // leaves the old content valid.
      void* grown = Allocate(size);
      if (grown == nullptr) return nullptr;
      // Copies all the old block could hold, 2 * 32 - 16 = 48 bytes for two units. This comes
      // before Release, which may zero the units that give the length.
      std::memcpy(grown, pointer, block->units * kUnitBytes - kHeaderBytes);
      Release(block);
      return grown;
    }
    // The cut-off end gets a header of its own so that Release can merge it or return it to the
    // tail like any block.
    MMEM_BLOCK_HEADER* rest = Block(block->index + need);
    *rest = {block->index + need, block->units - need, 0, 0};
    block->units = need;
    Release(rest);
    return pointer;
  }

 private:
  static void Clear(MMEM_BLOCK_HEADER* block) { *block = {0, 0, 0, 0}; }
  static void SetNext(MMEM_BLOCK_HEADER* block, Link next) { *NextLink(block) = next; }

  void ReturnToTail(MMEM_BLOCK_HEADER* block) {
    header_->mark -= block->units;
    header_->tail += block->units;
    Link* first = FirstLink();
    // The lowered mark may now meet the highest free block, which then goes too: with the mark
    // down from 10 to 7, a free block at 4 with 3 units lowers it to 4. One check is enough
    // because free blocks do not touch each other.
    if (block->index != 0 && first->units != 0) {
      MMEM_BLOCK_HEADER* top = Block(first->index);
      if (top->index + top->units == header_->mark) {
        *first = *NextLink(top);
        header_->mark -= top->units;
        header_->tail += top->units;
        Clear(top);
      }
    }
    Clear(block);
  }

  // upper lies above the block, lower (null when there is none) below it.
  void InsertBetween(MMEM_BLOCK_HEADER* block, Link* before_upper, MMEM_BLOCK_HEADER* upper,
                     MMEM_BLOCK_HEADER* lower) {
    const bool touches_upper = block->index + block->units == upper->index;
    const bool touches_lower = lower != nullptr && lower->index + lower->units == block->index;
    Link* after_upper = NextLink(upper);
    if (touches_upper && touches_lower) {
      // Lower at 2 with 3 units, the block at 5 with 1 and upper at 6 with 2 become one block at 2
      // with 6. The link that named upper must then name lower, whose own next link stays valid.
      lower->units += block->units + upper->units;
      *before_upper = {lower->index, lower->units};
      Clear(block);
      Clear(upper);
    } else if (touches_upper) {
      block->units += upper->units;
      // The block takes over upper's next link before upper is cleared.
      SetNext(block, *after_upper);
      *before_upper = {block->index, block->units};
      Clear(upper);
    } else if (touches_lower) {
      lower->units += block->units;
      after_upper->units = lower->units;
      Clear(block);
    } else {
      // The block must copy upper's next link before that link is turned to the block, or the rest
      // of the list would be lost.
      SetNext(block, *after_upper);
      *after_upper = {block->index, block->units};
    }
  }

  MMEM_ARENA_HEADER* header_;
  uint8_t* units_;
};

}  // namespace
}  // namespace portrix

using portrix::Arena;

MMEM_HANDLE MMemMgrCreate(MUInt8* buffer, MInt32 size) {
  if (buffer == nullptr) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t base = (address + 3) & ~uintptr_t{3};
  // Worked out in signed 64 bits, so a negative size or one too small for the header ends below 1
  // and is refused.
  const int64_t usable =
      ((static_cast<int64_t>(size) - static_cast<int64_t>(base - address)) & ~int64_t{3}) -
      static_cast<int64_t>(sizeof(MMEM_ARENA_HEADER));
  // From 1 to 31 usable bytes still make an arena, but one with no units, where every allocation
  // returns null.
  if (usable < 1) return nullptr;
  auto* header = reinterpret_cast<MMEM_ARENA_HEADER*>(base);
  *header = {0, static_cast<MUInt32>(usable / portrix::kUnitBytes), 0, 0};
  return header;
}

// The arena holds nothing outside the caller's buffer, so there is nothing to give back.
void MMemMgrDestroy(MMEM_HANDLE handle) {}

void* MMemAllocStatic(MMEM_HANDLE handle, MUInt32 size) {
  if (handle == nullptr || size == 0 || size > portrix::kMaxBlockBytes) return nullptr;
  return Arena(handle).Allocate(size);
}

void MMemFreeStatic(MMEM_HANDLE handle, void* block) {
  if (handle == nullptr || block == nullptr) return;
  Arena(handle).Release(Arena::BlockOf(block));
}

// A null block is refused here, while MMemRealloc turns it into an allocation. Size 0 returns null
// and does not free the block.
void* MMemReallocStatic(MMEM_HANDLE handle, void* block, MUInt32 size) {
  if (handle == nullptr || block == nullptr || size == 0 || size > portrix::kMaxBlockBytes) {
    return nullptr;
  }
  return Arena(handle).Resize(block, size);
}
