// The pixel conversion engine's orientation word for a quarter-turn rotation and a flip
// (bit 0 left-right, bit 1 up-down): mirror and flip first, then the turn.
#pragma once

#include <cstdint>

#include "portrix/mpp.h"

namespace portrix {

inline int32_t EngineOrientation(int32_t rotation, uint32_t flip) {
  int32_t o = 0;
  if (flip & 1) o = MPP_MIRROR;
  if (flip & 2) o += MPP_FLIP;
  if (rotation == 90) o ^= 3;
  if (rotation == 180) o ^= 6;
  if (rotation == 270) o ^= 5;
  return o;
}

}  // namespace portrix
