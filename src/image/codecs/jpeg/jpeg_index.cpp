/*
 * Builds, fills and loads the block of bit positions and DC predictors that lets decoding start
 * partway through a scan. MakeIndex makes a zeroed block of the size that IndexSize gives;
 * UpdateIndex then fills entries while toFill counts down to 0, or LoadIndex copies in a finished
 * block instead. A stored position of 0 means empty throughout, so the block must be zeroed before
 * the first update.
 */
#include "image/codecs/jpeg/jpeg_index.h"

#include <cstring>

namespace portrix::jpeg {
namespace {

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// With 100 MCUs across, interval 8, 50 rows and 3 components: 13 entries a row, 650 x 10 + 16 =
// 6516 bytes.
uint32_t IndexSize(uint32_t interval, uint32_t across, uint32_t rows, uint32_t components) {
  if (interval < 1) return 0;
  const uint64_t perRow = (uint64_t(across) + interval - 1) / interval;
  const uint64_t size = 16 + perRow * rows * (4 + 2 * uint64_t(components));
  return size > 0x7FFFFFF0u ? 0 : uint32_t(size);
}

JpgResult MakeIndex(const Allocator& memory, IndexRecord* r, uint32_t interval, uint32_t across,
                    uint32_t rows, uint32_t components) {
  const uint32_t size = IndexSize(interval, across, rows, components);
  if (!size) return JPG_ERR_ARGUMENT;
  uint8_t* block = r->block && r->size == size ? r->block : nullptr;
  if (!block) {
    // The old block goes only after the new one exists, so a failed allocation leaves the record
    // as it was.
    block = static_cast<uint8_t*>(memory.Alloc(size));
    if (!block) return JPG_ERR_MEMORY;
    memory.Free(r->block);
  }
  std::memset(block, 0, size);
  r->interval = interval;
  r->perRow = (across + interval - 1) / interval;
  r->components = components;
  r->block = block;
  r->size = size;
  r->delta = 0;
  const uint32_t entries = r->perRow * rows;
  r->toFill = entries;
  PutU32(block, kIndexMagic);
  PutU32(block + 4, interval);
  PutU32(block + 8, entries);
  PutU32(block + 12, entries * components);
  return JPG_OK;
}

void FreeIndex(const Allocator& memory, IndexRecord* r) {
  memory.Free(r->block);
  *r = IndexRecord{};
}

// One entry in each row costs (2 x components + 4) x rows bytes, so k is the entries per row that
// the budget pays for. 10000 bytes, 3 components and 50 rows give k = 20; 100 MCUs across then
// give interval 5. Rows must not be 0.
uint32_t IntervalForBudget(uint32_t budget, uint32_t across, uint32_t rows, uint32_t components) {
  uint32_t k = budget / ((2 * components + 4) * rows);
  if (!k) k = 1;
  const uint32_t interval = across / k;
  return interval ? interval : 1;
}

void UpdateIndex(IndexRecord* r, uint32_t column, uint32_t row, uint64_t bitPosition,
                 const int32_t* predictors) {
  if (!r || !r->block || !r->toFill || column % r->interval) return;
  // Positions are 32-bit in the block; past that the entry stays empty.
  if (bitPosition == 0 || bitPosition > 0xFFFFFFFFu) return;
  const uint32_t e = r->EntryOf(column, row);
  // The first position recorded for an MCU stays; a repeat must not lower toFill twice.
  if (e >= r->Entries() || *r->Position(e)) return;
  *r->Position(e) = uint32_t(bitPosition);
  int16_t* dc = r->Predictors(e);
  for (uint32_t c = 0; c < r->components; ++c) dc[c] = int16_t(predictors[c]);
  --r->toFill;
}

JpgResult LoadIndex(const Allocator& memory, IndexRecord* r, const uint8_t* block, uint32_t size,
                    uint32_t across, uint32_t rows, uint32_t components) {
  if (!block) return JPG_ERR_ARGUMENT;
  if (size < 16 || GetU32(block) != kIndexMagic) return JPG_ERR_UNSUPPORTED;
  const uint32_t interval = GetU32(block + 4);
  if (interval < 1 || IndexSize(interval, across, rows, components) != size)
    return JPG_ERR_UNSUPPORTED;
  const JpgResult result = MakeIndex(memory, r, interval, across, rows, components);
  if (result) return result;
  std::memcpy(r->block, block, size);
  // Nothing is left to fill, so UpdateIndex returns at once and the loaded entries stay.
  r->toFill = 0;
  return JPG_OK;
}

}  // namespace portrix::jpeg
