// A path that names no regular file holds no face, and the call comes back at once: a folder
// being scanned may hold a named pipe, which a plain open would wait on for a writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "face/road/road.h"

namespace portrix::face::test {
namespace {

TEST_F(RoadFixture, PathsThatNameNoRegularFileHoldNoFace) {
  const std::string pipe = Path("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {pipe, directory1_, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::future<int32_t> faces =
        std::async(std::launch::async, [&] { return scanner_->FaceDetect(path.c_str()); });
    if (faces.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      ADD_FAILURE() << "the call waits for a writer";
      // A reader is waiting, so the writing end opens without waiting; closing it lets the
      // reader's open return.
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
    EXPECT_EQ(faces.get(), 0);
  }
}

}  // namespace
}  // namespace portrix::face::test
