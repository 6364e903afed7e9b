#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/face_data_cache.h"
#include "face/fr_manager.h"
#include "portrix/face_data.h"
#include "portrix/face_tagger.h"

namespace portrix::face {
namespace {

// The most faces one clustering face manager groups: the library's engine and the distance
// matrix of the set share the 6,000,000-byte clustering arena. The README and NativeApi
// give this figure.
constexpr int32_t kClusterCapacity = 1699;

// Records of persons as random directions plus noise, as the engine writes them.
std::vector<std::vector<int16_t>> MakeRecords(int32_t count, int32_t per_person, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<std::vector<int16_t>> records;
  std::vector<double> centre(KFTAG_FEATURE_ELEMENTS);
  for (int32_t k = 0; k < count; ++k) {
    if (k % per_person == 0) {
      for (double& v : centre) v = normal(random);
    }
    std::vector<int16_t> record(FACEDATA_RECORD_SIZE / 2);
    for (int i = 0; i < KFTAG_FEATURE_ELEMENTS; ++i) {
      record[i] = static_cast<int16_t>(3000.0 * (centre[i] + 0.7 * normal(random)));
    }
    record[KFTAG_GLASSES_ELEMENT] = 0;
    records.push_back(std::move(record));
  }
  return records;
}

// Groups n records in a fresh clustering face manager; the number of faces in its groups.
int32_t GroupedFaces(FACEDATA_CACHE_MGR* cache, const std::vector<std::vector<int16_t>>& records,
                     int32_t n) {
  CFrManager* manager = CFrManager::Create(cache, FR_MODE_CLUSTER, n, nullptr);
  if (!manager) return -1;
  for (int32_t k = 0; k < n; ++k) {
    manager->AddFaceDataToUngrouped(k + 1, reinterpret_cast<const uint8_t*>(records[k].data()));
  }
  manager->CreateGroup();
  int32_t faces = 0;
  for (int32_t g = 0; g < manager->GetGroupCount(); ++g) faces += manager->GetFaceCount(g);
  manager->DestoryGroup();
  CFrManager::Destroy(manager);
  return faces;
}

TEST(ClusterCapacity, TheDocumentedNumberOfFacesGroupsWithTheLibrarysEngine) {
  char pattern[] = "/tmp/portrix-capacity-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir.c_str(), dir.c_str());
  ASSERT_NE(cache, nullptr);
  // Persons of a few faces and of many: the clusters' own blocks share the arena too.
  for (const int32_t per_person : {3, 40}) {
    const auto records = MakeRecords(kClusterCapacity + 1, per_person, 7u + per_person);
    EXPECT_EQ(GroupedFaces(cache, records, kClusterCapacity), kClusterCapacity) << per_person;
    EXPECT_EQ(GroupedFaces(cache, records, kClusterCapacity + 1), 0) << per_person;
  }
  DestroyFaceDataCache(cache);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace portrix::face
