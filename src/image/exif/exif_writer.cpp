// The Exif APP1 writer: turns a record into a little-endian Exif APP1 segment, with IFD1 and
// the thumbnail when one is given, and the extern-stream APP2 segments of a blob after it.
//
// One description of every directory drives both passes: the first counts entries and value
// bytes to lay the directories out, the second writes them. Only the table's tags are written.
#include <cstring>
#include <initializer_list>

#include "image/exif/exif_info.h"
#include "portrix/memory.h"

namespace portrix::exif {
namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalid = 2;
constexpr uint32_t kNoMemory = 4;

constexpr uint32_t kTiffStart = 10;  // "II" follows marker, length and "Exif\0\0"
constexpr uint32_t kMaxSegmentLength = 0xFFFF;
constexpr uint32_t kThumbnailIfdBytes = 2 + 9 * 12 + 4;
constexpr uint32_t kThumbnailExtra = kThumbnailIfdBytes + 16 + 20;  // IFD1, two rationals, tail
constexpr uint32_t kPieceBytes = 65518;  // blob bytes per extern-stream APP2
constexpr uint32_t kPieceHeader = 17;
constexpr uint8_t kAsciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

enum : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSRational = 10
};

// When an entry is written.
enum class When : uint8_t {
  kNonZero,
  kDenominator,
  kTextNonEmpty,
  kTextSet,
  kFirstByte,
  kAlways,
  kNotAllZero,
  kSecondNonZero,
  kNonZeroOrPresent,
  kDenominatorOrPresent,
  kHeld,
  kPresent,
  kGps,
  kInterop
};

// How the value is written.
enum class Value : uint8_t {
  kShortField,
  kRationalField,
  kText,
  kDate,
  kBytes4,
  kByte,
  kChar,
  kIso,
  kTwoShorts,
  kMakerNote,
  kCoded,
  kGpsPointer,
  kExifPointer,
  kInteropPointer
};

struct EntrySpec {
  uint32_t tag;       // the record's tag
  uint16_t file_tag;  // the tag number written
  uint16_t type;
  Value value;
  When when;
};

constexpr EntrySpec kIfd0[] = {
    {256, 256, kShort, Value::kShortField, When::kNonZero},
    {257, 257, kShort, Value::kShortField, When::kNonZero},
    {271, 271, kAscii, Value::kText, When::kTextNonEmpty},
    {272, 272, kAscii, Value::kText, When::kTextNonEmpty},
    {274, 274, kShort, Value::kShortField, When::kNonZero},
    {282, 282, kRational, Value::kRationalField, When::kDenominator},
    {283, 283, kRational, Value::kRationalField, When::kDenominator},
    {296, 296, kShort, Value::kShortField, When::kNonZero},
    {305, 305, kAscii, Value::kText, When::kTextNonEmpty},
    {270, 270, kAscii, Value::kText, When::kTextSet},
    {306, 306, kAscii, Value::kDate, When::kFirstByte},
    {531, 531, kShort, Value::kShortField, When::kNonZero},
    {33432, 33432, kAscii, Value::kText, When::kTextSet},
    {kTagExifPointer, 34665, kLong, Value::kExifPointer, When::kAlways},
    {kTagGpsPointer, 34853, kLong, Value::kGpsPointer, When::kGps},
};

constexpr EntrySpec kExifIfd[] = {
    {33434, 33434, kRational, Value::kRationalField, When::kDenominator},
    {33437, 33437, kRational, Value::kRationalField, When::kDenominator},
    {34855, 34855, kShort, Value::kIso, When::kHeld},
    {36864, 36864, kUndefined, Value::kBytes4, When::kNotAllZero},
    {36867, 36867, kAscii, Value::kDate, When::kFirstByte},
    {36868, 36868, kAscii, Value::kDate, When::kFirstByte},
    {37121, 37121, kUndefined, Value::kBytes4, When::kAlways},
    {37122, 37122, kRational, Value::kRationalField, When::kDenominator},
    {37377, 37377, kSRational, Value::kRationalField, When::kDenominator},
    {37378, 37378, kRational, Value::kRationalField, When::kDenominator},
    {37379, 37379, kSRational, Value::kRationalField, When::kDenominator},
    {37380, 37380, kSRational, Value::kRationalField, When::kDenominator},
    {37381, 37381, kRational, Value::kRationalField, When::kDenominator},
    {37382, 37382, kRational, Value::kRationalField, When::kDenominator},
    {41492, 41492, kShort, Value::kTwoShorts, When::kSecondNonZero},
    {41483, 41483, kRational, Value::kRationalField, When::kDenominator},
    {37383, 37383, kShort, Value::kShortField, When::kNonZero},
    {37384, 37384, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41728, 41728, kUndefined, Value::kByte, When::kNonZero},
    {41729, 41729, kUndefined, Value::kByte, When::kNonZero},
    {37385, 37385, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41493, 41493, kRational, Value::kRationalField, When::kDenominator},
    {37386, 37386, kRational, Value::kRationalField, When::kDenominator},
    {37500, 37500, kUndefined, Value::kMakerNote, When::kHeld},
    {37510, 37510, kUndefined, Value::kCoded, When::kHeld},
    {40960, 40960, kUndefined, Value::kBytes4, When::kNotAllZero},
    {34850, 34850, kShort, Value::kShortField, When::kNonZero},
    {40961, 40961, kShort, Value::kShortField, When::kNonZero},
    {41495, 41495, kShort, Value::kShortField, When::kNonZero},
    {40962, 40962, kShort, Value::kShortField, When::kNonZero},
    {40963, 40963, kShort, Value::kShortField, When::kNonZero},
    {41987, 41987, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41988, 41988, kRational, Value::kRationalField, When::kDenominatorOrPresent},
    {41992, 41992, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41993, 41993, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41994, 41994, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41990, 41990, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41986, 41986, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41985, 41985, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41989, 41989, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {41991, 41991, kShort, Value::kShortField, When::kNonZeroOrPresent},
    {kTagInteropPointer, 40965, kLong, Value::kInteropPointer, When::kInterop},
};

constexpr EntrySpec kInteropIfd[] = {
    {kTagInteropIndex, 1, kAscii, Value::kText, When::kTextNonEmpty},
    {kTagInteropVersion, 2, kUndefined, Value::kBytes4, When::kAlways},
};

constexpr EntrySpec kGpsIfd[] = {
    {0, 0, kByte, Value::kBytes4, When::kPresent},
    {1, 1, kAscii, Value::kChar, When::kPresent},
    {2, 2, kRational, Value::kRationalField, When::kPresent},
    {3, 3, kAscii, Value::kChar, When::kPresent},
    {4, 4, kRational, Value::kRationalField, When::kPresent},
    {5, 5, kByte, Value::kByte, When::kPresent},
    {6, 6, kRational, Value::kRationalField, When::kPresent},
    {28, 28, kUndefined, Value::kCoded, When::kHeld},
};

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

class Builder {
 public:
  explicit Builder(const MEXIF_INFO* info) : info_(info) {}

  // Offsets of the Exif, Interoperability and GPS directories, known before the write pass.
  uint32_t exif_ifd = 0, interop_ifd = 0, gps_ifd = 0;

  bool Deleted(uint32_t tag) const {
    const int row = FindRow(tag);
    return row >= 0 && info_->delete_flag[row] != 0;
  }
  bool Present(uint32_t tag) const { return info_->count[FindRow(tag)] != 0 && !Deleted(tag); }
  const uint8_t* Field(uint32_t tag) const { return info_->fixed[FindRow(tag)]; }
  const char* TextOf(uint32_t tag) const {
    return reinterpret_cast<const char*>(info_->owned[FindRow(tag)]);
  }
  uint32_t TextLength(uint32_t tag) const {
    const char* text = TextOf(tag);
    return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
  }

  // GPS positions and Interoperability data left after the delete flags.
  bool WritesGps() const {
    for (uint32_t tag = 0; tag <= 6; ++tag) {
      if (Present(tag)) return true;
    }
    return false;
  }
  bool WritesInterop() const {
    return (TextLength(kTagInteropIndex) > 0 && !Deleted(kTagInteropIndex)) ||
           info_->count[FindRow(kTagInteropPointer)] != 0;
  }

  bool Wanted(const EntrySpec& e) const {
    if (e.when == When::kAlways) return true;
    if (e.when == When::kGps) return WritesGps();
    if (e.when == When::kInterop) return WritesInterop();
    if (Deleted(e.tag)) return false;  // every optional tag honours its delete flag
    const uint8_t* f = Field(e.tag);
    uint32_t word = 0;
    std::memcpy(&word, f, 4);
    const int row = FindRow(e.tag);
    const uint32_t size = FixedSize(kTagTable[row].form);
    uint32_t low = 0;
    std::memcpy(&low, f, size < 4 ? size : 4);
    const bool present = info_->count[row] != 0;
    switch (e.when) {
      case When::kNonZero:
        return low != 0;
      case When::kDenominator:
        return Word(f + 4) != 0;
      case When::kTextNonEmpty:
        return TextLength(e.tag) > 0;
      case When::kTextSet:
        return TextOf(e.tag) != nullptr;
      case When::kFirstByte:
        return f[0] != 0;
      case When::kNotAllZero:
        return word != 0;
      case When::kSecondNonZero:
        return (f[2] | f[3]) != 0;
      case When::kNonZeroOrPresent:
        return low != 0 || present;
      case When::kDenominatorOrPresent:
        return Word(f + 4) != 0 || present;
      case When::kHeld:
        return info_->owned[row] != nullptr && info_->count[row] != 0;
      case When::kPresent:
        return present;
      default:
        return false;
    }
  }

  static uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  // Bytes the entry puts into the value area.
  uint32_t ValueBytes(const EntrySpec& e) const {
    switch (e.value) {
      case Value::kRationalField:
        return FixedSize(kTagTable[FindRow(e.tag)].form);
      case Value::kText:
        return TextLength(e.tag) + 1 > 4 ? TextLength(e.tag) + 1 : 0;
      case Value::kDate:
        return 20;
      case Value::kIso: {
        const uint32_t n = info_->count[FindRow(e.tag)];
        return n > 2 ? 2 * n : 0;
      }
      case Value::kMakerNote: {
        const uint32_t n = info_->owned_size[FindRow(e.tag)];
        return n > 4 ? n + 8 : 0;  // a short note sits in the entry, where readers look
      }
      case Value::kCoded:
        return TextLength(e.tag) + 8;
      default:
        return 0;
    }
  }

  // Counts the entries and value bytes of a directory.
  template <size_t N>
  void Measure(const EntrySpec (&specs)[N], uint32_t* entries, uint32_t* values) const {
    *entries = 0;
    *values = 0;
    for (const EntrySpec& e : specs) {
      if (!Wanted(e)) continue;
      ++*entries;
      *values += ValueBytes(e);
    }
  }

  // Writes a directory at TIFF offset ifd; tiff is the TIFF structure's first byte.
  template <size_t N>
  void Write(const EntrySpec (&specs)[N], uint8_t* tiff, uint32_t ifd, uint32_t next) const {
    uint32_t entries = 0, values = 0;
    Measure(specs, &entries, &values);
    PutU16(tiff + ifd, entries);
    uint8_t* entry = tiff + ifd + 2;
    PutU32(entry + 12 * entries, next);
    uint32_t value_at = ifd + 2 + 12 * entries + 4;
    for (const EntrySpec& e : specs) {
      if (!Wanted(e)) continue;
      WriteEntry(e, tiff, entry, &value_at);
      entry += 12;
    }
  }

 private:
  void WriteEntry(const EntrySpec& e, uint8_t* tiff, uint8_t* entry, uint32_t* value_at) const {
    const uint8_t* f = Field(e.tag);
    const int row = FindRow(e.tag);
    uint32_t count = 1;
    uint8_t* inline_value = entry + 8;
    auto place = [&](const void* bytes, uint32_t size) {
      if (size <= 4) {
        std::memcpy(inline_value, bytes, size);
      } else {
        PutU32(inline_value, *value_at);
        std::memcpy(tiff + *value_at, bytes, size);
        *value_at += size;
      }
    };
    switch (e.value) {
      case Value::kShortField: {
        uint32_t v = 0;
        std::memcpy(&v, f, FixedSize(kTagTable[row].form) < 4 ? 2 : 4);
        PutU16(inline_value, v);
        break;
      }
      case Value::kRationalField: {
        const uint32_t size = FixedSize(kTagTable[row].form);
        count = size / 8;
        uint8_t out[24];
        for (uint32_t i = 0; i < size / 4; ++i) PutU32(out + 4 * i, Word(f + 4 * i));
        place(out, size);
        break;
      }
      case Value::kText:
        count = TextLength(e.tag) + 1;
        place(TextOf(e.tag), count);
        break;
      case Value::kDate:
        count = 20;
        place(f, 20);
        break;
      case Value::kBytes4:
        count = 4;
        std::memcpy(inline_value, f, 4);
        break;
      case Value::kByte:
        inline_value[0] = f[0];
        break;
      case Value::kChar:
        count = 2;
        inline_value[0] = f[0];
        break;
      case Value::kIso: {
        count = info_->count[row];
        const auto* values = reinterpret_cast<const uint16_t*>(info_->owned[row]);
        uint8_t* out = count <= 2 ? inline_value : tiff + *value_at;
        if (count > 2) {
          PutU32(inline_value, *value_at);
          *value_at += 2 * count;
        }
        for (uint32_t i = 0; i < count; ++i) PutU16(out + 2 * i, values[i]);
        break;
      }
      case Value::kTwoShorts: {
        uint16_t pair[2];
        std::memcpy(pair, f, 4);
        count = 2;
        PutU16(inline_value, pair[0]);
        PutU16(inline_value + 2, pair[1]);
        break;
      }
      case Value::kMakerNote:
        count = info_->owned_size[row];
        place(info_->owned[row], count);
        if (count > 4) *value_at += 8;  // zero bytes after the note
        break;
      case Value::kCoded: {
        const uint32_t length = TextLength(e.tag);
        count = length + 8;
        PutU32(inline_value, *value_at);
        std::memcpy(tiff + *value_at, kAsciiCode, 8);
        std::memcpy(tiff + *value_at + 8, TextOf(e.tag), length);
        *value_at += count;
        break;
      }
      case Value::kExifPointer:
        PutU32(inline_value, exif_ifd);
        break;
      case Value::kGpsPointer:
        PutU32(inline_value, gps_ifd);
        break;
      case Value::kInteropPointer:
        PutU32(inline_value, interop_ifd);
        break;
    }
    PutU16(entry, e.file_tag);
    PutU16(entry + 2, e.type);
    PutU32(entry + 4, count);
  }

  const MEXIF_INFO* info_;
};

void WriteThumbnailIfd(const MEXIF_INFO* info, uint8_t* tiff, uint32_t t1, const uint8_t* thumbnail,
                       uint32_t size) {
  struct {
    uint16_t tag, type;
    uint32_t value;
  } const entries[9] = {
      {256, kLong, info->thumbnail_width},
      {257, kLong, info->thumbnail_height},
      {259, kShort, 6},  // JPEG compression
      {274, kShort, info->thumbnail_orientation},
      {282, kRational, t1 + kThumbnailIfdBytes},
      {283, kRational, t1 + kThumbnailIfdBytes + 8},
      {296, kShort, 2},  // inches
      {513, kLong, t1 + kThumbnailIfdBytes + 16},
      {514, kLong, size},
  };
  PutU16(tiff + t1, 9);
  for (int i = 0; i < 9; ++i) {
    uint8_t* e = tiff + t1 + 2 + 12 * i;
    PutU16(e, entries[i].tag);
    PutU16(e + 2, entries[i].type);
    PutU32(e + 4, 1);
    if (entries[i].type == kShort)
      PutU16(e + 8, entries[i].value);
    else
      PutU32(e + 8, entries[i].value);
  }
  for (uint32_t at : {t1 + kThumbnailIfdBytes, t1 + kThumbnailIfdBytes + 8}) {
    PutU32(tiff + at, 72);
    PutU32(tiff + at + 4, 1);
  }
  if (thumbnail != nullptr) std::memcpy(tiff + t1 + kThumbnailIfdBytes + 16, thumbnail, size);
}

}  // namespace

uint32_t MakeExifSegment(const MEXIF_INFO* info, bool with_thumbnail, const uint8_t* thumbnail,
                         uint32_t thumbnail_size, const uint8_t* blob, uint32_t blob_size,
                         uint8_t** out, uint32_t* out_size) {
  if (out == nullptr || out_size == nullptr) return kInvalid;
  *out = nullptr;
  *out_size = 0;
  if (info == nullptr || info->kind != MEXIF_KIND_FULL) return kInvalid;
  Builder b(info);
  uint32_t n0, v0, ne, ve, ng, vg;
  b.Measure(kIfd0, &n0, &v0);
  b.Measure(kExifIfd, &ne, &ve);
  b.Measure(kGpsIfd, &ng, &vg);
  const uint32_t index_length = b.TextLength(kTagInteropIndex);
  const bool has_index = index_length > 0 && !b.Deleted(kTagInteropIndex);
  const uint32_t ni = has_index ? 2 : 1;
  const uint32_t vi = has_index && index_length + 1 > 4 ? index_length + 1 : 0;
  b.exif_ifd = 14 + 12 * n0 + v0;
  b.interop_ifd = b.exif_ifd + 6 + 12 * ne + ve;
  b.gps_ifd = b.interop_ifd + 6 + 12 * ni + vi;
  const uint64_t t1 = uint64_t{b.gps_ifd} + 6 + 12 * ng + vg;
  const uint64_t app1 =
      with_thumbnail ? t1 + kTiffStart + kThumbnailExtra + thumbnail_size : t1 + kTiffStart;
  // The segment's length field is 16 bits wide.
  if (app1 - 2 > kMaxSegmentLength) return kInvalid;
  const uint64_t pieces = (uint64_t{blob_size} + kPieceBytes - 1) / kPieceBytes;
  const uint64_t total = app1 + blob_size + kPieceHeader * pieces;
  if (total > 0x7FFFFFFF) return kInvalid;
  auto* buffer = static_cast<uint8_t*>(MMemAlloc(nullptr, static_cast<uint32_t>(total)));
  if (buffer == nullptr) return kNoMemory;
  MMemSet(buffer, 0, static_cast<uint32_t>(total));
  const uint8_t head[18] = {0xFF,
                            0xE1,
                            uint8_t((app1 - 2) >> 8),
                            uint8_t(app1 - 2),
                            'E',
                            'x',
                            'i',
                            'f',
                            0,
                            0,
                            'I',
                            'I',
                            42,
                            0,
                            8,
                            0,
                            0,
                            0};
  std::memcpy(buffer, head, sizeof(head));
  uint8_t* tiff = buffer + kTiffStart;
  b.Write(kIfd0, tiff, 8, with_thumbnail ? static_cast<uint32_t>(t1) : 0);
  b.Write(kExifIfd, tiff, b.exif_ifd, 0);
  if (b.WritesInterop()) b.Write(kInteropIfd, tiff, b.interop_ifd, 0);
  if (b.WritesGps()) b.Write(kGpsIfd, tiff, b.gps_ifd, 0);
  if (with_thumbnail)
    WriteThumbnailIfd(info, tiff, static_cast<uint32_t>(t1), thumbnail, thumbnail_size);
  uint8_t* piece = buffer + app1;
  for (uint32_t i = 0; i < pieces; ++i) {
    const uint32_t bytes = i + 1 < pieces ? kPieceBytes : blob_size - i * kPieceBytes;
    const uint8_t header[kPieceHeader] = {0xFF,
                                          0xE2,
                                          uint8_t((bytes + 15) >> 8),
                                          uint8_t(bytes + 15),
                                          'F',
                                          'P',
                                          'X',
                                          'R',
                                          0,
                                          0,
                                          2,
                                          uint8_t(i),
                                          uint8_t(i >> 8)};
    std::memcpy(piece, header, kPieceHeader);
    std::memcpy(piece + kPieceHeader, blob + uint64_t{i} * kPieceBytes, bytes);
    piece += kPieceHeader + bytes;
  }
  *out = buffer;
  *out_size = static_cast<uint32_t>(total);
  return kOk;
}

}  // namespace portrix::exif

using portrix::exif::MakeExifSegment;

extern "C" {

PORTRIX_API MUInt32 MeMakeExifData(MEXIF_INFO* info, MUInt32 with_thumbnail, MUInt8** out,
                                   MUInt32* size) {
  // The thumbnail area asked for without bytes stays zero.
  static constexpr uint32_t kBlankThumbnail = 10;
  return MakeExifSegment(info, with_thumbnail != 0, nullptr, with_thumbnail ? kBlankThumbnail : 0,
                         nullptr, 0, out, size);
}

PORTRIX_API MUInt32 MeMakeExifDataEx(MEXIF_INFO* info, const MUInt8* thumbnail,
                                     MUInt32 thumbnail_size, MUInt8** out, MUInt32* size) {
  return MakeExifSegment(info, thumbnail != nullptr, thumbnail,
                         thumbnail != nullptr ? thumbnail_size : 0, nullptr, 0, out, size);
}

PORTRIX_API MUInt32 MeMakeExifDataWithExternStream(MEXIF_INFO* info, const MUInt8* thumbnail,
                                                   MUInt32 thumbnail_size, const MUInt8* blob,
                                                   MInt32 blob_size, MUInt8** out, MUInt32* size) {
  const bool has_blob = blob != nullptr && blob_size >= 1;
  return MakeExifSegment(info, thumbnail != nullptr, thumbnail,
                         thumbnail != nullptr ? thumbnail_size : 0, has_blob ? blob : nullptr,
                         has_blob ? static_cast<uint32_t>(blob_size) : 0, out, size);
}

PORTRIX_API void MeFreeExifData(MUInt8* buffer) { MMemFree(nullptr, buffer); }

}  // extern "C"
