/*
 * Runs the detection engine over a working bitmap and hands back rectangles and orientations from
 * arrays inside the wrapper. Create reserves one arena, puts a memory manager over it and starts
 * the engine there; FaceDetect needs that engine, and Destroy takes the three down in reverse
 * order. The arrays are reused, so the next detection that finds faces overwrites what an earlier
 * one returned.
 */
#include "face/face_detect.h"

#include <algorithm>

#include "face/face_records.h"
#include "portrix/face_service.h"
#include "portrix/memory.h"

namespace portrix::face {

// The struct must arrive zero-filled, as CFrManager allocates it: the first failure exit calls
// Destroy before engine and arena_handle have been set here, and Destroy tests both.
MSTATUS CFaceDetect::Create(KMCM_MANAGER* component_manager) {
  memory = nullptr;
  components = component_manager;
  scale = kDetectScale;
  arena = static_cast<uint8_t*>(MMemAlloc(memory, kDetectArenaBytes));
  result = {};
  result.rects = static_cast<FDRect*>(AllocZeroed(kMaxFaces * sizeof(FDRect)));
  result.orients = static_cast<FACE_ORIENT*>(AllocZeroed(kMaxFaces * sizeof(FACE_ORIENT)));
  if (!arena || !result.rects || !result.orients) {
    Destroy();
    return MERR_NO_MEMORY;
  }
  arena_handle = MMemMgrCreate(arena, static_cast<MInt32>(kDetectArenaBytes));
  if (!arena_handle) {
    Destroy();
    return MERR_NO_MEMORY;
  }
  const ENGINE_RESULT code =
      KFD_InitialFaceEngine(arena_handle, &engine, kDetectPriority, scale, kMaxFaces);
  if (code != FD_OK) {
    // Clearing the handle keeps Destroy from uninitialising an engine that never started.
    engine = nullptr;
    Destroy();
    return code;
  }
  return MOK;
}

void CFaceDetect::Destroy() {
  if (engine) {
    KFD_UninitialFaceEngine(arena_handle, engine);
    engine = nullptr;
  }
  if (arena_handle) {
    MMemMgrDestroy(arena_handle);
    arena_handle = nullptr;
  }
  MMemFree(memory, result.orients);
  MMemFree(memory, result.rects);
  MMemFree(memory, arena);
  result = {};
  arena = nullptr;
}

MSTATUS CFaceDetect::FaceDetect(const MBITMAP* bitmap, MRECT** rects_out, int32_t* count,
                                int32_t** orients_out) {
  if (!bitmap || !bitmap->plane[0] || !rects_out || !count || !orients_out) {
    return MERR_INVALID_PARAM;
  }
  uint32_t format = 0;
  const MSTATUS colour = FR_GetColorSpace(bitmap, &format);
  if (colour != MOK) return colour;

  // The working bitmap's planes are allocated with pitches and rows rounded up to 16 and
  // zero-filled, so the rounded image lies inside them.
  image = {};
  result.count = 0;
  image.format = format;
  // Rounds up to a multiple of 16: 270 becomes 272, while 480 stays.
  image.width = (bitmap->width + 15) & ~15;
  image.height = (bitmap->height + 15) & ~15;
  for (int p = 0; p < 3; ++p) {
    image.plane[p] = bitmap->plane[p];
    image.pitch[p] = bitmap->pitch[p];
  }
  const ENGINE_RESULT code =
      KFD_StillImageFaceDetection(arena_handle, engine, &image, &result, nullptr, nullptr);
  // The arrays hold 40 entries, so the engine's count is bounded before it drives the copy.
  const int32_t found = std::clamp(result.count, 0, kMaxFaces);
  for (int32_t i = 0; i < found; ++i) {
    rects[i] = {result.rects[i].left, result.rects[i].top, result.rects[i].right,
                result.rects[i].bottom};
    orients[i] = result.orients[i];
  }
  // With no faces the two pointers are left as the caller set them; only the count is written.
  if (found > 0) {
    *rects_out = rects;
    *orients_out = orients;
  }
  *count = found;
  return code;
}

}  // namespace portrix::face
