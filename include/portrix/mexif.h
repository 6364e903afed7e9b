/* The MExif handle: one photo's Exif record, embedded thumbnail, extern-stream blob and
 * extended-Exif trailer in one place, read and changed by tag id, built into the bytes to
 * write back, and inserted into JPEG files.
 *
 * Pseudo ids: 0xFFFF00F2 (4 bytes, read only) 1 when the handle has an Exif record;
 * 0xFFFF00F3 (8 bytes, read only) the thumbnail's width and height; 0xFFFF00F4 the thumbnail
 * JPEG (at most 65535 bytes, with a frame header); 0xFFFF00F6 (read only) and 0xFFFF00F7 the
 * extern-stream blob; 0xFFFF00F9 and 0xFFFF00FA the extended-Exif data and its size
 * (portrix/exif_blocks.h). Other ids go to the Exif record (portrix/exif.h). Results: 0, 2
 * invalid argument or size, 3 read-only id or not a JPEG thumbnail, 4 out of memory, 5 a
 * field asked of a handle without an Exif record, and the codes of the functions below. */
#ifndef PORTRIX_MEXIF_H
#define PORTRIX_MEXIF_H

#include "portrix/memory.h"
#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

typedef struct MEXIF_HANDLE MEXIF_HANDLE;

/* The handle comes from the given memory handle; the blocks it owns from the heap. */
PORTRIX_API MUInt32 MExif_Create(MMEM_HANDLE memory, MEXIF_HANDLE** out);
PORTRIX_API MUInt32 MExif_Destroy(MEXIF_HANDLE* handle);
/* Frees the contents; locked buffers stay the caller's until unlocked. */
PORTRIX_API MUInt32 MExif_UnInit(MEXIF_HANDLE* handle);
PORTRIX_API MUInt32 MExif_InitBlank(MEXIF_HANDLE* handle);
/* Loads the Exif record, thumbnail and extern-stream blob of a JPEG file; a file without
 * them leaves the handle without them. 4 when out of memory (the handle then empty). */
PORTRIX_API MUInt32 MExif_InitFromStream(MEXIF_HANDLE* handle, MSTREAM_HANDLE stream);
PORTRIX_API MUInt32 MExif_InitExtExifFromStream(MEXIF_HANDLE* handle, MSTREAM_HANDLE stream);

PORTRIX_API MUInt32 MExif_GetFieldData(MEXIF_HANDLE* handle, MUInt32 id, void* buffer,
                                       MUInt32* size);
/* NULL data or a size of 0 removes the thumbnail, the blob or the field; a negative size
 * with data changes nothing. Records missing so far are created. */
PORTRIX_API MUInt32 MExif_SetFieldData(MEXIF_HANDLE* handle, MUInt32 id, const void* data,
                                       MInt32 size);
PORTRIX_API MUInt32 MExif_DeleteFieldData(MEXIF_HANDLE* handle, MUInt32 id);

/* The Exif APP1 (with thumbnail and extern-stream segments) or the trailer built from the
 * handle; valid until the unlock call. Without the record: NULL and size 0. */
PORTRIX_API MUInt32 MExif_LockExifData(MEXIF_HANDLE* handle, MUInt8** buffer, MUInt32* size);
PORTRIX_API MUInt32 MExif_UnLockExifData(MEXIF_HANDLE* handle);
PORTRIX_API MUInt32 MExif_LockExtExifData(MEXIF_HANDLE* handle, MUInt8** buffer, MUInt32* size);
PORTRIX_API MUInt32 MExif_UnLockExtExifData(MEXIF_HANDLE* handle);

PORTRIX_API MUInt32 MExif_AddExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size);
PORTRIX_API MUInt32 MExif_AddExifToReservedSpaceInJpegFile(MSTREAM_HANDLE stream,
                                                           const MUInt8* data, MInt32 size);
PORTRIX_API MUInt32 MExif_AddExtExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data,
                                               MInt32 size);

/* The Vantrim settings: 17 photo-edit values kept as an XMP packet of one fixed form, in this
 * order: RedHue, GreenHue, BlueHue, Saturation, Brightness, Contrast, ContrastMin,
 * Sharpness, Shadows, FillLight, ColorNoiseReduction, Zoom, RotDegree, Cropleft, Croptop,
 * Cropright, Cropbottom. */
typedef struct {
  MInt32 values[17];
} MEXIF_VANTRIM_INFO;
PORTRIX_ASSERT_SIZE(MEXIF_VANTRIM_INFO, 68);

/* Writes the packet over the file's XMP APP1, or after its metadata segments; a shorter packet
 * is padded with spaces, so the file never shrinks. */
PORTRIX_API MUInt32 MExif_AddVantrimInfoToJpegFile(MSTREAM_HANDLE stream,
                                                   const MEXIF_VANTRIM_INFO* info);
/* 12 when the file holds no packet of this form; values read before a mismatch stay. */
PORTRIX_API MUInt32 MExif_GetVantrimInfoFromJpegFile(MSTREAM_HANDLE stream,
                                                     MEXIF_VANTRIM_INFO* info);
/* Puts an XMP APP1 segment into the file in place of its XMP APP1. */
PORTRIX_API MUInt32 MeAddVantrimInfoToJpegFile(MSTREAM_HANDLE stream, const MUInt8* segment,
                                               MInt32 size);
/* The content of the file's first XMP APP1 after its identifier (a NUL, then the packet), in
 * a new buffer freed with MeFreeExifData; NULL and 0 when there is none. */
PORTRIX_API MUInt32 MeGetVantrimInfoFromExif(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size);

PORTRIX_END_DECLS

#endif /* PORTRIX_MEXIF_H */
