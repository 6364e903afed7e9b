// The face service's detector: one detection engine inside its own static arena.
#pragma once

#include <stdint.h>

#include "portrix/bitmap.h"
#include "portrix/component_manager.h"
#include "portrix/face_detect.h"
#include "portrix/types.h"

namespace portrix::face {

constexpr int kMaxFaces = 40;
constexpr uint32_t kDetectArenaBytes = 16728640;
// Orientation priority 8 searches rotations 1 to 4 until a face is found, then only that one;
// scale 24 gives the engine a working side of 480 pixels.
constexpr int32_t kDetectPriority = 8;
constexpr int32_t kDetectScale = 24;

struct CFaceDetect {
  MMEM_HANDLE memory;  // 0: the wrapper's own blocks come from the heap
  KMCM_MANAGER* components;
  uint8_t* arena;
  MMEM_HANDLE arena_handle;  // every allocation of the engine goes here
  FDEngineHandle* engine;
  int32_t scale;
  MRECT rects[kMaxFaces];
  int32_t orients[kMaxFaces];
  FDFaceResult result;  // its two arrays are heap blocks of the wrapper
  FDOffscreen image;

  // 0; 4 when memory runs out; the engine's code. Releases what it made on failure.
  MSTATUS Create(KMCM_MANAGER* component_manager);
  void Destroy();
  // Detects faces in a planar YUV 4:2:0 bitmap. On success rects and orients point at the
  // wrapper's arrays and count is at most 40. 2 for a missing argument or another colour id.
  MSTATUS FaceDetect(const MBITMAP* bitmap, MRECT** rects_out, int32_t* count,
                     int32_t** orients_out);
};

}  // namespace portrix::face
