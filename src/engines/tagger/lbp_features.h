// Local binary patterns: 8 neighbours on a circle of radius 3, uniform labels counted in 81
// overlapping blocks, normalised and projected to 200 values.
#ifndef PORTRIX_ENGINES_TAGGER_LBP_FEATURES_H
#define PORTRIX_ENGINES_TAGGER_LBP_FEATURES_H

#include <stdint.h>

#include "engines/tagger/image_view.h"
#include "portrix/face_engine_types.h"
#include "portrix/types.h"

namespace portrix::tagger {

constexpr int32_t kLbpNeighbours = 8;
constexpr int32_t kLbpRadius = 3;
constexpr int32_t kLbpLabels = 59;
constexpr int32_t kLbpBlocks = 81;
constexpr int32_t kLbpHistogramLength = kLbpLabels * kLbpBlocks;  // 4779

// The sampler: the neighbours' integer offsets, fractions and Q22 bilinear weights
// {w00, w10, w01, w11}, and the label of each 8-bit code.
struct LBPExtractor {
  int32_t neighbours;
  int32_t radius;
  int32_t interpolation;
  double start_angle;
  int32_t offsets[2 * kLbpNeighbours];
  double fractions[2 * kLbpNeighbours];
  int32_t weights[4 * kLbpNeighbours];
  int32_t labels[1 << kLbpNeighbours];
  int32_t label_count;
};

// Bit operations on the low p bits of a code.
int32_t onecount(uint32_t v, int32_t p);
int32_t transitions(uint32_t v, int32_t p);  // bit changes, bit p - 1 not compared with bit 0
uint32_t rotmin(uint32_t v, int32_t p);
int32_t hammingDistance(uint32_t a, uint32_t b, int32_t p);
uint32_t ror(uint32_t v, int32_t n, int32_t p);
uint32_t rol(uint32_t v, int32_t n, int32_t p);

// Label count of mapping kind 1 (uniform), 2 (rotation invariant), 3 (rotation-invariant
// uniform) or 4 (none) for p neighbours; 0 for any other kind.
int32_t kfGetMappingSize(int32_t p, int32_t kind);
// Fills the 2^p labels of kinds 1 to 3.
void kfGetMappingPattern(int32_t* table, int32_t p, int32_t kind);
// Sample positions at angles i x 6.2831852 / p from start_angle.
void kfUpdatePoints(int32_t* offsets, double* fractions, int32_t* weights, int32_t p, int32_t r,
                    double start_angle);

// Only 8 neighbours with uniform labels (59) are accepted: 2 otherwise or for r < 1,
// 4 no memory.
ENGINE_RESULT kfCreateLBPExtractor(MMEM_HANDLE memory, LBPExtractor** out, int32_t p, int32_t r,
                                   int32_t interpolation, int32_t kind);
void kfReleaseLBPExtractor(MMEM_HANDLE memory, LBPExtractor** extractor);

// Labels of the face's pixels at least r from the edges into codes ((width - 2r) x
// (height - 2r), packed). 2 for null arguments or an image of at most 2r pixels a side.
ENGINE_RESULT kfGetTransformedImage8U(const GreyView& face, const LBPExtractor* e, uint8_t* codes);

// Label counts of each rectangle {x, y, width, height} of the code image; rectangles that
// leave it and labels from `bins` up are skipped.
void ExtractEqualLBPFeature(const int32_t* rectangles, int32_t count, const uint8_t* codes,
                            int32_t code_width, int32_t code_height, int32_t* histogram,
                            int32_t bins);

// Unit length in Q22, clipped at 0.2, renormalised, then the square root: Q20. An all-zero
// histogram stays zero. out may be histogram.
void HistNorm(const int32_t* histogram, int32_t n, int32_t* out);

// out[k] = bits 17 .. 32 of basis row k times (histogram / 16 - mean).
ENGINE_RESULT LBPFeatureReduction(const int32_t* mean, const int16_t* basis,
                                  const int32_t* histogram, int32_t* difference, int16_t* work,
                                  int16_t* out, int32_t used_rows = -1);

// Chi-square (1), intersection (2) or exp(-squared distance) (3) of two histograms.
float LBPHistDissimilarity(const uint32_t* h1, const uint32_t* h2, int32_t n, int32_t kind);

// The engine's 81 block rectangles: 9 x 9 blocks of 18 x 21 labels.
void FillLbpBlocks(int32_t* rectangles);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_LBP_FEATURES_H
