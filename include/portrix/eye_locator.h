/* Eye centre locator: both eye rectangles of each face rectangle the detector reported.
 *
 * A face goes through a coarse cascade search over two bands of the face, a fine cascade
 * search around what the coarse search found, and, when neither places the eyes, a
 * proportional placement that needs no model and always succeeds. Faces that are not
 * upright are turned upright into a grey work image first and the eyes turned back, so a
 * valid face always comes back with two eye rectangles.
 *
 * Rectangles of faces are inclusive (right and bottom are the last pixel inside); eye
 * rectangles are x, y, width, height. The first eye is the one on the left half of the
 * upright face. Results are ENGINE_RESULT codes. An engine serves one call at a time. */
#ifndef PORTRIX_EYE_LOCATOR_H
#define PORTRIX_EYE_LOCATOR_H

#include <stdint.h>

#include "portrix/engine_base.h"
#include "portrix/export.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

#define KVEL_MAX_FACES 20 /* faces one call takes */

typedef struct ELEngine ELEngine;

/* The caller's faces. */
typedef struct ELFaceList {
  int32_t* rects;        /* count x {left, top, right, bottom}, inclusive, inside the image */
  int32_t* orientations; /* count FACE_ORIENT codes, 1 to 12 */
  int32_t count;         /* 1 to KVEL_MAX_FACES */
} ELFaceList;

/* Eyes of one face. */
typedef struct ELEyeResult {
  int32_t first[4];  /* x, y, width, height of the eye on the upright face's left */
  int32_t second[4]; /* the other eye */
  int32_t code;      /* 2 when both rectangles are placed, else 0 */
} ELEyeResult;

/* The output: the record is the caller's, the arrays are the engine's and stay valid until
 * the next KVEL_EyeCenterLocation or KVEL_UnInitialEngine on the same engine. */
typedef struct ELEyeList {
  ELEyeResult* results; /* one per face, in face order */
  int32_t* flags;       /* one per face: 1 when its eyes were placed */
  int32_t count;        /* faces */
  int32_t found;        /* faces whose flag is 1 */
} ELEyeList;

/* Optional progress callback of the fine search, called with reason 0 after each scale of a
 * window search; returning exactly 1 ends that search with no eye. */
typedef int32_t (*ELCallback)(int32_t reason, void* user_data);

typedef struct ELVersion {
  int32_t major, minor, build, revision;
  const char* version;
  const char* date;
  const char* description;
} ELVersion;

PORTRIX_ASSERT_SIZE(ELEyeResult, 36);
#if UINTPTR_MAX == 0xFFFFFFFFu
PORTRIX_ASSERT_SIZE(ELFaceList, 12);
PORTRIX_ASSERT_SIZE(ELEyeList, 16);
PORTRIX_ASSERT_SIZE(ELVersion, 28);
#endif

/* 0 with *engine set; 2 when engine is NULL; 4 when memory runs short (the handle must have
 * room for KVEL_ENGINE_PROBE_BYTES at once). On failure *engine is unchanged and nothing
 * stays allocated. */
#define KVEL_ENGINE_PROBE_BYTES 1534976
PORTRIX_API ENGINE_RESULT KVEL_InitialEngine(MMEM_HANDLE memory, ELEngine** engine);

/* 2 when engine is NULL, else releases it and everything it holds and returns 0. */
PORTRIX_API ENGINE_RESULT KVEL_UnInitialEngine(MMEM_HANDLE memory, ELEngine* engine);

/* Places both eyes of every face of faces and fills *eyes.
 * 0 every face placed; 2 a bad argument (nothing written): a NULL pointer, an empty image,
 * format 0, no plane 0 or pitch 0 below 1, a count outside 1..20, an orientation outside
 * 1..12, or a rectangle not inside the image with left < right and top < bottom; 3 a pixel
 * format the locator cannot read; 4 out of memory; 6 the fine search's eye image cannot be
 * made. On a failure at face i the faces before it are in the engine's arrays. */
PORTRIX_API ENGINE_RESULT KVEL_EyeCenterLocation(MMEM_HANDLE memory, ELEngine* engine,
                                                 FDOffscreen* image, ELFaceList* faces,
                                                 ELEyeList* eyes, ELCallback callback,
                                                 void* user_data);

PORTRIX_API const ELVersion* Kelvor_Eye_Center_Location_GetVersion(void);
PORTRIX_API extern const ELVersion EL16_3000_8_RELEASE_FR_KVEL_Version;

/* The proportional placement on its own: writes both eyes of the face (inclusive rectangle)
 * into the first record of eyes and sets its flag, code, count and found; 0, 2 (nothing
 * written) for a NULL pointer, an image without plane 0 or with pitch 0 below 1, or a
 * rectangle not inside the image with left < right and top < bottom, or 4 when its work
 * images cannot be made. */
PORTRIX_API ENGINE_RESULT ECL_GetReasonableEyeRect_Fine(FDOffscreen* image, int32_t left,
                                                        int32_t top, int32_t right, int32_t bottom,
                                                        int32_t orientation, ELEyeList* eyes,
                                                        MMEM_HANDLE memory);

/* Row-span searches of the turning: from a row end (x, y) in Q15 source pixels, stepping by
 * (dx, -dy) (start) or (-dx, dy) (end), the first column whose point and its right and lower
 * neighbours lie inside a width x height image. */
PORTRIX_API int32_t KVML_FindStartX(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t n,
                                    int32_t width, int32_t height);
PORTRIX_API int32_t KVML_FindEndX(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t first,
                                  int32_t ww, int32_t width, int32_t height);

/* Fills rows 0..rows-1 of an 8-bit destination, row j from column first[j] to last[j], by
 * Q15 bilinear sampling of plane 0 at (x0 + i cf + j sf, y0 - i sf + j cf) for column i;
 * every sampled point and its right and lower neighbours must lie in the image. 0, or 3 for
 * a format other than 0x201, 0x204, 0x501, 0x601, 0x701 and 0x801. */
PORTRIX_API ENGINE_RESULT KVEL_CvtSetDstImg(const uint8_t* plane, int32_t pitch, int32_t height,
                                            int32_t width, uint32_t format, uint8_t* destination,
                                            int32_t destination_step, int32_t rows,
                                            const int32_t* first, const int32_t* last, int32_t cf,
                                            int32_t sf, int32_t x0, int32_t y0);

/* The two sub-engines on their own, as the locator runs them for an upright face: the coarse
 * search (up to 15 faces; its eye list points at the sub-engine's arrays, flag 1 when both
 * eyes were found; 0, 2 or 4) and the fine search of one face, taking the coarse result in
 * eyes as its hint (0, 2 or 6). Initialisation gives 0, 2 (a coarse table that cannot be
 * read) or 4. */
typedef struct ELCoarseEngine ELCoarseEngine;
typedef struct ELFineEngine ELFineEngine;
PORTRIX_API ENGINE_RESULT KVEL_InitialEngine_Coarse(MMEM_HANDLE memory, ELCoarseEngine** engine);
PORTRIX_API ENGINE_RESULT KVEL_UninitialEngine_Coarse(MMEM_HANDLE memory, ELCoarseEngine* engine);
PORTRIX_API ENGINE_RESULT KVEL_EyeCenterLocation_Coarse(MMEM_HANDLE memory, ELCoarseEngine* engine,
                                                        FDOffscreen* image, ELFaceList* faces,
                                                        ELEyeList* eyes);
PORTRIX_API ENGINE_RESULT KVEL_InitialEngine_Fine(MMEM_HANDLE memory, ELFineEngine** engine);
PORTRIX_API ENGINE_RESULT KVEL_UninitialEngine_Fine(MMEM_HANDLE memory, ELFineEngine* engine);
PORTRIX_API ENGINE_RESULT KVEL_EyeCenterLocation_Fine(MMEM_HANDLE memory, ELFineEngine* engine,
                                                      FDOffscreen* image, ELFaceList* faces,
                                                      ELEyeList* eyes, ELCallback callback,
                                                      void* user_data);

/* 1 when two inclusive rectangles overlap by more than a tenth of each one's area. */
PORTRIX_API int32_t EL16_3000_8_RELEASE_FR_isValidOverlapping(int32_t l1, int32_t t1, int32_t r1,
                                                              int32_t b1, int32_t l2, int32_t t2,
                                                              int32_t r2, int32_t b2);

/* Integral images of an 8-bit one-channel image into signed 32-bit images of one more row and
 * column (sum, and squares when sqsum is not NULL); anything mismatched writes nothing. The
 * coarse copy can also give the 45-degree tilted sums. */
PORTRIX_API void EL16_3000_8_RELEASE_FR_qkfIntegral(void* src, void* sum, void* sqsum);
PORTRIX_API void EL14_ecl_kfIntegral(void* src, void* sum, void* sqsum);
PORTRIX_API void EL14_ecl_kfIntegralEx(MMEM_HANDLE memory, void* src, void* sum, void* sqsum,
                                       void* tilted);

/* The trained tables compiled into the library (formats: see the locator's sources): the open
 * and closed eye tables of the fine path and the coarse path's table. */
PORTRIX_API extern const uint8_t KVEL_cascBlink_Save_Mem_Eye_Open[];
PORTRIX_API extern const uint8_t KVEL_cascBlink_Save_Mem_Eye_Close[];
PORTRIX_API extern const uint8_t cascade_eyelocation_v14[];

/* The fine path's cascade on its own: built from the open or the closed eye table, given by
 * its address (the tables carry no length, so no other address is read), for `scales` scales
 * (1 to 10), in one block of the fine path's base library, released with
 * EL16_3000_8_RELEASE_FR_qkfFree. NULL for any other table or when out of memory. */
typedef struct HidScaledHaarCascade HidScaledHaarCascade;
PORTRIX_API HidScaledHaarCascade* EL16_3000_8_RELEASE_FR_kfLoadHidScaledHaarCascade_SAVEMEM(
    const uint8_t* table, int32_t scales, MMEM_HANDLE memory);

/* The fine window search over an 8-bit eye image, with sum and squared_sum signed 32-bit
 * images of one more row and column (written): the cascade at the scales it was loaded with
 * (1.15^k for k from scales + 1 down to 2, the largest first), hits grouped, the strongest
 * group of the preferred size kept when it has min_neighbours hits. Returns a sequence in
 * storage of {x, y, width, height} (eye-image pixels): zero or one, or with min_neighbours 0
 * every passing window ungrouped; NULL for bad arguments or when out of memory. A callback
 * returning 1 after a scale ends the search with an empty sequence. */
PORTRIX_API Seq* EL16_3000_8_RELEASE_FR_kfEyeFeatureDetection_SaveMem(
    ImageHeader* eye_image, ImageHeader* sum, ImageHeader* squared_sum,
    HidScaledHaarCascade* cascade, MemStorage* storage, MMEM_HANDLE memory, int32_t min_neighbours,
    ELCallback callback, void* user_data);

/* The same images and cascade, every passing window of the cascade's scales (1.1^4 upwards,
 * the smallest first) ungrouped: a sequence in storage of {x, y, width, height}. `unused` is
 * not read. */
PORTRIX_API Seq* kfEyeFeatureDetection_Coarse_SaveMem(ImageHeader* eye_image, ImageHeader* sum,
                                                      ImageHeader* squared_sum,
                                                      HidScaledHaarCascade* cascade,
                                                      MemStorage* storage, MMEM_HANDLE memory,
                                                      int32_t unused, ELCallback callback,
                                                      void* user_data);

/* Resamples the region (x, y, w, h), which lies in the source, turned upright by orientation
 * 1 to 4 and mirrored left to right when mirror is 1, in 16.16 fixed point to the whole of the
 * 8-bit one-channel destination; only plane 0 of the source is read. 0; 2 for bad arguments
 * or a region outside the source; 3 for a format it does not read. */
PORTRIX_API ENGINE_RESULT EL16_3000_8_RELEASE_FR_kfCvtSizeColor(ImageHeader* destination, int32_t x,
                                                                int32_t y, int32_t w, int32_t h,
                                                                FDOffscreen* source, int32_t mirror,
                                                                int32_t orientation);

/* The coarse path's cascade on its own: built from cascade_eyelocation_v14, given by its
 * address as above, for `scales` scales (1 to 8) in one block of the coarse path's base
 * library, released with EL14_ecl_kfFree; `size_type` is not read. NULL for any other table
 * or when out of memory. */
typedef struct ELLUTHidCascade ELLUTHidCascade;
PORTRIX_API ELLUTHidCascade* EL14_ecl_LoadLUTHidCascade(MMEM_HANDLE memory, const uint8_t* table,
                                                        int32_t scales, int32_t size_type);

/* One coarse hit: x, y, width, height in image pixels, two words 0, the hits grouped into it
 * (0 ungrouped) and its confidence. */
typedef struct ELHaarHit {
  int32_t x, y, width, height;
  int32_t reserved[2];
  int32_t neighbours, confidence;
} ELHaarHit;
PORTRIX_ASSERT_SIZE(ELHaarHit, 32);

/* The coarse search over an 8-bit one-channel image: every window of the cascade's scales
 * (the largest first) that passes, as ELHaarHit, ungrouped when min_neighbours is 0, else the
 * groups of the largest size with at least min_neighbours hits that no stronger group
 * encloses. A sequence in storage; NULL for bad arguments or when out of memory. */
PORTRIX_API Seq* EL14_ecl_HaarDetectObjects(ImageHeader* image, ELLUTHidCascade* cascade,
                                            MemStorage* storage, MMEM_HANDLE memory,
                                            int32_t min_neighbours);

PORTRIX_END_DECLS

#endif /* PORTRIX_EYE_LOCATOR_H */
