// Exif edits written back into a photo file: each edit that needs more room either completes,
// or fails and leaves the file byte for byte as it was, at every byte of room it could get.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <functional>
#include <string>

#include "exif_fixtures.h"
#include "portrix/exif.h"
#include "portrix/exif_blocks.h"
#include "portrix/exif_handle.h"
#include "portrix/stream.h"
#include "support/full_disk.h"
#include "support/read_file.h"

namespace portrix::test {
namespace {

// An edit of the photo in the stream; its result.
using Edit = std::function<MSTATUS(MSTREAM_HANDLE)>;

// A photo with Exif data and an extended trailer, and edits that make both grow.
Bytes Original() {
  Bytes photo = Photo({ExifSegment(BuildTiff(false, {TiffDirectory{{Numbers(274, 3, {1})}}}))});
  const Bytes trailer = {5, 6, 7, 1, 0, 0, 1, 'K', 'M', 0, 0, 0, 13, 0xFF, 0xEA};
  photo.insert(photo.end(), trailer.begin(), trailer.end());
  return photo;
}

struct Case {
  const char* name;
  Edit edit;
};

const Case kCases[] = {
    {"a longer description through the handle",
     [](MSTREAM_HANDLE stream) -> MSTATUS {
       MDEXIF_HANDLE* handle = nullptr;
       if (MdExifCreate(nullptr, stream, &handle) != 0) return 0xDEAD;
       const std::string text(6000, 'd');
       EXPECT_EQ(MdExifSetFieldData(handle, 270, text.c_str(), int32_t(text.size() + 1)), 0);
       return MdExifDestroy(handle);
     }},
    {"a longer trailer",
     [](MSTREAM_HANDLE stream) -> MSTATUS {
       MEXIF_EXT_INFO* info = nullptr;
       if (MeCreateExtExifInfo(&info) != 0) return 0xDEAD;
       const Bytes data(6000, 0x3C);
       MUInt8* trailer = nullptr;
       MUInt32 size = 0;
       EXPECT_EQ(MeSetExtExifFieldData(info, MEXIF_EXT_DATA, data.data(), int32_t(data.size())), 0);
       EXPECT_EQ(MeMakeExtExifData(info, &trailer, &size), 0);
       const MSTATUS result = MeAddExtExifToJpegFile(stream, trailer, MInt32(size));
       MeFreeExifData(trailer);
       MeFreeExtExifInfo(info);
       return result;
     }},
};

// Edits the file at path in place through a file stream, with no file allowed to grow past
// limit while it writes; the results of the edit and of closing the stream.
std::pair<MSTATUS, MInt32> EditFile(const std::string& path, const Edit& edit, uint64_t limit) {
  MSTREAM_HANDLE stream = MStreamOpenFromFileS(path.c_str(), MSTREAM_MODE_READ_UPDATE);
  EXPECT_NE(stream, nullptr);
  FileSizeLimit cut(limit);
  const MSTATUS edited = edit(stream);
  return {edited, MStreamClose(stream)};
}

class ExifFileWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/portrix-exif-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const std::string& name : FolderNames(folder_))
      std::remove((folder_ + "/" + name).c_str());
    rmdir(folder_.c_str());
  }
  std::string folder_;
};

TEST_F(ExifFileWrites, EveryByteOfRoomShortOfTheEditLeavesTheFile) {
  // On a tmpfs where there is one: thousands of files are written.
  SmallDisk disk(1024 * 1024);
  const Bytes original = Original();
  const std::string path = (disk.mounted() ? disk.path() : folder_) + "/photo.jpg";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, original));
    ASSERT_EQ(EditFile(path, c.edit, UINT64_MAX), (std::pair<MSTATUS, MInt32>{0, 1}));
    const Bytes edited = ReadFile(path);
    ASSERT_GT(edited.size(), original.size());
    for (size_t limit = original.size(); limit < edited.size(); ++limit) {
      ASSERT_TRUE(WriteFile(path, original));
      const auto [destroyed, closed] = EditFile(path, c.edit, limit);
      ASSERT_NE(destroyed, 0) << "room for " << limit << " of " << edited.size() << " bytes";
      ASSERT_EQ(ReadFile(path), original) << "room for " << limit;
      ASSERT_EQ(closed, 1) << "the file is whole again";
    }
    ASSERT_TRUE(WriteFile(path, original));
    EXPECT_EQ(EditFile(path, c.edit, edited.size()), (std::pair<MSTATUS, MInt32>{0, 1}));
    EXPECT_EQ(ReadFile(path), edited);
  }
}

TEST_F(ExifFileWrites, AFullDiskFailsTheEditAndLeavesTheFile) {
  SmallDisk disk(128 * 1024);
  PORTRIX_REQUIRE_SMALL_DISK(disk);
  const Bytes original = Original();
  const std::string path = disk.path() + "/photo.jpg";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, original));
    disk.Fill();
    EXPECT_NE(EditFile(path, c.edit, UINT64_MAX).first, 0);
    EXPECT_EQ(ReadFile(path), original);
    disk.Free();
    EXPECT_EQ(EditFile(path, c.edit, UINT64_MAX), (std::pair<MSTATUS, MInt32>{0, 1}));
    EXPECT_GT(ReadFile(path).size(), original.size());
  }
}

// Copying a photo with new Exif data into a stream that takes only so many bytes.
TEST_F(ExifFileWrites, ACopyIntoTooSmallAStreamFails) {
  Bytes original = Original();
  MSTREAM_HANDLE source = MStreamOpenFromMemoryBlock(original.data(), uint32_t(original.size()));
  MEXIF_INFO* info = nullptr;
  ASSERT_EQ(MeGetExifInfo(source, &info, MEXIF_KIND_FULL), 0u);
  const std::string text(500, 'e');
  ASSERT_EQ(MeSetExifFieldData(info, 270, text.c_str(), int32_t(text.size() + 1)), 0u);
  MSTREAM_HANDLE grow = MStreamOpenFromMemoryBlock(nullptr, 0);
  ASSERT_EQ(MeSetExifInfo(grow, source, info, nullptr, 0), 0u);
  const int32_t size = MStreamGetSize(grow);
  MStreamClose(grow);
  ASSERT_GT(size, 0);
  Bytes block(static_cast<size_t>(size));
  for (int32_t room = 0; room < size; ++room) {
    MSTREAM_HANDLE fixed = MStreamOpenFromMemoryBlock(block.data(), uint32_t(room));
    ASSERT_NE(MeSetExifInfo(fixed, source, info, nullptr, 0), 0u) << room << " of " << size;
    MStreamClose(fixed);
  }
  MeFreeExifInfo(info);
  MStreamClose(source);
}

}  // namespace
}  // namespace portrix::test
