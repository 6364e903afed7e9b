// The grey working image and the colour mask from the caller's picture, and the pyramid
// level from the working image, by the bilinear 16.16 rule of the shared sampler.
#include "engines/base/bilinear_sampler.h"
#include "engines/detect/detector_context.h"

namespace portrix::detect {

// Chroma inside the wedge of the U, V plane that starts at neutral grey; both lines pass
// through U = V = 128.
bool ColourTest(int32_t u, int32_t v) {
  return 1816 * u - 1437 * v < 48513 && 587 * u + 1437 * v >= 259072;
}

namespace {

struct Plane {
  const uint8_t* data;
  int32_t pitch;
};

uint8_t* MaskRow(FDEngine* ctx, int32_t j) {
  return ctx->maskImage->data + static_cast<intptr_t>(j) * ctx->maskImage->step;
}

// Mask from chroma planes sampled by the rule (n samples `stride` bytes apart). The column
// taps are the same on every row.
void ChromaMask(FDEngine* ctx, SampleGrid grid, Plane u, Plane v, int32_t stride, int32_t across,
                int32_t down, int32_t rowScale) {
  AxisTap columns[kMaxMaskWidth];
  for (int32_t i = 0; i < ctx->maskWidth; ++i)
    columns[i] = AxisTapAt(grid.start + i * grid.step, across);
  for (int32_t j = 0; j < ctx->maskHeight; ++j) {
    const AxisTap row = AxisTapAt(grid.start + rowScale * j * grid.step, down);
    const uint8_t* u0 = u.data + static_cast<intptr_t>(row.k) * u.pitch;
    const uint8_t* u1 = u.data + static_cast<intptr_t>(row.next) * u.pitch;
    const uint8_t* v0 = v.data + static_cast<intptr_t>(row.k) * v.pitch;
    const uint8_t* v1 = v.data + static_cast<intptr_t>(row.next) * v.pitch;
    uint8_t* out = MaskRow(ctx, j);
    for (int32_t i = 0; i < ctx->maskWidth; ++i)
      out[i] = ColourTest(BlendTaps(u0, u1, stride, columns[i], row),
                          BlendTaps(v0, v1, stride, columns[i], row))
                   ? 1
                   : 0;
  }
}

// Planar 4:2:2: the column comes from half the start and half the step, and reads bytes 2c
// and 2c + 1 of the half-width chroma row.
void PlanarMask422(FDEngine* ctx, SampleGrid grid, Plane u, Plane v, int32_t chromaWidth,
                   int32_t height) {
  const int32_t last = chromaWidth - 1;
  for (int32_t j = 0; j < ctx->maskHeight; ++j) {
    const AxisTap row = AxisTapAt(grid.start + 2 * j * grid.step, height);
    uint8_t* out = MaskRow(ctx, j);
    for (int32_t i = 0; i < ctx->maskWidth; ++i) {
      const int32_t pos =
          (grid.start >> 1) + i * static_cast<int32_t>(static_cast<uint32_t>(grid.step) >> 1);
      int32_t c0 = 0, c1 = 0, f = 0;
      if (pos >= 0) {
        c0 = 2 * (pos >> 16);
        c1 = c0 + 1;
        f = pos & 0xFFFF;
      }
      c0 = c0 > last ? last : c0;
      c1 = c1 > last ? last : c1;
      const auto sample = [&](Plane p) {
        const uint8_t* r0 = p.data + static_cast<intptr_t>(row.k) * p.pitch;
        const uint8_t* r1 = p.data + static_cast<intptr_t>(row.next) * p.pitch;
        return Blend16(Blend16(r0[c0], r0[c1], f), Blend16(r1[c0], r1[c1], f), row.f);
      };
      out[i] = ColourTest(sample(u), sample(v)) ? 1 : 0;
    }
  }
}

// Packed Y0 U Y1 V: luma at the even bytes; the mask of each even working pixel comes from the
// groups around its luma sample.
void PackedYuv(FDEngine* ctx, SampleGrid grid, Plane src, int32_t width, int32_t height) {
  const int32_t groups = width >> 1;
  for (int32_t j = 0; j < ctx->workHeight; ++j) {
    const AxisTap row = AxisTapAt(grid.start + j * grid.step, height);
    const uint8_t* r0 = src.data + static_cast<intptr_t>(row.k) * src.pitch;
    const uint8_t* r1 = src.data + static_cast<intptr_t>(row.next) * src.pitch;
    uint8_t* out = ctx->workImage->data + static_cast<intptr_t>(j) * ctx->workImage->step;
    for (int32_t i = 0; i < ctx->workWidth; ++i) {
      const AxisTap col = AxisTapAt(grid.start + i * grid.step, width);
      out[i] =
          static_cast<uint8_t>(Blend16(Blend16(r0[2 * col.k], r0[2 * col.next], col.f),
                                       Blend16(r1[2 * col.k], r1[2 * col.next], col.f), row.f));
      if ((j & 1) || (i & 1) || j / 2 >= ctx->maskHeight || i / 2 >= ctx->maskWidth) continue;
      const int32_t g0 = col.k >> 1;
      const int32_t g1 = g0 + 1 < groups ? g0 + 1 : groups - 1;
      const auto chroma = [&](int32_t byte) {
        return Blend16(Blend16(r0[4 * g0 + byte], r0[4 * g1 + byte], col.f),
                       Blend16(r1[4 * g0 + byte], r1[4 * g1 + byte], col.f), row.f);
      };
      MaskRow(ctx, j / 2)[i / 2] = ColourTest(chroma(1), chroma(3)) ? 1 : 0;
    }
  }
}

int32_t ClampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Packed B, G, R: grey (306 R + 601 G + 117 B) >> 10 and the mask on even pixels.
void PackedBgr(FDEngine* ctx, SampleGrid grid, Plane src, int32_t width, int32_t height) {
  for (int32_t j = 0; j < ctx->workHeight; ++j) {
    const int32_t y16 = grid.start + j * grid.step;
    uint8_t* out = ctx->workImage->data + static_cast<intptr_t>(j) * ctx->workImage->step;
    for (int32_t i = 0; i < ctx->workWidth; ++i) {
      const int32_t x16 = grid.start + i * grid.step;
      const int32_t b = SampleBilinear(src.data, src.pitch, 3, width, height, x16, y16);
      const int32_t g = SampleBilinear(src.data + 1, src.pitch, 3, width, height, x16, y16);
      const int32_t r = SampleBilinear(src.data + 2, src.pitch, 3, width, height, x16, y16);
      const int32_t y = (306 * r + 601 * g + 117 * b) >> 10;
      out[i] = static_cast<uint8_t>(y);
      if ((j & 1) || (i & 1) || j / 2 >= ctx->maskHeight || i / 2 >= ctx->maskWidth) continue;
      const int32_t u = ClampByte(((b - y) * 578 + 131072) >> 10);
      const int32_t v = ClampByte(((r - y) * 730 + 131072) >> 10);
      MaskRow(ctx, j / 2)[i / 2] = ColourTest(u, v) ? 1 : 0;
    }
  }
}

}  // namespace

void BuildWorkingImage(FDEngine* ctx) {
  const FDOffscreen& in = *ctx->image;
  const SampleGrid grid = SampleGridFor(ctx->zoom);
  for (int32_t j = 0; j < ctx->maskHeight; ++j)
    for (int32_t i = 0; i < ctx->maskImage->step; ++i) MaskRow(ctx, j)[i] = 1;
  const int32_t w = in.width, h = in.height;
  const Plane luma{in.plane[0], in.pitch[0]};
  switch (in.format) {
    case FD_FMT_YUYV:
      PackedYuv(ctx, grid, luma, w, h);
      return;
    case FD_FMT_BGR24:
      PackedBgr(ctx, grid, luma, w, h);
      return;
    default:
      break;
  }
  ResampleBilinear(luma.data, luma.pitch, w, h, ctx->workImage->data, ctx->workImage->step,
                   ctx->workWidth, ctx->workHeight, grid, 0, 0);
  const Plane p1{in.plane[1], in.pitch[1]};
  // The three-plane formats read V at plane 1's pitch.
  const Plane p2{in.plane[2], in.pitch[1]};
  switch (in.format) {
    case FD_FMT_I420:
      ChromaMask(ctx, grid, p1, p2, 1, w >> 1, h >> 1, 1);
      break;
    case FD_FMT_NV12:
      ChromaMask(ctx, grid, p1, {p1.data + 1, p1.pitch}, 2, w >> 1, h >> 1, 1);
      break;
    case FD_FMT_NV21:
      ChromaMask(ctx, grid, {p1.data + 1, p1.pitch}, p1, 2, w >> 1, h >> 1, 1);
      break;
    case FD_FMT_NV16:
      ChromaMask(ctx, grid, p1, {p1.data + 1, p1.pitch}, 2, w >> 1, h, 2);
      break;
    case FD_FMT_I422:
      PlanarMask422(ctx, grid, p1, p2, w >> 1, h);
      break;
    default:
      break;
  }
}

void ResizeLevel(FDEngine* ctx) {
  ResampleBilinear(ctx->workImage->data, ctx->workImage->step, ctx->workWidth, ctx->workHeight,
                   ctx->levelImages[0]->data, ctx->levelImages[0]->step, ctx->levelWidth,
                   ctx->levelHeight, SampleGridFor(ctx->levelFactor), 0, 0);
}

}  // namespace portrix::detect
