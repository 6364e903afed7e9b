// Integral and resampling operations the detector exports beside its interface; the engine
// itself uses the shared forms directly.
#include "engines/base/integral_image.h"
#include "engines/detect/detector_context.h"

namespace portrix::detect {

namespace {

// Values of the low three bits of a matrix's type, as DepthOf extracts them: 8-bit pixels, 32-bit
// sums and 64-bit squares.
constexpr uint32_t kDepthU8 = 0, kDepthS32 = 3, kDepthS64 = 6;

MInt32 DepthOf(const MatHeader& m) { return static_cast<MInt32>(m.type & 7); }
// Bits 3 and 4 hold the channel count less one, so a type of 0 gives 1 channel and a type of 16
// gives 3.
MInt32 ChannelsOf(const MatHeader& m) { return static_cast<MInt32>(((m.type & 31) >> 3) + 1); }

// Both integrals check the same contract; `wide` accepts 64-bit squares.
void Integral(void* srcArr, void* sumArr, void* sqArr, bool wide) {
  MatHeader srcView, sumView, sqView;
  const MatHeader* src = fpkf_kfGetMat(srcArr, &srcView, nullptr);
  const MatHeader* sum = fpkf_kfGetMat(sumArr, &sumView, nullptr);
  const MatHeader* sq = sqArr ? fpkf_kfGetMat(sqArr, &sqView, nullptr) : nullptr;
  // A missing squares argument is allowed, but one that was given and yields no matrix stops the
  // call before anything is written.
  if (!src || !sum || (sqArr && !sq)) return;
  // An integral has one more row and column than its source: 640 x 480 pixels need exactly 641 x
  // 481 sums. The squares, checked below, may be larger than that.
  if (DepthOf(*src) != kDepthU8 || ChannelsOf(*src) != 1 || DepthOf(*sum) != kDepthS32 ||
      ChannelsOf(*sum) != 1 || sum->rows != src->rows + 1 || sum->cols != src->cols + 1)
    return;
  const bool sq64 = sq && DepthOf(*sq) == kDepthS64;
  if (sq) {
    // The squares must hold (rows + 1) x (cols + 1) entries of their own size.
    const MInt32 entry = sq64 ? 8 : 4;
    // For a one-row matrix the row length comes from its columns, not from its step field; the
    // pitches below follow the same rule.
    const MInt32 step = sq->rows == 1 ? sq->cols * entry : sq->step;
    if ((sq64 && !wide) || ChannelsOf(*sq) != 1 || sq->rows < sum->rows || sq->cols < sum->cols ||
        step < sum->cols * entry)
      return;
  }
  const MInt32 rows = src->rows, cols = src->cols;
  const MInt32 srcStep = rows == 1 ? cols : src->step;
  const MInt32 sumPitch = sum->rows == 1 ? sum->cols : sum->step / 4;
  auto* sums = reinterpret_cast<int32_t*>(sum->data);
  // Without squares, or with 32-bit ones, a single pass writes everything. Pitches are in elements
  // here, hence the step / 4.
  if (!sq || !sq64) {
    const MInt32 sqPitch = sq ? (sq->rows == 1 ? sq->cols : sq->step / 4) : 0;
    SmallIntegral(src->data, srcStep, cols, rows, sums, sumPitch,
                  sq ? reinterpret_cast<uint32_t*>(sq->data) : nullptr, sqPitch);
    return;
  }
  // SmallIntegral takes 32-bit squares, so it makes only the sums here and the loop below builds
  // the 64-bit squares.
  SmallIntegral(src->data, srcStep, cols, rows, sums, sumPitch, nullptr, 0);
  const MInt32 sqPitch = sq->rows == 1 ? sq->cols : sq->step / 8;
  auto* squares = reinterpret_cast<int64_t*>(sq->data);
  // Row 0 must be zero first, because each later row adds to the one above. Source rows 3, 4 and
  // 1, 2 give squares rows 0, 9, 25 and then 0, 10, 30.
  for (MInt32 x = 0; x <= cols; ++x) squares[x] = 0;
  for (MInt32 y = 0; y < rows; ++y) {
    int64_t* out = squares + static_cast<intptr_t>(y + 1) * sqPitch;
    const int64_t* above = out - sqPitch;
    int64_t run = 0;
    out[0] = 0;
    for (MInt32 x = 0; x < cols; ++x) {
      // The pixel is widened before squaring so that the running sum is 64-bit as well. An
      // unsigned 32-bit total would wrap past 66051 pixels of value 255.
      const int64_t p = src->data[static_cast<intptr_t>(y) * srcStep + x];
      run += p * p;
      out[x + 1] = above[x + 1] + run;
    }
  }
}

// Shared body of the four level integrals, which differ only in the shift they pass: 0 for the two
// sparse ones, 1 for FD and FT. A null source or sum, a negative size or a width above
// kMaxIntegralWidth leaves the outputs untouched.
void Level(const MUInt8* src, MInt32 srcStep, MUInt16* sum16, MInt32 sum16Step, MUInt32* sq,
           MInt32 sqStep, MInt32 width, MInt32 height, int shift) {
  if (!src || !sum16 || width < 0 || width > kMaxIntegralWidth || height < 0) return;
  // Callers give steps in bytes, while LevelIntegral takes the output pitches in elements: a
  // 16-bit row of 1282 bytes becomes 641. The source step stays in bytes.
  LevelIntegral(src, srcStep, width, height, sum16, sum16Step >> 1, sq,
                static_cast<int32_t>(static_cast<uint32_t>(sqStep) >> 2), shift);
}

}  // namespace

}  // namespace portrix::detect

using namespace portrix::detect;

extern "C" {

void fpkf_kfIntegral(void* src, void* sum, void* sqsum) { Integral(src, sum, sqsum, true); }
// With 64-bit squares this form returns before writing anything, so the plain sums are not
// produced either.
void fpkf_kfIntegral_smallrect(void* src, void* sum, void* sqsum) {
  Integral(src, sum, sqsum, false);
}

void ikfIntegralImage_8u16u_32s_C1R_Sparse_32shift(const MUInt8* src, MInt32 srcStep,
                                                   MUInt16* sum16, MInt32 sum16Step, MUInt32* sq,
                                                   MInt32 sqStep, MInt32 width, MInt32 height) {
  Level(src, srcStep, sum16, sum16Step, sq, sqStep, width, height, 0);
}

// The stored squares of both methods are the true sums mod 2^32.
void ikfIntegralImage_8u16u_32s_C1R_SPARSE_FT(const MUInt8* src, MInt32 srcStep, MUInt16* sum16,
                                              MInt32 sum16Step, MUInt32* sq, MInt32 sqStep,
                                              MInt32 width, MInt32 height) {
  Level(src, srcStep, sum16, sum16Step, sq, sqStep, width, height, 0);
}

void ikfIntegralImage_8u16u_32s_C1R_FD(const MUInt8* src, MInt32 srcStep, MUInt16* sum16,
                                       MInt32 sum16Step, MUInt32* sq, MInt32 sqStep, MInt32 width,
                                       MInt32 height) {
  Level(src, srcStep, sum16, sum16Step, sq, sqStep, width, height, 1);
}

void ikfIntegralImage_8u16u_32s_C1R_FT(const MUInt8* src, MInt32 srcStep, MUInt16* sum16,
                                       MInt32 sum16Step, MUInt32* sq, MInt32 sqStep, MInt32 width,
                                       MInt32 height) {
  Level(src, srcStep, sum16, sum16Step, sq, sqStep, width, height, 1);
}

void fpkf_ComputeimgpyramidbasedonIntegral(ImageHeader* dst, ImageHeader* sum, MInt32 width,
                                           MInt32 height, MInt32 k, MInt32 x0, MInt32 y0) {
  if (!dst || !sum || !dst->data || !sum->data || k < 1 || k > 4) return;
  // The offset (x0, y0) is applied unscaled to both the integral and the destination, so the two
  // move together. BoxMeans gets the integral's pitch in 16-bit elements and the destination's in
  // bytes.
  const auto* integral =
      reinterpret_cast<const uint16_t*>(sum->data) + static_cast<intptr_t>(y0) * sum->width + x0;
  portrix::BoxMeans(dst->data + static_cast<intptr_t>(y0) * dst->step + x0, dst->step, integral,
                    sum->step / 2, width, height, k);
}

// Nearest-neighbour sampling with the source step in 1/1024 pixel, rounded by the 512. A step10 of
// 1536 (1.5 pixels) reads source columns 0, 2, 3, 5. The source size is not passed in, so the
// caller must make sure the last sampled row and column exist.
void NNResize_fixZoomLevel(MUInt8* dst, MInt32 dstStep, MInt32 dstWidth, MInt32 dstHeight,
                           const MUInt8* src, MInt32 srcStep, MInt32 step10) {
  if (!dst || !src || dstWidth <= 0 || dstHeight <= 0) return;
  for (MInt32 j = 0; j < dstHeight; ++j) {
    const MUInt8* row =
        src + static_cast<intptr_t>((512u + static_cast<uint32_t>(j * step10)) >> 10) * srcStep;
    MUInt8* out = dst + static_cast<intptr_t>(j) * dstStep;
    // Only the row's own width: samples past the last output column are never read.
    for (MInt32 i = 0; i < dstWidth; ++i)
      out[i] = row[(512u + static_cast<uint32_t>(i * step10)) >> 10];
  }
}

MInt32 TransformImageCoordinatestoDetectionCoordinatesFD(MInt32 x, MInt32 y, MInt32 size,
                                                         void* engine, MInt32* xOut, MInt32* yOut,
                                                         MInt32* sizeOut) {
  // The pointer is cast unchecked, so it must really be an FDEngine. A 0 return can mean a null
  // argument as well as a size that rounds to 0.
  const auto* ctx = static_cast<const FDEngine*>(engine);
  if (!ctx || !xOut || !yOut || !sizeOut) return 0;
  // The reciprocal of the level factor in 1/1024 units, rounded. A factor of 2.5 gives k = 410,
  // and x = 100 becomes (41000 + 512) >> 10 = 40.
  const MInt32 k = static_cast<MInt32>(1024.0f / ctx->levelFactor + 0.5f);
  *xOut = (x * k + 512) >> 10;
  *yOut = (y * k + 512) >> 10;
  *sizeOut = (size * k + 512) >> 10;
  return *sizeOut;
}

}  // extern "C"

namespace portrix::detect {

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A zoom in 16-bit fixed point: source pixels per output pixel, its inverse, and the inverse of
// the area one output pixel covers. A zoom of 2 gives 131072, 32768 and 16384.
struct AreaGrid {
  int32_t step16, inv16, norm;
};

AreaGrid AreaGridFor(float zoom) {
  return {static_cast<int32_t>(65536.0f * zoom + 0.5f),
          static_cast<int32_t>(65536.0 / static_cast<double>(zoom)),
          static_cast<int32_t>(static_cast<double>(65536.0f / (zoom * zoom)) + 0.5)};
}

// The mean of the source rectangle [pos[c] + frac[c] / 128, pos[c + 1] + frac[c + 1] / 128) on
// both axes, read from a 32-bit integral whose indices are held inside it.
void AreaPixels(const ImageHeader* sum, ImageHeader* dst, int32_t srcWidth, int32_t srcHeight,
                int32_t left, int32_t top, int32_t c0, int32_t c1, int32_t r0, int32_t r1,
                float zoom, int32_t norm, int32_t* work, int32_t n) {
  // The caller's work buffer holds two tables of n + 1 entries, fractions then whole positions, so
  // it needs 2 * (n + 1) integers. Rows and columns share them, which is why n must be the larger
  // of the output's width and height.
  int32_t* frac = work;
  int32_t* pos = work + n + 1;
  frac[0] = pos[0] = 0;
  for (int32_t k = 1; k <= n; ++k) {
    // Each edge is computed from k directly, so rounding does not build up. At a zoom of 1.5, edge
    // 3 lies at 4.5: position 4, fraction 64 of 128.
    pos[k] = static_cast<int32_t>(static_cast<float>(k) * zoom);
    frac[k] =
        static_cast<int32_t>((static_cast<float>(k) * zoom - static_cast<float>(pos[k])) * 128.0f);
  }
  const auto* integral = reinterpret_cast<const int32_t*>(sum->data);
  const int32_t pitch = sum->width;
  const auto I = [&](int32_t y, int32_t x) -> int64_t {
    // The limits are inclusive because the integral has one more row and column than the pixels.
    // Beyond the border the differences become zero, so outside pixels add nothing while the
    // divisor stays the same, and boxes crossing the border come out darker.
    return integral[Clamp(top + y, 0, srcHeight) * pitch + Clamp(left + x, 0, srcWidth)];
  };
  for (int32_t r = r0; r < r1; ++r) {
    const int32_t y0 = pos[r], y1 = pos[r + 1], fy0 = frac[r], fy1 = frac[r + 1];
    uint8_t* out = dst->data + static_cast<intptr_t>(r) * dst->step;
    for (int32_t c = c0; c < c1; ++c) {
      const int32_t x0 = pos[c], x1 = pos[c + 1], fx0 = frac[c], fx1 = frac[c + 1];
      // Sum of all rows above y between the two fractional column edges: whole columns times 128,
      // plus the covered part of column x1, less the skipped part of column x0. The shift leaves
      // it scaled by 16.
      const auto R = [&](int32_t y) {
        return ((I(y, x1) - I(y, x0)) * 128 + (I(y, x1 + 1) - I(y, x1)) * fx1 +
                (I(y, x0) - I(y, x0 + 1)) * fx0) >>
               3;
      };
      // Interpolates R at both fractional row edges and subtracts. The scale is 16 * 128 = 2048,
      // which the shift by 11 removes. At a zoom of 2 over pixels of 100, box is 400 and 400 *
      // 16384 >> 16 gives 100 again.
      const int64_t box =
          (R(y1 + 1) * fy1 + R(y1) * (128 - fy1) - R(y0) * (128 - fy0) - R(y0 + 1) * fy0) >> 11;
      // The clamp is needed because norm is rounded: at a zoom of 100 it is 7 instead of 6.55, and
      // an all-255 box would come to 272.
      out[c] = static_cast<uint8_t>(Clamp(static_cast<int32_t>((box * norm) >> 16), 0, 255));
    }
  }
}

// Whether an image holds `columns` x `rows` elements of `bytes` bytes in its rows.
bool Holds(const ImageHeader* image, int32_t columns, int32_t rows, int32_t bytes) {
  return image->width >= columns && image->height >= rows &&
         int64_t{image->step} >= int64_t{columns} * bytes;
}

// The area resizers read srcWidth x srcHeight source pixels and, above a zoom of 1, the
// integral of one more column and row (at a pitch of its width), and write dstWidth x
// dstHeight pixels.
bool AreaImagesHold(const ImageHeader* src, const ImageHeader* dst, const ImageHeader* sum,
                    int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight) {
  // The INT32_MAX tests must come first, since srcWidth + 1 and srcHeight + 1 are formed further
  // on. The last test matters because AreaPixels walks the integral by its width, so its rows must
  // fit within the step.
  return srcWidth > 0 && srcHeight > 0 && srcWidth < INT32_MAX && srcHeight < INT32_MAX &&
         Holds(src, srcWidth, srcHeight, 1) && Holds(dst, dstWidth, dstHeight, 1) &&
         Holds(sum, srcWidth + 1, srcHeight + 1, 4) &&
         int64_t{sum->step} >= int64_t{sum->width} * 4;
}

}  // namespace

}  // namespace portrix::detect

extern "C" {

// Resamples a window centred on source point (cx, cy), with zoom source pixels per output pixel.
// Output pixels outside [c0, c1) x [r0, r1) are not written and keep what the caller put there.
void kfResize_area_rect(MInt32* work, ImageHeader* src, ImageHeader* dst, ImageHeader* sum,
                        MInt32 srcWidth, MInt32 srcHeight, MInt32 dstWidth, MInt32 dstHeight,
                        float zoom, MInt32 cx, MInt32 cy) {
  if (!work || !src || !dst || !sum || !src->data || !dst->data || !sum->data || !(zoom > 0) ||
      dstWidth <= 0 || dstHeight <= 0 ||
      !AreaImagesHold(src, dst, sum, srcWidth, srcHeight, dstWidth, dstHeight))
    return;
  const AreaGrid g = AreaGridFor(zoom);
  // Half the window's extent in source pixels: 64 columns at a zoom of 2 give 64. The product is
  // 32-bit, so dstWidth * zoom has to stay below 32767.
  const MInt32 half = (dstWidth * g.step16 + 32768) >> 17;
  MInt32 c0 = 0, r0 = 0, c1 = dstWidth, r1 = dstHeight;
  // Skips output columns that fall left of the source, rounded up to a multiple of 4. With half =
  // 64, cx = 20 and a zoom of 2, 45 source columns become 23 output columns, then 24.
  if (cx - half < 0) c0 = ((((half - cx + 1) * g.inv16 + 32768) >> 16) + 3) & ~3;
  if (cy - half < 0) r0 = ((half - cy + 1) * g.inv16 + 32768) >> 16;
  if (cx + half >= srcWidth) c1 = dstWidth - (((cx + half - srcWidth + 1) * g.inv16 + 32768) >> 16);
  if (cy + half >= srcHeight)
    r1 = dstHeight - (((cy + half - srcHeight + 1) * g.inv16 + 32768) >> 16);
  if (r0 >= r1 || c0 >= c1) return;
  // Source position of output pixel (0, 0), chosen so that the output's middle pixel lands on (cx,
  // cy).
  const MInt32 left = cx - (((dstWidth >> 1) * g.step16 + 32768) >> 16);
  const MInt32 top = cy - (((dstHeight >> 1) * g.step16 + 32768) >> 16);
  // A zoom of 1 or less copies one source pixel per output pixel and never enlarges. Here the
  // clamp repeats border pixels, whereas AreaPixels counts outside pixels as zero.
  if (zoom - 1.0 < 1e-5) {
    for (MInt32 r = r0; r < r1; ++r) {
      const MInt32 sy = Clamp(top + r, 0, srcHeight - 1);
      for (MInt32 c = c0; c < c1; ++c)
        dst->data[r * dst->step + c] = src->data[sy * src->step + Clamp(left + c, 0, srcWidth - 1)];
    }
    return;
  }
  const MInt32 n = dstWidth > dstHeight ? dstWidth : dstHeight;
  AreaPixels(sum, dst, srcWidth, srcHeight, left, top, c0, c1, r0, r1, zoom, g.norm, work, n);
}

void kfResize_area(MInt32* work, ImageHeader* src, ImageHeader* dst, ImageHeader* sum,
                   MInt32 srcWidth, MInt32 srcHeight, MInt32 dstWidth, MInt32 dstHeight) {
  if (!work || !src || !dst || !sum || !src->data || !dst->data || !sum->data || dstWidth <= 0 ||
      dstHeight <= 0 || !AreaImagesHold(src, dst, sum, srcWidth, srcHeight, dstWidth, dstHeight))
    return;
  // The zoom comes from the widths alone and serves both axes, so dstHeight has to keep the
  // source's proportions for the output to cover its full height.
  const float zoom = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
  if (zoom - 1.0 < 1e-5) {
    // The source rows go over whole, so the destination must hold them.
    if (dst->height < srcHeight || dst->step < src->step) return;
    // Copies srcHeight rows of src->step bytes, padding included, whatever dstWidth and dstHeight
    // say.
    for (MInt32 r = 0; r < srcHeight; ++r)
      for (MInt32 i = 0; i < src->step; ++i)
        dst->data[r * dst->step + i] = src->data[r * src->step + i];
    return;
  }
  const MInt32 n = dstWidth > dstHeight ? dstWidth : dstHeight;
  AreaPixels(sum, dst, srcWidth, srcHeight, 0, 0, 0, dstWidth, 0, dstHeight, zoom,
             AreaGridFor(zoom).norm, work, n);
}

// Splits packed rows of Y U Y V bytes into three planes while resampling by step10 / 1024, with
// the same rounding as NNResize_fixZoomLevel. Chroma is halved in both directions.
void ZoomFDYUV_YUV422(MUInt8* dstY, MUInt8* dstU, MUInt8* dstV, MInt32 srcStep, MInt32 step10,
                      MInt32 dstStep, const MUInt8* src, MInt32 dstWidth, MInt32 dstHeight) {
  if (!dstY || !dstU || !dstV || !src || dstWidth <= 0 || dstHeight <= 0) return;
  const auto sx = [step10](MInt32 i) {
    return static_cast<MInt32>((512u + static_cast<uint32_t>(i * step10)) >> 10);
  };
  for (MInt32 j = 0; j < dstHeight; ++j) {
    const MUInt8* row = src + static_cast<intptr_t>(sx(j)) * srcStep;
    MUInt8* y = dstY + static_cast<intptr_t>(j) * dstStep;
    for (MInt32 i = 0; i < dstWidth; ++i) y[i] = row[2 * sx(i)];
    // Even rows give luma only, so each pair of output rows shares one chroma row, sampled from
    // the odd row's source row.
    if (!(j & 1)) continue;
    // Odd rows also give two chroma pairs per four luma pixels.
    for (MInt32 i = 0, k = 0; i + 3 < dstWidth; i += 4, k += 2) {
      // Clearing the low two bits moves to the start of a four-byte group, where U is at 1 and V
      // at 3. Source column 3 has its luma at byte 6, so its group starts at 4 and U and V come
      // from bytes 5 and 7.
      const MInt32 g0 = (2 * sx(i)) & ~3, g1 = (2 * sx(i + 2)) & ~3;
      dstU[k] = row[g0 + 1];
      dstU[k + 1] = row[g1 + 1];
      dstV[k] = row[g0 + 3];
      dstV[k + 1] = row[g1 + 3];
    }
    // The chroma planes use half the luma step and advance only after an odd row.
    dstU += dstStep >> 1;
    dstV += dstStep >> 1;
  }
}

}  // extern "C"

// Treats the record as an array of image pointers and uses slots 4 to 8: the integral is in slot
// 8, and the levels below 2 and the others each have their own map and map sum.
extern "C" void fpkf_GetHaarEdgeSumMap(void* record, MInt32 level) {
  if (!record) return;
  ImageHeader** images = static_cast<ImageHeader**>(record) + 4;
  const ImageHeader* integral = images[4];
  ImageHeader* map = level < 2 ? images[3] : images[1];
  ImageHeader* mapSum = level < 2 ? images[2] : images[0];
  if (!integral || !map || !integral->data || !map->data) return;
  // The whole map is cleared first, because the loop below skips negative responses and may not
  // reach every cell.
  for (MInt32 y = 0; y < map->height; ++y)
    for (MInt32 x = 0; x < map->step; ++x) map->data[y * map->step + x] = 0;
  const auto* I = reinterpret_cast<const int32_t*>(integral->data);
  const MInt32 pitch = integral->step / 4, w = integral->width, h = integral->height;
  // Sum over rows r0 to r1 - 1 and columns c0 to c1 - 1, from the four corners of the integral.
  const auto box = [&](MInt32 r0, MInt32 c0, MInt32 r1, MInt32 c1) {
    return I[r1 * pitch + c1] - I[r1 * pitch + c0] - I[r0 * pitch + c1] + I[r0 * pitch + c0];
  };
  // A box of 6 x 4 integral units less three times its 2-unit middle band, on a grid that
  // keeps every box inside the integral: bands across (level 0, 1) or down (level 2 on).
  const bool across = level < 2;
  const MInt32 rowStep = across ? 3 : 2, colStep = across ? 2 : 3;
  for (MInt32 r = across ? 6 : 4; r < h - 1; r += rowStep)
    for (MInt32 c = across ? 4 : 6; c < w - 1; c += colStep) {
      // The box covers 24 pixels and its middle band 8, so the factor 3 makes a flat area give 0.
      // Outer bands of 200 around a middle of 50 give 16 * 200 + 8 * 50 - 24 * 50 = 2400, and 2400
      // >> 4 is their difference, 150.
      const MInt32 v = across ? box(r - 6, c - 4, r, c) - 3 * box(r - 4, c - 4, r - 2, c)
                              : box(r - 4, c - 6, r, c) - 3 * box(r - 4, c - 4, r, c - 2);
      // Turns the box's bottom-right corner into a map cell: the first box gives cell 0 and each
      // grid step adds one.
      const MInt32 row = across ? (r - 6) / 3 : (r - 4) / 2;
      const MInt32 column = across ? (c - 4) / 2 : (c - 6) / 3;
      // A middle band brighter than its surroundings gives a negative value and leaves the cell at
      // 0. Cells beyond a smaller map are dropped.
      if (v < 0 || row >= map->height || column >= map->width) continue;
      map->data[row * map->step + column] = static_cast<MUInt8>(v >> 4 > 255 ? 255 : v >> 4);
    }
  // Runs last because it sums the finished map. The map sum is optional, and Integral fills it
  // only if it is 32-bit and one row and column larger than the map.
  if (mapSum) fpkf_kfIntegral(map, mapSum, nullptr);
}
