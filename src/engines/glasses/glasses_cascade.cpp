// Loading and window evaluation of the glasses cascade.
#include "engines/glasses/glasses_cascade.h"

#include <new>

#include "engines/base/base_library.h"
#include "engines/base/model_table.h"
#include "engines/base/table_sqrt.h"
#include "portrix/memory.h"

namespace portrix::glasses {
namespace {

// Weak count, threshold and four group counts, 4 bytes each.
constexpr uint32_t kStageHeaderBytes = 24;
constexpr uint32_t kWeakBytes = 8 + 2 * 48;  // {a, b} and 48 i16 votes

// A point packs its column in bits 0 to 4, its row in bits 5 to 9 and its level above them. On
// level k it stands for a box of side 2^k, which must stay in the window: 2115 is level 2, row 2,
// column 3, so it needs a window at least 7 wide and 6 high.
bool PointFits(uint16_t point, int32_t width, int32_t height) {
  const int32_t side = 1 << (point >> 10);
  return (point >> 10) <= 3 && (point & 31) + side <= width && ((point >> 5) & 31) + side <= height;
}

}  // namespace

// Everything is validated before anything is allocated, so a rejected table leaves nothing to
// free. The stages keep pointers into the table for points, weak parameters and votes; it must
// outlive the cascade.
SparseCascade* LoadGlassesCascade(const uint8_t* table, uint32_t bytes, MMEM_HANDLE memory) {
  if (!table || bytes < kModelHeaderBytes) return nullptr;
  const int32_t stageCount = ReadTableI32(table + 4);
  const int32_t width = ReadTableI32(table + 8), height = ReadTableI32(table + 12);
  if (stageCount < 1 || stageCount > kMaxModelStages || width < kMinWindowSide ||
      height < kMinWindowSide || width > kBandWidth || height > kBandHeight)
    return nullptr;
  // First walk: check every count and point against the table's length and the window.
  uint32_t at = kModelHeaderBytes;
  int64_t points = 0;
  for (int32_t s = 0; s < stageCount; ++s) {
    // `at` never passes `bytes`, because every advance is checked first, so this unsigned
    // difference cannot wrap.
    if (bytes - at < kStageHeaderBytes) return nullptr;
    const int32_t n = ReadTableI32(table + at);
    int64_t weak = 0, pairs = 0;
    for (int k = 0; k < 4; ++k) {
      const int32_t c = ReadTableI32(table + at + 8 + 4 * k);
      if (c < 0 || c > kMaxStageWeak) return nullptr;
      weak += c;
      // A weak classifier in group k has k + 1 pairs, each of two 16-bit points. Group counts 1,
      // 2, 0, 0 give n = 3 and 5 pairs, hence 5 * 4 + 3 * 104 = 332 bytes.
      pairs += int64_t(k + 1) * c;
    }
    if (n != weak) return nullptr;
    at += kStageHeaderBytes;
    const uint64_t need = uint64_t(pairs) * 4 + uint64_t(n) * kWeakBytes;
    if (need > bytes - at) return nullptr;
    for (int64_t i = 0; i < 2 * pairs; ++i) {
      const uint16_t point = uint16_t(table[at + 2 * i] | table[at + 2 * i + 1] << 8);
      if (!PointFits(point, width, height)) return nullptr;
    }
    at += uint32_t(need);
    points += 2 * pairs;
  }
  // Leftover bytes are refused too: the stages must fill the table exactly.
  if (at != bytes) return nullptr;
  // One block holds the cascade, its stages, one 32-bit offset per point and, behind those,
  // scaleArea.
  const uint32_t need =
      uint32_t(AlignBlock(sizeof(SparseCascade)) +
               AlignBlock(sizeof(SparseStage) * uint32_t(stageCount)) + 4 * uint32_t(points) + 8);
  auto* block = static_cast<uint8_t*>(base::Alloc(need, memory));
  if (!block) return nullptr;
  MMemSet(block, 0, need);
  auto* cascade = new (block) SparseCascade{};
  cascade->stageCount = stageCount;
  cascade->scaleCount = 1;
  cascade->windowWidth = width;
  cascade->windowHeight = height;
  uint8_t* cursor = block + AlignBlock(sizeof(SparseCascade));
  cascade->stages = reinterpret_cast<SparseStage*>(cursor);
  cursor += AlignBlock(sizeof(SparseStage) * uint32_t(stageCount));
  auto* offsets = reinterpret_cast<int32_t*>(cursor);
  cascade->scaleArea = offsets + points;
  cascade->scaleArea[0] = (width - 2) * (width - 2);
  cascade->pointTotal = int32_t(points);
  at = kModelHeaderBytes;
  // The second walk repeats the first one's arithmetic without its checks, so a change to the
  // layout must be made in both.
  for (int32_t s = 0; s < stageCount; ++s) {
    SparseStage& stage = *new (&cascade->stages[s]) SparseStage{};
    stage.weakCount = ReadTableI32(table + at);
    stage.threshold = ReadTableI32(table + at + 4);
    int32_t pairs = 0;
    for (int k = 0; k < 4; ++k) {
      stage.pairCount[k] = ReadTableI32(table + at + 8 + 4 * k);
      pairs += (k + 1) * stage.pairCount[k];
    }
    at += kStageHeaderBytes;
    stage.points = reinterpret_cast<const uint16_t*>(table + at);
    stage.pairOffsets[0] = offsets;
    offsets += 2 * pairs;
    at += 4 * uint32_t(pairs);
    stage.weakParams = reinterpret_cast<const SparseWeakParam*>(table + at);
    at += 8 * uint32_t(stage.weakCount);
    stage.luts = reinterpret_cast<const int16_t*>(table + at);
    at += 96 * uint32_t(stage.weakCount);
  }
  // Needs the stages filled in; this layout is the one RunGlassesCascade reads.
  SetGlassesOffsets(cascade, kLevelBytes, kBandWidth);
  return cascade;
}

// Rewrites only the offsets, from the unchanged points, so a cascade can be set to another layout
// again. The four levels must follow each other levelBytes apart with equal steps. With levelBytes
// 4096 and step 64, level 2, row 2, column 3 becomes 8192 + 128 + 3 = 8323.
void SetGlassesOffsets(SparseCascade* cascade, int32_t levelBytes, int32_t step) {
  for (int32_t s = 0; s < cascade->stageCount; ++s) {
    const SparseStage& stage = cascade->stages[s];
    int32_t points = 0;
    for (int k = 0; k < 4; ++k) points += 2 * (k + 1) * stage.pairCount[k];
    for (int32_t i = 0; i < points; ++i) {
      const uint16_t point = stage.points[i];
      stage.pairOffsets[0][i] =
          (point >> 10) * levelBytes + ((point >> 5) & 31) * step + (point & 31);
    }
  }
}

// The single block takes stages and offsets with it; the table is left alone.
void FreeGlassesCascade(SparseCascade** cascade, MMEM_HANDLE memory) {
  base::Free(reinterpret_cast<void**>(cascade), memory);
}

int32_t RunGlassesCascade(const SparseCascade& cascade, const uint8_t* levels, const int32_t* sum,
                          const uint32_t* squareSum, int32_t stride, int32_t x, int32_t y,
                          int32_t* confidence) {
  const int32_t w = cascade.windowWidth, h = cascade.windowHeight;
  // The sums leave out the window's one-pixel border. Integral entries exclude their own row and
  // column, so bottom and right stand one past the inset's last row h - 2 and column w - 2.
  const int32_t top = (y + 1) * stride, bottom = (y + h - 1) * stride;
  const int32_t left = x + 1, right = x + w - 1;
  const uint32_t s =
      uint32_t(sum[top + left] - sum[top + right] - sum[bottom + left] + sum[bottom + right]);
  const uint32_t q = squareSum[top + left] - squareSum[top + right] - squareSum[bottom + left] +
                     squareSum[bottom + right];
  return RunGlassesWindow(cascade, levels + y * kBandWidth + x, s, q, confidence);
}

// v is the inset's variance times its squared pixel count. Four pixels 10, 10, 20, 20 have sum 60
// and squares 1000, so v = 4 * 1000 - 3600 = 400 = 16 * 25.
int32_t RunGlassesWindow(const SparseCascade& cascade, const uint8_t* window, uint32_t insetSum,
                         uint32_t insetSquares, int32_t* confidence) {
  const int32_t w = cascade.windowWidth, h = cascade.windowHeight;
  // The product wraps for extreme windows, as the model was fitted to.
  const auto v =
      static_cast<int32_t>(uint32_t((w - 2) * (h - 2)) * insetSquares - insetSum * insetSum);
  // A flat inset gives 0, and a wrapped product can turn negative. Neither has a deviation to
  // invert, so no stage runs and the result is 1 with zero confidence.
  if (v <= 0) {
    *confidence = 0;
    return 1;
  }
  return RunSparseCascade(cascade, window, InverseDeviation(v), 0, 0, confidence);
}

}  // namespace portrix::glasses
