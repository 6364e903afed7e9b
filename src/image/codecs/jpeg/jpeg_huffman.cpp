/*
 * Expands the code counts of a definition into canonical codes and turns those into the decoder's
 * lookups. The order of building matters: codes are generated and checked first, then the
 * per-length arrays and `fast` are filled. For AC tables, `skip` is then found by decoding every
 * possible lookahead value through the per-length arrays, and `fastAc` is derived from `fast`.
 */
#include "image/codecs/jpeg/jpeg_huffman.h"

#include <cstring>

namespace portrix::jpeg {

bool GenerateCodes(const HuffmanSpec& spec, uint16_t* codes, uint8_t* lengths, int* count) {
  int n = 0;
  uint32_t code = 0;
  for (int length = 1; length <= 16; ++length) {
    if (n + spec.counts[length] > 256) return false;
    for (int i = 0; i < spec.counts[length]; ++i) {
      // Three codes of length 1 fail here: 0 and 1 are given out, and the third would be 2, which
      // needs two bits.
      if (code >= (1u << length)) return false;
      codes[n] = static_cast<uint16_t>(code);
      lengths[n] = static_cast<uint8_t>(length);
      ++n;
      ++code;
    }
    code <<= 1;
  }
  *count = n;
  return true;
}

namespace {

// The symbol whose code starts `at` bits into the kSkipBits-bit value `peek`, and its length;
// false when no code fits in the bits that are left.
bool SymbolAt(const HuffmanDecodeTable& table, uint32_t peek, int at, int* symbol, int* length) {
  for (int n = 1; n <= kSkipBits - at; ++n) {
    const int32_t code = int32_t(peek >> (kSkipBits - at - n)) & ((1 << n) - 1);
    if (code > table.maxCode[n]) continue;
    const int index = table.valueOffset[n] + code;
    if (index < 0 || index > 255) return false;
    *symbol = table.symbols[index];
    *length = n;
    return true;
  }
  return false;
}

void BuildSkipTable(HuffmanDecodeTable* table) {
  for (uint32_t peek = 0; peek < (1u << kSkipBits); ++peek) {
    int used = 0, advance = 0;
    uint16_t end = 0;
    int symbol, length;
    while (!end && SymbolAt(*table, peek, used, &symbol, &length)) {
      const int run = symbol >> 4, size = symbol & 15;
      if (used + length + size > kSkipBits) break;
      if (size == 0 && run != 15) {
        end = kSkipEnd;  // the end of the block; another run of 0 reads as one too
      } else {
        if (advance + run + 1 > 63) break;
        advance += run + 1;
      }
      used += length + size;
    }
    // A 2-bit code for run 0, size 1, then a 4-bit code for symbol 0, take 3 + 4 = 7 bits and
    // advance by 1: the entry is 1024 | 1 << 4 | 7 = 1047.
    table->skip[peek] = used ? uint16_t(end | advance << 4 | used) : 0;
  }
}

}  // namespace

JpgResult BuildDecodeTable(const HuffmanSpec& spec, bool dc, HuffmanDecodeTable* table) {
  uint16_t codes[256];
  uint8_t lengths[256];
  int count = 0;
  if (!GenerateCodes(spec, codes, lengths, &count)) return JPG_ERR_ARGUMENT;
  if (dc) {
    for (int i = 0; i < count; ++i)
      if (spec.symbols[i] > 15) return JPG_ERR_ARGUMENT;
  }
  // The refusals come before this point, so a bad definition leaves the old table as it was. The
  // holder count has to survive the clearing.
  const int32_t holders = table->holders;
  std::memset(table, 0, sizeof(*table));
  table->holders = holders;
  std::memcpy(table->symbols, spec.symbols, count);
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    if (spec.counts[length]) {
      // With two codes of length 2 (0 and 1) and one of length 3, the last is code 4 at index 2:
      // its offset is -2, and 4 - 2 finds the symbol.
      table->valueOffset[length] = index - codes[index];
      index += spec.counts[length];
      table->maxCode[length] = codes[index - 1];
    } else {
      table->maxCode[length] = -1;
    }
  }
  table->maxCode[17] = 0x7FFFFFFF;
  for (int i = 0; i < count; ++i) {
    const int length = lengths[i];
    if (length > kFastBits) continue;
    const int shift = kFastBits - length;
    const int first = codes[i] << shift;
    for (int j = 0; j < (1 << shift); ++j)
      table->fast[first + j] = static_cast<uint16_t>(length << 8 | spec.symbols[i]);
  }
  if (dc) return JPG_OK;
  BuildSkipTable(table);
  // Short AC codes whose value bits also fit the lookahead: the value comes out extended.
  for (int peek = 0; peek < (1 << kFastBits); ++peek) {
    const uint16_t entry = table->fast[peek];
    if (!entry) continue;
    const int length = entry >> 8, symbol = entry & 0xFF;
    const int run = symbol >> 4, size = symbol & 15;
    if (!size) {
      // The end of the block, and a run of 16 zeros, carry no value bits.
      if (run == 0 || run == 15) table->fastAc[peek] = static_cast<int16_t>((run << 4) + length);
      continue;
    }
    if (length + size > kFastBits) continue;
    int value = (peek >> (kFastBits - length - size)) & ((1 << size) - 1);
    // A leading 0 bit means a negative value: size 3 with bits 010 gives 2 + 1 - 8 = -5. The
    // result is never 0, which keeps an upper byte of 0 free for entries without a value.
    if (value < (1 << (size - 1))) value += 1 - (1 << size);
    if (value < -128 || value > 127) continue;
    table->fastAc[peek] = static_cast<int16_t>(value * 256 + (run << 4) + (length + size));
  }
  return JPG_OK;
}

}  // namespace portrix::jpeg
