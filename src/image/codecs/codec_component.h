// What every codec component shares: creation from the component manager's memory handle,
// the version answer, and the memory manager that the JPEG components and the bitmap source
// keep for their own release.
#pragma once

#include <cstdint>

#include "portrix/codec.h"
#include "portrix/memory.h"
#include "portrix/memory_manager.h"

namespace portrix::codecs {

constexpr uint32_t kVersionMajor = 2, kVersionMinor = 0, kVersionBuild = 2;
constexpr char kVersionLabel[] = "01252007";

// Every component record starts like this; its own fields follow.
struct ComponentRecord {
  MDECODER header;
  MMGR_HANDLE* manager;  // null for components that free through the manager's global data
  MCODEC_FUNCS funcs;    // the table the header points to
};

// Allocates and zeroes a record of `size` bytes from the memory handle of the manager's
// global data, fills its table and, with `withManager`, its memory manager. 2 for a null
// argument, 4 when out of memory (nothing is left allocated).
MSTATUS CreateRecord(KMCM_MANAGER* manager, void** out, uint32_t size, const MCODEC_FUNCS& funcs,
                     bool withManager);
// Frees a record made with a memory manager, and the manager.
void FreeRecord(ComponentRecord* record);

MSTATUS GetVersionInfo(void* object, uint32_t* major, uint32_t* minor, uint32_t* build, char* text,
                       uint32_t capacity);

// The operation table of a component: its own calls around the shared version call.
struct ComponentCalls {
  MSTATUS (*init)(void* object, void* source);
  MSTATUS (*destroy)(void* object);
  MSTATUS (*getTypeId)(void* object, uint32_t* typeId);
  MSTATUS (*getProp)(void* object, uint32_t propId, void* value, uint32_t valueSize);
  MSTATUS (*setProp)(void* object, uint32_t propId, void* value, uint32_t valueSize);
};

inline MCODEC_FUNCS DecoderFuncs(const ComponentCalls& calls, MCODEC_DEC_SCANLINES scanlines) {
  MCODEC_FUNCS funcs{};
  funcs.Init = calls.init;
  funcs.Destroy = calls.destroy;
  funcs.GetTypeID = calls.getTypeId;
  funcs.GetVersionInfo = GetVersionInfo;
  funcs.GetProp = calls.getProp;
  funcs.SetProp = calls.setProp;
  funcs.DecScanlines = scanlines;
  return funcs;
}

inline MCODEC_FUNCS EncoderFuncs(const ComponentCalls& calls, MCODEC_ENC_SCANLINES scanlines) {
  MCODEC_FUNCS funcs = DecoderFuncs(calls, nullptr);
  funcs.EncScanlines = scanlines;
  return funcs;
}

}  // namespace portrix::codecs
