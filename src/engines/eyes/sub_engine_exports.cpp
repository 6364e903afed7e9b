// The eye locator's sub-engines under their exported names; the handles are the
// sub-engines' own records.
#include "engines/eyes/eye_engine.h"
#include "engines/eyes/eye_image.h"

using namespace portrix::eyes;

namespace {

// Gives C callers the coarse and fine eye searches by casting opaque handles to the engines'
// records and forwarding the call. The wrappers add argument checks ahead of the forwarded call,
// and results come back unchanged. A handle has to come from the matching initial call and go to
// the matching uninitial call, because the casts check nothing.
CoarseEngine* Coarse(ELCoarseEngine* e) { return reinterpret_cast<CoarseEngine*>(e); }
FineEngine* Fine(ELFineEngine* e) { return reinterpret_cast<FineEngine*>(e); }

}  // namespace

extern "C" {

PORTRIX_API ENGINE_RESULT KVEL_InitialEngine_Coarse(MMEM_HANDLE memory, ELCoarseEngine** engine) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  return InitCoarse(memory, reinterpret_cast<CoarseEngine**>(engine));
}

PORTRIX_API ENGINE_RESULT KVEL_UninitialEngine_Coarse(MMEM_HANDLE memory, ELCoarseEngine* engine) {
  return ReleaseCoarse(memory, Coarse(engine));
}

PORTRIX_API ENGINE_RESULT KVEL_EyeCenterLocation_Coarse(MMEM_HANDLE memory, ELCoarseEngine* engine,
                                                        FDOffscreen* image, ELFaceList* faces,
                                                        ELEyeList* eyes) {
  if (image && (!image->plane[0] || image->pitch[0] < 1)) return FD_ERR_INVALID_PARAM;
  if (image && !CropReads(image->format)) return FD_ERR_UNSUPPORTED;
  return LocateCoarse(memory, Coarse(engine), image, faces, eyes);
}

// InitFine writes through the pointer without testing it, so null is turned away here. On failure
// the handle is not written.
PORTRIX_API ENGINE_RESULT KVEL_InitialEngine_Fine(MMEM_HANDLE memory, ELFineEngine** engine) {
  if (!engine) return FD_ERR_INVALID_PARAM;
  return InitFine(memory, reinterpret_cast<FineEngine**>(engine));
}

PORTRIX_API ENGINE_RESULT KVEL_UninitialEngine_Fine(MMEM_HANDLE memory, ELFineEngine* engine) {
  return ReleaseFine(memory, Fine(engine));
}

// A null image or face list passes these tests and is rejected by LocateFine. That function would
// accept several faces but reads only the first, so here the count must be exactly one.
PORTRIX_API ENGINE_RESULT KVEL_EyeCenterLocation_Fine(MMEM_HANDLE memory, ELFineEngine* engine,
                                                      FDOffscreen* image, ELFaceList* faces,
                                                      ELEyeList* eyes, ELCallback callback,
                                                      void* user_data) {
  if (image && (!image->plane[0] || image->pitch[0] < 1)) return FD_ERR_INVALID_PARAM;
  if (image && !CropReads(image->format)) return FD_ERR_UNSUPPORTED;
  if (faces && faces->count != 1) return FD_ERR_INVALID_PARAM;
  return LocateFine(memory, Fine(engine), image, faces, eyes, callback, user_data);
}

// Returns 1 or 0, with right and bottom edges counted as part of the rectangles.
PORTRIX_API int32_t EL16_3000_8_RELEASE_FR_isValidOverlapping(int32_t l1, int32_t t1, int32_t r1,
                                                              int32_t b1, int32_t l2, int32_t t2,
                                                              int32_t r2, int32_t b2) {
  return OverlapsEnough(l1, t1, r1, b1, l2, t2, r2, b2);
}

}  // extern "C"
