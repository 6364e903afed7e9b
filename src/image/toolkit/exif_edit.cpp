// The toolkit's Exif handle: everything the metadata library finds in one JPEG stream, loaded
// at creation, read and changed field by field in memory, and written back at destruction.
// The thumbnail, KM block 1 and the extended-Exif data can also be read and set as bitmaps.
#include "portrix/exif_handle.h"

#include "portrix/bitmap.h"
#include "portrix/toolkit.h"

#include "image/exif/exif_info.h"
#include "image/exif/handle_fields.h"
#include "image/exif/heap_block.h"
#include "image/exif/jpeg_segments.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"

namespace {

// Loads a JPEG stream's metadata into one handle, edits it in memory and writes it back when the
// handle is destroyed. MdExifCreate fills the handle; MdExifGetFieldData and MdExifSetFieldData
// pick a road by tag, to the thumbnail, the extern-stream blob, a KM block, a bitmap form or a
// field of the metadata library's records. Setters replace the handle's own copies and raise
// change flags, and WriteBack uses these flags to decide which parts of the file to rebuild. The
// stream stays the caller's and must remain open until MdExifDestroy has run.
struct App2Record {
  MUInt8* data;
  MUInt32 size;
  MUInt32 reserved;  // the most this block has held, kept free for it in the file
  MUInt32 index;     // 1 to 10
};

// There is one slot for each index from 1 to 10, so loading all of them cannot overrun the array.
constexpr MUInt32 kMaxApp2 = 10;

}  // namespace

// The handle owns both library records, the thumbnail, the external blob and the data of the first
// app2_count blocks; FreeContents releases them. The manager and the stream are borrowed. The
// three change flags start at 0 and are not lowered again during the handle's life.
struct MDEXIF_HANDLE {
  KMCM_MANAGER* manager;
  MEXIF_INFO* info;  // NULL for a photo without Exif data
  MEXIF_EXT_INFO* extended;
  MUInt8* thumbnail;  // the embedded thumbnail JPEG, or NULL
  MUInt32 thumbnail_size;
  MUInt32 thumbnail_width;  // from the thumbnail's own frame header; 0 when it has none
  MUInt32 thumbnail_height;
  MUInt32 exif_changed;
  MUInt32 thumbnail_changed;
  MUInt32 extended_changed;
  MSTREAM_HANDLE stream;
  MUInt8* external;  // the extern-stream blob, or NULL
  MUInt32 external_size;
  App2Record app2[kMaxApp2];
  MUInt32 app2_count;
};

namespace {

using namespace portrix::exif;

// Returned when an ordinary field is read from a photo that has no Exif record.
constexpr MSTATUS kNoRecord = 5;
constexpr MSTATUS kAbsent = MEXIF_ABSENT;
constexpr MUInt32 kPresentSize = 4;
constexpr MUInt32 kThumbnailSizeBytes = 8;
constexpr MUInt32 kMaxThumbnail = 0xFFFF;

constexpr MUInt32 kTagFirstPseudo = 0xFFFF00F1u;
constexpr MUInt32 kTagLastPseudo = 0xFFFF00FBu;
constexpr MUInt32 kTagInteropIndex = 0xFFFF00F8u;

// Pseudo tags name items of the handle instead of fields in the Exif record. 0xFFFF00F8 lies
// inside their range but is left out, so it travels on to the metadata library like an ordinary
// field.
bool IsPseudo(MUInt32 id) {
  return id >= kTagFirstPseudo && id <= kTagLastPseudo && id != kTagInteropIndex;
}

// The APP2 block index a pseudo tag names; 0 for other tags.
MUInt32 App2Index(MUInt32 id) {
  return id == MDEXIF_TAG_APP2_BLOCK1 ? 1 : id == MDEXIF_TAG_APP2_BLOCK2 ? 2 : 0;
}

// Searches by the stored index because a block's position in the array says nothing about it: a
// file with blocks 1, 2 and 5 fills slots 0 to 2. The pointer leads into the handle, so changes
// made through it stay.
App2Record* FindApp2(MDEXIF_HANDLE* handle, MUInt32 index) {
  for (MUInt32 i = 0; i < handle->app2_count; ++i)
    if (handle->app2[i].index == index) return &handle->app2[i];
  return nullptr;
}

// Copies the embedded thumbnail into the handle; false only when out of memory.
bool LoadThumbnail(MDEXIF_HANDLE* handle) {
  MUInt8* thumbnail = nullptr;
  MUInt32 size = 0;
  const MUInt32 result = MeGetThumbnailData(handle->stream, &thumbnail, &size);
  // Any failure other than lack of memory just means that the photo has no thumbnail.
  if (result != kOk) return result != kNoMemory;
  // Without a length, the bytes up to the end of the metadata are no thumbnail.
  if (!IsThumbnail(handle->info, thumbnail, size)) {
    MeFreeThumbnailData(thumbnail);
    return true;
  }
  // The handle keeps its own heap copy, so a loaded thumbnail is later freed the same way as one
  // stored by SetThumbnail, and the library's buffer goes back through the library.
  MUInt8* copy = HeapCopy(thumbnail, size);
  MeFreeThumbnailData(thumbnail);
  if (copy == nullptr) return false;
  handle->thumbnail = copy;
  handle->thumbnail_size = size;
  // A thumbnail without a readable frame header is kept, with its size reported as 0 by 0.
  if (!FrameSizeOf(copy, size, &handle->thumbnail_width, &handle->thumbnail_height))
    handle->thumbnail_width = handle->thumbnail_height = 0;
  return true;
}

// The extern-stream blob and the KM blocks 1 to 10; false only when out of memory. A block's
// reserved size from the file is held to [its size, the size of the file's metadata].
bool LoadBlobs(MDEXIF_HANDLE* handle) {
  MUInt32 result = MeGetExternStreamData(handle->stream, &handle->external, &handle->external_size);
  if (result == kNoMemory) return false;
  MUInt8* segments = nullptr;
  MUInt32 size = 0;
  result = MeGetExifData(handle->stream, &segments, &size);
  if (result == kNoMemory) return false;
  if (result != kOk || segments == nullptr) return true;
  bool ok = true;
  for (MUInt32 index = 1; index <= kMaxApp2 && ok; ++index) {
    App2Record record{nullptr, 0, 0, index};
    result = MeReadExifApp2(segments, size, index, &record.data, &record.size, &record.reserved);
    // Only lack of memory ends the loop with a failure. An index that cannot be read for another
    // reason is skipped and takes no slot, which keeps the array compact.
    ok = result != kNoMemory;
    if (result != kOk) continue;
    // With 500 bytes of data a stored reserve of 300 is raised to 500. In metadata of 20000 bytes
    // a reserve of 70000 is cut to 20000, so a false number in the file cannot make the written
    // block huge.
    if (record.reserved < record.size) record.reserved = record.size;
    if (record.reserved > size) record.reserved = size;
    handle->app2[handle->app2_count++] = record;
  }
  MeFreeExifData(segments);
  return ok;
}

// Frees memory without writing anything or closing the stream. MdExifCreate also calls it on a
// half-loaded handle, which works from the zeroed fields and the count of filled blocks.
void FreeContents(MDEXIF_HANDLE* handle) {
  MeFreeExifInfo(handle->info);
  MeFreeExtExifInfo(handle->extended);
  MMemFree(nullptr, handle->thumbnail);
  MMemFree(nullptr, handle->external);
  for (MUInt32 i = 0; i < handle->app2_count; ++i) MMemFree(nullptr, handle->app2[i].data);
  MMemFree(nullptr, handle);
}

// Accepts at most 65535 bytes, and they must contain a readable frame header. A refusal leaves the
// old thumbnail and the flags untouched.
MSTATUS SetThumbnail(MDEXIF_HANDLE* handle, const void* data, MInt32 size) {
  if (size > static_cast<MInt32>(kMaxThumbnail)) return kInvalid;
  // The new bytes are checked and copied before the old thumbnail goes.
  MUInt32 width = 0, height = 0;
  if (!FrameSizeOf(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), &width, &height))
    return kMalformed;
  MUInt8* copy = HeapCopy(data, static_cast<MUInt32>(size));
  if (copy == nullptr) return kNoMemory;
  MMemFree(nullptr, handle->thumbnail);
  handle->thumbnail = copy;
  handle->thumbnail_size = static_cast<MUInt32>(size);
  // The Exif record carries the same dimensions as the handle. It exists by now because
  // MdExifSetFieldData creates a missing record before any setter runs.
  handle->thumbnail_width = handle->info->thumbnail_width = width;
  handle->thumbnail_height = handle->info->thumbnail_height = height;
  handle->thumbnail_changed = handle->exif_changed = 1;
  return kOk;
}

MSTATUS SetApp2(MDEXIF_HANDLE* handle, MUInt32 index, const void* data, MInt32 size) {
  App2Record* record = FindApp2(handle, index);
  // A full array still allows an existing block to be replaced; just a new index needs a free
  // slot.
  if (record == nullptr && handle->app2_count == kMaxApp2) return kInvalid;
  // The copy is made before a slot is taken, so running out of memory does not leave an empty
  // block counted in app2_count.
  MUInt8* copy = HeapCopy(data, static_cast<MUInt32>(size));
  if (copy == nullptr) return kNoMemory;
  if (record == nullptr) {
    record = &handle->app2[handle->app2_count++];
    *record = App2Record{nullptr, 0, 0, index};
  }
  MMemFree(nullptr, record->data);
  record->data = copy;
  record->size = static_cast<MUInt32>(size);
  // The reserve can grow but not shrink: a block with 4000 reserved keeps that when 1000 bytes are
  // stored, and moves to 5000 when 5000 are.
  if (record->reserved < record->size) record->reserved = record->size;
  handle->exif_changed = 1;
  return kOk;
}

MSTATUS SetExternal(MDEXIF_HANDLE* handle, const void* data, MInt32 size) {
  // Copying first keeps the old blob when memory runs out, and lets the new data point into the
  // old blob.
  MUInt8* copy = HeapCopy(data, static_cast<MUInt32>(size));
  if (copy == nullptr) return kNoMemory;
  MMemFree(nullptr, handle->external);
  handle->external = copy;
  handle->external_size = static_cast<MUInt32>(size);
  handle->exif_changed = 1;
  return kOk;
}

// A field of the extended-Exif or the Exif record; NULL data deletes it.
MSTATUS SetRecordField(MDEXIF_HANDLE* handle, MUInt32 id, const void* data, MInt32 size) {
  // These two ids belong to the extended record, which has its own change flag because WriteBack
  // adds it to the file in a separate step.
  if (id == MEXIF_EXT_DATA || id == MEXIF_EXT_LENGTH) {
    const MSTATUS result = MeSetExtExifFieldData(handle->extended, id, data, size);
    if (result == kOk) handle->extended_changed = 1;
    return result;
  }
  // A pseudo tag that no earlier branch has taken is refused, so it cannot be stored as a field of
  // the Exif record.
  if (IsPseudo(id)) return kMalformed;
  const MSTATUS result = MeSetExifFieldData(handle->info, id, data, size);
  if (result != kOk) return result;
  handle->exif_changed = 1;
  return MeSetDeleteTagFlag(handle->info, id, 0);
}

// The bitmap forms of the thumbnail, KM block 1 and the extended-Exif data.
constexpr MUInt32 kBitmapRecord = sizeof(MBITMAP);
constexpr MUInt32 kEncodeStart = 4096;
constexpr MUInt32 kThumbnailColour = MCOLOR_RGB888;  // the thumbnail is resampled in RGB

bool IsBitmapForm(MUInt32 id) {
  return id == MDEXIF_TAG_THUMBNAIL_BITMAP || id == MDEXIF_TAG_APP2_BITMAP ||
         id == MDEXIF_TAG_EXTENDED_BITMAP;
}

// Decodes image bytes into the caller's bitmap.
MSTATUS DecodeInto(KMCM_MANAGER* manager, const MUInt8* bytes, MUInt32 size, MBITMAP* bitmap) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(const_cast<MUInt8*>(bytes), size);
  if (stream == nullptr) return kNoMemory;
  MUInt32 type = 0;
  MSTATUS result = MdGetImgFileFormat(manager, stream, &type);
  if (result == kOk) result = MdBitmapLoad(manager, stream, type, bitmap);
  MStreamClose(stream);
  return result;
}

// Encodes a bitmap as JPEG into a new heap block.
MSTATUS Encode(KMCM_MANAGER* manager, MBITMAP* bitmap, HeapBlock* out) {
  MSTREAM_HANDLE stream = MStreamOpenFromMemoryBlock(nullptr, kEncodeStart);
  if (stream == nullptr) return kNoMemory;
  MSTATUS result = MdBitmapSave(manager, stream, MD_FILE_JPEG, bitmap);
  const MInt32 size = MStreamGetSize(stream);
  // Each step from here runs only while the result is still good, so every outcome reaches the one
  // MStreamClose below. An empty stream after a successful save counts as lack of memory.
  if (result == kOk && size <= 0) result = kNoMemory;
  if (result == kOk && !out->Allocate(static_cast<MUInt32>(size))) result = kNoMemory;
  if (result == kOk && !ReadAt(stream, 0, out->data(), out->size())) result = kShortRead;
  MStreamClose(stream);
  return result;
}

// A null buffer asks for the record's size and gets it even when the item is absent. Otherwise the
// caller passes an MBITMAP record, which DecodeInto hands to the bitmap loader.
MSTATUS GetBitmap(MDEXIF_HANDLE* handle, MUInt32 id, void* buffer, MUInt32* size) {
  if (buffer == nullptr) {
    *size = kBitmapRecord;
    return kOk;
  }
  if (*size != kBitmapRecord) return kInvalid;
  auto* bitmap = static_cast<MBITMAP*>(buffer);
  if (id == MDEXIF_TAG_EXTENDED_BITMAP) {
    if (handle->extended == nullptr) return kAbsent;
    MUInt32 length = 0, four = 4;
    // The length is read first to size the block; a missing or zero length means that there is
    // nothing to decode.
    if (MeGetExtExifFieldData(handle->extended, MEXIF_EXT_LENGTH, &length, &four) != kOk ||
        length == 0)
      return kAbsent;
    HeapBlock bytes(length);
    if (!bytes) return kNoMemory;
    MUInt32 got = length;
    const MSTATUS result =
        MeGetExtExifFieldData(handle->extended, MEXIF_EXT_DATA, bytes.data(), &got);
    if (result != kOk) return result;
    return DecodeInto(handle->manager, bytes.data(), got, bitmap);
  }
  const App2Record* block = FindApp2(handle, 1);
  const MUInt8* bytes = id == MDEXIF_TAG_THUMBNAIL_BITMAP ? handle->thumbnail
                        : block != nullptr                ? block->data
                                                          : nullptr;
  const MUInt32 bytes_size = id == MDEXIF_TAG_THUMBNAIL_BITMAP ? handle->thumbnail_size
                             : block != nullptr                ? block->size
                                                               : 0;
  // For the thumbnail and block 1, a colorId of 0 in the caller's record also answers as absent,
  // so the caller has to choose a colour beforehand.
  if (bytes == nullptr || bytes_size == 0 || bitmap->colorId == 0) return kAbsent;
  return DecodeInto(handle->manager, bytes, bytes_size, bitmap);
}

// The size is that of the MBITMAP record, not of its pixels. The picture becomes a JPEG and then
// goes through the ordinary setters, so a thumbnail that encodes to more than 65535 bytes is still
// refused.
MSTATUS SetBitmap(MDEXIF_HANDLE* handle, MUInt32 id, const void* data, MInt32 size) {
  if (size != static_cast<MInt32>(kBitmapRecord)) return kInvalid;
  HeapBlock jpeg;
  MSTATUS result = Encode(handle->manager, static_cast<MBITMAP*>(const_cast<void*>(data)), &jpeg);
  if (result != kOk) return result;
  const auto bytes = static_cast<MInt32>(jpeg.size());
  if (id == MDEXIF_TAG_THUMBNAIL_BITMAP) return SetThumbnail(handle, jpeg.data(), bytes);
  if (id == MDEXIF_TAG_APP2_BITMAP) return SetApp2(handle, 1, jpeg.data(), bytes);
  // The extended record is present here because MdExifSetFieldData creates it when it is missing.
  result = MeSetExtExifFieldData(handle->extended, MEXIF_EXT_DATA, jpeg.data(), bytes);
  if (result == kOk) handle->extended_changed = 1;
  return result;
}

// The thumbnail resampled to a new size, stored in its bitmap form.
MSTATUS SetThumbnailSize(MDEXIF_HANDLE* handle, const void* data, MInt32 size) {
  if (handle->thumbnail == nullptr || size != static_cast<MInt32>(kThumbnailSizeBytes))
    return kInvalid;
  MUInt32 dimensions[2];
  MMemCpy(dimensions, data, sizeof(dimensions));
  // Asking for the present size returns before any decoding, so the thumbnail is not compressed
  // again and no change flag is raised.
  if (dimensions[0] == handle->thumbnail_width && dimensions[1] == handle->thumbnail_height)
    return kOk;
  if (dimensions[0] < 1 || dimensions[1] < 1 || dimensions[0] > 0xFFFF || dimensions[1] > 0xFFFF)
    return kInvalid;
  MBITMAP bitmap;
  // Everything but the colour and the wanted size starts at zero, which also gives MdBitmapFree a
  // defined record when decoding fails early.
  MMemSet(&bitmap, 0, sizeof(bitmap));
  bitmap.colorId = kThumbnailColour;
  bitmap.width = static_cast<int32_t>(dimensions[0]);
  bitmap.height = static_cast<int32_t>(dimensions[1]);
  MSTATUS result = DecodeInto(handle->manager, handle->thumbnail, handle->thumbnail_size, &bitmap);
  // SetBitmap encodes and stores a copy, so the temporary bitmap is freed below on success and on
  // failure alike.
  if (result == kOk)
    result = SetBitmap(handle, MDEXIF_TAG_THUMBNAIL_BITMAP, &bitmap, kBitmapRecord);
  MdBitmapFree(&bitmap);
  return result;
}

// The presence flag, the thumbnail size and KM blocks 1 and 2 cannot be deleted. The thumbnail and
// the blob are dropped here, and other ids go to SetRecordField with null data, which means
// deletion there.
MSTATUS Delete(MDEXIF_HANDLE* handle, MUInt32 id, MInt32 size) {
  if (id == MDEXIF_TAG_EXIF_PRESENT || id == MDEXIF_TAG_THUMBNAIL_SIZE || App2Index(id) != 0)
    return kMalformed;
  if (id == MDEXIF_TAG_THUMBNAIL) {
    MMemFree(nullptr, handle->thumbnail);
    handle->thumbnail = nullptr;
    handle->thumbnail_size = handle->thumbnail_width = handle->thumbnail_height = 0;
    // exif_changed is raised as well, because the thumbnail is written as part of the Exif run and
    // removing it means rebuilding that run.
    handle->thumbnail_changed = handle->exif_changed = 1;
    return kOk;
  }
  if (id == MDEXIF_TAG_EXTERNAL) {
    MMemFree(nullptr, handle->external);
    handle->external = nullptr;
    handle->external_size = 0;
    handle->exif_changed = 1;
    return kOk;
  }
  return SetRecordField(handle, id, nullptr, size);
}

// Tags that name items of the handle are tested first; what is left is treated as a field of a
// metadata record. App2Index gives 0 for tags that name no block, so those fall through.
MSTATUS Set(MDEXIF_HANDLE* handle, MUInt32 id, const void* data, MInt32 size) {
  if (id == MDEXIF_TAG_THUMBNAIL) return SetThumbnail(handle, data, size);
  if (const MUInt32 index = App2Index(id)) return SetApp2(handle, index, data, size);
  if (id == MDEXIF_TAG_EXTERNAL) return SetExternal(handle, data, size);
  if (IsBitmapForm(id)) return SetBitmap(handle, id, data, size);
  if (id == MDEXIF_TAG_THUMBNAIL_SIZE) return SetThumbnailSize(handle, data, size);
  return SetRecordField(handle, id, data, size);
}

// The Exif APP1 with the thumbnail and extern-stream segments, then the KM blocks.
MSTATUS BuildRun(MDEXIF_HANDLE* handle, HeapBlock* run) {
  MUInt8* app1 = nullptr;
  MUInt32 app1_size = 0;
  MSTATUS result = MakeExifSegment(handle->info, handle->thumbnail != nullptr, handle->thumbnail,
                                   handle->thumbnail_size, handle->external, handle->external_size,
                                   &app1, &app1_size);
  if (result != kOk) return result;
  // The sum is 64-bit so that several large blocks cannot wrap it before the limit check. The
  // limit of 0x7FFFFFFF is there because the run's size is later passed on as a signed 32-bit
  // number.
  uint64_t total = app1_size;
  for (MUInt32 i = 0; i < handle->app2_count; ++i)
    total += MeExifApp2Size(handle->app2[i].size, handle->app2[i].reserved);
  if (total > 0x7FFFFFFF) result = kInvalid;
  if (result == kOk && !run->Allocate(static_cast<uint32_t>(total))) result = kNoMemory;
  if (result == kOk) {
    MMemCpy(run->data(), app1, app1_size);
    uint32_t at = app1_size;
    for (MUInt32 i = 0; i < handle->app2_count && result == kOk; ++i) {
      const App2Record& r = handle->app2[i];
      result =
          MeWriteExifApp2(run->data() + at, run->size() - at, r.index, r.data, r.size, r.reserved);
      // Advances by the same MeExifApp2Size value that was added to the total, so the blocks fill
      // the allocated run without gaps or overlap. The two must stay in step.
      at += MeExifApp2Size(r.size, r.reserved);
    }
  }
  MeFreeExifData(app1);
  return result;
}

// Rebuilds the Exif run and the extended trailer independently, each only when its flag is set and
// its record exists. A failure in the first does not stop the second, and the earliest error is
// the one returned.
MSTATUS WriteBack(MDEXIF_HANDLE* handle) {
  MSTATUS first = kOk;
  const MInt32 position = MStreamTell(handle->stream);
  // A change to any one field writes the whole run again, with the thumbnail, the blob and the KM
  // blocks as the handle holds them now.
  if ((handle->exif_changed || handle->thumbnail_changed) && handle->info != nullptr) {
    HeapBlock run;
    first = BuildRun(handle, &run);
    if (first == kOk)
      first = MeAddExifToJpegFile(handle->stream, run.data(), static_cast<MInt32>(run.size()));
  }
  if (handle->extended_changed && handle->extended != nullptr) {
    MUInt8* trailer = nullptr;
    MUInt32 size = 0;
    MSTATUS result = MeMakeExtExifData(handle->extended, &trailer, &size);
    if (result == kOk)
      result = MeAddExtExifToJpegFile(handle->stream, trailer, static_cast<MInt32>(size));
    MeFreeExifData(trailer);
    if (first == kOk) first = result;
  }
  // The flush runs even when nothing was changed, and its failure is reported only if no earlier
  // error exists.
  if (MStreamFlush(handle->stream) != 1 && first == kOk) first = kShortWrite;
  // Puts the caller's stream back where it stood; a negative position means that there was none to
  // return to.
  if (position >= 0) MStreamSeek(handle->stream, MSTREAM_SEEK_BEGIN, position);
  return first;
}

}  // namespace

extern "C" {

// The out pointer is cleared before the stream is checked, so callers see null after each failure
// that follows.
PORTRIX_API MSTATUS MdExifCreate(KMCM_MANAGER* manager, MSTREAM_HANDLE stream,
                                 MDEXIF_HANDLE** out) {
  if (out == nullptr) return kInvalid;
  *out = nullptr;
  if (stream == nullptr) return kInvalid;
  auto* handle = static_cast<MDEXIF_HANDLE*>(MMemAlloc(nullptr, sizeof(MDEXIF_HANDLE)));
  if (handle == nullptr) return kNoMemory;
  // Zeroing gives FreeContents defined pointers and a block count of 0 if loading stops partway,
  // and it starts the change flags at 0.
  MMemSet(handle, 0, sizeof(MDEXIF_HANDLE));
  handle->manager = manager;
  handle->stream = stream;
  // Loading moves the stream, so the position is noted here and restored once everything has been
  // read.
  const MInt32 position = MStreamTell(stream);
  // A photo without usable Exif data or trailer simply lacks them; only memory is a failure.
  if (MeGetExifInfo(stream, &handle->info, MEXIF_KIND_FULL) == kNoMemory ||
      MeGetExtExifInfo(stream, &handle->extended) == kNoMemory || !LoadThumbnail(handle) ||
      !LoadBlobs(handle)) {
    FreeContents(handle);
    return kNoMemory;
  }
  if (position >= 0) MStreamSeek(stream, MSTREAM_SEEK_BEGIN, position);
  *out = handle;
  return kOk;
}

// A null buffer is passed on to the helper for the tag; the bitmap forms, for example, answer it
// with the size needed. The size pointer itself is required.
PORTRIX_API MSTATUS MdExifGetFieldData(MDEXIF_HANDLE* handle, MInt32 tag, void* buffer,
                                       MUInt32* size) {
  if (handle == nullptr || size == nullptr) return kInvalid;
  const auto id = static_cast<MUInt32>(tag);
  if (id == MDEXIF_TAG_EXIF_PRESENT) {
    const MUInt32 present = handle->info != nullptr ? 1 : 0;
    return FixedItemOut(&present, kPresentSize, buffer, size);
  }
  if (id == MDEXIF_TAG_THUMBNAIL_SIZE) {
    const MUInt32 dimensions[2] = {handle->thumbnail_width, handle->thumbnail_height};
    return FixedItemOut(dimensions, kThumbnailSizeBytes, buffer, size);
  }
  if (id == MDEXIF_TAG_THUMBNAIL)
    return CopyItemOut(handle->thumbnail, handle->thumbnail_size, buffer, size);
  if (IsBitmapForm(id)) return GetBitmap(handle, id, buffer, size);
  if (id == MDEXIF_TAG_EXTERNAL)
    return CopyItemOut(handle->external, handle->external_size, buffer, size);
  if (const MUInt32 index = App2Index(id)) {
    const App2Record* record = FindApp2(handle, index);
    // An absent first block reads as empty, an absent second one as absent.
    if (record == nullptr) return index == 1 ? CopyItemOut(nullptr, 0, buffer, size) : kAbsent;
    return CopyItemOut(record->data, record->size, buffer, size);
  }
  if (id == MEXIF_EXT_LENGTH) {
    if (handle->extended == nullptr) return kAbsent;
    return MeGetExtExifFieldData(handle->extended, id, buffer, size);
  }
  // Tested before the record, so an unsupported pseudo tag gives kMalformed even for a photo
  // without Exif data, while an ordinary tag gives kNoRecord there.
  if (IsPseudo(id)) return kMalformed;
  if (handle->info == nullptr) return kNoRecord;
  return static_cast<MSTATUS>(MeGetExifFieldData(handle->info, id, buffer, size));
}

PORTRIX_API MSTATUS MdExifSetFieldData(MDEXIF_HANDLE* handle, MInt32 tag, const void* data,
                                       MInt32 size) {
  if (handle == nullptr) return kInvalid;
  // Both records are created on the first call if the photo lacks them, which lets the setters use
  // them without null checks. Creating them raises no flag, so they are not written until a change
  // succeeds.
  MSTATUS result = handle->info == nullptr ? MeCreateExifInfo(&handle->info, MEXIF_KIND_FULL) : kOk;
  if (result == kOk && handle->extended == nullptr) result = MeCreateExtExifInfo(&handle->extended);
  if (result != kOk) return result;
  const auto id = static_cast<MUInt32>(tag);
  // Null data means deletion, and so does a size below 1 even when data is given; an item
  // therefore cannot be set to empty.
  if (data == nullptr || size < 1) return Delete(handle, id, size);
  return Set(handle, id, data, size);
}

// The point at which edits reach the stream. The handle is freed even when writing fails, so the
// returned error is the caller's one notice and the handle must not be used again.
PORTRIX_API MSTATUS MdExifDestroy(MDEXIF_HANDLE* handle) {
  if (handle == nullptr) return kInvalid;
  const MSTATUS result = WriteBack(handle);
  FreeContents(handle);
  return result;
}

PORTRIX_API MSTATUS MdGetExifFieldData(KMCM_MANAGER* manager, MSTREAM_HANDLE stream,
                                       const MInt32* tags, void** buffers, MUInt32* sizes,
                                       MInt32 count) {
  if (count < 1 || sizes == nullptr || tags == nullptr) return kInvalid;
  MDEXIF_HANDLE* handle = nullptr;
  const MSTATUS result = MdExifCreate(manager, stream, &handle);
  if (result != kOk) return result;
  // The result of each read is dropped and one failing tag does not stop the rest. Without a
  // buffers array every tag is queried with a null buffer.
  for (MInt32 i = 0; i < count; ++i) {
    MdExifGetFieldData(handle, tags[i], buffers != nullptr ? buffers[i] : nullptr, &sizes[i]);
  }
  // No setter has run, so nothing is rebuilt, but the stream is still flushed and that outcome is
  // what the caller gets.
  return MdExifDestroy(handle);
}

}  // extern "C"
