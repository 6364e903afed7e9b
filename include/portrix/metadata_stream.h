/* A buffered layer over a platform stream for many small reads or writes: one buffer in front
 * of the stream, a stream opened for reading (mode 1) or for writing (mode 2). When the buffer
 * cannot be allocated every call goes straight to the stream.
 *
 * The layer's position starts where the stream stood and moves with every read, write and
 * seek; MdBSTell reports it. */
#ifndef PORTRIX_METADATA_STREAM_H
#define PORTRIX_METADATA_STREAM_H

#include "portrix/memory.h"
#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

typedef struct MDBS_STREAM MDBS_STREAM;

#define MDBS_MODE_READ 1
#define MDBS_MODE_WRITE 2

/* The buffer holds buffer_size bytes rounded up to a multiple of 64, at least 512. 0, 2 for a
 * bad argument, 4 when out of memory. */
PORTRIX_API MUInt32 MdBSInit(MSTREAM_HANDLE stream, MInt32 mode, MMEM_HANDLE memory,
                             MUInt32 buffer_size, MDBS_STREAM** out);
/* Writes what is pending and frees the record: 0x1007 when that write falls short. */
PORTRIX_API MUInt32 MdBSUninit(MDBS_STREAM* stream);
/* The bytes read. */
PORTRIX_API MInt32 MdBSRead(MDBS_STREAM* stream, void* buffer, MInt32 count);
PORTRIX_API MInt32 MdBSReadBuf(MDBS_STREAM* stream, void* buffer, MInt32 count);
/* 1 when count bytes are in the buffer or as many as the stream had could be read. */
PORTRIX_API MInt32 MdBSPreRead(MDBS_STREAM* stream, MInt32 count);
/* Buffered: 1 on success, 0 on failure (and always 0 in read mode); unbuffered: the bytes
 * written. */
PORTRIX_API MInt32 MdBSWrite(MDBS_STREAM* stream, const void* data, MUInt32 count);
PORTRIX_API MInt32 MdBSWriteBuf(MDBS_STREAM* stream, const void* data, MInt32 count);
/* Writes the pending bytes: 0 when all were written, 1 otherwise. */
PORTRIX_API MInt32 MdBuffToStream(MDBS_STREAM* stream);
PORTRIX_API MInt32 MdNeedWriteToStream(MDBS_STREAM* stream);
/* 1 on success, 0 on failure. */
PORTRIX_API MInt32 MdBSFlush(MDBS_STREAM* stream);
/* Origins as for MStreamSeek; 0 on success. */
PORTRIX_API MInt32 MdBSSeek(MDBS_STREAM* stream, MInt16 origin, MInt32 offset);
PORTRIX_API MInt32 MdBSTell(MDBS_STREAM* stream);
PORTRIX_API MInt32 MdBSGetSize(MDBS_STREAM* stream);

PORTRIX_END_DECLS

#endif /* PORTRIX_METADATA_STREAM_H */
