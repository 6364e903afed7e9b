// Sequences: growth, indexing, removal, the writer and reader, against a plain model.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "arena.h"
#include "portrix/engine_base.h"

namespace {

using portrix::test::TestArena;

// Tests sequences whose elements lie in a ring of blocks carved from a storage. The first tests
// fix exact numbers for creation, growth, indexing, clearing and popping; the next ones drive the
// writer and reader, where the caller moves the pointer and asks for another block at the edge.
// The last test mixes these operations at random and compares each result with a deque. Helpers
// read values back by index and walk the ring, and releasing the storage ends the sequences in it.
struct Element {
  MInt32 value;
  MUInt8 padding[24];
};
static_assert(sizeof(Element) == 28);

Element Make(MInt32 value) {
  Element element;
  element.value = value;
  // Fills the rest of the element from the low byte of the value, so no byte is left unset when
  // the element is copied.
  std::memset(element.padding, value & 0xff, sizeof(element.padding));
  return element;
}

// Returns -1 when there is no such element. The tests store only values from 0 up as the first
// word, so -1 cannot be mistaken for data.
MInt32 ValueAt(Seq* seq, MInt32 index) {
  const MUInt8* slot = fr_kfGetSeqElem(seq, index, nullptr);
  if (!slot) return -1;
  MInt32 value;
  std::memcpy(&value, slot, sizeof(value));
  return value;
}

// Walks next from the first block until it comes round again, checking at each link that prev
// leads back. A sequence without blocks gives an empty list.
std::vector<SeqBlock*> Ring(const Seq* seq) {
  std::vector<SeqBlock*> blocks;
  if (!seq->first) return blocks;
  SeqBlock* block = seq->first;
  do {
    EXPECT_EQ(block->next->prev, block);
    blocks.push_back(block);
    block = block->next;
  } while (block != seq->first);
  return blocks;
}

TEST(Seq, CreateSetsTheHeader) {
  MemStorage* storage = fpkf_kfCreateMemStorage(0, nullptr);
  Seq* seq = fpkf_kfCreateSeq(0x12345, 64, 28, storage, nullptr);
  ASSERT_NE(seq, nullptr);
  // Only the low 16 bits of the caller's flags survive: 0x12345 keeps 0x2345 and gets 0x4299 above
  // it.
  EXPECT_EQ(seq->flags, 0x42992345u);
  EXPECT_EQ(seq->header_size, 64);
  EXPECT_EQ(seq->elem_size, 28);
  EXPECT_EQ(seq->total, 0);
  EXPECT_EQ(seq->delta_elems, 36);
  EXPECT_EQ(seq->storage, storage);
  EXPECT_EQ(seq->first, nullptr);
  // The header asked for is larger than Seq, and the bytes beyond Seq must start out as zero.
  const MUInt8* extra = reinterpret_cast<const MUInt8*>(seq) + sizeof(Seq);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(extra[i], 0);
  fpkf_kfReleaseMemStorage(&storage, nullptr);
}

// The step is 1024 / element size rounded down, so 12 bytes give 85 and 24 give 42. It counts
// elements, not bytes.
TEST(Seq, BlockStepIsAboutOneKilobyte) {
  MemStorage* storage = fr_kfCreateMemStorage(0, nullptr);
  const struct {
    MInt32 elem_size, delta;
  } cases[] = {{4, 256}, {12, 85}, {16, 64}, {24, 42}, {28, 36}, {32, 32}, {1024, 1}, {1, 1024}};
  for (const auto& c : cases) {
    Seq* seq = fr_kfCreateSeq(0, 56, c.elem_size, storage, nullptr);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->delta_elems, c.delta) << c.elem_size;
  }
  Seq* seq = fr_kfCreateSeq(0, 56, 16, storage, nullptr);
  fr_kfSetSeqBlockSize(seq, 10000);  // cut to what a block holds: 8032 bytes
  EXPECT_EQ(seq->delta_elems, 502);
  // A negative size changes nothing, while 0 brings back the default, 1024 / 16 = 64.
  fr_kfSetSeqBlockSize(seq, -1);
  EXPECT_EQ(seq->delta_elems, 502);
  fr_kfSetSeqBlockSize(seq, 0);
  EXPECT_EQ(seq->delta_elems, 64);
  fr_kfSetSeqBlockSize(seq, 3);
  EXPECT_EQ(seq->delta_elems, 3);
  fr_kfSetSeqBlockSize(nullptr, 3);
  fr_kfReleaseMemStorage(&storage, nullptr);
}

TEST(Seq, CreateRefusesWhatNoBlockCanHold) {
  MemStorage* storage = KVGD_kfCreateMemStorage(0, nullptr);
  MemStorage* small = KVGD_kfCreateMemStorage(128, nullptr);
  // The header needs at least 56 bytes and an element between 1 and 1024, and both must fit in a
  // storage block; 97 bytes are fine for the large storage but not for the small one.
  const struct {
    MInt32 header_size, elem_size;
    MemStorage* storage;
  } cases[] = {
      {55, 4, storage}, {56, 0, storage}, {56, -4, storage},  {56, 1025, storage},
      {56, 4, nullptr}, {56, 97, small},  {8057, 4, storage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KVGD_kfCreateSeq(0, c.header_size, c.elem_size, c.storage, nullptr), nullptr)
        << c.header_size << " " << c.elem_size;
  }
  // The largest element a 128-byte block holds is 96 bytes.
  Seq* seq = KVGD_kfCreateSeq(0, 56, 96, small, nullptr);
  ASSERT_NE(seq, nullptr);
  // The usual step would be 1024 / 96 = 10, cut to the one element that a block has room for.
  EXPECT_EQ(seq->delta_elems, 1);
  // A null element still appends a slot; there is just nothing to copy into it.
  for (int i = 0; i < 5; ++i) ASSERT_NE(KVGD_kfSeqPush(seq, nullptr, nullptr), nullptr);
  EXPECT_EQ(seq->total, 5);
  KVGD_kfReleaseMemStorage(&small, nullptr);
  KVGD_kfReleaseMemStorage(&storage, nullptr);
}

TEST(Seq, GrowsTheLastBlockInPlaceWhenItWasCarvedLast) {
  MemStorage* storage = fpkf_kfCreateMemStorage(0, nullptr);
  Seq* seq = fpkf_kfCreateSeq(0, 56, 28, storage, nullptr);
  for (int i = 0; i < 36; ++i) {
    const Element element = Make(i);
    ASSERT_NE(fpkf_kfSeqPush(seq, &element, nullptr), nullptr);
  }
  ASSERT_EQ(Ring(seq).size(), 1u);
  // 36 elements are exactly one step, 1024 / 28 rounded down, so the block is full and the next
  // push has to grow it.
  EXPECT_EQ(seq->ptr, seq->block_max);
  const Element element = Make(36);
  MUInt8* slot = fpkf_kfSeqPush(seq, &element, nullptr);
  EXPECT_EQ(Ring(seq).size(), 1u);
  EXPECT_EQ(slot, seq->first->data + 36 * 28);
  EXPECT_EQ(seq->first->count, 37);
  // A carve in between makes the next growth link a second block.
  for (int i = 37; i < 72; ++i) fpkf_kfSeqPush(seq, &element, nullptr);
  // At 72 elements, two steps of 36, the block is full again. These 8 bytes now lie behind it and
  // keep it from being extended, so element 72 opens the second block.
  fr_kfMemStorageAlloc(storage, 8, nullptr);
  fpkf_kfSeqPush(seq, &element, nullptr);
  const auto ring = Ring(seq);
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[1]->start_index, 72);
  EXPECT_EQ(ring[1]->count, 1);
  EXPECT_EQ(seq->total, 73);
  fpkf_kfReleaseMemStorage(&storage, nullptr);
}

// With 5 elements the valid indexes run from -5 to 9: -1 and 9 both reach element 4, while -6 and
// 10 give null. The extreme integers show that wrapping does not overflow, and an empty sequence
// has no valid index.
TEST(Seq, IndexesWrapOnce) {
  MemStorage* storage = EL14_ecl_kfCreateMemStorage(0, nullptr);
  Seq* seq = EL14_ecl_kfCreateSeq(0, 56, 4, storage, nullptr);
  for (MInt32 index : {0, -1, 1}) EXPECT_EQ(EL14_ecl_kfGetSeqElem(seq, index, nullptr), nullptr);
  for (MInt32 i = 0; i < 5; ++i) EL14_ecl_kfSeqPush(seq, &i, nullptr);
  const struct {
    MInt32 index, value;
  } cases[] = {{0, 0}, {4, 4},   {-1, 4},  {-5, 0},         {5, 0},
               {9, 4}, {10, -1}, {-6, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
  for (const auto& c : cases) EXPECT_EQ(ValueAt(seq, c.index), c.value) << c.index;
  SeqBlock* block = nullptr;
  EL14_ecl_kfGetSeqElem(seq, 3, &block);
  EXPECT_EQ(block, seq->first);
  EXPECT_EQ(EL14_ecl_kfGetSeqElem(nullptr, 0, nullptr), nullptr);
  EL14_ecl_kfReleaseMemStorage(&storage, nullptr);
}

TEST(Seq, ClearedSequenceRefillsItsBlocksInOrder) {
  TestArena arena(1 << 18);
  MemStorage* storage = EL16_3000_8_RELEASE_FR_qkfCreateMemStorage(512, arena.handle());
  Seq* seq = EL16_3000_8_RELEASE_FR_qkfCreateSeq(0, 56, 16, storage, arena.handle());
  MUInt8 element[16] = {};
  for (int i = 0; i < 200; ++i) EL16_3000_8_RELEASE_FR_qkfSeqPush(seq, element, arena.handle());
  const auto ring = Ring(seq);
  ASSERT_GT(ring.size(), 3u);
  // Clearing keeps the blocks with the sequence instead of returning them to the storage.
  // Refilling must therefore find the same blocks in the same order, with the storage position and
  // the arena mark unchanged.
  const MemStoragePos before = {storage->top, storage->free_space};
  const MUInt32 mark = arena.mark();
  EL16_3000_8_RELEASE_FR_qkfClearSeq(seq);
  EXPECT_EQ(seq->total, 0);
  EXPECT_EQ(seq->first, nullptr);
  // Clearing an empty sequence or a null one does nothing.
  EL16_3000_8_RELEASE_FR_qkfClearSeq(seq);
  EL16_3000_8_RELEASE_FR_qkfClearSeq(nullptr);
  for (int i = 0; i < 200; ++i) EL16_3000_8_RELEASE_FR_qkfSeqPush(seq, element, arena.handle());
  EXPECT_EQ(Ring(seq), ring);
  EXPECT_EQ(storage->top, before.top);
  EXPECT_EQ(storage->free_space, before.free_space);
  EXPECT_EQ(arena.mark(), mark);
  EL16_3000_8_RELEASE_FR_qkfReleaseMemStorage(&storage, arena.handle());
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(Seq, PopMultiFromEitherEnd) {
  MemStorage* storage = fr_kfCreateMemStorage(0, nullptr);
  for (MInt32 front : {0, 1}) {
    Seq* seq = fr_kfCreateSeq(0, 56, 4, storage, nullptr);
    fr_kfSetSeqBlockSize(seq, 3);  // several blocks
    fr_kfMemStorageAlloc(storage, 8, nullptr);
    // Blocks of three hold the seven elements as 3, 3 and 1, so taking five crosses a block edge
    // from either end.
    for (MInt32 i = 0; i < 7; ++i) {
      fr_kfSeqPush(seq, &i, nullptr);
      fr_kfMemStorageAlloc(storage, 8, nullptr);  // no growth in place
    }
    MInt32 out[5] = {};
    fr_kfSeqPopMulti(seq, out, 5, front);
    const std::vector<MInt32> removed(out, out + 5);
    // Popped elements come out in sequence order from both ends: five from the back give 2 to 6,
    // not 6 to 2.
    EXPECT_EQ(removed,
              front ? std::vector<MInt32>({0, 1, 2, 3, 4}) : std::vector<MInt32>({2, 3, 4, 5, 6}));
    ASSERT_EQ(seq->total, 2);
    EXPECT_EQ(ValueAt(seq, 0), front ? 5 : 0);
    EXPECT_EQ(ValueAt(seq, 1), front ? 6 : 1);
    // Asking for more than is left empties the sequence; a negative count or a null sequence is
    // ignored.
    fr_kfSeqPopMulti(seq, nullptr, 10, front);  // more than there is
    EXPECT_EQ(seq->total, 0);
    fr_kfSeqPopMulti(seq, nullptr, -1, front);
    fr_kfSeqPopMulti(nullptr, nullptr, 1, front);
  }
  fr_kfReleaseMemStorage(&storage, nullptr);
}

TEST(Seq, PushFailsWithoutAppendingWhenNoBlockCanBeHad) {
  TestArena arena(2048);
  MemStorage* storage = fr_kfCreateMemStorage(256, arena.handle());
  Seq* seq = fr_kfCreateSeq(0, 56, 32, storage, arena.handle());
  ASSERT_NE(seq, nullptr);
  int pushed = 0;
  while (fr_kfSeqPush(seq, nullptr, arena.handle())) ++pushed;
  EXPECT_GT(pushed, 0);
  // The failed push must not count, and the elements before it must all stay reachable.
  EXPECT_EQ(seq->total, pushed);
  for (int i = 0; i < pushed; ++i) ASSERT_NE(fr_kfGetSeqElem(seq, i, nullptr), nullptr);
  EXPECT_EQ(fr_kfSeqPush(nullptr, nullptr, arena.handle()), nullptr);
  fr_kfReleaseMemStorage(&storage, arena.handle());
  EXPECT_EQ(arena.mark(), 0u);
}

TEST(SeqWriter, AppendsAndGivesTheRestOfTheBlockBack) {
  MemStorage* storage = fr_kfCreateMemStorage(0, nullptr);
  Seq* seq = fr_kfCreateSeq(0, 56, 4, storage, nullptr);
  MInt32 zero = 0;
  // One element is already there, so the writer has to begin after it in the same block.
  fr_kfSeqPush(seq, &zero, nullptr);
  SeqWriter writer;
  fr_kfStartAppendToSeq(seq, &writer);
  EXPECT_EQ(writer.header_size, 40);
  EXPECT_EQ(writer.block, seq->first);
  for (MInt32 i = 1; i < 600; ++i) {
    // Room must be checked before each write, because the writer stores through ptr directly and
    // block_max is one past the last free slot.
    if (writer.ptr >= writer.block_max) fr_kfCreateSeqBlock(&writer, nullptr);
    std::memcpy(writer.ptr, &i, 4);
    writer.ptr += 4;
  }
  EXPECT_LT(seq->total, 600);  // counts are brought up to date by a flush
  // Ending the write brings the total up to date and clears the writer's pointer, so the sequence
  // must not be counted on before this call.
  EXPECT_EQ(fr_kfEndWriteSeq(&writer), seq);
  EXPECT_EQ(writer.ptr, nullptr);
  EXPECT_EQ(seq->total, 600);
  for (MInt32 i = 0; i < 600; ++i) ASSERT_EQ(ValueAt(seq, i), i);
  // The unused end of the last block went back to the storage.
  EXPECT_EQ(seq->block_max, seq->ptr);
  // The next carve has to start right after the last element, with less than 8 bytes lost to
  // alignment; had the rest of the block been kept, it would lie further on.
  auto* piece = static_cast<MUInt8*>(fr_kfMemStorageAlloc(storage, 8, nullptr));
  EXPECT_LT(piece - seq->ptr, 8);
  EXPECT_GE(piece - seq->ptr, 0);
  EXPECT_EQ(fr_kfEndWriteSeq(nullptr), nullptr);
  fr_kfFlushSeqWriter(nullptr);
  fr_kfCreateSeqBlock(nullptr, nullptr);
  fr_kfStartAppendToSeq(nullptr, &writer);
  fr_kfReleaseMemStorage(&storage, nullptr);
}

TEST(SeqReader, ReadsBothWaysAroundTheRing) {
  MemStorage* storage = fr_kfCreateMemStorage(128, nullptr);
  Seq* seq = fr_kfCreateSeq(0, 56, 8, storage, nullptr);
  SeqReader reader;
  fr_kfStartReadSeq(seq, &reader, 0);
  EXPECT_EQ(reader.header_size, 48);
  // An empty sequence gives a reader with null pointers, so callers must check before reading.
  EXPECT_EQ(reader.ptr, nullptr);
  EXPECT_EQ(reader.block, nullptr);
  for (MInt32 i = 0; i < 30; ++i) {
    const MInt32 pair[2] = {i, -i};
    fr_kfSeqPush(seq, pair, nullptr);
  }
  ASSERT_GT(Ring(seq).size(), 2u);
  for (MInt32 reverse : {0, 1}) {
    fr_kfStartReadSeq(seq, &reader, reverse);
    // The previous element is the one behind the start in reading direction: the last one when
    // going forward, the first when going back.
    EXPECT_EQ(reader.prev_elem, fr_kfGetSeqElem(seq, reverse ? 0 : -1, nullptr));
    // 75 steps over 30 elements go round two and a half times, so the reader must pass from one
    // end of the sequence to the other.
    for (MInt32 step = 0; step < 75; ++step) {
      const MInt32 expected = reverse ? 29 - step % 30 : step % 30;
      MInt32 value;
      std::memcpy(&value, reader.ptr, 4);
      ASSERT_EQ(value, expected) << step;
      // The edges differ by direction. Going back, block_min is itself an element, so the change
      // comes once ptr is below it; going forward, block_max is already past the end.
      if (reverse) {
        reader.ptr -= 8;
        if (reader.ptr < reader.block_min) fr_kfChangeSeqBlock(&reader, -1);
      } else {
        reader.ptr += 8;
        if (reader.ptr >= reader.block_max) fr_kfChangeSeqBlock(&reader, 1);
      }
    }
  }
  fr_kfChangeSeqBlock(nullptr, 1);
  fr_kfStartReadSeq(nullptr, &reader, 0);
  fr_kfReleaseMemStorage(&storage, nullptr);
}

// Random pushes, pops at both ends, clears, bulk appends and reads, on several sequences
// sharing storages, against a deque each.
TEST(SeqModel, AgreesWithADeque) {
  std::mt19937 random(2026);
  for (int round = 0; round < 40; ++round) {
    TestArena arena(1 << 20);
    // Odd rounds take memory from the arena and even ones pass a null handle, so only odd rounds
    // give the final mark check something to measure.
    MMEM_HANDLE memory = round % 2 ? arena.handle() : nullptr;
    const MInt32 block_size = std::vector<MInt32>{0, 64, 200, 1000}[round % 4];
    MemStorage* root = fr_kfCreateMemStorage(block_size, memory);
    MemStorage* child = fr_kfCreateChildMemStorage(root, memory);
    struct Subject {
      Seq* seq;
      std::deque<MInt32> model;
    };
    std::vector<Subject> subjects;
    for (int i = 0; i < 3; ++i) {
      const MInt32 elem_size = std::vector<MInt32>{4, 12, 28}[i];
      Seq* seq = fr_kfCreateSeq(0, 56, elem_size, i == 2 ? child : root, memory);
      ASSERT_NE(seq, nullptr);
      // Steps of 1 to 5 elements make many small blocks, so more operations meet a block edge.
      if (random() % 2) fr_kfSetSeqBlockSize(seq, 1 + random() % 5);
      subjects.push_back({seq, {}});
    }
    // Shared by all three sequences, so no value is used twice and an element from the wrong
    // sequence shows up.
    MInt32 next_value = 0;
    for (int op = 0; op < 600; ++op) {
      Subject& s = subjects[random() % subjects.size()];
      Seq* seq = s.seq;
      const MInt32 elem = seq->elem_size;
      std::vector<MUInt8> buffer(elem * 64);
      // Two cases in eight push, and 6 and 7 both fall to the default, which carves from the
      // storage and so hinders growth in place.
      switch (random() % 8) {
        case 0:
        case 1: {
          std::vector<MUInt8> element(elem, MUInt8(next_value));
          std::memcpy(element.data(), &next_value, 4);
          ASSERT_NE(fr_kfSeqPush(seq, element.data(), memory), nullptr);
          s.model.push_back(next_value++);
          break;
        }
        case 2: {
          const MInt32 count = random() % 40;
          const MInt32 front = random() % 2;
          fr_kfSeqPopMulti(seq, buffer.data(), count, front);
          const MInt32 taken = std::min<MInt32>(count, s.model.size());
          for (MInt32 k = 0; k < taken; ++k) {
            MInt32 value;
            std::memcpy(&value, buffer.data() + k * elem, 4);
            // From the back, the first value returned is the earliest of those removed: with 10
            // elements and 3 taken, k = 0 is compared with element 7.
            const size_t at = front ? k : s.model.size() - taken + k;
            ASSERT_EQ(value, s.model[at]);
          }
          if (front) {
            s.model.erase(s.model.begin(), s.model.begin() + taken);
          } else {
            s.model.erase(s.model.end() - taken, s.model.end());
          }
          break;
        }
        case 3:
          if (random() % 4 == 0) {
            fr_kfClearSeq(seq);
            s.model.clear();
          }
          break;
        case 4: {
          SeqWriter writer;
          fr_kfStartAppendToSeq(seq, &writer);
          const int count = random() % 60;
          for (int k = 0; k < count; ++k) {
            if (writer.ptr >= writer.block_max) fr_kfCreateSeqBlock(&writer, memory);
            // Asking for a new block must leave room for at least one element, in the middle of a
            // sequence as well as on an empty one.
            ASSERT_LT(writer.ptr, writer.block_max);
            std::memset(writer.ptr, 0, elem);
            std::memcpy(writer.ptr, &next_value, 4);
            writer.ptr += elem;
            s.model.push_back(next_value++);
          }
          fr_kfEndWriteSeq(&writer);
          break;
        }
        case 5: {
          // The reader's pointer would be null here, so there is nothing to read.
          if (s.model.empty()) break;
          SeqReader reader;
          const MInt32 reverse = random() % 2;
          fr_kfStartReadSeq(seq, &reader, reverse);
          for (size_t k = 0; k < s.model.size(); ++k) {
            MInt32 value;
            std::memcpy(&value, reader.ptr, 4);
            ASSERT_EQ(value, s.model[reverse ? s.model.size() - 1 - k : k]);
            if (reverse) {
              reader.ptr -= elem;
              if (reader.ptr < reader.block_min) fr_kfChangeSeqBlock(&reader, -1);
            } else {
              reader.ptr += elem;
              if (reader.ptr >= reader.block_max) fr_kfChangeSeqBlock(&reader, 1);
            }
          }
          break;
        }
        default: {
          fr_kfMemStorageAlloc(seq->storage, random() % 40, memory);  // interleaved carves
          break;
        }
      }
      const MInt32 total = MInt32(s.model.size());
      ASSERT_EQ(seq->total, total);
      for (int probe = 0; probe < 4; ++probe) {
        // Indexes run from -total - 1 to 2 x total + 1, a little past both valid ends: with 5
        // elements, -6 to 11, where -5 to 9 are valid.
        const MInt32 index = MInt32(random() % (3 * total + 3)) - total - 1;
        MInt32 expected = -1;
        // With total 0 no index passes this test, so the remainder by total is not reached.
        if (index >= -total && index < 2 * total) {
          expected = s.model[(index + total) % total];
        }
        ASSERT_EQ(ValueAt(seq, index), expected) << index << " of " << total;
      }
    }
    // The child was created from the root, so it goes first, while the root still exists.
    fr_kfReleaseMemStorage(&child, memory);
    fr_kfReleaseMemStorage(&root, memory);
    EXPECT_EQ(arena.mark(), 0u);
  }
}

}  // namespace
