// Result codes of the metadata functions, and whole reads and writes on streams.
#pragma once

#include <cstdint>

#include "portrix/stream.h"

namespace portrix::exif {

inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kInvalid = 2;
inline constexpr uint32_t kMalformed = 3;    // also: not found
inline constexpr uint32_t kUnsupported = 3;  // a tag the call does not serve
inline constexpr uint32_t kNoMemory = 4;
inline constexpr uint32_t kSeekFailed = 0x1005;
inline constexpr uint32_t kShortRead = 0x1006;
inline constexpr uint32_t kShortWrite = 0x1007;

inline bool ReadAt(MSTREAM_HANDLE stream, uint32_t position, void* buffer, uint32_t count) {
  return MStreamSeek(stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(position)) == 0 &&
         static_cast<uint32_t>(MStreamRead(stream, buffer, count)) == count;
}

inline uint32_t WriteAll(MSTREAM_HANDLE stream, const void* data, uint32_t size) {
  return static_cast<uint32_t>(MStreamWrite(stream, data, size)) == size ? kOk : kShortWrite;
}

// The stream's size; 0 when it cannot be told.
inline uint32_t StreamSize(MSTREAM_HANDLE stream) {
  const int32_t size = MStreamGetSize(stream);
  return size < 0 ? 0 : static_cast<uint32_t>(size);
}

}  // namespace portrix::exif
