// The encoder's tables: Huffman codes from their definitions, and quantisation and transform
// scale tables from the quality.
#include <cstring>

#include "image/codecs/jpeg/jpeg_encoder.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

// Copies 17 counts, so `bits` is indexed by code length with slot 0 included. Symbols past `count`
// stay zero from the value initialisation.
constexpr HuffmanSpec MakeSpec(const uint8_t* bits, const uint8_t* values, int count) {
  HuffmanSpec spec{};
  for (int i = 0; i < 17; ++i) spec.counts[i] = bits[i];
  for (int i = 0; i < count; ++i) spec.symbols[i] = values[i];
  return spec;
}
constexpr HuffmanSpec kDcLuminance = MakeSpec(kBitsDcLuminance, kValDcLuminance, 12);
constexpr HuffmanSpec kDcChrominance = MakeSpec(kBitsDcChrominance, kValDcChrominance, 12);
constexpr HuffmanSpec kAcLuminance = MakeSpec(kBitsAcLuminance, kValAcLuminance, 162);
constexpr HuffmanSpec kAcChrominance = MakeSpec(kBitsAcChrominance, kValAcChrominance, 162);

// Turns a spec, which lists symbols in code order, into a table indexed by symbol. On failure the
// table may already be cleared or partly filled.
JpgResult MakeCodeTable(const HuffmanSpec& spec, CodeTable* table) {
  uint16_t codes[256];
  uint8_t lengths[256];
  int count = 0;
  if (!GenerateCodes(spec, codes, lengths, &count)) return JPG_ERR_ARGUMENT;
  std::memset(table, 0, sizeof(*table));
  for (int i = 0; i < count; ++i) {
    const uint8_t symbol = spec.symbols[i];
    // After the memset a length of 0 means that the symbol has no code yet, so a non-zero one
    // shows that the spec lists it twice.
    if (table->length[symbol]) return JPG_ERR_ARGUMENT;
    table->code[symbol] = codes[i];
    table->length[symbol] = lengths[i];
  }
  return JPG_OK;
}

int32_t QualityClass(int32_t q) {
  if (q == 100) return 5;
  if (q > 95) return 4;
  if (q >= 94) return 3;
  if (q >= 90) return 2;
  if (q >= 40) return 1;
  return 0;
}

// The percentage applied to the standard tables: quality 25 gives 200, 50 gives 100 and 75 gives
// 50.
int32_t QualityScale(int32_t q, bool chroma) {
  int32_t s;
  // A scale of 0 turns each entry into 0, which SetQuality then lifts to 1, the finest step.
  if (q >= 100)
    s = 0;
  else if (q < 1)
    s = 5000;
  else if (q < 50)
    s = 5000 / q;
  else
    s = 200 - 2 * q;
  // Chroma stops growing coarser at low quality: quality 20 would give 250 and is held at 240,
  // while 21 gives 238 and is kept.
  if (chroma && q < 50 && s > 240) s = 240;
  return s;
}

constexpr HuffmanSpec kAcLuminanceClip = MakeSpec(kBitsAcLuminanceClip, kValAcLuminanceClip, 41);
constexpr HuffmanSpec kAcChrominanceClip =
    MakeSpec(kBitsAcChrominanceClip, kValAcChrominanceClip, 41);

}  // namespace

// Derives both halves of each scale table from `quant`, so it has to run again whenever `quant`
// changes. The divisor itself indexes kInverseQuant.
void MakeScaleTables(Encoder* e) {
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 64; ++k) {
      const uint32_t q = e->quant[t][k];
      e->scale[t][k] = uint16_t((uint32_t(kInverseQuant[q]) * kAanScale[k]) >> 15);
      if (q > 1)
        e->scale[t][64 + k] = 16384;
      else if (q == 1)
        e->scale[t][64 + k] = uint16_t(kAanScale[k] >> 1);
    }
  }
}

// Fills tables 0 (luminance) and 1 (chrominance) only; `quant` 2 and 3 keep their contents, though
// their scales are recomputed too.
void SetQuality(Encoder* e, int32_t q) {
  e->quality = q;
  e->qualityClass = QualityClass(q);
  const uint8_t* std[2] = {kStdLuminanceQuant, kStdChrominanceQuant};
  for (int t = 0; t < 2; ++t) {
    const int32_t s = QualityScale(q, t == 1);
    for (int k = 0; k < 64; ++k) {
      // Adding 50 rounds to nearest: an entry of 16 at quality 75 gives (16 * 50 + 50) / 100 = 8.
      int32_t v = (int32_t(std[t][k]) * s + 50) / 100;
      // The lower bound prevents a zero divisor, the upper one keeps the entry within 8 bits.
      v = v <= 0 ? 1 : v > 255 ? 255 : v;
      e->quant[t][k] = uint16_t(v);
    }
  }
  MakeScaleTables(e);
}

// The standard tables, with the reduced AC tables on request: ids 0 for Y, 1 for chroma.
JpgResult StandardHuffman(Encoder* e, bool reduced) {
  e->dcSpec[0] = &kDcLuminance;
  e->acSpec[0] = reduced ? &kAcLuminanceClip : &kAcLuminance;
  e->dcSpec[1] = &kDcChrominance;
  e->acSpec[1] = reduced ? &kAcChrominanceClip : &kAcChrominance;
  for (int c = 0; c < 3; ++c) e->comp[c].td = e->comp[c].ta = c == 0 ? 0 : 1;
  for (int t = 0; t < 2; ++t) {
    const JpgResult result = MakeCodeTable(*e->dcSpec[t], &e->dcCodes[t]);
    if (result) return result;
    const JpgResult acResult = MakeCodeTable(*e->acSpec[t], &e->acCodes[t]);
    if (acResult) return acResult;
  }
  return JPG_OK;
}

// A source's Huffman tables under their own ids. A DC table may only code categories 0-11.
JpgResult CopyHuffman(Encoder* e, const int32_t td[3], const int32_t ta[3],
                      const HuffmanSpec* const dc[4], const HuffmanSpec* const ac[4]) {
  for (int c = 0; c < e->components; ++c) {
    // The ids index four-entry arrays below, so they are checked first. A failure at a later
    // component leaves the earlier ones already changed.
    if (td[c] < 0 || td[c] > 3 || ta[c] < 0 || ta[c] > 3) return JPG_ERR_ARGUMENT;
    EncComponent& k = e->comp[c];
    k.td = td[c];
    k.ta = ta[c];
    // The encoder keeps its own copy, so the spec pointers set below do not depend on the source's
    // tables staying alive.
    e->ownDc[k.td] = *dc[k.td];
    e->ownAc[k.ta] = *ac[k.ta];
    const HuffmanSpec& spec = e->ownDc[k.td];
    for (int i = 0, n = spec.SymbolCount(); i < n; ++i)
      if (spec.symbols[i] > 11) return JPG_ERR_ARGUMENT;
    e->dcSpec[k.td] = &e->ownDc[k.td];
    e->acSpec[k.ta] = &e->ownAc[k.ta];
    JpgResult result = MakeCodeTable(e->ownDc[k.td], &e->dcCodes[k.td]);
    if (!result) result = MakeCodeTable(e->ownAc[k.ta], &e->acCodes[k.ta]);
    if (result) return result;
  }
  return JPG_OK;
}

// In place; starting at r + 1 swaps each pair once, where a full scan would swap it back.
void Transpose(uint16_t* table) {
  for (int r = 0; r < 8; ++r)
    for (int c = r + 1; c < 8; ++c) {
      const uint16_t t = table[8 * r + c];
      table[8 * r + c] = table[8 * c + r];
      table[8 * c + r] = t;
    }
}

}  // namespace portrix::jpeg
