// Cosine similarity of face feature records, part by part.
#ifndef PORTRIX_ENGINES_TAGGER_SIMILARITY_H
#define PORTRIX_ENGINES_TAGGER_SIMILARITY_H

#include <stdint.h>

#include "portrix/face_tagger.h"

namespace portrix::tagger {

// The compared parts of a record: nine Gabor regions, the gradient part and the LBP part.
constexpr int kGaborBlocks = 9;
constexpr int kGaborBlockLength = 400;
constexpr int kT2sOffset = 3600;
constexpr int kLbpOffset = 3800;
constexpr int kProjectedLength = 200;
constexpr int kPartCount = kGaborBlocks + 2;

struct RecordPart {
  int offset;
  int length;
};

constexpr RecordPart PartOf(int part) {
  if (part < kGaborBlocks) return {part * kGaborBlockLength, kGaborBlockLength};
  return {part == kGaborBlocks ? kT2sOffset : kLbpOffset, kProjectedLength};
}

// Floor roots of the parts' sums of squares; a record with a zero norm cannot be compared.
struct RecordNorms {
  uint32_t part[kPartCount];
};

// Signed 64-bit sum of a[i] b[i]; exact for any n below 2^32.
int64_t DotProduct(const int16_t* a, const int16_t* b, int n);
// The same sum, one product at a time: the reference of the vector form.
int64_t DotProductPlain(const int16_t* a, const int16_t* b, int n);

// Fills norms of a 4001-element record; false when any part is all zero.
bool ComputeNorms(const int16_t* record, RecordNorms* norms);

// The pair score of two valid records with their norms: 0.6 of the mapped mean Gabor cosine,
// 0.2 of the LBP one and 0.2 of the gradient one, each cosine c mapped to (c + 0.8) / 1.8.
float ScoreRecords(const int16_t* a, const RecordNorms& norms_a, const int16_t* b,
                   const RecordNorms& norms_b);

// Arguments of a pair comparison: both records 8002 bytes with data.
bool IsComparableRecord(const FTagFeature* feature);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_SIMILARITY_H
