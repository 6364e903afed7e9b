// The KELM block: two opaque fields after the end of the image, closed by a footer that
// repeats the block's header and gives the distance back to its start.
#include "image/exif/heap_block.h"
#include "platform/file_save.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"

// Turns two opaque fields into a block and back, and keeps that block at the tail of a stream.
// MeMakeKELMData lays a record out as header, 12-byte entries and data, and MeAddedKELMTOStream
// writes it followed by a footer. On the way back, MeReadKELMFormStream finds the block through
// its footer and MeCreateKELMInfo parses it into a new record. The record owns its copies until
// MeDestoryKELMInfo frees them. Replacing a block also relies on the footer being the last 20
// bytes.
struct MEXIF_KELM_INFO {
  uint8_t* data[2];  // fields 0x1001 and 0x1002, owned; NULL when absent
  // Zero exactly when the matching pointer is NULL: the two change together, and
  // MeGetKELMFieldData goes by the size alone.
  uint32_t size[2];
};

namespace portrix::exif {
namespace {

constexpr uint32_t kHeader = 16;
constexpr uint32_t kEntry = 12;
constexpr uint32_t kFooter = 20;
constexpr uint16_t kVersion = 0x0101;
constexpr uint32_t kInlineLimit = 4;  // fields of this size or less carry no data
constexpr uint32_t kZeroBuffer = 16384;

int FieldIndex(uint32_t id) {
  return id == MEXIF_KELM_FIELD1 ? 0 : id == MEXIF_KELM_FIELD2 ? 1 : -1;
}

bool IsHeader(const uint8_t* p) {
  return p[0] == 'K' && p[1] == 'E' && p[2] == 'L' && p[3] == 'M' && Le16(p + 4) == kHeader;
}

// The start of the block at the end of the file: its footer must carry the header, a total
// that fits the file and leaves room for a header and an entry, and the same 16 bytes as the
// block's own header.
uint32_t FindBlock(MSTREAM_HANDLE stream, uint32_t* position) {
  // The position starts as the end of the file, so after a failed search MeAddedKELMTOStream
  // appends there.
  const uint32_t file_size = StreamSize(stream);
  *position = file_size;
  uint8_t footer[kFooter];
  if (file_size <= kFooter || !ReadAt(stream, file_size - kFooter, footer, kFooter))
    return kMalformed;
  if (!IsHeader(footer)) return kMalformed;
  const uint32_t total = Le32(footer + kHeader);
  if (total < kHeader + kFooter || total >= file_size) return kMalformed;
  uint8_t header[kHeader];
  if (!ReadAt(stream, file_size - total, header, kHeader) || MMemCmp(header, footer, kHeader) != 0)
    return kMalformed;
  *position = file_size - total;
  return kOk;
}

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

// One pass sizes the block and a second fills it; the caller then owns it. A record without fields
// gives a bare 16-byte header, which MeAddedKELMTOStream refuses.
PORTRIX_API MUInt32 MeMakeKELMData(MEXIF_KELM_INFO* info, MUInt8** out, MUInt32* size) {
  if (out != nullptr) *out = nullptr;
  if (info == nullptr || out == nullptr || size == nullptr) return kInvalid;
  uint32_t count = 0;
  uint64_t data_size = 0;
  for (int i = 0; i < 2; ++i) {
    if (info->data[i] == nullptr || info->size[i] == 0) continue;
    // Small fields are counted here but skipped in the second pass, so their entries stay zero at
    // the end of the table. With sizes 3 and 100 the total is 16 + 24 + 100 = 140, the data starts
    // at 40 and the second entry is all zeros.
    ++count;
    if (info->size[i] > kInlineLimit) data_size += info->size[i];
  }
  const uint64_t total = kHeader + uint64_t{kEntry} * count + data_size;
  if (total > 0x7FFFFFFF - kFooter) return kInvalid;
  *size = static_cast<uint32_t>(total);
  HeapBlock block(*size);
  if (!block) return kNoMemory;
  uint8_t* p = block.data();
  MMemSet(p, 0, *size);
  p[0] = 'K';
  p[1] = 'E';
  p[2] = 'L';
  p[3] = 'M';
  PutLe16(p + 4, kHeader);
  PutLe16(p + 6, kVersion);
  PutLe16(p + 8, count);
  uint32_t slot = 0;
  uint32_t offset = kHeader + kEntry * count;
  for (int i = 0; i < 2; ++i) {
    if (info->data[i] == nullptr || info->size[i] <= kInlineLimit) continue;
    uint8_t* entry = p + kHeader + kEntry * slot++;
    PutLe16(entry, i == 0 ? MEXIF_KELM_FIELD1 : MEXIF_KELM_FIELD2);
    PutLe32(entry + 4, info->size[i]);
    PutLe32(entry + 8, offset);
    MMemCpy(p + offset, info->data[i], info->size[i]);
    offset += info->size[i];
  }
  *out = block.Release();
  return kOk;
}

// The caller gets the record as soon as it is allocated, so it must go to MeDestoryKELMInfo even
// after kInvalid for a bad header or kNoMemory for a field. A null block, a bare header or another
// version gives an empty record and kOk.
PORTRIX_API MUInt32 MeCreateKELMInfo(MEXIF_KELM_INFO** out, const MUInt8* block, MUInt32 size) {
  if (out == nullptr) return kInvalid;
  auto* info = static_cast<MEXIF_KELM_INFO*>(MMemAlloc(nullptr, sizeof(MEXIF_KELM_INFO)));
  *out = info;
  if (info == nullptr) return kNoMemory;
  MMemSet(info, 0, sizeof(MEXIF_KELM_INFO));
  if (block == nullptr || size <= kHeader) return kOk;
  if (!IsHeader(block)) return kInvalid;
  if (Le16(block + 6) != kVersion) return kOk;
  const uint32_t count = Le16(block + 8);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = kHeader + uint64_t{kEntry} * i;
    if (at + kEntry > size) break;
    const int field = FieldIndex(Le16(block + at));
    const uint32_t length = Le32(block + at + 4);
    const uint32_t offset = Le32(block + at + 8);
    // The sum is 64-bit because offset 0xFFFFFFF0 plus length 32 would wrap to 16 in 32 bits and
    // pass the check.
    if (field < 0 || length <= kInlineLimit || uint64_t{offset} + length > size) continue;
    auto* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, length));
    if (copy == nullptr) return kNoMemory;
    MMemCpy(copy, block + offset, length);
    // When an id occurs twice, the later entry wins and the earlier copy is freed.
    MMemFree(nullptr, info->data[field]);
    info->data[field] = copy;
    info->size[field] = length;
  }
  return kOk;
}

PORTRIX_API MUInt32 MeDestoryKELMInfo(MEXIF_KELM_INFO* info) {
  if (info == nullptr) return kInvalid;
  MMemFree(nullptr, info->data[0]);
  MMemFree(nullptr, info->data[1]);
  MMemFree(nullptr, info);
  return kOk;
}

PORTRIX_API MUInt32 MeSetKELMFieldData(MEXIF_KELM_INFO* info, MUInt32 id, const void* data,
                                       MInt32 size) {
  if (info == nullptr) return kInvalid;
  const int field = FieldIndex(id);
  if (field < 0) return kOk;
  if (data == nullptr || size < 1) {
    MMemFree(nullptr, info->data[field]);
    info->data[field] = nullptr;
    info->size[field] = 0;
    return kOk;
  }
  // Copied before the old data goes, so a failed allocation leaves the field as it was.
  auto* copy = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(size)));
  if (copy == nullptr) return kNoMemory;
  MMemCpy(copy, data, static_cast<uint32_t>(size));
  MMemFree(nullptr, info->data[field]);
  info->data[field] = copy;
  info->size[field] = static_cast<uint32_t>(size);
  return kOk;
}

// A null buffer asks for the size alone. Otherwise the whole field is copied and size is only
// written, so the buffer must already be large enough. An unknown id returns kOk and changes
// neither.
PORTRIX_API MUInt32 MeGetKELMFieldData(MEXIF_KELM_INFO* info, MUInt32 id, void* buffer,
                                       MUInt32* size) {
  if (info == nullptr) return kInvalid;
  const int field = FieldIndex(id);
  if (field < 0) return kOk;
  if (buffer == nullptr) {
    if (size == nullptr) return kInvalid;
    *size = info->size[field];
    return kOk;
  }
  if (info->size[field] > 0) MMemCpy(buffer, info->data[field], info->size[field]);
  if (size != nullptr) *size = info->size[field];
  return kOk;
}

// On entry *block is a switch: null searches for the block at the end of the stream, any other
// value reads one starting at offset 0. That pointer is overwritten, not freed. The length is
// summed from the entries, so zeros in front of the footer are left out.
PORTRIX_API MUInt32 MeReadKELMFormStream(MSTREAM_HANDLE stream, MUInt8** block, MUInt32* size) {
  if (stream == nullptr || block == nullptr || size == nullptr) return kInvalid;
  uint32_t start = 0;
  uint32_t end = StreamSize(stream);
  if (*block == nullptr) {
    const uint32_t found = FindBlock(stream, &start);
    if (found != kOk) return found;
    end -= kFooter;
  }
  *block = nullptr;
  *size = 0;
  uint8_t header[kHeader];
  if (end < start || end - start < kHeader || !ReadAt(stream, start, header, kHeader))
    return kShortRead;
  if (!IsHeader(header)) return kInvalid;
  uint64_t total = kHeader;
  const uint32_t count = Le16(header + 8);
  if (Le16(header + 6) == kVersion && count > 0) {
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t entry[kEntry];
      if (MStreamRead(stream, entry, kEntry) != kEntry) return kShortRead;
      total += kEntry + uint64_t{Le32(entry + 4)};
    }
  }
  // One field of 100 bytes gives 16 + 12 + 100 = 128. Passing this check also makes the cast to 32
  // bits lossless.
  if (total > end - start) return kShortRead;
  HeapBlock bytes(static_cast<uint32_t>(total));
  if (!bytes) return kNoMemory;
  if (!ReadAt(stream, start, bytes.data(), bytes.size())) return kShortRead;
  *size = bytes.size();
  *block = bytes.Release();
  return kOk;
}

PORTRIX_API MUInt32 MeAddedKELMTOStream(MSTREAM_HANDLE stream, const MUInt8* block, MUInt32 size) {
  if (stream == nullptr || block == nullptr || size <= kHeader) return kInvalid;
  // The footer repeats the header, by which the block is found again.
  if (!IsHeader(block) || size > 0x7FFFFFFF - kFooter) return kInvalid;
  const uint32_t old_end = StreamSize(stream);
  uint32_t start = old_end;
  FindBlock(stream, &start);
  // A longer block first gets its room, so that a full disk leaves the old one whole.
  const uint64_t needed = uint64_t{start} + size + kFooter;
  if (needed > 0x7FFFFFFF) return kInvalid;
  if (!portrix::ExtendStream(stream, static_cast<MInt32>(old_end), static_cast<MInt32>(needed)))
    return kShortWrite;
  if (MStreamSeek(stream, MSTREAM_SEEK_BEGIN, static_cast<int32_t>(start)) != 0) return kSeekFailed;
  uint32_t result = WriteAll(stream, block, size);
  if (result != kOk) return result;
  uint8_t footer[kFooter];
  MMemCpy(footer, block, kHeader);
  const uint64_t after = uint64_t{start} + size;
  // Only a replaced block gets here, as an appended one starts at old_end. If the old block spans
  // 1000 to 1200 and the new one has 100 bytes, 80 zeros follow from 1100 and the footer takes
  // 1180 to 1200.
  if (after + kFooter <= old_end) {
    // A shorter block keeps the file's length: zeros, then the footer at the old end.
    uint32_t zeros = static_cast<uint32_t>(old_end - kFooter - after);
    HeapBlock fill(zeros < kZeroBuffer ? zeros : kZeroBuffer);
    if (!fill) return kNoMemory;
    MMemSet(fill.data(), 0, fill.size());
    while (zeros > 0) {
      const uint32_t piece = zeros < fill.size() ? zeros : fill.size();
      result = WriteAll(stream, fill.data(), piece);
      if (result != kOk) return result;
      zeros -= piece;
    }
    // The distance includes the zeros, 200 in that example, so FindBlock still lands on the
    // header.
    PutLe32(footer + kHeader, old_end - start);
  } else {
    PutLe32(footer + kHeader, size + kFooter);
  }
  result = WriteAll(stream, footer, kFooter);
  if (result != kOk) return result;
  return MStreamFlush(stream) == 1 ? kOk : kShortWrite;
}

}  // extern "C"
