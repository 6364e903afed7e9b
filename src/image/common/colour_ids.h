// The table between old and new colour ids, and the plane geometry of the ids that bitmaps are
// allocated in. The codecs and the conversion engine may use this; it knows nothing of them.
#pragma once

#include <cstdint>

#include "portrix/bitmap.h"

namespace portrix {

// Rows in table order. Lookups resolve duplicates by first match: old ids 7 and 11, 8 and 12,
// 9 and 14, 10 and 13 share new ids, and old id 36 has two non-alias rows.
inline constexpr MCOLOR_PAIR kColorPairs[] = {
    {1, 0x16001777, 0},  {2, 0x16000777, 0},  {3, 0x16000555, 0},  {4, 0x16001555, 0},
    {5, 0x15000454, 0},  {6, 0x15001454, 0},  {7, 0x50001210, 0},  {7, 0x50000210, 1},
    {8, 0x50001010, 0},  {8, 0x50000010, 1},  {9, 0x50001410, 0},  {9, 0x50000410, 1},
    {10, 0x50001610, 0}, {10, 0x50000610, 1}, {11, 0x50001210, 0}, {11, 0x50000210, 1},
    {12, 0x50001010, 0}, {12, 0x50000010, 1}, {13, 0x50001610, 0}, {13, 0x50000610, 1},
    {14, 0x50001410, 0}, {14, 0x50000410, 1}, {15, 0x50001811, 0}, {15, 0x50000811, 1},
    {17, 0x15000333, 0}, {33, 0x15001333, 0}, {19, 0x50001801, 0}, {19, 0x50000801, 1},
    {20, 0x50001810, 0}, {20, 0x50000810, 1}, {21, 0x50001800, 0}, {21, 0x50000800, 1},
    {22, 0x41000000, 0}, {23, 0x42000000, 0}, {24, 0x43000000, 0}, {25, 0x44000000, 0},
    {26, 0x61000000, 0}, {27, 0x62000000, 0}, {28, 0x63000000, 0}, {29, 0x64001000, 0},
    {29, 0x64000000, 1}, {30, 0x65000000, 0}, {32, 0x15000444, 0}, {31, 0x15001444, 0},
    {36, 0x37001777, 0}, {37, 0x37000777, 0}, {36, 0x37005777, 0}, {39, 0x50001a11, 0},
    {39, 0x50000a11, 1}, {40, 0x50001510, 0}, {40, 0x50000510, 1}, {41, 0x50001710, 0},
    {41, 0x50000710, 1}, {42, 0x50001830, 0}, {42, 0x50000830, 1}, {43, 0x50001803, 0},
    {43, 0x50000803, 1},
};
static_assert(sizeof(kColorPairs) / sizeof(kColorPairs[0]) == 57);

// How a bitmap of an allocatable new id lays out its planes.
enum class PlaneKind : uint8_t { kPacked, kPlanar, kSemiPlanar };

struct PlaneGeometry {
  uint32_t colorId;
  PlaneKind kind;
  uint8_t bitsPerPixel;       // packed ids: bits of a pixel; planar ids: 8
  uint8_t chromaWidthShift;   // planar: pitch[1] = W16 >> shift; semi-planar: 0 (pitch W16)
  uint8_t chromaHeightShift;  // rows of planes 1, 2 = H16 >> shift
  bool lumaRows16;            // plane 0 has H16 rows (else H)
  bool pitchIsW16;            // packed grey: default pitch W16 instead of padded row
};

inline constexpr PlaneGeometry kPlaneGeometries[] = {
    {0x15000454, PlaneKind::kPacked, 16, 0, 0, false, false},
    {0x15001454, PlaneKind::kPacked, 16, 0, 0, false, false},
    {0x16000555, PlaneKind::kPacked, 24, 0, 0, false, false},
    {0x16001555, PlaneKind::kPacked, 24, 0, 0, false, false},
    {0x16000777, PlaneKind::kPacked, 24, 0, 0, false, false},
    {0x16001777, PlaneKind::kPacked, 24, 0, 0, false, false},
    {0x17000777, PlaneKind::kPacked, 32, 0, 0, false, false},
    {0x17001777, PlaneKind::kPacked, 32, 0, 0, false, false},
    {0x37000777, PlaneKind::kPacked, 32, 0, 0, false, false},
    {0x37001777, PlaneKind::kPacked, 32, 0, 0, false, false},
    {0x37004777, PlaneKind::kPacked, 32, 0, 0, false, false},
    {0x37005777, PlaneKind::kPacked, 32, 0, 0, false, false},
    {0x44000000, PlaneKind::kPacked, 8, 0, 0, false, false},
    {0x50000010, PlaneKind::kPacked, 16, 0, 0, true, false},
    {0x50000610, PlaneKind::kPacked, 16, 0, 0, true, false},
    {0x50001010, PlaneKind::kPacked, 16, 0, 0, true, false},
    {0x50001610, PlaneKind::kPacked, 16, 0, 0, true, false},
    {0x64000000, PlaneKind::kPacked, 8, 0, 0, true, true},
    {0x64001000, PlaneKind::kPacked, 8, 0, 0, true, true},
    {0x50000811, PlaneKind::kPlanar, 8, 1, 1, true, false},
    {0x50001811, PlaneKind::kPlanar, 8, 1, 1, true, false},
    {0x50000a11, PlaneKind::kPlanar, 8, 1, 1, true, false},
    {0x50000810, PlaneKind::kPlanar, 8, 1, 0, true, false},
    {0x50001810, PlaneKind::kPlanar, 8, 1, 0, true, false},
    {0x50000830, PlaneKind::kPlanar, 8, 2, 0, true, false},
    {0x50001830, PlaneKind::kPlanar, 8, 2, 0, true, false},
    {0x50000800, PlaneKind::kPlanar, 8, 0, 0, true, false},
    {0x50001800, PlaneKind::kPlanar, 8, 0, 0, true, false},
    {0x50000801, PlaneKind::kPlanar, 8, 0, 1, true, false},
    {0x50001801, PlaneKind::kPlanar, 8, 0, 1, true, false},
    {0x50000803, PlaneKind::kPlanar, 8, 0, 2, true, false},
    {0x50001803, PlaneKind::kPlanar, 8, 0, 2, true, false},
    {0x70000002, PlaneKind::kSemiPlanar, 8, 0, 1, true, false},
    {0x70000003, PlaneKind::kSemiPlanar, 8, 0, 1, true, false},
    {0x70001002, PlaneKind::kSemiPlanar, 8, 0, 1, true, false},
    {0x70001003, PlaneKind::kSemiPlanar, 8, 0, 1, true, false},
};

// The geometry of an id that bitmaps can be allocated in, or nullptr.
constexpr const PlaneGeometry* FindPlaneGeometry(uint32_t colorId) {
  for (const PlaneGeometry& g : kPlaneGeometries) {
    if (g.colorId == colorId) return &g;
  }
  return nullptr;
}

// Semi-planar ids keep their chroma pairs in one plane.
constexpr bool IsSemiPlanar(uint32_t colorId) {
  return colorId == 0x70000002 || colorId == 0x70000003 || colorId == 0x70001002 ||
         colorId == 0x70001003;
}

}  // namespace portrix
