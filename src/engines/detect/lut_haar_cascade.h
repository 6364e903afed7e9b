// LUT Haar cascades of the detector's verification: the table reader, the per-scale and
// per-rotation offsets, and the evaluator. A weak classifier forms one of eleven rectangle
// features from a 32-bit integral image, scales it by the window's inverse deviation and
// votes through a 48-bin table; a stage passes when its votes exceed its threshold.
//
// Portable C++ with no platform calls and no allocation: a cascade is built into one block
// that the caller provides (LutCascadeBytes gives its size), so the model trainer runs the
// same reader and evaluator as the engine. To score a verification patch: integrate it with
// GuardedPatchIntegral, SetUpLutOffsets with the guarded pitch, BindLutImages, SetLutScale
// for the scale, then RunLutCascade or LutStageSum.
//
// Table format, little-endian, 4-byte aligned: a 16-byte header {reserved, stage count,
// window width, window height}, then per stage a 52-byte record {weak count, 11 counts by
// feature type, threshold}, the feature records by type (two rectangle words x, y, w, h,
// then i32 a and b; type 4 has three rectangles), and the votes (48 i16 per weak): first
// those of types 0 and 4, then the others. A mirror table stores only the votes of types 0
// and 4 and borrows the others from its partner.
#ifndef PORTRIX_ENGINES_DETECT_LUT_HAAR_CASCADE_H
#define PORTRIX_ENGINES_DETECT_LUT_HAAR_CASCADE_H

#include <cstdint>

namespace portrix {

inline constexpr int kLutFeatureTypes = 11;

struct LutWeakParam {
  int32_t binOffset;  // 8192 - a
  int32_t binScale;   // b
};

struct LutStage {
  int32_t threshold;
  int32_t weakCount;
  int32_t typeCount[kLutFeatureTypes];
  const uint8_t* records;  // the stage's feature records in the table
  int32_t firstWeak;       // index of its first weak classifier in the cascade
  int32_t firstWord;       // its first offset word within one variant and scale
  const LutWeakParam* weakParams;
  const int16_t* signedLuts;  // votes of types 0 and 4, in the table
  const int16_t* otherLuts;   // votes of the other types, in the table or the partner's
};

struct LutCascade {
  int32_t stageCount;
  int32_t scaleCount;
  int32_t windowWidth;
  int32_t windowHeight;
  int32_t* scaleArea;  // per scale index (0 the largest) the inset window's pixel count
  LutStage* stages;
  int32_t weakTotal;
  int32_t wordTotal;  // offset words of all stages for one variant and scale
  LutWeakParam* weakParams;
  uint32_t* packedRects;  // per variant, one word per weak at scale 1.0
  int32_t* rectOffsets;   // per variant and scale, every stage's offset words
  int32_t pitch;          // row pitch of the integral the offsets were set up for
  // Bound images: 32-bit sums, squares (32 or 64-bit entries), and the corners of the inset
  // window at the current scale (top-left, top-right, bottom-left, bottom-right).
  const uint32_t* sum;
  const void* sqSum;
  int32_t sqSumPitch;
  bool sqSum64;
  const uint32_t* sumCorner[4];
  const uint8_t* sqSumCorner[4];
};

// Bytes of the block that BuildLutCascade needs, or 0 when the table is malformed
// (truncated or too long, counts that disagree, a rectangle outside the window or breaking
// its type's relations, a window that is not square, a mirror unlike its partner).
uint32_t LutCascadeBytes(const uint8_t* table, uint32_t tableBytes, const LutCascade* partner,
                         int32_t scaleCount);

// Builds the cascade into `block` (8-byte aligned); it points into the table (and the
// partner's table for a mirror), which must outlive it. Null when refused.
LutCascade* BuildLutCascade(void* block, uint32_t blockBytes, const uint8_t* table,
                            uint32_t tableBytes, const LutCascade* partner, int32_t scaleCount);

// Offset words of every weak classifier for every scale and rotation variant, against an
// integral of `pitch` entries per row; also the packed words of scale 1.0.
void SetUpLutOffsets(LutCascade* cascade, int32_t pitch);

// Binds the integral images: `sum` is entry (0, 0) of a 32-bit integral of the pitch given
// to SetUpLutOffsets; `sqSum` the squares (pitch in elements, 64-bit entries when sq64).
void BindLutImages(LutCascade* cascade, const uint32_t* sum, const void* sqSum, int32_t sqSumPitch,
                   bool sq64);

// Puts the variance corners on the inset window at the scale; nothing changes for scale <= 0.
void SetLutScale(LutCascade* cascade, double scale);

// Offset words of stage s for a variant (0..3) and scale index.
const int32_t* LutStageWords(const LutCascade& cascade, int32_t stage, int variant, int32_t scale);

// Feature value of each weak classifier of the stage (out: weakCount values, in stage
// order), at the window whose integral origin is `origin`.
void LutFeatureValues(const LutCascade& cascade, int32_t stage, int variant, int32_t scale,
                      const uint32_t* origin, int32_t* out);

// Votes of one stage.
int32_t LutStageSum(const LutCascade& cascade, int32_t stage, int variant, int32_t scale,
                    const uint32_t* origin, int32_t invSD);

// The window's inverse deviation at (x, y) for the bound scale, or 0 when its variance is
// not positive.
int32_t LutInverseDeviation(const LutCascade& cascade, int32_t x, int32_t y, int32_t scale);

// Evaluates the window at (x, y) of the bound integrals, for search rotation 1..4. Returns 1
// when every stage passes (score = the mean of the margins >> 10), 0 for a flat window
// (score 0) or a rejection at stage 0, -k for a rejection at stage k (score untouched).
int32_t RunLutCascade(const LutCascade& cascade, int32_t x, int32_t y, int32_t rotation,
                      int32_t scale, int32_t* score);

// Integral of a small image with a guard ring: `guarded` holds (width + 3) x (height + 3)
// entries and the integral's entry (0, 0) is at guarded + width + 4 (pitch width + 3). The
// ring reads as pixels of value 0 outside the image, so features that reach one pixel past
// a scaled window at the patch edge read defined values. Returns the origin.
uint32_t* GuardedPatchIntegral(const uint8_t* src, int32_t srcStep, int32_t width, int32_t height,
                               uint32_t* guarded);

}  // namespace portrix

#endif  // PORTRIX_ENGINES_DETECT_LUT_HAAR_CASCADE_H
