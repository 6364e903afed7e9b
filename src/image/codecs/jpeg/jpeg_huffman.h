// Canonical Huffman codes (T.81 Annex C), shared by the encoder's code tables and the
// decoder's lookup tables.
#pragma once

#include <cstdint>

#include "portrix/kjl_jpeg.h"

namespace portrix::jpeg {

// A table definition as DHT carries it: counts of codes of each length 1 to 16 (counts[0] is
// unused) and the symbols in code order.
struct HuffmanSpec {
  uint8_t counts[17];
  uint8_t symbols[256];
  int SymbolCount() const {
    int n = 0;
    for (int length = 1; length <= 16; ++length) n += counts[length];
    return n;
  }
};

// The canonical code and length of each symbol of a definition, in symbol order. False when
// the counts add up to more than 256 or the codes over-subscribe a length.
bool GenerateCodes(const HuffmanSpec& spec, uint16_t* codes, uint8_t* lengths, int* count);

// Decoder lookup: codes up to kFastBits long resolve in one access of `fast`; longer codes
// are found by length through maxCode. `fastAc` also resolves the value bits of short AC codes;
// its entries without a value (the upper byte 0) are the end of the block (run 0) and a run of
// 16 zeros (run 15).
constexpr int kFastBits = 9;
// AC coefficients that are decoded only to be passed over (past the cut-off of a reduced
// size) are skipped by `skip`: for the next kSkipBits bits, how many of them hold whole
// symbols with their value bits, by how many coefficients those symbols advance, and whether
// the last of them ends the block. 0: not even the first symbol fits.
constexpr int kSkipBits = 12;
constexpr uint16_t kSkipEnd = 1 << 10;
inline int SkipBits(uint16_t step) { return step & 15; }
inline int SkipAdvance(uint16_t step) { return (step >> 4) & 63; }
struct HuffmanDecodeTable {
  uint16_t fast[1 << kFastBits];   // length << 8 | symbol; 0: a longer code
  int16_t fastAc[1 << kFastBits];  // value << 8 | run << 4 | total length; 0: not resolved
  uint16_t skip[1 << kSkipBits];   // advance << 4 | bits, kSkipEnd for the end of the block
  int32_t maxCode[18];             // largest code of each length, -1 for none; [17] sentinel
  int32_t valueOffset[17];         // index of a length's first symbol minus its first code
  uint8_t symbols[256];
  int32_t holders;  // the main reader and scans that use the table
};

// Builds a decoder table; dc tables refuse symbols above 15. JPG_ERR_ARGUMENT for a bad
// definition.
JpgResult BuildDecodeTable(const HuffmanSpec& spec, bool dc, HuffmanDecodeTable* table);

}  // namespace portrix::jpeg
