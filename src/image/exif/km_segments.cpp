// Blobs carried in "FPXR" APP2 segments: the numbered KM blobs with their spare room, and
// the extern-stream blob that follows the Exif APP1.
#include "image/exif/heap_block.h"
#include "image/exif/jpeg_segments.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"

namespace portrix::exif {
namespace {

// Splits blobs over JPEG APP2 segments and joins them again. MeExifApp2Size gives the room needed,
// MeWriteExifApp2 writes data segments followed by spare ones, and MeReadExifApp2 collects the
// data of one id. MeGetExternStreamData does the same for the extern-stream blob, starting from
// the segments that MeGetExifData copies out of a file. Both readers walk the run twice with the
// same visitor helper, first to add up the size and then to copy.
constexpr uint32_t kPiece = MEXIF_APP2_PIECE;
constexpr uint32_t kHeader = MEXIF_APP2_HEADER;
constexpr uint32_t kExternHeader = 17;

uint64_t Pieces(uint64_t bytes) { return (bytes + kPiece - 1) / kPiece; }

// Needs reserved >= size, or the subtraction wraps. Data and spare room never share a segment:
// size 1 with reserved 2 takes two segments, so 2 bytes plus two headers.
uint64_t SegmentsSize(uint32_t size, uint32_t reserved) {
  return uint64_t{reserved} + kHeader * (Pieces(size) + Pieces(reserved - size));
}

// Null data makes a spare segment filled with 0xFF. The JPEG length is big-endian and counts
// itself but not the marker, hence bytes + 20; the KM numbers after it are little-endian.
void WriteSegment(uint8_t* p, uint32_t id, uint32_t reserved, uint32_t index, const uint8_t* data,
                  uint32_t bytes) {
  const uint8_t head[14] = {0xFF, 0xE2, 0, 0, 'F', 'P', 'X', 'R', 0, 0, 'K', 'M', 0, 0};
  MMemCpy(p, head, sizeof(head));
  PutBe16(p + 2, bytes + 20);
  PutLe16(p + 14, id);
  PutLe32(p + 16, reserved);
  PutLe16(p + 20, index);
  if (data != nullptr)
    MMemCpy(p + kHeader, data, bytes);
  else
    MMemSet(p + kHeader, 0xFF, bytes);
}

// Visits the data of the blob segments of id in run order; false for a malformed run or a
// KM segment too short for its header.
template <typename Visit>
bool ForBlobSegments(const uint8_t* run, uint32_t size, uint32_t id, Visit visit) {
  SegmentRun walk(run, size);
  RunSegment s;
  while (walk.Next(&s)) {
    const FpxrKind kind = FpxrKindOf(run, s);
    if (kind == FpxrKind::kShort) return false;
    if (kind != FpxrKind::kBlob || Le16(run + s.at + 14) != id) continue;
    // Subtracting 20 undoes the bytes + 20 of WriteSegment. The kShort test above has to come
    // first, or a short segment would make this wrap.
    visit(run + s.at + kHeader, s.length - 20, Le32(run + s.at + 16));
  }
  return !walk.malformed();
}

// Visits the library's extern-stream pieces in a run, whatever FlashPix segments of another
// writer stand beside them; beside those, only the first set of pieces is the blob.
template <typename Visit>
bool ForExternPieces(const uint8_t* run, uint32_t size, Visit visit) {
  // Found out in a walk of its own, because a foreign segment may stand behind the first extern
  // piece.
  const bool foreign = HasForeignFlashPix(run, size);
  SegmentRun walk(run, size);
  RunSegment s;
  ExternStretch stretch;
  while (walk.Next(&s)) {
    // The stretch carries state from one segment to the next, so it must see each of them,
    // including those not visited.
    const FpxrKind kind = stretch.Step(run, s);
    if (kind == FpxrKind::kShort) return false;
    if (kind == FpxrKind::kExtern && !(foreign && stretch.older()))
      visit(run + s.at + kExternHeader, s.length - 15);
  }
  return !walk.malformed();
}

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

// Returns 0 when reserved is smaller than size, and 0xFFFFFFFF when the true size does not fit 32
// bits.
PORTRIX_API MUInt32 MeExifApp2Size(MUInt32 size, MUInt32 reserved) {
  const uint64_t bytes = reserved < size ? 0 : SegmentsSize(size, reserved);
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

PORTRIX_API MUInt32 MeWriteExifApp2(MUInt8* destination, MUInt32 destination_size, MUInt32 id,
                                    const MUInt8* data, MUInt32 size, MUInt32 reserved) {
  if (destination == nullptr || (data == nullptr && size > 0) || reserved < size || id == 0 ||
      id > 0xFFFF)
    return kInvalid;
  if (SegmentsSize(size, reserved) > destination_size) return kInvalid;
  uint8_t* p = destination;
  uint32_t index = 0;
  for (uint32_t done = 0; done < size; ++index) {
    const uint32_t bytes = size - done < kPiece ? size - done : kPiece;
    WriteSegment(p, id, reserved, index, data + done, bytes);
    p += kHeader + bytes;
    done += bytes;
  }
  // Spare segments carry id 0, which is why a blob may not use that id, and their index continues
  // from the data segments.
  for (uint32_t spare = reserved - size; spare > 0; ++index) {
    const uint32_t bytes = spare < kPiece ? spare : kPiece;
    WriteSegment(p, 0, reserved, index, nullptr, bytes);
    p += kHeader + bytes;
    spare -= bytes;
  }
  return kOk;
}

PORTRIX_API MUInt32 MeReadExifApp2(const MUInt8* segments, MUInt32 size, MUInt32 id, MUInt8** data,
                                   MUInt32* data_size, MUInt32* reserved) {
  if (data == nullptr || data_size == nullptr || reserved == nullptr) return kInvalid;
  *data = nullptr;
  *data_size = 0;
  *reserved = 0;
  if (segments == nullptr || size < 4) return kMalformed;
  uint64_t total = 0;
  uint32_t last_reserved = 0;
  if (!ForBlobSegments(segments, size, id, [&](const uint8_t*, uint32_t bytes, uint32_t r) {
        total += bytes;
        last_reserved = r;
      }))
    return kMalformed;
  if (total == 0) return kMalformed;
  HeapBlock blob(static_cast<uint32_t>(total));
  if (!blob) return kNoMemory;
  uint32_t filled = 0;
  // The first pass has already accepted the run, so the result is not checked again. Pieces are
  // joined in the order they stand; their index is not consulted.
  ForBlobSegments(segments, size, id, [&](const uint8_t* p, uint32_t bytes, uint32_t) {
    MMemCpy(blob.data() + filled, p, bytes);
    filled += bytes;
  });
  *data_size = blob.size();
  *reserved = last_reserved;
  *data = blob.Release();
  return kOk;
}

PORTRIX_API MUInt32 MeGetExternStreamData(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size) {
  if (out == nullptr || size == nullptr) return kInvalid;
  *out = nullptr;
  *size = 0;
  MUInt8* copy = nullptr;
  MUInt32 copy_size = 0;
  uint32_t result = MeGetExifData(stream, &copy, &copy_size);
  if (result != kOk) return result;
  uint64_t total = 0;
  // MeGetExifData returns kOk with a null copy when the file has no metadata segments.
  if (copy == nullptr ||
      !ForExternPieces(copy, copy_size, [&](const uint8_t*, uint32_t bytes) { total += bytes; }) ||
      total == 0) {
    MeFreeExifData(copy);
    return kMalformed;
  }
  HeapBlock blob(static_cast<uint32_t>(total));
  if (!blob) {
    MeFreeExifData(copy);
    return kNoMemory;
  }
  uint32_t filled = 0;
  ForExternPieces(copy, copy_size, [&](const uint8_t* p, uint32_t bytes) {
    MMemCpy(blob.data() + filled, p, bytes);
    filled += bytes;
  });
  MeFreeExifData(copy);
  *size = blob.size();
  *out = blob.Release();
  return kOk;
}

}  // extern "C"
