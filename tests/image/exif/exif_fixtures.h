// Small JPEG files with Exif data, laid out byte by byte in either TIFF byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "portrix/stream.h"

namespace portrix::test {

using Bytes = std::vector<uint8_t>;

struct TiffEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  std::vector<uint32_t> numbers = {};  // types 3, 4, 9; rationals as numerator, denominator pairs
  std::string bytes = {};              // types 1, 2, 7
  int directory = -1;                  // >= 0: the value is the offset of that directory
  uint32_t count = 0;                  // 0: from the value
  int64_t offset = -1;                 // >= 0: this value field instead of a laid-out value
};

// Numbers, bytes, a directory pointer, or a raw count and value field.
inline TiffEntry Numbers(uint16_t tag, uint16_t type, std::vector<uint32_t> numbers) {
  return {tag, type, std::move(numbers)};
}
inline TiffEntry Text(uint16_t tag, uint16_t type, std::string bytes) {
  return {tag, type, {}, std::move(bytes)};
}
inline TiffEntry Pointer(uint16_t tag, int directory) { return {tag, 4, {}, {}, directory}; }
inline TiffEntry Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
  return {tag, type, {}, {}, -1, count, field};
}

struct TiffDirectory {
  std::vector<TiffEntry> entries;
  int next = -1;  // index of the directory chained after this one
};

// A TIFF structure: directory 0 first, then the others, then the values, then tail bytes.
Bytes BuildTiff(bool big_endian, const std::vector<TiffDirectory>& directories,
                const Bytes& tail = {});

// An APP1 segment "Exif\0\0" + payload.
Bytes ExifSegment(const Bytes& payload);
// A segment of any marker.
Bytes MarkerSegment(uint8_t marker, const Bytes& content);
// SOI, the given segments, a DQT and EOI.
Bytes JpegWith(const std::vector<Bytes>& segments);

Bytes Join(const std::vector<Bytes>& parts);
// The image segments of a small photo: tables, a 320 x 240 frame header, a scan, EOI.
Bytes ImageData();
// SOI, the given segments, then ImageData().
Bytes Photo(const std::vector<Bytes>& segments);

// A growable memory stream holding a copy of the bytes.
class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& bytes);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  Bytes Contents() const;
  MSTREAM_HANDLE stream;
};

}  // namespace portrix::test
