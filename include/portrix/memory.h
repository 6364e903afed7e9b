/* Memory handles, static arenas and byte operations.
 *
 * Handle 0 is the process heap. Any other handle is a static arena laid over one buffer
 * that its owner allocated and frees: blocks are handed out in 32-byte units, 16 bytes of
 * each unit's first block being its header, without further calls to the heap. Nothing
 * is cleared: callers clear what they need with MMemSet. */
#ifndef PORTRIX_MEMORY_H
#define PORTRIX_MEMORY_H

#include "portrix/types.h"

PORTRIX_BEGIN_DECLS

/* Header of an arena, at the arena's base: used mark and never-used tail in units, then the
 * first free block's index and units (units 0: the free list is empty). */
typedef struct MMEM_ARENA_HEADER {
  MUInt32 mark;
  MUInt32 tail;
  MUInt32 first_free_index;
  MUInt32 first_free_units;
} MMEM_ARENA_HEADER;

/* Header of every arena block, in its first unit: own index, units, and the link to the next
 * free block (both 0 for a block in use). The caller's pointer follows it. */
typedef struct MMEM_BLOCK_HEADER {
  MUInt32 index;
  MUInt32 units;
  MUInt32 next_free_index;
  MUInt32 next_free_units;
} MMEM_BLOCK_HEADER;

PORTRIX_ASSERT_SIZE(MMEM_ARENA_HEADER, 16);
PORTRIX_ASSERT_SIZE(MMEM_BLOCK_HEADER, 16);

/* Lays an arena over buffer (size bytes); 0 for a null buffer or one too small for a header
 * and one unit. The buffer stays the caller's and is not cleared. */
PORTRIX_API MMEM_HANDLE MMemMgrCreate(MUInt8* buffer, MInt32 size);
/* Does nothing: the owner frees the buffer. */
PORTRIX_API void MMemMgrDestroy(MMEM_HANDLE handle);
/* A block of at least size bytes; NULL for a null handle, size 0, a size above 0xFFFFFFD0 or
 * no room. The never-used tail is taken first, then the highest free block that fits. */
PORTRIX_API void* MMemAllocStatic(MMEM_HANDLE handle, MUInt32 size);
/* Returns a block to its arena, merging it with free neighbours; NULL accepted. */
PORTRIX_API void MMemFreeStatic(MMEM_HANDLE handle, void* block);
/* Resizes a block; NULL on failure (the old block then stays valid and unchanged). */
PORTRIX_API void* MMemReallocStatic(MMEM_HANDLE handle, void* block, MUInt32 size);

/* Front ends: the heap for handle 0, the arena otherwise. */
PORTRIX_API void* MMemAlloc(MMEM_HANDLE handle, MUInt32 size);
PORTRIX_API void MMemFree(MMEM_HANDLE handle, void* block);
/* A null block is allocated afresh, on the heap and in an arena alike. */
PORTRIX_API void* MMemRealloc(MMEM_HANDLE handle, void* block, MUInt32 size);

/* Large blocks always come from the heap, whatever the handle. */
PORTRIX_API void* MHugeMemAlloc(MMEM_HANDLE handle, MUInt32 size);
PORTRIX_API void* MHugeMemReAlloc(MMEM_HANDLE handle, void* block, MUInt32 size);
PORTRIX_API void MHugeMemFree(MMEM_HANDLE handle, void* block);
PORTRIX_API void* MHugeMemLock(MMEM_HANDLE handle, void* block);
PORTRIX_API void MHugeMemUnlock(MMEM_HANDLE handle, void* block);

/* Byte operations; each returns the destination (MMemCmp: memcmp's result). */
PORTRIX_API void* MMemSet(void* destination, MInt32 value, MUInt32 count);
PORTRIX_API void* MMemCpy(void* destination, const void* source, MUInt32 count);
PORTRIX_API void* MMemMove(void* destination, const void* source, MUInt32 count);
PORTRIX_API MInt32 MMemCmp(const void* a, const void* b, MUInt32 count);

PORTRIX_END_DECLS

#endif /* PORTRIX_MEMORY_H */
