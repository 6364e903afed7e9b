// What the BMP, GIF and PNG components add to the component frame: their records are freed
// through the memory handle of the manager's global data, and their property calls share the
// first tests.
#pragma once

#include "image/codecs/codec_component.h"
#include "portrix/component_manager.h"

namespace portrix::codecs {

inline void FreeDecoderRecord(ComponentRecord* record) {
  MMEM_HANDLE memory = nullptr;
  KMCM_GetGlobalData(record->header.componentManager, MCODEC_GD_MEM_HANDLE, &memory, 4);
  MMemFree(memory, record);
}

// The tests every decoder's SetProp makes before looking at the id: 2 for a null object, value
// or a value below 4 bytes, 5 before a successful Init.
inline MSTATUS CheckSetProp(const ComponentRecord* record, const void* value, uint32_t size) {
  if (!record) return MERR_INVALID_PARAM;
  if (!record->header.core) return MERR_EXISTS_OR_NO_MORE;
  return value && size >= 4 ? MOK : MERR_INVALID_PARAM;
}

inline MSTATUS PutWord(void* value, uint32_t size, uint32_t word) {
  if (size != 4) return MERR_INVALID_PARAM;
  *static_cast<uint32_t*>(value) = word;
  return MOK;
}

inline MSTATUS PutSize(void* value, uint32_t size, int32_t width, int32_t height) {
  if (size != 8) return MERR_INVALID_PARAM;
  static_cast<int32_t*>(value)[0] = width;
  static_cast<int32_t*>(value)[1] = height;
  return MOK;
}

// Component-specific property ids of the decoders.
constexpr uint32_t kPropBmpType = 0x1201, kPropBmpMasks = 0x1202, kPropRowOrder = 0x1203,
                   kPropInfoHeader = 0x1204;
constexpr uint32_t kPropFrameIndex = 0x1301, kPropScreenInfo = 0x1302, kPropDuration = 0x1303,
                   kPropLoopCount = 0x1304, kPropFrameInfo = 0x1305, kPropFrameCount = 0x1306;
constexpr uint32_t kPropPasses = 0x1401, kPropPngAlpha = 0x1402;

}  // namespace portrix::codecs
