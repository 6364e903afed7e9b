// Hand-made detector models for the engine tests: a "face" is a square whose top half is
// dark and bottom half bright. The sparse cascade compares an 8-pixel box mean of the window's
// bottom with one of its top; the LUT cascade the window's top half with its bottom half.
#ifndef PORTRIX_TESTS_ENGINES_DETECT_SYNTHETIC_MODELS_H
#define PORTRIX_TESTS_ENGINES_DETECT_SYNTHETIC_MODELS_H

#include <vector>

#include "engines/detect/engine.h"
#include "table_builder.h"

namespace portrix::testing {

struct SyntheticModels {
  TableBytes sparse;
  TableBytes lut;
  detect::ModelSet set{};
};

inline void BuildSyntheticModels(SyntheticModels* m) {
  // Sparse: f = bottom box - top box; bins 30..47 (a strongly brighter bottom) vote for.
  SparseWeak weak{{{6, 12, 3}, {6, 2, 3}}, 0, (1 << 21) * 40 / 101, {}};
  for (int i = 0; i < 48; ++i) weak.lut[i] = static_cast<int16_t>(i >= 30 ? 1000 : -1000);
  m->sparse = BuildSparseTable({{0, {weak}}, {0, {weak}}, {0, {weak}}, {0, {weak}}, {0, {weak}}});
  // LUT: f = top half - bottom half of the inset 16 x 16; z = 0 falls on bin 24, a dark top
  // on bin 0.
  HaarWeak haar{1, {{2, 2, 16, 16}, {2, 2, 16, 8}, {}}, 8192 - 768 * 16384, 1 << 16, {}};
  for (int i = 0; i < 48; ++i) haar.lut[i] = static_cast<int16_t>(i <= 10 ? 1000 : -1000);
  m->lut = BuildHaarTable({{0, {haar}}, {0, {haar}}});
  for (int p = 0; p < detect::kPoses; ++p) {
    m->set.sparse[p] = {m->sparse.data(), static_cast<uint32_t>(m->sparse.size()), -1};
    m->set.lut[p] = {m->lut.data(), static_cast<uint32_t>(m->lut.size()), -1};
  }
}

}  // namespace portrix::testing

#endif  // PORTRIX_TESTS_ENGINES_DETECT_SYNTHETIC_MODELS_H
