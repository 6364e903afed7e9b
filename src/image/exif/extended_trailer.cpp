// The extended-Exif trailer: an opaque block after the end of the image, found from the file's
// last bytes, and its record.
#include "image/exif/heap_block.h"
#include "platform/file_save.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"

// Fields in the order of the stored trailer's tail, read back to front.
struct MEXIF_EXT_INFO {
  // The trailer is laid out as D data bytes, version, zero, one, tag, length and marker, so it
  // takes L + 2 bytes with L = D + 10. The length counts neither the end marker nor anything in
  // front of the data.
  uint8_t marker[2];  // FF EA
  uint32_t length;    // L: the declared data size + 10
  uint8_t tag[2];     // "KM"
  uint8_t one;        // stored at D + 3
  uint8_t zero;       // stored at D + 2
  uint16_t version;   // stored at D
  // Allocated with MMemAlloc and replaced or freed together with the record.
  uint8_t* data;      // owned; NULL without data
  // Kept apart from length, because a caller can declare a size without supplying the bytes.
  // Reading the data out or building a trailer needs length - 10 to be at most held.
  uint32_t held;      // bytes of data
};

namespace portrix::exif {
namespace {

constexpr uint32_t kTail = 10;  // the fields between the data and the end marker
constexpr uint32_t kTrailerExtra = kTail + 2;
constexpr uint32_t kFillBuffer = 32768;

void Reset(MEXIF_EXT_INFO* info) {
  *info = MEXIF_EXT_INFO{{0xFF, 0xEA}, kTail, {'K', 'M'}, 1, 0, 1, nullptr, 0};
}

// Returns the record to the state without data, and leaves version, tag and marker as they are.
// Setting length to kTail makes the declared size 0 again.
void DropData(MEXIF_EXT_INFO* info) {
  MMemFree(nullptr, info->data);
  info->data = nullptr;
  info->held = 0;
  info->length = kTail;
}

// The length L of the trailer at the end of the file: 0 when the last bytes are not FF EA or
// the length does not fit the file (at least 2 bytes of image before the trailer).
uint32_t TrailerLength(MSTREAM_HANDLE stream, uint32_t file_size, uint32_t* length) {
  uint8_t tail[kTrailerExtra];
  // The smallest accepted file is 14 bytes: 2 of image and a trailer without data. This also keeps
  // the subtractions from file_size below from wrapping.
  if (file_size < kTrailerExtra + 2) return kShortRead;
  if (!ReadAt(stream, file_size - kTrailerExtra, tail, kTrailerExtra)) return kShortRead;
  if (tail[10] != 0xFF || tail[11] != 0xEA) return kShortRead;
  *length = Be32(tail + 6);
  // The trailer takes length + 2 bytes and 2 must remain in front of it, hence file_size - 4. In a
  // file of 1000 bytes the largest accepted length is 996. The lower bound lets callers subtract
  // kTail without wrapping.
  if (*length < kTail || *length > file_size - 4) return kShortRead;
  return kOk;
}

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

PORTRIX_API MUInt32 MeCreateExtExifInfo(MEXIF_EXT_INFO** out) {
  if (out == nullptr) return kInvalid;
  *out = static_cast<MEXIF_EXT_INFO*>(MMemAlloc(nullptr, sizeof(MEXIF_EXT_INFO)));
  if (*out == nullptr) return kNoMemory;
  Reset(*out);
  return kOk;
}

PORTRIX_API void MeFreeExtExifInfo(MEXIF_EXT_INFO* info) {
  if (info == nullptr) return;
  MMemFree(nullptr, info->data);
  MMemFree(nullptr, info);
}

// Stores the data, or only its declared size. Null data or a size below 1 clears both, whichever
// of the two ids is given; another id changes nothing and still gives kOk.
PORTRIX_API MUInt32 MeSetExtExifFieldData(MEXIF_EXT_INFO* info, MUInt32 id, const void* data,
                                          MInt32 size) {
  if (info == nullptr) return kInvalid;
  const bool has_data = data != nullptr && size >= 1;
  if (id == MEXIF_EXT_DATA) {
    if (!has_data) {
      DropData(info);
      return kOk;
    }
    if (static_cast<uint32_t>(size) > 0xFFFFFFFFu - kTail) return kInvalid;
    // The copy is made before the old block is freed, so a failed allocation leaves the record
    // unchanged and data may point into the old block.
    auto* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
    if (copy == nullptr) return kNoMemory;
    MMemCpy(copy, data, static_cast<uint32_t>(size));
    MMemFree(nullptr, info->data);
    info->data = copy;
    info->held = static_cast<uint32_t>(size);
    info->length = static_cast<uint32_t>(size) + kTail;
    return kOk;
  }
  if (id == MEXIF_EXT_LENGTH) {
    if (!has_data) {
      DropData(info);
      return kOk;
    }
    if (size < 4) return kInvalid;
    uint32_t declared = 0;
    // The size is taken in the machine's own byte order; only the stored trailer is big-endian.
    MMemCpy(&declared, data, 4);
    if (declared > 0xFFFFFFFFu - kTail) return kInvalid;
    // Changes the declared size alone. With 100 bytes held, declaring 60 makes later reads and
    // trailers use the first 60, while declaring 200 makes them fail with kInvalid until enough
    // data is set.
    info->length = declared + kTail;
    return kOk;
  }
  return kOk;
}

PORTRIX_API MUInt32 MeGetExtExifFieldData(MEXIF_EXT_INFO* info, MUInt32 id, void* buffer,
                                          MUInt32* size) {
  if (info == nullptr || size == nullptr) return kInvalid;
  // Does not wrap, since each place here that sets length keeps it at kTail or more.
  const uint32_t declared = info->length - kTail;
  if (id == MEXIF_EXT_DATA) {
    if (declared > info->held) return kInvalid;
    if (buffer == nullptr) {
      *size = declared;
      return kOk;
    }
    // A buffer that is too small is refused whole, with nothing copied and *size left as the
    // caller passed it.
    if (declared > *size) return kInvalid;
    if (declared > 0) MMemCpy(buffer, info->data, declared);
    *size = declared;
    return kOk;
  }
  if (id == MEXIF_EXT_LENGTH) {
    if (buffer == nullptr) {
      *size = 4;
      return kOk;
    }
    if (*size < 4) return kInvalid;
    MMemCpy(buffer, &declared, 4);
    *size = 4;
    return kOk;
  }
  return kOk;
}

// Serializes the record into one new block, which the caller frees with MMemFree.
PORTRIX_API MUInt32 MeMakeExtExifData(MEXIF_EXT_INFO* info, MUInt8** out, MUInt32* size) {
  if (info == nullptr || out == nullptr || size == nullptr) return kInvalid;
  *out = nullptr;
  *size = 0;
  // The last test keeps length + 2 from wrapping to a tiny allocation.
  if (info->length < kTail || info->length - kTail > info->held || info->length > 0xFFFFFFFFu - 2)
    return kInvalid;
  const uint32_t data_size = info->length - kTail;
  *size = info->length + 2;
  HeapBlock trailer(*size);
  if (!trailer) return kNoMemory;
  uint8_t* p = trailer.data();
  if (data_size > 0) MMemCpy(p, info->data, data_size);
  p += data_size;
  // The version is little-endian but the length after the tag is big-endian. TrailerLength and
  // MeGetExtExifInfo read them back at these same offsets.
  PutLe16(p, info->version);
  p[2] = info->zero;
  p[3] = info->one;
  p[4] = info->tag[0];
  p[5] = info->tag[1];
  PutBe32(p + 6, info->length);
  p[10] = info->marker[0];
  p[11] = info->marker[1];
  *out = trailer.Release();
  return kOk;
}

// Builds a record from the trailer at the end of the stream. *out stays null on failure; on
// success the caller frees the record with MeFreeExtExifInfo.
PORTRIX_API MUInt32 MeGetExtExifInfo(MSTREAM_HANDLE stream, MEXIF_EXT_INFO** out) {
  if (out == nullptr) return kInvalid;
  *out = nullptr;
  if (stream == nullptr) return kInvalid;
  const uint32_t file_size = StreamSize(stream);
  uint32_t length = 0;
  uint32_t result = TrailerLength(stream, file_size, &length);
  if (result != kOk) return result;
  MEXIF_EXT_INFO* info = nullptr;
  result = MeCreateExtExifInfo(&info);
  if (result != kOk) return result;
  uint8_t tail[kTrailerExtra];
  const uint32_t data_size = length - kTail;
  // A size of 0 still allocates one byte, so a null block means out of memory even for a trailer
  // without data.
  HeapBlock data(data_size);
  if (!data) result = kNoMemory;
  if (result == kOk && !ReadAt(stream, file_size - kTrailerExtra, tail, kTrailerExtra))
    result = kShortRead;
  // With a file of 1000 bytes and a length of 110, the 100 data bytes start at 888 and the tail
  // fields at 988.
  if (result == kOk && data_size > 0 &&
      !ReadAt(stream, file_size - length - 2, data.data(), data_size))
    result = kShortRead;
  if (result != kOk) {
    // The record has no data yet at this point; the data block is freed by its own destructor.
    MeFreeExtExifInfo(info);
    return result;
  }
  info->version = Le16(tail);
  info->zero = tail[2];
  info->one = tail[3];
  info->tag[0] = tail[4];
  info->tag[1] = tail[5];
  info->length = length;
  info->marker[0] = tail[10];
  info->marker[1] = tail[11];
  if (data_size > 0) {
    info->held = data_size;
    // Ownership moves to the record only after both reads have succeeded. An empty block is not
    // handed over, so data stays null.
    info->data = data.Release();
  }
  *out = info;
  return kOk;
}

// Writes data as a ready-made trailer, without checking its content, either over the existing
// trailer or after the EOI. The stream must allow both reading and writing.
PORTRIX_API MUInt32 MeAddExtExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size) {
  if (stream == nullptr || data == nullptr || size < 1) return kInvalid;
  const uint32_t file_size = StreamSize(stream);
  uint8_t last[2];
  if (file_size < 2 || !ReadAt(stream, file_size - 2, last, 2)) return kShortRead;
  uint32_t at = file_size;
  if (last[0] == 0xFF && last[1] == 0xEA) {
    // Only a trailer of ours is replaced: its tag and a length inside the file.
    uint32_t length = 0;
    const uint32_t result = TrailerLength(stream, file_size, &length);
    if (result != kOk) return result;
    uint8_t tag[2];
    // The tag stands 4 bytes into the 12 tail bytes, which is 8 bytes before the end of the file.
    if (!ReadAt(stream, file_size - 8, tag, 2)) return kShortRead;
    if (tag[0] != 'K' || tag[1] != 'M') return kShortRead;
    at = file_size - length - 2;
    const uint32_t old_size = length + 2;
    if (old_size > static_cast<uint32_t>(size)) {
      // The file is not shortened, and a trailer is found from the last bytes, so a shorter one
      // must end where the old one did. Replacing 112 bytes by 62 in a file of 1000 fills 888 to
      // 937 with 0xFF and puts the new trailer at 938.
      uint32_t fill = old_size - static_cast<uint32_t>(size);
      HeapBlock bytes(fill < kFillBuffer ? fill : kFillBuffer);
      if (!bytes) return kNoMemory;
      MMemSet(bytes.data(), 0xFF, bytes.size());
      if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(at)) != 0)
        return kSeekFailed;
      for (; fill > 0;) {
        const uint32_t piece = fill < bytes.size() ? fill : bytes.size();
        if (static_cast<uint32_t>(MStreamWrite(stream, bytes.data(), piece)) != piece)
          return kShortWrite;
        fill -= piece;
        at += piece;
      }
    }
  } else if (!(last[0] == 0xFF && last[1] == 0xD9)) {
    return kShortRead;
  }
  // A longer trailer first gets its room, so that a full disk leaves the old one whole.
  const uint64_t end = uint64_t{at} + static_cast<uint32_t>(size);
  // Stream sizes and seek offsets are signed 32-bit here. The sum is formed in 64 bits so that it
  // cannot wrap before this test.
  if (end > 0x7FFFFFFF) return kInvalid;
  if (!portrix::ExtendStream(stream, static_cast<MInt32>(file_size), static_cast<MInt32>(end)))
    return kShortWrite;
  if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(at)) != 0) return kSeekFailed;
  if (MStreamWrite(stream, data, static_cast<uint32_t>(size)) != size) return kShortWrite;
  return MStreamFlush(stream) == 1 ? kOk : kShortWrite;
}

}  // extern "C"
