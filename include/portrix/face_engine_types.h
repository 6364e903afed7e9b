/* Records and codes shared by the face engines (detector, eye locator, glasses detector,
 * recogniser) and the face service that drives them. */
#ifndef PORTRIX_FACE_ENGINE_TYPES_H
#define PORTRIX_FACE_ENGINE_TYPES_H

#include <stdint.h>

#include "portrix/export.h"

PORTRIX_BEGIN_DECLS

/* Result of every face engine operation; each operation documents which codes it gives. */
typedef int32_t ENGINE_RESULT;
enum {
  FD_OK = 0,
  FD_ERR_MODEL = 1,          /* a model table cannot be loaded into a cascade */
  FD_ERR_INVALID_PARAM = 2,  /* null pointer, bad handle or value out of range */
  FD_ERR_UNSUPPORTED = 3,    /* orientation 0, or a pixel format the path cannot read */
  FD_ERR_NO_MEMORY = 4,      /* an allocation from the engine's memory handle failed */
  FD_ERR_WORK_IMAGE = 6,     /* the eye locator's work image cannot be made */
  FD_ERR_EYES_TOO_CLOSE = 16 /* the recogniser found no usable pair of eyes */
};

/* In-plane turn of a face in the image, counter-clockwise: at 90 degrees the top of the
 * face points to the image's left edge, at 270 degrees to its right edge. */
typedef int32_t FACE_ORIENT;
enum {
  FACE_ORIENT_NONE = 0,
  FACE_ORIENT_0 = 1,
  FACE_ORIENT_90 = 2,
  FACE_ORIENT_270 = 3,
  FACE_ORIENT_180 = 4,
  FACE_ORIENT_30 = 5,
  FACE_ORIENT_60 = 6,
  FACE_ORIENT_120 = 7,
  FACE_ORIENT_150 = 8,
  FACE_ORIENT_210 = 9,
  FACE_ORIENT_240 = 10,
  FACE_ORIENT_300 = 11,
  FACE_ORIENT_330 = 12
};

/* Pixel format codes of FDOffscreen.format. Unless noted, luma or the single plane is plane 0. */
enum {
  FD_FMT_RGB565 = 0x101,     /* 16-bit colour words */
  FD_FMT_RGB565_ALT = 0x105, /* 16-bit colour words */
  FD_FMT_BGR24 = 0x201,      /* bytes B, G, R per pixel */
  FD_FMT_RGB24 = 0x204,      /* bytes R, G, B per pixel */
  FD_FMT_BGRX32 = 0x302,     /* bytes B, G, R and one unused byte per pixel */
  FD_FMT_YUYV = 0x501,       /* packed 4:2:2: Y0, U, Y1, V */
  FD_FMT_UYVY = 0x503,       /* packed 4:2:2, luma in the second byte of each pair */
  FD_FMT_VYUY = 0x504,       /* packed 4:2:2, luma in the second byte of each pair */
  FD_FMT_I420 = 0x601,       /* planar 4:2:0: Y, then half-size U and V in planes 1, 2 */
  FD_FMT_GREY_ALT = 0x602,   /* 8-bit luma */
  FD_FMT_I422 = 0x603,       /* planar 4:2:2: Y, then half-width U and V in planes 1, 2 */
  FD_FMT_GREY_ALT2 = 0x605,  /* 8-bit luma */
  FD_FMT_GREY = 0x701,       /* one 8-bit grey plane */
  FD_FMT_NV12 = 0x801,       /* semi-planar 4:2:0, plane 1 holds U, V pairs */
  FD_FMT_NV21 = 0x802,       /* semi-planar 4:2:0, plane 1 holds V, U pairs */
  FD_FMT_NV16 = 0x803        /* semi-planar 4:2:2, plane 1 holds U, V pairs for every row */
};

/* The engines' image descriptor. Caller-owned; the detector writes back its evened width
 * and height. Planes and pitches a format does not use are null and 0. */
typedef struct FDOffscreen {
  uint32_t format;   /* FD_FMT_ code */
  int32_t width;     /* pixels */
  int32_t height;    /* pixels */
  uint8_t* plane[4]; /* start of each plane */
  int32_t pitch[4];  /* bytes from one row of a plane to the next */
} FDOffscreen;

/* A face rectangle in the pixels of the caller's image; right and bottom are the last pixel
 * inside the face (inclusive), unlike MRECT. */
typedef struct FDRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} FDRect;

/* Detection output. Both arrays belong to whoever owns the record and hold at least as many
 * entries as the engine's maximum face count. */
typedef struct FDFaceResult {
  FDRect* rects;        /* count rectangles */
  int32_t count;        /* faces found */
  FACE_ORIENT* orients; /* count orientation codes */
} FDFaceResult;

/* Optional progress callback of the detector: called with the faces found so far, or with
 * null after each face verified; a non-zero return from the latter stops verification. */
typedef int32_t (*FDCallback)(FDFaceResult* faces, void* user_data);

PORTRIX_ASSERT_SIZE(FDRect, 16);
#if UINTPTR_MAX == 0xFFFFFFFFu /* the layouts callers rely on are those of the 32-bit target */
PORTRIX_ASSERT_SIZE(FDOffscreen, 44);
PORTRIX_ASSERT_SIZE(FDFaceResult, 12);
#endif

PORTRIX_END_DECLS

#endif /* PORTRIX_FACE_ENGINE_TYPES_H */
