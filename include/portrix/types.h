/* Basic types, result codes and handles shared by every part of the library. */
#ifndef PORTRIX_TYPES_H
#define PORTRIX_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "portrix/export.h"

PORTRIX_BEGIN_DECLS

typedef int8_t MInt8;
typedef uint8_t MUInt8;
typedef int16_t MInt16;
typedef uint16_t MUInt16;
typedef int32_t MInt32;
typedef uint32_t MUInt32;
typedef int64_t MInt64;
typedef uint64_t MUInt64;
typedef int32_t MBool;
typedef char MChar;
/* One UTF-16 code unit; 16-bit strings end with a 0 unit. */
typedef uint16_t MWChar;
typedef void MVoid;

/* The 32-bit result of the platform layer and the face service; 0 is success. */
typedef MInt32 MSTATUS;

#define MOK 0                    /* success */
#define MERR_FAILED 1            /* failure, or the entry is absent */
#define MERR_INVALID_PARAM 2     /* invalid argument */
#define MERR_UNSUPPORTED 3       /* unsupported */
#define MERR_NO_MEMORY 4         /* out of memory */
#define MERR_EXISTS_OR_NO_MORE 5 /* already present, wrong state, or nothing left to enumerate */
#define MERR_BUFFER_TOO_SMALL 9  /* the caller's buffer is too small */
#define MERR_SEEK 0x1005         /* a seek failed or expected data is missing */
#define MERR_READ 0x1006         /* a read came back short */
#define MERR_WRITE 0x1007        /* a write came back short, or a file cannot be created */
#define MERR_OPEN 0x1008         /* a file cannot be opened, or its size is out of range */

/* Memory handle, passed first to every allocating call: 0 (NULL) is the process heap, any
 * other value the header of a static arena made by MMemMgrCreate. */
typedef void* MMEM_HANDLE;

/* A point and a rectangle; right and bottom are exclusive, so a rectangle is empty when
 * left >= right or top >= bottom. */
typedef struct MPOINT {
  MInt32 x;
  MInt32 y;
} MPOINT;

typedef struct MRECT {
  MInt32 left;
  MInt32 top;
  MInt32 right;
  MInt32 bottom;
} MRECT;

PORTRIX_ASSERT_SIZE(MPOINT, 8);
PORTRIX_ASSERT_SIZE(MRECT, 16);

PORTRIX_END_DECLS

#endif /* PORTRIX_TYPES_H */
