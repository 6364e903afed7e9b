// Creation and release of a detection engine with a given set of model tables; the exported
// operations use the compiled-in set.
#ifndef PORTRIX_ENGINES_DETECT_ENGINE_H
#define PORTRIX_ENGINES_DETECT_ENGINE_H

#include "engines/detect/detector_context.h"
#include "engines/detect/model_tables.h"

namespace portrix::detect {

struct ModelSet {
  ModelTable lut[kPoses];
  ModelTable sparse[kPoses];
};

ModelSet CompiledModels();

ENGINE_RESULT CreateEngine(MMEM_HANDLE memory, FDEngineHandle** out, int32_t orientPriority,
                           int32_t scale, int32_t maxFaces, const ModelSet& models);

}  // namespace portrix::detect

#endif  // PORTRIX_ENGINES_DETECT_ENGINE_H
