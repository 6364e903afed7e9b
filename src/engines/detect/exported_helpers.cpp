// Integral and resampling operations the detector exports beside its interface; the engine
// itself uses the shared forms directly.
#include "engines/base/integral_image.h"
#include "engines/detect/detector_context.h"

namespace portrix::detect {

namespace {

constexpr uint32_t kDepthU8 = 0, kDepthS32 = 3, kDepthS64 = 6;

MInt32 DepthOf(const MatHeader& m) { return static_cast<MInt32>(m.type & 7); }
MInt32 ChannelsOf(const MatHeader& m) { return static_cast<MInt32>(((m.type & 31) >> 3) + 1); }

// Both integrals check the same contract; `wide` accepts 64-bit squares.
void Integral(void* srcArr, void* sumArr, void* sqArr, bool wide) {
  MatHeader srcView, sumView, sqView;
  const MatHeader* src = fpkf_kfGetMat(srcArr, &srcView, nullptr);
  const MatHeader* sum = fpkf_kfGetMat(sumArr, &sumView, nullptr);
  const MatHeader* sq = sqArr ? fpkf_kfGetMat(sqArr, &sqView, nullptr) : nullptr;
  if (!src || !sum || (sqArr && !sq)) return;
  if (DepthOf(*src) != kDepthU8 || ChannelsOf(*src) != 1 || DepthOf(*sum) != kDepthS32 ||
      ChannelsOf(*sum) != 1 || sum->rows != src->rows + 1 || sum->cols != src->cols + 1)
    return;
  const bool sq64 = sq && DepthOf(*sq) == kDepthS64;
  if (sq) {
    // The squares must hold (rows + 1) x (cols + 1) entries of their own size.
    const MInt32 entry = sq64 ? 8 : 4;
    const MInt32 step = sq->rows == 1 ? sq->cols * entry : sq->step;
    if ((sq64 && !wide) || ChannelsOf(*sq) != 1 || sq->rows < sum->rows || sq->cols < sum->cols ||
        step < sum->cols * entry)
      return;
  }
  const MInt32 rows = src->rows, cols = src->cols;
  const MInt32 srcStep = rows == 1 ? cols : src->step;
  const MInt32 sumPitch = sum->rows == 1 ? sum->cols : sum->step / 4;
  auto* sums = reinterpret_cast<int32_t*>(sum->data);
  if (!sq || !sq64) {
    const MInt32 sqPitch = sq ? (sq->rows == 1 ? sq->cols : sq->step / 4) : 0;
    SmallIntegral(src->data, srcStep, cols, rows, sums, sumPitch,
                  sq ? reinterpret_cast<uint32_t*>(sq->data) : nullptr, sqPitch);
    return;
  }
  SmallIntegral(src->data, srcStep, cols, rows, sums, sumPitch, nullptr, 0);
  const MInt32 sqPitch = sq->rows == 1 ? sq->cols : sq->step / 8;
  auto* squares = reinterpret_cast<int64_t*>(sq->data);
  for (MInt32 x = 0; x <= cols; ++x) squares[x] = 0;
  for (MInt32 y = 0; y < rows; ++y) {
    int64_t* out = squares + static_cast<intptr_t>(y + 1) * sqPitch;
    const int64_t* above = out - sqPitch;
    int64_t run = 0;
    out[0] = 0;
    for (MInt32 x = 0; x < cols; ++x) {
      const int64_t p = src->data[static_cast<intptr_t>(y) * srcStep + x];
      run += p * p;
      out[x + 1] = above[x + 1] + run;
    }
  }
}

void Level(const MUInt8* src, MInt32 srcStep, MUInt16* sum16, MInt32 sum16Step, MUInt32* sq,
           MInt32 sqStep, MInt32 width, MInt32 height, int shift) {
  if (!src || !sum16 || width < 0 || width > kMaxIntegralWidth || height < 0) return;
  LevelIntegral(src, srcStep, width, height, sum16, sum16Step >> 1, sq,
                static_cast<int32_t>(static_cast<uint32_t>(sqStep) >> 2), shift);
}

}  // namespace

}  // namespace portrix::detect

using namespace portrix::detect;

extern "C" {

void fpkf_kfIntegral(void* src, void* sum, void* sqsum) { Integral(src, sum, sqsum, true); }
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
  const auto* integral =
      reinterpret_cast<const uint16_t*>(sum->data) + static_cast<intptr_t>(y0) * sum->width + x0;
  portrix::BoxMeans(dst->data + static_cast<intptr_t>(y0) * dst->step + x0, dst->step, integral,
                    sum->step / 2, width, height, k);
}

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
  const auto* ctx = static_cast<const FDEngine*>(engine);
  if (!ctx || !xOut || !yOut || !sizeOut) return 0;
  const MInt32 k = static_cast<MInt32>(1024.0f / ctx->levelFactor + 0.5f);
  *xOut = (x * k + 512) >> 10;
  *yOut = (y * k + 512) >> 10;
  *sizeOut = (size * k + 512) >> 10;
  return *sizeOut;
}

}  // extern "C"
