// The toolkit's Exif handle: the Exif record of one JPEG stream, loaded at creation and read
// field by field.
#include "portrix/exif_handle.h"

#include "image/exif/jpeg_segments.h"
#include "portrix/exif.h"
#include "portrix/memory.h"

struct MDEXIF_HANDLE {
  KMCM_MANAGER* manager;
  MSTREAM_HANDLE stream;
  MEXIF_INFO* info;   // NULL for a photo without Exif data
  MUInt8* thumbnail;  // the embedded thumbnail JPEG, or NULL
  MUInt32 thumbnail_size;
  MUInt32 thumbnail_width;  // from the thumbnail's own frame header; 0 when it has none
  MUInt32 thumbnail_height;
};

namespace {

constexpr MSTATUS kOk = 0;
constexpr MSTATUS kInvalid = 2;
constexpr MSTATUS kNoMemory = 4;
constexpr MSTATUS kNoRecord = 5;
constexpr MSTATUS kUnsupported = 3;
constexpr MUInt32 kPresentSize = 4;
constexpr MUInt32 kThumbnailSizeBytes = 8;

constexpr MUInt32 kTagThumbnailSize = 0xFFFF00F3u;
constexpr MUInt32 kTagThumbnail = 0xFFFF00F4u;
// Pseudo tags of blocks this handle does not load: thumbnail and block bitmaps, APP2 blocks,
// the external data and the extended-Exif data.
constexpr MUInt32 kTagFirstPseudo = 0xFFFF00F1u;
constexpr MUInt32 kTagLastPseudo = 0xFFFF00FBu;
constexpr MUInt32 kTagInteropIndex = 0xFFFF00F8u;

// Copies the embedded thumbnail into the handle; false only when out of memory.
bool LoadThumbnail(MDEXIF_HANDLE* handle) {
  MUInt8* thumbnail = nullptr;
  MUInt32 size = 0;
  const MUInt32 result = MeGetThumbnailData(handle->stream, &thumbnail, &size);
  if (result != kOk) return result != kNoMemory;
  auto* copy = static_cast<MUInt8*>(MMemAlloc(nullptr, size));
  if (copy != nullptr) {
    MMemCpy(copy, thumbnail, size);
    handle->thumbnail = copy;
    handle->thumbnail_size = size;
    if (!portrix::exif::FrameSizeOf(copy, size, &handle->thumbnail_width,
                                    &handle->thumbnail_height)) {
      handle->thumbnail_width = handle->thumbnail_height = 0;
    }
  }
  MeFreeThumbnailData(thumbnail);
  return copy != nullptr;
}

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
  if (MeGetExifInfo(stream, &handle->info, MEXIF_KIND_FULL) == kNoMemory ||
      !LoadThumbnail(handle)) {
    MdExifDestroy(handle);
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
  if (id == kTagThumbnailSize) {
    if (buffer == nullptr) {
      *size = kThumbnailSizeBytes;
      return kOk;
    }
    if (*size != kThumbnailSizeBytes) return kInvalid;
    const MUInt32 dimensions[2] = {handle->thumbnail_width, handle->thumbnail_height};
    MMemCpy(buffer, dimensions, kThumbnailSizeBytes);
    return kOk;
  }
  if (id == kTagThumbnail) {
    if (buffer == nullptr) {
      *size = handle->thumbnail_size;
      return kOk;
    }
    if (handle->thumbnail == nullptr || *size < handle->thumbnail_size) return kInvalid;
    MMemCpy(buffer, handle->thumbnail, handle->thumbnail_size);
    *size = handle->thumbnail_size;
    return kOk;
  }
  if (id >= kTagFirstPseudo && id <= kTagLastPseudo && id != kTagInteropIndex) return kUnsupported;
  if (handle->info == nullptr) return kNoRecord;
  return static_cast<MSTATUS>(MeGetExifFieldData(handle->info, id, buffer, size));
}

PORTRIX_API MSTATUS MdExifDestroy(MDEXIF_HANDLE* handle) {
  if (handle == nullptr) return kInvalid;
  MeFreeExifInfo(handle->info);
  MMemFree(nullptr, handle->thumbnail);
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
