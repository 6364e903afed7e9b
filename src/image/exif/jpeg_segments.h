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

// The identifier at the start of the Exif APP1's content.
inline constexpr uint8_t kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};

// SOF0-SOF15 without DHT (C4), JPG (C8) and DAC (CC).
inline bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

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

namespace portrix::exif {

// One segment of a run in memory: the marker's offset and the length field (which counts
// itself and the content).
struct RunSegment {
  uint32_t at;
  uint8_t marker;
  uint32_t length;
  uint32_t end() const { return at + 2 + length; }
};

// Markers without a length: TEM, RST0-RST7, SOI and EOI.
bool IsStandaloneMarker(uint8_t marker);

// Whether a whole segment in memory (marker, length, content) is the Exif APP1.
bool IsExifApp1(const uint8_t* segment, uint32_t segment_size);

// The TIFF payload of the first Exif APP1 in a run of segments that holds at least a TIFF
// header, or nullptr; another APP1 (XMP, say) in front of it is passed over.
uint8_t* ExifPayloadIn(uint8_t* run, uint32_t size, uint32_t* payload_size);

// Steps through back-to-back segments in memory, passing over 0xFF fill before a marker. With
// standalone markers allowed, such a marker is a segment of length 0 and 2 bytes.
class SegmentRun {
 public:
  SegmentRun(const uint8_t* data, uint32_t size, bool standalone_markers = false)
      : data_(data), size_(size), standalone_(standalone_markers) {}

  // False at the end of the run, or when a header or content lies outside it or a length is
  // below 2 (then malformed() is true).
  bool Next(RunSegment* segment);
  bool malformed() const { return malformed_; }

 private:
  const uint8_t* data_;
  uint32_t size_;
  bool standalone_;
  uint32_t at_ = 0;
  bool malformed_ = false;
};

// "FPXR" APP2 segments: the extern-stream pieces (type 2 at segment byte 10) and the KM blob
// segments ("KM" there). kShort is one too short to tell.
enum class FpxrKind { kNone, kShort, kExtern, kBlob, kOther };
FpxrKind FpxrKindOf(const uint8_t* data, const RunSegment& segment);

// Whether a run holds "FPXR" segments of another writer (a FlashPix contents list or stream
// segments with offsets): then only the KM blobs and the extern-stream pieces that
// ExternStretch finds are the library's.
bool HasForeignFlashPix(const uint8_t* data, uint32_t size);

// Tells the library's extern-stream pieces among a file's metadata segments, fed in file
// order: the pieces after the first Exif APP1 (where the writer puts them), up to the first
// "FPXR" segment of another writer. A camera's stream also starts at offset 0, but behind its
// contents list. Step() needs the segment's header and its first 13 content bytes only.
class ExternStretch {
 public:
  // The segment's kind while it stands in the stretch (kExtern: one of the pieces; kShort:
  // too short to tell), else kNone.
  FpxrKind Step(const uint8_t* data, const RunSegment& segment);
  // Whether the last piece belongs to an older set behind the first one: a piece numbered 0
  // after other pieces. Earlier builds added a set in front of the old one beside foreign
  // FlashPix data; a write replaces every set, and beside foreign data a read takes the first.
  bool older() const { return older_; }

 private:
  bool after_exif_ = false;
  bool ended_ = false;
  bool older_ = false;
  uint32_t pieces_ = 0;
};

}  // namespace portrix::exif
