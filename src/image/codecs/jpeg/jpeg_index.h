// The random-access index: for every interval-th MCU of each MCU row, the bit position of the
// MCU in the stream and the DC predictors in force before it. One block format, made and
// filled alike by encoder and decoder:
//   0 u32 magic, 4 u32 interval I, 8 u32 entries N, 12 u32 K x N,
//   16 N x u32 bit positions (0: not filled), then N x K x i16 predictors; little-endian.
#pragma once

#include <cstdint>

#include "image/codecs/jpeg/jpeg_platform.h"

namespace portrix::jpeg {

constexpr uint32_t kIndexMagic = 0x18100C0D;

struct IndexRecord {
  uint32_t interval;
  uint32_t perRow;  // entries per MCU row
  uint32_t toFill;  // entries still empty; 0 = complete
  int64_t delta;    // added to stored positions (a loaded index of another producer)
  uint32_t components;
  uint8_t* block;
  uint32_t size;

  uint32_t* Position(uint32_t e) const { return reinterpret_cast<uint32_t*>(block + 16) + e; }
  int16_t* Predictors(uint32_t e) const {
    return reinterpret_cast<int16_t*>(block + 16 + 4 * uint64_t(Entries())) + e * components;
  }
  uint32_t Entries() const { return perRow ? (size - 16) / (4 + 2 * components) : 0; }
  uint32_t EntryOf(uint32_t column, uint32_t row) const { return row * perRow + column / interval; }
};

// The block size for an interval, or 0 when it does not fit 32 bits.
uint32_t IndexSize(uint32_t interval, uint32_t across, uint32_t rows, uint32_t components);
// (Re)makes the record's block for the geometry; JPG_ERR_MEMORY or JPG_ERR_ARGUMENT.
JpgResult MakeIndex(const Allocator& memory, IndexRecord* r, uint32_t interval, uint32_t across,
                    uint32_t rows, uint32_t components);
void FreeIndex(const Allocator& memory, IndexRecord* r);
// The interval that keeps the block near a memory budget.
uint32_t IntervalForBudget(uint32_t budget, uint32_t across, uint32_t rows, uint32_t components);
// Fills the entry of MCU (column, row) when the MCU starts an interval and the entry is empty.
void UpdateIndex(IndexRecord* r, uint32_t column, uint32_t row, uint64_t bitPosition,
                 const int32_t* predictors);
// Copies a block made elsewhere after checking it against this geometry.
JpgResult LoadIndex(const Allocator& memory, IndexRecord* r, const uint8_t* block, uint32_t size,
                    uint32_t across, uint32_t rows, uint32_t components);

}  // namespace portrix::jpeg
