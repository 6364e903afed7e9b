/*
 * Exercises memory streams through their handles, first with small worked cases and then by
 * running random operations on a stream and on a plain vector model side by side. Opening without
 * a buffer gives a stream that grows; opening over a buffer gives a fixed one that works in the
 * caller's memory. Reads, writes and seeks share a single position, so data just written must be
 * sought back to before it can be read. Return values differ by function: 0 means success for a
 * seek, while close and flush report success with 1.
 */
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/stream.h"

namespace {

// Since 7 is odd, the values run through all 256 bytes before repeating, so data shifted by
// anything but a multiple of 256 fails the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

TEST(MemoryStream, GrowableStreamAddsBlocksOfSixteenKilobytes) {
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(nullptr, 0);
  ASSERT_NE(s, nullptr);
  const auto data = Pattern(20000);
  // 20000 bytes exceed one block of 16384, so the write has to continue in a second block.
  EXPECT_EQ(MStreamWrite(s, data.data(), 20000), 20000);
  EXPECT_EQ(MStreamGetSize(s), 20000);
  EXPECT_EQ(MStreamTell(s), 20000);
  EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_BEGIN, 0), 0);
  std::vector<uint8_t> back(20000);
  // Asking for more than is left returns what there is, not an error.
  EXPECT_EQ(MStreamRead(s, back.data(), 30000), 20000);
  EXPECT_EQ(back, data);
  EXPECT_EQ(MStreamClose(s), 1);
}

TEST(MemoryStream, SmallFirstBlockThenFullBlocks) {
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(nullptr, 100);
  // Fills the first block of 100, one full block of 16384, and puts 5 bytes in a third.
  const auto data = Pattern(16384 + 100 + 5);
  EXPECT_EQ(MStreamWrite(s, data.data(), static_cast<MUInt32>(data.size())),
            static_cast<MInt32>(data.size()));
  // Seeking to the end of the first block and reading across the boundary.
  EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_BEGIN, 100), 0);
  // The seek returned a status of 0; the position itself comes only from this call.
  EXPECT_EQ(MStreamTell(s), 100);
  uint8_t two[2];
  // Steps back to offset 99, the last byte of the first block, so the two-byte read takes one byte
  // from each side of the boundary.
  EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_CURRENT, -1), 0);
  EXPECT_EQ(MStreamRead(s, two, 2), 2);
  EXPECT_EQ(two[0], data[99]);
  EXPECT_EQ(two[1], data[100]);
  EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_END, -1), 0);
  EXPECT_EQ(MStreamRead(s, two, 2), 1);
  EXPECT_EQ(two[0], data.back());
  MStreamClose(s);
}

TEST(MemoryStream, FixedStreamStopsAtItsBlockAndClampsSeeks) {
  uint8_t block[10] = {};
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(block, sizeof(block));
  const auto data = Pattern(15);
  EXPECT_EQ(MStreamWrite(s, data.data(), 15), 10);
  EXPECT_TRUE(std::equal(block, block + 10, data.begin()));
  // A target outside the data is moved to the nearest end and still counts as success; only an
  // unknown origin, such as 3 below, is refused.
  EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_BEGIN, 50), 0);
  EXPECT_EQ(MStreamTell(s), 10);
  EXPECT_EQ(MStreamSeek(s, MSTREAM_SEEK_CURRENT, -50), 0);
  EXPECT_EQ(MStreamTell(s), 0);
  EXPECT_EQ(MStreamSeek(s, 3, 0), 1);
  EXPECT_EQ(MStreamFlush(s), 1);
  MStreamClose(s);
}

TEST(MemoryStream, SetSizeOnlyLowersAndPullsThePositionBack) {
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(nullptr, 0);
  const auto data = Pattern(30);
  MStreamWrite(s, data.data(), 30);
  // A larger size is ignored and the current size is returned, so callers cannot use this to
  // reserve room.
  EXPECT_EQ(MStreamSetSize(s, 100), 30);
  EXPECT_EQ(MStreamSetSize(s, 20), 20);
  // The position stood at 30 after the write and must not stay beyond the new end.
  EXPECT_EQ(MStreamTell(s), 20);
  EXPECT_EQ(MStreamSetSize(s, -1), -1);
  EXPECT_EQ(MStreamSetSize(nullptr, 5), -1);
  // The toolkit empties a growable stream with size 0 and writes it again.
  EXPECT_EQ(MStreamSetSize(s, 0), 0);
  uint8_t byte;
  EXPECT_EQ(MStreamRead(s, &byte, 1), 0);
  EXPECT_EQ(MStreamWrite(s, data.data(), 5), 5);
  EXPECT_EQ(MStreamGetSize(s), 5);
  MStreamClose(s);

  // A fixed stream reads nothing past a lowered size either.
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  s = MStreamOpenFromMemoryBlock(block, 8);
  EXPECT_EQ(MStreamSetSize(s, 4), 4);
  uint8_t out[8];
  EXPECT_EQ(MStreamRead(s, out, 8), 4);
  MStreamClose(s);
}

TEST(MemoryStream, NullAndForeignHandlesGiveFailureValues) {
  uint8_t buffer[4];
  EXPECT_EQ(MStreamRead(nullptr, buffer, 4), 0);
  EXPECT_EQ(MStreamWrite(nullptr, buffer, 4), 0);
  // Zero would mean success here, unlike for the neighbouring calls, so failure has to be nonzero.
  EXPECT_NE(MStreamSeek(nullptr, MSTREAM_SEEK_BEGIN, 0), 0);
  EXPECT_EQ(MStreamTell(nullptr), -1);
  EXPECT_EQ(MStreamGetSize(nullptr), 0);
  EXPECT_EQ(MStreamFlush(nullptr), 0);
  EXPECT_EQ(MStreamClose(nullptr), 0);
  EXPECT_EQ(MStreamCopy(nullptr, nullptr, 10), 0);
}

TEST(MemoryStream, CopyMovesLargeChunks) {
  const auto data = Pattern(300000, 3);
  // The cast drops const only to satisfy the parameter type; this stream is only read. The vector
  // is declared first and so outlives the stream working on it.
  MSTREAM_HANDLE source = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(data.data()),
                                                     static_cast<MUInt32>(data.size()));
  MSTREAM_HANDLE destination = MStreamOpenFromMemoryBlock(nullptr, 0);
  // The copy starts at the source's current position and ends when the source runs out, well
  // before the limit of 1000000.
  EXPECT_EQ(MStreamCopy(source, destination, 1000000), 300000);
  EXPECT_EQ(MStreamGetSize(destination), 300000);
  std::vector<uint8_t> back(300000);
  MStreamSeek(destination, MSTREAM_SEEK_BEGIN, 0);
  EXPECT_EQ(MStreamRead(destination, back.data(), 300000), 300000);
  EXPECT_EQ(back, data);

  // A fixed destination that fills ends the copy with what it took.
  uint8_t small[1000];
  MSTREAM_HANDLE full = MStreamOpenFromMemoryBlock(small, sizeof(small));
  // The first copy left the source at its end, so without this seek nothing would remain to copy.
  MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0);
  EXPECT_EQ(MStreamCopy(source, full, 5000), 1000);
  MStreamClose(full);
  MStreamClose(destination);
  MStreamClose(source);
}

// A plain model of a memory stream: its bytes, its position, and for a fixed stream the
// block's capacity.
struct StreamModel {
  std::vector<uint8_t> bytes;
  int64_t position = 0;
  int64_t capacity = -1;  // -1: growable

  // Writes overwrite from the position and extend the data only past its end. A fixed stream cuts
  // the count to the room left: at 49900 of 50000, writing 300 stores 100. The limit is the
  // capacity, not the size, so a shortened fixed stream can grow back to its block.
  int64_t Write(const uint8_t* data, int64_t n) {
    if (capacity >= 0) n = std::min(n, capacity - position);
    if (position + n > static_cast<int64_t>(bytes.size())) bytes.resize(position + n);
    std::copy(data, data + n, bytes.begin() + position);
    position += n;
    return n;
  }
  int64_t Read(uint8_t* out, int64_t n) {
    // The position never exceeds the size, because seeks clamp it and size changes pull it back;
    // that also keeps the iterators below in range.
    n = std::max<int64_t>(0, std::min<int64_t>(n, bytes.size() - position));
    std::copy(bytes.begin() + position, bytes.begin() + position + n, out);
    position += n;
    return n;
  }
  int Seek(int origin, int64_t offset) {
    int64_t target;
    if (origin == MSTREAM_SEEK_BEGIN) {
      target = offset;
    } else if (origin == MSTREAM_SEEK_END) {
      target = static_cast<int64_t>(bytes.size()) + offset;
    } else if (origin == MSTREAM_SEEK_CURRENT) {
      target = position + offset;
    } else {
      // An unknown origin leaves the position where it was.
      return 1;
    }
    position = std::clamp<int64_t>(target, 0, bytes.size());
    return 0;
  }
  // The size must not be negative, as it would turn into a huge unsigned one in the resize; the
  // random run passes 0 to 59999.
  int64_t SetSize(int64_t size) {
    if (size < static_cast<int64_t>(bytes.size())) bytes.resize(size);
    position = std::min<int64_t>(position, bytes.size());
    return bytes.size();
  }
};

// Applies 400 random operations to a real stream and to the model, comparing results after each.
// The asserts leave only this function, so the caller has to check for a fatal failure itself.
void RunAgainstModel(uint32_t seed, bool fixed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> block(fixed ? 50000 : 0);
  // A fixed stream gets its whole block. A growable one starts with size 0 in a third of the runs,
  // otherwise with a first block of up to 19999 bytes, so block boundaries fall in varied places.
  const uint32_t first = fixed ? 50000 : random() % 3 == 0 ? 0 : random() % 20000;
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(fixed ? block.data() : nullptr, first);
  ASSERT_NE(s, nullptr);
  StreamModel model;
  if (fixed) {
    model.capacity = 50000;
    model.bytes.assign(50000, 0);  // a fixed stream's size is its block's
  }
  std::vector<uint8_t> in(40000), out(40000), expected(40000);
  for (int step = 0; step < 400; ++step) {
    // One draw in five reaches up to 39999 bytes and can span several blocks; the rest stay below
    // 300. Zero is possible, and the buffers of 40000 hold the largest count.
    const int64_t n = random() % (random() % 5 == 0 ? 40000 : 300);
    switch (random() % 6) {
      case 0:
      case 1:
        for (int64_t i = 0; i < n; ++i) in[i] = static_cast<uint8_t>(random());
        ASSERT_EQ(MStreamWrite(s, in.data(), static_cast<MUInt32>(n)), model.Write(in.data(), n));
        break;
      case 2: {
        const int64_t got = MStreamRead(s, out.data(), static_cast<MUInt32>(n));
        ASSERT_EQ(got, model.Read(expected.data(), n));
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, expected.begin()));
        break;
      }
      case 3:
      case 4: {
        // Origins run from 0 to 3, so the refused one is included, and offsets from -20000 to
        // 39999 overshoot both ends.
        const int origin = static_cast<int>(random() % 4);
        const int32_t offset = static_cast<int32_t>(random() % 60000) - 20000;
        ASSERT_EQ(MStreamSeek(s, static_cast<MUInt16>(origin), offset), model.Seek(origin, offset));
        break;
      }
      default:
        // Shrinking happens in about one step in 24, so streams have time to fill between cuts.
        if (random() % 4 == 0) {
          const int32_t size = static_cast<int32_t>(random() % 60000);
          ASSERT_EQ(MStreamSetSize(s, size), model.SetSize(size));
        }
        break;
    }
    // Checking position and size after each step ties a mismatch to the operation that caused it.
    ASSERT_EQ(MStreamTell(s), model.position) << "step " << step;
    ASSERT_EQ(MStreamGetSize(s), static_cast<int64_t>(model.bytes.size())) << "step " << step;
  }
  EXPECT_EQ(MStreamClose(s), 1);
}

TEST(MemoryStream, RandomOperationsAgreeWithAPlainModel) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    RunAgainstModel(seed, false);
    RunAgainstModel(seed, true);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
