// The buffered metadata stream: how many bytes it asks of the stream, and that its position
// and the stream's bytes agree through reads, writes and seeks.
#include <gtest/gtest.h>

#include "exif_fixtures.h"
#include "portrix/metadata_stream.h"
#include "support/allocation_failure.h"

namespace portrix::test {
namespace {

Bytes Counting(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 256);
  return bytes;
}

TEST(MetadataStream, CapacityAndReadsAhead) {
  const Bytes data = Counting(1000);
  MemoryFile file(data);
  MDBS_STREAM* s = nullptr;
  EXPECT_EQ(MdBSInit(file.stream, 1, nullptr, 0, &s), 2u);
  EXPECT_EQ(MdBSInit(file.stream, 3, nullptr, 100, &s), 2u);
  EXPECT_EQ(MdBSInit(nullptr, 1, nullptr, 100, &s), 2u);
  EXPECT_EQ(MdBSInit(file.stream, 1, nullptr, 0xFFFFFFF0u, &s), 2u);  // would wrap when rounded
  ASSERT_EQ(MdBSInit(file.stream, 1, nullptr, 100, &s), 0u);
  // Three reads of 10 bytes: two stream reads of 128 bytes.
  Bytes out(10);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(MdBSRead(s, out.data(), 10), 10);
    EXPECT_EQ(out, Bytes(data.begin() + 10 * i, data.begin() + 10 * i + 10));
    EXPECT_EQ(MStreamTell(file.stream), i == 0 ? 128 : 256);
  }
  EXPECT_EQ(MdBSTell(s), 30);
  // A read larger than the buffer goes to the stream from the logical position.
  Bytes big(600);
  ASSERT_EQ(MdBSRead(s, big.data(), 600), 600);
  EXPECT_EQ(big, Bytes(data.begin() + 30, data.begin() + 630));
  EXPECT_EQ(MdBSTell(s), 630);
  EXPECT_EQ(MdBSRead(s, out.data(), -1), 0);
  EXPECT_EQ(MdBSUninit(s), 0u);
}

TEST(MetadataStream, SeeksKeepOnePosition) {
  const Bytes data = Counting(3000);
  MemoryFile file(data);
  MStreamSeek(file.stream, MSTREAM_SEEK_BEGIN, 100);
  MDBS_STREAM* s = nullptr;
  ASSERT_EQ(MdBSInit(file.stream, 1, nullptr, 1100, &s), 0u);
  EXPECT_EQ(MdBSTell(s), 100);  // starts where the stream stood
  uint8_t byte = 0;
  const struct Step {
    int16_t origin;
    int32_t offset;
    int32_t position;
  } steps[] = {
      {2, 5, 106},      // forward inside the read-ahead
      {2, -50, 57},     // back before the buffer
      {0, 2000, 2001},  // from the start, outside
      {1, -10, 2991},   // from the end
      {0, 2000, 2001},  // back into the buffer
      {2, 0, 2002},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    ASSERT_EQ(MdBSSeek(s, step.origin, step.offset), 0);
    ASSERT_EQ(MdBSRead(s, &byte, 1), 1);
    EXPECT_EQ(byte, data[step.position - 1]);
    EXPECT_EQ(MdBSTell(s), step.position);
  }
  EXPECT_EQ(MdBSSeek(s, 0, -1), 1);
  EXPECT_EQ(MdBSUninit(s), 0u);
}

TEST(MetadataStream, WritesReachTheStream) {
  MemoryFile file(Bytes{});
  MDBS_STREAM* s = nullptr;
  ASSERT_EQ(MdBSInit(file.stream, 2, nullptr, 512, &s), 0u);
  const Bytes ten = Counting(10);
  EXPECT_EQ(MdBSWrite(s, ten.data(), 10), 1);
  EXPECT_EQ(MdNeedWriteToStream(s), 1);
  EXPECT_EQ(MdBSTell(s), 10);
  EXPECT_EQ(MdBSGetSize(s), 10);  // pending bytes counted
  const Bytes large = Counting(2000);
  EXPECT_EQ(MdBSWrite(s, large.data(), 2000), 1);
  ASSERT_EQ(MdBSSeek(s, 0, 5), 0);
  EXPECT_EQ(MdBSWrite(s, ten.data(), 3), 1);
  // A read in write mode sees what was written.
  uint8_t byte = 0;
  ASSERT_EQ(MdBSRead(s, &byte, 1), 1);
  EXPECT_EQ(byte, ten[8]);
  EXPECT_EQ(MdBSUninit(s), 0u);
  Bytes expected = Join({ten, large});
  std::copy(ten.begin(), ten.begin() + 3, expected.begin() + 5);
  EXPECT_EQ(file.Contents(), expected);
  EXPECT_EQ(MdBSRead(nullptr, &byte, 1), 0);
  EXPECT_EQ(MdBSUninit(nullptr), 2u);
  EXPECT_EQ(MdBSFlush(nullptr), 0);
}

TEST(MetadataStream, ShortWritesFail) {
  Bytes block(20);
  MSTREAM_HANDLE fixed = MStreamOpenFromMemoryBlock(block.data(), 20);
  MDBS_STREAM* s = nullptr;
  ASSERT_EQ(MdBSInit(fixed, 2, nullptr, 512, &s), 0u);
  const Bytes data = Counting(30);
  EXPECT_EQ(MdBSWrite(s, data.data(), 30), 1);  // buffered
  EXPECT_EQ(MdBSFlush(s), 0);                   // only 20 bytes fit
  EXPECT_EQ(MdBSWrite(s, data.data(), 30), 1);
  EXPECT_EQ(MdBSUninit(s), 0x1007u);
  MStreamClose(fixed);
}

// Without memory for the buffer the record passes every call to the stream.
TEST(MetadataStream, UnbufferedUnderAllocationFailure) {
  const Bytes data = Counting(300);
  const long before = OutstandingBlocks();
  const int runs = SweepAllocationFailures([&] {
    MemoryFile file(data);
    if (file.stream == nullptr || MStreamGetSize(file.stream) != 300) return;
    MDBS_STREAM* s = nullptr;
    const MUInt32 result = MdBSInit(file.stream, 1, nullptr, 64, &s);
    if (result != 0) {
      EXPECT_EQ(result, 4u);
      return;
    }
    Bytes out(50);
    EXPECT_EQ(MdBSRead(s, out.data(), 50), 50);
    EXPECT_EQ(MdBSTell(s), 50);
    EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 50));
    EXPECT_EQ(MdBSUninit(s), 0u);
  });
  EXPECT_GE(runs, 2);
  EXPECT_EQ(OutstandingBlocks(), before);
}

}  // namespace
}  // namespace portrix::test
