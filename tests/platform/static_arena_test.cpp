/*
 * Tests the allocator that hands out blocks from a single caller-supplied buffer, and the general
 * functions that choose between it and the heap. An arena starts with a 16-byte header, followed
 * by 32-byte units; a block takes whole units and begins with a 16-byte header of its own. Units
 * below the mark are in use or on the free list, and those above it form the tail. Fixed cases pin
 * the layout and the order in which space is chosen, then random operations compare the arena with
 * a simple model that records an owner per unit.
 */
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/memory.h"

namespace {

constexpr uint32_t kUnit = 32;

// A 4-aligned buffer with an arena over it.
struct ArenaFixture {
  // Rounds the byte count up to whole words and adds a spare one. Using 32-bit words gives the
  // buffer its alignment of 4, so the arena starts exactly at the buffer, which the offset sums in
  // these tests depend on.
  explicit ArenaFixture(int32_t bytes) : storage((bytes + 3) / 4 + 1) {
    buffer = reinterpret_cast<uint8_t*>(storage.data());
    handle = MMemMgrCreate(buffer, bytes);
  }
  MMEM_ARENA_HEADER* header() const { return static_cast<MMEM_ARENA_HEADER*>(handle); }
  // The 32 subtracted are the arena header and the block's own header, 16 bytes each. The first
  // block's data is at offset 32 and has index 0; data at 96 has index 2.
  uint32_t IndexOf(void* p) const {
    return static_cast<uint32_t>((static_cast<uint8_t*>(p) - buffer - 32) / kUnit);
  }
  std::vector<uint32_t> storage;
  uint8_t* buffer;
  MMEM_HANDLE handle;
};

TEST(StaticArena, CreateRoundsTheBaseAndCountsWholeUnits) {
  ArenaFixture arena(1000);
  ASSERT_EQ(arena.handle, arena.buffer);
  EXPECT_EQ(arena.header()->mark, 0u);
  // 984 bytes remain after the header, which is 30 units and 24 unused bytes.
  EXPECT_EQ(arena.header()->tail, 30u);  // (1000 - 16) / 32
  EXPECT_EQ(arena.header()->first_free_units, 0u);

  // An unaligned buffer starts at the next multiple of 4 and loses those bytes.
  std::vector<uint32_t> storage(300);
  uint8_t* odd = reinterpret_cast<uint8_t*>(storage.data()) + 1;
  MMEM_HANDLE shifted = MMemMgrCreate(odd, 1000);
  EXPECT_EQ(shifted, odd + 3);
  // Three bytes go to alignment, 997 is cut to 996, and after the header 980 bytes still give 30
  // units.
  EXPECT_EQ(static_cast<MMEM_ARENA_HEADER*>(shifted)->tail, (((1000 - 3) & ~3) - 16) / 32u);

  EXPECT_EQ(MMemMgrCreate(nullptr, 1000), nullptr);
  EXPECT_EQ(MMemMgrCreate(odd, 19), nullptr);  // 16 bytes after rounding: no room
  EXPECT_EQ(MMemMgrCreate(odd, -100), nullptr);
}

TEST(StaticArena, SizesTakeWholeUnitsAfterTheirHeader) {
  ArenaFixture arena(1000);
  // With its header, 16 bytes fill one unit exactly; 17 need 33 bytes and so two units, and 80
  // need 96 bytes, three units. The mark therefore moves to 1, 3 and 6.
  void* a = MMemAllocStatic(arena.handle, 16);
  EXPECT_EQ(a, arena.buffer + 32);
  EXPECT_EQ(arena.header()->mark, 1u);
  void* b = MMemAllocStatic(arena.handle, 17);
  EXPECT_EQ(arena.IndexOf(b), 1u);
  EXPECT_EQ(arena.header()->mark, 3u);
  MMemAllocStatic(arena.handle, 80);
  EXPECT_EQ(arena.header()->mark, 6u);
  const auto* block = reinterpret_cast<MMEM_BLOCK_HEADER*>(static_cast<uint8_t*>(b) - 16);
  EXPECT_EQ(block->index, 1u);
  EXPECT_EQ(block->units, 2u);
  EXPECT_EQ(block->next_free_units, 0u);
}

TEST(StaticArena, RefusesNullZeroHugeAndTooLarge) {
  ArenaFixture arena(1000);
  EXPECT_EQ(MMemAllocStatic(nullptr, 8), nullptr);
  EXPECT_EQ(MMemAllocStatic(arena.handle, 0), nullptr);
  // This is the smallest size for which adding the 16-byte header and 31 for rounding up passes 32
  // bits: the sum wraps to 0. Without a check it would look like a tiny request.
  EXPECT_EQ(MMemAllocStatic(arena.handle, 0xFFFFFFD1u), nullptr);
  EXPECT_EQ(MMemAllocStatic(arena.handle, 0xFFFFFFFFu), nullptr);
  // 945 bytes and a header make 961, one byte over 30 units; 944 on the next line fit exactly and
  // use up the arena.
  EXPECT_EQ(MMemAllocStatic(arena.handle, 30 * 32 - 15), nullptr);
  EXPECT_NE(MMemAllocStatic(arena.handle, 30 * 32 - 16), nullptr);
  EXPECT_EQ(MMemAllocStatic(arena.handle, 1), nullptr);
}

TEST(StaticArena, NeighboursMergeAndTheTopReturnsToTheTail) {
  ArenaFixture arena(1000);
  void* x = MMemAllocStatic(arena.handle, 16);
  void* y = MMemAllocStatic(arena.handle, 16);
  void* z = MMemAllocStatic(arena.handle, 16);
  // A block below the mark goes on the free list. Freeing its lower neighbour next must join the
  // two into one run of 2 units at index 0.
  MMemFreeStatic(arena.handle, y);
  MMemFreeStatic(arena.handle, x);
  EXPECT_EQ(arena.header()->first_free_index, 0u);
  EXPECT_EQ(arena.header()->first_free_units, 2u);
  // This block touches the mark, so it returns to the tail together with the free run right below
  // it, leaving the list empty.
  MMemFreeStatic(arena.handle, z);
  EXPECT_EQ(arena.header()->mark, 0u);
  EXPECT_EQ(arena.header()->tail, 30u);
  EXPECT_EQ(arena.header()->first_free_units, 0u);
}

TEST(StaticArena, TailComesFirstThenTheHighestFreeBlockThatFits) {
  ArenaFixture arena(1000);
  void* x = MMemAllocStatic(arena.handle, 48);  // 2 units at 0
  MMemAllocStatic(arena.handle, 16);            // 1 unit at 2
  void* z = MMemAllocStatic(arena.handle, 16);  // 1 unit at 3
  MMemFreeStatic(arena.handle, x);
  // The block at index 3 is the topmost, so it lowers the mark from 4 to 3 and does not join the
  // free list; only the 2 units at index 0 are listed.
  MMemFreeStatic(arena.handle, z);
  EXPECT_EQ(arena.header()->mark, 3u);
  EXPECT_EQ(arena.header()->first_free_units, 2u);
  // Three units: the tail still has room, although... it is the only fit anyway.
  EXPECT_EQ(arena.IndexOf(MMemAllocStatic(arena.handle, 80)), 3u);
  // A block that fits in the list is not used while the tail has room.
  EXPECT_EQ(arena.IndexOf(MMemAllocStatic(arena.handle, 16)), 6u);

  // Exhaust the tail: then the free block at 0 serves and is split in place.
  ASSERT_NE(MMemAllocStatic(arena.handle, 23 * 32 - 16), nullptr);
  EXPECT_EQ(arena.header()->tail, 0u);
  // The new block takes the low end of the run, so the remaining unit is listed at index 1.
  EXPECT_EQ(arena.IndexOf(MMemAllocStatic(arena.handle, 16)), 0u);
  EXPECT_EQ(arena.header()->first_free_index, 1u);
  EXPECT_EQ(arena.header()->first_free_units, 1u);
}

TEST(StaticArena, ResizeKeepsShrinksOrMoves) {
  ArenaFixture arena(1000);
  auto* p = static_cast<uint8_t*>(MMemAllocStatic(arena.handle, 100));  // 4 units
  std::memset(p, 0x5A, 100);
  // 110 bytes with the header take 126, still within the 4 units, so the block stays where it is.
  EXPECT_EQ(MMemReallocStatic(arena.handle, p, 110), p);
  EXPECT_EQ(MMemReallocStatic(arena.handle, p, 40), p);  // 2 units; 2 go back to the tail
  EXPECT_EQ(arena.header()->mark, 2u);
  // Occupies the units right above the shrunken block, so that one cannot grow in place.
  void* q = MMemAllocStatic(arena.handle, 16);
  EXPECT_EQ(arena.IndexOf(q), 2u);
  auto* moved = static_cast<uint8_t*>(MMemReallocStatic(arena.handle, p, 200));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  // Only the 40 bytes of the shrunken size are promised to survive the move, not the 100 once
  // written.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(moved[i], 0x5A);

  // A failed or refused resize leaves the block alone.
  EXPECT_EQ(MMemReallocStatic(arena.handle, moved, 5000), nullptr);
  // A size whose rounding wraps has to be refused as in a plain allocation, with the old block
  // still valid.
  EXPECT_EQ(MMemReallocStatic(arena.handle, moved, 0xFFFFFFF0u), nullptr);
  EXPECT_EQ(moved[0], 0x5A);
  const auto* block = reinterpret_cast<MMEM_BLOCK_HEADER*>(moved - 16);
  // 200 bytes and a header need 216, or 7 units, and the failed calls must not have changed that
  // count.
  EXPECT_EQ(block->units, 7u);
}

TEST(Memory, FrontEndsDispatchOnTheHandle) {
  ArenaFixture arena(1000);
  void* in_arena = MMemAlloc(arena.handle, 10);
  EXPECT_EQ(in_arena, arena.buffer + 32);
  // A null block grows from nothing in an arena as on the heap.
  void* grown = MMemRealloc(arena.handle, nullptr, 40);
  EXPECT_EQ(arena.IndexOf(grown), 1u);
  grown = MMemRealloc(arena.handle, grown, 200);
  // The 7 units come from the tail at index 3; the two units at 1 are released only after the new
  // place is found.
  EXPECT_EQ(arena.IndexOf(grown), 3u);
  MMemFree(arena.handle, grown);
  MMemFree(arena.handle, in_arena);
  EXPECT_EQ(arena.header()->mark, 0u);

  // A null handle selects the heap, and a null block makes the resize act as an allocation.
  void* heap = MMemRealloc(nullptr, nullptr, 10);
  ASSERT_NE(heap, nullptr);
  heap = MMemRealloc(nullptr, heap, 1000);
  MMemFree(nullptr, heap);
  MMemFree(nullptr, nullptr);
  void* huge = MHugeMemAlloc(arena.handle, 100);
  EXPECT_EQ(MHugeMemLock(arena.handle, huge), huge);
  // Passing an arena handle takes nothing from the arena here: its mark stays at 0 while the huge
  // block is live.
  EXPECT_EQ(arena.header()->mark, 0u);
  MHugeMemFree(arena.handle, MHugeMemReAlloc(arena.handle, huge, 200));
}

// A plain model of the arena: one owner per unit. Free blocks are the runs of free units
// below the mark, and the mark sits just above the highest used unit.
class ArenaModel {
 public:
  explicit ArenaModel(int units) : owner_(units, 0) {}

  // The 47 is the 16-byte header plus 31 to round up: 16 gives 63 / 32 = 1 and 17 gives 64 / 32 =
  // 2.
  static int UnitsFor(uint32_t size) { return static_cast<int>((size + 47) / 32); }

  // Returns the first unit of the block, or -1 with the model unchanged. The id must not be 0,
  // because 0 marks a free unit.
  int Allocate(int need, int id) {
    const int units = static_cast<int>(owner_.size());
    int start = -1;
    if (units - mark_ >= need) {
      start = mark_;
    } else {
      // Without room in the tail, walks down from the mark one free run at a time and stops at the
      // first that is long enough, which is the highest one that fits, not the tightest.
      for (int end = mark_; end > 0 && start < 0;) {
        while (end > 0 && owner_[end - 1] != 0) --end;
        int begin = end;
        while (begin > 0 && owner_[begin - 1] == 0) --begin;
        // Taking the start of the run leaves any remainder above the new block.
        if (end - begin >= need) start = begin;
        end = begin;
      }
    }
    if (start < 0) return -1;
    for (int i = 0; i < need; ++i) owner_[start + i] = id;
    // A block placed in an old gap ends at or below the mark and must not move it.
    if (start + need > mark_) mark_ = start + need;
    return start;
  }

  // Joining neighbours needs no step of its own, since runs are read off the owners. The mark then
  // drops past the freed units and any free run directly below them, as when the arena returns
  // space to its tail.
  void Free(int start, int units) {
    for (int i = 0; i < units; ++i) owner_[start + i] = 0;
    while (mark_ > 0 && owner_[mark_ - 1] == 0) --mark_;
  }

  int mark() const { return mark_; }
  // Free runs below the mark, highest first, as {index, units}.
  std::vector<std::pair<int, int>> FreeRuns() const {
    std::vector<std::pair<int, int>> runs;
    for (int end = mark_; end > 0;) {
      while (end > 0 && owner_[end - 1] != 0) --end;
      int begin = end;
      while (begin > 0 && owner_[begin - 1] == 0) --begin;
      // The run is empty when used units reach down to index 0.
      if (end > begin) runs.push_back({begin, end - begin});
      end = begin;
    }
    return runs;
  }

 private:
  std::vector<int> owner_;
  int mark_ = 0;
};

struct LiveBlock {
  uint8_t* pointer;
  uint32_t size;
  int index;
  int units;
  uint8_t fill;
};

// Compares mark, tail and the complete free list. The head of the list is in the arena header and
// later links are in the free blocks themselves. Units of 0 end the list, since index 0 is a valid
// place.
void ExpectSameState(const ArenaFixture& arena, const ArenaModel& model, int total) {
  const MMEM_ARENA_HEADER* header = arena.header();
  ASSERT_EQ(static_cast<int>(header->mark), model.mark());
  ASSERT_EQ(static_cast<int>(header->tail), total - model.mark());
  std::vector<std::pair<int, int>> listed;
  uint32_t index = header->first_free_index;
  uint32_t units = header->first_free_units;
  while (units != 0) {
    listed.push_back({static_cast<int>(index), static_cast<int>(units)});
    const auto* block = reinterpret_cast<const MMEM_BLOCK_HEADER*>(arena.buffer + 16 + index * 32);
    // A link repeats the index and units that the free block stores about itself, so both copies
    // have to agree.
    ASSERT_EQ(block->index, index);
    ASSERT_EQ(block->units, units);
    index = block->next_free_index;
    units = block->next_free_units;
    // Stops the walk if the links form a circle; 200 units can hold no more than 100 separate free
    // runs.
    ASSERT_LE(listed.size(), 1000u);
  }
  // Order matters as well: the list must run from the highest index down, with adjacent runs
  // already joined.
  ASSERT_EQ(listed, model.FreeRuns());
}

TEST(StaticArena, RandomOperationsAgreeWithAPlainModel) {
  // Exactly the arena header and 200 units, so the model and the arena have the same capacity.
  constexpr int kBytes = 16 + 32 * 200;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    ArenaFixture arena(kBytes);
    ArenaModel model(200);
    std::map<int, LiveBlock> live;  // by id
    int next_id = 1;
    for (int step = 0; step < 3000; ++step) {
      const int choice = static_cast<int>(random() % 10);
      // Mostly up to 120 bytes, but in a quarter of the draws up to 900, which is 29 units; the
      // mix leaves gaps and makes some requests fail.
      const uint32_t size = 1 + random() % (random() % 4 == 0 ? 900 : 120);
      // Choices 0 to 4 allocate, 5 to 7 free and 8 or 9 resize. With nothing live, allocation is
      // the only possible step.
      if (choice < 5 || live.empty()) {
        const int id = next_id++;
        const int need = ArenaModel::UnitsFor(size);
        const int expected = model.Allocate(need, id);
        auto* p = static_cast<uint8_t*>(MMemAllocStatic(arena.handle, size));
        if (expected < 0) {
          ASSERT_EQ(p, nullptr);
        } else {
          ASSERT_EQ(p, arena.buffer + 32 + expected * 32);
          // The low byte of the id marks the block's contents, so a write that strays into another
          // block is noticed when that block is next picked.
          const uint8_t fill = static_cast<uint8_t>(id);
          std::memset(p, fill, size);
          live[id] = {p, size, expected, need, fill};
        }
      } else {
        auto it = live.begin();
        std::advance(it, random() % live.size());
        // Refers to the map entry itself, so a resize updates it in place; after the erase below
        // it must not be used.
        LiveBlock& block = it->second;
        for (uint32_t i = 0; i < block.size; ++i) ASSERT_EQ(block.pointer[i], block.fill);
        if (choice < 8) {
          MMemFreeStatic(arena.handle, block.pointer);
          model.Free(block.index, block.units);
          live.erase(it);
        } else {
          const int need = ArenaModel::UnitsFor(size);
          int expected = block.index;
          if (need > block.units) {
            // The new place is claimed while the old units are still owned, so a growing block
            // cannot reuse its own space. If nothing fits, the old block stays as it was and its
            // entry is not updated.
            expected = model.Allocate(need, it->first);
            if (expected >= 0) model.Free(block.index, block.units);
          } else if (need < block.units) {
            // A smaller block keeps its start and gives back only its upper units.
            model.Free(block.index + need, block.units - need);
          }
          auto* p = static_cast<uint8_t*>(MMemReallocStatic(arena.handle, block.pointer, size));
          if (expected < 0) {
            ASSERT_EQ(p, nullptr);
          } else {
            ASSERT_EQ(p, arena.buffer + 32 + expected * 32);
            // The contents must survive up to the smaller of the old and new sizes; beyond that
            // nothing is expected.
            const uint32_t kept = std::min(block.size, size);
            for (uint32_t i = 0; i < kept; ++i) ASSERT_EQ(p[i], block.fill);
            std::memset(p, block.fill, size);
            block = {p, size, expected, need, block.fill};
          }
        }
      }
      ExpectSameState(arena, model, 200);
      // An assert in the helper returns from the helper only, so the loop has to stop here and
      // report where the run went wrong.
      if (HasFatalFailure()) {
        ADD_FAILURE() << "seed " << seed << " step " << step;
        return;
      }
    }
  }
}

}  // namespace
