/* The memory manager handle through which codec components and codec sessions allocate. It binds
 * the platform memory handle named for codecs in the component manager's global data. */
#ifndef PORTRIX_MEMORY_MANAGER_H
#define PORTRIX_MEMORY_MANAGER_H

#include <stdint.h>

#include "portrix/export.h"
#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

typedef struct MMGR_HANDLE {
  MMEM_HANDLE memContext; /* every allocation of the handle goes here */
  void* iramManager;      /* reserved for a fast-memory manager; always NULL */
} MMGR_HANDLE;

/* Allocates the record from memContext: 0, or 4 when out of memory. */
PORTRIX_API uint32_t MMgrInit(MMEM_HANDLE memContext, MMGR_HANDLE** out);
/* Frees the record from its own memory context; NULL is accepted. 0. */
PORTRIX_API uint32_t MMgrUninit(MMGR_HANDLE* handle);
/* NULL for a NULL handle or a size below 1. */
PORTRIX_API void* MMgrAlloc(MMGR_HANDLE* handle, int32_t size);
PORTRIX_API void* MMgrAllocFast(MMGR_HANDLE* handle, int32_t size);
/* Frees a block of the handle; NULL blocks are ignored. */
PORTRIX_API void MMgrFree(MMGR_HANDLE* handle, void* block);
/* *out = 0 first; 2 for a NULL handle, else the memory context and 0. */
PORTRIX_API uint32_t MMgrGetMemContext(MMGR_HANDLE* handle, uint32_t* out);
/* 2 for a NULL handle, else 0; the manager is not kept. */
PORTRIX_API uint32_t MMgrSetIramMgr(MMGR_HANDLE* handle, void* manager);
/* *out = 0 first; 2 for a NULL handle, else the reserved word (0) and 0. */
PORTRIX_API uint32_t MMgrGetIramMgr(MMGR_HANDLE* handle, uint32_t* out);

PORTRIX_END_DECLS

#endif /* PORTRIX_MEMORY_MANAGER_H */
