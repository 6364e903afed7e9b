/* The library's own metadata blocks in JPEG files: the extended-Exif trailer after the end of
 * the image, the KELM block with its footer, and numbered blobs carried in "FPXR" APP2
 * segments tagged "KM", which may reserve spare room to grow in place.
 *
 * Results: 0 success, 2 invalid argument or bad block, 3 not found or malformed, 4 out of
 * memory, 0x1005 seek failed, 0x1006 short read or missing trailer, 0x1007 short write. Every
 * block handed out is freed with MeFreeExifData unless said otherwise. */
#ifndef PORTRIX_EXIF_BLOCKS_H
#define PORTRIX_EXIF_BLOCKS_H

#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* ---- Extended-Exif trailer: data, u16 1 (LE), 0, 1, "KM", L = data size + 10 (BE), FF EA ---- */

typedef struct MEXIF_EXT_INFO MEXIF_EXT_INFO;

#define MEXIF_EXT_DATA 0xFFFF00F9u   /* the data bytes */
#define MEXIF_EXT_LENGTH 0xFFFF00FAu /* the data size as a u32 */

PORTRIX_API MUInt32 MeCreateExtExifInfo(MEXIF_EXT_INFO** out);
PORTRIX_API void MeFreeExtExifInfo(MEXIF_EXT_INFO* info);
/* MEXIF_EXT_DATA copies the data (NULL or a size below 1 removes it); MEXIF_EXT_LENGTH takes a
 * u32 of at least 4 bytes as the declared size (NULL removes the data as well). */
PORTRIX_API MUInt32 MeSetExtExifFieldData(MEXIF_EXT_INFO* info, MUInt32 id, const void* data,
                                          MInt32 size);
/* A NULL buffer gives the size; 2 when the buffer is too small or the declared size exceeds
 * the data held. */
PORTRIX_API MUInt32 MeGetExtExifFieldData(MEXIF_EXT_INFO* info, MUInt32 id, void* buffer,
                                          MUInt32* size);
PORTRIX_API MUInt32 MeMakeExtExifData(MEXIF_EXT_INFO* info, MUInt8** out, MUInt32* size);
/* Reads the trailer at the end of the stream into a new record. */
PORTRIX_API MUInt32 MeGetExtExifInfo(MSTREAM_HANDLE stream, MEXIF_EXT_INFO** out);
/* Writes a built trailer after the EOI, or over the trailer already there; a shorter one is
 * preceded by 0xFF bytes so that the file keeps its length. */
PORTRIX_API MUInt32 MeAddExtExifToJpegFile(MSTREAM_HANDLE stream, const MUInt8* data, MInt32 size);

/* ---- KELM block: two opaque fields, 0x1001 and 0x1002, closed by a 20-byte footer ---- */

typedef struct MEXIF_KELM_INFO MEXIF_KELM_INFO;

#define MEXIF_KELM_FIELD1 0x1001u
#define MEXIF_KELM_FIELD2 0x1002u

/* Fields of 1 to 4 bytes are counted but carry no entry or data. */
PORTRIX_API MUInt32 MeMakeKELMData(MEXIF_KELM_INFO* info, MUInt8** out, MUInt32* size);
/* A new info, filled from a block when one is given. */
PORTRIX_API MUInt32 MeCreateKELMInfo(MEXIF_KELM_INFO** out, const MUInt8* block, MUInt32 size);
PORTRIX_API MUInt32 MeDestoryKELMInfo(MEXIF_KELM_INFO* info);
PORTRIX_API MUInt32 MeSetKELMFieldData(MEXIF_KELM_INFO* info, MUInt32 id, const void* data,
                                       MInt32 size);
/* With a buffer, the field is copied whole (it must hold it) and its size written to *size
 * when size is not NULL; with a NULL buffer, *size receives the size. */
PORTRIX_API MUInt32 MeGetKELMFieldData(MEXIF_KELM_INFO* info, MUInt32 id, void* buffer,
                                       MUInt32* size);
/* Reads a block (without its footer): found from the end of the file when *block is NULL,
 * else read from the stream's start. *block receives the new buffer. */
PORTRIX_API MUInt32 MeReadKELMFormStream(MSTREAM_HANDLE stream, MUInt8** block, MUInt32* size);
/* Writes a block and its footer at the end of the file, over the block already there. */
PORTRIX_API MUInt32 MeAddedKELMTOStream(MSTREAM_HANDLE stream, const MUInt8* block, MUInt32 size);

/* ---- KM APP2 segments: 22-byte headers, at most 65514 data bytes each ---- */

#define MEXIF_APP2_PIECE 65514u
#define MEXIF_APP2_HEADER 22u

/* The bytes a blob of size and reserved bytes takes as segments. */
PORTRIX_API MUInt32 MeExifApp2Size(MUInt32 size, MUInt32 reserved);
/* Writes one blob: its data segments, then spare segments of 0xFF bytes up to the reserved
 * size. 2 when reserved is below size, the blob id is 0 or above 0xFFFF, or the segments do
 * not fit destination_size. */
PORTRIX_API MUInt32 MeWriteExifApp2(MUInt8* destination, MUInt32 destination_size, MUInt32 id,
                                    const MUInt8* data, MUInt32 size, MUInt32 reserved);
/* Joins the data of blob id from a run of segments; other segments are passed over. 3 when
 * the run is malformed or holds no data of the blob. */
PORTRIX_API MUInt32 MeReadExifApp2(const MUInt8* segments, MUInt32 size, MUInt32 id, MUInt8** data,
                                   MUInt32* data_size, MUInt32* reserved);
/* The blob carried in the extern-stream "FPXR" APP2 segments after the Exif APP1 of a file. */
PORTRIX_API MUInt32 MeGetExternStreamData(MSTREAM_HANDLE stream, MUInt8** out, MUInt32* size);

PORTRIX_END_DECLS

#endif /* PORTRIX_EXIF_BLOCKS_H */
