/* The pixel conversion and resampling engine.
 *
 * A caller describes a destination format, a source format and a parameter record once and gets
 * a handle; the handle then converts any number of rectangles between two images of those
 * formats. One pass can crop, convert the colour format (RGB, palette, grey, planar, semi-planar
 * and packed YUV), turn by quarter turns, mirror, flip, resample by nearest or bilinear sampling,
 * keep the aspect ratio by centring, adjust brightness, contrast and saturation, and dither.
 *
 * Planes and pitches: planar ids pass three planes; semi-planar ids pass the luma plane and, as
 * planes 1 and 2, the addresses of the U and the V byte of the first interleaved chroma pair;
 * packed, RGB, palette and grey ids pass plane 0 only. Packed 4:2:2 rows hold whole pixel pairs.
 * All memory comes from the process heap. A handle is used by one thread at a time. */
#ifndef PORTRIX_MPP_H
#define PORTRIX_MPP_H

#include <stdint.h>

#include "portrix/export.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* One side of a conversion, read at creation. */
typedef struct MPP_FORMAT {
  uint32_t colorId; /* new colour id */
  int32_t width;    /* pixels, above 0 */
  int32_t height;   /* pixels, above 0 */
  /* Palette ids: 2^bits entries of 4 bytes (blue, green, red, spare). The engine reads it only
   * inside MPProcess, so it must stay valid for every call on the handle. Other ids: ignored. */
  const uint8_t* palette;
} MPP_FORMAT;

/* Resample kinds. */
#define MPP_RESAMPLE_NEAREST 0
#define MPP_RESAMPLE_BILINEAR 2

/* Orientation bits; quarter turns are combinations of them. */
#define MPP_SWAP_XY 1
#define MPP_MIRROR 2
#define MPP_FLIP 4

/* Block levels: 1 pixel at a time, 2x2 blocks, 4x4 blocks, the special planar path, and the
 * automatic split of every rectangle over three instances (1x1, 2x2, 4x4). */
#define MPP_BLOCK_1X1 1
#define MPP_BLOCK_2X2 2
#define MPP_BLOCK_4X4 3
#define MPP_BLOCK_PLANAR 4
#define MPP_BLOCK_AUTO 256

/* Aspect bits: shrink the destination area, or crop the source, so that both scale factors are
 * equal, centred. */
#define MPP_ASPECT_FIT_DESTINATION 1
#define MPP_ASPECT_CROP_SOURCE 2

/* The parameter record: eighteen signed words, read at creation. */
typedef struct MPP_PARAM {
  int32_t resample;    /* MPP_RESAMPLE_BILINEAR, else nearest; 1:1 never interpolates */
  int32_t orientation; /* MPP_SWAP_XY | MPP_MIRROR | MPP_FLIP */
  int32_t mode;        /* 4: rotated strips of 64 rows instead of 32; 5: automatic cores start
                          at the first multiple of 4 at or after the edge */
  int32_t blockLevel;  /* MPP_BLOCK_*; other values behave as MPP_BLOCK_1X1 */
  int32_t aspect;      /* MPP_ASPECT_* */
  int32_t dither;      /* error diffusion into 16-bit RGB; kept only for ids with top byte 0x15 */
  int32_t brightness;  /* -128..128, added to luma */
  int32_t contrast;    /* -128..128 */
  int32_t saturation;  /* -128..128 */
  int32_t srcOriginX;  /* first source pixel of the converted area */
  int32_t srcOriginY;
  int32_t dstOriginX; /* first destination pixel of the converted area */
  int32_t dstOriginY;
  int32_t srcClipLeft; /* sampling never reads outside the clip; all four 0: the source area */
  int32_t srcClipTop;
  int32_t srcClipRight;
  int32_t srcClipBottom;
  int32_t alpha; /* spare byte of 32-bit RGB written from YUV sources; above 255 gives 255 */
} MPP_PARAM;

PORTRIX_ASSERT_SIZE(MPP_PARAM, 72);

typedef struct MPP_HANDLE MPP_HANDLE;

/* Creates a handle converting src into dst. 0 with *out set; on failure *out is NULL and the
 * result is 2 (a NULL record, a width or height below 1, a zero scale factor, a palette source
 * without palette, a clip or origin outside the planes), 3 (an id without pixel class, a
 * palette destination of another id than the source's, channel widths that do not fit the
 * pixel) or 4 (no memory). The caller's records are not changed. */
PORTRIX_API int32_t MPPCreate(const MPP_FORMAT* dst, const MPP_FORMAT* src, const MPP_PARAM* param,
                              MPP_HANDLE** out);

/* Converts the destination rectangle (NULL: the whole destination area; clipped to it) from the
 * source planes. 0; 2 for a NULL handle, array, plane 0 or a NULL plane that the format needs;
 * 4 when the working rows cannot be allocated. Nothing outside the rectangle is written, save
 * the other pixel of a packed 4:2:2 pair and the chroma samples the rectangle's pixels share. */
PORTRIX_API int32_t MPProcess(MPP_HANDLE* handle, uint8_t* const dstPlanes[3], const MRECT* dstRect,
                              const int32_t dstPitches[3], const uint8_t* const srcPlanes[3],
                              const int32_t srcPitches[3]);

/* As MPProcess, for destination planes that point at pixel (x, y) of a larger image: the planes
 * are moved back to that image's origin and the rectangle is in its coordinates. */
PORTRIX_API int32_t MPProcessEx(MPP_HANDLE* handle, uint8_t* const dstPlanes[3], int32_t x,
                                int32_t y, const MRECT* dstRect, const int32_t dstPitches[3],
                                const uint8_t* const srcPlanes[3], const int32_t srcPitches[3]);

/* Exactly one of the two rectangles must be all zero. B zero: A is a destination rectangle and
 * B receives the source rectangle read to make it. A zero: B is a source rectangle and A
 * receives the destination rectangle it affects. 0; 2 otherwise or for a NULL argument. */
PORTRIX_API int32_t MPPAlign(MPP_HANDLE* handle, MRECT* a, MRECT* b);

/* Frees the handle; NULL is accepted. */
PORTRIX_API void MPPDestroy(MPP_HANDLE* handle);

/* Stores the version numbers, and its text when size is at least 9 (NUL-terminated, cut to size).
 * NULL pointers are skipped. Always 0. */
PORTRIX_API int32_t PostProcessGetVersionInfo(int32_t* major, int32_t* minor, int32_t* build,
                                              char* text, int32_t size);

PORTRIX_END_DECLS

#endif /* PORTRIX_MPP_H */
