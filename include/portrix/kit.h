/* The utility kit: a growable array of fixed-size elements, version text, path splitting,
 * an aspect-preserving fit of one rectangle into another, points and rectangles. */
#ifndef PORTRIX_KIT_H
#define PORTRIX_KIT_H

#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* A growable array; the record and its buffer come from its memory handle. */
typedef struct KDK_DARRAY {
  MUInt8* buffer;      /* capacity x element_size bytes; null until the first growth */
  MInt32 capacity;     /* elements */
  MInt32 upper_bound;  /* index of the last element, -1 when empty */
  MInt32 element_size; /* bytes, a positive multiple of 4 */
  MMEM_HANDLE memory;
} KDK_DARRAY;

/* Every array call returns an MSTATUS: 2 for a null array or a null required argument. */
PORTRIX_API MSTATUS KDK_DArrayCreate(MInt32 element_size, MMEM_HANDLE memory, KDK_DARRAY** out);
PORTRIX_API MSTATUS KDK_DArrayDestroy(KDK_DARRAY* array);
PORTRIX_API MSTATUS KDK_DArrayRemoveAll(KDK_DARRAY* array);
PORTRIX_API MSTATUS KDK_DArrayIsValidIndex(KDK_DARRAY* array, MInt32 index, MBool* valid);
PORTRIX_API MSTATUS KDK_DArrayGetBuffer(KDK_DARRAY* array, void** buffer);
PORTRIX_API MSTATUS KDK_DArrayGetUpperBound(KDK_DARRAY* array, MInt32* upper_bound);
PORTRIX_API MSTATUS KDK_DArrayGetCount(KDK_DARRAY* array, MInt32* count);
/* The element's address (valid until the array is resized), or null for an invalid index. */
PORTRIX_API MSTATUS KDK_DArrayGetAt(KDK_DARRAY* array, MInt32 index, void** element);
PORTRIX_API MSTATUS KDK_DArraySetAt(KDK_DARRAY* array, MInt32 index, const void* element);
PORTRIX_API MSTATUS KDK_DArraySwapElement(KDK_DARRAY* array, MInt32 i, MInt32 j, MBool* done);
PORTRIX_API MSTATUS KDK_DArrayMoveElement(KDK_DARRAY* array, MInt32 from, MInt32 to, MBool* done);
PORTRIX_API MSTATUS KDK_DArrayRemoveAt(KDK_DARRAY* array, MInt32 index, MInt32 count);
PORTRIX_API MSTATUS KDK_DArraySetSize(KDK_DARRAY* array, MInt32 size);
PORTRIX_API MSTATUS KDK_DArrayFreeExtra(KDK_DARRAY* array);
PORTRIX_API MSTATUS KDK_DArrayGrow(KDK_DARRAY* array, MInt32 count);
/* Appends a copy of element; *index gets its index, or -1 when the array could not grow. */
PORTRIX_API MSTATUS KDK_DArrayAdd(KDK_DARRAY* array, const void* element, MInt32* index);
PORTRIX_API MSTATUS KDK_DArrayInsertAt(KDK_DARRAY* array, MInt32 index, const void* element);
/* The highest index whose element equals element byte for byte, or -1. */
PORTRIX_API MSTATUS KDK_DArrayFind(KDK_DARRAY* array, const void* element, MInt32* index);

/* Writes "major.minor.build[.label]" into buffer, the label cut to fit; 2 for a null label
 * or buffer or size 0, 9 when a number does not fit. */
PORTRIX_API MSTATUS KDK_FormatVersionInfo(MUInt32 major, MUInt32 minor, MUInt32 build,
                                          const MChar* label, MChar* buffer, MUInt32 size);
/* The decimal digits of value, cut to size - 1 and terminated; the characters written. */
PORTRIX_API MInt32 KDK_U2Str(MUInt32 value, MChar* buffer, MUInt32 size);
PORTRIX_API MSTATUS KDKUTILS_GetVersionInfo(MUInt32* major, MUInt32* minor, MUInt32* build,
                                            MChar* text, MUInt32 length);

/* The address of the extension's dot inside path, or null. */
PORTRIX_API MChar* KDK_GetFileExt(const MChar* path);
/* Splits path (shorter than 256 bytes) into directory (with its separator), name and
 * extension (with its dot); each given output must hold 256 bytes. */
PORTRIX_API MSTATUS KDK_SplitFullPath(MMEM_HANDLE memory, const MChar* path, MChar* directory,
                                      MChar* name, MChar* extension);
PORTRIX_API MInt32 KDK_GetColorDepth(MInt32 format);
PORTRIX_API MInt32 KDK_GetPixelBytes(MInt32 format);
/* Fits inner into outer keeping its aspect, centred; ratio in thousandths. */
PORTRIX_API MSTATUS KDK_GetFitinSize(const MRECT* outer, MRECT* inner, MInt32* ratio);

PORTRIX_API MPOINT* KDK_PointSet(MPOINT* point, MInt32 x, MInt32 y);
PORTRIX_API MPOINT* KDK_PointOffset(MPOINT* point, MInt32 dx, MInt32 dy);
PORTRIX_API MBool KDK_PointIsEqual(const MPOINT* point, MInt32 x, MInt32 y);
PORTRIX_API MRECT* KDK_SetRect(MRECT* rect, MInt32 left, MInt32 top, MInt32 right, MInt32 bottom);
PORTRIX_API MRECT* KDK_OffsetRect(MRECT* rect, MInt32 dx, MInt32 dy);
PORTRIX_API MRECT* KDK_InflateRect(MRECT* rect, MInt32 dl, MInt32 dt, MInt32 dr, MInt32 db);
PORTRIX_API MRECT* KDK_NormalizeRect(MRECT* rect);
PORTRIX_API MBool KDK_IsRectEmpty(const MRECT* rect);
PORTRIX_API MBool KDK_IsRectNull(const MRECT* rect);
PORTRIX_API MRECT* KDK_SetRectEmpty(MRECT* rect);
PORTRIX_API MBool KDK_PtInRect(const MRECT* rect, MInt32 x, MInt32 y);
PORTRIX_API MInt32 KDK_GetRectWidth(const MRECT* rect);
PORTRIX_API MInt32 KDK_GetRectHeight(const MRECT* rect);
PORTRIX_API MPOINT* KDK_GetRectSize(MPOINT* size, const MRECT* rect);
PORTRIX_API MPOINT* KDK_RectTopLeft(MPOINT* point, const MRECT* rect);
PORTRIX_API MPOINT* KDK_RectBottomRight(MPOINT* point, const MRECT* rect);
PORTRIX_API MPOINT* KDK_RectCenterPoint(MPOINT* point, const MRECT* rect);
PORTRIX_API MBool KDK_IntersectRect(MRECT* out, const MRECT* a, const MRECT* b);
PORTRIX_API MBool KDK_UnionRect(MRECT* out, const MRECT* a, const MRECT* b);
/* 1 when the rectangles are equal field by field (0 for a null one). */
PORTRIX_API MBool KDK_EqualRect(const MRECT* a, const MRECT* b);

PORTRIX_END_DECLS

#endif /* PORTRIX_KIT_H */
