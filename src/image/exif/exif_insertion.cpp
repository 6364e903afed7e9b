// Exif data put into JPEG files: in place over the file's own Exif APP1 and extern-stream
// segments, into the room of its Exif APP1, or by copying the file; and the thumbnail swapped
// inside a run of metadata segments.
#include "image/exif/byte_reader.h"
#include "image/exif/exif_info.h"
#include "image/exif/heap_block.h"
#include "image/exif/jpeg_segments.h"
#include "image/exif/segment_replace.h"
#include "portrix/exif.h"

namespace portrix::exif {
namespace {

constexpr uint32_t kMaxKinds = 16;
constexpr uint32_t kCopyBuffer = 32768;

constexpr uint32_t kHeadBytes = 32;  // enough content to tell a segment's kind

// Walks the file's segments to its first scan and calls visit(head, segment, at, in_run) for
// each metadata segment: head holds its marker, length and first content bytes, segment its
// length, at its place in the file, and in_run whether it is in the leading metadata run.
template <typename Visit>
uint32_t WalkHeads(MSTREAM_HANDLE stream, Visit visit) {
  SegmentWalker walker(stream);
  uint32_t result = walker.Start();
  if (result != kOk) return result;
  bool in_run = true;
  Segment s{0, 0};
  while ((result = walker.Next(&s)) == kOk) {
    if (s.marker == kMarkerSos || s.marker == kMarkerEoi) return kOk;
    const bool metadata = (s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE;
    in_run = in_run && metadata;
    uint32_t consumed = 0;
    if (metadata) {
      const int32_t content = MStreamTell(stream);
      if (content < 4) return kSeekFailed;
      uint8_t head[4 + kHeadBytes] = {0xFF, s.marker};
      PutBe16(head + 2, s.length + 2);
      consumed = s.length < kHeadBytes ? s.length : kHeadBytes;
      if (static_cast<uint32_t>(MStreamRead(stream, head + 4, consumed)) != consumed)
        return kShortRead;
      visit(head, RunSegment{0, s.marker, s.length + 2}, static_cast<uint32_t>(content) - 4,
            in_run);
    }
    if (walker.Skip(s, consumed) != kOk) return kSeekFailed;
  }
  return result == MEXIF_NOT_EXIF ? kMalformed : result;
}

// What the file's metadata segments hold.
struct LeadingFacts {
  bool app0 = false;              // an APP0 in the leading metadata run
  bool foreign_flashpix = false;  // "FPXR" segments of another writer, which stay
};

uint32_t ReadLeadingFacts(MSTREAM_HANDLE stream, LeadingFacts* facts) {
  return WalkHeads(stream, [&](const uint8_t* head, const RunSegment& s, uint32_t, bool in_run) {
    facts->app0 = facts->app0 || (in_run && s.marker == 0xE0);
    facts->foreign_flashpix = facts->foreign_flashpix || FpxrKindOf(head, s) == FpxrKind::kOther;
  });
}

bool IsJfifApp0(const uint8_t* p, uint32_t size) {
  return size >= 9 && p[1] == 0xE0 && p[4] == 'J' && p[5] == 'F' && p[6] == 'I' && p[7] == 'F' &&
         p[8] == 0;
}

// The file's Exif APP1 and "FPXR" APP2s give way, and any segment of a kind the new run
// carries; the JFIF APP0 stays. Beside another writer's FlashPix segments, which stay, the
// library's extern-stream pieces go by their place.
struct ExifSelection {
  SegmentKind kinds[kMaxKinds];
  uint32_t count = 0;
  bool foreign_flashpix = false;
  // The places [from, to) where a piece gives way: from where the new run goes to the next
  // foreign segment, so that a reader finds no stray piece beside the new ones, and the old
  // pieces that a reader takes for the blob.
  uint32_t pieces[2][2] = {};
};

// Whether a segment (its head suffices) gives way by what it holds.
bool GivesWayByContent(const uint8_t* p, uint32_t size, const ExifSelection& selection) {
  if (IsExifApp1(p, size)) return true;
  if (IsFpxrApp2(p, size)) {
    // Beside foreign segments: the KM blobs, and segments too short to be anyone's FlashPix
    // data, which would fail the reads.
    const FpxrKind kind = FpxrKindOf(p, RunSegment{0, p[1], size - 2});
    return !selection.foreign_flashpix || kind == FpxrKind::kBlob || kind == FpxrKind::kShort;
  }
  if (IsJfifApp0(p, size)) return false;
  const SegmentKind kind = KindOf(p, size);
  for (uint32_t i = 0; i < selection.count; ++i)
    if (selection.kinds[i] == kind) return true;
  return false;
}

// Fills the selection's pieces from the file.
uint32_t FindPieces(MSTREAM_HANDLE stream, ExifSelection* selection) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  ExternStretch stretch;
  // The new run's place: the first segment of the leading run that gives way, else the front.
  bool placed = false;
  uint32_t place = 0;
  uint32_t foreign = kNone;  // the first foreign segment from there on
  uint32_t old_from = 0, old_to = 0;
  const uint32_t result =
      WalkHeads(stream, [&](const uint8_t* head, const RunSegment& s, uint32_t at, bool in_run) {
        if (in_run && !placed && GivesWayByContent(head, s.end(), *selection)) {
          placed = true;
          place = at;
          foreign = kNone;
        }
        if (foreign == kNone && FpxrKindOf(head, s) == FpxrKind::kOther) foreign = at;
        if (stretch.Step(head, s) == FpxrKind::kExtern) {
          if (old_to == 0) old_from = at;
          old_to = at + s.end();
        }
      });
  const uint32_t pieces[2][2] = {{place, foreign}, {old_from, old_to}};
  MMemCpy(selection->pieces, pieces, sizeof(pieces));
  return result;
}

bool ReplacesForExif(const uint8_t* p, uint32_t size, uint32_t at, const void* context) {
  const auto& selection = *static_cast<const ExifSelection*>(context);
  if (GivesWayByContent(p, size, selection)) return true;
  if (!IsFpxrApp2(p, size) || FpxrKindOf(p, RunSegment{0, p[1], size - 2}) != FpxrKind::kExtern)
    return false;
  for (const auto& span : selection.pieces)
    if (at >= span[0] && at < span[1]) return true;
  return false;
}

bool ReplacesExifOnly(const uint8_t* p, uint32_t size, uint32_t, const void*) {
  return IsExifApp1(p, size);
}

// The buffer's first APP0 cut out; the new size.
uint32_t CutFirstApp0(uint8_t* run, uint32_t size) {
  SegmentRun walk(run, size);
  RunSegment s;
  while (walk.Next(&s)) {
    if (s.marker != 0xE0) continue;
    const uint32_t end = s.end();
    MMemMove(run + s.at, run + end, size - end);
    return size - (end - s.at);
  }
  return size;
}

// The shared front of both in-place insertions: a private copy of the run, without its APP0
// when the file has one.
uint32_t PrepareRun(MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size, HeapBlock* copy,
                    uint32_t* copy_size, LeadingFacts* facts) {
  if (stream == nullptr || data == nullptr || size < 1) return kInvalid;
  if (!IsSegmentRun(data, static_cast<uint32_t>(size))) return kInvalid;
  const uint32_t result = ReadLeadingFacts(stream, facts);
  if (result != kOk) return result;
  if (!copy->Allocate(static_cast<uint32_t>(size))) return kNoMemory;
  MMemCpy(copy->data(), data, static_cast<uint32_t>(size));
  *copy_size = facts->app0 ? CutFirstApp0(copy->data(), static_cast<uint32_t>(size))
                           : static_cast<uint32_t>(size);
  return kOk;
}

uint32_t CopyRest(MSTREAM_HANDLE source, MSTREAM_HANDLE destination) {
  HeapBlock buffer(kCopyBuffer);
  if (!buffer) return kNoMemory;
  for (;;) {
    const int32_t got = MStreamRead(source, buffer.data(), buffer.size());
    if (got <= 0) return kOk;
    if (MStreamWrite(destination, buffer.data(), static_cast<uint32_t>(got)) != got)
      return kShortWrite;
  }
}

// Copies the source JPEG to the destination with the segment given in place of its Exif
// APP1: a JFIF APP0 right after the SOI stays in front of it.
uint32_t CopyWithExif(MSTREAM_HANDLE destination, MSTREAM_HANDLE source, const uint8_t* app1,
                      uint32_t app1_size) {
  SegmentWalker walker(source);
  uint32_t result = walker.Start();
  if (result == MEXIF_NOT_EXIF) return kMalformed;
  if (result != kOk) return result;
  if (MStreamSeek(destination, MSTREAM_SEEK_BEGIN, 0) != 0) return kSeekFailed;
  const uint8_t soi[2] = {0xFF, 0xD8};
  result = WriteAll(destination, soi, 2);
  if (result != kOk) return result;
  bool written = app1 == nullptr;
  bool first = true;
  HeapBlock segment(0xFFFF + 2);
  if (!segment) return kNoMemory;
  for (;;) {
    const int32_t at = MStreamTell(source);
    Segment s;
    result = walker.Next(&s);
    if (result != kOk) return result == MEXIF_NOT_EXIF ? kMalformed : result;
    const bool metadata = (s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE;
    if (!metadata) {
      if (!written) result = WriteAll(destination, app1, app1_size);
      if (result != kOk) return result;
      if (MStreamSeek(source, MSTREAM_SEEK_BEGIN, at) != 0) return kSeekFailed;
      return CopyRest(source, destination);
    }
    uint8_t* p = segment.data();
    p[0] = 0xFF;
    p[1] = s.marker;
    PutBe16(p + 2, s.length + 2);
    if (static_cast<uint32_t>(MStreamRead(source, p + 4, s.length)) != s.length) return kShortRead;
    const bool keep_in_front = first && IsJfifApp0(p, s.length + 4);
    first = false;
    if (!keep_in_front && !written) {
      result = WriteAll(destination, app1, app1_size);
      written = true;
      if (result != kOk) return result;
    }
    if (IsExifApp1(p, s.length + 4)) continue;
    result = WriteAll(destination, p, s.length + 4);
    if (result != kOk) return result;
  }
}

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

PORTRIX_API MUInt32 MeAddExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size) {
  HeapBlock copy;
  uint32_t copy_size = 0;
  LeadingFacts facts;
  const int32_t position = stream != nullptr ? MStreamTell(stream) : -1;
  uint32_t result = PrepareRun(stream, data, size, &copy, &copy_size, &facts);
  if (result != kOk) return result;
  if (copy_size == 0) return kOk;  // nothing but an APP0, which the file keeps
  ExifSelection selection;
  selection.foreign_flashpix = facts.foreign_flashpix;
  SegmentRun walk(copy.data(), copy_size);
  RunSegment s;
  while (walk.Next(&s) && selection.count < kMaxKinds) {
    const SegmentKind kind = KindOf(copy.data() + s.at, s.length + 2);
    bool known = false;
    for (uint32_t i = 0; i < selection.count && !known; ++i) known = selection.kinds[i] == kind;
    if (!known) selection.kinds[selection.count++] = kind;
  }
  if (selection.foreign_flashpix) result = FindPieces(stream, &selection);
  const ReplacePlan plan{ReplacesForExif, &selection, false, 0xE1, 0, true, false, true};
  if (result == kOk) result = ReplaceSegments(stream, copy.data(), copy_size, plan);
  if (position >= 0) MStreamSeek(stream, MSTREAM_SEEK_BEGIN, position);
  return result;
}

PORTRIX_API MUInt32 MeAddExifToReservedSpaceInJpegFile(MSTREAM_HANDLE stream, const MUInt8* data,
                                                       MInt32 size) {
  if (size < 4) return kInvalid;
  HeapBlock copy;
  uint32_t copy_size = 0;
  LeadingFacts facts;
  uint32_t result = PrepareRun(stream, data, size, &copy, &copy_size, &facts);
  if (result != kOk) return result;
  if (copy_size == 0) return kOk;
  const ReplacePlan plan{ReplacesExifOnly, nullptr, false, 0xE1, 0, true, true, true};
  return ReplaceSegments(stream, copy.data(), copy_size, plan);
}

PORTRIX_API MUInt32 MeSetExifInfo(MSTREAM_HANDLE destination, MSTREAM_HANDLE source,
                                  MEXIF_INFO* info, const MUInt8* thumbnail,
                                  MUInt32 thumbnail_size) {
  if (destination == nullptr || source == nullptr || info == nullptr) return kInvalid;
  MUInt8* app1 = nullptr;
  MUInt32 app1_size = 0;
  if (info->kind == MEXIF_KIND_FULL) {
    const uint32_t built =
        MakeExifSegment(info, thumbnail != nullptr, thumbnail,
                        thumbnail != nullptr ? thumbnail_size : 0, nullptr, 0, &app1, &app1_size);
    if (built != kOk) return built;
  }
  const uint32_t result = CopyWithExif(destination, source, app1, app1_size);
  MeFreeExifData(app1);
  if (result != kOk) return result;
  return MStreamFlush(destination) == 1 ? kOk : kShortWrite;
}

PORTRIX_API MUInt32 MeReplaceThumbnailInExif(MUInt8** buffer, MUInt32* size,
                                             const MUInt8* thumbnail, MUInt32 thumbnail_size) {
  if (buffer == nullptr || size == nullptr || (thumbnail == nullptr && thumbnail_size > 0))
    return kInvalid;
  if (*buffer == nullptr || *size == 0) return kOk;
  uint8_t* run = *buffer;
  // Another APP1 (XMP, say) in front of the Exif one is passed over, as the reader does.
  uint32_t tiff_size = 0;
  const uint8_t* tiff = ExifPayloadIn(run, *size, &tiff_size);
  if (tiff == nullptr) return kMalformed;
  const uint32_t tiff_at = static_cast<uint32_t>(tiff - run);
  const uint32_t app1_at = tiff_at - 4 - sizeof(kExifIdentifier);
  const RunSegment app1{app1_at, kMarkerApp1, tiff_size + 2 + sizeof(kExifIdentifier)};
  const ByteReader reader(tiff, tiff_size, !(tiff[0] == 'I' && tiff[1] == 'I'));
  ThumbnailEntries t1;
  if (!ReadThumbnailEntries(reader, &t1)) return kMalformed;
  if (t1.ifd1 == 0 || !t1.has_offset) return kOk;
  // Everything is checked before the buffer changes: the thumbnail starts inside the APP1 and
  // after the thumbnail directory, whose length entry is rewritten in the bytes kept before it,
  // and the new APP1 fits its 16-bit length.
  if (t1.offset > tiff_size) return kMalformed;
  if (uint64_t{t1.ifd1} + 2 + 12ull * t1.entries > t1.offset) return kMalformed;
  const uint64_t start = uint64_t{tiff_at} + t1.offset;
  const uint64_t app1_size = start - app1.at + thumbnail_size;
  if (app1_size - 2 > 0xFFFF) return kInvalid;
  const uint64_t rest = *size - app1.end();
  const uint64_t total = start + thumbnail_size + rest;
  HeapBlock fresh(static_cast<uint32_t>(total));
  if (!fresh) return kNoMemory;
  MMemCpy(fresh.data(), run, static_cast<uint32_t>(start));
  if (thumbnail_size > 0) MMemCpy(fresh.data() + start, thumbnail, thumbnail_size);
  MMemCpy(fresh.data() + start + thumbnail_size, run + app1.end(), static_cast<uint32_t>(rest));
  PutBe16(fresh.data() + app1.at + 2, static_cast<uint32_t>(app1_size - 2));
  if (t1.length_entry != 0) {
    uint8_t* value = fresh.data() + tiff_at + t1.length_entry + 8;
    const bool narrow = t1.length_type == 3;
    if (reader.big_endian() && narrow)
      PutBe16(value, thumbnail_size);
    else if (reader.big_endian())
      PutBe32(value, thumbnail_size);
    else if (narrow)
      PutLe16(value, thumbnail_size);
    else
      PutLe32(value, thumbnail_size);
  }
  MeFreeExifData(*buffer);
  *size = fresh.size();
  *buffer = fresh.Release();
  return kOk;
}

}  // extern "C"
