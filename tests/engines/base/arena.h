// A static arena over a buffer of the test's own, whose header shows what is in use.
#pragma once

#include <cstdint>
#include <vector>

#include "portrix/memory.h"

namespace portrix::test {

class TestArena {
 public:
  explicit TestArena(int bytes) : buffer_(bytes + 64) {
    handle_ = MMemMgrCreate(buffer_.data(), int(buffer_.size()));
  }
  MMEM_HANDLE handle() const { return handle_; }
  const MMEM_ARENA_HEADER& header() const {
    return *static_cast<const MMEM_ARENA_HEADER*>(handle_);
  }
  // Units in use or on the free list; 0 when everything was given back.
  MUInt32 mark() const { return header().mark; }
  // Units taken by the next allocation of size bytes from a fresh arena.
  static MUInt32 UnitsFor(MUInt32 size) { return (size + 47) / 32; }

 private:
  std::vector<MUInt8> buffer_;
  MMEM_HANDLE handle_ = nullptr;
};

}  // namespace portrix::test
