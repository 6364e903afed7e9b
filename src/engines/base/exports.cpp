// The exported copies of the engine base library: one-line forwarders and table names,
// generated from the member lists in the public header.
#include "engines/base/base_library.h"
#include "engines/base/base_tables.h"

#define PORTRIX_ENGINE_BASE_DEFINE(result, name, params, stem, args) \
  result name params { return static_cast<result>(portrix::base::stem args); }

extern "C" {

PORTRIX_ENGINE_BASE_ALL(PORTRIX_ENGINE_BASE_DEFINE)

// One instance of each table; every copy's name is an alias of it.
[[gnu::visibility("hidden")]] extern const portrix::base::PixSizeTable portrix_base_pix_size;
[[gnu::visibility(
    "hidden")]] extern const portrix::base::DepthToTypeTable portrix_base_depth_to_type;
[[gnu::visibility("hidden")]] extern const portrix::base::SquareTable portrix_base_squares;
const portrix::base::PixSizeTable portrix_base_pix_size = portrix::base::kPixSize;
const portrix::base::DepthToTypeTable portrix_base_depth_to_type = portrix::base::kDepthToType;
const portrix::base::SquareTable portrix_base_squares = portrix::base::kSquares;

#define PORTRIX_ENGINE_BASE_DEFINE_TABLES(P)                                                  \
  extern const MInt32 P##PixSize[32] __attribute__((alias("portrix_base_pix_size")));         \
  extern const MInt8 P##DepthToType[18] __attribute__((alias("portrix_base_depth_to_type"))); \
  extern const MUInt32 P##8x32fSqrTab [256] __attribute__((alias("portrix_base_squares")));
PORTRIX_ENGINE_BASE_TABLE_PREFIXES(PORTRIX_ENGINE_BASE_DEFINE_TABLES)

}  // extern "C"
