// Every call of the toolkit that writes a file, with the real JPEG codecs: it either completes
// and reports success, or reports failure and leaves what was there before. Each call runs
// onto a fresh and onto an existing file, refused, on a full disk, under a file size limit at
// every byte count, and with each of its allocations failing in turn.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrix/stream.h"
#include "portrix/toolkit.h"
#include "support/allocation_failure.h"
#include "support/codec_manager.h"
#include "support/full_disk.h"
#include "support/read_file.h"
#include "support/reference_decoder.h"
#include "test_photo.h"

namespace {

using portrix::test::FolderNames;
using portrix::test::ReadFile;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWriteFailed = 0x1007;
constexpr int32_t kPhotoWidth = 96, kPhotoHeight = 64;
const Bytes kOld = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// One file-writing call: how it is made, what it gives on success and on a failed write, and
// what a whole file of it looks like.
struct Writer {
  const char* name;
  std::function<uint32_t(KMCM_MANAGER*, const std::string&)> write;
  uint32_t success;
  uint32_t write_failed;
  std::function<void(const Bytes&)> check;
};

void ExpectJpeg(const Bytes& file, int width, int height) {
  const portrix::test::ReferencePicture read = portrix::test::DecodeWithReference(file);
  EXPECT_TRUE(read.clean);
  EXPECT_EQ(read.width, width);
  EXPECT_EQ(read.height, height);
}

// A 16 x 8 picture of 24-bit pixels, rows padded to 4 bytes.
const Bytes& BmpPixels() {
  static const Bytes pixels = [] {
    Bytes p(48 * 8);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 5);
    return p;
  }();
  return pixels;
}

class FileWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portrix-writes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    source_folder_ = pattern;
    photo_path_ = source_folder_ + "/photo.jpg";
    ASSERT_TRUE(portrix::test::WriteFile(
        photo_path_, portrix::test::MakeTestPhoto(codecs_.cm, kPhotoWidth, kPhotoHeight)));
    thumbnail_ = {MCOLOR_I420, 40, 30, {}, {}};
    ASSERT_EQ(MdBitmapAlloc(&thumbnail_), 0u);
    for (int p = 0; p < 3; ++p) {
      const int32_t rows = p ? 15 : 30;
      for (int32_t i = 0; i < rows * thumbnail_.pitch[p]; ++i)
        thumbnail_.plane[p][i] = static_cast<uint8_t>(i * (p + 3));
    }
  }
  void TearDown() override {
    MdBitmapFree(&thumbnail_);
    std::remove(photo_path_.c_str());
    rmdir(source_folder_.c_str());
  }

  std::vector<Writer> Writers() {
    MBITMAP* thumb = &thumbnail_;
    const std::string photo = photo_path_;
    return {
        {"MdBitmapSave2",
         [thumb](KMCM_MANAGER* cm, const std::string& to) {
           return MdBitmapSave2(cm, to.c_str(), MD_FILE_JPEG, thumb);
         },
         0, kWriteFailed, [](const Bytes& file) { ExpectJpeg(file, 40, 30); }},
        {"MdBitmapSaveEx2",
         [thumb](KMCM_MANAGER* cm, const std::string& to) {
           return MdBitmapSaveEx2(cm, to.c_str(), MD_FILE_JPEG, thumb, 75, MCOLOR_I420);
         },
         0, kWriteFailed, [](const Bytes& file) { ExpectJpeg(file, 40, 30); }},
        {"MdBitmapJpgFileCrop2",
         [photo](KMCM_MANAGER* cm, const std::string& to) {
           MRECT rect = {8, 4, 72, 52};
           return MdBitmapJpgFileCrop2(cm, photo.c_str(), kPhotoWidth, kPhotoHeight, &rect,
                                       MD_FILE_JPEG, to.c_str());
         },
         0, kWriteFailed, [](const Bytes& file) { ExpectJpeg(file, 64, 48); }},
        {"MdFileResize",
         [photo](KMCM_MANAGER* cm, const std::string& to) {
           return MdFileResize(cm, photo.c_str(), 48, 32, 0, to.c_str());
         },
         0, kWriteFailed, [](const Bytes& file) { ExpectJpeg(file, 48, 32); }},
        {"MdFileResize with a limit",
         [photo](KMCM_MANAGER* cm, const std::string& to) {
           return MdFileResize(cm, photo.c_str(), 48, 32, 4000, to.c_str());
         },
         0, kWriteFailed,
         [](const Bytes& file) {
           EXPECT_LE(file.size(), 4000u);
           ExpectJpeg(file, 48, 32);
         }},
        {"MdUtilsSaveAsBmp",
         [](KMCM_MANAGER*, const std::string& to) {
           return static_cast<uint32_t>(
               MdUtilsSaveAsBmp(to.c_str(), BmpPixels().data(), 16, 8, 24));
         },
         1, 0,
         [](const Bytes& file) {
           ASSERT_EQ(file.size(), 54 + BmpPixels().size());
           EXPECT_EQ(file[0], 'B');
           EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24,
                     static_cast<int>(54 + BmpPixels().size()));
           EXPECT_EQ(Bytes(file.begin() + 54, file.end()), BmpPixels());
         }},
    };
  }

  // The whole file the writer makes at `to`, which then holds the old contents in its place;
  // empty when the writer failed.
  Bytes WholeFileThenOld(const Writer& w, const std::string& to) {
    if (w.write(codecs_.cm, to) != w.success) return {};
    const Bytes whole = ReadFile(to);
    if (!portrix::test::WriteFile(to, kOld)) return {};
    return whole;
  }

  portrix::test::CodecManager codecs_;
  std::string source_folder_, photo_path_;
  MBITMAP thumbnail_{};
};

// A folder of its own for the destination, removed with everything in it.
class Folder {
 public:
  explicit Folder(const std::string& parent = "/tmp") {
    std::string pattern = parent + "/portrix-out-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() {
    for (const std::string& name : FolderNames(path_)) std::remove((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const { return FolderNames(path_); }

 private:
  std::string path_;
};

TEST_F(FileWrites, EachCallCompletesAFreshFileAndReplacesAnOldOne) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    Folder folder;
    const std::string to = folder.File("out");
    ASSERT_EQ(w.write(codecs_.cm, to), w.success);
    const Bytes fresh = ReadFile(to);
    w.check(fresh);
    ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
    ASSERT_EQ(w.write(codecs_.cm, to), w.success);
    EXPECT_EQ(ReadFile(to), fresh);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"}) << "nothing else is left";
  }
}

TEST_F(FileWrites, ARefusedSaveLeavesTheOldFile) {
  Folder folder;
  const std::string to = folder.File("out");
  ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
  MRECT rect = {0, 0, 32, 32};
  const uint32_t results[] = {
      MdBitmapSave2(codecs_.cm, to.c_str(), MD_FILE_PNG, &thumbnail_),  // no encoder for these
      MdBitmapSave2(codecs_.cm, to.c_str(), MD_FILE_BMP, &thumbnail_),
      MdBitmapSaveEx2(codecs_.cm, to.c_str(), MD_FILE_PNG, &thumbnail_, 90, MCOLOR_I420),
      MdBitmapJpgFileCrop2(codecs_.cm, photo_path_.c_str(), kPhotoWidth, kPhotoHeight, &rect,
                           MD_FILE_BMP, to.c_str()),
      MdFileResize(codecs_.cm, photo_path_.c_str(), 48, 32, 100, to.c_str()),  // nothing fits
  };
  for (uint32_t r : results) EXPECT_EQ(r, 2u);
  EXPECT_EQ(ReadFile(to), kOld);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"});
}

TEST_F(FileWrites, AFullDiskFailsTheCallAndKeepsTheOldFile) {
  portrix::test::SmallDisk disk(256 * 1024);
  PORTRIX_REQUIRE_SMALL_DISK(disk);
  Folder folder(disk.path());
  const std::string to = folder.File("out");
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
    disk.Fill();
    EXPECT_EQ(w.write(codecs_.cm, to), w.write_failed);
    EXPECT_EQ(ReadFile(to), kOld);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"});
    disk.Free();
    EXPECT_EQ(w.write(codecs_.cm, to), w.success) << "once there is room again";
    w.check(ReadFile(to));
  }
}

// The stream forms on a file stream: the encoder's last flush meets the full disk, and the
// save must say so; the caller's flush and close say it again.
TEST_F(FileWrites, AFullDiskReachesTheCallerOfAStreamSave) {
  portrix::test::SmallDisk disk(256 * 1024);
  PORTRIX_REQUIRE_SMALL_DISK(disk);
  Folder folder(disk.path());
  disk.Fill();
  MSTREAM_HANDLE s = MStreamOpenFromFileS(folder.File("out").c_str(), MSTREAM_MODE_WRITE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(MdBitmapSave(codecs_.cm, s, MD_FILE_JPEG, &thumbnail_), kWriteFailed);
  EXPECT_EQ(MStreamFlush(s), 0);
  EXPECT_EQ(MStreamClose(s), 0);
}

TEST_F(FileWrites, EveryByteCountShortOfTheWholeFileFails) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    Folder folder;
    const std::string to = folder.File("out");
    const Bytes whole = WholeFileThenOld(w, to);
    ASSERT_FALSE(whole.empty());
    for (size_t limit = 0; limit < whole.size(); ++limit) {
      uint32_t r;
      {
        portrix::test::FileSizeLimit cut(limit);
        r = w.write(codecs_.cm, to);
      }
      ASSERT_EQ(r, w.write_failed) << "cut at " << limit << " of " << whole.size();
      ASSERT_EQ(ReadFile(to), kOld) << "cut at " << limit;
      ASSERT_EQ(folder.Names(), std::vector<std::string>{"out"}) << "cut at " << limit;
    }
    portrix::test::FileSizeLimit exact(whole.size());
    EXPECT_EQ(w.write(codecs_.cm, to), w.success);
    EXPECT_EQ(ReadFile(to), whole);
  }
}

// The stream forms into a stream that takes only so many bytes.
TEST_F(FileWrites, AStreamThatTakesTooFewBytesFailsTheStreamForms) {
  const Bytes photo = ReadFile(photo_path_);
  struct StreamWriter {
    const char* name;
    std::function<uint32_t(MSTREAM_HANDLE)> write;
  };
  MBITMAP* thumb = &thumbnail_;
  KMCM_MANAGER* cm = codecs_.cm;
  auto with_photo = [&photo](const std::function<uint32_t(MSTREAM_HANDLE)>& call) {
    return [&photo, call](MSTREAM_HANDLE out) {
      MSTREAM_HANDLE in =
          MStreamOpenFromMemoryBlock(const_cast<uint8_t*>(photo.data()), uint32_t(photo.size()));
      const uint32_t r = call(in);
      MStreamClose(in);
      return r;
    };
  };
  const StreamWriter writers[] = {
      {"MdBitmapSave",
       [=](MSTREAM_HANDLE out) { return MdBitmapSave(cm, out, MD_FILE_JPEG, thumb); }},
      {"MdBitmapSaveEx",
       [=](MSTREAM_HANDLE out) {
         return MdBitmapSaveEx(cm, out, MD_FILE_JPEG, thumb, 50, MCOLOR_I420);
       }},
      {"MdFileResizeStream",
       [&](MSTREAM_HANDLE out) {
         return with_photo(
             [&](MSTREAM_HANDLE in) { return MdFileResizeStream(cm, in, 48, 32, 4000, out); })(out);
       }},
      {"MdBitmapJpgFileCrop",
       [&](MSTREAM_HANDLE out) {
         return with_photo([&](MSTREAM_HANDLE in) {
           MRECT rect = {8, 4, 72, 52};
           return MdBitmapJpgFileCrop(cm, in, kPhotoWidth, kPhotoHeight, &rect, MD_FILE_JPEG, out);
         })(out);
       }},
      {"MdUtilCopyStream",
       [&](MSTREAM_HANDLE out) {
         return with_photo([&](MSTREAM_HANDLE in) { return MdUtilCopyStream(in, out); })(out);
       }},
  };
  for (const StreamWriter& w : writers) {
    SCOPED_TRACE(w.name);
    MSTREAM_HANDLE grow = MStreamOpenFromMemoryBlock(nullptr, 0);
    ASSERT_EQ(w.write(grow), 0u);
    const int32_t size = MStreamGetSize(grow);
    MStreamClose(grow);
    ASSERT_GT(size, 0);
    Bytes block(static_cast<size_t>(size));
    for (int32_t room = 0; room < size; ++room) {
      MSTREAM_HANDLE fixed = MStreamOpenFromMemoryBlock(block.data(), uint32_t(room));
      ASSERT_NE(w.write(fixed), 0u) << room << " of " << size << " bytes taken";
      MStreamClose(fixed);
    }
    MSTREAM_HANDLE exact = MStreamOpenFromMemoryBlock(block.data(), uint32_t(size));
    EXPECT_EQ(w.write(exact), 0u);
    MStreamClose(exact);
  }
}

TEST_F(FileWrites, FailedAllocationsLeaveTheOldFile) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    Folder folder;
    const std::string to = folder.File("out");
    const Bytes whole = WholeFileThenOld(w, to);
    ASSERT_FALSE(whole.empty());
    const long blocks = portrix::test::OutstandingBlocks();
    int failed = 0;
    for (int n = 1;; ++n) {
      uint32_t r;
      bool fired;
      {
        portrix::test::FailingAllocation failing(n);
        r = w.write(codecs_.cm, to);
        fired = failing.Fired();
      }
      if (!fired) break;
      const Bytes now = ReadFile(to);
      if (r == w.success) {
        ASSERT_EQ(now, whole) << "allocation " << n;
        ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
      } else {
        ++failed;
        ASSERT_EQ(now, kOld) << "allocation " << n << " failed, result " << r;
      }
      ASSERT_EQ(folder.Names(), std::vector<std::string>{"out"}) << "allocation " << n;
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(portrix::test::OutstandingBlocks(), blocks);
  }
}

}  // namespace
