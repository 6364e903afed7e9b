/* Face recognition engine: the face feature record, its extraction from a detected face,
 * the similarity of two records or two groups of records, and the grouping of faces into
 * persons.
 *
 * A face feature record is 8002 bytes: 4001 signed 16-bit values in little-endian order,
 * with no header and no version field.
 *   elements    0 .. 3599  Gabor part: 9 face regions (3 x 3, row-major) of 400 values
 *   elements 3600 .. 3799  gradient-orientation part, 200 values
 *   elements 3800 .. 3999  local-binary-pattern part, 200 values
 *   element  4000          glasses: 0 none found, 1 found, 2 found and both rims confirmed
 * The values are projections on the compiled-in trained bases: records made with other bases
 * cannot be compared with them. Comparisons read elements 0 .. 3999 only.
 *
 * An engine serves one thread at a time. Results are ENGINE_RESULT codes. */
#ifndef PORTRIX_FACE_TAGGER_H
#define PORTRIX_FACE_TAGGER_H

#include <stdint.h>

#include "portrix/export.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

#define KFTAG_FEATURE_ELEMENTS 4001 /* int16 values of a face feature record */
#define KFTAG_FEATURE_BYTES 8002    /* bytes of a face feature record */
#define KFTAG_GLASSES_ELEMENT 4000  /* index of the glasses element */

/* A face feature record handed out or in: data points at length bytes (8002 when valid). */
typedef struct FTagFeature {
  int16_t* data;
  uint32_t length;
} FTagFeature;

/* The face given to an extraction: its rectangle in pixels of the image, corners inclusive
 * as the detector reports them, and its FACE_ORIENT code (1 to 12; 0 is refused). */
typedef struct FTagFaceInput {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  FACE_ORIENT orientation;
} FTagFaceInput;

/* One stored face of the face service. The engine reads only feature, except that the
 * reference-list update keeps each entry's age rank in rank (0 is the oldest). */
typedef struct FACE_ITEM {
  int32_t id;
  int32_t reserved;
  int32_t rank;
  FTagFeature feature;
} FACE_ITEM;

/* A group of faces: count pointers to the caller's own items. */
typedef struct FACE_ITEM_GROUP {
  FACE_ITEM** items;
  int32_t count;
} FACE_ITEM_GROUP;

/* The groups of a build; the list, its groups and their pointer arrays belong to the engine
 * until KFTAG_ReleaseSimilarFaceGroups or the next build. */
typedef struct FACE_GROUP_LIST {
  FACE_ITEM_GROUP** groups;
  int32_t count;
} FACE_GROUP_LIST;

/* The engine context, made by KFTAG_InitialEngine. */
typedef struct FTagEngine FTagEngine;

/* The constant version record. */
typedef struct FTagVersion {
  int32_t major;
  int32_t minor;
  int32_t build;
  int32_t revision;
  const char* version;
  const char* date;
  const char* copyright;
} FTagVersion;

PORTRIX_ASSERT_SIZE(FTagFaceInput, 20);
#if UINTPTR_MAX == 0xFFFFFFFFu /* the layouts callers rely on are those of the 32-bit target */
PORTRIX_ASSERT_SIZE(FTagFeature, 8);
PORTRIX_ASSERT_SIZE(FACE_ITEM, 20);
PORTRIX_ASSERT_SIZE(FACE_ITEM_GROUP, 8);
PORTRIX_ASSERT_SIZE(FACE_GROUP_LIST, 8);
PORTRIX_ASSERT_SIZE(FTagVersion, 28);
#endif

/* The same record on every call. */
PORTRIX_API const FTagVersion* KFTAG_GetVersion(void);

/* Makes an engine whose every allocation comes from memory. 0 with the engine stored
 * through out; 1 when the compiled-in tables are missing, 2 for a null out, 4 no memory, or
 * the eye locator's or glasses detector's code; out is untouched on failure. */
PORTRIX_API ENGINE_RESULT KFTAG_InitialEngine(MMEM_HANDLE memory, FTagEngine** out);

/* Releases the engine and everything it made, and returns 0; 2 for null. Built groups are
 * not released here: release them first with KFTAG_ReleaseSimilarFaceGroups. */
PORTRIX_API ENGINE_RESULT KFTAG_UninitialEngine(FTagEngine* engine);

/* Computes the record of one face of img. On 0, out = {the engine's own buffer, 8002}, valid
 * until the next extraction or the engine's release; on any other result out = {NULL, 0}.
 * 2 null argument, 3 orientation 0 or a pixel format the alignment cannot read, 4 no memory,
 * 16 no usable eyes; the eye locator's and the glasses detector's codes pass through. */
PORTRIX_API ENGINE_RESULT KFTAG_ExtractFaceFeature(FTagEngine* engine, FDOffscreen* img,
                                                   FTagFaceInput* face, FTagFeature* out);

/* Similarity of two records, about -0.111 to 1.0 (1.0 for identical records); written only
 * on 0. 2 for null arguments, lengths other than 8002, or a part of either record that is all
 * zero. */
PORTRIX_API ENGINE_RESULT KFTAG_FacePairMatching(FTagEngine* engine, FTagFeature* a, FTagFeature* b,
                                                 float* score);

/* Mean pair similarity of two groups, times 10000, truncated: -1111 to 10000. 2 for null
 * arguments or an empty group; a failing pair's code. */
PORTRIX_API ENGINE_RESULT KFTAG_FaceGroupMatching(FTagEngine* engine, FACE_ITEM_GROUP* a,
                                                  FACE_ITEM_GROUP* b, int32_t* score);

/* Mean pair similarity inside one group (a pair that cannot be compared counts 0); not a
 * number for a group of fewer than two faces, and for a null engine or group. */
PORTRIX_API float KFTAG_GetInternalSimilarity(FTagEngine* engine, FACE_ITEM_GROUP* group);

/* Clusters n faces into persons. On 0 the list, held by the engine, is stored through out;
 * group i's items are the caller's item pointers. A list still held is released first.
 * 2 bad arguments, 4 no memory, or a failing pair's code; nothing is then held. */
PORTRIX_API ENGINE_RESULT KFTAG_BuildSimilarFaceGroups(FTagEngine* engine, FACE_ITEM** items,
                                                       int32_t n, FACE_GROUP_LIST** out);

/* Releases every group state the engine holds; 0 also when it holds nothing, 2 for null. */
PORTRIX_API ENGINE_RESULT KFTAG_ReleaseSimilarFaceGroups(FTagEngine* engine);

/* trunc(100 x the mean pair score) of the complete matrix held by the last build; 2 unless
 * that matrix is held and holds exactly n >= 2 faces. */
PORTRIX_API ENGINE_RESULT KFTAG_GetThreshold(FTagEngine* engine, int32_t n, int32_t* out);

/* idx[0 .. k - 1] = the positions in group of its k most typical faces, most typical first.
 * 2 for null arguments or a group of at most k faces, 4 no memory, else the first failing
 * pair's code. */
PORTRIX_API ENGINE_RESULT KFTAG_GetKeyFaces(FTagEngine* engine, FACE_ITEM_GROUP* group, int32_t k,
                                            int32_t* idx);

/* The build of KFTAG_BuildSimilarFaceGroups spread over calls of at most 1000 comparisons:
 * restart non-zero starts over with n faces, restart 0 continues with the same n. done = 1
 * and the list stored through out when complete; a completed build hands back its list again. */
PORTRIX_API ENGINE_RESULT KFTAG_BuildSimilarFaceGroupsAsyn(FTagEngine* engine, FACE_ITEM** items,
                                                           int32_t n, FACE_GROUP_LIST** out,
                                                           int32_t restart, int32_t* done);

/* Adds item to a list of at most capacity reference faces whose entries own 8002-byte
 * feature buffers; when full, replaces the oldest or least typical entry at or after pinned.
 * 2 bad arguments, 4 no memory, or a failing pair's code (the list is then unchanged). */
PORTRIX_API ENGINE_RESULT KFTAG_UpdateRefFaceList(FTagEngine* engine, FACE_ITEM* item,
                                                  FACE_ITEM* list, int32_t capacity, int32_t* count,
                                                  int32_t pinned);

PORTRIX_END_DECLS

#endif /* PORTRIX_FACE_TAGGER_H */
