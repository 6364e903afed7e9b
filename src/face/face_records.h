// Small helpers that the face service's classes share.
#pragma once

#include <stdint.h>

#include "portrix/memory.h"

namespace portrix::face {

// A zero-filled heap block, or null.
inline void* AllocZeroed(uint32_t size) {
  void* block = MMemAlloc(nullptr, size);
  if (block) MMemSet(block, 0, size);
  return block;
}

inline bool IsAllZero(const uint8_t* bytes, int size) {
  for (int i = 0; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace portrix::face
