// The record behind the exported sparse cascade: the engine's own cascade and the images a
// caller bound it to.
#ifndef PORTRIX_ENGINES_GLASSES_EXPORTED_CASCADE_H
#define PORTRIX_ENGINES_GLASSES_EXPORTED_CASCADE_H

#include <cstdint>

#include "engines/base/sparse_cascade.h"
#include "portrix/glasses_detector.h"

inline constexpr int32_t kGlassesMaxScales = 16;

struct GDSparseCascade {
  portrix::SparseCascade* cascade;
  int32_t scaleCount;
  // Per scale, largest first, the squared side of the inset window at 1.2^k; nothing reads it.
  int64_t scaleAreas[kGlassesMaxScales];
  // Bound by KVGD_InitialSparseCascade.
  bool bound;
  ImageHeader sum;      // 16-bit integral of level 0
  ImageHeader squares;  // 32- or 64-bit integral of its squares
  ImageHeader levels[4];
};

#endif  // PORTRIX_ENGINES_GLASSES_EXPORTED_CASCADE_H
