// The read-only tables of the engine base library, computed from their rules.
#pragma once

#include "portrix/types.h"

namespace portrix::base {

struct PixSizeTable {
  MInt32 entries[32];
};
struct DepthToTypeTable {
  MInt8 entries[18];
};
struct SquareTable {
  MUInt32 entries[256];
};

// Bytes of a matrix element of type t: (channels) x (bytes of depth code t & 7); code 7 has
// no size.
constexpr PixSizeTable MakePixSize() {
  constexpr MInt32 kDepthBytes[8] = {1, 1, 2, 4, 4, 8, 8, 0};
  PixSizeTable table{};
  for (int t = 0; t < 32; ++t) table.entries[t] = ((t >> 3) + 1) * kDepthBytes[t & 7];
  return table;
}

// Depth codes indexed by ((depth & 255) >> 2) + 1 for signed depths, + 0 otherwise: unsigned
// 8 -> 0, signed 8 -> 1, signed 16 -> 2, signed 32 -> 3, 32 (float) -> 4, 64 (double) -> 5,
// signed 64 -> 6.
constexpr DepthToTypeTable MakeDepthToType() {
  DepthToTypeTable table{};
  for (auto& entry : table.entries) entry = -1;
  table.entries[2] = 0;
  table.entries[3] = 1;
  table.entries[5] = 2;
  table.entries[8] = 4;
  table.entries[9] = 3;
  table.entries[16] = 5;
  table.entries[17] = 6;
  return table;
}

constexpr SquareTable MakeSquares() {
  SquareTable table{};
  for (MUInt32 i = 0; i < 256; ++i) table.entries[i] = i * i;
  return table;
}

inline constexpr PixSizeTable kPixSize = MakePixSize();
inline constexpr DepthToTypeTable kDepthToType = MakeDepthToType();
inline constexpr SquareTable kSquares = MakeSquares();

}  // namespace portrix::base
