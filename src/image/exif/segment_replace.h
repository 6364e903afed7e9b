// The "replace segments of a JPEG file in place" step under every metadata insertion: the
// chosen segments of the file's leading metadata run give way to a new run of segments, and
// everything else of the file stays byte for byte.
#pragma once

#include <cstdint>

#include "portrix/stream.h"

namespace portrix::exif {

// A segment's kind: its marker and the identifier text its content starts with (up to a NUL
// within the first 32 bytes; empty otherwise).
struct SegmentKind {
  uint8_t marker = 0;
  uint8_t length = 0;
  uint8_t text[32] = {};
  bool operator==(const SegmentKind& other) const;
};
SegmentKind KindOf(const uint8_t* segment, uint32_t segment_size);

bool IsFpxrApp2(const uint8_t* segment, uint32_t segment_size);

struct ReplacePlan {
  // Which file segments give way (the whole segment in memory, at its offset in the file).
  bool (*replaces)(const uint8_t* segment, uint32_t size, uint32_t at, const void* context);
  const void* context;
  // Where the run goes when nothing gives way: right after the SOI, or after the leading
  // metadata run.
  bool append;
  // A shorter run is padded inside its first segment of this marker while that fits, then
  // with 0xFF fill before the next marker.
  uint8_t pad_marker;
  uint8_t pad_byte;
  // A shorter run without such a segment is refused (2) rather than filled.
  bool pad_required;
  // A file without a segment that gives way is refused (3).
  bool must_find;
  // Patch the pixel size of an Exif APP1 in the run from the frame header.
  bool patch_size;
};

// Puts run (size bytes of well-formed segments) into the file. The file only grows. Results:
// 0, 2 for a malformed run, 3 for a malformed file or one without a frame header before its
// scan, 4, 0x1005, 0x1006, 0x1007, 0xFFFFFFFF when the file has no SOI.
uint32_t ReplaceSegments(MSTREAM_HANDLE stream, const uint8_t* run, uint32_t size,
                         const ReplacePlan& plan);

// True when run is a non-empty sequence of whole segments.
bool IsSegmentRun(const uint8_t* run, uint32_t size);

}  // namespace portrix::exif
