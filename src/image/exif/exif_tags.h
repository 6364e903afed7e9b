// The tag table that drives the Exif record, its field calls and the APP1 reader: one row per
// supported tag, in the record's field order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace portrix::exif {

enum class Directory : uint8_t { kIfd0, kExif, kGps, kInterop, kIfd1 };

// How a field is held in the record.
enum class Form : uint8_t {
  kU8,          // one byte
  kU16,         // host-order u16
  kU32,         // host-order u32
  kRational,    // numerator, denominator (u32 each)
  kRational3,   // three rationals
  kDateTime,    // 20 bytes, "YYYY:MM:DD HH:MM:SS" and a NUL
  kBytes4,      // four raw bytes
  kTwoU16,      // two host-order u16
  kText,        // owned NUL-terminated text
  kCodedText,   // owned text, stored in the file behind an 8-byte character code
  kIsoValues,   // owned block of u16 values
  kMakerNote,   // owned block of bytes
  kOffset,      // an offset read from the file, get only
  kGpsPointer,  // read from the file, neither get nor set
};

struct TagRow {
  uint32_t tag;
  Directory directory;
  Form form;
};

inline constexpr TagRow kTagTable[] = {
    {256, Directory::kIfd0, Form::kU16},
    {257, Directory::kIfd0, Form::kU16},
    {271, Directory::kIfd0, Form::kText},
    {272, Directory::kIfd0, Form::kText},
    {36867, Directory::kExif, Form::kDateTime},
    {36868, Directory::kExif, Form::kDateTime},
    {36864, Directory::kExif, Form::kBytes4},
    {282, Directory::kIfd0, Form::kRational},
    {283, Directory::kIfd0, Form::kRational},
    {296, Directory::kIfd0, Form::kU32},
    {37510, Directory::kExif, Form::kCodedText},
    {40964, Directory::kExif, Form::kText},  // RelatedSoundFile: never read
    {34856, Directory::kExif, Form::kText},  // OECF: never read
    {41484, Directory::kExif, Form::kText},  // SpatialFrequencyResponse: never read
    {41728, Directory::kExif, Form::kU8},
    {41729, Directory::kExif, Form::kU8},
    {37385, Directory::kExif, Form::kU16},
    {34855, Directory::kExif, Form::kIsoValues},
    {41492, Directory::kExif, Form::kTwoU16},
    {37384, Directory::kExif, Form::kU16},
    {34850, Directory::kExif, Form::kU16},
    {40961, Directory::kExif, Form::kU16},
    {41495, Directory::kExif, Form::kU16},
    {37377, Directory::kExif, Form::kRational},
    {33437, Directory::kExif, Form::kRational},
    {37378, Directory::kExif, Form::kRational},
    {37122, Directory::kExif, Form::kRational},
    {33434, Directory::kExif, Form::kRational},
    {37386, Directory::kExif, Form::kRational},
    {37379, Directory::kExif, Form::kRational},
    {37380, Directory::kExif, Form::kRational},
    {37381, Directory::kExif, Form::kRational},
    {37382, Directory::kExif, Form::kRational},
    {37383, Directory::kExif, Form::kU32},
    {41483, Directory::kExif, Form::kRational},
    {41493, Directory::kExif, Form::kRational},
    {306, Directory::kIfd0, Form::kDateTime},
    {305, Directory::kIfd0, Form::kText},
    {274, Directory::kIfd0, Form::kU16},
    {270, Directory::kIfd0, Form::kText},
    {531, Directory::kIfd0, Form::kU16},
    {33432, Directory::kIfd0, Form::kText},
    {37121, Directory::kExif, Form::kBytes4},
    {40960, Directory::kExif, Form::kBytes4},
    {40962, Directory::kExif, Form::kU16},
    {40963, Directory::kExif, Form::kU16},
    {37500, Directory::kExif, Form::kMakerNote},
    {0, Directory::kGps, Form::kBytes4},
    {1, Directory::kGps, Form::kU8},
    {2, Directory::kGps, Form::kRational3},
    {3, Directory::kGps, Form::kU8},
    {4, Directory::kGps, Form::kRational3},
    {5, Directory::kGps, Form::kU8},
    {6, Directory::kGps, Form::kRational},
    {41987, Directory::kExif, Form::kU16},
    {41988, Directory::kExif, Form::kRational},
    {41992, Directory::kExif, Form::kU16},
    {41993, Directory::kExif, Form::kU16},
    {41994, Directory::kExif, Form::kU16},
    {41990, Directory::kExif, Form::kU16},
    {28, Directory::kGps, Form::kCodedText},
    {41986, Directory::kExif, Form::kU16},
    {0xFFFF00F8u, Directory::kInterop, Form::kText},
    {34665, Directory::kIfd0, Form::kOffset},
    {34853, Directory::kIfd0, Form::kGpsPointer},
    {40965, Directory::kExif, Form::kOffset},
    {513, Directory::kIfd1, Form::kOffset},
    {514, Directory::kIfd1, Form::kOffset},
    {41985, Directory::kExif, Form::kU16},
    {41989, Directory::kExif, Form::kU16},
    {41991, Directory::kExif, Form::kU16},
    {0xFFFF00FCu, Directory::kInterop, Form::kBytes4},
};

inline constexpr size_t kTagCount = sizeof(kTagTable) / sizeof(kTagTable[0]);
static_assert(kTagCount == 72);

// Tags with a meaning of their own to the record and the reader.
inline constexpr uint32_t kTagMake = 271;
inline constexpr uint32_t kTagModel = 272;
inline constexpr uint32_t kTagExifPointer = 34665;
inline constexpr uint32_t kTagGpsPointer = 34853;
inline constexpr uint32_t kTagInteropPointer = 40965;
inline constexpr uint32_t kTagThumbnailOffset = 513;
inline constexpr uint32_t kTagThumbnailLength = 514;
inline constexpr uint32_t kTagGpsVersion = 0;
inline constexpr uint32_t kTagGpsAreaInformation = 28;
inline constexpr uint32_t kTagInteropIndex = 0xFFFF00F8u;
inline constexpr uint32_t kTagInteropVersion = 0xFFFF00FCu;
inline constexpr uint32_t kTagRelatedSoundFile = 40964;
inline constexpr uint32_t kTagOecf = 34856;
inline constexpr uint32_t kTagSpatialFrequencyResponse = 41484;

// The row of a tag, or -1 for a tag outside the table.
constexpr int FindRow(uint32_t tag) {
  for (size_t i = 0; i < kTagCount; ++i) {
    if (kTagTable[i].tag == tag) return static_cast<int>(i);
  }
  return -1;
}

// Bytes of a fixed field; 0 for the owned forms.
constexpr uint32_t FixedSize(Form form) {
  switch (form) {
    case Form::kU8:
      return 1;
    case Form::kU16:
      return 2;
    case Form::kU32:
    case Form::kBytes4:
    case Form::kTwoU16:
    case Form::kOffset:
    case Form::kGpsPointer:
      return 4;
    case Form::kRational:
      return 8;
    case Form::kRational3:
      return 24;
    case Form::kDateTime:
      return 20;
    default:
      return 0;
  }
}

constexpr bool IsOwned(Form form) { return FixedSize(form) == 0; }

inline constexpr uint32_t kLargestFixedField = 24;

}  // namespace portrix::exif
