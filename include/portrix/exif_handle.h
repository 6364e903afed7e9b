/* The toolkit's Exif handle over one JPEG stream: it loads the photo's Exif record, embedded
 * thumbnail, extern-stream blob, KM APP2 blocks 1 to 10 and extended-Exif trailer when it is
 * created, answers field reads and keeps changes in memory, and writes the changes back into
 * the stream when it is destroyed.
 *
 * Pseudo tags: 0xFFFF00F2 (4 bytes) is 1 when the photo has an Exif record, else 0;
 * 0xFFFF00F3 (8 bytes) the thumbnail's width and height (0 x 0 without one); 0xFFFF00F4 the
 * thumbnail's JPEG bytes (at most 65535, a JPEG with a frame header); 0xFFFF00F6 and
 * 0xFFFF00FB the KM blocks 1 and 2; 0xFFFF00F7 the extern-stream blob; 0xFFFF00FA the
 * extended-Exif data size (portrix/exif_blocks.h). 0xFFFF00F1, 0xFFFF00F5 and 0xFFFF00F9 are
 * the thumbnail, KM block 1 and the extended-Exif data as an MBITMAP (36 bytes): read decodes
 * into the caller's bitmap (its colour id and size), set encodes the bitmap as JPEG. Setting
 * 0xFFFF00F3 resamples the thumbnail to that size. Any other tag is an Exif tag of the record
 * (portrix/exif.h); a photo without a record gives 5 for them. Results: 0, 2 invalid argument
 * or size, 3 unsupported or not a JPEG thumbnail, 4 out of memory, 0x80008 absent. */
#ifndef PORTRIX_EXIF_HANDLE_H
#define PORTRIX_EXIF_HANDLE_H

#include "portrix/component_manager.h"
#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

typedef struct MDEXIF_HANDLE MDEXIF_HANDLE;

#define MDEXIF_TAG_THUMBNAIL_BITMAP 0xFFFF00F1u
#define MDEXIF_TAG_EXIF_PRESENT 0xFFFF00F2u
#define MDEXIF_TAG_THUMBNAIL_SIZE 0xFFFF00F3u
#define MDEXIF_TAG_THUMBNAIL 0xFFFF00F4u
#define MDEXIF_TAG_APP2_BLOCK1 0xFFFF00F6u
#define MDEXIF_TAG_APP2_BITMAP 0xFFFF00F5u
#define MDEXIF_TAG_EXTERNAL 0xFFFF00F7u
#define MDEXIF_TAG_EXTENDED_BITMAP 0xFFFF00F9u
#define MDEXIF_TAG_APP2_BLOCK2 0xFFFF00FBu

/* The stream stays the caller's and open for the handle's life; its position is kept. */
PORTRIX_API MSTATUS MdExifCreate(KMCM_MANAGER* manager, MSTREAM_HANDLE stream, MDEXIF_HANDLE** out);
/* With a NULL buffer the needed size goes to *size. */
PORTRIX_API MSTATUS MdExifGetFieldData(MDEXIF_HANDLE* handle, MInt32 tag, void* buffer,
                                       MUInt32* size);
/* Keeps a change in memory. NULL data or a size below 1 removes the thumbnail, the external
 * data, a text or the ISO values; a field of fixed size (numbers, rationals, dates, versions,
 * the GPS position tags 0-6) and the maker note are not removed that way: the call gives 2
 * and the field stays. A photo without Exif data gets an empty record. */
PORTRIX_API MSTATUS MdExifSetFieldData(MDEXIF_HANDLE* handle, MInt32 tag, const void* data,
                                       MInt32 size);
/* Writes the changes into the stream, if any, and frees the handle: the first failure of
 * building or writing, else 0. A handle without changes leaves the stream untouched. */
PORTRIX_API MSTATUS MdExifDestroy(MDEXIF_HANDLE* handle);
/* Reads count fields in one go: fields i of tags into buffers[i] (NULL buffers: sizes only),
 * sizes[i] in and out; the results of single fields are not reported. */
PORTRIX_API MSTATUS MdGetExifFieldData(KMCM_MANAGER* manager, MSTREAM_HANDLE stream,
                                       const MInt32* tags, void** buffers, MUInt32* sizes,
                                       MInt32 count);

PORTRIX_END_DECLS

#endif /* PORTRIX_EXIF_HANDLE_H */
