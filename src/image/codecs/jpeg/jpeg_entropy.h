// Decoding of one 8 x 8 block from entropy-coded data: sequential scans and the four kinds of
// progressive scan (T.81 G.1.2). Blocks are in natural order. A block decoded while the reader
// ran into a marker is reported cut; an invalid code reads as symbol 0 and ends the data there
// (jpeg_bit_reader.h), so corrupt data gives wrong or grey pixels and never loops.
#pragma once

#include <cstdint>

#include "image/codecs/jpeg/jpeg_bit_reader.h"
#include "image/codecs/jpeg/jpeg_decoder.h"

namespace portrix::jpeg {

// Decodes a sequential block: stores coefficients up to zig-zag index `r.cutoff` and skips
// the rest, so the caller zeroes beforehand what it will read of the block. *last gets the
// zig-zag index of the last one stored. True when the block is cut.
bool DecodeSequentialBlock(BitReader& r, int16_t* block, const HuffmanDecodeTable* dc,
                           const HuffmanDecodeTable* ac, int32_t* predictor, int* last);

// Progressive blocks accumulate in place. AC refinement gives JPG_ERR_DATA for a size other
// than 0 or 1; the others always succeed.
JpgResult DecodeProgressiveBlock(BitReader& r, BlockKind kind, int16_t* block,
                                 const HuffmanDecodeTable* dc, const HuffmanDecodeTable* ac,
                                 int32_t* predictor);

// Restart handling before an MCU whose interval is up: consumes the expected RSTn (or
// resynchronises), clears the predictors and the EOB run.
void ProcessRestart(BitReader& r, int32_t* const* predictors, int count);

}  // namespace portrix::jpeg
