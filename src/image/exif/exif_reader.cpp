// The Exif APP1 reader: finds the Exif segment of a JPEG stream, reads its TIFF payload in one
// piece and walks IFD0, the Exif, Interoperability and GPS directories and IFD1 into a record.
#include <cstring>

#include "image/exif/byte_reader.h"
#include "image/exif/exif_codes.h"
#include "image/exif/exif_info.h"
#include "image/exif/jpeg_segments.h"
#include "portrix/memory.h"

namespace portrix::exif {
namespace {

constexpr uint32_t kNotUsable = MEXIF_NOT_EXIF;
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kCodeBytes = 8;  // character code in front of a coded text

// Bytes per count of the TIFF types the reader takes; 0 for the others.
constexpr uint32_t TypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 7:
      return 1;
    case 3:
      return 2;
    case 4:
    case 9:
      return 4;
    case 5:
    case 10:
      return 8;
    default:
      return 0;
  }
}

// One directory entry with its value located and checked against the payload.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t field_offset;  // the entry's 4-byte value field
  uint64_t value_offset;  // where the value lies
  uint64_t value_size;
  bool value_inside;
};

// Tags of the Exif IFD that some writers store byte-swapped.
uint16_t Unswap(uint16_t tag) {
  switch (tag) {
    case 0x00A0:
      return 40960;
    case 0x01A0:
      return 40961;
    case 0x02A0:
      return 40962;
    case 0x03A0:
      return 40963;
    default:
      return tag;
  }
}

class DirectoryReader {
 public:
  DirectoryReader(const ByteReader& bytes, MEXIF_INFO* info) : bytes_(bytes), info_(info) {}

  // Walks the directory at offset; false when a copy ran out of memory. Stores the offset of
  // the next directory in *next when asked.
  bool Walk(uint32_t offset, Directory directory, uint32_t* next) {
    uint16_t entries = 0;
    if (!bytes_.U16(offset, &entries)) return true;
    const uint64_t first = uint64_t{offset} + 2;
    for (uint32_t i = 0; i < entries; ++i) {
      Entry entry{};
      if (!ReadEntry(first + uint64_t{i} * kEntryBytes, &entry)) return true;  // walk ends here
      if (TypeSize(entry.type) == 0) continue;
      if (!Store(entry, directory)) return false;
    }
    if (next != nullptr) {
      uint32_t value = 0;
      *next = bytes_.U32(first + uint64_t{entries} * kEntryBytes, &value) ? value : 0;
    }
    return true;
  }

 private:
  bool ReadEntry(uint64_t offset, Entry* entry) {
    if (!bytes_.Contains(offset, kEntryBytes)) return false;
    bytes_.U16(offset, &entry->tag);
    bytes_.U16(offset + 2, &entry->type);
    bytes_.U32(offset + 4, &entry->count);
    entry->field_offset = static_cast<uint32_t>(offset + 8);
    entry->value_size = uint64_t{entry->count} * TypeSize(entry->type);
    if (entry->value_size <= 4) {
      entry->value_offset = entry->field_offset;
    } else {
      uint32_t at = 0;
      bytes_.U32(entry->field_offset, &at);
      entry->value_offset = at;
    }
    // A value may end exactly at the payload's end.
    entry->value_inside = bytes_.Contains(entry->value_offset, entry->value_size);
    return true;
  }

  // The index-th number of the value, decoded by the entry's type.
  bool Number(const Entry& entry, uint32_t index, uint32_t* out) const {
    if (index >= entry.count || !entry.value_inside) return false;
    const uint64_t at = entry.value_offset + uint64_t{index} * TypeSize(entry.type);
    switch (entry.type) {
      case 1:
      case 2:
      case 7:
        *out = *bytes_.At(at, 1);
        return true;
      case 3: {
        uint16_t value = 0;
        bytes_.U16(at, &value);
        *out = value;
        return true;
      }
      case 4:
      case 9:
        return bytes_.U32(at, out);
      default:
        return false;  // rationals are not numbers
    }
  }

  void MarkPresent(int row, uint64_t units) {
    info_->count[row] = static_cast<uint16_t>(units == 0 ? 1 : (units > 0xFFFF ? 0xFFFF : units));
  }

  bool Store(const Entry& entry, Directory directory) {
    const int row = RowOf(entry.tag, directory);
    if (row < 0) return true;
    const Form form = kTagTable[row].form;
    uint8_t* field = info_->fixed[row];
    switch (form) {
      case Form::kU16:
      case Form::kU32:
      case Form::kOffset:
      case Form::kGpsPointer: {
        uint32_t value = 0;
        if (!Number(entry, 0, &value)) return true;
        if (form == Form::kU16) {
          const uint16_t narrow = static_cast<uint16_t>(value);
          std::memcpy(field, &narrow, 2);
        } else {
          if (entry.tag == 37383) value &= 0xFFFF;  // MeteringMode keeps its low 16 bits
          std::memcpy(field, &value, 4);
        }
        info_->count[row] = 1;
        return true;
      }
      case Form::kU8:
        if (entry.count == 0) return true;
        field[0] = *bytes_.At(entry.field_offset, 1);
        info_->count[row] = 1;
        return true;
      case Form::kBytes4: {
        // A version some writers store as a text of five bytes lies at the offset.
        const uint8_t* value = entry.value_size > 4 && entry.value_inside
                                   ? bytes_.At(entry.value_offset, 4)
                                   : bytes_.At(entry.field_offset, 4);
        std::memcpy(field, value, 4);
        info_->count[row] = 1;
        return true;
      }
      case Form::kTwoU16: {
        uint16_t pair[2];
        bytes_.U16(entry.field_offset, &pair[0]);
        bytes_.U16(entry.field_offset + 2, &pair[1]);
        std::memcpy(field, pair, 4);
        info_->count[row] = 1;
        return true;
      }
      case Form::kRational:
      case Form::kRational3: {
        const uint32_t bytes = FixedSize(form);
        if (!entry.value_inside || entry.value_size < bytes) return true;
        uint32_t halves[6];
        for (uint32_t i = 0; i < bytes / 4; ++i) bytes_.U32(entry.value_offset + 4 * i, &halves[i]);
        std::memcpy(field, halves, bytes);
        info_->count[row] = 1;
        return true;
      }
      case Form::kDateTime:
        // Some cameras leave out the NUL and count 19.
        if (entry.count == 20 || (entry.count == 19 && entry.type == 2)) {
          if (!entry.value_inside) return true;
          if (entry.count == 19 && *bytes_.At(entry.value_offset + 18, 1) == 0) {
            info_->count[row] = 1;  // a short text, not a date without its NUL
            return true;
          }
          std::memcpy(field, bytes_.At(entry.value_offset, entry.count), entry.count);
          field[19] = 0;
        } else {
          std::memset(field, 0, 20);
        }
        info_->count[row] = 1;
        return true;
      case Form::kText:
        return entry.tag == 1 ? StoreInteropIndex(entry, row) : StoreText(entry, row);
      case Form::kCodedText:
        return StoreCodedText(entry, row);
      case Form::kIsoValues:
        return StoreIsoValues(entry, row);
      case Form::kMakerNote: {
        if (entry.count == 0 || !entry.value_inside) return true;
        const auto size = static_cast<uint32_t>(entry.value_size);
        if (!ReplaceOwned(info_, row, bytes_.At(entry.value_offset, size), size, size))
          return false;
        info_->maker_note_offset = static_cast<uint32_t>(entry.value_offset);
        MarkPresent(row, size);
        return true;
      }
    }
    return true;
  }

  bool StoreText(const Entry& entry, int row) {
    // An empty text stays an empty text: absent to the getter, written back as it was.
    if (entry.value_size == 0) return entry.tag == 1 || ReplaceOwned(info_, row, nullptr, 0, 0);
    if (!entry.value_inside) return true;
    const auto size = static_cast<uint32_t>(entry.value_size);
    const uint32_t tag = kTagTable[row].tag;
    const uint32_t room = (tag == kTagMake || tag == kTagModel) && size < 4 ? 4 : size;
    if (!ReplaceOwned(info_, row, bytes_.At(entry.value_offset, size), size, room)) return false;
    MarkPresent(row, size);
    return true;
  }

  bool StoreCodedText(const Entry& entry, int row) {
    if (!entry.value_inside || entry.value_size == 0) return true;
    MarkPresent(row, entry.value_size);
    if (entry.value_size < kCodeBytes) return true;
    const uint8_t* value = bytes_.At(entry.value_offset, entry.value_size);
    char code[kCodeBytes + 1] = {};
    std::memcpy(code, value, kCodeBytes);
    if (IsUnicodeCode(code)) return true;  // Unicode texts are not kept
    const auto size = static_cast<uint32_t>(entry.value_size - kCodeBytes);
    return ReplaceOwned(info_, row, value + kCodeBytes, size, size);
  }

  bool StoreInteropIndex(const Entry& entry, int row) {
    if (!entry.value_inside || entry.value_size == 0) return true;
    if (entry.value_size > 4 && entry.value_size < kCodeBytes) return true;
    const uint64_t skip = entry.value_size <= 4 ? 0 : kCodeBytes;
    const auto size = static_cast<uint32_t>(entry.value_size - skip);
    if (!ReplaceOwned(info_, row, bytes_.At(entry.value_offset + skip, size), size, size))
      return false;
    MarkPresent(row, entry.value_size);
    return true;
  }

  bool StoreIsoValues(const Entry& entry, int row) {
    // An entry without values is passed over; the rest of the directory still counts.
    if (entry.count == 0 || !entry.value_inside || entry.count > 0xFFFF) return true;
    auto* block = static_cast<uint16_t*>(MMemAlloc(nullptr, 2 * entry.count + 1));
    if (block == nullptr) return false;
    for (uint32_t i = 0; i < entry.count; ++i) {
      uint32_t value = 0;
      Number(entry, i, &value);
      block[i] = static_cast<uint16_t>(value);
    }
    FreeOwned(info_, row);
    info_->owned[row] = reinterpret_cast<uint8_t*>(block);
    info_->owned_size[row] = 2 * entry.count;
    info_->count[row] = static_cast<uint16_t>(entry.count);
    return true;
  }

  static bool IsUnicodeCode(const char* code) {
    constexpr char kUnicode[] = "unicode";
    for (int i = 0; i < 8; ++i) {
      char c = code[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kUnicode[i]) return false;
      if (c == 0) return true;
    }
    return false;
  }

  static int RowOf(uint16_t tag, Directory directory) {
    switch (directory) {
      case Directory::kIfd0:
      case Directory::kExif: {
        const uint16_t known = Unswap(tag);
        if (known == kTagOecf || known == kTagRelatedSoundFile ||
            known == kTagSpatialFrequencyResponse)
          return -1;
        const int row = FindRow(known);
        if (row < 0) return -1;
        const Directory home = kTagTable[row].directory;
        return home == Directory::kIfd0 || home == Directory::kExif ? row : -1;
      }
      case Directory::kGps: {
        if (tag > 6 && tag != kTagGpsAreaInformation) return -1;
        const int row = FindRow(tag);
        return row >= 0 && kTagTable[row].directory == Directory::kGps ? row : -1;
      }
      case Directory::kInterop:
        if (tag == 1) return FindRow(kTagInteropIndex);
        if (tag == 2) return FindRow(kTagInteropVersion);
        return -1;
      case Directory::kIfd1:
        return -1;  // ReadThumbnailDirectory takes IFD1
    }
    return -1;
  }

  const ByteReader& bytes_;
  MEXIF_INFO* info_;
};

// IFD1's tags: the thumbnail's place and length, and its own size, orientation and resolution.
void ReadThumbnailDirectory(const ByteReader& bytes, uint32_t offset, MEXIF_INFO* info) {
  uint16_t entries = 0;
  if (!bytes.U16(offset, &entries)) return;
  info->thumbnail_tags |= kThumbnailDirectoryRead;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t at = uint64_t{offset} + 2 + uint64_t{i} * kEntryBytes;
    uint16_t tag = 0, type = 0;
    if (!bytes.Contains(at, kEntryBytes)) return;
    bytes.U16(at, &tag);
    bytes.U16(at + 2, &type);
    if (type == 5 && (tag == 282 || tag == 283)) {
      uint32_t where = 0;
      uint32_t* half = info->thumbnail_resolution + (tag == 282 ? 0 : 2);
      if (!bytes.U32(at + 8, &where) || !bytes.Contains(where, 8)) continue;
      bytes.U32(where, &half[0]);
      bytes.U32(uint64_t{where} + 4, &half[1]);
      info->thumbnail_tags |= tag == 282 ? kThumbnailXResolutionTag : kThumbnailYResolutionTag;
      continue;
    }
    uint32_t value = 0;
    if (type == 3) {
      uint16_t narrow = 0;
      bytes.U16(at + 8, &narrow);
      value = narrow;
    } else if (type == 4) {
      bytes.U32(at + 8, &value);
    } else {
      continue;
    }
    switch (tag) {
      case 256:
        info->thumbnail_width = value;
        info->thumbnail_tags |= kThumbnailWidthTag;
        break;
      case 257:
        info->thumbnail_height = value;
        info->thumbnail_tags |= kThumbnailHeightTag;
        break;
      case 259:
        info->thumbnail_compression = static_cast<uint16_t>(value);
        info->thumbnail_tags |= kThumbnailCompressionTag;
        break;
      case 274:
        info->thumbnail_orientation = static_cast<uint16_t>(value);
        info->thumbnail_tags |= kThumbnailOrientationTag;
        break;
      case 296:
        info->thumbnail_unit = static_cast<uint16_t>(value);
        info->thumbnail_tags |= kThumbnailUnitTag;
        break;
      case kTagThumbnailOffset:
      case kTagThumbnailLength: {
        const int row = FindRow(tag);
        std::memcpy(info->fixed[row], &value, 4);
        info->count[row] = 1;
        break;
      }
      default:
        break;
    }
  }
}

uint32_t Pointer(const MEXIF_INFO* info, uint32_t tag, uint32_t* offset) {
  const int row = FindRow(tag);
  if (info->count[row] == 0) return 0;
  std::memcpy(offset, info->fixed[row], 4);
  return 1;
}

uint32_t WalkTiff(const uint8_t* payload, uint32_t size, MEXIF_INFO* info) {
  if (size < 8) return kNotUsable;
  const bool big_endian = !(payload[0] == 'I' && payload[1] == 'I');
  const ByteReader bytes(payload, size, big_endian);
  DirectoryReader reader(bytes, info);
  uint32_t ifd0 = 0;
  bytes.U32(4, &ifd0);
  uint32_t ifd1 = 0;
  // A copy that runs out of memory is reported as such, not as a photo without Exif data.
  if (!reader.Walk(ifd0, Directory::kIfd0, &ifd1)) return kNoMemory;
  uint32_t offset = 0;
  if (Pointer(info, kTagExifPointer, &offset)) {
    if (!reader.Walk(offset, Directory::kExif, nullptr)) return kNoMemory;
    if (Pointer(info, kTagInteropPointer, &offset) &&
        !reader.Walk(offset, Directory::kInterop, nullptr))
      return kNoMemory;
  }
  if (Pointer(info, kTagGpsPointer, &offset) && !reader.Walk(offset, Directory::kGps, nullptr))
    return kNoMemory;
  if (ifd1 != 0) ReadThumbnailDirectory(bytes, ifd1, info);
  return kOk;
}

// Finds the Exif APP1 and leaves the stream at its payload; *size is the payload's size.
uint32_t SeekExifPayload(MSTREAM_HANDLE stream, uint32_t* size) {
  SegmentWalker walker(stream);
  uint32_t result = walker.Start();
  if (result != kOk) return result;
  for (;;) {
    Segment segment;
    result = walker.Next(&segment);
    if (result != kOk) return result;
    const uint8_t marker = segment.marker;
    // Exif data must come before the quantisation tables.
    if (marker == kMarkerDqt || marker == kMarkerSos || marker == kMarkerEoi) return kNotUsable;
    // An APP1 too short to hold the identifier and a TIFF header is not the Exif one: it is
    // passed over, as the writer passes over it, so that both find the same segment.
    if (marker == kMarkerApp1 && segment.length >= sizeof(kExifIdentifier) + 2) {
      uint8_t identifier[6];
      if (MStreamRead(stream, identifier, 6) != 6) return kShortRead;
      if (std::memcmp(identifier, kExifIdentifier, 6) == 0) {
        *size = segment.length - 6;
        return kOk;
      }
      // Another APP1 (XMP, say) in front of the Exif one is passed over.
      result = walker.Skip(segment, 6);
    } else {
      result = walker.Skip(segment, 0);
    }
    if (result != kOk) return result;
  }
}

}  // namespace
}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" PORTRIX_API MUInt32 MeGetExifInfo(MSTREAM_HANDLE stream, MEXIF_INFO** out,
                                             MUInt32 kind) {
  if (out == nullptr) return 2;
  *out = nullptr;
  if (stream == nullptr) return 2;
  // Only what the photo holds: none of a new record's defaults.
  MEXIF_INFO* info = NewFullRecord(false);
  if (info == nullptr) return kNoMemory;
  uint32_t size = 0;
  uint32_t result = SeekExifPayload(stream, &size);
  if (result == kOk && kind != MEXIF_KIND_FULL) result = kNotUsable;
  if (result == kOk) {
    auto* payload = static_cast<uint8_t*>(MMemAlloc(nullptr, size));
    if (payload == nullptr) {
      result = kNoMemory;
    } else if (static_cast<uint32_t>(MStreamRead(stream, payload, size)) != size) {
      result = kNotUsable;
    } else {
      result = WalkTiff(payload, size, info);
    }
    MMemFree(nullptr, payload);
  }
  if (result != kOk) {
    MeFreeExifInfo(info);
    return result;
  }
  *out = info;
  return kOk;
}
