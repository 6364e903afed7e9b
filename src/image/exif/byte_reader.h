// A bounds-checked view of a TIFF structure in memory, in either byte order. Every read names
// its offset and fails, rather than reads, when the bytes do not lie wholly inside the view.
#pragma once

#include <cstdint>

namespace portrix::exif {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, uint32_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

  uint32_t size() const { return size_; }
  bool big_endian() const { return big_endian_; }

  // True when [offset, offset + length) lies inside the view; 64-bit, so nothing wraps.
  bool Contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  const uint8_t* At(uint64_t offset, uint64_t length) const {
    return Contains(offset, length) ? data_ + offset : nullptr;
  }

  bool U16(uint64_t offset, uint16_t* out) const {
    const uint8_t* p = At(offset, 2);
    if (p == nullptr) return false;
    *out = big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
    return true;
  }

  bool U32(uint64_t offset, uint32_t* out) const {
    const uint8_t* p = At(offset, 4);
    if (p == nullptr) return false;
    *out = big_endian_ ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                       : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    return true;
  }

 private:
  const uint8_t* data_;
  uint32_t size_;
  bool big_endian_;
};

}  // namespace portrix::exif
