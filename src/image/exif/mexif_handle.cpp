// The MExif handle: a photo's metadata in one place, served by id, built and inserted on
// request.
#include "portrix/mexif.h"

#include "image/exif/exif_info.h"
#include "image/exif/handle_fields.h"
#include "image/exif/jpeg_segments.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"

// Gathers the Exif record, the extended record, the thumbnail and the extern blob of a photo
// behind one handle. An Init call or the first MExif_SetFieldData fills it, and field calls then
// pick the part by id. The Lock calls build segment buffers from the current state, which the
// caller can pass to the MExif_Add functions. Each Lock needs its Unlock before the next Lock of
// that kind and before MExif_Destroy, because neither of those releases the buffer. MExif_UnInit
// empties the handle for reuse.
struct MEXIF_HANDLE {
  // Serves the handle's own allocation only; the thumbnail and blob are freed with a null memory
  // handle.
  MMEM_HANDLE memory;
  MEXIF_INFO* info;
  MEXIF_EXT_INFO* extended;
  MUInt8* thumbnail;
  MUInt32 thumbnail_size;
  MUInt32 thumbnail_width;
  MUInt32 thumbnail_height;
  // Borrowed: MExif_UnInit forgets it without closing it.
  MSTREAM_HANDLE source;
  MUInt8* blob;
  MUInt32 blob_size;
  // The buffer last handed out by MExif_LockExifData, kept so that the unlock call needs no
  // pointer from the caller.
  MUInt8* locked_exif;
  MUInt8* locked_extended;
};

namespace {

using namespace portrix::exif;

constexpr MUInt32 kNoRecord = 5;
constexpr MUInt32 kMaxThumbnail = 0xFFFF;

constexpr MUInt32 kIdPresent = 0xFFFF00F2u;
constexpr MUInt32 kIdThumbnailSize = 0xFFFF00F3u;
constexpr MUInt32 kIdThumbnail = 0xFFFF00F4u;
constexpr MUInt32 kIdBlobReadOnly = 0xFFFF00F6u;
constexpr MUInt32 kIdBlob = 0xFFFF00F7u;

// Leaves the dimensions in info alone; MExif_SetFieldData clears those itself when the thumbnail
// is removed.
void DropThumbnail(MEXIF_HANDLE* handle) {
  MMemFree(nullptr, handle->thumbnail);
  handle->thumbnail = nullptr;
  handle->thumbnail_size = handle->thumbnail_width = handle->thumbnail_height = 0;
}

void DropBlob(MEXIF_HANDLE* handle) {
  MMemFree(nullptr, handle->blob);
  handle->blob = nullptr;
  handle->blob_size = 0;
}

// The thumbnail and the blob of a JPEG stream; false only when out of memory.
bool LoadBlocks(MEXIF_HANDLE* handle, MSTREAM_HANDLE stream) {
  MUInt8* thumbnail = nullptr;
  MUInt32 size = 0;
  // A missing thumbnail or blob is no failure. Only kNoMemory stops the load, and
  // MExif_InitFromStream then empties the handle.
  MUInt32 result = MeGetThumbnailData(stream, &thumbnail, &size);
  if (result == kNoMemory) return false;
  // Without a length, the bytes up to the end of the metadata are no thumbnail.
  if (result == kOk && !IsThumbnail(handle->info, thumbnail, size)) {
    MeFreeThumbnailData(thumbnail);
    result = kMalformed;
  }
  if (result == kOk) {
    // The pointer from MeGetThumbnailData stands 8 bytes inside its allocation, so it can't go to
    // MMemFree as DropThumbnail does. It is copied into a plain block and released by its own
    // function.
    handle->thumbnail = HeapCopy(thumbnail, size);
    MeFreeThumbnailData(thumbnail);
    if (handle->thumbnail == nullptr) return false;
    handle->thumbnail_size = size;
    if (!FrameSizeOf(handle->thumbnail, size, &handle->thumbnail_width, &handle->thumbnail_height))
      handle->thumbnail_width = handle->thumbnail_height = 0;
  }
  result = MeGetExternStreamData(stream, &handle->blob, &handle->blob_size);
  return result != kNoMemory;
}

// Needs handle->info, which MExif_SetFieldData creates beforehand. Sizes above 65535 are refused,
// a negative size changes nothing and returns kOk, and data whose frame size can't be read is
// malformed.
MUInt32 SetThumbnail(MEXIF_HANDLE* handle, const void* data, MInt32 size) {
  if (size > static_cast<MInt32>(kMaxThumbnail)) return kInvalid;
  if (size < 0) return kOk;
  // Checked and copied before the old one goes.
  MUInt32 width = 0, height = 0;
  if (!FrameSizeOf(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), &width, &height))
    return kMalformed;
  MUInt8* copy = HeapCopy(data, static_cast<uint32_t>(size));
  if (copy == nullptr) return kNoMemory;
  DropThumbnail(handle);
  handle->thumbnail = copy;
  handle->thumbnail_size = static_cast<MUInt32>(size);
  handle->thumbnail_width = handle->info->thumbnail_width = width;
  handle->thumbnail_height = handle->info->thumbnail_height = height;
  return kOk;
}

MUInt32 SetBlob(MEXIF_HANDLE* handle, const void* data, MInt32 size) {
  if (size < 0) return kOk;
  // Copied before the old blob is dropped, so running out of memory keeps the old one.
  MUInt8* copy = HeapCopy(data, static_cast<uint32_t>(size));
  if (copy == nullptr) return kNoMemory;
  DropBlob(handle);
  handle->blob = copy;
  handle->blob_size = static_cast<MUInt32>(size);
  return kOk;
}

// A built buffer becomes the locked one and is handed out; a failure hands out nothing.
MUInt32 HandOut(MUInt32 result, MUInt8* built, MUInt32 built_size, MUInt8** locked, MUInt8** buffer,
                MUInt32* size) {
  // On failure the caller's buffer and size stay as they were, and so does the locked pointer.
  if (result != kOk) return result;
  *locked = built;
  *buffer = built;
  *size = built_size;
  return kOk;
}

MUInt32 Unlock(MUInt8** locked) {
  MeFreeExifData(*locked);
  *locked = nullptr;
  return kOk;
}

MUInt32 InsertChecked(MUInt32 (*insert)(MSTREAM_HANDLE, const MUInt8*, MInt32),
                      MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size) {
  // A Lock call on an empty handle gives a null buffer and size 0; passing those on ends here with
  // kInvalid.
  if (stream == nullptr || data == nullptr || size == 0) return kInvalid;
  return insert(stream, data, size);
}

}  // namespace

extern "C" {

PORTRIX_API MUInt32 MExif_Create(MMEM_HANDLE memory, MEXIF_HANDLE** out) {
  if (out == nullptr) return kInvalid;
  *out = static_cast<MEXIF_HANDLE*>(MMemAlloc(memory, sizeof(MEXIF_HANDLE)));
  if (*out == nullptr) return kNoMemory;
  // The zeros matter: the null pointers mean that a part is absent, and MExif_UnInit may run on a
  // handle that was never filled.
  MMemSet(*out, 0, sizeof(MEXIF_HANDLE));
  (*out)->memory = memory;
  return kOk;
}

PORTRIX_API MUInt32 MExif_Destroy(MEXIF_HANDLE* handle) {
  if (handle == nullptr) return kOk;
  MExif_UnInit(handle);
  MMemFree(handle->memory, handle);
  return kOk;
}

// Keeps the memory handle and any locked buffers. The records are set to null after the free
// because other calls test them to see what is loaded.
PORTRIX_API MUInt32 MExif_UnInit(MEXIF_HANDLE* handle) {
  if (handle == nullptr) return kInvalid;
  MeFreeExifInfo(handle->info);
  MeFreeExtExifInfo(handle->extended);
  DropThumbnail(handle);
  DropBlob(handle);
  handle->info = nullptr;
  handle->extended = nullptr;
  handle->source = nullptr;
  return kOk;
}

PORTRIX_API MUInt32 MExif_InitBlank(MEXIF_HANDLE* handle) {
  if (handle == nullptr) return kInvalid;
  // An existing record is kept with its fields, so this does not clear a filled handle.
  return handle->info != nullptr ? kOk : MeCreateExifInfo(&handle->info, MEXIF_KIND_FULL);
}

PORTRIX_API MUInt32 MExif_InitFromStream(MEXIF_HANDLE* handle, MSTREAM_HANDLE stream) {
  if (handle == nullptr || stream == nullptr) return kInvalid;
  MExif_UnInit(handle);
  handle->source = stream;
  // Results other than kNoMemory are passed over, so kOk does not mean that metadata was found;
  // kIdPresent tells whether there is a record.
  if (MeGetExifInfo(stream, &handle->info, MEXIF_KIND_FULL) == kNoMemory ||
      !LoadBlocks(handle, stream)) {
    MExif_UnInit(handle);
    return kNoMemory;
  }
  return kOk;
}

PORTRIX_API MUInt32 MExif_InitExtExifFromStream(MEXIF_HANDLE* handle, MSTREAM_HANDLE stream) {
  if (handle == nullptr || stream == nullptr) return kInvalid;
  // This drops the ordinary record as well, and ordinary ids return kNoRecord until
  // MExif_SetFieldData or another Init call creates one.
  MExif_UnInit(handle);
  handle->source = stream;
  return MeGetExtExifInfo(stream, &handle->extended);
}

PORTRIX_API MUInt32 MExif_GetFieldData(MEXIF_HANDLE* handle, MUInt32 id, void* buffer,
                                       MUInt32* size) {
  if (handle == nullptr || size == nullptr) return kInvalid;
  if (id == kIdPresent) {
    const MUInt32 present = handle->info != nullptr ? 1 : 0;
    return FixedItemOut(&present, 4, buffer, size);
  }
  if (id == kIdThumbnailSize) {
    const MUInt32 dimensions[2] = {handle->thumbnail_width, handle->thumbnail_height};
    return FixedItemOut(dimensions, 8, buffer, size);
  }
  if (id == kIdThumbnail)
    return CopyItemOut(handle->thumbnail, handle->thumbnail_size, buffer, size);
  // Both ids read the same blob, but MExif_SetFieldData accepts only kIdBlob.
  if (id == kIdBlobReadOnly || id == kIdBlob)
    return CopyItemOut(handle->blob, handle->blob_size, buffer, size);
  if (id == MEXIF_EXT_DATA || id == MEXIF_EXT_LENGTH) {
    if (handle->extended == nullptr) return kInvalid;
    return MeGetExtExifFieldData(handle->extended, id, buffer, size);
  }
  if (handle->info == nullptr) return kNoRecord;
  return MeGetExifFieldData(handle->info, id, buffer, size);
}

PORTRIX_API MUInt32 MExif_SetFieldData(MEXIF_HANDLE* handle, MUInt32 id, const void* data,
                                       MInt32 size) {
  if (handle == nullptr) return kInvalid;
  // Both records are created on the first call whatever the id, so the code below can use them
  // without a test.
  MUInt32 result = handle->info == nullptr ? MeCreateExifInfo(&handle->info, MEXIF_KIND_FULL) : kOk;
  if (result == kOk && handle->extended == nullptr) result = MeCreateExtExifInfo(&handle->extended);
  if (result != kOk) return result;
  if (id == kIdPresent || id == kIdThumbnailSize || id == kIdBlobReadOnly) return kMalformed;
  const bool remove = data == nullptr || size == 0;
  if (id == kIdThumbnail) {
    if (!remove) return SetThumbnail(handle, data, size);
    DropThumbnail(handle);
    // SetThumbnail stores the dimensions in info too, so removal has to clear them there.
    handle->info->thumbnail_width = handle->info->thumbnail_height = 0;
    return kOk;
  }
  if (id == kIdBlob) {
    if (!remove) return SetBlob(handle, data, size);
    DropBlob(handle);
    return kOk;
  }
  if (id == MEXIF_EXT_DATA || id == MEXIF_EXT_LENGTH)
    return MeSetExtExifFieldData(handle->extended, id, data, size);
  result = MeSetExifFieldData(handle->info, id, data, size);
  if (result != kOk) return result;
  // Clears the mark set by MExif_DeleteFieldData, so a field that was deleted and then set again
  // counts as present.
  return MeSetDeleteTagFlag(handle->info, id, 0);
}

// Only sets a mark in the Exif record. The thumbnail and the blob are removed through
// MExif_SetFieldData with null data or size 0.
PORTRIX_API MUInt32 MExif_DeleteFieldData(MEXIF_HANDLE* handle, MUInt32 id) {
  if (handle == nullptr || handle->info == nullptr) return kInvalid;
  return MeSetDeleteTagFlag(handle->info, id, 1);
}

PORTRIX_API MUInt32 MExif_LockExifData(MEXIF_HANDLE* handle, MUInt8** buffer, MUInt32* size) {
  if (handle == nullptr || buffer == nullptr || size == nullptr) return kInvalid;
  MUInt8* built = nullptr;
  MUInt32 built_size = 0;
  // Without a record this is still kOk, and the caller receives a null buffer and size 0.
  // Otherwise the segment is built from the record, thumbnail and blob as they are now; later
  // changes need a new lock.
  const MUInt32 result =
      handle->info == nullptr
          ? kOk
          : MakeExifSegment(handle->info, handle->thumbnail != nullptr, handle->thumbnail,
                            handle->thumbnail_size, handle->blob, handle->blob_size, &built,
                            &built_size);
  return HandOut(result, built, built_size, &handle->locked_exif, buffer, size);
}

PORTRIX_API MUInt32 MExif_UnLockExifData(MEXIF_HANDLE* handle) {
  return handle == nullptr ? kInvalid : Unlock(&handle->locked_exif);
}

PORTRIX_API MUInt32 MExif_LockExtExifData(MEXIF_HANDLE* handle, MUInt8** buffer, MUInt32* size) {
  if (handle == nullptr || buffer == nullptr || size == nullptr) return kInvalid;
  MUInt8* built = nullptr;
  MUInt32 built_size = 0;
  const MUInt32 result =
      handle->extended == nullptr ? kOk : MeMakeExtExifData(handle->extended, &built, &built_size);
  return HandOut(result, built, built_size, &handle->locked_extended, buffer, size);
}

PORTRIX_API MUInt32 MExif_UnLockExtExifData(MEXIF_HANDLE* handle) {
  return handle == nullptr ? kInvalid : Unlock(&handle->locked_extended);
}

PORTRIX_API MUInt32 MExif_AddExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data,
                                            MInt32 size) {
  return InsertChecked(MeAddExifToJpegFile, stream, data, size);
}

PORTRIX_API MUInt32 MExif_AddExifToReservedSpaceInJpegFile(MSTREAM_HANDLE stream,
                                                           const MUInt8* data, MInt32 size) {
  return InsertChecked(MeAddExifToReservedSpaceInJpegFile, stream, data, size);
}

PORTRIX_API MUInt32 MExif_AddExtExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data,
                                               MInt32 size) {
  return InsertChecked(MeAddExtExifToJpegFile, stream, data, size);
}

}  // extern "C"
