/*
 * Creates and frees the record behind a codec component and answers its version query. The record
 * carries its own copy of the operation table and its header points into that copy, so a record
 * must stay at the address where it was allocated.
 */
#include "image/codecs/codec_component.h"

#include "portrix/component_manager.h"
#include "portrix/kit.h"

namespace portrix::codecs {

MSTATUS CreateRecord(KMCM_MANAGER* manager, void** out, uint32_t size, const MCODEC_FUNCS& funcs,
                     bool withManager) {
  if (!manager || !out) return MERR_INVALID_PARAM;
  MMEM_HANDLE memory = nullptr;
  KMCM_GetGlobalData(manager, MCODEC_GD_MEM_HANDLE, &memory, 4);
  auto* record = static_cast<ComponentRecord*>(MMemAlloc(memory, size));
  if (!record) return MERR_NO_MEMORY;
  MMemSet(record, 0, size);
  record->funcs = funcs;
  record->header.funcs = &record->funcs;
  record->header.componentManager = manager;
  if (withManager) {
    uint32_t fastMemory = 0;
    KMCM_GetGlobalData(manager, MCODEC_GD_IRAM_FLAG, &fastMemory, 4);
    if (MMgrInit(memory, &record->manager) != 0 || !record->manager) {
      // *out is still unwritten here, so on failure the caller's pointer keeps its old value.
      MMemFree(memory, record);
      return MERR_NO_MEMORY;
    }
    if (fastMemory) MMgrSetIramMgr(record->manager, nullptr);
  }
  *out = record;
  return MOK;
}

void FreeRecord(ComponentRecord* record) {
  uint32_t memory = 0;
  // The handle is read out of the manager before MMgrUninit ends it, and the record goes last
  // because it holds the manager pointer.
  MMgrGetMemContext(record->manager, &memory);
  MMgrUninit(record->manager);
  MMemFree(reinterpret_cast<MMEM_HANDLE>(static_cast<uintptr_t>(memory)), record);
}

MSTATUS GetVersionInfo(void*, uint32_t* major, uint32_t* minor, uint32_t* build, char* text,
                       uint32_t capacity) {
  if (major) *major = kVersionMajor;
  if (minor) *minor = kVersionMinor;
  if (build) *build = kVersionBuild;
  if (text)
    KDK_FormatVersionInfo(kVersionMajor, kVersionMinor, kVersionBuild, kVersionLabel, text,
                          capacity);
  return MOK;
}

}  // namespace portrix::codecs
