/*
 * Checks the component manager through its public calls and, for stored order and capacity limits,
 * through its registry buffer. Tests create their own manager, register components with a counting
 * creator or store global data, then destroy the manager. The registry tests expect ascending ids
 * and distinct error codes for duplicate, unknown and null input. The later tests make allocations
 * fail one at a time, on the heap and in an arena, and check that creation, registration and
 * destruction leave no blocks behind.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/component_manager.h"
#include "portrix/memory.h"
#include "support/allocation_failure.h"

namespace {

using portrix::test::AllocationPool;
using portrix::test::FailingAllocation;
using portrix::test::OutstandingBlocks;
using portrix::test::SweepAllocationFailures;

// A global, because the creator is a plain function and can carry no state of its own. A test
// resets it before counting.
int g_created = 0;
// Hands back the manager itself as the object, so a test can recognise the result and has nothing
// to free.
MSTATUS CreateCounted(KMCM_MANAGER* manager, void** object) {
  ++g_created;
  *object = manager;
  return MOK;
}

// Copies the records out between a start and its matching end. The loop stops on any status but
// MOK, so the extra call after it shows that the stop was the end of the list, and that asking
// again at the end gives the same code.
std::vector<KMCM_COMPONENT_INFO> Enumerate(KMCM_MANAGER* manager) {
  std::vector<KMCM_COMPONENT_INFO> out;
  KMCM_ENUM_CURSOR* cursor = nullptr;
  EXPECT_EQ(KMCM_EnumComponentStart(manager, &cursor), MOK);
  KMCM_COMPONENT_INFO info;
  while (KMCM_EnumComponentNext(manager, cursor, &info) == MOK) out.push_back(info);
  EXPECT_EQ(KMCM_EnumComponentNext(manager, cursor, &info), MERR_EXISTS_OR_NO_MORE);
  EXPECT_EQ(KMCM_EnumComponentEnd(manager, cursor), MOK);
  return out;
}

TEST(ComponentManager, NewManagerHoldsThePluginRecord) {
  KMCM_MANAGER* manager = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &manager), MOK);
  const auto infos = Enumerate(manager);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].id, KMCM_ID_PLUGIN_MGR);
  EXPECT_EQ(infos[0].category, 0x120u);
  EXPECT_EQ(infos[0].sub_type, 0x110u);
  EXPECT_EQ(infos[0].priority, 3u);
  // Starts non-null, so the null check below shows that the failed call cleared it. The plug-in
  // record is listed but cannot be created, which gives MERR_UNSUPPORTED; an unknown id gives
  // MERR_FAILED in the next test.
  void* object = &manager;
  EXPECT_EQ(KMCM_CreateComponent(manager, KMCM_ID_PLUGIN_MGR, &object), MERR_UNSUPPORTED);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(KMCM_Destroy(manager), MOK);
}

TEST(ComponentManager, RegistryKeepsIdsAscendingWithSequences) {
  KMCM_MANAGER* manager = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &manager), MOK);
  // Deliberately out of order, so that sorting shows. The low four bits become the sub type, so
  // 0x81001003 has sub type 3, which is checked further down.
  const MUInt32 ids[] = {0x81001202, 0x81002202, 0x81001001, 0x81001004, 0x81001003};
  for (MUInt32 id : ids) {
    EXPECT_EQ(KMCM_RegisterEx(manager, id, 0x01000000, id & 0xF, 3, CreateCounted), MOK);
  }
  // A repeated id is refused and adds no record: the count below stays at six, the plug-in record
  // and the five ids.
  EXPECT_EQ(KMCM_RegisterEx(manager, 0x81001001, 0, 0, 0, CreateCounted), MERR_EXISTS_OR_NO_MORE);
  const MUInt32 sorted[] = {0x81000010, 0x81001001, 0x81001003, 0x81001004, 0x81001202, 0x81002202};
  // The sequence is the order of registration, and it moves with its record. 0x81001202 was
  // registered first after the plug-in record, so it has sequence 1 although it sorts to index 4.
  const MUInt32 sequences[] = {0, 3, 5, 4, 1, 2};
  const auto infos = Enumerate(manager);
  ASSERT_EQ(infos.size(), 6u);
  // Reads the registry's own buffer, so the order is checked as stored and not only as enumerated.
  const auto* records = reinterpret_cast<const KMCM_COMPONENT_RECORD*>(manager->components->buffer);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(infos[i].id, sorted[i]);
    EXPECT_EQ(records[i].sequence, sequences[i]);
  }

  g_created = 0;
  void* object = nullptr;
  EXPECT_EQ(KMCM_CreateComponent(manager, 0x81001004, &object), MOK);
  EXPECT_EQ(object, manager);
  EXPECT_EQ(g_created, 1);
  EXPECT_EQ(KMCM_CreateComponent(manager, 0x81009999, &object), MERR_FAILED);
  KMCM_COMPONENT_INFO info;
  EXPECT_EQ(KMCM_GetComponentInfo(manager, 0x81001003, &info), MOK);
  EXPECT_EQ(info.sub_type, 3u);
  EXPECT_EQ(KMCM_GetComponentInfo(manager, 0x81009999, &info), MERR_FAILED);
  EXPECT_EQ(KMCM_CMgrUnregister(manager, 0x81001003), MOK);
  EXPECT_EQ(KMCM_CMgrUnregister(manager, 0x81001003), MERR_EXISTS_OR_NO_MORE);
  EXPECT_EQ(KMCM_CMgrLocateComponent(manager, 0x81001003), -1);
  MBool found = 1;
  // For an absent id this gives the place where it would be inserted. After the removal,
  // 0x81000010 and 0x81001001 lie below it, so the answer is 2, and found is cleared.
  EXPECT_EQ(KMCM_CMgrLocateComponentIDPos(manager, 0x81001003, &found), 2);
  EXPECT_EQ(found, 0);
  KMCM_Destroy(manager);
}

TEST(ComponentManager, NullArgumentsGiveTwo) {
  KMCM_MANAGER* manager = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &manager), MOK);
  void* object = nullptr;
  KMCM_COMPONENT_INFO info;
  // Any non-null value will do. It is not dereferenced here and only shows that the failed start
  // overwrites it.
  KMCM_ENUM_CURSOR* cursor = reinterpret_cast<KMCM_ENUM_CURSOR*>(&info);
  char buffer[4];
  EXPECT_EQ(KMCM_Create(nullptr, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_Destroy(nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_RegisterEx(nullptr, 1, 0, 0, 0, CreateCounted), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_RegisterEx(manager, 1, 0, 0, 0, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_CreateComponent(nullptr, 1, &object), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_CreateComponent(manager, 1, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_GetComponentInfo(manager, KMCM_ID_PLUGIN_MGR, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_EnumComponentStart(nullptr, &cursor), MERR_INVALID_PARAM);
  EXPECT_EQ(cursor, nullptr);  // cleared, so that ending it is safe
  EXPECT_EQ(KMCM_EnumComponentEnd(manager, cursor), MOK);
  EXPECT_EQ(KMCM_EnumComponentStart(manager, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_EnumComponentNext(manager, nullptr, &info), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_SetGlobalData(manager, 1, nullptr, 4), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_SetGlobalData(manager, 1, buffer, 0), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_GetGlobalData(manager, 1, nullptr, 4), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_GetGlobalDataPtr(manager, 1, nullptr, 4), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_GetGlobalDataPtr(manager, 1, &object, 0), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_RemoveGlobalData(nullptr, 1), MERR_INVALID_PARAM);
  EXPECT_EQ(KMCM_SetDynComponentRegPath(manager, nullptr), MERR_INVALID_PARAM);
  EXPECT_EQ(MPlugInMgr_Create(manager, nullptr), MERR_INVALID_PARAM);
  KMCM_Destroy(manager);
}

TEST(ComponentManager, GlobalData) {
  KMCM_MANAGER* manager = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &manager), MOK);
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t four[4] = {9, 9, 9, 9};
  EXPECT_EQ(KMCM_SetGlobalData(manager, 0x92000005, eight, 8), MOK);
  // A shorter value overwrites the front of the slot and leaves its size at 8, so the slot now
  // holds 9 9 9 9 5 6 7 8.
  EXPECT_EQ(KMCM_SetGlobalData(manager, 0x92000005, four, 4), MOK);
  uint8_t small[4] = {};
  // The buffer must hold the whole slot, not just the four bytes set last. When it is too small,
  // nothing is copied.
  EXPECT_EQ(KMCM_GetGlobalData(manager, 0x92000005, small, 4), MERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small[0], 0);
  uint8_t big[8] = {};
  EXPECT_EQ(KMCM_GetGlobalData(manager, 0x92000005, big, 8), MOK);
  EXPECT_EQ(big[0], 9);
  EXPECT_EQ(big[4], 5);

  void* data = &manager;
  // A size that differs from the slot's still returns MOK but leaves the pointer as it was, so a
  // caller cannot tell from the status alone.
  EXPECT_EQ(KMCM_GetGlobalDataPtr(manager, 0x92000005, &data, 4), MOK);
  EXPECT_EQ(data, &manager);
  EXPECT_EQ(KMCM_GetGlobalDataPtr(manager, 0x92000005, &data, 8), MOK);
  EXPECT_EQ(static_cast<uint8_t*>(data)[1], 9);
  EXPECT_EQ(KMCM_GetGlobalDataPtr(manager, 0x12345678, &data, 8), MERR_FAILED);

  // A larger value replaces the slot.
  const uint8_t twelve[12] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 42};
  EXPECT_EQ(KMCM_SetGlobalData(manager, 0x92000005, twelve, 12), MOK);
  uint8_t out[12] = {};
  EXPECT_EQ(KMCM_GetGlobalData(manager, 0x92000005, out, 12), MOK);
  EXPECT_EQ(out[11], 42);
  EXPECT_EQ(KMCM_SetDynComponentRegPath(manager, "/plugins"), MOK);
  // The path is kept as global data with its terminator, 9 bytes here, and a larger buffer is
  // accepted.
  char path[16] = {};
  EXPECT_EQ(KMCM_GetGlobalData(manager, KMCM_GD_DYN_REG_PATH, path, sizeof(path)), MOK);
  EXPECT_STREQ(path, "/plugins");
  EXPECT_EQ(KMCM_RemoveGlobalData(manager, 0x92000005), MOK);
  EXPECT_EQ(KMCM_RemoveGlobalData(manager, 0x92000005), MERR_FAILED);
  EXPECT_EQ(KMCM_GetGlobalData(manager, 0x92000005, out, 12), MERR_FAILED);
  KMCM_Destroy(manager);
}

// Records the argument of the last teardown call, for comparison after the manager is gone.
void* g_torn_down = nullptr;
void TearDownPool(void* pool) { g_torn_down = pool; }

TEST(ComponentManager, DestroyTearsDownThePool) {
  KMCM_MANAGER* manager = nullptr;
  ASSERT_EQ(KMCM_Create(nullptr, &manager), MOK);
  const uint32_t pool[2] = {0xAB, 0xCD};
  KMCM_POOL_FREE_FN teardown = TearDownPool;
  ASSERT_EQ(KMCM_SetGlobalData(manager, KMCM_GD_PP_POOL, pool, sizeof(pool)), MOK);
  // The value stored is the function pointer itself, so its address and size are passed.
  ASSERT_EQ(KMCM_SetGlobalData(manager, KMCM_GD_PP_POOL_FREE, &teardown, sizeof(teardown)), MOK);
  void* stored = nullptr;
  // Fetched before the destruction, since the slot belongs to the manager. Teardown must receive
  // this stored copy, not the local array, and afterwards only the pointer value is compared.
  KMCM_GetGlobalDataPtr(manager, KMCM_GD_PP_POOL, &stored, sizeof(pool));
  g_torn_down = nullptr;
  KMCM_Destroy(manager);
  EXPECT_EQ(g_torn_down, stored);
  // The version outputs may be null. The pointer variable merely serves as four writable bytes.
  EXPECT_EQ(KMCM_GetVersionInfo(nullptr, nullptr, nullptr, reinterpret_cast<MChar*>(&stored), 4),
            MOK);
}

// Every allocation of a manager's life failing in turn: an error code, never a crash, and
// nothing left behind, on the heap and in an arena.
void ManagerLife(MMEM_HANDLE memory) {
  KMCM_MANAGER* manager = nullptr;
  const MSTATUS created = KMCM_Create(memory, &manager);
  // A failed creation leaves no manager, so there is nothing to destroy.
  if (created != MOK) {
    EXPECT_EQ(created, MERR_NO_MEMORY);
    return;
  }
  for (MUInt32 id = 0x81001000; id < 0x81001000 + 40; ++id) {
    // The loop goes on after a failure: a run fails one allocation, so later ids can still be
    // registered and must keep the order.
    const MSTATUS status = KMCM_RegisterEx(manager, id, 1, 1, 3, CreateCounted);
    EXPECT_TRUE(status == MOK || status == MERR_NO_MEMORY || status == MERR_FAILED) << status;
  }
  const uint32_t value = 5;
  const MSTATUS set = KMCM_SetGlobalData(manager, KMCM_GD_MEM_HANDLE, &value, sizeof(value));
  EXPECT_TRUE(set == MOK || set == MERR_NO_MEMORY);
  KMCM_ENUM_CURSOR* cursor = nullptr;
  const MSTATUS started = KMCM_EnumComponentStart(manager, &cursor);
  EXPECT_TRUE(started == MOK || started == MERR_NO_MEMORY);
  // Called even when the start failed, where the cursor is null and ending it does nothing
  // harmful.
  KMCM_EnumComponentEnd(manager, cursor);
  // The registry stays sorted whatever failed.
  const auto* records = reinterpret_cast<const KMCM_COMPONENT_RECORD*>(manager->components->buffer);
  // upper_bound is the last valid index, not the count, hence the <=. The strict comparison also
  // rules out duplicate ids.
  for (int i = 1; i <= manager->components->upper_bound; ++i) {
    EXPECT_LT(records[i - 1].id, records[i].id);
  }
  KMCM_Destroy(manager);
}

TEST(ComponentManager, SurvivesEveryFailedAllocation) {
  const long before = OutstandingBlocks();
  // The lower bound guards against a sweep that ends early without reaching the allocations of a
  // manager's life.
  EXPECT_GT(SweepAllocationFailures([] { ManagerLife(nullptr); }), 5);
  EXPECT_EQ(OutstandingBlocks(), before);

  // 16384 words of 4 bytes make the 65536 bytes given to the arena.
  std::vector<uint32_t> storage(1 << 14);
  MMEM_HANDLE arena = MMemMgrCreate(reinterpret_cast<MUInt8*>(storage.data()), 1 << 16);
  EXPECT_GT(SweepAllocationFailures([&] { ManagerLife(arena); }, AllocationPool::kArena), 5);
  EXPECT_EQ(OutstandingBlocks(), before);
  // The runs share one arena, so anything a run left behind would keep the mark above 0.
  EXPECT_EQ(static_cast<MMEM_ARENA_HEADER*>(arena)->mark, 0u);
}

TEST(ComponentManager, FailedPluginRegistrationFailsCreation) {
  // The manager record, the two arrays, then the registry buffer for the plug-in record.
  FailingAllocation failing(4);
  // Gives the pointer a non-null start, so the check below proves that a failed creation clears
  // it.
  KMCM_MANAGER preset{};
  KMCM_MANAGER* manager = &preset;
  EXPECT_EQ(KMCM_Create(nullptr, &manager), MERR_NO_MEMORY);
  EXPECT_TRUE(failing.Fired());
  EXPECT_EQ(manager, nullptr);
}

}  // namespace
