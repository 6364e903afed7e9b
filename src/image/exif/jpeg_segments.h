// The JPEG segment walker: steps over the marker segments of a JPEG stream by their lengths.
#pragma once

#include <cstdint>

#include "portrix/stream.h"

namespace portrix::exif {

inline constexpr uint8_t kMarkerSoi = 0xD8;
inline constexpr uint8_t kMarkerEoi = 0xD9;
inline constexpr uint8_t kMarkerSos = 0xDA;
inline constexpr uint8_t kMarkerDqt = 0xDB;
inline constexpr uint8_t kMarkerApp1 = 0xE1;

struct Segment {
  uint8_t marker;
  uint32_t length;  // content bytes after the two length bytes; 0 for standalone markers
};

// Walks segments from just after the SOI. Next() leaves the stream at the segment's content;
// Skip() moves past it.
class SegmentWalker {
 public:
  explicit SegmentWalker(MSTREAM_HANDLE stream) : stream_(stream) {}

  // Checks the SOI at offset 0: 0, 4101, 4102 or 0xFFFFFFFF.
  uint32_t Start();
  // The next segment: 0, 4102 for a short read, 0xFFFFFFFF for a length below 2.
  uint32_t Next(Segment* segment);
  // Passes over the rest of the content, of which consumed bytes were already read: 0 or 4101.
  uint32_t Skip(const Segment& segment, uint32_t consumed);

 private:
  MSTREAM_HANDLE stream_;
};

}  // namespace portrix::exif

namespace portrix::exif {

// The width and height in the first frame header of a JPEG file in memory; false when there
// is no SOI, or a scan or the end comes first, or a segment runs past the data.
bool FrameSizeOf(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height);

}  // namespace portrix::exif
