/* Still-image face detection: an engine made once for a working size and a number of faces,
 * run on any number of images, released once. Every operation returns an ENGINE_RESULT. */
#ifndef PORTRIX_FACE_DETECT_H
#define PORTRIX_FACE_DETECT_H

#include <stdint.h>

#include "portrix/engine_base.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* The handle of an engine: its context, its face list and its output block. */
typedef struct FDEngineHandle {
  void* engine;
  void* faces;
  FDFaceResult* output;
} FDEngineHandle;

/* Builds an engine for a working side of 20 x scale pixels (scale 0 and 1 count as 2; at most
 * 25) and up to maxFaces faces (at least 1), taking all its memory from `memory`. The
 * orientation priority chooses the search rotations: 2 (0, 90, 270 degrees) and 8 (also 180)
 * search every rotation until a face is found and then only that one; 3, 4, 5 and 6 only 0,
 * 90, 270 and 180 degrees; 7 and 9 only 0; any other value counts as 2.
 * Returns 0 and writes *out, 2 for a bad argument, 4 when memory runs out, 1 when a model
 * table cannot be loaded. On failure everything taken is given back and *out is untouched. */
PORTRIX_API ENGINE_RESULT KFD_InitialFaceEngine(MMEM_HANDLE memory, FDEngineHandle** out,
                                                int32_t orientPriority, int32_t scale,
                                                int32_t maxFaces);

/* Finds faces in the image (formats 0x601, 0x603, 0x801, 0x802, 0x803, 0x501, 0x201) and
 * fills result: up to maxFaces rectangles in the image's pixels (right and bottom inclusive;
 * left and top may be negative for a face at the border) and their FACE_ORIENT codes. The
 * image's width and height are evened in place first. An image with one side more than 7
 * times the other returns 0 with the result untouched; one with a side below 2 gives count
 * 0. Returns 2 for a null argument, a null plane or result array, 3 for another format, 4
 * when memory runs out. `callback` may be null. */
PORTRIX_API ENGINE_RESULT KFD_StillImageFaceDetection(MMEM_HANDLE memory, FDEngineHandle* engine,
                                                      FDOffscreen* image, FDFaceResult* result,
                                                      FDCallback callback, void* userData);

/* Releases everything the engine holds; 0 always, also for a null engine. */
PORTRIX_API ENGINE_RESULT KFD_UninitialFaceEngine(MMEM_HANDLE memory, FDEngineHandle* engine);

/* Order of the faces a call adds: 0 by score, 1 nearest the image centre, 2 widest; any other
 * value counts as 0. Returns 2 for a null engine. */
PORTRIX_API ENGINE_RESULT KFD_SetFaceOutPriority(FDEngineHandle* engine, int32_t order);

/* The detector's version record. */
typedef struct FDVersion {
  int32_t major;
  int32_t minor;
  int32_t build;
  int32_t revision;
  const char* version;
  const char* date;
  const char* notice;
} FDVersion;

PORTRIX_API const FDVersion* Kelvor_Face_Detection_GetVersion(void);

/* The trained tables compiled into the library (formats: see the detector's sources). */
#define PORTRIX_DETECT_TABLES(X)                                          \
  X(kfFaceModelTable_frontal_plus_baby2000_plus_pitchdown1896_smallface)  \
  X(kfFaceModelTableyaw60)                                                \
  X(kfFaceModelTableyawn60)                                               \
  X(kfFaceModelTableRoll30)                                               \
  X(kfFaceModelTableRolln30)                                              \
  X(kfFaceModelTable_YAW_90_smallface)                                    \
  X(kfFaceModelTable_YAW_90_Mirror_smallface)                             \
  X(kfSmallFaceSparseModelTable_frontal_plus_baby2000_plus_pitchdown1896) \
  X(kfFaceSparseModelTableyaw60)                                          \
  X(kfFaceSparseModelTableyawn60)                                         \
  X(kfFaceSparseModelTableRoll30)                                         \
  X(kfFaceSparseModelTableRolln30)                                        \
  X(kfFaceModelTable_sparse_YAW_90_smallface)                             \
  X(kfFaceModelTable_sparse_YAW_90_Mirror_smallface)
#define PORTRIX_DETECT_DECLARE_TABLE(name) PORTRIX_API extern const uint8_t name[];
PORTRIX_DETECT_TABLES(PORTRIX_DETECT_DECLARE_TABLE)
#undef PORTRIX_DETECT_DECLARE_TABLE

/* The detector's cascades, for callers that run its classifiers themselves. A loader takes
 * one of the tables above by its address (a mirror table, ...yawn60, ...Rolln30 and
 * ...Mirror..., with its partner's cascade; the tables carry no length, so no other address
 * is read) and a scale count of 1 to 16, and returns one block of `memory`, released with
 * fpkf_kfFree; NULL when the table or partner does not fit or memory runs out. */
typedef struct LUTHidCascade LUTHidCascade;
typedef struct LUTHidSparseCascade LUTHidSparseCascade;
PORTRIX_API LUTHidCascade* fpkf_LoadLUTHidCascade(MMEM_HANDLE memory, LUTHidCascade* partner,
                                                  const MUInt8* table, MInt32 scaleCount);
PORTRIX_API LUTHidSparseCascade* fpkf_LoadLUTHidSparseCascade(MMEM_HANDLE memory,
                                                              LUTHidSparseCascade* partner,
                                                              const MUInt8* table,
                                                              MInt32 scaleCount);

/* Sets up a LUT Haar cascade for integral images: the rectangle offsets of every scale and
 * rotation against `sum` (32-bit, continuous rows), the squares (32 or 64-bit entries) and
 * the 16-bit integral, with the variance corners on the window at scale 1.0. Images of other
 * element sizes are refused and nothing changes. */
PORTRIX_API void fpkf_kfInitialCascade(LUTHidCascade* cascade, ImageHeader* sum, ImageHeader* sqSum,
                                       ImageHeader* sum16);

/* Sets up a sparse cascade for two sets of four 8-bit level images (box means of side 1, 2,
 * 4 and 8 of one image, equal in size and laid one after another), binding `sum` (read as
 * 16-bit elements, at its width a row), the squares and the 16-bit integral at scale 1.0. Every
 * point offset must stay below 65536: when a set does not allow it nothing is written. */
PORTRIX_API void fpkf_InitialSparseCascade(LUTHidSparseCascade* cascade, ImageHeader* sum,
                                           ImageHeader* sqSum, ImageHeader* sum16,
                                           ImageHeader* levels[4], ImageHeader* levelsB[4]);

/* Inverse deviations, 2^28 / (N x deviation) over the window less a one-pixel border, into
 * word 1 of each {position, invSD} pair; 0 for a flat window or one whose reads leave the
 * bound integrals. fpkf_ComputeSparseInvVar: positions x + 256 y, the sum in two halves of a
 * 16-bit integral of 256 entries a row, N the area of the scale index. ComputeInvVar_FD:
 * positions x + 512 y in both integrals; ComputeInvVar_FT: positions x + 256 y, the squares
 * at their own width; both take one 16-bit sum of halved pixels and N = 324. */
PORTRIX_API void fpkf_ComputeSparseInvVar(LUTHidSparseCascade* cascade, MInt32 scaleIndex,
                                          MUInt32* candidates, MInt32 count);
PORTRIX_API void ComputeInvVar_FD(LUTHidCascade* cascade, MInt32 unused, MUInt32* candidates,
                                  MInt32 count);
PORTRIX_API void ComputeInvVar_FT(LUTHidCascade* cascade, MInt32 unused, MUInt32* candidates,
                                  MInt32 count);

/* Sparse cascades on the windows of the level images, for rotation 1 to 4 (0, 90, 270, 180
 * degrees). The result is 1 when every stage passed, -k when stage k rejected the window, 0
 * for stage 0, a flat window or a window outside the images; the confidence is the sum of
 * the passed stages' margins >> 10 over the stage count.
 * fpkf_runSparseClassifier: the entry {x + 256 y, invSD} in the first level set, from
 * firstStage on. The other two: the window at (x, y) of the second set with its own inverse
 * deviation, by the table root alone or (_32shift) with the exact root from 2^31 up. */
PORTRIX_API MInt32 fpkf_runSparseClassifier(LUTHidSparseCascade* cascade, const MUInt32 entry[2],
                                            MInt32 rotation, MInt32* confidence, MInt32 firstStage);
PORTRIX_API MInt32 fpkf_kfRunLUTSparseClassifierCascade(LUTHidSparseCascade* cascade, MInt32 x,
                                                        MInt32 y, MInt32 rotation,
                                                        MInt32* confidence);
PORTRIX_API MInt32 fpkf_kfRunLUTSparseClassifierCascade_32shift(LUTHidSparseCascade* cascade,
                                                                MInt32 x, MInt32 y, MInt32 rotation,
                                                                MInt32* confidence);

/* Integral images of an 8-bit image or matrix header: sum (one more row and column, signed
 * 32-bit) and, when sqsum is not null, the squares. Mismatched sizes or element types are
 * refused and nothing is written. The small-rectangle form takes 32-bit squares only (mod
 * 2^32); the general form also 64-bit squares (exact). */
PORTRIX_API void fpkf_kfIntegral(void* src, void* sum, void* sqsum);
PORTRIX_API void fpkf_kfIntegral_smallrect(void* src, void* sum, void* sqsum);

/* Level integrals: sums mod 2^16 (steps in bytes), squares mod 2^32 when sq is not null, of
 * the pixels (Sparse_32shift, SPARSE_FT) or of the halved pixels (FD, FT). */
#define PORTRIX_DETECT_LEVEL_INTEGRAL(name)                                                  \
  PORTRIX_API void name(const MUInt8* src, MInt32 srcStep, MUInt16* sum16, MInt32 sum16Step, \
                        MUInt32* sq, MInt32 sqStep, MInt32 width, MInt32 height);
PORTRIX_DETECT_LEVEL_INTEGRAL(ikfIntegralImage_8u16u_32s_C1R_Sparse_32shift)
PORTRIX_DETECT_LEVEL_INTEGRAL(ikfIntegralImage_8u16u_32s_C1R_SPARSE_FT)
PORTRIX_DETECT_LEVEL_INTEGRAL(ikfIntegralImage_8u16u_32s_C1R_FD)
PORTRIX_DETECT_LEVEL_INTEGRAL(ikfIntegralImage_8u16u_32s_C1R_FT)
#undef PORTRIX_DETECT_LEVEL_INTEGRAL

/* Floor means of the 2^k x 2^k boxes of a 16-bit level integral, from (x0, y0). */
PORTRIX_API void fpkf_ComputeimgpyramidbasedonIntegral(ImageHeader* dst, ImageHeader* sum,
                                                       MInt32 width, MInt32 height, MInt32 k,
                                                       MInt32 x0, MInt32 y0);

/* Nearest-neighbour resize with a 10-bit fixed-point step; dstWidth x dstHeight pixels. */
PORTRIX_API void NNResize_fixZoomLevel(MUInt8* dst, MInt32 dstStep, MInt32 dstWidth,
                                       MInt32 dstHeight, const MUInt8* src, MInt32 srcStep,
                                       MInt32 step10);

/* Area-average crop around (cx, cy) at zoom source pixels per output pixel, and area-average
 * resize of a whole image, read from the source's 32-bit integral `sum`; work holds
 * 2 x (max(dstWidth, dstHeight) + 1) words. At a zoom of 1 or below the source pixels are
 * copied (the whole resize copies srcHeight rows of the source's row step). Nothing is
 * written unless src holds srcWidth x srcHeight pixels, sum (srcWidth + 1) x (srcHeight + 1)
 * entries at a pitch of its width, and dst dstWidth x dstHeight pixels, or for the copy of
 * the whole resize srcHeight rows of the source's row step. */
PORTRIX_API void kfResize_area_rect(MInt32* work, ImageHeader* src, ImageHeader* dst,
                                    ImageHeader* sum, MInt32 srcWidth, MInt32 srcHeight,
                                    MInt32 dstWidth, MInt32 dstHeight, float zoom, MInt32 cx,
                                    MInt32 cy);
PORTRIX_API void kfResize_area(MInt32* work, ImageHeader* src, ImageHeader* dst, ImageHeader* sum,
                               MInt32 srcWidth, MInt32 srcHeight, MInt32 dstWidth,
                               MInt32 dstHeight);

/* Nearest-neighbour packed Y0 U Y1 V to planar Y, U and V (chroma from odd rows). */
PORTRIX_API void ZoomFDYUV_YUV422(MUInt8* dstY, MUInt8* dstU, MUInt8* dstV, MInt32 srcStep,
                                  MInt32 step10, MInt32 dstStep, const MUInt8* src, MInt32 dstWidth,
                                  MInt32 dstHeight);

/* Edge-response map from the 32-bit integral in the ninth field of a record of image
 * pointers: three-band responses across (level below 2, into the eighth field, its integral
 * into the seventh) or down (into the sixth, integral into the fifth). */
PORTRIX_API void fpkf_GetHaarEdgeSumMap(void* record, MInt32 level);

/* Candidate sequences of a call in progress (engine: FDEngineHandle.engine, face list:
 * FDEngineHandle.faces; records of 28 bytes: score, code, x, y, width, height, hits).
 * CollectRemainRect appends the call's spare sequences to its candidates; FDPurifyFaceSeqEle
 * keeps the records whose height is not -1, made square; FDGroupSeqEleandDataAssociation
 * merges the last track with an equal earlier one into out and associates out with the face
 * list, giving 1 when every unconfirmed face found a group and the list is full. */
PORTRIX_API void CollectRemainRect(MMEM_HANDLE memory, void* engine);
PORTRIX_API void FDPurifyFaceSeqEle(MMEM_HANDLE memory, Seq* s, Seq* scratch);
PORTRIX_API MInt32 FDGroupSeqEleandDataAssociation(MMEM_HANDLE memory, Seq* tracks, Seq* out,
                                                   Seq* scratch, void* engine, void* faceList,
                                                   FDFaceResult* output, FDCallback callback,
                                                   void* userData);

/* A working-image square (x, y, size) in the pixels of the level last searched by the
 * engine context (FDEngineHandle.engine); returns the size. */
PORTRIX_API MInt32 TransformImageCoordinatestoDetectionCoordinatesFD(MInt32 x, MInt32 y,
                                                                     MInt32 size, void* engine,
                                                                     MInt32* xOut, MInt32* yOut,
                                                                     MInt32* sizeOut);

/* Entry i = floor(16 x sqrt(i)) for i < 256; entries 256..291 are 0. */
PORTRIX_API extern const int32_t kfSquareRootTable[292];

PORTRIX_END_DECLS

#endif /* PORTRIX_FACE_DETECT_H */
