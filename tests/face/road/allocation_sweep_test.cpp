// Every allocation of the face manager's paths fails in turn, from the photo file through the
// toolkit and the engines to the saved records, the groups and the scores. Each failure must
// end in the path's failure result (no faces, no record, no groups, a score of 0) and never in
// a wrong one; it must leave nothing allocated; and the next call must give what it gives
// without the failure.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "face/road/photos.h"
#include "face/road/road.h"
#include "support/allocation_failure.h"
#include "support/read_file.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

using portrix::test::FailingAllocation;
using portrix::test::OutstandingBlocks;

// Runs path with the 1st, 2nd, ... allocation failing until a run in which none failed. After
// each failing run, accepted() judges its result and a clean run must give the reference,
// with as many blocks outstanding as after the reference. Returns the number of failing runs.
template <typename Result>
int SweepWithRecovery(const std::function<Result()>& path,
                      const std::function<bool(const Result&)>& accepted) {
  const Result reference = path();
  const long blocks = OutstandingBlocks();
  for (int n = 1;; ++n) {
    Result failed;
    bool fired;
    {
      FailingAllocation failing(n);
      failed = path();
      fired = failing.Fired();
    }
    if (fired) {
      EXPECT_TRUE(failed == reference || accepted(failed))
          << "allocation " << n << " failed and the path gave " << ::testing::PrintToString(failed);
    }
    const Result next = path();
    EXPECT_TRUE(next == reference) << "after allocation " << n << " failed";
    EXPECT_EQ(OutstandingBlocks(), blocks) << "after allocation " << n << " failed";
    if (!fired || ::testing::Test::HasFailure()) return n - 1;
  }
}

class AllocationSweep : public RoadFixture {
 protected:
  void SetUp() override {
    RoadFixture::SetUp();
    PORTRIX_REQUIRE_SHARED("faces/portraits");
  }

  // A photo of `format` with one face `face_width` pixels wide, written under name.
  std::string MakePhoto(const std::string& name, PhotoFormat format, int width, int height,
                        int face_width, int tile = 0) {
    const GreyImage scene =
        PortraitScene(scanner_->components, width, height, face_width, tile, tile % 5);
    const std::string path = Path(name);
    EXPECT_TRUE(WriteFile(path, EncodePhoto(scanner_->components, scene, format)));
    return path;
  }

  // Records 1 .. n of file 1, from faces of different photos; their count.
  int32_t SaveRecords(int32_t n) {
    int32_t saved = 0;
    for (int tile = 0; saved < n && tile < 32; ++tile) {
      const std::string photo = MakePhoto("saved.png", PhotoFormat::kPng, 800, 600, 150, tile);
      const RoadResult result = RunRoad(scanner_, photo, saved + 1);
      if (result.faces == 1 && !result.records[0].empty()) ++saved;
    }
    return saved;
  }
};

// A failed road gives no faces, or the photo's faces with no record or the right one.
bool FailedRoad(const RoadResult& reference, const RoadResult& failed) {
  if (failed.faces == 0) return true;
  if (failed.faces != reference.faces) return false;
  RoadResult same_rects = reference;
  for (size_t i = 0; i < failed.records.size(); ++i) {
    if (failed.records[i].empty()) same_rects.records[i].clear();
  }
  return failed == same_rects;
}

// What the road left on disk: the saved record and thumbnail of the face.
struct Saved {
  RoadResult road;
  Record record;
  std::vector<uint8_t> thumbnail;
  bool operator==(const Saved& other) const {
    return road == other.road && record == other.record && thumbnail == other.thumbnail;
  }
};
void PrintTo(const Saved& saved, std::ostream* out) {
  PrintTo(saved.road, out);
  *out << (saved.record.empty() ? ", no record" : ", a record") << " and a thumbnail of "
       << saved.thumbnail.size() << " bytes";
}

TEST_F(AllocationSweep, PhotoToSavedRecordInEachFormat) {
  struct Case {
    PhotoFormat format;
    int width, height, face_width;
  };
  // The large JPEG's face is re-decoded from the file at full size; the others are not.
  const Case cases[] = {
      {PhotoFormat::kJpeg, 1600, 1200, 300},
      {PhotoFormat::kPng, 800, 600, 150},
      {PhotoFormat::kBmp, 640, 480, 120},
      {PhotoFormat::kGif, 640, 480, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatName(c.format));
    const std::string photo = MakePhoto("photo", c.format, c.width, c.height, c.face_width);
    const std::string thumbnail = directory1_ + "/7";
    const Record blank(FACEDATA_RECORD_SIZE, 0);
    const std::function<Saved()> road = [&] {
      std::remove(thumbnail.c_str());
      FDC_SaveFaceData(cache_->file1, blank.data(), 7);
      Saved saved;
      saved.road = RunRoad(scanner_, photo, 7);
      saved.record = ReadRecord(false, 7);
      saved.thumbnail = portrix::test::ReadFile(thumbnail);
      return saved;
    };
    const Saved reference = road();
    ASSERT_EQ(reference.road.faces, 1);
    ASSERT_FALSE(reference.road.records[0].empty());
    ASSERT_EQ(reference.record, reference.road.records[0]);
    ASSERT_FALSE(reference.thumbnail.empty());

    const int runs = SweepWithRecovery<Saved>(road, [&](const Saved& failed) {
      // No record is saved without its face's, and a thumbnail is whole or absent.
      const bool record_sound = failed.record == blank || failed.record == reference.record;
      const bool thumbnail_sound =
          failed.thumbnail.empty() || failed.thumbnail == reference.thumbnail;
      return FailedRoad(reference.road, failed.road) && record_sound && thumbnail_sound &&
             (failed.record == blank || !failed.road.records[0].empty());
    });
    EXPECT_GT(runs, 10);
  }
}

TEST_F(AllocationSweep, ManagersAndCacheManager) {
  struct Made {
    bool made = false;
    bool operator==(const Made& other) const { return made == other.made; }
  };
  for (int32_t mode : {FR_MODE_SCAN, FR_MODE_CLUSTER, FR_MODE_MATCH}) {
    SCOPED_TRACE(mode);
    SweepWithRecovery<Made>(
        [&] {
          CFrManager* manager = CFrManager::Create(cache_, mode, 50, nullptr);
          Made made{manager != nullptr};
          CFrManager::Destroy(manager);
          return made;
        },
        [](const Made& failed) { return !failed.made; });
  }
  const int runs = SweepWithRecovery<Made>(
      [&] {
        FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(directory1_.c_str(), directory2_.c_str());
        Made made{cache != nullptr};
        DestroyFaceDataCache(cache);
        return made;
      },
      [](const Made& failed) { return !failed.made; });
  EXPECT_GT(runs, 0);
}

// The groups of a clustering call, and every score of its groups against loaded groups.
struct Clustered {
  std::vector<std::vector<int32_t>> groups;
  std::vector<int32_t> scores;
  bool operator==(const Clustered& other) const {
    return groups == other.groups && scores == other.scores;
  }
};
void PrintTo(const Clustered& clustered, std::ostream* out) {
  *out << clustered.groups.size() << " groups, " << clustered.scores.size() << " scores";
}

TEST_F(AllocationSweep, ClusteringAndGroupMatching) {
  constexpr int32_t kRecords = 5;
  ASSERT_EQ(SaveRecords(kRecords), kRecords);
  CFrManager* clusterer = NewManager(FR_MODE_CLUSTER, 40);
  ASSERT_NE(clusterer, nullptr);
  const int32_t item_ids[kRecords] = {11, 12, 13, 14, 15};
  const int32_t record_ids[kRecords] = {1, 2, 3, 4, 5};
  const int32_t first_two[] = {1, 2};
  Clustered reference;

  const int runs = SweepWithRecovery<Clustered>(
      [&] {
        Clustered out;
        clusterer->PrepareUngroupedData(item_ids, record_ids, kRecords);
        clusterer->CreateGroup();
        CFaceGroup* loaded = clusterer->LoadFaceGroup(first_two, 2, false);
        for (int32_t g = 0; g < clusterer->GetGroupCount(); ++g) {
          std::vector<int32_t> ids;
          for (int32_t f = 0; f < clusterer->GetFaceCount(g); ++f) {
            ids.push_back(clusterer->GetFaceId(g, f));
          }
          out.groups.push_back(ids);
          out.scores.push_back(clusterer->GroupMatchEx(loaded, g));
        }
        clusterer->UnLoadFaceGroup(loaded);
        clusterer->DestoryGroup();
        if (reference.groups.empty()) reference = out;
        return out;
      },
      [&](const Clustered& failed) {
        // No groups, or the groups with a score of 0 where a load or a match failed.
        if (failed.groups.empty()) return true;
        if (failed.groups != reference.groups) return false;
        for (size_t g = 0; g < failed.scores.size(); ++g) {
          if (failed.scores[g] != 0 && failed.scores[g] != reference.scores[g]) return false;
        }
        return true;
      });
  EXPECT_FALSE(reference.groups.empty());
  EXPECT_GT(runs, 0);
}

// Scores of loaded groups against each other and against one record, before and after a
// record is made a key face.
struct Matched {
  std::vector<int32_t> scores;
  Record key;
  bool operator==(const Matched& other) const { return scores == other.scores && key == other.key; }
};
void PrintTo(const Matched& matched, std::ostream* out) {
  *out << matched.scores.size() << " scores";
  for (int32_t score : matched.scores) *out << " " << score;
}

TEST_F(AllocationSweep, KeyFacesAndMatching) {
  ASSERT_EQ(SaveRecords(3), 3);
  CFrManager* matcher = NewManager(FR_MODE_MATCH);
  ASSERT_NE(matcher, nullptr);
  const Record probe = ReadRecord(false, 3);
  const int32_t group_a[] = {1, 2}, group_b[] = {2, 3}, keys[] = {1};
  const Record blank(FACEDATA_RECORD_SIZE, 0);
  Matched reference;

  const int runs = SweepWithRecovery<Matched>(
      [&] {
        Matched out;
        FDC_SaveFaceData(cache_->file2, blank.data(), 1);
        AddAsKeyFace(cache_, 3, 1);
        out.key = ReadRecord(true, 1);
        CFaceGroup* a = matcher->LoadFaceGroup(group_a, 2, false);
        CFaceGroup* b = matcher->LoadFaceGroup(group_b, 2, false);
        CFaceGroup* key = matcher->LoadFaceGroup(keys, 1, true);
        out.scores = {matcher->GroupMatch(a, b), matcher->GroupMatch(b, a),
                      matcher->GroupMatch(key, b),
                      matcher->FaceGroupMatch(reinterpret_cast<const int16_t*>(probe.data()), a)};
        matcher->UnLoadFaceGroup(a);
        matcher->UnLoadFaceGroup(b);
        matcher->UnLoadFaceGroup(key);
        if (reference.scores.empty()) reference = out;
        return out;
      },
      [&](const Matched& failed) {
        // A key face is copied whole or not at all; a failed score is 0.
        if (failed.key != blank && failed.key != reference.key) return false;
        for (size_t i = 0; i < failed.scores.size(); ++i) {
          if (failed.scores[i] != 0 && failed.scores[i] != reference.scores[i]) return false;
        }
        return true;
      });
  EXPECT_GT(reference.scores[0], 0);
  EXPECT_GT(runs, 0);
}

}  // namespace
}  // namespace portrix::face::test
