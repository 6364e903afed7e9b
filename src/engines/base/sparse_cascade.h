// Sparse point cascades of the face engines: the table reader, the per-layout point offsets
// and the evaluator. A weak classifier takes k points minus k points (k = 1..4) of four
// box-mean level images (box sides 1, 2, 4, 8), scales the difference by the window's
// inverse deviation and votes through a 48-bin table; a stage passes when its votes exceed
// its threshold.
//
// Portable C++ with no platform calls and no allocation: a cascade is built into one block
// that the caller provides (SparseCascadeBytes gives its size), so the model trainer uses
// the same reader and evaluator as the engines.
//
// Table format, little-endian, 4-byte aligned: a 16-byte header {reserved, stage count,
// window width, window height}, then per stage a 24-byte record {weak count, threshold,
// weak counts with 1, 2, 3, 4 point pairs}, its points (u16: x bits 0-4, y bits 5-9, level
// bits 10-15; all one-pair classifiers first), then {binOffset, binScale} per weak and 48
// i16 votes per weak. A mirror table stops each stage after its points and borrows the
// parameters and votes of its partner's stage.
#ifndef PORTRIX_ENGINES_BASE_SPARSE_CASCADE_H
#define PORTRIX_ENGINES_BASE_SPARSE_CASCADE_H

#include <cstdint>

namespace portrix {

struct SparseWeakParam {
  int32_t binOffset;  // added to f x invSD before the first shift
  int32_t binScale;
};

struct SparseStage {
  int32_t threshold;
  int32_t weakCount;
  const uint16_t* points;  // in the table
  int32_t pairCount[4];    // weak classifiers with 1, 2, 3 and 4 point pairs
  // Per rotation variant, one offset per point in table order (a pair is two words) from a
  // window's pixel in level image 0.
  int32_t* pairOffsets[4];
  const SparseWeakParam* weakParams;  // in the table, or the partner's for a mirror
  const int16_t* luts;                // 48 votes per weak, in the table or the partner's
  // Per weak in evaluation order, the highest vote total after it with which the stage can
  // no longer pass: the threshold less the best votes of the weaks still to come. Null when
  // the stage's margin could wrap, so that a partial total proves nothing.
  const int32_t* hopeless;
  // Per weak the same votes regrouped for byte-shuffle look-ups, 96 bytes: for the bins
  // 16c .. 16c + 15 (c = 0, 1, 2) the low bytes of their votes, then the high bytes.
  const uint8_t* splitVotes;
};

struct SparseCascade {
  int32_t stageCount;
  int32_t scaleCount;
  int32_t windowWidth;
  int32_t windowHeight;
  int32_t* scaleArea;  // per scale index (0 the largest) the inset window's pixel count
  SparseStage* stages;
  int32_t pointTotal;  // points of all stages
  // Bound by the engine: its 16-bit level integral and squares, and the four corners of the
  // inset window in both (top-left, top-right, bottom-left, bottom-right).
  const uint16_t* sum16Corner[4];
  const uint32_t* sqSumCorner[4];
};

// Bytes of the block that BuildSparseCascade needs for this table, or 0 when the table is
// malformed: truncated or too long, counts that disagree, a point whose box leaves the
// window, a window that is not square, or a mirror whose structure differs from its
// partner's. `partner` is null for a normal table.
uint32_t SparseCascadeBytes(const uint8_t* table, uint32_t tableBytes, const SparseCascade* partner,
                            int32_t scaleCount);

// Builds the cascade into `block` (8-byte aligned, at least SparseCascadeBytes bytes). The
// cascade points into the table (and the partner's table), which must outlive it. Null when
// the table is malformed or the block too small.
SparseCascade* BuildSparseCascade(void* block, uint32_t blockBytes, const uint8_t* table,
                                  uint32_t tableBytes, const SparseCascade* partner,
                                  int32_t scaleCount);

// Where the four level images lie: level l starts l x levelBytes after level 0 and has rows
// rowStep[l] bytes apart.
struct SparseLevelLayout {
  int32_t levelBytes;
  int32_t rowStep[4];
};

// Point offsets of every variant for the layout. Variant v reads the upright model on the
// window turned as search rotation v + 1 sees it: a box at (x, y) of side s is read at
// column y, row W - x - s (variant 1), column W - y - s, row x (variant 2), and column
// W - x - s, row W - y - s (variant 3).
void SetUpSparseOffsets(SparseCascade* cascade, const SparseLevelLayout& layout);

// Votes of one stage for the window whose pixel in level image 0 is `window`.
int32_t SparseStageSum(const SparseStage& stage, int variant, const uint8_t* window, int32_t invSD);

// Runs the stages from firstStage on. Returns 1 when all pass, else -k for the stage k that
// rejected (0 for stage 0). The confidence, written in both cases unless it is null, is the
// sum of the passed stages' margins >> 10, divided by the number of stages from firstStage.
int32_t RunSparseCascade(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                         int variant, int32_t firstStage, int32_t* confidence);

// The same with the sum of the margins divided by `divisor` (at least 1).
int32_t RunSparseStages(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                        int variant, int32_t firstStage, int32_t divisor, int32_t* confidence);

// Windows evaluated together: window i has its pixel in level image 0 at base + window[i] and
// the inverse deviation invSD[i].
struct SparseWindows {
  const uint8_t* base;
  const int32_t* window;
  const int32_t* invSD;
  int32_t count;
};

// Runs stages [firstStage, endStage) on every window, with the result and the confidence that
// RunSparseStages gives on the cascade cut to endStage stages with the divisor endStage -
// firstStage (result 1 and confidence 0 when no stage is left). `confidence` may be null. On
// processors with AVX2 the windows go eight at a time, and windows that lie close together in
// a row are read 16 bytes at a time: the level images must be followed by 16 readable bytes.
void RunSparseBatch(const SparseCascade& cascade, const SparseWindows& windows, int variant,
                    int32_t firstStage, int32_t endStage, int32_t* result, int32_t* confidence);

// Whether RunSparseBatch runs several windows at once on this processor (else it runs them
// one at a time, and evaluating a window ahead of need costs its full price).
bool SparseBatchVectorised();

// The same one window at a time, on any processor.
void RunSparseBatchPlain(const SparseCascade& cascade, const SparseWindows& windows, int variant,
                         int32_t firstStage, int32_t endStage, int32_t* result,
                         int32_t* confidence);

// For samples cut outside the engine: the four level images of a side x side window at
// levels (4 x side x side bytes, level l at l x side x side, rows `side` bytes apart; box
// means beyond the window are 0), and the window's inverse deviation over the window less a
// one-pixel border, as the engine computes both. Use SparseLevelLayout{side x side, {side,
// side, side, side}} for the offsets.
int32_t MakeSparseWindow(const uint8_t* src, int32_t srcStep, int32_t side, uint8_t* levels);

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_SPARSE_CASCADE_H
