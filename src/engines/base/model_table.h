// What the face engines' model table readers share: the 16-byte header {reserved, stage
// count, window width, window height}, little-endian fields read in place, and the areas of
// the inset window per scale.
#ifndef PORTRIX_ENGINES_BASE_MODEL_TABLE_H
#define PORTRIX_ENGINES_BASE_MODEL_TABLE_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace portrix {

static_assert(std::endian::native == std::endian::little, "model tables are read in place");

inline constexpr uint32_t kModelHeaderBytes = 16;
inline constexpr int32_t kMaxModelStages = 4096;
inline constexpr int32_t kMaxStageWeak = 1 << 16;
inline constexpr int32_t kMaxModelScales = 16;

inline int32_t ReadTableI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr uint32_t AlignBlock(uint32_t n) { return (n + 7u) & ~7u; }

struct ModelHeader {
  int32_t stageCount;
  int32_t window;  // side of the square model window
};

// Reads and checks the header of a table of tableBytes bytes at a 4-byte aligned address:
// 1..kMaxModelStages stages and a square window of 2..maxWindow pixels.
inline bool ReadModelHeader(const uint8_t* table, uint32_t tableBytes, int32_t maxWindow,
                            ModelHeader* header) {
  if (!table || tableBytes < kModelHeaderBytes || (reinterpret_cast<uintptr_t>(table) & 3) != 0)
    return false;
  header->stageCount = ReadTableI32(table + 4);
  header->window = ReadTableI32(table + 8);
  return header->stageCount >= 1 && header->stageCount <= kMaxModelStages &&
         header->window == ReadTableI32(table + 12) && header->window >= 2 &&
         header->window <= maxWindow;
}

// Per scale index k (0 the largest of scaleCount scales 1.2^(scaleCount - 1 - k)) the pixel
// count of the window less a one-pixel border; the next scaleCount entries are zeroed.
inline void FillScaleAreas(int32_t* areas, int32_t scaleCount, int32_t width, int32_t height) {
  double g = 1.0;
  for (int32_t k = 0; k < scaleCount; ++k) {
    areas[scaleCount - 1 - k] =
        static_cast<int32_t>((height - 2) * g + 0.5) * static_cast<int32_t>((width - 2) * g + 0.5);
    areas[scaleCount + k] = 0;
    g *= 1.2;
  }
}

// The integral entries at the corners of the window less a one-pixel border, at a scale:
// columns and rows in the order top-left, top-right, bottom-left, bottom-right. The sums
// between them cover columns d to right - 1 and rows d to bottom - 1. False for scale <= 0.
inline bool InsetCorners(int32_t width, int32_t height, double scale, int32_t columns[4],
                         int32_t rows[4]) {
  if (scale <= 0) return false;
  const int32_t d = static_cast<int32_t>(scale + 0.5);
  const int32_t right = static_cast<int32_t>((width - 2) * scale + 0.5) + d;
  const int32_t bottom = static_cast<int32_t>((height - 2) * scale + 0.5) + d;
  const int32_t c[4] = {d, right, d, right}, r[4] = {d, d, bottom, bottom};
  for (int i = 0; i < 4; ++i) {
    columns[i] = c[i];
    rows[i] = r[i];
  }
  return true;
}

// Starts a cascade of either kind in its block: the record at the block's start, the scale
// areas at areasAt and stageCount value-initialised stages at stagesAt.
template <typename Cascade, typename Stage>
Cascade* StartCascade(void* block, uint32_t areasAt, uint32_t stagesAt, const ModelHeader& header,
                      int32_t scaleCount) {
  uint8_t* base = static_cast<uint8_t*>(block);
  auto* cascade = new (base) Cascade{};
  cascade->stageCount = header.stageCount;
  cascade->scaleCount = scaleCount;
  cascade->windowWidth = header.window;
  cascade->windowHeight = header.window;
  cascade->scaleArea = reinterpret_cast<int32_t*>(base + areasAt);
  cascade->stages = reinterpret_cast<Stage*>(base + stagesAt);
  FillScaleAreas(cascade->scaleArea, scaleCount, header.window, header.window);
  for (int32_t s = 0; s < header.stageCount; ++s) new (&cascade->stages[s]) Stage{};
  return cascade;
}

// Whether a caller's block can take a cascade of `need` bytes (0: the table was refused).
inline bool BlockFits(const void* block, uint32_t blockBytes, uint32_t need) {
  return block && (reinterpret_cast<uintptr_t>(block) & 7) == 0 && need != 0 && blockBytes >= need;
}

}  // namespace portrix

#endif  // PORTRIX_ENGINES_BASE_MODEL_TABLE_H
