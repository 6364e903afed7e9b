// A program of stream operations read from the input, on a growable or a fixed memory
// stream; the sanitizers check every access.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "portrix/stream.h"

// The first two bytes choose the stream: an odd second byte gives a fixed block of 0 to 24735
// bytes, an even one passes no block and a size up to 33274. Each following group of three bytes
// is one operation; a remainder of one or two is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> block(data[0] * 97u);
  MSTREAM_HANDLE s = (data[1] & 1) != 0 ? MStreamOpenFromMemoryBlock(block.data(), block.size())
                                        : MStreamOpenFromMemoryBlock(nullptr, data[1] * 131u);
  if (s == nullptr) return 0;
  std::vector<uint8_t> buffer(70000);
  for (size_t i = 2; i + 3 <= size; i += 3) {
    // The argument runs from -40000 to 156605, so seeks and sizes also go negative. The remainder
    // keeps `count` at 69999 or less, inside `buffer`.
    const int32_t argument = static_cast<int32_t>(data[i + 1] | data[i + 2] << 8) * 3 - 40000;
    const MUInt32 count = static_cast<MUInt32>(argument < 0 ? -argument : argument) % 70000;
    switch (data[i] % 5) {
      case 0:
        MStreamWrite(s, buffer.data(), count);
        break;
      case 1:
        MStreamRead(s, buffer.data(), count);
        break;
      case 2:
        MStreamSeek(s, static_cast<MUInt16>(data[i] / 5 % 4), argument);
        break;
      case 3:
        MStreamSetSize(s, argument);
        break;
      default:
        MStreamTell(s);
        MStreamGetSize(s);
        break;
    }
  }
  MStreamClose(s);
  return 0;
}
