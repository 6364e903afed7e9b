// The metadata segments of a JPEG file copied into one buffer, and the embedded thumbnail cut
// out of the Exif APP1 among them.
#include <cstring>

#include "image/exif/byte_reader.h"
#include "image/exif/exif_codes.h"
#include "image/exif/jpeg_segments.h"
#include "portrix/exif.h"
#include "portrix/memory.h"

namespace portrix::exif {
namespace {

constexpr uint32_t kEmptyThumbnail = 12;

constexpr uint32_t kFirstSegment = 2;  // right after the SOI

// APP0, APP1, APP2, APP12, APP13, APP14 and COM travel with the metadata.
bool IsMetadata(uint8_t marker) {
  return marker == 0xE0 || marker == 0xE1 || marker == 0xE2 || marker == 0xEC || marker == 0xED ||
         marker == 0xEE || marker == 0xFE;
}

// A walk error of the file: a length below 2 is malformed.
uint32_t FileError(uint32_t walk) { return walk == MEXIF_NOT_EXIF ? kMalformed : walk; }

// Walks the segments from the SOI to SOS or EOI, calling visit(segment) with the stream at
// the content; visit returns a result and whether it consumed the content.
template <typename Visit>
uint32_t WalkFile(SegmentWalker& walker, Visit visit) {
  for (;;) {
    Segment segment;
    const uint32_t walk = walker.Next(&segment);
    if (walk != kOk) return FileError(walk);
    if (segment.marker == kMarkerSos || segment.marker == kMarkerEoi) return kOk;
    bool consumed = false;
    bool stop = false;
    const uint32_t result = visit(segment, &consumed, &stop);
    if (result != kOk) return result;
    if (stop) return kOk;
    if (!consumed && walker.Skip(segment, 0) != kOk) return kSeekFailed;
  }
}

// Header bytes in front of a thumbnail copy, keeping its bytes aligned.
constexpr uint32_t kThumbnailHeader = 8;

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

PORTRIX_API MUInt32 MeGetExifData(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size) {
  if (out != nullptr) *out = nullptr;
  if (size == nullptr || stream == nullptr) return 2;
  *size = 0;
  SegmentWalker walker(stream);
  uint32_t result = walker.Start();
  if (result == MEXIF_NOT_EXIF) return kMalformed;
  if (result != kOk) return result;
  uint64_t total = 0;
  bool first = true;
  result = WalkFile(walker, [&](const Segment& s, bool*, bool* stop) {
    if (first && s.marker == kMarkerDqt) *stop = true;  // tables first: no metadata
    first = false;
    if (IsMetadata(s.marker)) total += 4 + uint64_t{s.length};
    return kOk;
  });
  if (result != kOk) return result;
  if (total == 0 || out == nullptr) {
    *size = static_cast<uint32_t>(total);
    return kOk;
  }
  auto* buffer = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total)));
  if (buffer == nullptr) return kNoMemory;
  uint32_t filled = 0;
  if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, kFirstSegment) != 0) {
    result = kSeekFailed;
  } else {
    result = WalkFile(walker, [&](const Segment& s, bool* consumed, bool* stop) {
      if (!IsMetadata(s.marker)) return kOk;
      const uint32_t bytes = 4 + s.length;
      if (bytes > total - filled) return kShortRead;  // the file changed under us
      uint8_t* at = buffer + filled;
      at[0] = 0xFF;
      at[1] = s.marker;
      at[2] = static_cast<uint8_t>((s.length + 2) >> 8);
      at[3] = static_cast<uint8_t>(s.length + 2);
      if (static_cast<uint32_t>(MStreamRead(stream, at + 4, s.length)) != s.length)
        return kShortRead;
      filled += bytes;
      *consumed = true;
      *stop = filled == total;
      return kOk;
    });
    if (result == kOk && filled != total) result = kShortRead;
  }
  if (result != kOk) {
    MMemFree(nullptr, buffer);
    return result;
  }
  *out = buffer;
  *size = filled;
  return kOk;
}

PORTRIX_API MUInt32 MeGetThumbnailData(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size) {
  if (out == nullptr || size == nullptr) return 2;
  *out = nullptr;
  *size = 0;
  MUInt8* copy = nullptr;
  MUInt32 copy_size = 0;
  uint32_t result = MeGetExifData(stream, &copy, &copy_size);
  if (result != kOk) return result;
  // The Exif APP1 among the segments; another APP1 in front of it is passed over.
  uint32_t payload_size = 0;
  const uint8_t* payload = ExifPayloadIn(copy, copy_size, &payload_size);
  uint64_t thumbnail = 0;
  uint32_t length = 0;
  bool found = false;
  ThumbnailEntries entries;
  if (payload != nullptr &&
      ReadThumbnailEntries(
          ByteReader(payload, payload_size, !(payload[0] == 'I' && payload[1] == 'I')), &entries) &&
      entries.has_offset && entries.offset < payload_size) {
    thumbnail = static_cast<uint64_t>(payload - copy) + entries.offset;
    length = entries.length;
    found = true;
  }
  if (!found) {
    MMemFree(nullptr, copy);
    return kMalformed;
  }
  // A length of 0, or one past the data, runs to the end of the segments.
  const uint64_t available = copy_size - thumbnail;
  if (length == 0 || length > available) length = static_cast<uint32_t>(available);
  if (length == 0) {
    MMemFree(nullptr, copy);
    return kEmptyThumbnail;
  }
  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, kThumbnailHeader + length));
  if (block == nullptr) {
    MMemFree(nullptr, copy);
    return kNoMemory;
  }
  MMemSet(block, 0, kThumbnailHeader);
  MMemCpy(block + kThumbnailHeader, copy + thumbnail, length);
  MMemFree(nullptr, copy);
  *out = block + kThumbnailHeader;
  *size = length;
  return kOk;
}

PORTRIX_API void MeFreeThumbnailData(MUInt8* thumbnail) {
  if (thumbnail != nullptr) MMemFree(nullptr, thumbnail - kThumbnailHeader);
}

}  // extern "C"

namespace portrix::exif {
namespace {

void PutNumber(uint8_t* p, bool big_endian, uint32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint32_t shift = 8 * (big_endian ? bytes - 1 - i : i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

}  // namespace
}  // namespace portrix::exif

extern "C" PORTRIX_API void MeReplaceImageSize(MUInt8* buffer, MUInt32 size, MUInt32 width,
                                               MUInt32 height) {
  if (buffer == nullptr) return;
  uint32_t payload_size = 0;
  uint8_t* payload = ExifPayloadIn(buffer, size, &payload_size);
  if (payload == nullptr) return;
  const bool big_endian = !(payload[0] == 'I' && payload[1] == 'I');
  const ByteReader tiff(payload, payload_size, big_endian);
  uint32_t ifd0 = 0;
  uint16_t entries = 0;
  if (!tiff.U32(4, &ifd0) || !tiff.U16(ifd0, &entries)) return;
  uint32_t exif_ifd = 0;
  bool found = false;
  for (uint32_t i = 0; i < entries && !found; ++i) {
    const uint64_t e = uint64_t{ifd0} + 2 + 12ull * i;
    uint16_t tag = 0;
    if (!tiff.U16(e, &tag) || !tiff.Contains(e, 12)) return;
    if (tag == 34665) found = tiff.U32(e + 8, &exif_ifd);
  }
  if (!found || !tiff.U16(exif_ifd, &entries)) return;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t e = uint64_t{exif_ifd} + 2 + 12ull * i;
    if (!tiff.Contains(e, 12)) return;
    uint16_t tag = 0, type = 0;
    tiff.U16(e, &tag);
    tiff.U16(e + 2, &type);
    if ((tag != 40962 && tag != 40963) || (type != 3 && type != 4)) continue;
    PutNumber(payload + e + 8, big_endian, tag == 40962 ? width : height, type == 3 ? 2 : 4);
  }
}
