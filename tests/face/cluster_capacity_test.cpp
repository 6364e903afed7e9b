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
constexpr int32_t kClusterCapacity = 1718;

// Records of persons as random directions plus noise, as the engine writes them: persons of
// the given sizes in turn, as many as count records take.
struct Album {
  std::vector<std::vector<int16_t>> records;
  std::vector<int32_t> person;  // of each record, from 0

  int32_t PersonsIn(int32_t n) const { return person[n - 1] + 1; }
};

Album MakeAlbum(int32_t count, const std::vector<int32_t>& sizes, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  Album album;
  std::vector<double> centre(KFTAG_FEATURE_ELEMENTS);
  int32_t persons = 0;
  int32_t left = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (left == 0) {
      left = sizes[persons % sizes.size()];
      persons += 1;
      for (double& v : centre) v = normal(random);
    }
    left -= 1;
    album.person.push_back(persons - 1);
    std::vector<int16_t> record(FACEDATA_RECORD_SIZE / 2);
    for (int i = 0; i < KFTAG_FEATURE_ELEMENTS; ++i) {
      record[i] = static_cast<int16_t>(3000.0 * (centre[i] + 0.7 * normal(random)));
    }
    record[KFTAG_GLASSES_ELEMENT] = 0;
    album.records.push_back(std::move(record));
  }
  return album;
}

struct Grouping {
  int32_t groups = 0;
  int32_t faces = 0;  // in the groups
};

// Groups the first n records in a fresh clustering face manager.
Grouping Group(FACEDATA_CACHE_MGR* cache, const std::vector<std::vector<int16_t>>& records,
               int32_t n) {
  CFrManager* manager = CFrManager::Create(cache, FR_MODE_CLUSTER, n, nullptr);
  if (!manager) return {-1, -1};
  for (int32_t k = 0; k < n; ++k) {
    manager->AddFaceDataToUngrouped(k + 1, reinterpret_cast<const uint8_t*>(records[k].data()));
  }
  manager->CreateGroup();
  Grouping grouping{manager->GetGroupCount(), 0};
  for (int32_t g = 0; g < grouping.groups; ++g) grouping.faces += manager->GetFaceCount(g);
  manager->DestoryGroup();
  CFrManager::Destroy(manager);
  return grouping;
}

TEST(ClusterCapacity, TheDocumentedNumberOfFacesGroupsHoweverTheyFallIntoPersons) {
  char pattern[] = "/tmp/portrix-capacity-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir.c_str(), dir.c_str());
  ASSERT_NE(cache, nullptr);
  // The extremes, every face a person of its own (the most groups) and one person (the
  // longest merging), and persons of mixed sizes.
  const struct {
    const char* name;
    std::vector<int32_t> sizes;
  } shapes[] = {{"every face its own person", {1}},
                {"one person", {kClusterCapacity + 1}},
                {"persons of 1, 2, 3 and 40 faces", {1, 2, 3, 40}}};
  for (const auto& shape : shapes) {
    const Album album = MakeAlbum(kClusterCapacity + 1, shape.sizes, 7u);
    const Grouping full = Group(cache, album.records, kClusterCapacity);
    EXPECT_EQ(full.faces, kClusterCapacity) << shape.name;
    EXPECT_EQ(full.groups, album.PersonsIn(kClusterCapacity)) << shape.name;
    const Grouping over = Group(cache, album.records, kClusterCapacity + 1);
    EXPECT_EQ(over.groups, 0) << shape.name;
    EXPECT_EQ(over.faces, 0) << shape.name;
  }
  DestroyFaceDataCache(cache);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace portrix::face
