// Saving a face: its thumbnail file and its record are each whole, or what was there before.
// The save runs as it should, with each allocation failing, on a full disk, and under a file
// size limit at every byte count of both files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/road/photos.h"
#include "face/road/road.h"
#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/allocation_failure.h"
#include "support/full_disk.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

using Bytes = std::vector<uint8_t>;
using portrix::test::FolderNames;
using portrix::test::ReadFile;

const Bytes kOldThumbnail = {'o', 'l', 'd'};

Record OldRecord() {
  Record record(FACEDATA_RECORD_SIZE);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 13 + 1);
  return record;
}

class SavedFace : public RoadFixture {
 protected:
  void SetUp() override {
    RoadFixture::SetUp();
    PORTRIX_REQUIRE_SHARED("faces/portraits");
    const GreyImage scene = PortraitScene(scanner_->components, 800, 600, 150, 0, 0);
    const std::string photo = Path("photo.png");
    ASSERT_TRUE(WriteFile(photo, EncodePhoto(scanner_->components, scene, PhotoFormat::kPng)));
    // The road leaves the last face's thumbnail and record in the manager, to be saved.
    const RoadResult road = RunRoad(scanner_, photo);
    ASSERT_EQ(road.faces, 1);
    ASSERT_FALSE(road.records[0].empty());
    record_ = road.records[0];
  }

  // Puts an old thumbnail and an old record under id in the manager's first directory.
  void PutOld(int32_t id) {
    ASSERT_TRUE(portrix::test::WriteFile(Thumbnail(id), kOldThumbnail));
    ASSERT_EQ(FDC_SaveFaceData(scanner_->cache->file1, OldRecord().data(), id), 0);
  }
  std::string Thumbnail(int32_t id) const {
    return std::string(scanner_->cache->directory1) + "/" + std::to_string(id);
  }
  Record RecordOf(int32_t id) const {
    Record record(FACEDATA_RECORD_SIZE);
    if (FDC_GetFaceData(scanner_->cache->file1, id, record.data()) != 0) return {};
    return record;
  }
  std::vector<std::string> Names() const { return FolderNames(scanner_->cache->directory1); }

  // Points the scanning manager at face-data folders inside folder, until the test ends.
  bool SaveOn(const std::string& folder) {
    const std::string faces = folder + "/faces", keys = folder + "/keys";
    if (mkdir(faces.c_str(), 0700) != 0 || mkdir(keys.c_str(), 0700) != 0) return false;
    own_cache_ = CreateFaceDataCache(faces.c_str(), keys.c_str());
    if (!own_cache_) return false;
    std::swap(scanner_->cache, own_cache_);
    return true;
  }
  void TearDown() override {
    if (own_cache_) {
      std::swap(scanner_->cache, own_cache_);
      DestroyFaceDataCache(own_cache_);
    }
    RoadFixture::TearDown();
  }

  FACEDATA_CACHE_MGR* own_cache_ = nullptr;

  Record record_;
};

TEST_F(SavedFace, ThumbnailAndRecordAreWritten) {
  PutOld(3);
  scanner_->SaveFace(3);
  const Bytes thumbnail = ReadFile(Thumbnail(3));
  MSTREAM_HANDLE s = MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(thumbnail.data()),
                                                uint32_t(thumbnail.size()));
  MBITMAP read{MCOLOR_I420, 0, 0, {}, {}};
  EXPECT_EQ(MdBitmapLoad(scanner_->components, s, MD_FILE_JPEG, &read), 0u);
  EXPECT_EQ(std::max(read.width, read.height), 220);
  MdBitmapFree(&read);
  MStreamClose(s);
  EXPECT_EQ(RecordOf(3), record_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"3", "facedata"}));
}

TEST_F(SavedFace, FailedAllocationsLeaveTheOldThumbnail) {
  scanner_->SaveFace(5);
  const Bytes thumbnail = ReadFile(Thumbnail(5));
  ASSERT_FALSE(thumbnail.empty());
  PutOld(5);
  const long blocks = portrix::test::OutstandingBlocks();
  int failed = 0;
  for (int n = 1;; ++n) {
    bool fired;
    {
      portrix::test::FailingAllocation failing(n);
      scanner_->SaveFace(5);
      fired = failing.Fired();
    }
    if (!fired) break;
    const Bytes now = ReadFile(Thumbnail(5));
    ASSERT_TRUE(now == kOldThumbnail || now == thumbnail)
        << "allocation " << n << " left " << now.size() << " bytes";
    failed += now == kOldThumbnail;
    const Record record = RecordOf(5);
    ASSERT_TRUE(record == OldRecord() || record == record_) << "allocation " << n;
    ASSERT_EQ(Names(), (std::vector<std::string>{"5", "facedata"})) << "allocation " << n;
    PutOld(5);
  }
  EXPECT_GT(failed, 0);
  EXPECT_EQ(portrix::test::OutstandingBlocks(), blocks);
}

TEST_F(SavedFace, AFullDiskKeepsTheOldThumbnailAndRecord) {
  portrix::test::SmallDisk disk(256 * 1024);
  PORTRIX_REQUIRE_SMALL_DISK(disk);
  ASSERT_TRUE(SaveOn(disk.path()));
  PutOld(1);
  disk.Fill();
  scanner_->SaveFace(1);  // record 1 is rewritten in place, which takes no room
  scanner_->SaveFace(2);  // record 2 would extend the file
  EXPECT_EQ(ReadFile(Thumbnail(1)), kOldThumbnail);
  EXPECT_TRUE(RecordOf(1) == OldRecord() || RecordOf(1) == record_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "facedata"}));
  disk.Free();
  scanner_->SaveFace(3);
  EXPECT_TRUE(RecordOf(2).empty() || RecordOf(2) == Record(FACEDATA_RECORD_SIZE, 0))
      << "the failed record must not read as one";
  EXPECT_EQ(RecordOf(3), record_);
  EXPECT_EQ(Names(), (std::vector<std::string>{"1", "3", "facedata"}));
}

TEST_F(SavedFace, EveryByteCountShortOfTheWholeFilesFails) {
  // On a tmpfs where there is one, as syncing each record to a disk takes long.
  portrix::test::SmallDisk disk(1024 * 1024);
  if (disk.mounted()) {
    ASSERT_TRUE(SaveOn(disk.path()));
  }
  scanner_->SaveFace(1);
  const Bytes thumbnail = ReadFile(Thumbnail(1));
  ASSERT_FALSE(thumbnail.empty());
  // Record 1 ends at twice the record's size.
  const size_t record_end = 2 * FACEDATA_RECORD_SIZE;
  const size_t longest = std::max(thumbnail.size(), record_end);
  PutOld(1);
  for (size_t limit = 0; limit <= longest; ++limit) {
    {
      portrix::test::FileSizeLimit cut(limit);
      scanner_->SaveFace(1);
    }
    const Bytes now = ReadFile(Thumbnail(1));
    ASSERT_EQ(now, limit < thumbnail.size() ? kOldThumbnail : thumbnail) << "cut at " << limit;
    ASSERT_EQ(RecordOf(1), limit < record_end ? OldRecord() : record_) << "cut at " << limit;
    ASSERT_EQ(Names(), (std::vector<std::string>{"1", "facedata"})) << "cut at " << limit;
    if (limit >= thumbnail.size() || limit >= record_end) PutOld(1);
  }
}

}  // namespace
}  // namespace portrix::face::test
