// The glasses cascade, its integral and its box-mean levels under their exported names, for
// callers that cut their own bands. They wrap the engine's own loader, offsets, evaluator and
// level maker; only the integral differs in form: the caller's sums are 16-bit, so the inset
// sum is read in two halves that each fit 16 bits.
#include "engines/glasses/exported_cascade.h"

#include <new>

#include "engines/base/base_library.h"
#include "engines/base/integral_image.h"
#include "engines/glasses/eye_band.h"
#include "engines/glasses/glasses_cascade.h"
#include "engines/glasses/model_table.h"

namespace portrix::glasses {
namespace {

// A box of at most this many pixels keeps its sum exact modulo 2^16.
constexpr int32_t kExactBoxPixels = 257;

bool Plain(const ImageHeader* image, int32_t bits) {
  return image && image->data && image->channels == 1 && (image->depth & 0x7fffffff) == bits &&
         image->width > 0 && image->height > 0 && image->step >= image->width * (bits / 8) &&
         image->step % (bits / 8) == 0;
}

// An integral of level 0: one more row and column than the level at least.
bool HoldsIntegralOf(const ImageHeader* integral, const ImageHeader* level) {
  return integral->width > level->width && integral->height > level->height;
}

// Four equal 8-bit levels one after another that hold a window.
bool LevelsFit(ImageHeader* const levels[4], int32_t windowWidth, int32_t windowHeight) {
  const ImageHeader* first = levels[0];
  if (!Plain(first, 8) || first->width < windowWidth || first->height < windowHeight) return false;
  const int64_t levelBytes = int64_t{first->height} * first->step;
  if (4 * levelBytes > INT32_MAX) return false;
  for (int k = 1; k < 4; ++k) {
    const ImageHeader* l = levels[k];
    if (!Plain(l, 8) || l->width != first->width || l->height != first->height ||
        l->step != first->step || l->data != first->data + k * levelBytes)
      return false;
  }
  return true;
}

// Entry (row, column) of an integral of squares, the low 32 bits of a 64-bit entry.
uint32_t SquaresAt(const ImageHeader& squares, int32_t row, int32_t column) {
  const int32_t bytes = (squares.depth & 0x7fffffff) / 8;
  const uint8_t* entry = squares.data + intptr_t{row} * squares.step + intptr_t{column} * bytes;
  return *reinterpret_cast<const uint32_t*>(entry);
}

}  // namespace
}  // namespace portrix::glasses

using namespace portrix;
using namespace portrix::glasses;

extern "C" {

PORTRIX_API GDSparseCascade* KVGD_LoadLUTHidSparseCascade(MMEM_HANDLE memory,
                                                          GDSparseCascade* shared,
                                                          const uint8_t* table, int32_t scales) {
  const ModelBytes own = GlassesTable();
  if (shared || !table || table != own.data || own.size == 0 || scales < 1 ||
      scales > kGlassesMaxScales)
    return nullptr;
  void* block = base::Alloc(sizeof(GDSparseCascade), memory);
  if (!block) return nullptr;
  auto* record = new (block) GDSparseCascade{};
  record->cascade = LoadGlassesCascade(own.data, own.size, memory);
  // The runner reads the inset's sum as two halves of 16 bits.
  const SparseCascade* c = record->cascade;
  if (!c || (c->windowWidth - 2) * (c->windowHeight / 2) > kExactBoxPixels) {
    KVGD_FreeLUTHidSparseCascade(memory, &record);
    return nullptr;
  }
  record->scaleCount = scales;
  double factor = 1.0;
  for (int32_t k = 0; k < scales; ++k, factor *= 1.2) {
    const auto side = static_cast<int64_t>(factor * (c->windowWidth - 2) + 0.5);
    record->scaleAreas[scales - 1 - k] = side * side;
  }
  return record;
}

PORTRIX_API void KVGD_InitialSparseCascade(GDSparseCascade* c, ImageHeader* sum, ImageHeader* sqsum,
                                           ImageHeader* levels[4]) {
  if (!c || !levels || !Plain(sum, 16) || !(Plain(sqsum, 32) || Plain(sqsum, 64))) return;
  SparseCascade* cascade = c->cascade;
  if (!LevelsFit(levels, cascade->windowWidth, cascade->windowHeight) ||
      !HoldsIntegralOf(sum, levels[0]) || !HoldsIntegralOf(sqsum, levels[0]))
    return;
  const ImageHeader& first = *levels[0];
  SetGlassesOffsets(cascade, first.height * first.step, first.step);
  c->sum = *sum;
  c->squares = *sqsum;
  for (int k = 0; k < 4; ++k) c->levels[k] = *levels[k];
  c->bound = true;
}

PORTRIX_API int32_t KVGD_kfRunLUTSparseClassifierCascade(GDSparseCascade* c, int32_t x, int32_t y,
                                                         int32_t variant, int32_t* confidence) {
  if (!confidence) return 0;
  *confidence = 0;
  if (!c || !c->bound || variant != 1) return 0;
  const SparseCascade& cascade = *c->cascade;
  const int32_t w = cascade.windowWidth, h = cascade.windowHeight;
  const ImageHeader& level = c->levels[0];
  if (x < 0 || y < 0 || x > level.width - w || y > level.height - h) return 0;
  // The inset: rows 1 .. h - 2 and columns 1 .. w - 2 of the window, its sum as the upper
  // rows 1 .. h / 2 and the lower rest.
  const int32_t pitch = c->sum.step / 2;
  const auto* corner =
      reinterpret_cast<const uint16_t*>(c->sum.data + intptr_t{y + 1} * c->sum.step) + x + 1;
  const int32_t upper = h / 2, lower = h - 2 - upper;
  const uint32_t s = BoxSum16(corner, w - 2, upper * pitch) +
                     BoxSum16(corner + upper * pitch, w - 2, lower * pitch);
  const ImageHeader& sq = c->squares;
  const uint32_t q = SquaresAt(sq, y + 1, x + 1) - SquaresAt(sq, y + 1, x + w - 1) -
                     SquaresAt(sq, y + h - 1, x + 1) + SquaresAt(sq, y + h - 1, x + w - 1);
  return RunGlassesWindow(cascade, level.data + intptr_t{y} * level.step + x, s, q, confidence);
}

PORTRIX_API void KVGD_FreeLUTHidSparseCascade(MMEM_HANDLE memory, GDSparseCascade** cascade) {
  if (!cascade || !*cascade) return;
  FreeGlassesCascade(&(*cascade)->cascade, memory);
  base::Free(reinterpret_cast<void**>(cascade), memory);
}

PORTRIX_API void KVGD_ikfIntegralImage_8u16u_32s_C1R_SPARSE(const uint8_t* src, int32_t src_step,
                                                            uint16_t* sum, int32_t sum_step,
                                                            uint32_t* sqsum, int32_t sqsum_step,
                                                            int32_t width, int32_t height) {
  if (!src || !sum || width < 0 || width > kMaxIntegralWidth || height < 0 || src_step < width ||
      sum_step < 2 * (width + 1) || sum_step % 2 != 0)
    return;
  if (sqsum && (sqsum_step < 4 * (width + 1) || sqsum_step % 4 != 0)) return;
  LevelIntegral(src, src_step, width, height, sum, sum_step / 2, sqsum, sqsum_step / 4);
}

PORTRIX_API void KVGD_ComputeimgpyramidbasedonIntegral(ImageHeader* destination,
                                                       const ImageHeader* sum, int32_t width,
                                                       int32_t height, int32_t level,
                                                       int32_t column, int32_t row) {
  if (!Plain(destination, 8) || !Plain(sum, 16) || level < 1 || level > 3 || width < 1 ||
      height < 1 || column < 0 || row < 0 || width > destination->width ||
      height > destination->height || int64_t{column} + width >= sum->width ||
      int64_t{row} + height >= sum->height)
    return;
  const auto* entries =
      reinterpret_cast<const uint16_t*>(sum->data + intptr_t{row} * sum->step) + column;
  BoxMeanLevel(destination->data, destination->step, entries, sum->step / 2, width, height, level);
}

}  // extern "C"
