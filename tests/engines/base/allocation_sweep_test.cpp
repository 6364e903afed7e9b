// Every allocating path, with each of its allocations failing in turn, on the heap and in an
// arena: the path reports NULL or 0, keeps what it had consistent, and leaks nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "arena.h"
#include "portrix/engine_base.h"
#include "support/allocation_failure.h"

namespace {

using portrix::test::AllocationPool;
using portrix::test::OutstandingBlocks;
using portrix::test::SweepAllocationFailures;
using portrix::test::TestArena;

MInt32 SameTenth(const void* a, const void* b, void*) {
  MInt32 x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x / 10 == y / 10;
}

void ImagesAndMatrices(MMEM_HANDLE memory) {
  ImageHeader* image = fr_kfCreateImage(64, 48, 8, 1, memory);
  if (image) image->data[64 * 48 - 1] = 1;
  fr_kfReleaseImage(&image, memory);
  ImageHeader* header = EL14_ecl_kfCreateImageHeader(8, 8, 8, 1, nullptr, memory);
  EL14_ecl_kfReleaseImageHeader(&header, memory);
  void* mat = EL16_3000_8_RELEASE_FR_qkfCreateMatHeader(4, 4, 0, memory);
  EL16_3000_8_RELEASE_FR_qkfFree(&mat, memory);
}

void Manager(MMEM_HANDLE memory) {
  MemManager* manager = fpkf_kfCreateMemManager(256, memory);
  if (!manager) return;
  for (MUInt32 size : {100u, 100u, 100u, 5000u, 12u}) {
    auto* piece = static_cast<MUInt8*>(fpkf_kfAllocMem(size, manager));
    if (piece) piece[size - 1] = 0;
  }
  ImageHeader* image = fpkf_kfCreateImage(40, 40, 8, 1, manager);
  if (image) image->data[40 * 40 - 1] = 0;
  fpkf_kfDestroyMemManager(&manager);
}

void StorageAndSequences(MMEM_HANDLE memory) {
  MemStorage* root = fr_kfCreateMemStorage(512, memory);
  if (!root) return;
  MemStorage* child = fr_kfCreateChildMemStorage(root, memory);
  Seq* in_root = fr_kfCreateSeq(0, 56, 4, root, memory);
  Seq* in_child = child ? fr_kfCreateSeq(0, 56, 28, child, memory) : nullptr;
  MInt32 pushed = 0;
  for (MInt32 i = 0; in_root && i < 300; ++i) {
    if (!fr_kfSeqPush(in_root, &i, memory)) break;
    ++pushed;
    if (in_child) fr_kfSeqPush(in_child, nullptr, memory);
  }
  if (in_root) {
    EXPECT_EQ(in_root->total, pushed);
    for (MInt32 i = 0; i < pushed; ++i) {
      MInt32 value;
      std::memcpy(&value, fr_kfGetSeqElem(in_root, i, nullptr), 4);
      ASSERT_EQ(value, i);
    }
    Seq* labels = nullptr;
    const MInt32 classes =
        fr_kfPartitionSeq(memory, in_root, nullptr, &labels, SameTenth, nullptr, 0);
    if (classes) {
      EXPECT_EQ(classes, (pushed + 9) / 10);
      EXPECT_EQ(labels->total, pushed);
    } else {
      EXPECT_TRUE(pushed == 0 || labels == nullptr);
    }
    fr_kfClearSeq(in_root);
  }
  if (in_child) {
    SeqWriter writer;
    fr_kfStartAppendToSeq(in_child, &writer);
    for (int i = 0; i < 100; ++i) {
      if (writer.ptr >= writer.block_max) fr_kfCreateSeqBlock(&writer, memory);
      if (writer.ptr >= writer.block_max) break;  // could not grow
      std::memset(writer.ptr, 0, 28);
      writer.ptr += 28;
    }
    fr_kfEndWriteSeq(&writer);
  }
  fr_kfReleaseMemStorage(&child, memory);
  fr_kfReleaseMemStorage(&root, memory);
}

class AllocationSweep : public ::testing::TestWithParam<void (*)(MMEM_HANDLE)> {};

TEST_P(AllocationSweep, OnTheHeap) {
  const long before = OutstandingBlocks();
  const int runs = SweepAllocationFailures([] { GetParam()(nullptr); }, AllocationPool::kHeap);
  EXPECT_GT(runs, 0);
  EXPECT_EQ(OutstandingBlocks(), before);
}

TEST_P(AllocationSweep, InAnArena) {
  TestArena arena(1 << 20);
  const int runs =
      SweepAllocationFailures([&] { GetParam()(arena.handle()); }, AllocationPool::kArena);
  EXPECT_GT(runs, 0);
  EXPECT_EQ(arena.mark(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EngineBase, AllocationSweep,
                         ::testing::Values(ImagesAndMatrices, Manager, StorageAndSequences));

}  // namespace
