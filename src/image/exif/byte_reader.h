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

// The thumbnail entries of a TIFF structure: IFD1, reached from the offset after IFD0's
// entries, with its JPEGInterchangeFormat (513) and JPEGInterchangeFormatLength (514).
struct ThumbnailEntries {
  uint32_t ifd1 = 0;  // 0: there is no IFD1
  uint16_t entries = 0;
  bool has_offset = false;
  uint32_t offset = 0;
  uint64_t length_entry = 0;  // where the length entry lies; 0 without one
  uint16_t length_type = 0;
  uint32_t length = 0;
};

// False when a directory header or an entry lies outside the view.
inline bool ReadThumbnailEntries(const ByteReader& tiff, ThumbnailEntries* out) {
  uint32_t ifd0 = 0;
  uint16_t entries = 0;
  if (!tiff.U32(4, &ifd0) || !tiff.U16(ifd0, &entries) ||
      !tiff.U32(uint64_t{ifd0} + 2 + 12ull * entries, &out->ifd1))
    return false;
  if (out->ifd1 == 0) return true;
  if (!tiff.U16(out->ifd1, &out->entries)) return false;
  for (uint32_t i = 0; i < out->entries; ++i) {
    const uint64_t e = uint64_t{out->ifd1} + 2 + 12ull * i;
    uint16_t tag = 0, type = 0;
    if (!tiff.Contains(e, 12)) return false;
    tiff.U16(e, &tag);
    tiff.U16(e + 2, &type);
    uint32_t value = 0;
    if (type == 3) {
      uint16_t narrow = 0;
      tiff.U16(e + 8, &narrow);
      value = narrow;
    } else {
      tiff.U32(e + 8, &value);
    }
    if (tag == 513) {
      out->has_offset = true;
      out->offset = value;
    } else if (tag == 514) {
      out->length_entry = e;
      out->length_type = type;
      out->length = value;
    }
  }
  return true;
}

}  // namespace portrix::exif
