// Aligned blocks, the bump arena and the square root.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "arena.h"
#include "portrix/engine_base.h"

namespace {

using portrix::test::TestArena;

TEST(AlignedBlock, IsAlignedAndKeepsItsRawBlockBelow) {
  TestArena arena(1 << 20);
  for (MMEM_HANDLE memory : {MMEM_HANDLE(nullptr), arena.handle()}) {
    for (MUInt32 size : {0u, 1u, 31u, 4095u, 4096u, 10000u}) {
      auto* block = static_cast<MUInt8*>(fpkf_kfAlloc(size, memory));
      ASSERT_NE(block, nullptr) << size;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
      auto* raw = static_cast<MUInt8*>(reinterpret_cast<void**>(block)[-1]);
      EXPECT_GE(block, raw + 9);
      EXPECT_LE(block, raw + 40);
      block[0] = 1;
      if (size) block[size - 1] = 2;  // the whole size lies inside the raw block
      void* p = block;
      fpkf_kfFree(&p, memory);
      EXPECT_EQ(p, nullptr);
      fpkf_kfFree(&p, memory);  // a second release does nothing
    }
  }
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(AlignedBlock, AsksForSizePlusSlack) {
  const struct {
    MUInt32 size;
    MUInt32 request;
  } cases[] = {{0, 40}, {4095, 4135}, {4096, 4168}, {100000, 100072}};
  for (const auto& c : cases) {
    TestArena arena(1 << 20);
    void* block = fr_kfAlloc(c.size, arena.handle());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(arena.mark(), TestArena::UnitsFor(c.request)) << c.size;
    EXPECT_EQ(fr_kfFree(&block, arena.handle()), 0);
  }
}

TEST(AlignedBlock, RefusesHugeSizesWithoutAsking) {
  TestArena arena(4096);
  EXPECT_EQ(KVGD_kfAlloc(0x40000001u, arena.handle()), nullptr);
  EXPECT_EQ(KVGD_kfAlloc(0xFFFFFFFFu, nullptr), nullptr);
  EXPECT_EQ(arena.mark(), 0u);
  // The largest size allowed is asked of the handle, which has no room for it.
  EXPECT_EQ(KVGD_kfAlloc(0x40000000u, arena.handle()), nullptr);
}

TEST(AlignedBlock, FreeIgnoresWhatItDidNotAllocate) {
  alignas(32) MUInt8 bytes[64];
  void* misaligned = bytes + 4;
  EXPECT_EQ(fr_kfFree(&misaligned, nullptr), -1);
  EXPECT_EQ(misaligned, bytes + 4);
  EL14_ecl_kfFree(&misaligned, nullptr);
  EXPECT_EQ(misaligned, bytes + 4);
  void* none = nullptr;
  EXPECT_EQ(fr_kfFree(&none, nullptr), 0);
  EXPECT_EQ(fr_kfFree(nullptr, nullptr), 0);
}

TEST(MemManager, BumpsInFourByteSteps) {
  TestArena arena(1 << 16);
  MemManager* manager = fpkf_kfCreateMemManager(64, arena.handle());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->base, reinterpret_cast<MUInt8*>(manager) + sizeof(MemManager));
  EXPECT_EQ(manager->memory, arena.handle());
  EXPECT_EQ(manager->capacity, 64);
  EXPECT_EQ(fpkf_kfAllocMem(1, manager), manager->base);
  EXPECT_EQ(manager->used, 4);
  EXPECT_EQ(fpkf_kfAllocMem(0, manager), manager->base + 4);
  EXPECT_EQ(manager->used, 4);
  // Exactly the room left is served from the arena ...
  EXPECT_EQ(fpkf_kfAllocMem(57, manager), manager->base + 4);
  EXPECT_EQ(manager->used, 64);
  fpkf_kfRewindMemManager(manager);
  EXPECT_EQ(manager->used, 0);
  EXPECT_EQ(fpkf_kfAllocMem(61, manager), manager->base);
  // ... one byte more comes from a block of its own, aligned like Alloc's.
  auto* spilled = static_cast<MUInt8*>(fpkf_kfAllocMem(4, manager));
  ASSERT_NE(spilled, nullptr);
  EXPECT_TRUE(spilled < manager->base || spilled >= manager->base + 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(spilled) % 32, 0u);
  fpkf_kfDestroyMemManager(&manager);
  EXPECT_EQ(manager, nullptr);
  fpkf_kfDestroyMemManager(&manager);
  fpkf_kfDestroyMemManager(nullptr);
  fpkf_kfRewindMemManager(nullptr);
}

TEST(MemManager, FreesItsSpilledBlocksWithItself) {
  TestArena arena(1 << 20);
  MemManager* manager = KVGD_kfCreateMemManager(16, arena.handle());
  ASSERT_NE(manager, nullptr);
  for (MUInt32 size : {100u, 5000u, 17u, 0x40000000u}) KVGD_kfAllocMem(size, manager);
  ImageHeader* image = KVGD_kfCreateImage(100, 100, 8, 1, manager);
  ASSERT_NE(image, nullptr);
  image->data[100 * 100 - 1] = 0;
  // A holder that frees a spilled piece anyway frees nothing.
  void* stray = image;
  KVGD_kfFree(&stray, arena.handle());
  KVGD_kfDestroyMemManager(&manager);
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(MemManager, RefusesSizesThatOverflow) {
  EXPECT_EQ(KVGD_kfCreateMemManager(0, nullptr), nullptr);
  EXPECT_EQ(KVGD_kfCreateMemManager(-5, nullptr), nullptr);
  EXPECT_EQ(KVGD_kfCreateMemManager(INT32_MAX, nullptr), nullptr);
  EXPECT_EQ(KVGD_kfCreateMemManager(INT32_MAX - 8, nullptr), nullptr);
  MemManager* manager = KVGD_kfCreateMemManager(64, nullptr);
  ASSERT_NE(manager, nullptr);
  for (MUInt32 size : {0x80000000u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
    EXPECT_EQ(KVGD_kfAllocMem(size, manager), nullptr) << size;
  }
  EXPECT_EQ(manager->used, 0);
  EXPECT_EQ(KVGD_kfAllocMem(4, nullptr), nullptr);
  KVGD_kfDestroyMemManager(&manager);
}

TEST(Sqrt64, IsTheExactFloorRoot) {
  const struct {
    MUInt64 x;
    MUInt32 root;
  } cases[] = {
      {0, 0},
      {3, 1},
      {4, 2},
      {(1ull << 60) - 1, (1u << 30) - 1},
      {1ull << 60, 1u << 30},
      {(1ull << 62) - 1, 2147483647u},
      {1ull << 62, 2147483648u},
      {0xFFFFFFFE00000001ull, 0xFFFFFFFFu},  // (2^32 - 1)^2
      {0xFFFFFFFE00000000ull, 0xFFFFFFFEu},
      {~0ull, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(fr_kfSqrt64(c.x), c.root) << c.x;

  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const MUInt64 x = random() >> (random() % 64);
    const MUInt64 r = fr_kfSqrt64(x);
    ASSERT_LE(r * r, x);
    if (r < 0xFFFFFFFFu) {
      ASSERT_GT((r + 1) * (r + 1), x);
    }
  }
}

}  // namespace
