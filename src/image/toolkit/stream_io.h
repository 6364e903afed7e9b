// Small helpers over platform streams: exact reads with the toolkit's codes, byte-order
// readers, and a guard that puts the stream back where it was.
#pragma once

#include <cstdint>

#include "portrix/stream.h"

namespace portrix {

// Turns the outcomes of platform stream calls into 0 or one of a few toolkit codes, and assembles
// integers from bytes in either order. StreamReader keeps no position of its own: each call
// continues where the stream stands, so the order of calls decides what is read.
// StreamPositionGuard can be placed around such reads to undo their movement when its scope ends.
// Neither class owns the stream, which must outlive both.
inline constexpr uint32_t kSeekFailed = 0x1005;
inline constexpr uint32_t kShortRead = 0x1006;
inline constexpr uint32_t kWriteFailed = 0x1007;
inline constexpr uint32_t kCannotOpen = 0x1008;

// Restores the stream position it found, unless the stream had none (-1).
class StreamPositionGuard {
 public:
  // A null stream is recorded as -1, so the destructor then does nothing.
  explicit StreamPositionGuard(MSTREAM_HANDLE stream)
      : stream_(stream), position_(stream ? MStreamTell(stream) : -1) {}
  ~StreamPositionGuard() {
    if (stream_ && position_ != -1) MStreamSeek(stream_, MSTREAM_SEEK_BEGIN, position_);
  }
  // A copy would move the stream back a second time, when its own life ended.
  StreamPositionGuard(const StreamPositionGuard&) = delete;
  StreamPositionGuard& operator=(const StreamPositionGuard&) = delete;

 private:
  MSTREAM_HANDLE stream_;
  int32_t position_;
};

// Reads from a stream; every call gives 0 or the toolkit's code for the failure.
class StreamReader {
 public:
  explicit StreamReader(MSTREAM_HANDLE stream) : stream_(stream) {}

  // Succeeds only if all n bytes arrive. On a short read the stream is not moved back.
  uint32_t Read(void* buffer, uint32_t n) {
    if (n == 0) return 0;
    const int32_t got = MStreamRead(stream_, buffer, n);
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    return got >= 0 && static_cast<uint32_t>(got) == n ? 0 : kShortRead;
  }
  uint32_t SeekTo(int64_t offset) {
    // Offsets come in as 64 bits so that a large computed sum is refused here instead of wrapping
    // in the cast.
    if (offset < 0 || offset > INT32_MAX) return kSeekFailed;
    return MStreamSeek(stream_, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(offset)) == 0
               ? 0
               : kSeekFailed;
  }
  // Moves forward only; a negative distance is refused.
  uint32_t Skip(int64_t n) {
    if (n < 0 || n > INT32_MAX) return kSeekFailed;
    return MStreamSeek(stream_, MSTREAM_SEEK_CURRENT, static_cast<int32_t>(n)) == 0 ? 0
                                                                                    : kSeekFailed;
  }
  int32_t Tell() const { return MStreamTell(stream_); }
  int32_t Size() const { return MStreamGetSize(stream_); }

  // As in the readers below, *v is written even when the read fails, so the result has to be
  // checked before the value is used.
  uint32_t U8(uint32_t* v) {
    uint8_t b = 0;
    const uint32_t r = Read(&b, 1);
    *v = b;
    return r;
  }
  uint32_t U16BigEndian(uint32_t* v) {
    uint8_t b[2] = {};
    const uint32_t r = Read(b, 2);
    *v = (uint32_t{b[0]} << 8) | b[1];
    return r;
  }
  uint32_t U16LittleEndian(uint32_t* v) {
    uint8_t b[2] = {};
    const uint32_t r = Read(b, 2);
    *v = (uint32_t{b[1]} << 8) | b[0];
    return r;
  }
  // The bytes 01 02 03 04 give 0x01020304 when bigEndian is set and 0x04030201 otherwise.
  uint32_t U32(bool bigEndian, uint32_t* v) {
    uint8_t b[4] = {};
    const uint32_t r = Read(b, 4);
    *v = bigEndian ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3])
                   : (uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]);
    return r;
  }
  uint32_t U16(bool bigEndian, uint32_t* v) {
    return bigEndian ? U16BigEndian(v) : U16LittleEndian(v);
  }

 private:
  MSTREAM_HANDLE stream_;
};

// These three read from memory without a length check, so the caller must have 2 or 4 bytes at p.
// Going byte by byte, they need no alignment.
inline uint32_t LittleEndian16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
inline uint32_t LittleEndian32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace portrix
