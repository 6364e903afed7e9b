// The face manager's road from a photo file to saved records, as the tests drive it, and the
// folders and managers they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/face_data_cache.h"
#include "face/fr_manager.h"

namespace portrix::face::test {

using Record = std::vector<uint8_t>;

// What a photo gave: its rectangles, and per face the record (empty when none was made).
struct RoadResult {
  int32_t faces = 0;
  std::vector<MRECT> rects;
  std::vector<Record> records;

  bool operator==(const RoadResult& other) const;
  bool operator!=(const RoadResult& other) const { return !(*this == other); }
};
void PrintTo(const RoadResult& result, std::ostream* out);

// Detects the faces of the photo at path, makes each face's thumbnail and record, and, when
// first_id >= 0, saves face i under first_id + i. Ends with the photo released.
RoadResult RunRoad(CFrManager* manager, const std::string& path, int32_t first_id = -1);

// A fresh folder with the two face-data directories and their cache manager.
class RoadFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new face manager on the fixture's cache manager; released by TearDown.
  CFrManager* NewManager(int32_t mode, int32_t max_ungrouped = 0);
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  Record ReadRecord(bool second_file, int32_t id) const;

  std::string directory_, directory1_, directory2_;
  FACEDATA_CACHE_MGR* cache_ = nullptr;
  CFrManager* scanner_ = nullptr;  // a scanning manager, whose components make the photos
  std::vector<CFrManager*> managers_;
};

}  // namespace portrix::face::test
