// Sizes and addresses of the compiled-in projection tables.
#include "engines/tagger/model_tables.h"

#include <stddef.h>

#include "engines/tagger/gabor_features.h"
#include "engines/tagger/lbp_features.h"
#include "engines/tagger/projection.h"
#include "engines/tagger/similarity.h"
#include "engines/tagger/t2s_features.h"

extern "C" {
// Each name declares two symbols, the first byte of a table and the byte just past its last, so a
// table's size comes from subtracting the two addresses.
#define PORTRIX_TABLE(name) extern const unsigned char name[], name##_end[];
PORTRIX_TABLE(portrix_tagger_gw_mean)
PORTRIX_TABLE(portrix_tagger_gw_basis)
PORTRIX_TABLE(portrix_tagger_t2s_mean)
PORTRIX_TABLE(portrix_tagger_t2s_basis)
PORTRIX_TABLE(portrix_tagger_lbp_mean)
PORTRIX_TABLE(portrix_tagger_lbp_basis)
#undef PORTRIX_TABLE
}

namespace portrix::tagger {
namespace {

// Gives the bytes a type only when their number is exactly count elements. For gw_mean that is 9 x
// 560 x 4 = 20160 bytes; one byte more or less gives null.
template <typename T>
const T* Table(const unsigned char* begin, const unsigned char* end, size_t count) {
  return static_cast<size_t>(end - begin) == count * sizeof(T) ? reinterpret_cast<const T*>(begin)
                                                               : nullptr;
}

}  // namespace

// Reads through all three basis pointers, so call it only after CompiledModelTables has returned
// true.
void CountUsedRows(ModelTables* tables) {
  for (int32_t b = 0; b < kGaborRegions; ++b) {
    // The basis of region b starts 400 x 560 x b = 224000 b values into the one array.
    tables->used_rows[b] = UsedRows(tables->gw_basis + size_t{kGaborRows} * kGaborRegionLength * b,
                                    kGaborRows, kGaborRegionLength);
  }
  // The nine Gabor counts fill entries 0 to 8, so the gradient basis takes entry 9 and the LBP
  // basis entry 10.
  tables->used_rows[kGaborRegions] =
      UsedRows(tables->t2s_basis, kProjectedLength, kT2sDescriptorLength);
  tables->used_rows[kGaborRegions + 1] =
      UsedRows(tables->lbp_basis, kProjectedLength, kLbpHistogramLength);
}

bool CompiledModelTables(ModelTables* tables) {
  // Until CountUsedRows runs, -1 makes ProjectRows go through every row, which gives the same
  // output with more work.
  for (int32_t& rows : tables->used_rows) rows = -1;
  tables->gw_mean = Table<int32_t>(portrix_tagger_gw_mean, portrix_tagger_gw_mean_end,
                                   kGaborRegions * kGaborRegionLength);
  tables->gw_basis = Table<int16_t>(portrix_tagger_gw_basis, portrix_tagger_gw_basis_end,
                                    size_t{kGaborRegions} * kGaborRows * kGaborRegionLength);
  tables->t2s_mean =
      Table<int32_t>(portrix_tagger_t2s_mean, portrix_tagger_t2s_mean_end, kT2sDescriptorLength);
  tables->t2s_basis = Table<int16_t>(portrix_tagger_t2s_basis, portrix_tagger_t2s_basis_end,
                                     size_t{kProjectedLength} * kT2sDescriptorLength);
  tables->lbp_mean =
      Table<int32_t>(portrix_tagger_lbp_mean, portrix_tagger_lbp_mean_end, kLbpHistogramLength);
  tables->lbp_basis = Table<int16_t>(portrix_tagger_lbp_basis, portrix_tagger_lbp_basis_end,
                                     size_t{kProjectedLength} * kLbpHistogramLength);
  // The pointers are all assigned before this test, so after false some may be set and others
  // null.
  return tables->gw_mean && tables->gw_basis && tables->t2s_mean && tables->t2s_basis &&
         tables->lbp_mean && tables->lbp_basis;
}

}  // namespace portrix::tagger
