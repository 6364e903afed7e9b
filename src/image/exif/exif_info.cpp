// The Exif record: creation, field reads and writes by tag, presence counts and delete flags.
#include "image/exif/exif_info.h"

#include <cstring>

#include "image/exif/exif_codes.h"
#include "portrix/memory.h"

namespace portrix::exif {
namespace {

// Stores photo metadata in one slot per row of the tag table: small values sit inside the record,
// and texts, ISO values and the maker note in heap blocks it owns. A separate count marks
// presence, so a slot can hold a value and still read as absent. The setter checks the size,
// stores the value and then its count, and may add a version tag; the getter tests the count
// before it looks at the value. Nearly all calls first check that the record is a full one,
// because the small form is far shorter.
constexpr uint32_t kMaxUnits = 0xFFFF;  // presence counts are 16 bits wide

constexpr uint8_t kGpsVersionDefault[4] = {2, 2, 0, 0};

// The count stays as it was. The tag must be in the table, since the row is not checked, and bytes
// must supply as much as the row's form takes.
void SetFixed(MEXIF_INFO* info, uint32_t tag, const void* bytes) {
  const int row = FindRow(tag);
  std::memcpy(info->fixed[row], bytes, FixedSize(kTagTable[row].form));
}

// Both record forms begin with the kind, so it can be read before the layout is known.
bool IsFull(const MEXIF_INFO* info) { return info != nullptr && info->kind == MEXIF_KIND_FULL; }

// Counts up to the first NUL, which may come before owned_size ends.
uint32_t TextLength(const MEXIF_INFO* info, int row) {
  const uint8_t* text = info->owned[row];
  return text == nullptr ? 0
                         : static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(text)));
}

// Latitude, longitude and altitude, each as a reference and a value.
bool IsGpsPositionTag(uint32_t tag) { return tag >= 1 && tag <= 6; }

// GPS and Interoperability fields need their version tag beside them.
void AddCompanionVersion(MEXIF_INFO* info, uint32_t tag, bool with_data) {
  // Clearing the area information must not create a version tag, hence the with_data test.
  const bool gps = IsGpsPositionTag(tag) || (tag == kTagGpsAreaInformation && with_data);
  const int gps_row = FindRow(kTagGpsVersion);
  // A version already present is kept.
  if (gps && info->count[gps_row] == 0) {
    SetFixed(info, kTagGpsVersion, kGpsVersionDefault);
    info->count[gps_row] = 1;
  }
  const int interop_row = FindRow(kTagInteropVersion);
  if (tag == kTagInteropIndex && with_data && info->count[interop_row] == 0) {
    SetFixed(info, kTagInteropVersion, "0100");
    info->count[interop_row] = 1;
  }
}

uint32_t GetOwned(const MEXIF_INFO* info, int row, void* buffer, uint32_t* size) {
  const Form form = kTagTable[row].form;
  if (form == Form::kIsoValues) {
    const uint32_t values = info->count[row];
    if (values > 2) return kInvalid;  // the record reads back at most two values
    const uint32_t bytes = info->owned[row] == nullptr ? 0 : 2 * values;
    // Success with size 0 here means there was nothing to copy, even when a buffer was given.
    if (buffer == nullptr || bytes == 0) {
      *size = bytes;
      return kOk;
    }
    if (*size < bytes) return kInvalid;
    std::memcpy(buffer, info->owned[row], bytes);
    *size = bytes;
    return kOk;
  }
  if (form == Form::kMakerNote) {
    const uint32_t bytes = info->owned_size[row];
    if (buffer == nullptr) {
      *size = bytes;
      return kOk;
    }
    // A maker note needs the exact size, while ISO values and texts accept a larger buffer.
    if (*size != bytes || info->owned[row] == nullptr) return kInvalid;
    std::memcpy(buffer, info->owned[row], bytes);
    return kOk;
  }
  const uint32_t length = TextLength(info, row);
  if (length == 0) {
    *size = 0;
    return kOk;
  }
  // The reported size includes the NUL: "ABC" gives 4.
  if (buffer == nullptr) {
    *size = length + 1;
    return kOk;
  }
  if (*size < length + 1) return kInvalid;
  std::memcpy(buffer, info->owned[row], length + 1);
  *size = length + 1;
  return kOk;
}

uint32_t SetOwned(MEXIF_INFO* info, int row, const uint8_t* data, int32_t size) {
  const Form form = kTagTable[row].form;
  if (form == Form::kMakerNote) {
    // Missing data is an error for a maker note; for the other owned forms it clears the field.
    if (data == nullptr || size <= 0 || static_cast<uint32_t>(size) > kMaxUnits) return kInvalid;
    // A note of other bytes has nothing to do with where the old one lay.
    const bool same = info->owned[row] != nullptr &&
                      info->owned_size[row] == static_cast<uint32_t>(size) &&
                      std::memcmp(info->owned[row], data, info->owned_size[row]) == 0;
    // The comparison has to come first, as this call frees the old note. On failure the old note,
    // its count and its offset all stay.
    if (!ReplaceOwned(info, row, data, static_cast<uint32_t>(size), static_cast<uint32_t>(size)))
      return kNoMemory;
    if (!same) info->maker_note_offset = 0;
    info->count[row] = static_cast<uint16_t>(size);
    return kOk;
  }
  if (data == nullptr || size < 1) {
    FreeOwned(info, row);
    info->count[row] = 0;
    return kOk;
  }
  const uint32_t bytes = static_cast<uint32_t>(size);
  if (form == Form::kIsoValues) {
    // A single byte holds no value; more than 65535 values cannot be counted.
    if (bytes < 2 || bytes / 2 > kMaxUnits) return kInvalid;
    if (!ReplaceOwned(info, row, data, bytes, bytes)) return kNoMemory;
    // An odd trailing byte is stored but not counted: 5 bytes give 2 values.
    info->count[row] = static_cast<uint16_t>(bytes / 2);
    return kOk;
  }
  if (bytes > kMaxUnits) return kInvalid;
  if (!ReplaceOwned(info, row, data, bytes, bytes + 1)) return kNoMemory;
  // The count ends at the first NUL: the four bytes 'A', 'B', 0, 'C' give 2, and a text that
  // starts with NUL gets 0 and so reads as absent.
  info->count[row] = static_cast<uint16_t>(TextLength(info, row));
  return kOk;
}

}  // namespace

MEXIF_INFO* NewFullRecord(bool with_defaults) {
  auto* info = static_cast<MEXIF_INFO*>(MMemAlloc(nullptr, sizeof(MEXIF_INFO)));
  if (info == nullptr) return nullptr;
  // Zeroing makes each owned pointer null and each count 0, which FreeOwned and MeFreeExifInfo
  // rely on.
  MMemSet(info, 0, sizeof(MEXIF_INFO));
  info->kind = MEXIF_KIND_FULL;
  if (!with_defaults) return info;
  // Defaults a writer emits by value, the tags every JPEG photo's Exif data must hold; their
  // presence counts stay 0. The components are Y, Cb, Cr.
  const uint16_t one = 1;
  const uint8_t components[4] = {1, 2, 3, 0};
  // Numerator, then denominator: 72/1.
  const uint32_t resolution[2] = {72, 1};
  const uint32_t inches = 2;
  SetFixed(info, 282, resolution);
  SetFixed(info, 283, resolution);
  SetFixed(info, 296, &inches);
  SetFixed(info, 531, &one);  // centred chroma
  SetFixed(info, 36864, "0210");
  SetFixed(info, 40961, &one);
  SetFixed(info, 37121, components);
  SetFixed(info, 40960, "0100");
  SetFixed(info, 40962, &one);
  SetFixed(info, 40963, &one);
  return info;
}

bool IsThumbnail(const MEXIF_INFO* info, const uint8_t* data, uint32_t size) {
  const int row = FindRow(kTagThumbnailLength);
  uint32_t length = 0;
  // A length whose presence count is 0 is ignored. The length is not compared with size.
  if (info != nullptr && info->count[row] != 0) std::memcpy(&length, info->fixed[row], 4);
  return length != 0 && data != nullptr && size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

// allocation_size must be at least size; the surplus is zero padding, which the reader uses for a
// very short Make or Model.
bool ReplaceOwned(MEXIF_INFO* info, int row, const uint8_t* data, uint32_t size,
                  uint32_t allocation_size) {
  // The extra byte guarantees a NUL after the data: size 2 with allocation 4 takes 5 bytes, the
  // last three zero.
  auto* block = static_cast<uint8_t*>(MMemAlloc(nullptr, allocation_size + 1));
  if (block == nullptr) return false;
  MMemSet(block, 0, allocation_size + 1);
  if (size > 0) MMemCpy(block, data, size);
  // Freed only after the copy, so a failed allocation loses nothing and data may point into the
  // old block.
  FreeOwned(info, row);
  info->owned[row] = block;
  info->owned_size[row] = size;
  return true;
}

// Leaves the presence count alone; the caller has to set it.
void FreeOwned(MEXIF_INFO* info, int row) {
  MMemFree(nullptr, info->owned[row]);
  info->owned[row] = nullptr;
  info->owned_size[row] = 0;
}

}  // namespace portrix::exif

using namespace portrix::exif;

extern "C" {

PORTRIX_API void Label_exif_4_0_42_02162011(void) {}

PORTRIX_API MUInt32 MeCreateExifInfo(MEXIF_INFO** out, MUInt32 kind) {
  if (out == nullptr) return kInvalid;
  *out = nullptr;
  if (kind == MEXIF_KIND_FULL) {
    *out = NewFullRecord();
    return *out == nullptr ? kNoMemory : kOk;
  }
  // An unknown kind returns the same code as a failed allocation.
  if (kind != MEXIF_KIND_SMALL) return kNoMemory;
  // This block holds just seven words, so nothing but the kind may be read through the returned
  // pointer until the kind is known.
  auto* small = static_cast<SmallInfo*>(MMemAlloc(nullptr, sizeof(SmallInfo)));
  if (small == nullptr) return kNoMemory;
  *small = SmallInfo{{MEXIF_KIND_SMALL, 0, 0, 0, 300, 300, 2}};
  *out = reinterpret_cast<MEXIF_INFO*>(small);
  return kOk;
}

PORTRIX_API void MeFreeExifInfo(MEXIF_INFO* info) {
  if (info == nullptr) return;
  if (info->kind == MEXIF_KIND_FULL) {
    for (size_t row = 0; row < kTagCount; ++row) MMemFree(nullptr, info->owned[row]);
  }
  MMemFree(nullptr, info);
}

// A result of 1 does not prove that a value can be read: unknown tags also give 1, so that the
// getter gets past its absence test and can answer kUnsupported.
PORTRIX_API MUInt32 MeIsTagHas(MEXIF_INFO* info, MUInt32 tag) {
  if (!IsFull(info)) return 0;
  const int row = FindRow(tag);
  if (row < 0 || tag == kTagGpsPointer) return 1;  // the getter reports these as unsupported
  return info->count[row] != 0 ? 1 : 0;
}

// A null buffer asks for the size. Otherwise *size must hold the buffer's size on entry, and for
// fixed fields it must match exactly.
PORTRIX_API MUInt32 MeGetExifFieldData(MEXIF_INFO* info, MUInt32 tag, void* buffer, MUInt32* size) {
  if (!IsFull(info) || size == nullptr) return kInvalid;
  if (MeIsTagHas(info, tag) == 0) return MEXIF_ABSENT;
  const int row = FindRow(tag);
  if (row < 0 || tag == kTagGpsPointer) return kUnsupported;
  const Form form = kTagTable[row].form;
  if (IsOwned(form)) return GetOwned(info, row, buffer, size);
  const uint32_t bytes = FixedSize(form);
  if (buffer == nullptr) {
    *size = bytes;
    return kOk;
  }
  if (*size != bytes) return kInvalid;
  std::memcpy(buffer, info->fixed[row], bytes);
  return kOk;
}

PORTRIX_API MUInt32 MeSetExifFieldData(MEXIF_INFO* info, MUInt32 tag, const void* data,
                                       MInt32 size) {
  if (!IsFull(info)) return kInvalid;
  const int row = FindRow(tag);
  if (row < 0) return kUnsupported;
  const Form form = kTagTable[row].form;
  if (form == Form::kOffset || form == Form::kGpsPointer) return kUnsupported;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsOwned(form)) {
    const bool with_data = bytes != nullptr && size >= 1;
    const uint32_t result = SetOwned(info, row, bytes, size);
    // Runs only after the value is stored, so a refused value adds no version tag.
    if (result == kOk) AddCompanionVersion(info, tag, with_data);
    return result;
  }
  if (bytes == nullptr || size < 0 || static_cast<uint32_t>(size) != FixedSize(form))
    return kInvalid;
  // Nothing can fail from here on, so the version and the field are set together.
  AddCompanionVersion(info, tag, true);
  std::memcpy(info->fixed[row], bytes, FixedSize(form));
  info->count[row] = 1;
  return kOk;
}

PORTRIX_API MUInt32 MeUpdateTagLength(MEXIF_INFO* info, MUInt32 tag) {
  if (!IsFull(info)) return kInvalid;
  const int row = FindRow(tag);
  if (row < 0) return kUnsupported;
  const Form form = kTagTable[row].form;
  switch (form) {
    case Form::kOffset:
    case Form::kGpsPointer:
      return kUnsupported;
    case Form::kIsoValues:
    case Form::kMakerNote:
      return kOk;  // their setters record their counts
    case Form::kText:
    case Form::kCodedText:
      // The reader's count may include the NUL: "ABC" read as 4 bytes drops to 3 here. A Unicode
      // comment, which the reader marks present without keeping its text, becomes absent.
      info->count[row] = static_cast<uint16_t>(TextLength(info, row));
      return kOk;
    default:
      // Fixed fields become present whatever they hold; this turns a new record's defaults, such
      // as 72/1 for tag 282, into readable values.
      info->count[row] = 1;
      return kOk;
  }
}

PORTRIX_API MUInt32 MeUpdateTagLengthAll(MEXIF_INFO* info) {
  // Results are ignored, since offset and pointer rows refuse the update; a null or small record
  // is left unchanged and still yields kOk.
  for (const TagRow& row : kTagTable) MeUpdateTagLength(info, row.tag);
  return kOk;
}

PORTRIX_API MUInt32 MeSetDeleteTagFlag(MEXIF_INFO* info, MUInt32 tag, MUInt32 flag) {
  if (!IsFull(info)) return kInvalid;
  const int row = FindRow(tag);
  // Only the flag changes: the value and count stay, so the getter still returns the field. An
  // unknown tag is ignored with kOk.
  if (row >= 0) info->delete_flag[row] = flag;
  return kOk;
}

PORTRIX_API MUInt32 bExistGps(MEXIF_INFO* info) {
  if (!IsFull(info)) return 0;
  // Tag 0, the version, is enough by itself. Area information is not looked at, but setting it
  // through MeSetExifFieldData adds the version, which is found here.
  for (uint32_t tag = 0; tag <= 6; ++tag) {
    if (info->count[FindRow(tag)] != 0) return 1;
  }
  return 0;
}

PORTRIX_API MUInt32 bExistInteroperabilty(MEXIF_INFO* info) {
  if (!IsFull(info)) return 0;
  // Unlike the GPS test, a version alone does not count.
  return info->count[FindRow(kTagInteropIndex)] != 0 ||
                 info->count[FindRow(kTagInteropPointer)] != 0
             ? 1
             : 0;
}

}  // extern "C"
