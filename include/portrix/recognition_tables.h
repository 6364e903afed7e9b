/* The recognition engine's compiled-in tables, read-only. The projection tables give for each
 * feature family the means subtracted from a descriptor and the basis rows it is projected on.
 * Means are Q16; a projected value is bits 16 to 31 (Gabor) or 17 to 32 (gradient, LBP) of the
 * signed 64-bit dot product of a basis row with the centred descriptor. They are the tables the
 * engine's own records are made with, so a record projected with them compares with the
 * engine's. */
#ifndef PORTRIX_RECOGNITION_TABLES_H
#define PORTRIX_RECOGNITION_TABLES_H

#include <stdint.h>

#include "portrix/export.h"

PORTRIX_BEGIN_DECLS

/* Gabor responses: 9 face regions of 560 values, 400 rows each. */
PORTRIX_API extern const int32_t gw_mean[9][560];
PORTRIX_API extern const int16_t gw_basis[9][400][560];
/* Gradient-orientation descriptor of 5824 values, 200 rows. */
PORTRIX_API extern const int32_t MeanImg_T2S213[5824];
PORTRIX_API extern const int16_t basis_T2S213[200][5824];
/* Local-binary-pattern histograms of 4779 values, 200 rows. */
PORTRIX_API extern const int32_t MeanImg_LBP83[4779];
PORTRIX_API extern const int16_t basis_LBP83[200][4779];

/* The 123 points where the Gabor responses are taken, {x, y}: x a column of the 5-pixel grid
 * (face column 5 + 5 x), y a face row of the aligned 100 x 112 face. */
PORTRIX_API extern const int32_t landmarks_equal[123][2];

/* The bicubic weights of the face warp: row i holds the Keys kernel (a = -1) at phase i / 32 for
 * the samples at offsets -1, 0, +1 and +2, in Q15; each row sums to 32768. */
PORTRIX_API extern const int32_t CubicTable[32][4];

PORTRIX_END_DECLS

#endif /* PORTRIX_RECOGNITION_TABLES_H */
