/*
 * Finds and classifies JPEG marker segments, both in a stream and in memory. SegmentWalker reads a
 * stream: Start() comes first, then Next() and Skip() alternate, sharing the stream's position.
 * SegmentRun does the same over a buffer with strict bounds, and ExifPayloadIn and
 * HasForeignFlashPix are loops over it. FpxrKindOf judges one segment by its bytes, and
 * ExternStretch adds the memory of what came before, so its segments must be fed in file order.
 */
#include "image/exif/jpeg_segments.h"

#include "image/exif/exif_codes.h"
#include "portrix/memory.h"

namespace portrix::exif {
namespace {

constexpr uint32_t kNotUsable = 0xFFFFFFFFu;

// These markers have no length field; reading one would take the following bytes for a length and
// lose the segment chain.
bool IsStandalone(uint8_t marker) {
  return marker == 0x01 || marker == kMarkerSoi || marker == kMarkerEoi ||
         (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

uint32_t SegmentWalker::Start() {
  if (MStreamSeek(stream_, MSTREAM_SEEK_BEGIN, 0) != 0) return kSeekFailed;
  uint8_t soi[2];
  if (MStreamRead(stream_, soi, 2) != 2) return kShortRead;
  return soi[0] == 0xFF && soi[1] == kMarkerSoi ? 0 : kNotUsable;
}

// Scan data is not recognized: an FF 00 inside it would come back as marker 0 with a length, so a
// walk has to stop at SOS.
uint32_t SegmentWalker::Next(Segment* segment) {
  uint8_t byte = 0;
  // Bytes between segments are passed over; a run of 0xFF is fill before the marker.
  do {
    if (MStreamRead(stream_, &byte, 1) != 1) return kShortRead;
  } while (byte != 0xFF);
  do {
    if (MStreamRead(stream_, &byte, 1) != 1) return kShortRead;
  } while (byte == 0xFF);
  segment->marker = byte;
  segment->length = 0;
  if (IsStandalone(byte)) return 0;
  uint8_t length[2];
  if (MStreamRead(stream_, length, 2) != 2) return kShortRead;
  const uint32_t total = uint32_t{length[0]} << 8 | length[1];
  // The field counts its own two bytes, so 00 10 means 14 bytes of content. A value below 2 would
  // wrap in the subtraction.
  if (total < 2) return kNotUsable;
  segment->length = total - 2;
  return 0;
}

uint32_t SegmentWalker::Skip(const Segment& segment, uint32_t consumed) {
  // Also covers standalone markers, whose length is 0, and keeps rest from wrapping.
  if (consumed >= segment.length) return 0;
  const uint32_t rest = segment.length - consumed;
  return MStreamSeek(stream_, MSTREAM_SEEK_CURRENT, static_cast<int32_t>(rest)) == 0 ? 0
                                                                                     : kSeekFailed;
}

}  // namespace portrix::exif

namespace portrix::exif {

bool FrameSizeOf(const uint8_t* data, uint32_t size, uint32_t* width, uint32_t* height) {
  if (size < 2 || data[0] != 0xFF || data[1] != kMarkerSoi) return false;
  // 64 bits wide, so adding a segment length near the 4 GB limit cannot wrap. A length that leads
  // past the data is caught by the next round's end test.
  uint64_t at = 2;
  for (;;) {
    while (at < size && data[at] != 0xFF) ++at;  // bytes between segments
    while (at < size && data[at] == 0xFF) ++at;  // fill
    if (at >= size) return false;
    const uint8_t marker = data[at++];
    if (marker == kMarkerSos || marker == kMarkerEoi) return false;
    if (IsStandalone(marker)) continue;
    if (at + 2 > size) return false;
    const uint32_t length = uint32_t{data[at]} << 8 | data[at + 1];
    if (length < 2) return false;
    if (IsFrameHeader(marker)) {
      // Length, precision, height and width take 7 bytes. For FF C0 00 11 08 00 F0 01 40 the
      // height is 240 and the width 320.
      if (length < 7 || at + 7 > size) return false;
      *height = uint32_t{data[at + 3]} << 8 | data[at + 4];
      *width = uint32_t{data[at + 5]} << 8 | data[at + 6];
      return true;
    }
    at += length;
  }
}

}  // namespace portrix::exif

namespace portrix::exif {

bool IsStandaloneMarker(uint8_t marker) { return IsStandalone(marker); }

bool IsExifApp1(const uint8_t* segment, uint32_t segment_size) {
  // The size test comes first, so a short segment is not read past its end. The leading 0xFF is
  // left to the caller.
  return segment_size >= 4 + sizeof(kExifIdentifier) && segment[1] == kMarkerApp1 &&
         MMemCmp(segment + 4, kExifIdentifier, sizeof(kExifIdentifier)) == 0;
}

uint8_t* ExifPayloadIn(uint8_t* run, uint32_t size, uint32_t* payload_size) {
  constexpr uint32_t kTiffHeader = 8;
  SegmentRun walk(run, size);
  RunSegment s;
  while (walk.Next(&s)) {
    // The length must be at least 2 + 6 + 8 = 16, which leaves a payload of 8. The result points
    // into run, so it lives no longer than that buffer.
    if (s.length < 2 + sizeof(kExifIdentifier) + kTiffHeader ||
        !IsExifApp1(run + s.at, 2 + s.length))
      continue;
    *payload_size = s.length - 2 - sizeof(kExifIdentifier);
    return run + s.at + 4 + sizeof(kExifIdentifier);
  }
  return nullptr;
}

bool SegmentRun::Next(RunSegment* segment) {
  if (malformed_) return false;
  while (at_ + 1 < size_ && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) ++at_;
  // Ending exactly here is a clean end; one to three stray bytes fall through and mark the run
  // malformed, after which each call returns false.
  if (at_ >= size_) return false;
  if (standalone_ && at_ + 2 <= size_ && data_[at_] == 0xFF && IsStandalone(data_[at_ + 1])) {
    *segment = RunSegment{at_, data_[at_ + 1], 0};
    at_ += 2;
    return true;
  }
  if (uint64_t{at_} + 4 > size_ || data_[at_] != 0xFF) {
    malformed_ = true;
    return false;
  }
  const uint32_t length = uint32_t{data_[at_ + 2]} << 8 | data_[at_ + 3];
  if (length < 2 || uint64_t{at_} + 2 + length > size_) {
    malformed_ = true;
    return false;
  }
  *segment = RunSegment{at_, data_[at_ + 1], length};
  at_ += 2 + length;
  return true;
}

FpxrKind FpxrKindOf(const uint8_t* data, const RunSegment& segment) {
  const uint8_t* p = data + segment.at;
  if (segment.marker != 0xE2 || segment.length < 6 ||
      !(p[4] == 'F' && p[5] == 'P' && p[6] == 'X' && p[7] == 'R'))
    return FpxrKind::kNone;
  // A segment has 2 + length bytes, so each length test admits just the bytes read next: 10
  // reaches p[11] and 15 reaches p[16].
  if (segment.length < 10) return FpxrKind::kShort;
  if (p[10] == 'K' && p[11] == 'M') return segment.length < 20 ? FpxrKind::kShort : FpxrKind::kBlob;
  if (p[10] != 2) return FpxrKind::kOther;
  if (segment.length < 15) return FpxrKind::kShort;
  // The library's pieces carry no stream offset; a camera's stream segments do.
  return (p[13] | p[14] | p[15] | p[16]) == 0 ? FpxrKind::kExtern : FpxrKind::kOther;
}

bool HasForeignFlashPix(const uint8_t* data, uint32_t size) {
  SegmentRun walk(data, size);
  RunSegment s;
  while (walk.Next(&s))
    if (FpxrKindOf(data, s) == FpxrKind::kOther) return true;
  return false;
}

// The Exif segment itself opens the stretch and gives kNone, as does everything before it. The
// first foreign segment closes it for good.
FpxrKind ExternStretch::Step(const uint8_t* data, const RunSegment& segment) {
  if (ended_) return FpxrKind::kNone;
  if (!after_exif_) {
    after_exif_ = IsExifApp1(data + segment.at, 2 + segment.length);
    return FpxrKind::kNone;
  }
  const FpxrKind kind = FpxrKindOf(data, segment);
  ended_ = kind == FpxrKind::kOther;
  if (kind == FpxrKind::kExtern) {
    const uint8_t* p = data + segment.at;
    // Bytes 11 and 12 hold the piece number. For pieces numbered 0, 1, 0, 1 the flag turns true at
    // the third and stays so.
    older_ = older_ || (pieces_ > 0 && p[11] == 0 && p[12] == 0);
    ++pieces_;
  }
  return ended_ ? FpxrKind::kNone : kind;
}

}  // namespace portrix::exif
