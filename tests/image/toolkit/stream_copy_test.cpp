// Stream copies and the BMP dump.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "portrix/stream.h"
#include "portrix/toolkit.h"

namespace {

TEST(Streams, CopyEndsOnShortSourcesAndFullDestinations) {
  std::vector<uint8_t> data(1000, 7), small(10);
  MSTREAM_HANDLE src = MStreamOpenFromMemoryBlock(data.data(), 1000);
  MSTREAM_HANDLE grow = MStreamOpenFromMemoryBlock(nullptr, 0);
  EXPECT_EQ(MdUtilCopyStream(src, grow), 0u);
  EXPECT_EQ(MStreamGetSize(grow), 1000);
  MSTREAM_HANDLE full = MStreamOpenFromMemoryBlock(small.data(), 10);
  EXPECT_EQ(MdUtilCopyStream(src, full), 0x1007u);
  MSTREAM_HANDLE empty = MStreamOpenFromMemoryBlock(nullptr, 0);
  EXPECT_EQ(MdUtilCopyStream(empty, grow), 0u);
  MStreamClose(src);
  MStreamClose(grow);
  MStreamClose(full);
  MStreamClose(empty);
  const uint8_t pixels[4 * 2] = {};
  EXPECT_EQ(MdUtilsSaveAsBmp("/dev/full", pixels, 1, 2, 24), 0);
  EXPECT_EQ(MdUtilsSaveAsBmp("/nonexistent/dir/x.bmp", pixels, 1, 2, 24), 0);
}

}  // namespace
