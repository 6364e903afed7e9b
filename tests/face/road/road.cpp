/*
 * Drives a photo through a face manager and collects what it reports as a RoadResult that tests
 * can compare and print. RoadFixture gives each test its own temporary directory, one cache over
 * two folders in it, and the managers that share this cache.
 */
#include "face/road/road.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ostream>

namespace portrix::face::test {

// The sizes are compared first, so the loop can index both rectangle lists.
bool RoadResult::operator==(const RoadResult& other) const {
  if (faces != other.faces || rects.size() != other.rects.size() || records != other.records) {
    return false;
  }
  for (size_t i = 0; i < rects.size(); ++i) {
    if (std::memcmp(&rects[i], &other.rects[i], sizeof(MRECT)) != 0) return false;
  }
  return true;
}

// GoogleTest calls this when a comparison fails. It relies on one record per rectangle, which
// RunRoad ensures by pushing both for each face.
void PrintTo(const RoadResult& result, std::ostream* out) {
  *out << result.faces << " faces:";
  for (size_t i = 0; i < result.rects.size(); ++i) {
    const MRECT& r = result.rects[i];
    *out << " (" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")"
         << (result.records[i].empty() ? " no record" : " record");
  }
}

// A face without a position gets a rectangle of -1s and one without data an empty record, so index
// i means the same face in both lists. With first_id 5, three faces are saved under 5, 6 and 7; a
// negative first_id saves none.
RoadResult RunRoad(CFrManager* manager, const std::string& path, int32_t first_id) {
  RoadResult result;
  result.faces = manager->FaceDetect(path.c_str());
  for (int32_t i = 0; i < result.faces; ++i) {
    float scale = 0;
    const MRECT* rect = manager->GetFacePos(i, &scale);
    result.rects.push_back(rect ? *rect : MRECT{-1, -1, -1, -1});
    Record record;
    if (manager->GenerateFaceData(i)) {
      const auto* data = reinterpret_cast<const uint8_t*>(manager->GetRawData());
      if (data) record.assign(data, data + FACEDATA_RECORD_SIZE);
      if (first_id >= 0) manager->SaveFace(first_id + i);
    }
    result.records.push_back(record);
  }
  // Runs after the last use of the detection, also when no face was found, so the manager can take
  // another photo.
  manager->FaceDetectRelease();
  return result;
}

void RoadFixture::SetUp() {
  char pattern[] = "/tmp/portrix-road-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  directory_ = pattern;
  directory1_ = directory_ + "/faces";
  directory2_ = directory_ + "/keys";
  ASSERT_EQ(mkdir(directory1_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(directory2_.c_str(), 0700), 0);
  cache_ = CreateFaceDataCache(directory1_.c_str(), directory2_.c_str());
  ASSERT_NE(cache_, nullptr);
  scanner_ = NewManager(FR_MODE_SCAN);
  ASSERT_NE(scanner_, nullptr);
}

void RoadFixture::TearDown() {
  // Managers go before the cache they were created with.
  for (CFrManager* manager : managers_) CFrManager::Destroy(manager);
  managers_.clear();
  DestroyFaceDataCache(cache_);
  std::system(("rm -rf " + directory_).c_str());
}

// The fixture destroys the manager, so a test must not. Null means creation failed.
CFrManager* RoadFixture::NewManager(int32_t mode, int32_t max_ungrouped) {
  CFrManager* manager = CFrManager::Create(cache_, mode, max_ungrouped, nullptr);
  if (manager) managers_.push_back(manager);
  return manager;
}

Record RoadFixture::ReadRecord(bool second_file, int32_t id) const {
  Record record(FACEDATA_RECORD_SIZE);
  if (FDC_GetFaceData(second_file ? cache_->file2 : cache_->file1, id, record.data()) != 0) {
    return {};
  }
  return record;
}

}  // namespace portrix::face::test
