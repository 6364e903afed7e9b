// Local binary pattern codes, block histograms, their normalisation and projection.
#include "engines/tagger/lbp_features.h"

#include <math.h>

#include "engines/base/table_sqrt.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/work_memory.h"

namespace portrix::tagger {

int32_t onecount(uint32_t v, int32_t p) {
  int32_t count = 0;
  for (int32_t i = 0; i < p; ++i) count += (v >> i) & 1;
  return count;
}

// Counts changes between adjacent bits without comparing the last bit with the first. Around the
// full circle the count is always even, so at most 2 here means at most 2 there as well: 11000111
// has 2 either way.
int32_t transitions(uint32_t v, int32_t p) {
  int32_t count = 0;
  for (int32_t i = 1; i < p; ++i) count += ((v >> i) & 1) != ((v >> (i - 1)) & 1);
  return count;
}

// Rotates within p bits; v must have no bits above them and n must lie in 1..p - 1. With p = 8, 6
// turned right by 2 is 129.
uint32_t ror(uint32_t v, int32_t n, int32_t p) {
  return ((v & ((1u << n) - 1)) << (p - n)) | (v >> n);
}

uint32_t rol(uint32_t v, int32_t n, int32_t p) {
  return ((v << n) | (v >> (p - n))) & ((1u << p) - 1);
}

// All rotations of a code share this minimum, so it can stand for the whole class: 6 and 129 both
// give 3 with p = 8.
uint32_t rotmin(uint32_t v, int32_t p) {
  uint32_t smallest = v;
  for (int32_t n = 1; n < p; ++n) {
    const uint32_t turned = ror(v, n, p);
    if (turned < smallest) smallest = turned;
  }
  return smallest;
}

int32_t hammingDistance(uint32_t a, uint32_t b, int32_t p) { return onecount(a ^ b, p); }

// For p = 8 the kinds 1, 3 and 4 give 59, 10 and 256 labels. Kind 2 counts the codes that are
// their own smallest rotation, one per class. 0 means an unsupported kind or p; the limit of 16
// also bounds that loop.
int32_t kfGetMappingSize(int32_t p, int32_t kind) {
  if (p < 1 || p > 16) return 0;
  switch (kind) {
    case 1:
      return p * (p - 1) + 3;
    case 2: {
      int32_t distinct = 0;
      for (uint32_t v = 0; v < (1u << p); ++v) distinct += rotmin(v, p) == v;
      return distinct;
    }
    case 3:
      return p + 2;
    case 4:
      return 1 << p;
    default:
      return 0;
  }
}

// table needs 2^p entries.
void kfGetMappingPattern(int32_t* table, int32_t p, int32_t kind) {
  const uint32_t codes = 1u << p;
  if (kind == 1) {
    int32_t next = 0;
    // Codes with at most 2 changes are numbered in ascending order, and all others share the last
    // label. For p = 8, codes 0..4 keep their value, 5 (101, 3 changes) gets 58 and 6 gets 5.
    for (uint32_t v = 0; v < codes; ++v)
      table[v] = transitions(v, p) < 3 ? next++ : p * (p - 1) + 2;
  } else if (kind == 2) {
    // A code's label is that of its smallest rotation, which comes first in code order.
    int32_t next = 0;
    for (uint32_t v = 0; v < codes; ++v) {
      const uint32_t smallest = rotmin(v, p);
      table[v] = smallest == v ? next++ : table[smallest];
    }
  } else if (kind == 3) {
    // Rotating a uniform code does not alter its number of ones, so that number is the label,
    // 0..p; p + 1 takes the rest.
    for (uint32_t v = 0; v < codes; ++v) table[v] = transitions(v, p) <= 2 ? onecount(v, p) : p + 1;
  }
}

void kfUpdatePoints(int32_t* offsets, double* fractions, int32_t* weights, int32_t p, int32_t r,
                    double start_angle) {
  // The angle step is this slightly short 2 pi: stored records depend on it.
  const double step = 6.2831852 / p;
  for (int32_t i = 0; i < p; ++i) {
    const double a = i * step + start_angle;
    const double xy[2] = {cos(a) * r, sin(a) * r};
    for (int32_t c = 0; c < 2; ++c) {
      // The cast cuts towards zero, so negative coordinates are corrected to the floor and the
      // fraction stays in 0..1: -1.414 becomes -2 and 0.586.
      int32_t whole = static_cast<int32_t>(xy[c]);
      double fraction = xy[c] - whole;
      if (fabs(fraction) < 1e-10) fraction = 0.0;
      if (xy[c] < 0 && fraction != 0.0) {
        fraction += 1.0;
        whole -= 1;
      }
      offsets[2 * i + c] = whole;
      fractions[2 * i + c] = fraction;
    }
    const double fx = fractions[2 * i];
    const double fy = fractions[2 * i + 1];
    // Weights of the pixels at (0, 0), (1, 0), (0, 1) and (1, 1) from the whole offset, the order
    // in which kfGetTransformedImage8U reads them. Fractions 0.5 and 0.25 give 0.375, 0.375, 0.125
    // and 0.125, stored in Q22.
    const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    for (int32_t k = 0; k < 4; ++k)
      weights[4 * i + k] = static_cast<int32_t>(lround(w[k] * 4194304));
  }
}

// *out is cleared before the checks and set only at the end, so every failure after the null test
// leaves a null pointer. The caller owns the result and gives it back through
// kfReleaseLBPExtractor.
ENGINE_RESULT kfCreateLBPExtractor(MMEM_HANDLE memory, LBPExtractor** out, int32_t p, int32_t r,
                                   int32_t interpolation, int32_t kind) {
  if (!out) return FD_ERR_INVALID_PARAM;
  *out = nullptr;
  // Other pairs of a 59-label mapping exist on paper (57 neighbours, kind 3) but ask for
  // tables of 2^57 codes.
  if (p != kLbpNeighbours || r < 1 || kind != 1) return FD_ERR_INVALID_PARAM;
  LBPExtractor* e = AllocArray<LBPExtractor>(memory, 1);
  if (!e) return FD_ERR_NO_MEMORY;
  e->neighbours = p;
  e->radius = r;
  e->interpolation = interpolation;
  e->start_angle = 0.0;
  e->label_count = kLbpLabels;
  kfGetMappingPattern(e->labels, p, kind);
  kfUpdatePoints(e->offsets, e->fractions, e->weights, p, r, 0.0);
  *out = e;
  return FD_OK;
}

void kfReleaseLBPExtractor(MMEM_HANDLE memory, LBPExtractor** extractor) {
  if (extractor) FreeArray(memory, *extractor);
}

namespace {

// Nearest integer, halves away from zero.
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

// The codes are packed without row padding and lack a border of the radius on each side: entry 0
// belongs to face pixel (r, r), and a 100 x 112 face with radius 2 yields 96 x 108 codes.
ENGINE_RESULT kfGetTransformedImage8U(const GreyView& face, const LBPExtractor* e, uint8_t* codes) {
  if (!face.pixels || !e || !codes) return FD_ERR_INVALID_PARAM;
  const int32_t r = e->radius;
  if (face.width <= 2 * r || face.height <= 2 * r) return FD_ERR_INVALID_PARAM;
  const int32_t code_width = face.width - 2 * r;
  int32_t nearest[2 * kLbpNeighbours];
  for (int32_t i = 0; i < e->neighbours; ++i) {
    // Floor and fraction add up to the original coordinate again, which is then rounded: -2 +
    // 0.586 gives -1.
    nearest[2 * i] = RoundAway(e->offsets[2 * i] + e->fractions[2 * i]);
    nearest[2 * i + 1] = RoundAway(e->offsets[2 * i + 1] + e->fractions[2 * i + 1]);
  }
  for (int32_t y = r; y < face.height - r; ++y) {
    for (int32_t x = r; x < face.width - r; ++x) {
      const int32_t centre = face.At(x, y);
      uint32_t code = 0;
      for (int32_t i = 0; i < e->neighbours; ++i) {
        int32_t value;
        if (!e->interpolation) {
          value = face.At(x + nearest[2 * i], y + nearest[2 * i + 1]);
        } else {
          const int32_t* w = e->weights + 4 * i;
          const int32_t nx = x + e->offsets[2 * i];
          const int32_t ny = y + e->offsets[2 * i + 1];
          // The point lies on a pixel, so the other three are not read. For the neighbour at (r,
          // 0) the next column would be past the row's end when x is at its last position.
          if (w[0] == 4194304) {
            value = face.At(nx, ny);
          } else {
            // 4194 is 0.001 in Q22, not a half: the labels of stored records depend on it.
            const int64_t sum = int64_t{w[0]} * face.At(nx, ny) +
                                int64_t{w[1]} * face.At(nx + 1, ny) +
                                int64_t{w[2]} * face.At(nx, ny + 1) +
                                int64_t{w[3]} * face.At(nx + 1, ny + 1) + 4194;
            // The weights are rounded one by one and may add up to slightly less than 2^22. The
            // small addend makes up for that, so a flat area still yields its own level and not
            // one less.
            value = static_cast<int32_t>(sum >> 22);
          }
        }
        // Equality sets the bit, so a flat area gives a code of all ones.
        if (value >= centre) code |= 1u << i;
      }
      codes[(y - r) * code_width + x - r] = static_cast<uint8_t>(e->labels[code]);
    }
  }
  return FD_OK;
}

void ExtractEqualLBPFeature(const int32_t* rectangles, int32_t count, const uint8_t* codes,
                            int32_t code_width, int32_t code_height, int32_t* histogram,
                            int32_t bins) {
  for (int32_t i = 0; i < bins * count; ++i) histogram[i] = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t* rect = rectangles + 4 * k;
    // A rectangle (x, y, width, height) that leaves the code map is skipped; its block stays zero
    // and the later blocks keep their positions.
    if (rect[0] < 0 || rect[1] < 0 || rect[2] < 0 || rect[3] < 0 ||
        rect[0] + rect[2] > code_width || rect[1] + rect[3] > code_height) {
      continue;
    }
    int32_t* block = histogram + bins * k;
    for (int32_t y = rect[1]; y < rect[1] + rect[3]; ++y) {
      for (int32_t x = rect[0]; x < rect[0] + rect[2]; ++x) {
        const int32_t label = codes[y * code_width + x];
        if (label < bins) ++block[label];
      }
    }
  }
}

void HistNorm(const int32_t* histogram, int32_t n, int32_t* out) {
  constexpr int64_t kClipQ22 = 838860;  // 0.2
  uint64_t squares = 0;
  for (int32_t i = 0; i < n; ++i)
    squares += static_cast<uint64_t>(int64_t{histogram[i]} * histogram[i]);
  if (squares == 0) {
    for (int32_t i = 0; i < n; ++i) out[i] = 0;
    return;
  }
  // The root is 256 times the norm, so k1 is 2^22 over the norm and the scaled counts are in Q22.
  const uint64_t k1 = (uint64_t{1} << 30) / ExactSquareRoot(squares << 16);
  squares = 0;
  for (int32_t i = 0; i < n; ++i) {
    int64_t h = static_cast<int64_t>(histogram[i] * k1);
    if (h > kClipQ22) h = kClipQ22;
    out[i] = static_cast<int32_t>(h);
    squares += static_cast<uint64_t>(h * h);
  }
  // Clipping shortened the vector, so it is scaled to length 1 again. The products are in Q40 and
  // their roots in Q20. Counts 3 and 4 become 0.6 and 0.8, both clip to 0.2, rescale to 0.707 and
  // end as 0.841, about 881700.
  const int32_t k2 = static_cast<int32_t>((uint64_t{1} << 40) / ExactSquareRoot(squares));
  for (int32_t i = 0; i < n; ++i) {
    const int64_t product = int64_t{k2} * out[i];
    out[i] =
        product <= 0 ? 0 : static_cast<int32_t>(ExactSquareRoot(static_cast<uint64_t>(product)));
  }
}

ENGINE_RESULT LBPFeatureReduction(const int32_t* mean, const int16_t* basis,
                                  const int32_t* histogram, int32_t* difference, int16_t* work,
                                  int16_t* out, int32_t used_rows) {
  if (!mean || !basis || !histogram || !difference || !work || !out) return FD_ERR_INVALID_PARAM;
  // The shift turns HistNorm's Q20 values into Q16, the scale mean must have. difference is
  // scratch space of the caller with kLbpHistogramLength entries.
  for (int32_t j = 0; j < kLbpHistogramLength; ++j) difference[j] = (histogram[j] >> 4) - mean[j];
  ProjectRows(basis, kProjectedLength, kLbpHistogramLength, difference, 17, work, out, used_rows);
  return FD_OK;
}

// Kind 1 is a chi-square distance, 0 for equal histograms, while kinds 2 and 3 grow with likeness.
// Counts 3 and 1 add 4 / 4 = 1 to kind 1, 1 to kind 2 and 4 to the exponent of kind 3. Another
// kind gives 0.
float LBPHistDissimilarity(const uint32_t* h1, const uint32_t* h2, int32_t n, int32_t kind) {
  if (kind == 3 && n < 1) return 1.0f;
  float total = 0.0f;
  int32_t squares = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = static_cast<int32_t>(h1[i]);
    const int32_t b = static_cast<int32_t>(h2[i]);
    const int32_t d =
        static_cast<int32_t>(static_cast<uint32_t>(a - b) * static_cast<uint32_t>(a - b));
    // Bins empty in both histograms are left out, as they would divide 0 by 0.
    if (kind == 1 && a + b != 0) total += static_cast<float>(d) / static_cast<float>(a + b);
    if (kind == 2) total += static_cast<float>(a < b ? a : b);
    if (kind == 3)
      squares = static_cast<int32_t>(static_cast<uint32_t>(squares) + static_cast<uint32_t>(d));
  }
  if (kind == 3) return static_cast<float>(exp(-static_cast<double>(squares)));
  return kind == 1 || kind == 2 ? total : 0.0f;
}

// Writes 81 blocks, 324 numbers, in the x, y, width, height order of ExtractEqualLBPFeature.
// Neighbours overlap by 9 columns and 11 rows. The last block ends at column 92 and row 101, so a
// smaller code map would leave blocks empty.
void FillLbpBlocks(int32_t* rectangles) {
  for (int32_t r = 0; r < 9; ++r) {
    for (int32_t c = 0; c < 9; ++c) {
      int32_t* rect = rectangles + 4 * (9 * r + c);
      rect[0] = 2 + 9 * c;
      rect[1] = 10 * r;
      rect[2] = 18;
      rect[3] = 21;
    }
  }
}

}  // namespace portrix::tagger
