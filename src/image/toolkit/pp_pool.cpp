// The pool of conversion engine handles kept per component manager, keyed by the exact
// formats and parameters they were created with.
#include <cstdint>

#include "portrix/bitmap.h"
#include "portrix/memory.h"
#include "portrix/toolkit.h"

namespace portrix {
namespace {

// Hands out conversion engine handles and takes them back, so that repeated requests with equal
// formats and parameters reuse a handle instead of creating one. The pool lives in the manager's
// global data, is set up on first use by InitHandlePool, and the wrapper functions work on its
// sub-pool 0. MdPPWrapperCreateEx tries a free slot with an equal key, then recycles a free slot,
// and finally gives the wrapper a handle of its own. MdPPWrapperCreate only reserves an emptied
// slot, reached through MdPPWrapperGetPPAddress. MdPPWrapperDestroy marks a pooled slot free but
// leaves its handle there for a later match.
constexpr uint32_t kPoolFull = 0x80007;
constexpr int32_t kSlots = 20;

struct PoolKey {
  MPP_FORMAT dst;
  MPP_FORMAT src;
  MPP_PARAM param;
};

struct SubPool;
using SubPoolFree = void (*)(SubPool*);

// handles[i], inUse[i] and keys[i] describe the same slot; next is where the search for a slot to
// recycle starts.
struct SubPool {
  MPP_HANDLE* handles[kSlots];
  uint32_t next;
  uint32_t inUse[kSlots];
  SubPoolFree freeFunction;
  PoolKey keys[kSlots];
};

// The teardown is kept beside the pool, in the manager's KMCM_GD_PP_POOL_FREE slot.
struct PP_HANDLE_POOL {
  SubPool pools[2];
};

// The palette given to every palette, YUV, grey and semi-planar source: entry 0 is white, all
// others black. One static table, so the key does not depend on where a block was allocated.
alignas(4) constexpr uint8_t kSourcePalette[1024] = {0xFF, 0xFF, 0xFF, 0x00};

}  // namespace
}  // namespace portrix

// slot is the address of a handle: the wrapper's own field after MdPPWrapperCreateEx, the pool's
// entry after MdPPWrapperCreate. poolIndex has meaning only while ownHandle is 0.
struct MDPP_WRAPPER {
  MPP_HANDLE** slot;
  MPP_HANDLE* handle;
  uint32_t ready;
  uint32_t poolIndex;
  KMCM_MANAGER* cm;
  uint32_t ownHandle;
};

namespace portrix {
namespace {

// Keys may stay behind, because the lookup skips a slot whose handle is null.
void FreeSubPool(SubPool* pool) {
  for (int32_t i = 0; i < kSlots; ++i) {
    MPPDestroy(pool->handles[i]);
    pool->handles[i] = nullptr;
  }
  pool->next = 0;
}

void FreePool(void* data) {
  auto* pool = static_cast<PP_HANDLE_POOL*>(data);
  if (!pool) return;
  for (SubPool& sub : pool->pools) {
    // Clearing the function makes a second teardown skip this sub-pool until InitHandlePool sets
    // it again.
    if (sub.freeFunction) {
      sub.freeFunction(&sub);
      sub.freeFunction = nullptr;
    }
  }
}

SubPool* InitHandlePool(KMCM_MANAGER* cm, SubPoolFree freeFunction, uint32_t index) {
  if (index > 1 || !cm) return nullptr;
  void* data = nullptr;
  if (KMCM_GetGlobalDataPtr(cm, KMCM_GD_PP_POOL, &data, sizeof(PP_HANDLE_POOL)) != 0 || !data) {
    PP_HANDLE_POOL fresh{};
    if (KMCM_SetGlobalData(cm, KMCM_GD_PP_POOL, &fresh, sizeof(fresh)) != 0) return nullptr;
    KMCM_POOL_FREE_FN teardown = FreePool;
    if (KMCM_SetGlobalData(cm, KMCM_GD_PP_POOL_FREE, &teardown, sizeof(teardown)) != 0) {
      return nullptr;
    }
    // The sub-pool returned must lie in the manager's storage, not in the local fresh, which ends
    // with this block.
    if (KMCM_GetGlobalDataPtr(cm, KMCM_GD_PP_POOL, &data, sizeof(PP_HANDLE_POOL)) != 0 || !data) {
      return nullptr;
    }
  }
  SubPool* sub = &static_cast<PP_HANDLE_POOL*>(data)->pools[index];
  // The first function registered stays; later callers do not replace it.
  if (!sub->freeFunction) sub->freeFunction = freeFunction;
  return sub;
}

// The comparison is bytewise, so a palette counts by its address and not by its contents.
bool SameKey(const PoolKey& k, const MPP_FORMAT* dst, const MPP_FORMAT* src,
             const MPP_PARAM* param) {
  return MMemCmp(&k.dst, dst, sizeof(*dst)) == 0 && MMemCmp(&k.src, src, sizeof(*src)) == 0 &&
         MMemCmp(&k.param, param, sizeof(*param)) == 0;
}

// The slot to recycle, left in next; 0x80007 when every slot is busy. A busy slot is never
// chosen, also when it holds no handle yet: a reserved slot waits for its caller's handle.
uint32_t GetPPHandleIndex(SubPool* pool) {
  if (!pool->inUse[pool->next]) return 0;
  for (uint32_t step = 1; step < kSlots; ++step) {
    // The search wraps round: with next at 18 and slots 18 and 19 busy, step 2 gives (18 + 2) % 20
    // = 0.
    const uint32_t i = (pool->next + step) % kSlots;
    if (!pool->inUse[i]) {
      pool->next = i;
      return 0;
    }
  }
  return kPoolFull;
}

void FreeWrapper(MDPP_WRAPPER* w) {
  // A pooled handle belongs to its slot and must outlive the wrapper.
  if (w->ownHandle) MPPDestroy(w->handle);
  MMemFree(nullptr, w);
}

uint32_t CreateHandle(const MPP_FORMAT* dst, const MPP_FORMAT* src, const MPP_PARAM* param,
                      MPP_HANDLE** out) {
  *out = nullptr;
  const int32_t r = MPPCreate(dst, src, param, out);
  if (r != 0) {
    MPPDestroy(*out);
    *out = nullptr;
    return static_cast<uint32_t>(r);
  }
  // Success without a handle is reported as error 1, so a result of 0 guarantees a non-null
  // handle.
  return *out ? 0 : 1;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

extern "C" {

uint32_t MdPPWrapperCreateEx(KMCM_MANAGER* cm, MDPP_WRAPPER** wrapper, MPP_FORMAT* dstFmt,
                             MPP_FORMAT* srcFmt, MPP_PARAM* param, MPP_HANDLE** handle) {
  if (wrapper) *wrapper = nullptr;
  if (!dstFmt || !srcFmt || !param || !wrapper || !handle) return 2;
  // These writes go into the caller's structures and come before the lookup, so differing caller
  // values here cannot keep two otherwise equal requests from sharing a handle.
  param->mode = 0;
  param->blockLevel = 1;
  auto* w = static_cast<MDPP_WRAPPER*>(MMemAlloc(nullptr, sizeof(MDPP_WRAPPER)));
  if (!w) return 4;
  *w = MDPP_WRAPPER{};
  if (srcFmt->colorId & 0x40000000u) srcFmt->palette = kSourcePalette;
  param->alpha = 255;
  // Only scaling between two 32-bit formats is forced to this setting; other pairs keep the
  // caller's resample value.
  if ((dstFmt->width != srcFmt->width || dstFmt->height != srcFmt->height) &&
      MdUtilsGetColorDepth(dstFmt->colorId) == 32 && MdUtilsGetColorDepth(srcFmt->colorId) == 32) {
    param->resample = 1;
  }
  w->slot = &w->handle;
  w->cm = cm;
  if (!cm) {
    FreeWrapper(w);
    return 2;
  }
  SubPool* pool = InitHandlePool(cm, FreeSubPool, 0);
  if (!pool) {
    FreeWrapper(w);
    return 4;
  }
  for (int32_t i = 0; i < kSlots; ++i) {
    if (!pool->inUse[i] && pool->handles[i] && SameKey(pool->keys[i], dstFmt, srcFmt, param)) {
      pool->inUse[i] = 1;
      w->handle = pool->handles[i];
      w->poolIndex = static_cast<uint32_t>(i);
      w->ready = 1;
      *wrapper = w;
      *handle = w->handle;
      return 0;
    }
  }
  if (GetPPHandleIndex(pool) == 0) {
    const uint32_t i = pool->next;
    MPPDestroy(pool->handles[i]);
    pool->handles[i] = nullptr;
    // Moving on even if creation fails makes recycling go round the slots, so a handle just made
    // is the last to be considered for replacement; after slot 19 comes 0.
    pool->next = (i + 1) % kSlots;
    if (uint32_t r = CreateHandle(dstFmt, srcFmt, param, &pool->handles[i])) {
      pool->keys[i] = PoolKey{};
      pool->inUse[i] = 0;
      FreeWrapper(w);
      return r;
    }
    // The key holds the formats and parameters as adjusted above, the same form in which a later
    // request is compared.
    pool->keys[i] = {*dstFmt, *srcFmt, *param};
    pool->inUse[i] = 1;
    w->handle = pool->handles[i];
    w->poolIndex = i;
    w->ready = 1;
    *wrapper = w;
    *handle = w->handle;
    return 0;
  }
  // Every pooled handle is busy: this wrapper gets a handle of its own.
  w->ownHandle = 1;
  if (uint32_t r = CreateHandle(dstFmt, srcFmt, param, &w->handle)) {
    FreeWrapper(w);
    return r;
  }
  w->ready = 1;
  *wrapper = w;
  *handle = w->handle;
  return 0;
}

uint32_t MdPPWrapperCreateEx_Plus(KMCM_MANAGER* cm, MDPP_WRAPPER** wrapper, MPP_FORMAT* dstFmt,
                                  MPP_FORMAT* srcFmt, MPP_PARAM* param, MPP_HANDLE** handle) {
  if (!dstFmt || !srcFmt || !param) return 2;
  // Colour ids are changed in these copies, so the caller's formats stay as they were; param is
  // still written through.
  MPP_FORMAT dst = *dstFmt, src = *srcFmt;
  uint32_t on = 0, bits = 0;
  if (cm && KMCM_GetGlobalData(cm, KMCM_GD_PP_YUV_BITS_ON, &on, 4) == 0 && on &&
      KMCM_GetGlobalData(cm, KMCM_GD_PP_YUV_BITS, &bits, 4) == 0) {
    MPP_FORMAT* const formats[] = {&dst, &src};
    for (MPP_FORMAT* f : formats) {
      const uint32_t family = MCOLOR_FAMILY(f->colorId);
      if (family == MCOLOR_FAMILY_YUV || family == MCOLOR_FAMILY_GREY) {
        // The manager's bits replace the standard bits of the id and leave the rest of it alone.
        f->colorId = (f->colorId & ~MCOLOR_YUV_STANDARD_MASK) | bits;
      }
    }
  }
  param->alpha = 255;
  return MdPPWrapperCreateEx(cm, wrapper, &dst, &src, param, handle);
}

uint32_t MdPPWrapperCreate(KMCM_MANAGER* cm, MDPP_WRAPPER** wrapper) {
  if (!wrapper) return 2;
  *wrapper = nullptr;
  auto* w = static_cast<MDPP_WRAPPER*>(MMemAlloc(nullptr, sizeof(MDPP_WRAPPER)));
  if (!w) return 4;
  *w = MDPP_WRAPPER{};
  SubPool* pool = InitHandlePool(cm, FreeSubPool, 0);
  // A full pool is an error here, with no fallback to a private handle as in MdPPWrapperCreateEx.
  if (!pool || GetPPHandleIndex(pool) != 0) {
    MMemFree(nullptr, w);
    return 4;
  }
  const uint32_t i = pool->next;
  MPPDestroy(pool->handles[i]);
  pool->handles[i] = nullptr;
  // The caller's handle may be for other formats, so the old key must not remain to match it once
  // the slot is free.
  pool->keys[i] = PoolKey{};
  pool->inUse[i] = 1;
  pool->next = (i + 1) % kSlots;
  w->slot = &pool->handles[i];
  w->poolIndex = i;
  w->cm = cm;
  w->ready = 1;
  *wrapper = w;
  return 0;
}

uint32_t MdPPWrapperGetPPAddress(MDPP_WRAPPER* wrapper, void** out) {
  if (!wrapper || !out || !wrapper->slot) return 2;
  *out = wrapper->slot;
  return 0;
}

void* MdInitHandlePool(KMCM_MANAGER* cm, void (*freeFunction)(void*), uint32_t index) {
  return InitHandlePool(cm, reinterpret_cast<SubPoolFree>(freeFunction), index);
}

// Returns a status, not an index: the chosen slot is left in the sub-pool's next, and a null
// sub-pool gives 2.
uint32_t GetPPHandleIndex(void* subPool) {
  return subPool ? portrix::GetPPHandleIndex(static_cast<SubPool*>(subPool)) : 2;
}

void* GetHandleFormType(void* pool, uint32_t index) {
  if (!pool || index > 1) return nullptr;
  return &static_cast<PP_HANDLE_POOL*>(pool)->pools[index];
}

void fnPPHandle_Free(void* subPool) {
  if (subPool) FreeSubPool(static_cast<SubPool*>(subPool));
}

void fnFreeDCodeHandle(void* pool) { FreePool(pool); }

uint32_t MdPPWrapperDestroy(MDPP_WRAPPER* wrapper) {
  if (!wrapper) return 0;
  // A wrapper with its own handle still has poolIndex 0, so without this test it would release
  // slot 0 under another user.
  if (!wrapper->ownHandle && wrapper->cm && wrapper->ready) {
    SubPool* pool = InitHandlePool(wrapper->cm, FreeSubPool, 0);
    if (pool) pool->inUse[wrapper->poolIndex] = 0;
  }
  FreeWrapper(wrapper);
  return 0;
}

}  // extern "C"
