// Pair, group and internal similarity of face feature records.
#include "engines/tagger/similarity.h"

#include <math.h>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/tagger_engine.h"

namespace portrix::tagger {

// Takes the length of each part of a record once, so that scoring needs only the cross products.
// False means some part is all zero; its norm would be a zero divisor in Cosine, and the entries
// after it are not filled.
bool ComputeNorms(const int16_t* record, RecordNorms* norms) {
  for (int part = 0; part < kPartCount; ++part) {
    const RecordPart p = PartOf(part);
    const int16_t* values = record + p.offset;
    // The root is rounded down: a sum of squares of 10 gives 3.
    norms->part[part] =
        ExactSquareRoot(static_cast<uint64_t>(DotProduct(values, values, p.length)));
    if (norms->part[part] == 0) return false;
  }
  return true;
}

namespace {

double Cosine(const int16_t* a, uint32_t norm_a, const int16_t* b, uint32_t norm_b,
              RecordPart part) {
  const int64_t cross = DotProduct(a + part.offset, b + part.offset, part.length);
  // One norm is widened first, so that two 32-bit lengths are multiplied in 64 bits.
  const int64_t denominator = static_cast<int64_t>(norm_a) * norm_b;
  return static_cast<double>(cross) / static_cast<double>(denominator);
}

}  // namespace

// Both sets of norms must come from a ComputeNorms call that returned true. The nine Gabor cosines
// are averaged and weigh 0.6, the other two parts 0.2 each.
float ScoreRecords(const int16_t* a, const RecordNorms& norms_a, const int16_t* b,
                   const RecordNorms& norms_b) {
  double gabor = 0.0;
  for (int block = 0; block < kGaborBlocks; ++block) {
    gabor += Cosine(a, norms_a.part[block], b, norms_b.part[block], PartOf(block));
  }
  const double t2s =
      Cosine(a, norms_a.part[kGaborBlocks], b, norms_b.part[kGaborBlocks], PartOf(kGaborBlocks));
  const double lbp = Cosine(a, norms_a.part[kGaborBlocks + 1], b, norms_b.part[kGaborBlocks + 1],
                            PartOf(kGaborBlocks + 1));
  // Each cosine c becomes (c + 0.8) / 1.8: 1 gives 1, 0 gives about 0.444, and anything below -0.8
  // goes negative. The weights add up to 1, so identical directions score about 1.
  return static_cast<float>(0.6 * ((gabor / 9 + 0.8) / 1.8) + 0.2 * ((lbp + 0.8) / 1.8) +
                            0.2 * ((t2s + 0.8) / 1.8));
}

bool IsComparableRecord(const FTagFeature* feature) {
  return feature && feature->data && feature->length == KFTAG_FEATURE_BYTES;
}

ENGINE_RESULT PairScore(const FTagEngine* engine, const FTagFeature* a, const FTagFeature* b,
                        float* score) {
  if (!engine || !a || !b || !score) return FD_ERR_INVALID_PARAM;
  // Lengths are in bytes and values are 16-bit, hence twice the element count.
  if (a->length != b->length || a->length != 2u * engine->element_count) {
    return FD_ERR_INVALID_PARAM;
  }
  *score = 0.0f;
  // The score is already 0 here, so missing data or an all-zero part leaves 0 along with the
  // error, while the earlier checks leave it as it was.
  if (!a->data || !b->data) return FD_ERR_INVALID_PARAM;
  RecordNorms norms_a;
  RecordNorms norms_b;
  if (!ComputeNorms(a->data, &norms_a) || !ComputeNorms(b->data, &norms_b)) {
    return FD_ERR_INVALID_PARAM;
  }
  *score = ScoreRecords(a->data, norms_a, b->data, norms_b);
  return FD_OK;
}

ENGINE_RESULT ItemPairScore(const FTagEngine* engine, const FACE_ITEM* a, const FACE_ITEM* b,
                            float* score) {
  // Checked before the address of a member is taken from either item.
  if (!a || !b) return FD_ERR_INVALID_PARAM;
  return PairScore(engine, &a->feature, &b->feature, score);
}

// Goes through every entry, so one null item refuses the whole group before any pair is scored.
bool IsValidGroup(const FACE_ITEM_GROUP* group) {
  if (!group || group->count < 1 || !group->items) return false;
  for (int32_t i = 0; i < group->count; ++i) {
    if (!group->items[i]) return false;
  }
  return true;
}

}  // namespace portrix::tagger

using namespace portrix::tagger;

extern "C" {

PORTRIX_API ENGINE_RESULT KFTAG_FacePairMatching(FTagEngine* engine, FTagFeature* a, FTagFeature* b,
                                                 float* score) {
  return PairScore(engine, a, b, score);
}

PORTRIX_API ENGINE_RESULT KFTAG_FaceGroupMatching(FTagEngine* engine, FACE_ITEM_GROUP* a,
                                                  FACE_ITEM_GROUP* b, int32_t* score) {
  if (!engine || !score || !IsValidGroup(a) || !IsValidGroup(b)) return FD_ERR_INVALID_PARAM;
  *score = 0;
  float sum = 0.0f;
  for (int32_t i = 0; i < b->count; ++i) {
    for (int32_t j = 0; j < a->count; ++j) {
      float pair = 0.0f;
      const ENGINE_RESULT result = ItemPairScore(engine, a->items[j], b->items[i], &pair);
      // One failing pair ends the whole match with its error, and *score stays 0.
      if (result != FD_OK) return result;
      sum += pair;
    }
  }
  // The mean over all cross pairs, 6 for groups of 2 and 3 items. A mean of 0.75 becomes 7500, and
  // fractions are cut off toward zero.
  const float mean = sum / static_cast<float>(int64_t{a->count} * b->count);
  // The floor roots of the norms let a cosine pass 1 by a hair: the top of the scale is 10000.
  const float scaled = 10000.0f * mean;
  *score = scaled >= 10000.0f ? 10000 : static_cast<int32_t>(scaled);
  return FD_OK;
}

// Scores each unordered pair once and returns the mean as a fraction, not on the scale of 10000.
PORTRIX_API float KFTAG_GetInternalSimilarity(FTagEngine* engine, FACE_ITEM_GROUP* group) {
  if (!engine || !group || !group->items) return NAN;
  const int32_t n = group->count;
  float sum = 0.0f;
  for (int32_t i = 0; i + 1 < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      float pair = 0.0f;
      // A pair that cannot be scored adds nothing but is still counted in the divisor, which
      // lowers the mean.
      if (ItemPairScore(engine, group->items[i], group->items[j], &pair) == FD_OK) sum += pair;
    }
  }
  // Four items make 4 x 3 / 2 = 6 pairs. A single item makes none, and 0 / 0 gives NaN, the same
  // value as for null arguments.
  return sum / static_cast<float>(int64_t{n} * (n - 1) / 2);
}

}  // extern "C"
