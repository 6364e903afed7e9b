// The toolkit's Exif handle: the Exif record of one JPEG stream, loaded at creation and read
// field by field.
#include "portrix/exif_handle.h"

#include "portrix/exif.h"
#include "portrix/memory.h"

struct MDEXIF_HANDLE {
  KMCM_MANAGER* manager;
  MSTREAM_HANDLE stream;
  MEXIF_INFO* info;  // NULL for a photo without Exif data
};

namespace {

constexpr MSTATUS kOk = 0;
constexpr MSTATUS kInvalid = 2;
constexpr MSTATUS kNoMemory = 4;
constexpr MSTATUS kNoRecord = 5;
constexpr MUInt32 kPresentSize = 4;

}  // namespace

extern "C" {

PORTRIX_API MSTATUS MdExifCreate(KMCM_MANAGER* manager, MSTREAM_HANDLE stream,
                                 MDEXIF_HANDLE** out) {
  if (out == nullptr) return kInvalid;
  *out = nullptr;
  if (stream == nullptr) return kInvalid;
  auto* handle = static_cast<MDEXIF_HANDLE*>(MMemAlloc(nullptr, sizeof(MDEXIF_HANDLE)));
  if (handle == nullptr) return kNoMemory;
  MMemSet(handle, 0, sizeof(MDEXIF_HANDLE));
  handle->manager = manager;
  handle->stream = stream;
  const MInt32 position = MStreamTell(stream);
  // A photo without usable Exif data simply has no record; only memory is a failure.
  if (MeGetExifInfo(stream, &handle->info, MEXIF_KIND_FULL) == kNoMemory) {
    MMemFree(nullptr, handle);
    return kNoMemory;
  }
  if (position >= 0) MStreamSeek(stream, MSTREAM_SEEK_BEGIN, position);
  *out = handle;
  return kOk;
}

PORTRIX_API MSTATUS MdExifGetFieldData(MDEXIF_HANDLE* handle, MInt32 tag, void* buffer,
                                       MUInt32* size) {
  if (handle == nullptr || size == nullptr) return kInvalid;
  const auto id = static_cast<MUInt32>(tag);
  if (id == MDEXIF_TAG_EXIF_PRESENT) {
    if (buffer == nullptr) {
      *size = kPresentSize;
      return kOk;
    }
    if (*size != kPresentSize) return kInvalid;
    const MUInt32 present = handle->info != nullptr ? 1 : 0;
    MMemCpy(buffer, &present, kPresentSize);
    return kOk;
  }
  if (handle->info == nullptr) return kNoRecord;
  return static_cast<MSTATUS>(MeGetExifFieldData(handle->info, id, buffer, size));
}

PORTRIX_API MSTATUS MdExifDestroy(MDEXIF_HANDLE* handle) {
  if (handle == nullptr) return kInvalid;
  MeFreeExifInfo(handle->info);
  MMemFree(nullptr, handle);
  return kOk;
}

PORTRIX_API MSTATUS MdGetExifFieldData(KMCM_MANAGER* manager, MSTREAM_HANDLE stream,
                                       const MInt32* tags, void** buffers, MUInt32* sizes,
                                       MInt32 count) {
  if (count < 1 || sizes == nullptr || tags == nullptr) return kInvalid;
  MDEXIF_HANDLE* handle = nullptr;
  const MSTATUS result = MdExifCreate(manager, stream, &handle);
  if (result != kOk) return result;
  for (MInt32 i = 0; i < count; ++i) {
    MdExifGetFieldData(handle, tags[i], buffers != nullptr ? buffers[i] : nullptr, &sizes[i]);
  }
  return MdExifDestroy(handle);
}

}  // extern "C"
