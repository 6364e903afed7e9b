// Scanning threads, each with its own face manager, share one cache manager: every thread
// gets the rectangles and records that one thread alone gets, and every record lands in its
// own slot of the shared file.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "face/road/photos.h"
#include "face/road/road.h"
#include "support/shared_files.h"

namespace portrix::face::test {
namespace {

constexpr int kThreads = 8;

TEST_F(RoadFixture, EightScanningThreadsGiveTheRecordsOfOne) {
  PORTRIX_REQUIRE_SHARED("faces/portraits");
  // Two scenes in each format; the large JPEG's face is re-decoded from the file.
  std::vector<std::string> photos;
  const PhotoFormat formats[] = {PhotoFormat::kJpeg, PhotoFormat::kPng, PhotoFormat::kBmp,
                                 PhotoFormat::kGif};
  for (int tile : {0, 2}) {
    const GreyImage scene = PortraitScene(scanner_->components, 1600, 1200, 300, tile, tile);
    for (PhotoFormat format : formats) {
      photos.push_back(Path("photo" + std::to_string(photos.size()) + "." + FormatName(format)));
      ASSERT_TRUE(WriteFile(photos.back(), EncodePhoto(scanner_->components, scene, format)));
    }
  }
  const int n = static_cast<int>(photos.size());
  std::vector<RoadResult> alone;
  for (const std::string& photo : photos) {
    alone.push_back(RunRoad(scanner_, photo));
    ASSERT_GE(alone.back().faces, 1) << photo;
  }

  std::vector<CFrManager*> managers;
  for (int t = 0; t < kThreads; ++t) {
    managers.push_back(NewManager(FR_MODE_SCAN));
    ASSERT_NE(managers.back(), nullptr);
  }
  // Thread t scans every photo, starting at photo t, and saves face i of photo p under
  // 1000 t + 10 p + i + 1.
  std::vector<std::vector<RoadResult>> results(kThreads, std::vector<RoadResult>(n));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 3 * n; ++k) {
        const int p = (t + k) % n;
        results[t][p] = RunRoad(managers[t], photos[p], 1000 * t + 10 * p + 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int p = 0; p < n; ++p) {
      SCOPED_TRACE("thread " + std::to_string(t) + ", " + photos[p]);
      EXPECT_EQ(results[t][p], alone[p]);
      for (int32_t i = 0; i < alone[p].faces; ++i) {
        if (alone[p].records[i].empty()) continue;
        EXPECT_EQ(ReadRecord(false, 1000 * t + 10 * p + i + 1), alone[p].records[i]);
      }
    }
  }
}

}  // namespace
}  // namespace portrix::face::test
