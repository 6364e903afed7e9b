/* Glasses detector: whether the face whose two eye centres are given wears glasses.
 *
 * A pass cuts a 32 x 19 grey band around the eyes, turned so that the eye line is level and
 * scaled so that the eyes lie 15, then 13, then 17 pixels apart, and runs a sparse point
 * cascade over nine window positions of each band; three passing windows mean glasses.
 * The engine also carries the settings of a face-tracking component, reached through the
 * setters below. Results are ENGINE_RESULT codes; an engine serves one call at a time. */
#ifndef PORTRIX_GLASSES_DETECTOR_H
#define PORTRIX_GLASSES_DETECTOR_H

#include <stdint.h>

#include "portrix/engine_base.h"
#include "portrix/export.h"
#include "portrix/eye_locator.h"
#include "portrix/face_engine_types.h"

PORTRIX_BEGIN_DECLS

typedef struct GDEngine GDEngine;

/* The caller's answer record. */
typedef struct GDResult {
  int32_t* rects; /* one rectangle {left, top, right, bottom}, inclusive, made by init */
  int32_t count;  /* 1 glasses, 0 none */
  int32_t mode;   /* 1 after every completed search */
} GDResult;

#if UINTPTR_MAX == 0xFFFFFFFFu
PORTRIX_ASSERT_SIZE(GDResult, 12);
#endif

/* 0 with *engine set and result's rectangle buffer made; 2 for a NULL result or engine
 * pointer; 1 when the compiled-in model cannot be read; 4 out of memory. On failure nothing
 * stays allocated. */
PORTRIX_API ENGINE_RESULT KVGD_InitGlassDetectionEngine(MMEM_HANDLE memory, GDResult* result,
                                                        GDEngine** engine);

/* Classifies the face of the two eyes (centres x + w / 2, y + h / 2 of each box; the code
 * word is not read). 2 for a NULL argument (nothing written) or an eye centre outside the
 * image (count 0); otherwise 0 with count 1 and the spectacles' rectangle, or count 0. A
 * pass that runs out of memory or meets an unreadable format counts as no glasses. Eyes
 * that coincide give 2. */
PORTRIX_API ENGINE_RESULT KVGD_GlassDetection(MMEM_HANDLE memory, GDEngine* engine,
                                              FDOffscreen* image, GDResult* result,
                                              const ELEyeResult* eyes);

/* Releases the engine in *slot (NULL accepted) and result's rectangle buffer; 0. */
PORTRIX_API ENGINE_RESULT KVGD_UninitialFaceEngine(MMEM_HANDLE memory, GDEngine** slot,
                                                   GDResult* result);

/* Tracking settings; each 0, or 2 for a NULL engine. Switching detection off makes every
 * pass report no glasses without searching. */
PORTRIX_API ENGINE_RESULT KVGD_EnableFaceTracking(GDEngine* engine, int32_t on);
PORTRIX_API ENGINE_RESULT KVGD_SetFaceOutPriority(GDEngine* engine, int32_t priority);
PORTRIX_API ENGINE_RESULT KVGD_SetFaceOutNumber(GDEngine* engine, int32_t count);
PORTRIX_API ENGINE_RESULT KVGD_SetTrackingFrameNumber(GDEngine* engine, int32_t frames);
PORTRIX_API ENGINE_RESULT KVGD_TuneRectangleStability(GDEngine* engine, int32_t level);

/* Colour models of the tracking component. GetRectHistogram adds each pixel of the inclusive
 * rectangle of a planar 4:2:0 frame (chroma at half resolution) to an 11 x 11 x 11 YUV
 * histogram. HistogramMaintenance rebuilds the model of a tracked slot from the tracking
 * frame (or the engine's small frame), skipping a slot without a frame or whose rectangle
 * scales to nothing; 1 when a slot found no free model. The six-segment tests take twelve
 * arrays of window corner sums and an index; 1 when the window passes. */
typedef struct GDSettings GDSettings;
typedef struct GDTracker GDTracker;
PORTRIX_API void KVGD_kfGetRectHistogram(const int32_t* rect, uint32_t* histogram,
                                         const ImageHeader* y, const ImageHeader* u,
                                         const ImageHeader* v);
/* The same histogram from one buffer holding the whole planar 4:2:0 frame, every row of the
 * rectangle or every second one. */
PORTRIX_API void KVGD_kfGetRectHistogram_FineScale(const int32_t* rect, uint32_t* histogram,
                                                   const ImageHeader* frame, int32_t every_row);
PORTRIX_API int32_t KVGD_HistogramMaintenance(GDSettings* settings, GDTracker* tracker);
PORTRIX_API int32_t kfGDSixSeg1_feature(const int32_t* a0, const int32_t* a1, const int32_t* a2,
                                        const int32_t* a3, const int32_t* a4, const int32_t* a5,
                                        const int32_t* a6, const int32_t* a7, const int32_t* a8,
                                        const int32_t* a9, const int32_t* a10, const int32_t* a11,
                                        int32_t index);
/* Form 2 passes a window whose second sum is not positive, any other form one whose second
 * sum is not negative. */
PORTRIX_API int32_t kfGDSixSeg23_feature(const int32_t* a0, const int32_t* a1, const int32_t* a2,
                                         const int32_t* a3, const int32_t* a4, const int32_t* a5,
                                         const int32_t* a6, const int32_t* a7, const int32_t* a8,
                                         const int32_t* a9, const int32_t* a10, const int32_t* a11,
                                         int32_t index, int32_t form);

/* floor(sqrt(high x 2^32 + low)). */
PORTRIX_API uint32_t kvgd_kfSqrt64(uint32_t low, uint32_t high);

/* The eye-aligned band: destination filled with the source turned about the eyes so that
 * the eye line is level, eye 1 at column (width - distance) / 2 and eye 2 distance columns
 * to its right, on row trunc(0.45 distance + 2); pixels from outside the image are 255. A level
 * eye line with eye 1 on the right (an upside-down face) gives the band turned by 180 degrees.
 * 0; 2 for coincident eyes, a destination step below its width, or a distance or destination
 * side outside 1..4096; 3 for an unreadable format; 4 out of memory. */
PORTRIX_API ENGINE_RESULT KVGD_kfCvtClr_rotate_resize_crop(MMEM_HANDLE memory,
                                                           const FDOffscreen* source,
                                                           ImageHeader* destination, int32_t x1,
                                                           int32_t y1, int32_t x2, int32_t y2,
                                                           int32_t distance);

/* Integral images of an 8-bit image into a signed 32-bit sum and an optional signed 32- or
 * 64-bit squared sum, one row and column larger; anything else writes nothing. The RECT form
 * clears both and integrates only the inclusive rectangle [x0, x1] x [y0, y1], which must lie
 * in the source. */
PORTRIX_API void KVGD_kfIntegral(void* src, void* sum, void* sqsum);
PORTRIX_API void KVGD_kfIntegral_RECT(void* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      void* sum, void* sqsum);

/* destination = value where source > threshold, else 0, pixel by pixel over the source. */
PORTRIX_API void KVGD_kfThreshold(const ImageHeader* source, ImageHeader* destination,
                                  int32_t threshold, int32_t value);

/* Nearest-neighbour resizes with a Q10 step (source pixels per destination pixel), starting
 * half a source pixel in: an 8-bit plane, and 3-byte B, G, R pixels to grey. */
PORTRIX_API void kfGDZoomYUV420Y(uint8_t* destination, int32_t source_pitch, int32_t step,
                                 int32_t destination_pitch, const uint8_t* source, int32_t width,
                                 int32_t height);
PORTRIX_API void KVGD_ZoomB8G8R8Y(uint8_t* destination, int32_t source_pitch, int32_t step,
                                  int32_t destination_pitch, const uint8_t* source, int32_t width,
                                  int32_t height);

/* Nearest-neighbour zoom of a width x height block about source pixel (centre_x, centre_y),
 * scale source pixels per destination pixel (1/1024 to 1024; other scales draw nothing):
 * the block's centre shows the centre pixel, and the part of the block outside the source
 * is not written. */
PORTRIX_API void kfGDZoomYUV420Y_NN_rect(uint8_t* destination, int32_t destination_pitch,
                                         const uint8_t* source, int32_t source_pitch,
                                         int32_t source_width, int32_t source_height, int32_t width,
                                         int32_t height, float scale, int32_t centre_x,
                                         int32_t centre_y);

/* A copy of the inclusive rectangle {left, top, right, bottom} of source as a new image from
 * manager; NULL when the rectangle is empty or not inside the source, or out of memory. */
PORTRIX_API ImageHeader* KVGD_kfGetImageROI(const ImageHeader* source, const int32_t* rect,
                                            MemManager* manager);

/* Nearest-neighbour resize of two half-resolution chroma planes at once (positions
 * (512 + i step) >> 11); the skin form also clears the mask bytes whose resized chroma is not
 * skin-coloured. */
PORTRIX_API void kfGDZoomYUV420UV(uint8_t* destination1, uint8_t* destination2, int32_t step,
                                  int32_t destination_pitch, const uint8_t* source1,
                                  const uint8_t* source2, int32_t width, int32_t height,
                                  int32_t source_pitch);
PORTRIX_API void kfGDZoomYUV420UV_WithSkin(uint8_t* destination1, uint8_t* destination2,
                                           int32_t step, uint8_t* mask, const uint8_t* source1,
                                           const uint8_t* source2, int32_t width, int32_t height,
                                           int32_t source_pitch, int32_t destination_pitch,
                                           int32_t mask_pitch);

/* The engine's sparse point cascade, for callers that cut their own bands. The loader takes
 * the compiled-in kfGlassModelTable by its address (the table carries no length, so no other
 * address is read; there is no mirror table, so `shared` must be NULL) and 1 to 16 scales, and
 * returns one record of `memory`, released with KVGD_FreeLUTHidSparseCascade; NULL otherwise or
 * out of memory.
 * InitialSparseCascade binds the cascade to a 16-bit integral (`sum`) and a 32- or 64-bit
 * integral of squares (`sqsum`, the low 32 bits of an entry are read) of level 0, each with at
 * least one more row and column than level 0, and to four equal 8-bit levels laid one after
 * another (box means of side 1, 2, 4 and 8), and converts the points to offsets in them. It
 * changes nothing when an image does not fit.
 * kfRunLUTSparseClassifierCascade runs the window at (x, y) of level 0 for variant 1: 1 when
 * it passes every stage, -k when stage k rejects it (0 for stage 0), with the confidence: the
 * passed stages' margins >> 10 summed over the stage count. A window whose inset variance is
 * not positive passes with confidence 0. An unbound cascade, another variant or a window
 * outside level 0 gives 0 with confidence 0. */
typedef struct GDSparseCascade GDSparseCascade;
PORTRIX_API extern const uint8_t kfGlassModelTable[];
PORTRIX_API GDSparseCascade* KVGD_LoadLUTHidSparseCascade(MMEM_HANDLE memory,
                                                          GDSparseCascade* shared,
                                                          const uint8_t* table, int32_t scales);
PORTRIX_API void KVGD_InitialSparseCascade(GDSparseCascade* cascade, ImageHeader* sum,
                                           ImageHeader* sqsum, ImageHeader* levels[4]);
PORTRIX_API int32_t KVGD_kfRunLUTSparseClassifierCascade(GDSparseCascade* cascade, int32_t x,
                                                         int32_t y, int32_t variant,
                                                         int32_t* confidence);
PORTRIX_API void KVGD_FreeLUTHidSparseCascade(MMEM_HANDLE memory, GDSparseCascade** cascade);

/* The band's integrals and levels as the cascade reads them. The integral writes the
 * (width + 1) x (height + 1) sums modulo 2^16 and, when sqsum is not NULL, the squares modulo
 * 2^32, row 0 and column 0 zero; steps are in bytes and must hold a row of entries, the width
 * is at most 511; otherwise nothing is written. The level writes width x height pixels of
 * destination: the floor mean of the 2^level box at each pixel (level 1 to 3), boxes cut at
 * the right and bottom edges averaged from the entries as stored, read from the 16-bit
 * integral of the width x height region whose top-left pixel is (column, row); nothing is
 * written when the images do not hold that. */
PORTRIX_API void KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE(const uint8_t* src, int32_t src_step,
                                                            uint16_t* sum, int32_t sum_step,
                                                            uint32_t* sqsum, int32_t sqsum_step,
                                                            int32_t width, int32_t height);
PORTRIX_API void KVGD_ComputeimgpyramidbasedonIntegral(ImageHeader* destination,
                                                       const ImageHeader* sum, int32_t width,
                                                       int32_t height, int32_t level,
                                                       int32_t column, int32_t row);

/* A dense LUT Haar cascade. Tables carry no length, so the loader reads only the engine's
 * compiled-in table, taken by its address; that table is in the sparse format and does not
 * fit the dense one, so the loader gives NULL for it, as for any other address, more than 16
 * scales or no memory. InitialCascade binds a signed 32-bit integral and sets every scale's
 * rectangle corners, clamped into it. */
typedef struct GDDenseCascade GDDenseCascade;
PORTRIX_API GDDenseCascade* KVGD_LoadLUTHidCascade(MMEM_HANDLE memory, const uint8_t* table,
                                                   int32_t scales);
PORTRIX_API void KVGD_kfInitialCascade(GDDenseCascade* cascade, void* sum, void* sqsum);
PORTRIX_API void KVGD_FreeLUTHidCascade(MMEM_HANDLE memory, GDDenseCascade** cascade);

/* What the edge-sum map reads and writes. */
typedef struct GDEdgeSumContext {
  ImageHeader* map;            /* the 8-bit edge map, written */
  const ImageHeader* integral; /* the signed 32-bit integral it reads */
  ImageHeader* mapIntegral;    /* receives the map's integral; NULL for none */
} GDEdgeSumContext;

/* Map of three-band edge responses from the context's integral: boxes of 6 x 4 integral
 * units (horizontal bands for a direction below 2, vertical ones otherwise) less three times
 * their middle band, min(response >> 4, 255) where it is not negative; then the map's
 * integral when the context names an image for it. */
PORTRIX_API void KVGD_GetHaarEdgeSumMap(GDEdgeSumContext* context, int32_t direction);

PORTRIX_END_DECLS

#endif /* PORTRIX_GLASSES_DETECTOR_H */
