// The trainer aligns faces on the corpus's eye marks and links neither the eye locator nor
// the glasses detector; the tagger's driver, which it links with the feature code, finds
// these in their place: no eyes are located and no face counts as wearing glasses.
#include "portrix/eye_locator.h"
#include "portrix/glasses_detector.h"

extern "C" {

ENGINE_RESULT KVEL_InitialEngine(MMEM_HANDLE, ELEngine**) { return FD_ERR_UNSUPPORTED; }
ENGINE_RESULT KVEL_UnInitialEngine(MMEM_HANDLE, ELEngine*) { return FD_ERR_UNSUPPORTED; }
ENGINE_RESULT KVEL_EyeCenterLocation(MMEM_HANDLE, ELEngine*, FDOffscreen*, ELFaceList*, ELEyeList*,
                                     ELCallback, void*) {
  return FD_ERR_UNSUPPORTED;
}

ENGINE_RESULT KVGD_InitGlassDetectionEngine(MMEM_HANDLE, GDResult*, GDEngine**) {
  return FD_ERR_UNSUPPORTED;
}
ENGINE_RESULT KVGD_UninitialFaceEngine(MMEM_HANDLE, GDEngine**, GDResult*) { return FD_OK; }
ENGINE_RESULT KVGD_GlassDetection(MMEM_HANDLE, GDEngine*, FDOffscreen*, GDResult*,
                                  const ELEyeResult*) {
  return FD_ERR_UNSUPPORTED;
}

}  // extern "C"
