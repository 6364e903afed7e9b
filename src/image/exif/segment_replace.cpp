#include "image/exif/segment_replace.h"

#include "image/exif/heap_block.h"
#include "image/exif/jpeg_segments.h"
#include "platform/file_save.h"
#include "portrix/exif.h"

namespace portrix::exif {
namespace {

constexpr uint32_t kMoveBuffer = 32768;
constexpr uint32_t kMaxLength = 0xFFFF;

bool IsMetadataRunMarker(uint8_t marker) {
  return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
}

uint32_t WalkError(uint32_t walk) { return walk == MEXIF_NOT_EXIF ? kMalformed : walk; }

// What the walk of the file found.
struct FileLayout {
  uint32_t first = 0;     // start of the first segment that gives way in the leading run
  uint32_t end = 0;       // end of the last one anywhere
  uint32_t run_end = 2;   // end of the leading metadata run
  uint32_t app0_end = 2;  // end of the APP0 segments right after the SOI, which stay in front
  bool found = false;
  bool found_in_run = false;
  uint32_t width = 0, height = 0;
};

// Walks the file to its first scan: the segments that give way (anywhere before the scan),
// the end of the leading metadata run, and the first frame header.
uint32_t Survey(MSTREAM_HANDLE stream, const ReplacePlan& plan, FileLayout* layout) {
  SegmentWalker walker(stream);
  uint32_t result = walker.Start();
  if (result != kOk) return result;
  bool in_run = true;
  bool have_frame = false;
  HeapBlock scratch(kMaxLength + 2);
  if (!scratch) return kNoMemory;
  for (;;) {
    Segment s;
    result = walker.Next(&s);
    if (result != kOk) return WalkError(result);
    if (s.marker == kMarkerSos || s.marker == kMarkerEoi) return have_frame ? kOk : kMalformed;
    const bool metadata = IsMetadataRunMarker(s.marker);
    in_run = in_run && metadata;
    if (IsStandaloneMarker(s.marker)) continue;
    const int32_t content = MStreamTell(stream);
    if (content < 4) return kSeekFailed;
    const uint32_t at = static_cast<uint32_t>(content) - 4;
    if (metadata) {
      uint8_t* p = scratch.data();
      p[0] = 0xFF;
      p[1] = s.marker;
      PutBe16(p + 2, s.length + 2);
      if (static_cast<uint32_t>(MStreamRead(stream, p + 4, s.length)) != s.length)
        return kShortRead;
      if (plan.replaces(p, s.length + 4, at, plan.context)) {
        if (in_run && !layout->found_in_run) layout->first = at;
        layout->found_in_run = layout->found_in_run || in_run;
        layout->found = true;
        layout->end = at + 4 + s.length;
      }
      if (in_run) layout->run_end = at + 4 + s.length;
      if (s.marker == 0xE0 && layout->app0_end == at) layout->app0_end = at + 4 + s.length;
      continue;
    }
    if (IsFrameHeader(s.marker) && !have_frame) {
      uint8_t frame[5];
      if (s.length < 5 || MStreamRead(stream, frame, 5) != 5) return kShortRead;
      layout->height = Be16(frame + 1);
      layout->width = Be16(frame + 3);
      have_frame = true;
      if (walker.Skip(s, 5) != kOk) return kSeekFailed;
      continue;
    }
    if (walker.Skip(s, 0) != kOk) return kSeekFailed;
  }
}

// span holds the file's bytes from offset first on.
bool GivesWay(const ReplacePlan& plan, const uint8_t* span, uint32_t first, const RunSegment& s) {
  return IsMetadataRunMarker(s.marker) &&
         plan.replaces(span + s.at, s.length + 2, first + s.at, plan.context);
}

// Moves [from, from + count) up to `to` from the end backwards, in pieces of the buffer.
uint32_t MoveUp(MSTREAM_HANDLE stream, uint32_t from, uint32_t count, uint32_t to, uint8_t* buffer,
                uint32_t buffer_size) {
  while (count > 0) {
    const uint32_t piece = count < buffer_size ? count : buffer_size;
    count -= piece;
    if (!ReadAt(stream, from + count, buffer, piece)) return kShortRead;
    if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(to + count)) != 0)
      return kSeekFailed;
    if (static_cast<uint32_t>(MStreamWrite(stream, buffer, piece)) != piece) return kShortWrite;
  }
  return kOk;
}

uint32_t Grow(MSTREAM_HANDLE stream, uint32_t at, uint32_t end, uint32_t by) {
  uint32_t buffer_size = kMoveBuffer;
  uint8_t* buffer = nullptr;
  while (buffer_size > 0 &&
         (buffer = static_cast<uint8_t*>(MMemAlloc(nullptr, buffer_size))) == nullptr)
    buffer_size /= 2;
  if (buffer == nullptr) return kNoMemory;
  // The file first grows at its end, then the tail moves up into the room. Room that cannot
  // be had fails the edit before a byte of the file has changed.
  uint32_t result = ExtendStream(stream, static_cast<MInt32>(end), static_cast<MInt32>(end + by))
                        ? kOk
                        : kShortWrite;
  if (result == kOk) result = MoveUp(stream, at, end - at, at + by, buffer, buffer_size);
  MMemFree(nullptr, buffer);
  return result;
}

}  // namespace

bool SegmentKind::operator==(const SegmentKind& other) const {
  return marker == other.marker && length == other.length && MMemCmp(text, other.text, length) == 0;
}

SegmentKind KindOf(const uint8_t* segment, uint32_t segment_size) {
  SegmentKind kind;
  kind.marker = segment[1];
  const uint32_t content = segment_size - 4;
  for (uint32_t i = 0; i < content && i < sizeof(kind.text); ++i) {
    if (segment[4 + i] == 0) {
      kind.length = static_cast<uint8_t>(i);
      MMemCpy(kind.text, segment + 4, i);
      break;
    }
  }
  return kind;
}

bool IsFpxrApp2(const uint8_t* p, uint32_t size) {
  return size >= 8 && p[1] == 0xE2 && p[4] == 'F' && p[5] == 'P' && p[6] == 'X' && p[7] == 'R';
}

bool IsSegmentRun(const uint8_t* run, uint32_t size) {
  if (run == nullptr || size < 4 || run[0] != 0xFF) return false;
  SegmentRun walk(run, size);
  RunSegment s;
  while (walk.Next(&s)) {
  }
  return !walk.malformed();
}

uint32_t ReplaceSegments(MSTREAM_HANDLE stream, const uint8_t* run, uint32_t size,
                         const ReplacePlan& plan) {
  if (!IsSegmentRun(run, size)) return kInvalid;
  FileLayout layout;
  uint32_t result = Survey(stream, plan, &layout);
  if (result != kOk) return result;
  const int32_t file_size_signed = MStreamGetSize(stream);
  if (file_size_signed < 0) return kSeekFailed;
  const uint32_t file_size = static_cast<uint32_t>(file_size_signed);
  if (!layout.found && plan.must_find) return kMalformed;
  // The run goes where its first old segment stood in the leading run (readers look for
  // metadata there), else at the default place, behind a JFIF APP0 that must stay first; old
  // segments after it give way all the same.
  if (!layout.found_in_run) layout.first = plan.append ? layout.run_end : layout.app0_end;
  if (!layout.found) layout.end = layout.first;

  // The old span [first, end): the segments that stay keep their order after the new run.
  const uint32_t old_size = layout.end - layout.first;
  HeapBlock old_span(old_size);
  if (!old_span) return kNoMemory;
  if (old_size > 0 && !ReadAt(stream, layout.first, old_span.data(), old_size)) return kShortRead;
  uint64_t kept = 0;
  {
    SegmentRun walk(old_span.data(), old_size, true);
    RunSegment s;
    while (walk.Next(&s))
      if (!GivesWay(plan, old_span.data(), layout.first, s)) kept += 2 + s.length;
    if (walk.malformed()) return kMalformed;
  }
  const uint64_t new_size = size + kept;
  if (new_size > 0x7FFFFFFF - uint64_t{file_size}) return kInvalid;
  const uint32_t span = static_cast<uint32_t>(new_size > old_size ? new_size : old_size);
  HeapBlock fresh(span);
  if (!fresh) return kNoMemory;
  uint8_t* out = fresh.data();
  MMemCpy(out, run, size);
  if (plan.patch_size) MeReplaceImageSize(out, size, layout.width, layout.height);
  uint32_t filled = size;
  {
    SegmentRun walk(old_span.data(), old_size, true);
    RunSegment s;
    while (walk.Next(&s)) {
      if (GivesWay(plan, old_span.data(), layout.first, s)) continue;
      MMemCpy(out + filled, old_span.data() + s.at, s.length + 2);
      filled += s.length + 2;
    }
  }
  if (new_size < old_size) {
    // Room left over: inside the run's padding segment while its length allows, then fill.
    uint32_t pad = old_size - static_cast<uint32_t>(new_size);
    SegmentRun walk(out, size);
    RunSegment s{0, 0, 0};
    while (walk.Next(&s) && s.marker != plan.pad_marker) {
    }
    if (!walk.malformed() && s.marker == plan.pad_marker && s.length < kMaxLength) {
      const uint32_t grow = pad < kMaxLength - s.length ? pad : kMaxLength - s.length;
      const uint32_t tail = s.end();
      MMemMove(out + tail + grow, out + tail, filled - tail);
      MMemSet(out + tail, plan.pad_byte, grow);
      PutBe16(out + s.at + 2, s.length + grow);
      filled += grow;
      pad -= grow;
    } else if (plan.pad_required) {
      return kInvalid;
    }
    MMemSet(out + filled, 0xFF, pad);
    filled += pad;
  }
  if (filled > old_size) {
    result = Grow(stream, layout.end, file_size, filled - old_size);
    if (result != kOk) return result;
  }
  if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(layout.first)) != 0)
    return kSeekFailed;
  if (static_cast<uint32_t>(MStreamWrite(stream, out, filled)) != filled) return kShortWrite;
  return MStreamFlush(stream) == 1 ? kOk : kShortWrite;
}

}  // namespace portrix::exif
