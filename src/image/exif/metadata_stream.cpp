// The buffered metadata stream: one buffer in front of a platform stream, one logical position.
//
// Read mode: the buffer holds the stream's bytes [base, base + fill) and the platform stream
// stands at base + fill. Write mode: the buffer holds the pending bytes [0, cursor), to go to
// base, where the platform stream stands; fill equals cursor, since every seek writes the
// pending bytes first.
#include "portrix/metadata_stream.h"

#include "image/exif/exif_codes.h"

#include <cstddef>
#include <cstdint>

// Puts a buffer between small metadata reads or writes and a platform stream. MdBSInit fixes the
// mode for the life of the record, and MdBSUninit writes what is pending and frees it. Reads are
// filled through MdBSPreRead, and writes collect until WritePending sends them out. The logical
// position is base + cursor, and each call that touches the platform stream must leave base
// matching it. If memory is short, the record has no buffer and calls go straight to the platform
// stream.
struct MDBS_STREAM {
  MSTREAM_HANDLE stream;
  MMEM_HANDLE memory;
  // Zero means the allocation ends after this field, so nothing below may be touched. Buffered
  // must be asked before mode is read.
  MUInt32 buffered;
  MUInt32 mode;
  MUInt8* buffer;
  MInt32 capacity;
  MInt32 fill;
  MInt32 base;
  MInt32 cursor;
};

namespace {

using namespace portrix::exif;

constexpr uint32_t kMinCapacity = 512;
constexpr uint32_t kMaxCapacity = 1u << 30;
constexpr MInt32 kMinRead = 128;

// The unbuffered record ends after the flag.
constexpr uint32_t kUnbufferedSize = offsetof(MDBS_STREAM, mode);

bool Buffered(const MDBS_STREAM* s) { return s->buffered != 0; }

// Writes the pending bytes; false when the write fell short (what was written still counts).
bool WritePending(MDBS_STREAM* s) {
  // For write mode only: in read mode cursor counts bytes already consumed, and they would be
  // written back.
  if (s->cursor == 0) return true;
  const MInt32 written = MStreamWrite(s->stream, s->buffer, static_cast<MUInt32>(s->cursor));
  const bool whole = written == s->cursor;
  if (written > 0) s->base += written;
  // Emptied after a short write too, so the unwritten rest is dropped and not tried again.
  s->fill = s->cursor = 0;
  return whole;
}

}  // namespace

extern "C" {

PORTRIX_API MUInt32 MdBSInit(MSTREAM_HANDLE stream, MInt32 mode, MMEM_HANDLE memory,
                             MUInt32 buffer_size, MDBS_STREAM** out) {
  if (stream == nullptr || buffer_size < 1 || buffer_size > kMaxCapacity || out == nullptr ||
      (mode != MDBS_MODE_READ && mode != MDBS_MODE_WRITE))
    return kInvalid;
  // Rounded up to a multiple of 64, then raised to the minimum: 1000 becomes 1024, and 1 becomes
  // 64 and then 512. The limit on buffer_size keeps the result within MInt32.
  uint32_t capacity = (buffer_size + 63) / 64 * 64;
  if (capacity < kMinCapacity) capacity = kMinCapacity;
  // Record and buffer share one allocation, so a single free releases both.
  auto* s = static_cast<MDBS_STREAM*>(MMemAlloc(memory, sizeof(MDBS_STREAM) + capacity));
  if (s == nullptr) {
    s = static_cast<MDBS_STREAM*>(MMemAlloc(memory, kUnbufferedSize));
    if (s == nullptr) return kNoMemory;
    s->stream = stream;
    s->memory = memory;
    s->buffered = 0;
    *out = s;
    return kOk;
  }
  const MInt32 position = MStreamTell(stream);
  *s = MDBS_STREAM{stream,
                   memory,
                   1,
                   static_cast<MUInt32>(mode),
                   reinterpret_cast<MUInt8*>(s + 1),
                   static_cast<MInt32>(capacity),
                   0,
                   position < 0 ? 0 : position,
                   0};
  *out = s;
  return kOk;
}

PORTRIX_API MUInt32 MdBSUninit(MDBS_STREAM* s) {
  if (s == nullptr) return kInvalid;
  bool whole = true;
  if (Buffered(s) && s->mode == MDBS_MODE_WRITE) whole = WritePending(s);
  // Freed even when the last write fell short. The platform stream is neither flushed nor closed
  // here.
  MMemFree(s->memory, s);
  return whole ? kOk : kShortWrite;
}

// Returns 1 even if the stream ended early, so callers must look at fill - cursor for what is
// there.
PORTRIX_API MInt32 MdBSPreRead(MDBS_STREAM* s, MInt32 count) {
  if (s == nullptr || !Buffered(s) || s->mode != MDBS_MODE_READ || count < 0) return 0;
  if (s->fill - s->cursor >= count) return 1;
  if (count > s->capacity) return 0;
  if (s->capacity - s->fill < count) {
    // The unread bytes move to the front.
    const MInt32 unread = s->fill - s->cursor;
    MMemMove(s->buffer, s->buffer + s->cursor, static_cast<MUInt32>(unread));
    // base grows by what fill loses, so base + fill still names the platform position. With
    // capacity 512, fill 500, cursor 450 and count 100, the 50 unread bytes move down and base
    // grows by 450.
    s->base += s->cursor;
    s->fill = unread;
    s->cursor = 0;
  }
  const MInt32 room = s->capacity - s->fill;
  const MInt32 want = room < count ? room : count;
  const MInt32 got = MStreamRead(s->stream, s->buffer + s->fill, static_cast<MUInt32>(want));
  if (got > 0) s->fill += got;
  return 1;
}

PORTRIX_API MInt32 MdBSReadBuf(MDBS_STREAM* s, void* buffer, MInt32 count) {
  if (s == nullptr || buffer == nullptr || count < 0) return 0;
  // Asks for at least 128 bytes, so that a row of small reads costs few platform reads. Near the
  // end of the stream the result can be less than count.
  if (!MdBSPreRead(s, count > kMinRead ? count : kMinRead) && !MdBSPreRead(s, count)) return 0;
  const MInt32 available = s->fill - s->cursor;
  const MInt32 copied = count < available ? count : available;
  MMemCpy(buffer, s->buffer + s->cursor, static_cast<MUInt32>(copied));
  s->cursor += copied;
  return copied;
}

PORTRIX_API MInt32 MdBSRead(MDBS_STREAM* s, void* buffer, MInt32 count) {
  if (s == nullptr || buffer == nullptr || count < 0) return 0;
  if (!Buffered(s)) return MStreamRead(s->stream, buffer, static_cast<MUInt32>(count));
  if (s->mode == MDBS_MODE_READ && count <= s->capacity) return MdBSReadBuf(s, buffer, count);
  if (s->mode == MDBS_MODE_WRITE) {
    // What was written comes first.
    if (!WritePending(s)) return 0;
  } else {
    // Back to the logical position, past the buffer's read-ahead.
    if (MStreamSeek(s->stream, MSTREAM_SEEK_BEGIN, s->base + s->cursor) != 0) return 0;
    s->base += s->cursor;
    s->fill = s->cursor = 0;
  }
  const MInt32 got = MStreamRead(s->stream, buffer, static_cast<MUInt32>(count));
  if (got > 0) s->base += got;
  return got < 0 ? 0 : got;
}

// Returns 1 or 0, not a byte count. Data that does not fit beside the pending bytes sends those
// out first, which keeps the order; data larger than the whole buffer is then written directly.
PORTRIX_API MInt32 MdBSWriteBuf(MDBS_STREAM* s, const void* data, MInt32 count) {
  if (s == nullptr || data == nullptr || count < 0 || !Buffered(s) || s->mode != MDBS_MODE_WRITE)
    return 0;
  if (count > s->capacity - s->cursor && !WritePending(s)) return 0;
  if (count > s->capacity) {
    const MInt32 written = MStreamWrite(s->stream, data, static_cast<MUInt32>(count));
    if (written > 0) s->base += written;
    return written == count ? 1 : 0;
  }
  MMemCpy(s->buffer + s->cursor, data, static_cast<MUInt32>(count));
  s->cursor += count;
  if (s->fill < s->cursor) s->fill = s->cursor;
  return 1;
}

PORTRIX_API MInt32 MdBSWrite(MDBS_STREAM* s, const void* data, MUInt32 count) {
  if (s == nullptr || data == nullptr || count > 0x7FFFFFFFu) return 0;
  if (!Buffered(s)) return MStreamWrite(s->stream, data, count);
  if (s->mode != MDBS_MODE_WRITE) return 0;
  return MdBSWriteBuf(s, data, static_cast<MInt32>(count));
}

// Returns 0 on success, the reverse of MdBSWriteBuf, and 1 also when the record has no write
// buffer.
PORTRIX_API MInt32 MdBuffToStream(MDBS_STREAM* s) {
  if (s == nullptr || !Buffered(s) || s->mode != MDBS_MODE_WRITE) return 1;
  return WritePending(s) ? 0 : 1;
}

PORTRIX_API MInt32 MdNeedWriteToStream(MDBS_STREAM* s) {
  return s != nullptr && Buffered(s) && s->mode == MDBS_MODE_WRITE && s->cursor > 0 ? 1 : 0;
}

PORTRIX_API MInt32 MdBSFlush(MDBS_STREAM* s) {
  if (s == nullptr) return 0;
  if (Buffered(s) && s->mode == MDBS_MODE_READ) return 0;
  if (Buffered(s) && !WritePending(s)) return 0;
  return MStreamFlush(s->stream);
}

// Returns 0 on success. Pending bytes go out first, since they belong at the old position and a
// seek from the end must count them.
PORTRIX_API MInt32 MdBSSeek(MDBS_STREAM* s, MInt16 origin, MInt32 offset) {
  if (s == nullptr) return 1;
  if (!Buffered(s)) return MStreamSeek(s->stream, static_cast<MUInt16>(origin), offset);
  if (s->mode == MDBS_MODE_WRITE && !WritePending(s)) return 1;
  int64_t target = offset;
  if (origin == MSTREAM_SEEK_CURRENT) {
    target += int64_t{s->base} + s->cursor;
  } else if (origin == MSTREAM_SEEK_END) {
    const MInt32 size = MStreamGetSize(s->stream);
    if (size < 0) return 1;
    target += size;
  } else if (origin != MSTREAM_SEEK_BEGIN) {
    return 1;
  }
  if (target < 0 || target > 0x7FFFFFFF) return 1;
  // Inside the buffer only cursor moves and the platform stream stays at base + fill. With base
  // 1000 and fill 512, targets 1000 to 1512 take this path.
  if (s->mode == MDBS_MODE_READ && target >= s->base && target <= int64_t{s->base} + s->fill) {
    s->cursor = static_cast<MInt32>(target - s->base);
    return 0;
  }
  if (MStreamSeek(s->stream, MSTREAM_SEEK_BEGIN, static_cast<MInt32>(target)) != 0) return 1;
  s->base = static_cast<MInt32>(target);
  s->fill = s->cursor = 0;
  return 0;
}

PORTRIX_API MInt32 MdBSTell(MDBS_STREAM* s) {
  if (s == nullptr) return -1;
  if (!Buffered(s)) return MStreamTell(s->stream);
  return s->base + s->cursor;
}

PORTRIX_API MInt32 MdBSGetSize(MDBS_STREAM* s) {
  if (s == nullptr) return -1;
  // Pending bytes may lengthen the stream, so they are written before its size is asked.
  if (Buffered(s) && s->mode == MDBS_MODE_WRITE) WritePending(s);
  return MStreamGetSize(s->stream);
}

}  // extern "C"
