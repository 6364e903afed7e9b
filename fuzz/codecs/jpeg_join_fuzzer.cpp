// Any bytes split into two streams and joined; the first byte chooses the split and the
// attach flag. Valid joinable strips in the corpus make the mutations meaningful.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portrix/kjl_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  const size_t split = 1 + (size_t(data[1]) << 8 | data[2]) % (size - 2);
  const size_t rest = size - 3;
  const size_t firstSize = split < rest ? split : rest;
  std::vector<uint8_t> first(data + 3, data + 3 + firstSize);
  const std::vector<uint8_t> second(data + 3 + firstSize, data + size);
  first.resize(first.size() + second.size());
  uint32_t length = uint32_t(firstSize);
  kjlJpgEncoderAttachStream(first.data(), &length, data[0] & 1, second.data(),
                            uint32_t(second.size()));
  return 0;
}
