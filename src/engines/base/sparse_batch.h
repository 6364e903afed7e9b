// The vectorised evaluator behind RunSparseBatch, built for processors with AVX2 and chosen
// at run time: eight windows per instruction, the points and votes read by gathers.
#ifndef PORTRIX_ENGINES_BASE_SPARSE_BATCH_H
#define PORTRIX_ENGINES_BASE_SPARSE_BATCH_H

#include <cstdint>

#include "engines/base/sparse_cascade.h"

namespace portrix {

bool SparseBatchAvx2Available();

// Stages [stage, endStage) of one window, adding the margins of those passed to *acc: 1 when
// all pass, else -k for the stage k that rejected.
int32_t FinishSparseWindow(const SparseCascade& cascade, const uint8_t* window, int32_t invSD,
                           int variant, int32_t stage, int32_t endStage, int32_t* acc);

// RunSparseBatch on AVX2; call it only when SparseBatchAvx2Available().
void RunSparseBatchAvx2(const SparseCascade& cascade, const SparseWindows& windows, int variant,
                        int32_t firstStage, int32_t endStage, int32_t* result, int32_t* confidence);

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_SPARSE_BATCH_H
