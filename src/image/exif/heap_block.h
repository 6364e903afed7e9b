// A block of the process heap that frees itself unless it is handed over.
#pragma once

#include <cstdint>

#include "image/exif/exif_codes.h"
#include "portrix/memory.h"

namespace portrix::exif {

class HeapBlock {
 public:
  HeapBlock() = default;
  explicit HeapBlock(uint32_t size)
      : data_(static_cast<uint8_t*>(MMemAlloc(nullptr, size == 0 ? 1 : size))),
        size_(data_ != nullptr ? size : 0) {}
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() { MMemFree(nullptr, data_); }

  // Replaces the block by a new one; false when out of memory.
  bool Allocate(uint32_t size) {
    MMemFree(nullptr, data_);
    data_ = static_cast<uint8_t*>(MMemAlloc(nullptr, size == 0 ? 1 : size));
    size_ = data_ != nullptr ? size : 0;
    return data_ != nullptr;
  }

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

  // Hands the block to a caller that frees it with MMemFree.
  uint8_t* Release() {
    uint8_t* data = data_;
    data_ = nullptr;
    size_ = 0;
    return data;
  }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// Little- and big-endian numbers in memory.
inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}
inline void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}

}  // namespace portrix::exif
