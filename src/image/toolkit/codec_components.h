// Codec components as the toolkit sees them: the operation table at each object's first word,
// and the trial that creates candidate components until one accepts the data.
#pragma once

#include <cstdint>

#include "portrix/codec.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"

namespace portrix {

inline constexpr uint32_t kNoCodec = 0x80000;
inline constexpr int32_t kMaxCandidates = 10;
inline constexpr uint32_t kFileDecoderId = 0x81001fff;

inline const MCODEC_FUNCS* FuncsOf(void* object) {
  return *static_cast<const MCODEC_FUNCS* const*>(object);
}
inline uint32_t ComponentGetProp(void* object, uint32_t id, void* value, uint32_t size) {
  return FuncsOf(object)->GetProp(object, id, value, size);
}
inline uint32_t ComponentSetProp(void* object, uint32_t id, void* value, uint32_t size) {
  return FuncsOf(object)->SetProp(object, id, value, size);
}
inline void ComponentDestroy(void* object) {
  if (object) FuncsOf(object)->Destroy(object);
}

// How the candidates of one creation are initialised.
struct CandidateTrial {
  void* source = nullptr;  // handed to Init
  MSTREAM_HANDLE stream = nullptr;
  const char* fileName = nullptr;
  uint32_t fileType = 0;
  uint32_t creationParam = 0;
  const uint32_t* excluded = nullptr;
  int32_t excludedCount = 0;
  bool rewindStream = false;  // seek the stream to its start before every Init
};

// Creates the candidates in list order until one accepts; at most one object exists at a time.
// 0 with the object and its id; a creation failure at once; else the last refusal (2 when every
// id was excluded).
uint32_t TryCandidates(KMCM_MANAGER* cm, const uint32_t* ids, const CandidateTrial& trial,
                       void** accepted, uint32_t* acceptedId);

}  // namespace portrix
