// Planar YUV copies in any orientation and same-class resampling.
//
// These kernels move samples unchanged, so the family declines brightness, contrast, saturation
// and range changes, which the generic path applies. With the fixes to clamping and chroma
// addressing, each of them writes what the generic walk without the tone table writes; the
// orientation copy has a plane-by-plane loop for the cases where every destination chroma cell maps
// onto one source cell.
#include <stddef.h>

#include "image/convert/kernel_families.h"

namespace portrix::mpp {
namespace {

constexpr int32_t Mod(int32_t v, int32_t m) { return ((v % m) + m) % m; }

// Copies rows of count samples: sample j of row i goes to dst + i * down + j * across.
void CopyTurned(const uint8_t* src, int32_t srcPitch, int32_t count, int32_t rows, uint8_t* dst,
                ptrdiff_t across, ptrdiff_t down) {
  if (across == 1) {
    for (int32_t i = 0; i < rows; ++i, src += srcPitch, dst += down) {
      for (int32_t j = 0; j < count; ++j) dst[j] = src[j];
    }
    return;
  }
  if (across == -1) {
    for (int32_t i = 0; i < rows; ++i, src += srcPitch, dst += down) {
      for (int32_t j = 0; j < count; ++j) dst[-j] = src[j];
    }
    return;
  }
  // Turned: each source row becomes a destination column. Blocks of 4 x 4 samples are
  // transposed in registers and written as one 32-bit word per destination row; the edges go
  // sample by sample.
  const int32_t rows4 = down == 1 || down == -1 ? rows & ~3 : 0;
  const int32_t count4 = count & ~3;
  for (int32_t i = 0; i < rows4; i += 4) {
    const uint8_t* s0 = src + static_cast<ptrdiff_t>(i) * srcPitch;
    const uint8_t* s1 = s0 + srcPitch;
    const uint8_t* s2 = s1 + srcPitch;
    const uint8_t* s3 = s2 + srcPitch;
    // The word's lowest byte lies at the lower destination address.
    uint8_t* d = dst + i * down + (down < 0 ? -3 : 0);
    for (int32_t j = 0; j < count4; j += 4) {
      for (int32_t k = 0; k < 4; ++k) {
        const uint32_t a = s0[j + k], b = s1[j + k], e = s2[j + k], f = s3[j + k];
        const uint32_t word =
            down > 0 ? a | b << 8 | e << 16 | f << 24 : f | e << 8 | b << 16 | a << 24;
        __builtin_memcpy(d + (j + k) * across, &word, 4);
      }
    }
  }
  for (int32_t i = 0; i < rows; ++i) {
    const uint8_t* s = src + static_cast<ptrdiff_t>(i) * srcPitch;
    uint8_t* d = dst + i * down;
    for (int32_t j = i < rows4 ? count4 : 0; j < count; ++j) d[j * across] = s[j];
  }
}

// Plane by plane, when the whole rectangle reads inside the clip and chroma cells map one to
// one; false leaves the work to the walk.
bool CopyPlanes(const ConvertContext& c, const MRECT& d) {
  const MRECT r = SourceAligned(c, d);
  const int32_t ox = c.dstOriginX - c.srcOriginX, oy = c.dstOriginY - c.srcOriginY;
  if (r.left - ox < c.srcClip.left || r.right - ox > c.srcClip.right ||
      r.top - oy < c.srcClip.top || r.bottom - oy > c.srcClip.bottom) {
    return false;
  }
  const int32_t sx = c.srcSubX[1], sy = c.srcSubY[1];
  if (c.dstSubXTrue[1] != (c.swapXY ? sy : sx) || c.dstSubYTrue[1] != (c.swapXY ? sx : sy)) {
    return false;
  }
  // Destination coordinate of source-aligned x, y: A - v when reversed.
  const int32_t ax = c.dstArea.left + c.dstArea.right - 1;
  const int32_t ay = c.dstArea.top + c.dstArea.bottom - 1;
  const bool revX = c.swapXY ? c.flip : c.mirror;  // reverses along source x
  const bool revY = c.swapXY ? c.mirror : c.flip;  // reverses along source y
  const int32_t edgeX = c.swapXY ? ay : ax, edgeY = c.swapXY ? ax : ay;
  if (Mod(revX ? edgeX + 1 - ox : ox, sx) != 0 || Mod(revY ? edgeY + 1 - oy : oy, sy) != 0) {
    return false;
  }
  for (int p = 0; p < 3; ++p) {
    const int32_t px = p == 0 ? 1 : sx, py = p == 0 ? 1 : sy;
    const int32_t x0 = (r.left - ox) / px, x1 = (r.right - 1 - ox) / px;
    const int32_t y0 = (r.top - oy) / py, y1 = (r.bottom - 1 - oy) / py;
    const int32_t vx = revX ? edgeX - r.left : r.left;  // destination coordinates of the corner
    const int32_t vy = revY ? edgeY - r.top : r.top;
    const int32_t pitch = c.dstLayout.pitch[p];
    // Along source x the destination moves by a column (no swap) or a row (swap).
    const ptrdiff_t unitX = c.swapXY ? pitch : 1, unitY = c.swapXY ? 1 : pitch;
    const int32_t cellX = vx / px, cellY = vy / py;
    uint8_t* dst = c.dstLayout.base[p] + cellX * unitX + cellY * unitY;
    const uint8_t* src =
        c.srcLayout.base[p] + static_cast<ptrdiff_t>(y0) * c.srcLayout.pitch[p] + x0;
    CopyTurned(src, c.srcLayout.pitch[p], x1 - x0 + 1, y1 - y0 + 1, dst, revX ? -unitX : unitX,
               revY ? -unitY : unitY);
  }
  return true;
}

}  // namespace

int32_t YUV_To_YUV_NOREAMPLE_ROTATE_Fast(const ConvertContext& c, const MRECT& r) {
  if (CopyPlanes(c, r)) return kOk;
  return WalkWithoutTone(c, r);
}

namespace {

// I422H nearest 2x2: both rows of a pair take chroma from the pair's second row.
int32_t I422H_To_I422H_REAMPLE_NOROTATE_Fast(const ConvertContext& c, const MRECT& r) {
  return ANY_ANY_C_SLOW(c, r, WalkOptions{.tone = false, .chromaFromPairEnd = true});
}

uint32_t Src(const ConvertContext& c) { return c.srcLayout.cls; }
uint32_t Dst(const ConvertContext& c) { return c.dstLayout.cls; }
bool ToI422(const ConvertContext& c) { return Dst(c) == kClassI440 || Dst(c) == kClassI422; }
bool Same(const ConvertContext& c, uint32_t cls) { return Src(c) == cls && Dst(c) == cls; }
bool Unrotated(const ConvertContext& c, int32_t level, bool bilinear) {
  return !OneToOne(c) && c.blockLevel == level && NoOrientation(c) && (c.bilinear != 0) == bilinear;
}

constexpr KernelRow kRows[] = {
    // The kernels move samples unchanged: a change of range or tone goes to the generic path,
    // which maps them through the tone table.
    {"tone changes", [](const ConvertContext& c) { return c.yuvAdjust != 0; }, nullptr},
    {"not YUV to YUV", [](const ConvertContext& c) { return c.convClass != ConvClass::kYuvToYuv; },
     nullptr},
    {"I420_To_I422_Fast_NORESAMPLE_90",
     [](const ConvertContext& c) {
       return Src(c) == kClassI420 && ToI422(c) && OneToOne(c) && c.mirror && c.swapXY;
     },
     WalkWithoutTone},
    {"I420_To_I422_Fast_90",
     [](const ConvertContext& c) {
       return Src(c) == kClassI420 && ToI422(c) && !OneToOne(c) && !c.bilinear &&
              (c.mirror ? c.swapXY : !c.swapXY && !c.flip);
     },
     WalkWithoutTone},
    {"YUV_To_YUV_NOREAMPLE_ROTATE_Fast",
     [](const ConvertContext& c) {
       return OneToOne(c) && Src(c) == Dst(c) &&
              (Src(c) == kClassI420 || Src(c) == kClassI440 || Src(c) == kClassI422 ||
               Src(c) == kClassI444);
     },
     YUV_To_YUV_NOREAMPLE_ROTATE_Fast},
    {"I420_To_I420_REAMPLE_NOROTATE_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI420) && Unrotated(c, 3, false); },
     WalkWithoutTone},
    {"I420_To_I420_REAMPLE_NOROTATE_BILINEAR_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI420) && Unrotated(c, 2, true); },
     WalkWithoutTone},
    {"I422H_To_I422H_REAMPLE_NOROTATE_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI422) && Unrotated(c, 3, false); },
     I422H_To_I422H_REAMPLE_NOROTATE_Fast},
    {"I422H_To_I422H_REAMPLE_NOROTATE_BILINEAR_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI422) && Unrotated(c, 2, true); },
     WalkWithoutTone},
    {"I422V_To_I422V_REAMPLE_NOROTATE_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI440) && Unrotated(c, 3, false); },
     WalkWithoutTone},
    {"I422V_To_I422V_REAMPLE_BILINEAR_NOROTATE_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI440) && Unrotated(c, 2, true); },
     WalkWithoutTone},
    {"I444_To_I444_REAMPLE_NOROTATE_Fast",
     [](const ConvertContext& c) { return Same(c, kClassI444) && Unrotated(c, 3, false); },
     WalkWithoutTone},
};

}  // namespace

int32_t I420_To_I422_Fast(const ConvertContext& c, const MRECT& r, const char** chosen) {
  return Dispatch(kRows, c, r, chosen);
}

}  // namespace portrix::mpp
