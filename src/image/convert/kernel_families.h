// The kernel families that the cascade offers each rectangle before the generic path.
//
// Each family's dispatcher is a table of conditions on the conversion context, one row per
// kernel, in the order the rows are tried. A kernel is the generic walk with the options in
// which its results differ from the generic path, or a specialised loop whose results equal
// that walk byte for byte.
#ifndef PORTRIX_IMAGE_CONVERT_KERNEL_FAMILIES_H
#define PORTRIX_IMAGE_CONVERT_KERNEL_FAMILIES_H

#include <stdint.h>

#include "image/convert/conversion.h"

namespace portrix::mpp {

using Kernel = int32_t (*)(const ConvertContext& c, const MRECT& dstRect);

struct KernelRow {
  const char* name;
  bool (*when)(const ConvertContext& c);
  Kernel run;  // NULL: the family declines the case
};

// Runs the first row whose condition holds; kUnsupported when none does or it declines.
int32_t Dispatch(const KernelRow* rows, int32_t count, const ConvertContext& c, const MRECT& rect,
                 const char** chosen);

template <int32_t kCount>
int32_t Dispatch(const KernelRow (&rows)[kCount], const ConvertContext& c, const MRECT& rect,
                 const char** chosen) {
  return Dispatch(rows, kCount, c, rect, chosen);
}

inline bool OneToOne(const ConvertContext& c) { return c.stepX == 0x10000 && c.stepY == 0x10000; }
inline bool NoOrientation(const ConvertContext& c) { return !c.swapXY && !c.mirror && !c.flip; }
inline bool IsPlanarYuv(uint32_t cls) { return cls >= kClassI420 && cls <= kClassI444; }

// Kernels shared by the families: the generic walk, and its variants where kernels differ.
int32_t WalkWithTone(const ConvertContext& c, const MRECT& r);
int32_t WalkWithoutTone(const ConvertContext& c, const MRECT& r);
int32_t WalkFirstChroma(const ConvertContext& c, const MRECT& r);  // cell's first pixel
// Equal planar classes at 1:1 in any orientation, samples unchanged.
int32_t YUV_To_YUV_NOREAMPLE_ROTATE_Fast(const ConvertContext& c, const MRECT& r);

// Shared conditions and layouts.
inline bool Resampled(const ConvertContext& c) { return !OneToOne(c); }
bool IsRedFirst24(const ConvertContext& c, bool source);  // red, green, blue at 0, 8, 16
bool Is565(const ConvertContext& c, bool source);         // true 5-6-5, either order
bool IsRedLow565(const ConvertContext& c, bool source);   // red at bit 0
bool Is888(const ConvertContext& c, bool source);         // 8-bit channels

// The families, in cascade order. chosen receives the name of the kernel that ran.
int32_t ANY_ANY_C_FAST_R8G8B8(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t YUV2YUV_Fast(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t ANY_ANY_C_FAST_R5G6B5(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t I420_To_I422_Fast(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t YUV_YUV_C_FAST(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t YUV_RGB32_C_FAST(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t YUYV_RGB32_FAST(const ConvertContext& c, const MRECT& r, const char** chosen);
int32_t ANY_ANY_C_FAST_RGB32(const ConvertContext& c, const MRECT& r, const char** chosen);

// Converts with the cascade and reports the kernel that ran ("ANY_ANY_C_SLOW" for the
// generic path).
int32_t ConvertWithCascade(const ConvertContext& c, const MRECT& dstRect, const char** chosen);

}  // namespace portrix::mpp

#endif  // PORTRIX_IMAGE_CONVERT_KERNEL_FAMILIES_H
