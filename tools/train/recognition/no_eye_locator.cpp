// The trainer aligns faces on the corpus's eye marks and does not link the eye locator; the
// tagger's driver, which it links with the feature code, finds these in its place.
#include "portrix/eye_locator.h"

extern "C" {

ENGINE_RESULT KVEL_InitialEngine(MMEM_HANDLE, ELEngine**) { return FD_ERR_UNSUPPORTED; }
ENGINE_RESULT KVEL_UnInitialEngine(MMEM_HANDLE, ELEngine*) { return FD_ERR_UNSUPPORTED; }
ENGINE_RESULT KVEL_EyeCenterLocation(MMEM_HANDLE, ELEngine*, FDOffscreen*, ELFaceList*, ELEyeList*,
                                     ELCallback, void*) {
  return FD_ERR_UNSUPPORTED;
}

}  // extern "C"
