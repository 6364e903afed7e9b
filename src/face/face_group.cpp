/*
 * Loads a list of stored feature records into one object that the matching engine can read through
 * an array of item pointers. All records share a single block, and the items and pointers only
 * refer into it, so the group is valid and released as a whole. Records that cannot be used keep
 * their position and are flagged, which lets index k always match the caller's ids[k].
 */
#include "face/face_group.h"

#include "face/face_records.h"
#include "portrix/memory.h"
#include "portrix/types.h"

namespace portrix::face {

CFaceGroup* CFaceGroup::LoadFaceGroup(FACEDATA_FILE* file, const int32_t* ids, int32_t count) {
  if (!file || !ids || count < 1) return nullptr;
  // The product is taken in 64 bits so that it cannot wrap before the test; with 8002-byte records
  // the largest accepted count is 268368.
  const uint64_t bytes = static_cast<uint64_t>(count) * FACEDATA_RECORD_SIZE;
  if (bytes > INT32_MAX) return nullptr;
  auto* group = static_cast<CFaceGroup*>(AllocZeroed(sizeof(CFaceGroup)));
  if (!group) return nullptr;
  group->data = static_cast<uint8_t*>(AllocZeroed(static_cast<uint32_t>(bytes)));
  group->pointers = static_cast<FACE_ITEM**>(AllocZeroed(count * sizeof(FACE_ITEM*)));
  group->items = static_cast<FACE_ITEM*>(AllocZeroed(count * sizeof(FACE_ITEM)));
  group->usable = static_cast<uint8_t*>(AllocZeroed(count));
  if (!group->data || !group->pointers || !group->items || !group->usable) {
    // The group was zero-filled, so a block that could not be had is null here and not a stray
    // pointer.
    UnLoadFaceGroup(group);
    return nullptr;
  }
  for (int32_t k = 0; k < count; ++k) {
    uint8_t* slot = group->data + static_cast<size_t>(k) * FACEDATA_RECORD_SIZE;
    const bool read = FDC_GetFaceData(file, ids[k], slot) == MOK;
    if (read && !IsAllZero(slot, FACEDATA_RECORD_SIZE)) {
      group->usable[k] = 1;
    } else {
      MMemSet(slot, 0, FACEDATA_RECORD_SIZE);  // a half-read record is no record
    }
    group->items[k].feature = {reinterpret_cast<int16_t*>(slot), FACEDATA_RECORD_SIZE};
    group->pointers[k] = &group->items[k];
  }
  group->count = count;
  return group;
}

void CFaceGroup::UnLoadFaceGroup(CFaceGroup* group) {
  if (!group) return;
  MMemFree(nullptr, group->items);
  MMemFree(nullptr, group->pointers);
  MMemFree(nullptr, group->data);
  MMemFree(nullptr, group->usable);
  // The group goes last because its fields are read for the frees above.
  MMemFree(nullptr, group);
}

}  // namespace portrix::face
