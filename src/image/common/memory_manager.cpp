// The codecs' memory manager handle: a memory handle and a reserved fast-memory word.
#include "portrix/memory_manager.h"

#include "portrix/memory.h"

extern "C" {

// Wraps a memory context in a small heap handle and passes that context to each allocation and
// release made through it. MMgrInit must come first and MMgrUninit last; the handle does not
// record its blocks, so they have to be freed before it goes.
uint32_t MMgrInit(MMEM_HANDLE memContext, MMGR_HANDLE** out) {
  if (!out) return 2;
  auto* h = static_cast<MMGR_HANDLE*>(MMemAlloc(memContext, sizeof(MMGR_HANDLE)));
  if (!h) return 4;
  h->memContext = memContext;
  h->iramManager = nullptr;
  *out = h;
  return 0;
}

uint32_t MMgrUninit(MMGR_HANDLE* handle) {
  if (handle) MMemFree(handle->memContext, handle);
  return 0;
}

void* MMgrAlloc(MMGR_HANDLE* handle, int32_t size) {
  // Tested before the cast to unsigned, which would turn a negative size into a huge request.
  if (!handle || size < 1) return nullptr;
  return MMemAlloc(handle->memContext, static_cast<MUInt32>(size));
}

void* MMgrAllocFast(MMGR_HANDLE* handle, int32_t size) { return MMgrAlloc(handle, size); }

void MMgrFree(MMGR_HANDLE* handle, void* block) {
  if (handle && block) MMemFree(handle->memContext, block);
}

uint32_t MMgrGetMemContext(MMGR_HANDLE* handle, uint32_t* out) {
  // Cleared before the handle is checked, so a null handle still leaves a defined 0.
  if (out) *out = 0;
  if (!handle || !out) return 2;
  *out = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle->memContext));
  return 0;
}

uint32_t MMgrSetIramMgr(MMGR_HANDLE* handle, void* manager) { return handle ? 0 : 2; }

uint32_t MMgrGetIramMgr(MMGR_HANDLE* handle, uint32_t* out) {
  if (out) *out = 0;
  return handle && out ? 0 : 2;
}

}  // extern "C"
