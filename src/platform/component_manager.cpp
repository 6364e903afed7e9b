// The component manager: a registry of component records kept in ascending id order, and
// global data slots. Plug-in managers do not exist in this library, so an id that is not
// registered is never found.
#include <cstring>

#include "portrix/component_manager.h"
#include "portrix/memory.h"

namespace portrix {
namespace {

// Keeps, per manager, a table of component factories sorted by id and a table of byte blocks
// looked up by id. The KMCM_CMgr functions do the work and trust their arguments; the KMCM_
// functions below them check for null and then forward. Creating a component looks its id up and
// calls the stored factory, and an unknown id is tried through the plug-in manager, which is
// itself made by a registered factory. Both tables are reached by index, and an insertion or
// removal shifts later entries, so an index or entry pointer must not be kept across one. Nothing
// here takes a lock.
constexpr MUInt32 kPluginPriority = 3;

// upper_bound is the last valid index, so an empty array holds -1 and counts 0.
MInt32 Count(const KDK_DARRAY* array) { return array->upper_bound + 1; }

KMCM_COMPONENT_RECORD* Record(KMCM_MANAGER* manager, MInt32 index) {
  return reinterpret_cast<KMCM_COMPONENT_RECORD*>(manager->components->buffer) + index;
}

KMCM_GLOBAL_SLOT* Slot(KMCM_MANAGER* manager, MInt32 index) {
  return reinterpret_cast<KMCM_GLOBAL_SLOT*>(manager->globals->buffer) + index;
}

// The plug-in object begins with a pointer to its function table, which is read through the
// object's address.
const KMCM_PLUGIN_FUNCS* PluginFuncs(void* plugin) {
  return *static_cast<const KMCM_PLUGIN_FUNCS* const*>(plugin);
}

// Makes the plug-in manager on first need; false when there is none.
bool EnsurePlugin(KMCM_MANAGER* manager) {
  // The pointer is set only after creation and Init, so a failed attempt leaves it null and the
  // next unknown id tries again.
  if (manager->plugin_manager != nullptr) return true;
  const MInt32 at = KMCM_CMgrLocateComponent(manager, KMCM_ID_PLUGIN_MGR);
  if (at < 0) return false;
  void* plugin = nullptr;
  if (Record(manager, at)->create(manager, &plugin) != MOK || plugin == nullptr) return false;
  // The path stays null when none has been stored, and Init is then called with null. It is read
  // only here, so a path set after the plug-in manager exists does not reach it.
  void* path = nullptr;
  const MInt32 slot = KMCM_CMgrLocateGlobalData(manager, KMCM_GD_DYN_REG_PATH);
  if (slot >= 0) path = Slot(manager, slot)->data;
  PluginFuncs(plugin)->Init(plugin, static_cast<const MChar*>(path));
  manager->plugin_manager = plugin;
  return true;
}

}  // namespace
}  // namespace portrix

using namespace portrix;

// Always refuses, so while this factory is the one registered, EnsurePlugin returns false and
// unknown ids end in MERR_FAILED.
MSTATUS MPlugInMgr_Create(KMCM_MANAGER* manager, void** object) {
  if (manager == nullptr || object == nullptr) return MERR_INVALID_PARAM;
  *object = nullptr;
  return MERR_UNSUPPORTED;
}

// Builds the manager in steps and undoes them all if one fails, so the caller gets a complete
// manager or null. The given memory handle is kept and used for everything the manager allocates
// later.
KMCM_MANAGER* KMCM_CMgrCreate(MMEM_HANDLE memory) {
  auto* manager = static_cast<KMCM_MANAGER*>(MMemAlloc(memory, sizeof(KMCM_MANAGER)));
  if (manager == nullptr) return nullptr;
  // Zeroing must come before the arrays are made: the cleanup below tells by null which of them
  // exist.
  MMemSet(manager, 0, sizeof(KMCM_MANAGER));
  manager->memory = memory;
  // The order matters, since registering needs the component array. The plug-in manager's own
  // record is the first one and takes sequence number 0.
  if (KDK_DArrayCreate(sizeof(KMCM_COMPONENT_RECORD), memory, &manager->components) != MOK ||
      KDK_DArrayCreate(sizeof(KMCM_GLOBAL_SLOT), memory, &manager->globals) != MOK ||
      KMCM_CMgrRegisterEx(manager, KMCM_ID_PLUGIN_MGR, KMCM_CATEGORY_PLUGIN_MGR,
                          KMCM_SUBTYPE_PLUGIN_MGR, kPluginPriority, MPlugInMgr_Create) != MOK) {
    // A manager without its plug-in record would not be what callers expect: give none.
    if (manager->globals != nullptr) KDK_DArrayDestroy(manager->globals);
    if (manager->components != nullptr) KDK_DArrayDestroy(manager->components);
    MMemFree(memory, manager);
    return nullptr;
  }
  return manager;
}

// Tears down in dependency order: the pool first, then the global data, the arrays, the plug-in
// manager and the manager's own memory. The plug-in manager's Destroy runs after both arrays are
// gone, so it must not look anything up in this manager.
MSTATUS KMCM_CMgrDestroy(KMCM_MANAGER* manager) {
  const MInt32 pool = KMCM_CMgrLocateGlobalData(manager, KMCM_GD_PP_POOL);
  const MInt32 pool_free = KMCM_CMgrLocateGlobalData(manager, KMCM_GD_PP_POOL_FREE);
  // The teardown needs both slots, and the second must be large enough to hold a function pointer.
  // This has to happen before the slots are freed, because the function pointer and the block
  // passed to it are both stored there.
  if (pool >= 0 && pool_free >= 0 && Slot(manager, pool)->data != nullptr &&
      Slot(manager, pool_free)->size >= static_cast<MInt32>(sizeof(KMCM_POOL_FREE_FN))) {
    KMCM_POOL_FREE_FN teardown = nullptr;
    // The slot holds the pointer as plain bytes, so it is copied out and not called through the
    // block.
    std::memcpy(&teardown, Slot(manager, pool_free)->data, sizeof(teardown));
    if (teardown != nullptr) teardown(Slot(manager, pool)->data);
  }
  KMCM_CMgrFreeAllGlobalData(manager);
  KDK_DArrayDestroy(manager->components);
  KDK_DArrayDestroy(manager->globals);
  if (manager->plugin_manager != nullptr) {
    PluginFuncs(manager->plugin_manager)->Destroy(manager->plugin_manager);
  }
  MMemFree(manager->memory, manager);
  return MOK;
}

// Returns the first position whose id is not below the one sought, which is also where a new
// record belongs. With ids 10, 20, 30, looking for 25 gives 2 and not found; 40 gives 3, one past
// the end. The scan is only right while the array stays sorted.
MInt32 KMCM_CMgrLocateComponentIDPos(KMCM_MANAGER* manager, MUInt32 id, MBool* found) {
  const MInt32 count = Count(manager->components);
  MInt32 at = 0;
  while (at < count && Record(manager, at)->id < id) ++at;
  if (found != nullptr) *found = at < count && Record(manager, at)->id == id;
  return at;
}

MInt32 KMCM_CMgrLocateComponent(KMCM_MANAGER* manager, MUInt32 id) {
  MBool found = 0;
  const MInt32 at = KMCM_CMgrLocateComponentIDPos(manager, id, &found);
  return found ? at : -1;
}

// Inserts at the position found by the search, which keeps the ids sorted and unique. An id
// already present is refused and its record is left unchanged.
MSTATUS KMCM_CMgrRegisterEx(KMCM_MANAGER* manager, MUInt32 id, MUInt32 category, MUInt32 sub_type,
                            MUInt32 priority, KMCM_CREATE_FN create) {
  MBool found = 0;
  const MInt32 at = KMCM_CMgrLocateComponentIDPos(manager, id, &found);
  if (found) return MERR_EXISTS_OR_NO_MORE;
  const KMCM_COMPONENT_RECORD record = {id,       create,   manager->next_sequence,
                                        category, sub_type, priority};
  // The number is used up even if the insertion below fails, so sequence numbers can have gaps but
  // do not repeat until the counter wraps.
  ++manager->next_sequence;
  if (at == Count(manager->components)) return KDK_DArrayAdd(manager->components, &record, nullptr);
  return KDK_DArrayInsertAt(manager->components, at, &record);
}

// Removes only the record; objects its factory has already made are not touched. An unknown id
// gives the same code as a duplicate registration.
MSTATUS KMCM_CMgrUnregister(KMCM_MANAGER* manager, MUInt32 id) {
  const MInt32 at = KMCM_CMgrLocateComponent(manager, id);
  if (at < 0) return MERR_EXISTS_OR_NO_MORE;
  return KDK_DArrayRemoveAt(manager->components, at, 1);
}

MSTATUS KMCM_CMgrCreateComponent(KMCM_MANAGER* manager, MUInt32 id, void** object) {
  const MInt32 at = KMCM_CMgrLocateComponent(manager, id);
  if (at < 0) {
    if (!EnsurePlugin(manager)) return MERR_FAILED;
    void* plugin = manager->plugin_manager;
    if (PluginFuncs(plugin)->Load(plugin, id) != MOK) return MERR_FAILED;
    // The lookup is repeated because loading is expected to have registered the id; if it has not,
    // the call fails.
    const MInt32 loaded = KMCM_CMgrLocateComponent(manager, id);
    if (loaded < 0) return MERR_FAILED;
    return Record(manager, loaded)->create(manager, object);
  }
  // The factory is read out before the call, so the call no longer depends on the record staying
  // in place.
  KMCM_CREATE_FN create = Record(manager, at)->create;
  return create(manager, object);
}

// Describes a component without creating it. For an unregistered id the plug-in manager is asked,
// and whatever error it gives becomes MERR_FAILED.
MSTATUS KMCM_CMgrGetComponentInfo(KMCM_MANAGER* manager, MUInt32 id, KMCM_COMPONENT_INFO* info) {
  const MInt32 at = KMCM_CMgrLocateComponent(manager, id);
  if (at < 0) {
    if (!EnsurePlugin(manager)) return MERR_FAILED;
    void* plugin = manager->plugin_manager;
    return PluginFuncs(plugin)->GetInfo(plugin, id, info) == MOK ? MOK : MERR_FAILED;
  }
  const KMCM_COMPONENT_RECORD* record = Record(manager, at);
  *info = {record->id, record->category, record->sub_type, record->priority};
  return MOK;
}

MSTATUS KMCM_CMgrEnumComponentStart(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR** cursor) {
  auto* made = static_cast<KMCM_ENUM_CURSOR*>(MMemAlloc(manager->memory, sizeof(KMCM_ENUM_CURSOR)));
  *cursor = made;
  if (made == nullptr) return MERR_NO_MEMORY;
  // A zeroed cursor starts at index 0, the lowest id.
  MMemSet(made, 0, sizeof(*made));
  return MOK;
}

// The cursor is a bare index, so changing the registry during a walk disturbs it. With 10, 20, 30
// and two records read, registering 5 makes the next call return 20 again.
MSTATUS KMCM_CMgrEnumComponentNext(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor,
                                   KMCM_COMPONENT_INFO* info) {
  // MERR_EXISTS_OR_NO_MORE here is the normal end of the walk, and info is left as it was.
  if (cursor->index >= Count(manager->components)) return MERR_EXISTS_OR_NO_MORE;
  const KMCM_COMPONENT_RECORD* record = Record(manager, cursor->index++);
  *info = {record->id, record->category, record->sub_type, record->priority};
  return MOK;
}

MSTATUS KMCM_CMgrEnumComponentEnd(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor) {
  MMemFree(manager->memory, cursor);
  return MOK;
}

MInt32 KMCM_CMgrLocateGlobalData(KMCM_MANAGER* manager, MUInt32 id) {
  for (MInt32 i = Count(manager->globals) - 1; i >= 0; --i) {
    if (Slot(manager, i)->id == id) return i;
  }
  return -1;
}

// Stores a copy of the data. If it fits the existing slot it overwrites the block in place, so
// pointers from KMCM_CMgrGetGlobalDataPtr stay good; larger data goes into a new block and ends
// them.
MSTATUS KMCM_CMgrSetGlobalData(KMCM_MANAGER* manager, MUInt32 id, const void* data, MInt32 size) {
  const MInt32 at = KMCM_CMgrLocateGlobalData(manager, id);
  if (at >= 0) {
    KMCM_GLOBAL_SLOT* slot = Slot(manager, at);
    if (slot->size >= size) {
      MMemCpy(slot->data, data, static_cast<MUInt32>(size));
      return MOK;
    }
    // The old slot goes before the new one is added, so an id never has two slots.
    KMCM_CMgrFreeOneGlobalData(manager, at);
  }
  // The block is rounded up to a multiple of four, so 5 bytes take 8, while the slot still records
  // 5.
  const MUInt32 bytes = (static_cast<MUInt32>(size) + 3) & ~3u;
  void* block = MMemAlloc(manager->memory, bytes);
  if (block == nullptr) return MERR_NO_MEMORY;
  MMemCpy(block, data, static_cast<MUInt32>(size));
  const KMCM_GLOBAL_SLOT slot = {id, size, block};
  const MSTATUS status = KDK_DArrayAdd(manager->globals, &slot, nullptr);
  // No slot refers to the block when the add fails, so it has to be freed here.
  if (status != MOK) MMemFree(manager->memory, block);
  return status;
}

// Copies the whole stored block. A buffer smaller than the stored size gets an error and no
// partial data.
MSTATUS KMCM_CMgrGetGlobalData(KMCM_MANAGER* manager, MUInt32 id, void* buffer, MUInt32 size) {
  const MInt32 at = KMCM_CMgrLocateGlobalData(manager, id);
  if (at < 0) return MERR_FAILED;
  const KMCM_GLOBAL_SLOT* slot = Slot(manager, at);
  if (static_cast<MUInt32>(slot->size) > size) return MERR_BUFFER_TOO_SMALL;
  MMemCpy(buffer, slot->data, static_cast<MUInt32>(slot->size));
  return MOK;
}

// Lends the stored block without copying. The manager still owns it, so the caller must not free
// it or use it after the slot is removed.
MSTATUS KMCM_CMgrGetGlobalDataPtr(KMCM_MANAGER* manager, MUInt32 id, void** data, MUInt32 size) {
  const MInt32 at = KMCM_CMgrLocateGlobalData(manager, id);
  if (at < 0) return MERR_FAILED;
  const KMCM_GLOBAL_SLOT* slot = Slot(manager, at);
  // A caller that asks for less than is stored gets 0 and no pointer.
  if (size >= static_cast<MUInt32>(slot->size)) *data = slot->data;
  return MOK;
}

// Takes an index, not an id, and does not check it. The block is freed first, since removing the
// slot drops the only pointer to it.
MSTATUS KMCM_CMgrFreeOneGlobalData(KMCM_MANAGER* manager, MInt32 index) {
  KMCM_GLOBAL_SLOT* slot = Slot(manager, index);
  if (slot->size > 0) MMemFree(manager->memory, slot->data);
  return KDK_DArrayRemoveAt(manager->globals, index, 1);
}

MSTATUS KMCM_CMgrRemoveGlobalData(KMCM_MANAGER* manager, MUInt32 id) {
  const MInt32 at = KMCM_CMgrLocateGlobalData(manager, id);
  if (at < 0) return MERR_FAILED;
  return KMCM_CMgrFreeOneGlobalData(manager, at);
}

MSTATUS KMCM_CMgrFreeAllGlobalData(KMCM_MANAGER* manager) {
  // Goes from the end so that a removal never shifts a slot still to be visited.
  for (MInt32 i = Count(manager->globals) - 1; i >= 0; --i) {
    KMCM_CMgrFreeOneGlobalData(manager, i);
  }
  return MOK;
}

// The terminating zero is stored too, because EnsurePlugin later passes the block on as a C
// string.
MSTATUS KMCM_CMgrSetDynCompRegPath(KMCM_MANAGER* manager, const MChar* path) {
  return KMCM_CMgrSetGlobalData(manager, KMCM_GD_DYN_REG_PATH, path,
                                static_cast<MInt32>(std::strlen(path) + 1));
}

// KMCM_CMgrCreate reports failure only as null, so any cause comes out as MERR_NO_MEMORY.
MSTATUS KMCM_Create(MMEM_HANDLE memory, KMCM_MANAGER** out) {
  if (out == nullptr) return MERR_INVALID_PARAM;
  *out = KMCM_CMgrCreate(memory);
  return *out != nullptr ? MOK : MERR_NO_MEMORY;
}

MSTATUS KMCM_Destroy(KMCM_MANAGER* manager) {
  if (manager == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrDestroy(manager);
}

MSTATUS KMCM_RegisterEx(KMCM_MANAGER* manager, MUInt32 id, MUInt32 category, MUInt32 sub_type,
                        MUInt32 priority, KMCM_CREATE_FN create) {
  if (manager == nullptr || create == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrRegisterEx(manager, id, category, sub_type, priority, create);
}

MSTATUS KMCM_CreateComponent(KMCM_MANAGER* manager, MUInt32 id, void** object) {
  if (manager == nullptr || object == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrCreateComponent(manager, id, object);
}

MSTATUS KMCM_GetComponentInfo(KMCM_MANAGER* manager, MUInt32 id, KMCM_COMPONENT_INFO* info) {
  if (manager == nullptr || info == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrGetComponentInfo(manager, id, info);
}

// The cursor is cleared before the manager is checked, so it is null after a failure of either
// kind and can go straight to KMCM_EnumComponentEnd.
MSTATUS KMCM_EnumComponentStart(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR** cursor) {
  if (cursor == nullptr) return MERR_INVALID_PARAM;
  *cursor = nullptr;
  if (manager == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrEnumComponentStart(manager, cursor);
}

MSTATUS KMCM_EnumComponentNext(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor,
                               KMCM_COMPONENT_INFO* info) {
  if (manager == nullptr || cursor == nullptr || info == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrEnumComponentNext(manager, cursor, info);
}

MSTATUS KMCM_EnumComponentEnd(KMCM_MANAGER* manager, KMCM_ENUM_CURSOR* cursor) {
  if (manager == nullptr) return MERR_INVALID_PARAM;
  // Ending after a failed start (a cleared cursor) is allowed.
  if (cursor == nullptr) return MOK;
  return KMCM_CMgrEnumComponentEnd(manager, cursor);
}

// Sizes below 1 are refused, because the internal function casts the size to unsigned and a
// negative one would become huge.
MSTATUS KMCM_SetGlobalData(KMCM_MANAGER* manager, MUInt32 id, const void* data, MInt32 size) {
  if (manager == nullptr || data == nullptr || size < 1) return MERR_INVALID_PARAM;
  return KMCM_CMgrSetGlobalData(manager, id, data, size);
}

MSTATUS KMCM_GetGlobalData(KMCM_MANAGER* manager, MUInt32 id, void* buffer, MUInt32 size) {
  if (manager == nullptr || buffer == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrGetGlobalData(manager, id, buffer, size);
}

MSTATUS KMCM_GetGlobalDataPtr(KMCM_MANAGER* manager, MUInt32 id, void** data, MUInt32 size) {
  if (manager == nullptr || data == nullptr || size < 1) return MERR_INVALID_PARAM;
  return KMCM_CMgrGetGlobalDataPtr(manager, id, data, size);
}

MSTATUS KMCM_RemoveGlobalData(KMCM_MANAGER* manager, MUInt32 id) {
  if (manager == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrRemoveGlobalData(manager, id);
}

MSTATUS KMCM_SetDynComponentRegPath(KMCM_MANAGER* manager, const MChar* path) {
  if (manager == nullptr || path == nullptr) return MERR_INVALID_PARAM;
  return KMCM_CMgrSetDynCompRegPath(manager, path);
}

MSTATUS KMCM_GetVersionInfo(MUInt32* major, MUInt32* minor, MUInt32* build, MChar* text,
                            MUInt32 length) {
  return KDKUTILS_GetVersionInfo(major, minor, build, text, length);
}
