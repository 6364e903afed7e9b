// The compiled-in projection tables: means (i32) and basis rows (int16) of the three
// feature families.
#ifndef PORTRIX_ENGINES_TAGGER_MODEL_TABLES_H
#define PORTRIX_ENGINES_TAGGER_MODEL_TABLES_H

#include <stdint.h>

namespace portrix::tagger {

struct ModelTables {
  const int32_t* gw_mean;    // [9][560], Q16
  const int16_t* gw_basis;   // [9][400][560]
  const int32_t* t2s_mean;   // [5824], Q16
  const int16_t* t2s_basis;  // [200][5824]
  const int32_t* lbp_mean;   // [4779], Q16
  const int16_t* lbp_basis;  // [200][4779]
  // Rows up to the last non-zero one of each basis (9 Gabor blocks, gradient, LBP); -1
  // when not counted.
  int32_t used_rows[11];
};

// Counts the used rows of each basis.
void CountUsedRows(ModelTables* tables);

// The library's tables; false when any has not the size its layout asks (for example
// before training).
bool CompiledModelTables(ModelTables* tables);

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_MODEL_TABLES_H
