// Binding of the driver to the library's eye locator and glasses detector.
#include "engines/tagger/sub_engines.h"

namespace portrix::tagger {
namespace {

ENGINE_RESULT InitEyes(MMEM_HANDLE memory, ELEngine** out) {
  return KVEL_InitialEngine(memory, out);
}

ENGINE_RESULT ReleaseEyes(MMEM_HANDLE memory, ELEngine* engine) {
  return KVEL_UnInitialEngine(memory, engine);
}

// Wraps the one face as a list of length 1, so only entry 0 of the answer is read. An engine
// failure leaves found and eyes untouched, while a face without eyes returns FD_OK with found = 0.
ENGINE_RESULT LocateEyes(MMEM_HANDLE memory, ELEngine* engine, FDOffscreen* img,
                         const FTagFaceInput& face, int32_t* found, EyeCentres* eyes) {
  int32_t rect[4] = {face.left, face.top, face.right, face.bottom};
  int32_t orientation = face.orientation;
  ELFaceList faces{rect, &orientation, 1};
  ELEyeList list{};
  const ENGINE_RESULT result =
      KVEL_EyeCenterLocation(memory, engine, img, &faces, &list, nullptr, nullptr);
  if (result != FD_OK) return result;
  *found = list.flags && list.results ? list.flags[0] : 0;
  // Each eye comes as x, y, width and height and is reduced to its centre with integer halving: x
  // = 40 and width = 21 give 50.
  if (*found) {
    const ELEyeResult& r = list.results[0];
    *eyes = {r.first[0] + r.first[2] / 2, r.first[1] + r.first[3] / 2,
             r.second[0] + r.second[2] / 2, r.second[1] + r.second[3] / 2};
  }
  return FD_OK;
}

ENGINE_RESULT InitGlasses(MMEM_HANDLE memory, GDResult* result, GDEngine** out) {
  return KVGD_InitGlassDetectionEngine(memory, result, out);
}

void ReleaseGlasses(MMEM_HANDLE memory, GDEngine** engine, GDResult* result) {
  KVGD_UninitialFaceEngine(memory, engine, result);
}

ENGINE_RESULT DetectGlasses(MMEM_HANDLE memory, GDEngine* engine, FDOffscreen* img,
                            GDResult* result, const EyeCentres& eyes) {
  // The reverse of LocateEyes: a 1 x 1 box halves to 0, so its corner is the centre itself.
  const ELEyeResult centres{
      {eyes.left_x, eyes.left_y, 1, 1}, {eyes.right_x, eyes.right_y, 1, 1}, 2};
  return KVGD_GlassDetection(memory, engine, img, result, &centres);
}

// Entries follow the member order of SubEngineOps. All six signatures differ, so a swapped pair
// does not compile.
constexpr SubEngineOps kLibraryEngines = {InitEyes,    ReleaseEyes,    LocateEyes,
                                          InitGlasses, ReleaseGlasses, DetectGlasses};

}  // namespace

// The table has static lifetime, so an engine may keep its address.
const SubEngineOps& LibrarySubEngines() { return kLibraryEngines; }

}  // namespace portrix::tagger
