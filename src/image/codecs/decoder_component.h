// What the BMP, GIF and PNG components add to the component frame: a record that starts alike,
// freed through the memory handle of the manager's global data, and the property answers and
// first tests that every decoder makes the same way. Each component handles its own ids and
// hands the rest to GetCommonProp and SetCommonProp.
#pragma once

#include "image/codecs/codec_component.h"
#include "portrix/component_manager.h"
#include "portrix/stream.h"

namespace portrix::codecs {

// The fields every decoder component record starts with.
struct DecoderRecord {
  ComponentRecord base;
  MSTREAM_HANDLE stream;
  int32_t width, height;              // the image (GIF: the logical screen)
  int32_t outputWidth, outputHeight;  // as chosen through property 0x1007
};

// The calls of a decoder core that the shared answers need.
template <typename Core>
struct CoreCalls {
  MSTATUS (*uninit)(Core* core);
  MSTATUS (*copyPalette)(Core* core, uint8_t* buffer, uint32_t capacity, uint32_t* size);
  MSTATUS (*setDimension)(Core* core, int32_t* width, int32_t* height);
};

template <typename Core>
Core* CoreOf(const DecoderRecord* record) {
  return static_cast<Core*>(record->base.header.core);
}

// Takes a core made by a successful Init; the output starts at the image size.
inline void AttachCore(DecoderRecord* record, void* core, MSTREAM_HANDLE stream) {
  record->base.header.core = core;
  record->stream = stream;
  record->outputWidth = record->width;
  record->outputHeight = record->height;
}

template <typename Core>
MSTATUS DestroyDecoder(DecoderRecord* record, const CoreCalls<Core>& calls) {
  if (!record) return MERR_INVALID_PARAM;
  Core* core = CoreOf<Core>(record);
  const MSTATUS r = core ? calls.uninit(core) : MOK;
  MMEM_HANDLE memory = nullptr;
  KMCM_GetGlobalData(record->base.header.componentManager, MCODEC_GD_MEM_HANDLE, &memory, 4);
  MMemFree(memory, record);
  return r;
}

template <uint32_t kTypeId>
MSTATUS GetTypeId(void*, uint32_t* id) {
  if (!id) return MERR_INVALID_PARAM;
  *id = kTypeId;
  return MOK;
}

// The tests every decoder's GetProp makes before looking at the id: 2 for a null object or
// value, 5 before a successful Init.
inline MSTATUS CheckGetProp(const DecoderRecord* record, const void* value) {
  if (!record || !value) return MERR_INVALID_PARAM;
  return record->base.header.core ? MOK : MERR_EXISTS_OR_NO_MORE;
}

// The tests every decoder's SetProp makes before looking at the id: 2 for a null object, value
// or a value below 4 bytes, 5 before a successful Init.
inline MSTATUS CheckSetProp(const DecoderRecord* record, const void* value, uint32_t size) {
  if (!record) return MERR_INVALID_PARAM;
  if (!record->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  return value && size >= 4 ? MOK : MERR_INVALID_PARAM;
}

// The tests of every decoder's scanline call: 5 before a successful Init, 2 for a null plane
// table, first plane, pitch table or row variable.
inline MSTATUS CheckScanlines(const DecoderRecord* record, uint8_t* const* planes,
                              const int32_t* pitches, const uint32_t* first,
                              const uint32_t* count) {
  if (!record || !record->base.header.core) return MERR_EXISTS_OR_NO_MORE;
  return planes && planes[0] && pitches && first && count ? MOK : MERR_INVALID_PARAM;
}

inline MSTATUS PutWord(void* value, uint32_t size, uint32_t word) {
  if (size != 4) return MERR_INVALID_PARAM;
  *static_cast<uint32_t*>(value) = word;
  return MOK;
}

// For the answers that take any value of at least one word.
inline MSTATUS PutFirstWord(void* value, uint32_t size, uint32_t word) {
  return PutWord(value, size < 4 ? size : 4, word);
}

inline MSTATUS PutSize(void* value, uint32_t size, int32_t width, int32_t height) {
  if (size != 8) return MERR_INVALID_PARAM;
  static_cast<int32_t*>(value)[0] = width;
  static_cast<int32_t*>(value)[1] = height;
  return MOK;
}

// The answers that every decoder gives alike: image and output size, palette size and
// entries, and 3 for progress and regions. 2 for any other id.
template <typename Core>
MSTATUS GetCommonProp(const DecoderRecord* record, const CoreCalls<Core>& calls, uint32_t id,
                      void* value, uint32_t size) {
  Core* core = CoreOf<Core>(record);
  switch (id) {
    case MCODEC_PROP_IMAGE_SIZE:
      return PutSize(value, size, record->width, record->height);
    case MCODEC_PROP_OUTPUT_SIZE:
      return PutSize(value, size, record->outputWidth, record->outputHeight);
    case MCODEC_PROP_PALETTE_SIZE: {
      uint32_t bytes = 0;
      calls.copyPalette(core, nullptr, 0, &bytes);
      return PutFirstWord(value, size, bytes);
    }
    case MCODEC_PROP_PALETTE: {
      uint32_t bytes = 0;
      return calls.copyPalette(core, static_cast<uint8_t*>(value), size, &bytes);
    }
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_REGION:
      return MERR_UNSUPPORTED;
    default:
      return MERR_INVALID_PARAM;
  }
}

// The settings that every decoder takes alike: the output size through the core, written back
// into the value; 3 for the ids that are only answered. 2 for any other id.
template <typename Core>
MSTATUS SetCommonProp(DecoderRecord* record, const CoreCalls<Core>& calls, uint32_t id, void* value,
                      uint32_t size) {
  switch (id) {
    case MCODEC_PROP_OUTPUT_SIZE: {
      if (size != 8) return MERR_INVALID_PARAM;
      auto* words = static_cast<int32_t*>(value);
      if (MSTATUS r = calls.setDimension(CoreOf<Core>(record), &words[0], &words[1])) return r;
      record->outputWidth = words[0];
      record->outputHeight = words[1];
      return MOK;
    }
    case MCODEC_PROP_ACCESS_CLASS:
    case MCODEC_PROP_IMAGE_SIZE:
    case MCODEC_PROP_PROGRESS:
    case MCODEC_PROP_BITS_PER_PIXEL:
    case MCODEC_PROP_REGION:
    case MCODEC_PROP_COLOR_ID:
      return MERR_UNSUPPORTED;
    default:
      return MERR_INVALID_PARAM;
  }
}

// Component-specific property ids of the decoders.
constexpr uint32_t kPropBmpType = 0x1201, kPropBmpMasks = 0x1202, kPropRowOrder = 0x1203,
                   kPropInfoHeader = 0x1204;
constexpr uint32_t kPropFrameIndex = 0x1301, kPropScreenInfo = 0x1302, kPropDuration = 0x1303,
                   kPropLoopCount = 0x1304, kPropFrameInfo = 0x1305, kPropFrameCount = 0x1306;
constexpr uint32_t kPropPasses = 0x1401, kPropPngAlpha = 0x1402;

}  // namespace portrix::codecs
