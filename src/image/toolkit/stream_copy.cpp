// Writing out through streams: a whole stream copied into another, and raw pixels dumped as a
// BMP file.
#include <cstdint>

#include "image/toolkit/stream_io.h"
#include "platform/file_save.h"
#include "portrix/memory.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"

using namespace portrix;

extern "C" {

// Copies one stream into another through a single block in memory, and writes raw pixel rows
// behind a BMP header built by hand. The copy reads the source whole from its beginning before it
// writes anything, so a failed read leaves the destination untouched. Writing starts at the
// destination's current position. An empty source or a null destination counts as success with
// nothing done.
uint32_t MdUtilCopyStream(MSTREAM_HANDLE source, MSTREAM_HANDLE destination) {
  if (!source) return 2;
  if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, 0) != 0) return kSeekFailed;
  const int32_t size = MStreamGetSize(source);
  if (size <= 0 || !destination) return 0;
  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
  if (!block) return 4;
  // Each read or write continues where the last stopped; one that moves nothing ends the copy.
  uint32_t r = 0;
  for (int32_t done = 0; done < size;) {
    const int32_t got = MStreamRead(source, block + done, static_cast<uint32_t>(size - done));
    if (got <= 0) {
      r = kShortRead;
      break;
    }
    done += got;
  }
  for (int32_t done = 0; r == 0 && done < size;) {
    const int32_t put = MStreamWrite(destination, block + done, static_cast<uint32_t>(size - done));
    if (put <= 0) {
      r = kWriteFailed;
      break;
    }
    done += put;
  }
  MMemFree(nullptr, block);
  return r;
}

// Returns 1 on success and 0 on any failure. The pixels are written unchanged, so they must
// already be laid out as BMP rows, each padded to 4 bytes.
int32_t MdUtilsSaveAsBmp(const char* path, const void* pixels, int32_t width, int32_t height,
                         int32_t bits) {
  if (!path || !pixels || width < 1 || bits < 1 || bits > 32) return 0;
  // Widened before negation, because the lowest int32 has no positive counterpart in 32 bits.
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  // Rounds each row up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, hence 4 words or
  // 16 bytes.
  const int64_t imageSize = ((int64_t{bits} * width + 31) >> 5) * 4 * rows;
  // The 54 header bytes plus what follows them: 16 bytes of masks, 1024 of grey palette or 8 for
  // two colours.
  const uint32_t offset = bits == 16 ? 70 : bits == 8 ? 1078 : bits == 1 ? 62 : 54;
  if (imageSize + offset > INT32_MAX) return 0;
  // Written beside the destination, which it replaces only when whole.
  ReplacingFile file(path);
  if (!file) return 0;
  MSTREAM_HANDLE s = file.stream();
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, static_cast<uint32_t>(imageSize) + offset);
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // The sign is kept, since a negative height marks the rows as stored top down.
  put32(22, static_cast<uint32_t>(height));
  header[26] = 1;
  header[28] = static_cast<uint8_t>(bits);
  // Compression 3 means bit fields, which tells readers to take the 5-6-5 masks written below;
  // 16-bit data without it would be read as 5-5-5.
  put32(30, bits == 16 ? 3 : 0);
  bool ok = MStreamWrite(s, header, 54) == 54;
  if (bits == 16) {
    const uint32_t masks[4] = {0xF800, 0x7E0, 0x1F, 0};
    ok = ok && MStreamWrite(s, masks, 16) == 16;
  } else if (bits == 8) {
    for (uint32_t i = 0; ok && i < 256; ++i) {
      const uint8_t e[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                            static_cast<uint8_t>(i), 0};
      ok = MStreamWrite(s, e, 4) == 4;
    }
  } else if (bits == 1) {
    const uint8_t two[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    ok = ok && MStreamWrite(s, two, 8) == 8;
  }
  ok = ok &&
       MStreamWrite(s, pixels, static_cast<uint32_t>(imageSize)) == static_cast<int32_t>(imageSize);
  return ok && file.Commit() ? 1 : 0;
}

}  // extern "C"
