/* Face-data files: headerless arrays of 8002-byte feature records, record k at byte
 * k x 8002, where k is the face id that the caller assigns. Each file serialises its record
 * reads and writes with its own mutex, so face managers on several threads may share one. */
#ifndef PORTRIX_FACE_DATA_H
#define PORTRIX_FACE_DATA_H

#include <stdint.h>

#include "portrix/export.h"

PORTRIX_BEGIN_DECLS

enum {
  FACEDATA_RECORD_SIZE = 8002,
  /* The last record must end within the first 2^31 - 1 bytes: offsets are signed 32-bit. */
  FACEDATA_MAX_ID = 268367
};

/* One open face-data file. */
typedef struct FACEDATA_FILE {
  int32_t descriptor; /* above 0 while open; 0 means none */
  int32_t reserved;   /* 0 */
  void* mutex;        /* held around each seek and transfer */
} FACEDATA_FILE;

/* Opens (creating it, mode 0644) the face-data file at path.
 * 0; 2 for a null argument; 4 when the handle or its mutex cannot be made; 4104 when the
 * file cannot be opened or created. */
PORTRIX_API int32_t FDC_OpenFile(FACEDATA_FILE** file, const char* path);

/* Reads record id into buffer (8002 bytes).
 * 0; 2 for a missing file, descriptor or buffer, or id < 0; 4101 when the seek fails (ids
 * above the last); 4102 when fewer than 8002 bytes were read (the buffer holds those). */
PORTRIX_API int32_t FDC_GetFaceData(FACEDATA_FILE* file, int32_t id, uint8_t* buffer);

/* Writes buffer (8002 bytes) as record id and syncs it to storage before returning. Saves
 * through other handles on the same file, in this process or another, wait for it.
 * 0; 2 for a missing file, descriptor or buffer; 4101 when the seek fails (a negative id or
 * one above the last); 4102 when the record was not wholly written and synced, and the slot
 * then holds what it held before (a slot past the old end of the file stays absent). */
PORTRIX_API int32_t FDC_SaveFaceData(FACEDATA_FILE* file, const uint8_t* buffer, int32_t id);

/* Kept for callers of the interface; records are never removed. Returns 0. */
PORTRIX_API int32_t FDC_RemoveFaceData(void);

/* Closes the descriptor, destroys the mutex and frees the handle; does nothing for null or a
 * handle without a descriptor. */
PORTRIX_API int32_t FDC_CloseFile(FACEDATA_FILE* file);

/* The descriptor layer beneath the record operations. Descriptor 0 means none. */

/* Opens path read-write, creating it with mode 0644; the descriptor (above 0), or 0. */
PORTRIX_API int32_t FR_FileOpen(const char* path);
PORTRIX_API void FR_FileClose(int32_t descriptor);
/* Seeks to offset from the start: 0 when reached, 4101 otherwise, 2 for descriptor 0. */
PORTRIX_API int32_t FR_FileSeek(int32_t descriptor, int64_t offset);
/* Writes and syncs; the bytes written (0 when the sync failed), 0 for bad arguments. */
PORTRIX_API int32_t FR_FileWrite(int32_t descriptor, const void* buffer, int32_t count);
/* Reads; the bytes read, 0 for bad arguments. */
PORTRIX_API int32_t FR_FileRead(int32_t descriptor, void* buffer, int32_t count);
/* The size's low 32 bits; 0 when empty or unknown; 2 for descriptor 0. */
PORTRIX_API int32_t FR_FileSize(int32_t descriptor);
/* Takes or drops a write lock over length bytes from start without waiting: 0, or 2. */
PORTRIX_API int32_t FR_FileLock(int32_t descriptor, int32_t start, int32_t length);
PORTRIX_API int32_t FR_FileUnLock(int32_t descriptor, int32_t start, int32_t length);

PORTRIX_END_DECLS

#endif /* PORTRIX_FACE_DATA_H */
