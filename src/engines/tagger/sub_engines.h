// The eye locator and the glasses detector as the tagger drives them: a table of the calls,
// so that the driver can run over any pair of engines.
#ifndef PORTRIX_ENGINES_TAGGER_SUB_ENGINES_H
#define PORTRIX_ENGINES_TAGGER_SUB_ENGINES_H

#include <stdint.h>

#include "portrix/eye_locator.h"
#include "portrix/face_engine_types.h"
#include "portrix/face_tagger.h"
#include "portrix/glasses_detector.h"
#include "portrix/types.h"

namespace portrix::tagger {

struct EyeCentres {
  int32_t left_x, left_y, right_x, right_y;
};

// The calls the driver makes of its two helper engines.
struct SubEngineOps {
  ENGINE_RESULT (*init_eyes)(MMEM_HANDLE memory, ELEngine** out);
  ENGINE_RESULT (*release_eyes)(MMEM_HANDLE memory, ELEngine* engine);
  // Locates the eyes of face; found = 0 when there are none.
  ENGINE_RESULT(*locate_eyes)
  (MMEM_HANDLE memory, ELEngine* engine, FDOffscreen* img, const FTagFaceInput& face,
   int32_t* found, EyeCentres* eyes);
  ENGINE_RESULT (*init_glasses)(MMEM_HANDLE memory, GDResult* result, GDEngine** out);
  void (*release_glasses)(MMEM_HANDLE memory, GDEngine** engine, GDResult* result);
  ENGINE_RESULT(*detect_glasses)
  (MMEM_HANDLE memory, GDEngine* engine, FDOffscreen* img, GDResult* result,
   const EyeCentres& eyes);
};

// The library's own eye locator and glasses detector.
const SubEngineOps& LibrarySubEngines();

}  // namespace portrix::tagger

#endif  // PORTRIX_ENGINES_TAGGER_SUB_ENGINES_H
