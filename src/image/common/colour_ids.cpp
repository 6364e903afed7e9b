// Lookups between the two colour-id schemes and descriptions of ids.
#include "image/common/colour_ids.h"

#include "portrix/bitmap.h"

namespace portrix {
namespace {

// Translates colour ids between the old and new numbering by scanning kColorPairs, and reports an
// id's subsampling, bit depth and plane count. New ids are decoded from their bit fields, with a
// small table for planar YUV, while old ids are looked up in a table of ready descriptions.
// MdUtilsFormatOldColorID joins the two paths: it tries the old table, falls back to the new-id
// decoder and finally returns the translated id. The tables are constant and nothing is kept
// between calls.
struct Description {
  uint32_t hSub, vSub, bits, planes, interleave;
};

// Each output is optional: a null pointer skips that value, which lets the narrower entry points
// share this helper.
void Store(const Description& d, uint32_t* hSub, uint32_t* vSub, uint32_t* bits, uint32_t* planes,
           uint32_t* interleave) {
  if (hSub) *hSub = d.hSub;
  if (vSub) *vSub = d.vSub;
  if (bits) *bits = d.bits;
  if (planes) *planes = d.planes;
  if (interleave) *interleave = d.interleave;
}

// Planar YUV layouts (bits 0-11) and their subsampling.
struct PlanarLayout {
  uint32_t layout, hSub, vSub;
};
constexpr PlanarLayout kPlanarLayouts[] = {
    {0x800, 1, 1}, {0xA00, 1, 1}, {0x801, 1, 2}, {0xA01, 1, 2}, {0x803, 1, 4}, {0x810, 2, 1},
    {0xA10, 2, 1}, {0x811, 2, 2}, {0xA11, 2, 2}, {0x813, 2, 4}, {0x820, 3, 1}, {0x830, 4, 1},
};

// False for an id whose container or layout is unknown.
bool DescribeNewId(uint32_t id, Description* out) {
  switch (MCOLOR_FAMILY(id)) {
    case MCOLOR_FAMILY_RGB:
    case MCOLOR_FAMILY_RGBA: {
      // The container nibble gives the pixel size in whole bytes, less 3: 4 means 8 bits, 6 means
      // 24 and 7 means 32. Values outside 4 to 7 would yield no valid size here, so they are
      // rejected.
      const uint32_t container = (id >> 24) & 0xF;
      if (container < 4 || container > 7) return false;
      *out = {1, 1, 8 * (container - 3), 1, 1};
      return true;
    }
    case MCOLOR_FAMILY_YUV: {
      const uint32_t layout = MCOLOR_YUV_LAYOUT(id);
      // The mask ignores bits 9 and 10 but keeps bit 11, which sets the planar layouts apart:
      // 0x600 matches here, while 0x800 falls through to the table.
      if ((layout & 0x9FF) == 0x000) {  // 0x000, 0x200, 0x400, 0x600: packed 4:4:4
        *out = {1, 1, 24, 1, 1};
        return true;
      }
      if ((layout & 0x8FF) == 0x010) {  // 0x010 to 0x710: packed 4:2:2
        *out = {1, 1, 16, 1, 1};
        return true;
      }
      // Planar layouts need an exact match, so a value such as 0x802 is reported as unknown.
      for (const PlanarLayout& p : kPlanarLayouts) {
        if (p.layout == layout) {
          *out = {p.hSub, p.vSub, 8, 3, 1};
          return true;
        }
      }
      return false;
    }
    case MCOLOR_FAMILY_GREY:
      *out = {1, 1, 8, 1, 1};
      return true;
    // A family not named above still succeeds, with the description of 2 by 2 subsampled chroma;
    // only the RGB and YUV cases can fail.
    default:
      *out = {2, 2, 8, 3, 2};
      return true;
  }
}

struct OldDescription {
  uint32_t oldId;
  Description d;
};
// Searched by exact id, so row order matters only for duplicates. The last column does not reach
// callers, because the lookup passes a null interleave pointer to Store.
constexpr OldDescription kOldDescriptions[] = {
    {1, {1, 1, 24, 1, 0}},         {2, {1, 1, 24, 1, 0}},         {3, {1, 1, 24, 1, 0}},
    {4, {1, 1, 24, 1, 0}},         {5, {1, 1, 16, 1, 0}},         {6, {1, 1, 16, 1, 0}},
    {7, {1, 1, 16, 1, 0}},         {8, {1, 1, 16, 1, 0}},         {9, {1, 1, 16, 1, 0}},
    {10, {1, 1, 16, 1, 0}},        {11, {1, 1, 16, 1, 0}},        {12, {1, 1, 16, 1, 0}},
    {13, {1, 1, 16, 1, 0}},        {14, {1, 1, 16, 1, 0}},        {17, {1, 1, 16, 1, 0}},
    {30, {1, 1, 16, 1, 0}},        {31, {1, 1, 16, 1, 0}},        {32, {1, 1, 16, 1, 0}},
    {33, {1, 1, 16, 1, 0}},        {40, {1, 1, 16, 1, 0}},        {41, {1, 1, 16, 1, 0}},
    {34, {1, 1, 32, 1, 0}},        {35, {1, 1, 32, 1, 0}},        {36, {1, 1, 32, 1, 0}},
    {37, {1, 1, 32, 1, 0}},        {22, {1, 1, 1, 1, 0}},         {26, {1, 1, 1, 1, 0}},
    {23, {1, 1, 2, 1, 0}},         {27, {1, 1, 2, 1, 0}},         {24, {1, 1, 4, 1, 0}},
    {28, {1, 1, 4, 1, 0}},         {18, {1, 1, 8, 1, 0}},         {25, {1, 1, 8, 1, 0}},
    {29, {1, 1, 8, 1, 0}},         {15, {2, 2, 8, 3, 0}},         {39, {2, 2, 8, 3, 0}},
    {0x70000002, {2, 2, 8, 3, 0}}, {0x70000003, {2, 2, 8, 3, 0}}, {0x70001002, {2, 2, 8, 3, 0}},
    {0x70001003, {2, 2, 8, 3, 0}}, {19, {1, 2, 8, 3, 0}},         {20, {2, 1, 8, 3, 0}},
    {21, {1, 1, 8, 3, 0}},         {42, {4, 1, 8, 3, 0}},         {43, {1, 4, 8, 3, 0}},
    {0x50000813, {2, 4, 8, 3, 0}},
};

}  // namespace
}  // namespace portrix

using portrix::kColorPairs;

extern "C" {

// Alias rows are skipped, so old id 7 gives 0x50001210 and not 0x50000210. Old id 36 gives
// 0x37001777, the earlier of its two rows. An id without a row comes back unchanged, so the result
// alone does not show whether a translation took place.
uint32_t MdUtilsOldColorID2New(uint32_t oldId) {
  for (const MCOLOR_PAIR& pair : kColorPairs) {
    if (pair.oldId == oldId && pair.alias == 0) return pair.newId;
  }
  return oldId;
}

// Alias rows count here, so 0x50000210 and 0x50001210 both give 7. A round trip can change an id:
// old 11 becomes 0x50001210, which comes back as 7.
uint32_t MdUtilsNewColorID2Old(uint32_t newId) {
  for (const MCOLOR_PAIR& pair : kColorPairs) {
    if (pair.newId == newId) return pair.oldId;
  }
  return newId;
}

uint32_t MdUtilPixelFormatNew2Old(uint32_t newId) { return MdUtilsNewColorID2Old(newId); }

uint32_t MdUtilsFormatColorIDEx(uint32_t newId, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                                uint32_t* planes, uint32_t* interleave) {
  portrix::Description d{};
  // On failure the outputs keep what the caller had in them; MdUtilsFormatOldColorID relies on
  // this.
  if (!portrix::DescribeNewId(newId, &d)) return 3;
  portrix::Store(d, hSub, vSub, bits, planes, interleave);
  return 0;
}

uint32_t MdUtilsFormatColorID(uint32_t newId, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                              uint32_t* planes) {
  return MdUtilsFormatColorIDEx(newId, hSub, vSub, bits, planes, nullptr);
}

uint32_t MdUtilsFormatOldColorID(uint32_t oldId, uint32_t* hSub, uint32_t* vSub, uint32_t* bits,
                                 uint32_t* planes) {
  // Stored first as a fallback: these values stand when neither the old table nor the new-id
  // decoder knows the id.
  portrix::Store({1, 1, 8, 1, 0}, hSub, vSub, bits, planes, nullptr);
  bool known = false;
  for (const portrix::OldDescription& o : portrix::kOldDescriptions) {
    if (o.oldId == oldId) {
      portrix::Store(o.d, hSub, vSub, bits, planes, nullptr);
      known = true;
      break;
    }
  }
  if (!known) MdUtilsFormatColorIDEx(oldId, hSub, vSub, bits, planes, nullptr);
  // The return value is an id, not a status code.
  return MdUtilsOldColorID2New(oldId);
}

uint32_t MdUtilsGetColorDepth(uint32_t oldId) {
  switch (oldId) {
    case 1:
    case 2:
    case 3:
    case 4:
      return 24;
    case 5:
    case 6:
    case 17:
    case 31:
    case 32:
    case 33:
      return 16;
    case 22:
    case 26:
      return 1;
    case 23:
    case 27:
      return 2;
    case 24:
    case 28:
      return 4;
    case 25:
    case 29:
      return 8;
    case 30:
      return 16;
    case 34:
    case 35:
    case 36:
    case 37:
    case 0x37000777:
    case 0x37001777:
    case 0x37004777:
    case 0x37005777:
      return 32;
    // 0 means the id is not listed in this switch. Old id 7 gives 0 here, although
    // kOldDescriptions gives it 16 bits.
    default:
      return 0;
  }
}

}  // extern "C"
