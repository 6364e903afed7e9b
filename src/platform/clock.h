// Wall-clock arithmetic of the event and the time stamp.
#pragma once

#include <sys/time.h>
#include <time.h>

#include <cstdint>

namespace portrix {

// The absolute deadline timeout_ms after now.
inline timespec DeadlineAfter(const timeval& now, uint32_t timeout_ms) {
  timespec deadline;
  int64_t seconds = static_cast<int64_t>(now.tv_sec) + timeout_ms / 1000;
  int64_t nanoseconds =
      static_cast<int64_t>(now.tv_usec) * 1000 + static_cast<int64_t>(timeout_ms % 1000) * 1000000;
  seconds += nanoseconds / 1000000000;
  nanoseconds %= 1000000000;
  deadline.tv_sec = static_cast<time_t>(seconds);
  deadline.tv_nsec = static_cast<long>(nanoseconds);
  return deadline;
}

// Milliseconds modulo 2^32, half-milliseconds rounded up.
inline uint32_t MillisecondsOf(const timeval& now) {
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>((now.tv_usec + 500) / 1000));
}

}  // namespace portrix
