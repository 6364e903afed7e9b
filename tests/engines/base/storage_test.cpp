// Block storage: carving, children, saved positions.
#include <gtest/gtest.h>

#include <vector>

#include "arena.h"
#include "portrix/engine_base.h"

namespace {

using portrix::test::TestArena;

// Walks the chain from bottom through next, so the list holds the spare blocks behind top as well
// as the used ones. Tests compare these lists by address to see whether blocks were reused, moved
// or newly taken.
std::vector<MemBlock*> Blocks(const MemStorage* storage) {
  std::vector<MemBlock*> blocks;
  for (MemBlock* block = storage->bottom; block; block = block->next) {
    // The last block has no successor, so its forward link has no back link to compare.
    if (block->next) {
      EXPECT_EQ(block->next->prev, block);
    }
    blocks.push_back(block);
  }
  return blocks;
}

TEST(MemStorage, RoundsTheBlockSize) {
  // Sizes round up to a multiple of 8, as 8065 becomes 8072, while 0 and -1 select 8064. The
  // largest input goes down to 0x7ffffff8 instead, since rounding it up would not fit a signed
  // 32-bit value.
  const struct {
    MInt32 asked, block_size;
  } cases[] = {{0, 8064}, {-1, 8064}, {1, 8}, {8, 8}, {8065, 8072}, {0x7fffffff, 0x7ffffff8}};
  for (const auto& c : cases) {
    MemStorage* storage = fpkf_kfCreateMemStorage(c.asked, nullptr);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->block_size, c.block_size) << c.asked;
    EXPECT_EQ(storage->signature, 0x42890000u);
    EXPECT_EQ(storage->bottom, nullptr);
    EXPECT_EQ(storage->top, nullptr);
    EXPECT_EQ(storage->parent, nullptr);
    EXPECT_EQ(storage->free_space, 0);
    // Release also nulls the caller's pointer, which is why the second call sees a null storage
    // and must accept it.
    fpkf_kfReleaseMemStorage(&storage, nullptr);
    EXPECT_EQ(storage, nullptr);
    fpkf_kfReleaseMemStorage(&storage, nullptr);
  }
  // Init works on a structure the caller owns, here on the stack, and rounds 20 up to 24. A null
  // storage has to be tolerated.
  MemStorage local;
  fr_ikfInitMemStorage(&local, 20);
  EXPECT_EQ(local.block_size, 24);
  fr_ikfInitMemStorage(nullptr, 20);
}

TEST(MemStorage, CarvesEightByteAlignedPiecesUpToABlock) {
  TestArena arena(1 << 20);
  MemStorage* storage = fr_kfCreateMemStorage(0, arena.handle());
  // A block of 8064 bytes gives up its first 8, leaving 8056 to carve. A request for 8057 can
  // never fit, so it is refused before the storage grows.
  EXPECT_EQ(fr_kfMemStorageAlloc(storage, 8057, arena.handle()), nullptr);
  EXPECT_EQ(storage->bottom, nullptr);  // refused without taking a block
  auto* whole = static_cast<MUInt8*>(fr_kfMemStorageAlloc(storage, 8056, arena.handle()));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole, reinterpret_cast<MUInt8*>(storage->top) + 8);
  EXPECT_EQ(storage->free_space, 0);
  // Writing the last byte shows that the full 8056 bytes can be used.
  whole[8055] = 0;
  // The first block is full, so one byte opens a second block and costs 8: 8056 - 8 = 8048. The
  // next request of 13 costs 16, leaving 8032.
  auto* one = static_cast<MUInt8*>(fr_kfMemStorageAlloc(storage, 1, arena.handle()));
  EXPECT_EQ(Blocks(storage).size(), 2u);
  EXPECT_EQ(storage->free_space, 8048);
  auto* next = static_cast<MUInt8*>(fr_kfMemStorageAlloc(storage, 13, arena.handle()));
  EXPECT_EQ(next, one + 8);
  EXPECT_EQ(storage->free_space, 8032);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next) % 8, 0u);
  EXPECT_EQ(fr_kfMemStorageAlloc(nullptr, 8, arena.handle()), nullptr);
  fr_kfReleaseMemStorage(&storage, arena.handle());
  // A mark of 0 means that the storage and both its blocks went back to the arena.
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(MemStorage, ClearKeepsTheBlocksOfARoot) {
  // The storage is made under one prefix and carved through fr_kfMemStorageAlloc, so the
  // differently named functions must agree on one layout.
  MemStorage* storage = EL14_ecl_kfCreateMemStorage(64, nullptr);
  EL14_ecl_kfClearMemStorage(storage, nullptr);
  EXPECT_EQ(storage->free_space, 0);
  // A block of 64 holds 56 bytes, so these calls fill exactly three blocks.
  for (int i = 0; i < 3; ++i) fr_kfMemStorageAlloc(storage, 56, nullptr);
  const auto blocks = Blocks(storage);
  ASSERT_EQ(blocks.size(), 3u);
  // Clearing a root rewinds top to the bottom block with its full 56 bytes free and leaves the
  // chain linked. Later allocations then move along the existing blocks.
  EL14_ecl_kfClearMemStorage(storage, nullptr);
  EXPECT_EQ(storage->top, blocks[0]);
  EXPECT_EQ(storage->free_space, 56);
  for (int i = 0; i < 3; ++i) fr_kfMemStorageAlloc(storage, 56, nullptr);
  EXPECT_EQ(Blocks(storage), blocks);  // reused, nothing new
  EXPECT_EQ(storage->top, blocks[2]);
  EL14_ecl_kfReleaseMemStorage(&storage, nullptr);
}

TEST(MemStorage, ChildGivesItsBlocksBackBehindTheParentsTop) {
  TestArena arena(1 << 16);
  MMEM_HANDLE memory = arena.handle();
  MemStorage* parent = EL16_3000_8_RELEASE_FR_qkfCreateMemStorage(64, memory);
  fr_kfMemStorageAlloc(parent, 56, memory);
  fr_kfMemStorageAlloc(parent, 56, memory);
  fr_kfMemStorageAlloc(parent, 56, memory);
  const auto parent_blocks = Blocks(parent);
  EL16_3000_8_RELEASE_FR_qkfClearMemStorage(parent, memory);  // top: first block, two spare

  MemStorage* child = EL16_3000_8_RELEASE_FR_qkfCreateChildMemStorage(parent, memory);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, parent);
  // The child takes its block size from the parent; the create call has no argument for it.
  EXPECT_EQ(child->block_size, 64);
  // The child borrows the parent's spare blocks first, then blocks the parent allocates.
  for (int i = 0; i < 3; ++i) fr_kfMemStorageAlloc(child, 56, memory);
  const auto child_blocks = Blocks(child);
  ASSERT_EQ(child_blocks.size(), 3u);
  EXPECT_EQ(child_blocks[0], parent_blocks[1]);
  EXPECT_EQ(child_blocks[1], parent_blocks[2]);
  // Borrowed blocks are unlinked from the parent, so no block sits in two chains at once.
  EXPECT_EQ(Blocks(parent), std::vector<MemBlock*>{parent_blocks[0]});

  EL16_3000_8_RELEASE_FR_qkfReleaseMemStorage(&child, memory);
  EXPECT_EQ(child, nullptr);
  // The child's blocks return in their own order, directly behind the parent's top, and the top
  // itself does not move.
  const std::vector<MemBlock*> expected = {parent_blocks[0], child_blocks[0], child_blocks[1],
                                           child_blocks[2]};
  EXPECT_EQ(Blocks(parent), expected);
  EXPECT_EQ(parent->top, parent_blocks[0]);
  // The first piece fills the parent's cleared block, the next two use child_blocks[0] and
  // child_blocks[1], and child_blocks[2] stays spare. The arena mark must therefore not rise.
  const MUInt32 mark = arena.mark();
  for (int i = 0; i < 3; ++i) fr_kfMemStorageAlloc(parent, 56, memory);
  EXPECT_EQ(parent->top, child_blocks[1]);
  EXPECT_EQ(arena.mark(), mark);  // no new allocation
  EL16_3000_8_RELEASE_FR_qkfReleaseMemStorage(&parent, memory);
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(MemStorage, ChildOfAnEmptyParentLeavesItEmptyAndHandsItTheBlocksBack) {
  MemStorage* parent = KVGD_kfCreateMemStorage(64, nullptr);
  MemStorage* child = KVGD_kfCreateChildMemStorage(parent, nullptr);
  fr_kfMemStorageAlloc(child, 8, nullptr);
  // After 8 bytes the first block has 48 left, too few for 56, so the child ends with two blocks.
  fr_kfMemStorageAlloc(child, 56, nullptr);
  // Blocks reach the child by way of the parent, yet the parent must look untouched afterwards,
  // with null ends and no free space.
  EXPECT_EQ(parent->bottom, nullptr);
  EXPECT_EQ(parent->top, nullptr);
  EXPECT_EQ(parent->free_space, 0);
  const auto child_blocks = Blocks(child);
  fr_kfClearMemStorage(child, nullptr);  // a child's clear gives the blocks back too
  EXPECT_EQ(Blocks(child).size(), 0u);
  EXPECT_EQ(Blocks(parent), child_blocks);
  // With no top to insert behind, the returned chain becomes the parent's whole chain, and its
  // first block counts as empty again with 64 - 8 = 56 bytes free.
  EXPECT_EQ(parent->top, child_blocks[0]);
  EXPECT_EQ(parent->free_space, 56);
  EXPECT_EQ(KVGD_kfCreateChildMemStorage(nullptr, nullptr), nullptr);
  // The child goes first because its release hands blocks to the parent, which must still exist.
  KVGD_kfReleaseMemStorage(&child, nullptr);
  KVGD_kfReleaseMemStorage(&parent, nullptr);
}

TEST(MemStorage, ChildFailsCleanlyWhenTheParentCannotGetABlock) {
  // Two blocks of 2048 would need the whole 4096 bytes, leaving nothing for the two storages, so
  // one block fits and a second does not.
  TestArena arena(4096);
  MemStorage* parent = fr_kfCreateMemStorage(2048, arena.handle());
  MemStorage* child = fr_kfCreateChildMemStorage(parent, arena.handle());
  EXPECT_NE(fr_kfMemStorageAlloc(child, 100, arena.handle()), nullptr);
  // The first piece takes 104 of 2040 bytes and leaves 1936. A request for 2000 would fit a fresh
  // block, so the null comes from the arena and not from the size check.
  EXPECT_EQ(fr_kfMemStorageAlloc(child, 2000, arena.handle()), nullptr);  // arena is full
  // The failed call must leave the child's chain as it was and the parent still empty.
  EXPECT_EQ(Blocks(child).size(), 1u);
  EXPECT_EQ(parent->bottom, nullptr);
  fr_kfReleaseMemStorage(&child, arena.handle());
  fr_kfReleaseMemStorage(&parent, arena.handle());
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(MemStorage, RestoreGivesUpWhatWasCarvedSince) {
  MemStorage* storage = fr_kfCreateMemStorage(64, nullptr);
  MemStoragePos empty;
  // With no block yet, the saved position has a null top, a case that restore has to handle below.
  fr_kfSaveMemStoragePos(storage, &empty);
  EXPECT_EQ(empty.top, nullptr);
  void* first = fr_kfMemStorageAlloc(storage, 16, nullptr);
  MemStoragePos pos;
  // Saved with 40 of 56 bytes free. The next piece uses those 40 and the one after opens a second
  // block, so the restore has to step back over a block boundary.
  fr_kfSaveMemStoragePos(storage, &pos);
  void* second = fr_kfMemStorageAlloc(storage, 40, nullptr);
  fr_kfMemStorageAlloc(storage, 40, nullptr);
  fr_kfRestoreMemStoragePos(storage, &pos);
  // Getting the same address again shows that top and free space were both put back.
  EXPECT_EQ(fr_kfMemStorageAlloc(storage, 40, nullptr), second);
  fr_kfRestoreMemStoragePos(storage, &empty);  // saved before any block: back to the bottom
  EXPECT_EQ(storage->top, storage->bottom);
  EXPECT_EQ(storage->free_space, 56);
  EXPECT_EQ(fr_kfMemStorageAlloc(storage, 16, nullptr), first);
  // A saved free space of 65 is larger than the 64-byte block, so the restore is ignored and the
  // 56 - 16 = 40 bytes stay as they are.
  MemStoragePos bogus = {storage->top, 65};
  fr_kfRestoreMemStoragePos(storage, &bogus);
  EXPECT_EQ(storage->free_space, 40);
  fr_kfRestoreMemStoragePos(nullptr, &pos);
  fr_kfRestoreMemStoragePos(storage, nullptr);
  fr_kfSaveMemStoragePos(storage, nullptr);
  fr_kfReleaseMemStorage(&storage, nullptr);
}

TEST(MemStorage, DestroyOfARootFreesItsBlocks) {
  TestArena arena(1 << 16);
  MemStorage* storage = fr_kfCreateMemStorage(128, arena.handle());
  // Blocks of 128 hold 120 bytes, so the five pieces take five blocks.
  for (int i = 0; i < 5; ++i) fr_kfMemStorageAlloc(storage, 120, arena.handle());
  // Destroy gives up the blocks but not the storage structure, which can still be carved
  // afterwards and needs its own release.
  fr_ikfDestroyMemStorage(storage, arena.handle());
  EXPECT_EQ(storage->bottom, nullptr);
  EXPECT_EQ(storage->top, nullptr);
  EXPECT_EQ(storage->free_space, 0);
  EXPECT_EQ(fr_kfMemStorageAlloc(storage, 8, arena.handle()) != nullptr, true);
  fr_kfReleaseMemStorage(&storage, arena.handle());
  EXPECT_EQ(arena.mark(), 0u);
}

}  // namespace
