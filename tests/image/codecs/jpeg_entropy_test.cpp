// A block decoded only to be passed over (past the cut-off of a reduced size) must end where
// the same block decoded in full ends, on any bits: several symbols are skipped at a time, and
// each shortcut must stop at the end of the block, at codes that no table defines, at runs
// that overshoot the block, and at the bits behind a marker.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "image/codecs/jpeg/jpeg_bit_reader.h"
#include "image/codecs/jpeg/jpeg_entropy.h"
#include "image/codecs/jpeg/jpeg_huffman.h"
#include "image/codecs/jpeg/jpeg_tables.h"

namespace portrix::jpeg {
namespace {

HuffmanSpec Spec(const uint8_t (&counts)[17], const uint8_t* symbols) {
  HuffmanSpec spec{};
  std::memcpy(spec.counts, counts, 17);
  std::memcpy(spec.symbols, symbols, spec.SymbolCount());
  return spec;
}

// A reader over bytes in memory, which end as a stream ends.
struct MemoryReader {
  std::vector<uint8_t> storage;
  BitReader reader;

  MemoryReader(const std::vector<uint8_t>& bytes, int cutoff) {
    storage.assign(kHistory, 0);
    storage.insert(storage.end(), bytes.begin(), bytes.end());
    reader.buffer = storage.data();
    reader.window = uint32_t(bytes.size());
    reader.ptr = storage.data() + kHistory;
    reader.end = reader.ptr + bytes.size();
    reader.atEnd = true;
    reader.cutoff = cutoff;
  }
};

TEST(JpegEntropy, SkippedBlocksEndWhereDecodedBlocksEnd) {
  // The standard tables, and a short table that leaves most codes undefined and carries runs
  // of 15 and a run past the block.
  constexpr uint8_t kShortCounts[17] = {0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  constexpr uint8_t kShortSymbols[] = {0x01, 0x00, 0xF0, 0xE3};
  const HuffmanSpec acSpecs[] = {Spec(kBitsAcLuminance, kValAcLuminance),
                                 Spec(kBitsAcChrominance, kValAcChrominance),
                                 Spec(kShortCounts, kShortSymbols)};
  HuffmanDecodeTable dc{};
  ASSERT_EQ(BuildDecodeTable(Spec(kBitsDcLuminance, kValDcLuminance), true, &dc), JPG_OK);
  std::mt19937 random(13);
  for (const HuffmanSpec& acSpec : acSpecs) {
    HuffmanDecodeTable ac{};
    ASSERT_EQ(BuildDecodeTable(acSpec, false, &ac), JPG_OK);
    for (int trial = 0; trial < 300; ++trial) {
      // Mostly zero bits make long blocks; now and then a marker cuts the data.
      std::vector<uint8_t> bytes(600);
      const uint32_t density = 1 + trial % 8;
      for (uint8_t& byte : bytes) {
        byte = 0;
        for (int bit = 0; bit < 8; ++bit) byte = uint8_t(byte << 1 | (random() % 8 < density));
        if (byte == 0xFF) byte = 0xFE;
      }
      if (trial % 5 == 0) bytes[random() % bytes.size()] = 0xFF, bytes.push_back(0xD0);
      MemoryReader full(bytes, 63), skipped(bytes, 0);
      int32_t fullDc = 0, skippedDc = 0;
      for (int block = 0; block < 400; ++block) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << " block " << block);
        alignas(16) int16_t coefficients[64] = {}, first[64] = {};
        int last = 0;
        const bool fullCut =
            DecodeSequentialBlock(full.reader, coefficients, &dc, &ac, &fullDc, &last);
        const bool skippedCut =
            DecodeSequentialBlock(skipped.reader, first, &dc, &ac, &skippedDc, &last);
        ASSERT_EQ(fullCut, skippedCut);
        ASSERT_EQ(fullDc, skippedDc);
        // Near the end of the data a reader that looked further ahead no longer tells its
        // position; the blocks from there on are compared by their predictors alone.
        uint64_t fullAt = 0, skippedAt = 0;
        if (full.reader.BitPosition(&fullAt) && skipped.reader.BitPosition(&skippedAt)) {
          ASSERT_EQ(fullAt, skippedAt);
        }
        if (fullCut) break;
      }
    }
  }
}

}  // namespace
}  // namespace portrix::jpeg
