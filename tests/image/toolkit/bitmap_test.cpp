// Bitmap allocation: plane layouts, pitch rules and failures; the memory manager handle.
#include <gtest/gtest.h>

#include <cstdint>

#include "portrix/bitmap.h"
#include "portrix/memory_manager.h"

namespace {

// Allocates bitmaps from descriptors that Make fills in, then checks the pitches, the distances
// between planes and the refusals against fixed numbers. MdBitmapAlloc reads the id, size and
// pitches of a descriptor and writes its planes, and its pitches where it chooses them, back into
// it; MdBitmapFree clears the descriptor again. A pitch of 0 asks for the default. The last test
// covers the memory manager handle, which does not depend on the bitmaps.
MBITMAP Make(uint32_t id, int32_t w, int32_t h, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0) {
  MBITMAP b{};
  b.colorId = id;
  b.width = w;
  b.height = h;
  b.pitch[0] = p0;
  b.pitch[1] = p1;
  b.pitch[2] = p2;
  return b;
}

TEST(BitmapAlloc, PlaneLayouts) {
  struct Case {
    uint32_t id;
    int32_t w, h, given[3];
    int32_t pitch[3];
    int64_t offset1, offset2;  // plane 1 and 2 from plane 0, -1: not set
  };
  // The first row shows the rounding: a 1 x 1 image gets a 16 x 16 first plane, so plane 1 starts
  // at 256 and plane 2 after 8 x 8 more. In the second, 33 pixels of 3 bytes make 99, rounded to
  // 100. One missing pitch discards the others given: {64, 0, 32} falls back to {48, 24, 24},
  // while {64, 32, 32} is kept.
  const Case cases[] = {
      {0x50000811, 1, 1, {0, 0, 0}, {16, 8, 8}, 256, 256 + 64},
      {0x16000777, 33, 2, {0, 0, 0}, {100, 0, 0}, -1, -1},
      {0x50000811, 40, 20, {64, 0, 32}, {48, 24, 24}, 48 * 32, 48 * 32 + 24 * 16},
      {0x50000811, 40, 20, {64, 32, 32}, {64, 32, 32}, 64 * 32, 64 * 32 + 32 * 16},
      {0x50000830, 20, 3, {0, 0, 0}, {32, 8, 8}, 32 * 16, 32 * 16 + 8 * 16},
      {0x50000803, 20, 3, {0, 0, 0}, {32, 32, 32}, 32 * 16, 32 * 16 + 32 * 4},
      {0x70000002, 20, 3, {0, 0, 0}, {32, 32, 32}, 32 * 16 + 1, 32 * 16},
      {0x70000003, 20, 3, {0, 0, 0}, {32, 32, 32}, 32 * 16, 32 * 16 + 1},
      {0x64000000, 5, 5, {0, 0, 0}, {16, 0, 0}, -1, -1},
      {0x44000000, 5, 5, {0, 0, 0}, {8, 0, 0}, -1, -1},
      {0x37000777, 5, 5, {0, 7, 7}, {20, 0, 0}, -1, -1},
  };
  for (const Case& c : cases) {
    MBITMAP b = Make(c.id, c.w, c.h, c.given[0], c.given[1], c.given[2]);
    ASSERT_EQ(MdBitmapAlloc(&b), 0u) << std::hex << c.id;
    ASSERT_NE(b.plane[0], nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.pitch[i], c.pitch[i]) << std::hex << c.id << " " << i;
    if (c.offset1 >= 0) {
      EXPECT_EQ(b.plane[1] - b.plane[0], c.offset1) << std::hex << c.id;
    }
    if (c.offset2 >= 0) {
      EXPECT_EQ(b.plane[2] - b.plane[0], c.offset2) << std::hex << c.id;
    }
    EXPECT_EQ(MdBitmapFree(&b), 0u);
    EXPECT_EQ(b.plane[0], nullptr);
    EXPECT_EQ(b.width, 0);
  }
}

TEST(BitmapAlloc, BlockIsZeroedAndReplaced) {
  MBITMAP b = Make(0x50000811, 1, 1);
  ASSERT_EQ(MdBitmapAlloc(&b), 0u);
  // 384 is the whole block: 256 bytes for plane 0 and 64 for each of the others.
  for (int i = 0; i < 384; ++i) ASSERT_EQ(b.plane[0][i], 0) << i;
  b.plane[0][0] = 7;
  b.width = 17;  // a wider image: the stale default pitches are too small
  EXPECT_EQ(MdBitmapAlloc(&b), 3u);
  // Clearing the pitches asks for defaults again, and a width of 17 then gets 32.
  b.pitch[0] = b.pitch[1] = b.pitch[2] = 0;
  ASSERT_EQ(MdBitmapAlloc(&b), 0u);
  EXPECT_EQ(b.pitch[0], 32);
  // The 7 written above is gone, so the second block starts zeroed as well.
  EXPECT_EQ(b.plane[0][0], 0);
  MdBitmapFree(&b);
}

TEST(BitmapAlloc, Refusals) {
  struct Case {
    MBITMAP b;
    uint32_t result;
  };
  // Pitches must hold a row: 10 pixels of 3 bytes need 30, so 29 fails, as does a chroma pitch of
  // 4 for 5 samples. The two huge sizes give 4, not 3: their descriptors are valid, but the byte
  // count must not wrap round to a small block.
  const Case cases[] = {
      {Make(0x42000000, 4, 4), 3},
      {Make(0x50001a11, 4, 4), 3},
      {Make(0x50000811, 0, 4), 3},
      {Make(0x50000811, 4, -1), 3},
      {Make(0x16000777, 10, 2, 29), 3},
      {Make(0x16000777, 10, 2, -40), 3},
      {Make(0x50000811, 10, 2, 16, 4, 8), 3},
      {Make(0x16000777, 0x7FFFFFF0, 0x7FFFFFF0), 4},
      {Make(0x50000811, 0x7FFFFFF0, 1), 4},
  };
  for (const Case& c : cases) {
    // A copy, because the cases are const and the call writes to the descriptor.
    MBITMAP b = c.b;
    EXPECT_EQ(MdBitmapAlloc(&b), c.result) << std::hex << c.b.colorId;
    EXPECT_EQ(b.plane[0], nullptr);
  }
  EXPECT_EQ(MdBitmapAlloc(nullptr), 2u);
  EXPECT_EQ(MdBitmapFree(nullptr), 2u);
  // Freeing a bitmap that was not allocated succeeds and still clears its pitches.
  MBITMAP empty = Make(0x50000811, 3, 3, 1, 2, 3);
  EXPECT_EQ(MdBitmapFree(&empty), 0u);
  EXPECT_EQ(empty.pitch[0], 0);
}

TEST(MemoryManager, HandleRules) {
  MMGR_HANDLE* h = nullptr;
  ASSERT_EQ(MMgrInit(nullptr, &h), 0u);
  // A request for 0 bytes yields null, not an empty block.
  EXPECT_EQ(MMgrAlloc(h, 0), nullptr);
  void* block = MMgrAlloc(h, 16);
  EXPECT_NE(block, nullptr);
  MMgrFree(h, block);
  // Set to 5 here and again below, so that a 0 must come from the call; the first call writes it
  // even while refusing the null handle.
  uint32_t out = 5;
  EXPECT_EQ(MMgrGetMemContext(nullptr, &out), 2u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(MMgrSetIramMgr(h, &out), 0u);
  out = 5;
  EXPECT_EQ(MMgrGetIramMgr(h, &out), 0u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(MMgrUninit(h), 0u);
  EXPECT_EQ(MMgrUninit(nullptr), 0u);
}

}  // namespace
