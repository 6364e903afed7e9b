/* Streams: one handle over a file or over memory, with read, write, seek, tell, size, flush
 * and close; 64-bit file streams over descriptors; whole-file operations.
 *
 * Reads and writes report the bytes moved; fewer than asked means the end of the data or a
 * failure. A memory stream over a caller's block never grows past it; one opened without a
 * block grows by 16,384-byte blocks as it is written. */
#ifndef PORTRIX_STREAM_H
#define PORTRIX_STREAM_H

#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* An open stream; NULL means the open failed. */
typedef void* MSTREAM_HANDLE;

/* Open modes of the file streams; 0 and values above 6 are taken as reading. */
#define MSTREAM_MODE_READ 1          /* "rb" */
#define MSTREAM_MODE_WRITE 2         /* "wb" */
#define MSTREAM_MODE_APPEND 3        /* "ab" */
#define MSTREAM_MODE_READ_UPDATE 4   /* "rb+" */
#define MSTREAM_MODE_WRITE_UPDATE 5  /* "wb+" */
#define MSTREAM_MODE_APPEND_UPDATE 6 /* "ab+" */

/* Seek origins. The order differs from stdio's: 1 is the end, 2 the current position. */
#define MSTREAM_SEEK_BEGIN 0
#define MSTREAM_SEEK_END 1
#define MSTREAM_SEEK_CURRENT 2

/* Kinds of stream objects. */
#define MSTREAM_KIND_FILE 1
#define MSTREAM_KIND_MEMORY 2

PORTRIX_API MSTREAM_HANDLE MStreamOpenFromFileS(const MChar* path, MUInt16 mode);
/* A 16-bit path is narrowed to bytes first; it fails when it does not fit 255 bytes or holds
 * a unit that has no byte of its own (outside 0x0001-0x00FF and 0xFF80-0xFFFF). */
PORTRIX_API MSTREAM_HANDLE MStreamOpenFromFileW(const MWChar* path, MUInt16 mode);
/* Fixed over block (size bytes, the block stays the caller's), or growable for a null block,
 * its first block holding min(size, 16,384) bytes (16,384 for size 0). */
PORTRIX_API MSTREAM_HANDLE MStreamOpenFromMemoryBlock(void* block, MUInt32 size);
/* 1 on success, 0 when closing failed, a write to the file failed at any time before, or the
 * stream is not one. The stream is closed in every case. */
PORTRIX_API MInt32 MStreamClose(MSTREAM_HANDLE stream);
PORTRIX_API MInt32 MStreamRead(MSTREAM_HANDLE stream, void* buffer, MUInt32 count);
PORTRIX_API MInt32 MStreamWrite(MSTREAM_HANDLE stream, const void* buffer, MUInt32 count);
/* 0 on success. A memory stream clamps the target to 0 .. its size; an unknown origin gives 1
 * there, and is taken as the beginning by a file stream. */
PORTRIX_API MInt32 MStreamSeek(MSTREAM_HANDLE stream, MUInt16 origin, MInt32 offset);
/* The position; -1 when it cannot be told. */
PORTRIX_API MInt32 MStreamTell(MSTREAM_HANDLE stream);
/* The size in bytes; the position is left as it was. */
PORTRIX_API MInt32 MStreamGetSize(MSTREAM_HANDLE stream);
/* 1 when every byte written so far reached the file, 0 when this or any earlier write of it
 * failed; memory streams give 1. */
PORTRIX_API MInt32 MStreamFlush(MSTREAM_HANDLE stream);
/* Memory streams only: lowers the logical size (never raises it) and returns it; the position
 * moves back to the new size when it lay beyond. -1 for other streams or a negative size. */
PORTRIX_API MInt32 MStreamSetSize(MSTREAM_HANDLE stream, MInt32 size);
/* Copies up to count bytes from source to destination; the bytes written. */
PORTRIX_API MInt32 MStreamCopy(MSTREAM_HANDLE source, MSTREAM_HANDLE destination, MInt32 count);

/* The memory back end of the calls above, for memory stream handles only. */
PORTRIX_API MInt32 MStreamMemRead(MSTREAM_HANDLE stream, void* buffer, MUInt32 count);
PORTRIX_API MInt32 MStreamMemWrite(MSTREAM_HANDLE stream, const void* buffer, MUInt32 count);
PORTRIX_API MInt32 MStreamMemSeek(MSTREAM_HANDLE stream, MUInt16 origin, MInt32 offset);
PORTRIX_API MInt32 MStreamMemTell(MSTREAM_HANDLE stream);
PORTRIX_API MInt32 MStreamMemGetSize(MSTREAM_HANDLE stream);
PORTRIX_API MInt32 MStreamMemClose(MSTREAM_HANDLE stream);

/* Whole-file operations; the MBool ones give 1 on success, else 0. */
PORTRIX_API MInt32 MStreamFileGetSizeS(const MChar* path); /* -1 on failure */
/* Copies the whole source file over the destination; refuses the same file. */
PORTRIX_API MBool MStreamFileCopyS(const MChar* destination, const MChar* source);
PORTRIX_API MBool MStreamFileExistsS(const MChar* path);
PORTRIX_API MBool MStreamFileExistsW(const MWChar* path);
PORTRIX_API MSTREAM_HANDLE MStreamFileCreateS(const MChar* path);
PORTRIX_API MSTREAM_HANDLE MStreamFileCreateW(const MWChar* path);
PORTRIX_API MBool MStreamFileRenameS(const MChar* old_path, const MChar* new_path);
PORTRIX_API MBool MStreamFileMoveS(const MChar* destination, const MChar* source);
PORTRIX_API MBool MStreamFileDeleteS(const MChar* path);
PORTRIX_API MInt64 MStreamFileGetSize64S(const MChar* path); /* -1 on failure */
PORTRIX_API MInt64 MStreamFileGetSize64W(const MWChar* path);

/* 64-bit file streams over descriptors. Every call gives -1 for a null stream. */
PORTRIX_API MSTREAM_HANDLE MStreamOpenFromFile64S(const MChar* path, MUInt16 mode);
PORTRIX_API MSTREAM_HANDLE MStreamOpenFromFile64W(const MWChar* path, MUInt16 mode);
/* 1 when closing succeeded; a memory stream is closed as by MStreamClose. */
PORTRIX_API MInt32 MStreamClose64(MSTREAM_HANDLE stream);
/* 0, or -1 when the seek failed. */
PORTRIX_API MInt32 MStreamSeek64(MSTREAM_HANDLE stream, MUInt16 origin, MInt64 offset);
PORTRIX_API MInt64 MStreamTell64(MSTREAM_HANDLE stream);
/* The size at opening, raised by writes past it. */
PORTRIX_API MInt64 MStreamGetSize64(MSTREAM_HANDLE stream);
PORTRIX_API MInt32 MStreamRead64(MSTREAM_HANDLE stream, void* buffer, MUInt32 count);
PORTRIX_API MInt32 MStreamWrite64(MSTREAM_HANDLE stream, const void* buffer, MUInt32 count);

PORTRIX_END_DECLS

#endif /* PORTRIX_STREAM_H */
