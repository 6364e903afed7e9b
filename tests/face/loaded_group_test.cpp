/*
 * Saves known records in both files of a cache, then loads groups through the exported
 * CFaceRecognition_ calls and looks inside them. The handles are casts of the internal manager and
 * group types, which lets the test compare the loaded bytes, usable flags and feature lengths
 * directly. Groups are released before the manager, and the manager before the cache it was
 * created with.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/face_data_cache.h"
#include "face/face_group.h"
#include "face/fr_manager.h"
#include "portrix/face_data.h"
#include "portrix/face_service.h"

namespace portrix::face {
namespace {

std::vector<uint8_t> MakeRecord(uint8_t seed) {
  std::vector<uint8_t> record(FACEDATA_RECORD_SIZE);
  // Seed 1 gives 1, 4, 7 and so on, wrapping at 256; the seeds used here differ in every byte.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed + i * 3);
  return record;
}

// The exported loads of the recogniser read the records of either file into a group of
// their own, which outlives nothing but its release.
TEST(LoadedGroup, ReadsEitherFileThroughTheRecogniser) {
  char pattern[] = "/tmp/portrix-groups-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, dir1 = dir + "/one", dir2 = dir + "/two";
  ASSERT_EQ(mkdir(dir1.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir2.c_str(), 0700), 0);
  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir1.c_str(), dir2.c_str());
  ASSERT_NE(cache, nullptr);
  const std::vector<uint8_t> first = MakeRecord(1), second = MakeRecord(2), key = MakeRecord(9);
  ASSERT_EQ(FDC_SaveFaceData(cache->file1, first.data(), 1), 0);
  ASSERT_EQ(FDC_SaveFaceData(cache->file1, second.data(), 2), 0);
  ASSERT_EQ(FDC_SaveFaceData(cache->file2, key.data(), 1), 0);

  CFrManager* manager = CFrManager::Create(cache, FR_MODE_MATCH, 0, nullptr);
  ASSERT_NE(manager, nullptr);
  const auto* handle = reinterpret_cast<const CFrManagerHandle*>(manager);
  // The ids are out of order on purpose: the group must keep the order of the request, so record 2
  // comes first.
  const int32_t ids[] = {2, 1, 7};  // record 7 was never written
  auto* group = reinterpret_cast<CFaceGroup*>(CFaceRecognition_LoadGroup(handle, ids, 3, 0));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->count, 3);
  EXPECT_EQ(std::vector<uint8_t>(group->data, group->data + FACEDATA_RECORD_SIZE), second);
  EXPECT_EQ(std::vector<uint8_t>(group->data + FACEDATA_RECORD_SIZE,
                                 group->data + 2 * FACEDATA_RECORD_SIZE),
            first);
  // A record that cannot be read keeps its place and still counts, so count is 3 while only two
  // usable flags are 1.
  EXPECT_EQ(group->usable[0] + group->usable[1] + group->usable[2], 2) << "record 7 is absent";
  EXPECT_EQ(group->pointers[1]->feature.length, FACEDATA_RECORD_SIZE);

  // The last argument selects file 2. ids + 1 points at id 1, which exists in both files with
  // different bytes, so reading the wrong file would show.
  auto* keys = reinterpret_cast<CFaceGroup*>(CFaceRecognition_LoadGroup(handle, ids + 1, 1, 1));
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->count, 1);
  EXPECT_EQ(std::vector<uint8_t>(keys->data, keys->data + FACEDATA_RECORD_SIZE), key);

  EXPECT_EQ(CFaceRecognition_LoadGroup(handle, ids, 0, 0), nullptr);
  EXPECT_EQ(CFaceRecognition_LoadGroup(handle, nullptr, 1, 0), nullptr);
  EXPECT_EQ(CFaceRecognition_LoadGroup(nullptr, ids, 1, 0), nullptr);
  CFaceRecognition_UnLoadGroup(handle, reinterpret_cast<CFaceGroupHandle*>(group));
  CFaceRecognition_UnLoadGroup(handle, reinterpret_cast<CFaceGroupHandle*>(keys));
  CFaceRecognition_UnLoadGroup(handle, nullptr);
  CFrManager::Destroy(manager);
  DestroyFaceDataCache(cache);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace portrix::face
