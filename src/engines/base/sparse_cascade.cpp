/*
 * Turns a binary table of boosted stages into a cascade laid out in one block from the caller,
 * then scores image windows with it. A checking walk over the table sizes the block; the same walk
 * later fills the stage records, whose points, parameters and votes still point into the table, so
 * the table must outlive the cascade. SetUpSparseOffsets must then run for the image layout in use
 * before windows are scored. Scoring goes stage by stage and ends at the first rejection; the
 * batch entry picks the AVX2 or the plain loop with the same results. MakeSparseWindow prepares a
 * single small window for the same evaluator.
 */
#include "engines/base/sparse_cascade.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "engines/base/bin_vote.h"
#include "engines/base/integral_image.h"
#include "engines/base/model_table.h"
#include "engines/base/sparse_batch.h"
#include "engines/base/table_sqrt.h"

namespace portrix {

namespace {

// Six 32-bit fields: the weak classifier count, the threshold and four pair counts.
constexpr int32_t kStageRecordBytes = 24;
constexpr int32_t kLutBytes = kVoteBins * 2;
constexpr uint32_t kSplitBytes = kVoteBins * 2;  // a weak's votes regrouped by byte

// What a walk over a table finds; `stages` is filled when not null.
struct SparseTableShape {
  int32_t stageCount = 0;
  int32_t window = 0;
  // Counts both points of each pair, for one variant; the block holds four times as many offsets.
  int32_t pointTotal = 0;
  int32_t weakTotal = 0;
};

// A point packs x in bits 0 to 4, y in bits 5 to 9 and the level above them. It stands for a box
// of side 1 << level with its top left corner at (x, y), and the whole box must lie in the window.
// Point 2147 is x 3, y 3, level 2: a box of side 4 over columns 3 to 6, so the window must be at
// least 7 wide.
bool PointFits(uint16_t point, int32_t window) {
  const int32_t x = point & 31;
  const int32_t y = (point >> 5) & 31;
  const int32_t level = point >> 10;
  if (level > 3) return false;
  const int32_t side = 1 << level;
  return x + side <= window && y + side <= window;
}

bool WalkSparseTable(const uint8_t* table, uint32_t tableBytes, const SparseCascade* partner,
                     SparseTableShape* shape, SparseStage* stages) {
  ModelHeader header;
  if (!ReadModelHeader(table, tableBytes, 32, &header)) return false;
  const int32_t stageCount = header.stageCount;
  const int32_t width = header.window;
  // A partner lends its parameters and votes stage by stage, so both tables must agree in stage
  // count and window size.
  if (partner && (partner->stageCount != stageCount || partner->windowWidth != width)) return false;
  uint32_t at = kModelHeaderBytes;
  int64_t pointTotal = 0;
  int64_t weakTotal = 0;
  for (int32_t s = 0; s < stageCount; ++s) {
    // The size checks subtract from tableBytes in unsigned arithmetic, so `at` may only advance
    // after the bytes it skips were found to be there.
    if (tableBytes - at < kStageRecordBytes) return false;
    const uint8_t* record = table + at;
    const int32_t weakCount = ReadTableI32(record);
    const int32_t threshold = ReadTableI32(record + 4);
    int32_t pairCount[4];
    int64_t weakSum = 0;
    int64_t pairs = 0;
    for (int k = 0; k < 4; ++k) {
      pairCount[k] = ReadTableI32(record + 8 + 4 * k);
      if (pairCount[k] < 0 || pairCount[k] > kMaxStageWeak) return false;
      weakSum += pairCount[k];
      // A weak classifier in group k has k + 1 pairs. Counts {2, 1, 0, 0} give 3 weak classifiers,
      // 4 pairs and 8 points, which take 16 bytes.
      pairs += int64_t{k + 1} * pairCount[k];
    }
    if (weakCount < 1 || weakSum != weakCount) return false;
    at += kStageRecordBytes;
    // Dividing the bytes left, rather than multiplying the pairs, keeps the comparison clear of
    // overflow.
    if ((tableBytes - at) / 4 < pairs) return false;
    const uint16_t* points = reinterpret_cast<const uint16_t*>(table + at);
    for (int64_t i = 0; i < 2 * pairs; ++i)
      if (!PointFits(points[i], width)) return false;
    at += static_cast<uint32_t>(pairs * 4);
    const SparseWeakParam* params = nullptr;
    const int16_t* luts = nullptr;
    // With a partner the table holds no parameters or votes, only records and points. The pair
    // counts must match group by group, since a weak classifier's position decides which
    // parameters and votes it gets. The pointers are shared, not copied, so the partner's table
    // must stay alive too.
    if (partner) {
      const SparseStage& other = partner->stages[s];
      if (other.weakCount != weakCount || other.threshold != threshold ||
          std::memcmp(other.pairCount, pairCount, sizeof pairCount) != 0)
        return false;
      params = other.weakParams;
      luts = other.luts;
    } else {
      // The parameters of the whole stage come first, 8 bytes each, then all its vote tables. The
      // product is taken in 64 bits so that a large count cannot wrap past the check.
      const uint64_t tail = uint64_t{8 + kLutBytes} * static_cast<uint32_t>(weakCount);
      if (tableBytes - at < tail) return false;
      params = reinterpret_cast<const SparseWeakParam*>(table + at);
      luts = reinterpret_cast<const int16_t*>(table + at + 8u * weakCount);
      at += static_cast<uint32_t>(tail);
    }
    if (stages) {
      SparseStage& stage = stages[s];
      stage.threshold = threshold;
      stage.weakCount = weakCount;
      stage.points = points;
      std::memcpy(stage.pairCount, pairCount, sizeof pairCount);
      for (auto& offsets : stage.pairOffsets) offsets = nullptr;
      stage.weakParams = params;
      stage.luts = luts;
      stage.hopeless = nullptr;
      stage.splitVotes = nullptr;
    }
    weakTotal += weakCount;
    pointTotal += 2 * pairs;
    // At most 2^24 points keeps the four variants' offsets, 16 bytes a point, at 2^28 bytes,
    // within the 32-bit sizes of the layout.
    if (pointTotal > (int64_t{1} << 24)) return false;
  }
  // Bytes left over after the last stage make the table invalid.
  if (at != tableBytes) return false;
  shape->stageCount = stageCount;
  shape->window = width;
  shape->pointTotal = static_cast<int32_t>(pointTotal);
  shape->weakTotal = static_cast<int32_t>(weakTotal);
  return true;
}

struct SparseBlockLayout {
  uint32_t areas;
  uint32_t stages;
  uint32_t offsets;
  uint32_t hopeless;
  uint32_t split;
  uint32_t total;
};

// Gives byte positions from the start of the block. The offsets take 16 bytes a point: four
// variants of one int32_t. The byte-wise votes come last because they need no alignment; the
// vector code loads them unaligned.
SparseBlockLayout LayoutFor(const SparseTableShape& shape, int32_t scaleCount) {
  SparseBlockLayout layout;
  layout.areas = AlignBlock(sizeof(SparseCascade));
  layout.stages = layout.areas + AlignBlock(8u * static_cast<uint32_t>(scaleCount));
  layout.offsets =
      layout.stages + AlignBlock(sizeof(SparseStage) * static_cast<uint32_t>(shape.stageCount));
  layout.hopeless = layout.offsets + 16u * static_cast<uint32_t>(shape.pointTotal);
  layout.split = layout.hopeless + 4u * static_cast<uint32_t>(shape.weakTotal);
  layout.total = layout.split + kSplitBytes * static_cast<uint32_t>(shape.weakTotal);
  return layout;
}

// Fills the stage's rejection bounds, or leaves them null when its margin could wrap.
void SetHopelessBounds(SparseStage* stage, int32_t* bounds) {
  int64_t best = 0, worst = 0;
  for (int32_t i = 0; i < stage->weakCount; ++i) {
    const int16_t* lut = stage->luts + static_cast<intptr_t>(i) * kVoteBins;
    best += *std::max_element(lut, lut + kVoteBins);
    worst += *std::min_element(lut, lut + kVoteBins);
  }
  // Every total the stage can reach differs from the threshold by a 32-bit value: the margin
  // is then positive exactly when the total exceeds the threshold.
  if (best - stage->threshold > INT32_MAX || worst - stage->threshold < INT32_MIN) return;
  // Working backwards, toCome is the most that the later weak classifiers can still add. With
  // threshold 40 and greatest votes 50, 30 and 20, the bounds are -10, 20 and 40: a total of -10
  // after the first can reach 40 at best, which does not exceed the threshold.
  int64_t toCome = 0;
  for (int32_t i = stage->weakCount - 1; i >= 0; --i) {
    // A bound below every reachable total never rejects; clamping keeps it in 32 bits.
    const int64_t bound = stage->threshold - toCome;
    bounds[i] = static_cast<int32_t>(bound < INT32_MIN ? INT32_MIN : bound);
    const int16_t* lut = stage->luts + static_cast<intptr_t>(i) * kVoteBins;
    toCome += *std::max_element(lut, lut + kVoteBins);
  }
  stage->hopeless = bounds;
}

}  // namespace

// Returns 0 when the scale count is out of range or the table fails the walk.
uint32_t SparseCascadeBytes(const uint8_t* table, uint32_t tableBytes, const SparseCascade* partner,
                            int32_t scaleCount) {
  SparseTableShape shape;
  if (scaleCount < 1 || scaleCount > kMaxModelScales) return 0;
  if (!WalkSparseTable(table, tableBytes, partner, &shape, nullptr)) return 0;
  return LayoutFor(shape, scaleCount).total;
}

SparseCascade* BuildSparseCascade(void* block, uint32_t blockBytes, const uint8_t* table,
                                  uint32_t tableBytes, const SparseCascade* partner,
                                  int32_t scaleCount) {
  if (!BlockFits(block, blockBytes, SparseCascadeBytes(table, tableBytes, partner, scaleCount)))
    return nullptr;
  SparseTableShape shape;
  WalkSparseTable(table, tableBytes, partner, &shape, nullptr);
  const SparseBlockLayout layout = LayoutFor(shape, scaleCount);
  uint8_t* base = static_cast<uint8_t*>(block);
  auto* cascade = StartCascade<SparseCascade, SparseStage>(
      block, layout.areas, layout.stages, {shape.stageCount, shape.window}, scaleCount);
  cascade->pointTotal = shape.pointTotal;
  // This walk clears pairOffsets, hopeless and splitVotes in the records, so it has to come before
  // the code below that sets them.
  WalkSparseTable(table, tableBytes, partner, &shape, cascade->stages);
  int32_t* offsets = reinterpret_cast<int32_t*>(base + layout.offsets);
  for (int v = 0; v < 4; ++v) {
    // Each variant has its own run of pointTotal offsets, with the stages one after another. They
    // stay zero until SetUpSparseOffsets, and until then every feature difference is zero.
    int32_t* region = offsets + static_cast<intptr_t>(v) * shape.pointTotal;
    for (int32_t s = 0; s < shape.stageCount; ++s) {
      SparseStage& stage = cascade->stages[s];
      stage.pairOffsets[v] = region;
      std::memset(region, 0,
                  sizeof(int32_t) * 2 *
                      (stage.pairCount[0] + 2 * stage.pairCount[1] + 3 * stage.pairCount[2] +
                       4 * stage.pairCount[3]));
      region += 2 * (stage.pairCount[0] + 2 * stage.pairCount[1] + 3 * stage.pairCount[2] +
                     4 * stage.pairCount[3]);
    }
  }
  int32_t* bounds = reinterpret_cast<int32_t*>(base + layout.hopeless);
  uint8_t* split = base + layout.split;
  for (int32_t s = 0; s < shape.stageCount; ++s) {
    SparseStage& stage = cascade->stages[s];
    SetHopelessBounds(&stage, bounds);
    // Advances even when the stage was left without bounds, as the layout reserves a slot for
    // every weak classifier.
    bounds += stage.weakCount;
    stage.splitVotes = split;
    for (int32_t i = 0; i < stage.weakCount; ++i, split += kSplitBytes)
      for (int32_t bin = 0; bin < kVoteBins; ++bin) {
        // Each 32-byte group serves 16 bins: 16 low bytes, then 16 high bytes. Bin 21 lies in
        // group 1 at place 5, so its low byte goes to 37 and its high byte to 53. The AVX2 reader
        // steps 3 * 32 bytes per weak classifier, so the two agree only with 48 bins.
        const auto vote = static_cast<uint16_t>(stage.luts[i * kVoteBins + bin]);
        split[(bin >> 4) * 32 + (bin & 15)] = static_cast<uint8_t>(vote);
        split[(bin >> 4) * 32 + 16 + (bin & 15)] = static_cast<uint8_t>(vote >> 8);
      }
  }
  return cascade;
}

// Run again whenever the level size or row steps change, because the offsets are tied to one
// layout; it overwrites all four variants.
void SetUpSparseOffsets(SparseCascade* cascade, const SparseLevelLayout& layout) {
  const int32_t w = cascade->windowWidth;
  for (int32_t s = 0; s < cascade->stageCount; ++s) {
    SparseStage& stage = cascade->stages[s];
    const int32_t points = 2 * (stage.pairCount[0] + 2 * stage.pairCount[1] +
                                3 * stage.pairCount[2] + 4 * stage.pairCount[3]);
    for (int32_t i = 0; i < points; ++i) {
      const uint16_t point = stage.points[i];
      const int32_t x = point & 31;
      const int32_t y = (point >> 5) & 31;
      const int32_t level = point >> 10;
      const int32_t side = 1 << level;
      // The variants are the window upright, turned a quarter each way, and turned by half. A box
      // is addressed by its top left corner, hence the side in the mirrored terms. With w 20 and a
      // box of side 4 at (3, 5), the corners are (3, 5), (5, 13), (11, 3) and (13, 11). A box that
      // fits upright fits in all four.
      const int32_t column[4] = {x, y, w - y - side, w - x - side};
      const int32_t row[4] = {y, w - x - side, x, w - y - side};
      for (int v = 0; v < 4; ++v)
        stage.pairOffsets[v][i] =
            level * layout.levelBytes + row[v] * layout.rowStep[level] + column[v];
    }
  }
}

namespace {

// Adds the votes of the next n weak classifiers of k pairs each. With Bounded, stops and
// returns false as soon as the total cannot pass the stage any more.
template <int K, bool Bounded>
bool AddVotes(int32_t n, const int32_t*& offset, const SparseWeakParam*& param, const int16_t*& lut,
              const int32_t*& hopeless, const uint8_t* window, int32_t invSD, int32_t& total) {
  for (; n > 0; --n) {
    int32_t f = 0;
    for (int i = 0; i < K; ++i) f += window[offset[i]] - window[offset[K + i]];
    // The window's inverse deviation goes into the bin choice, so the vote depends on contrast
    // relative to the window, not on the raw difference alone.
    total += lut[VoteBin(f, invSD, param->binOffset, param->binScale)];
    offset += 2 * K;
    ++param;
    lut += kVoteBins;
    if constexpr (Bounded) {
      // The bound is the highest total that still fails, so equality rejects. The pointer moves
      // once per weak classifier, in step with the parameters; without Bounded it may be null and
      // is not touched.
      if (total <= *hopeless++) return false;
    }
  }
  return true;
}

// The stage's vote total; false (with a partial total) when Bounded and the stage was seen to
// fail before its last weak classifier.
template <bool Bounded>
bool StageVotes(const SparseStage& stage, int variant, const uint8_t* window, int32_t invSD,
                int32_t* total) {
  const int32_t* offset = stage.pairOffsets[variant];
  const SparseWeakParam* param = stage.weakParams;
  const int16_t* lut = stage.luts;
  const int32_t* hopeless = stage.hopeless;
  int32_t sum = 0;
  // The cursors are passed by reference, so each group resumes where the last one stopped. The
  // groups must run from one pair to four, the order in which the table stores them.
  const bool complete =
      AddVotes<1, Bounded>(stage.pairCount[0], offset, param, lut, hopeless, window, invSD, sum) &&
      AddVotes<2, Bounded>(stage.pairCount[1], offset, param, lut, hopeless, window, invSD, sum) &&
      AddVotes<3, Bounded>(stage.pairCount[2], offset, param, lut, hopeless, window, invSD, sum) &&
      AddVotes<4, Bounded>(stage.pairCount[3], offset, param, lut, hopeless, window, invSD, sum);
  *total = sum;
  return complete;
}

}  // namespace

// Runs unbounded, so the sum is complete even for a failing stage; the threshold is not
// subtracted.
int32_t SparseStageSum(const SparseStage& stage, int variant, const uint8_t* window,
                       int32_t invSD) {
  int32_t total = 0;
  StageVotes<false>(stage, variant, window, invSD, &total);
  return total;
}

// The divisor is the number of stages from firstStage on. When that is zero or less, RunStageRange
// returns before dividing.
int32_t RunSparseCascade(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                         int variant, int32_t firstStage, int32_t* confidence) {
  return RunSparseStages(cascade, window, invSD, variant, firstStage,
                         cascade.stageCount - firstStage, confidence);
}

int32_t FinishSparseWindow(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                           int variant, int32_t stage, int32_t endStage, int32_t* acc) {
  // A rejection by stage 0 returns 0, so callers tell a pass by a result above zero, not by a
  // nonzero one. The caller sets *acc beforehand; after a rejection it keeps the margins of the
  // stages passed until then.
  for (int32_t k = stage; k < endStage; ++k) {
    const SparseStage& s = cascade.stages[k];
    int32_t total = 0;
    // A stage seen to fail early fails as its full total would: its margin is not counted.
    const bool complete = s.hopeless ? StageVotes<true>(s, variant, window, invSD, &total)
                                     : StageVotes<false>(s, variant, window, invSD, &total);
    const int32_t margin = StageMargin(total, s.threshold);
    if (!complete || margin <= 0) return -k;
    *acc = WrapAdd(*acc, margin >> 10);
  }
  return 1;
}

namespace {

// Stages [firstStage, endStage) of one window.
int32_t RunStageRange(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                      int variant, int32_t firstStage, int32_t endStage, int32_t divisor,
                      int32_t* confidence) {
  // An empty range counts as a pass with confidence 0, and leaves before the division by a divisor
  // that may be zero.
  if (firstStage >= endStage) {
    if (confidence) *confidence = 0;
    return 1;
  }
  int32_t acc = 0;
  const int32_t result =
      FinishSparseWindow(cascade, window, invSD, variant, firstStage, endStage, &acc);
  // The divisor stays the same after an early rejection, which lowers the confidence: shares of 50
  // and 30 from two stages passed, with divisor 10, give 8.
  if (confidence) *confidence = acc / divisor;
  return result;
}

}  // namespace

// The caller picks the divisor, which must not be zero when there are stages to run and confidence
// is wanted.
int32_t RunSparseStages(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                        int variant, int32_t firstStage, int32_t divisor, int32_t* confidence) {
  return RunStageRange(cascade, window, invSD, variant, firstStage, cascade.stageCount, divisor,
                       confidence);
}

void RunSparseBatchPlain(const SparseCascade& cascade, const SparseWindows& windows, int variant,
                         int32_t firstStage, int32_t endStage, int32_t* result,
                         int32_t* confidence) {
  const int32_t divisor = endStage - firstStage;
  // Each window is an offset from the shared base and carries its own inverse deviation;
  // confidence may be null for the whole batch.
  for (int32_t i = 0; i < windows.count; ++i)
    result[i] = RunStageRange(cascade, windows.base + windows.window[i], windows.invSD[i], variant,
                              firstStage, endStage, divisor, confidence ? confidence + i : nullptr);
}

bool SparseBatchVectorised() { return SparseBatchAvx2Available(); }

void RunSparseBatch(const SparseCascade& cascade, const SparseWindows& windows, int variant,
                    int32_t firstStage, int32_t endStage, int32_t* result, int32_t* confidence) {
  if (SparseBatchAvx2Available())
    RunSparseBatchAvx2(cascade, windows, variant, firstStage, endStage, result, confidence);
  else
    RunSparseBatchPlain(cascade, windows, variant, firstStage, endStage, result, confidence);
}

// Writes four levels of side * side bytes, packed without gaps, so `levels` needs 4 * side * side
// bytes. A side outside 3 to 32 returns 0 and writes nothing.
int32_t MakeSparseWindow(const uint8_t* src, int32_t srcStep, int32_t side, uint8_t* levels) {
  if (side < 3 || side > 32) return 0;
  const int32_t area = side * side;
  int32_t sum[33 * 33];
  SmallIntegral(src, srcStep, side, side, sum, 33, nullptr, 0);
  for (int level = 0; level < 4; ++level) {
    const int32_t box = 1 << level;
    uint8_t* out = levels + level * area;
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x) {
        uint8_t mean = 0;
        // A box that would cross the edge is stored as 0. PointFits turns away points with such
        // boxes, provided the model's window equals this side.
        if (x + box <= side && y + box <= side) {
          const int32_t* c = sum + y * 33 + x;
          // The box holds 4^level pixels, so the shift divides by their number and rounds down. At
          // level 3, 64 pixels of 255 sum to 16320, and 16320 >> 6 is 255, which still fits a
          // byte.
          mean = static_cast<uint8_t>((c[0] - c[box] - c[box * 33] + c[box * 33 + box]) >>
                                      (2 * level));
        }
        out[y * side + x] = mean;
      }
  }
  // The deviation leaves out the one-pixel border; a side of at least 3 leaves one pixel or more
  // inside.
  int64_t total = 0;
  uint64_t squares = 0;
  for (int32_t y = 1; y + 1 < side; ++y)
    for (int32_t x = 1; x + 1 < side; ++x) {
      const int32_t p = src[static_cast<intptr_t>(y) * srcStep + x];
      total += p;
      squares += static_cast<uint64_t>(p * p);
    }
  // n * squares - total * total is n * n times the variance, kept in integers. Inner pixels 10,
  // 10, 20, 20 give 4 * 1000 - 60 * 60 = 400, which is 16 times the variance of 25. A flat window
  // gives 0.
  const int64_t n = int64_t{side - 2} * (side - 2);
  return InverseDeviation(n * static_cast<int64_t>(squares) - total * total);
}

}  // namespace portrix
