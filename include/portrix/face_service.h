/* The face service's exported helpers. Java reaches the service through the native methods
 * that JNI_OnLoad registers on com/android/providers/media/NativeApi. */
#ifndef PORTRIX_FACE_SERVICE_H
#define PORTRIX_FACE_SERVICE_H

#include <stdint.h>

#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/export.h"
#include "portrix/stream.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* The thumbnail's margins as fractions of the face's size: left and right, above, below.
 * FACE_EXTERN_X also sets the re-decode threshold (thumbnail side / 1.2). */
PORTRIX_API extern const double FACE_EXTERN_X;
PORTRIX_API extern const double FACE_EXTERN_Y1;
PORTRIX_API extern const double FACE_EXTERN_Y2;

/* The face engines' pixel format of a bitmap: 0 and 0x601 for planar YUV 4:2:0
 * (0x50000811); 2 for a null argument or any other colour id. */
PORTRIX_API MSTATUS FR_GetColorSpace(const MBITMAP* bitmap, uint32_t* engine_format);

/* The Exif orientation (tag 274) of the photo in stream, widened to 32 bits. 2 when the
 * component manager or the output is null; otherwise the toolkit's code. */
PORTRIX_API MSTATUS GetRotate(MSTREAM_HANDLE stream, KMCM_MANAGER* components,
                              uint32_t* orientation);

/* Writes the luma plane (width and height rounded up to 16) to a numbered file under
 * /mnt/sdcard for inspection. */
PORTRIX_API void saveYData(const MBITMAP* bitmap, const MRECT* rect, int32_t orientation);

/* A face manager, as the integer handle Java holds. */
typedef struct CFrManagerHandle CFrManagerHandle;

/* A rectangle of the decoded photo turned by 90, 180 or 270 degrees; any other angle writes
 * nothing. */
PORTRIX_API void CFrManager_RotateRect(const CFrManagerHandle* manager, MRECT* out, const MRECT* in,
                                       int32_t degrees);
/* A rectangle of the decoded photo as it lies in a photo of the given Exif orientation
 * (6, 3, 8 turn it; any other value copies it). */
PORTRIX_API void CFrManager_GetOriginFaceRect(const CFrManagerHandle* manager, MRECT* out,
                                              const MRECT* in, int32_t exif_orientation);

/* A group of feature records read from a face-data file, for matching. */
typedef struct CFaceGroupHandle CFaceGroupHandle;

/* Reads records record_ids[0 .. count-1] of face-data file 2 (from_second_file nonzero) or
 * file 1 of the manager's cache into a new group, which holds its own copies and belongs to
 * no manager. A record that cannot be read, or was never written, keeps its place but
 * counts in no score. Null for a null manager or ids, count < 1, or no memory. */
PORTRIX_API CFaceGroupHandle* CFaceRecognition_LoadGroup(const CFrManagerHandle* manager,
                                                         const int32_t* record_ids, int32_t count,
                                                         int32_t from_second_file);
/* Frees a group made by CFaceRecognition_LoadGroup; null is accepted. */
PORTRIX_API void CFaceRecognition_UnLoadGroup(const CFrManagerHandle* manager,
                                              CFaceGroupHandle* group);

PORTRIX_END_DECLS

#endif /* PORTRIX_FACE_SERVICE_H */
