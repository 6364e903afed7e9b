// Every call of the toolkit that writes a file, with the real JPEG codecs: it either completes
// and reports success, or reports failure and leaves what was there before. Each call runs
// onto a fresh and onto an existing file, refused, on a full disk, under a file size limit at
// every byte count, and with each of its allocations failing in turn. A path save replaces
// only a file that its caller could write, keeps its owner and permission bits but no set-id
// bits, follows links to the file they name, takes the longest names the folder takes, and
// syncs the folder once the file is in place.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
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
#include "support/sync_hook.h"
#include "test_photo.h"

namespace {

using portrix::test::FolderNames;
using portrix::test::ReadFile;
using Bytes = std::vector<uint8_t>;

// What the calls with a status code return when the target can't be written. MdUtilsSaveAsBmp
// returns 1 or 0 instead, which is why each Writer carries its own two results.
constexpr uint32_t kWriteFailed = 0x1007;
constexpr int32_t kPhotoWidth = 96, kPhotoHeight = 64;
// Not the start of a JPEG or BMP and shorter than either, so a target that was partly overwritten
// can't be taken for the old file.
const Bytes kOld = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// One file-writing call: how it is made, what it gives on success and on a failed write, and
// what a whole file of it looks like.
struct Writer {
  const char* name;
  // Makes the call with the given manager and target path. It can be called again and again and
  // must produce the same bytes each time, as several tests compare whole files.
  std::function<uint32_t(KMCM_MANAGER*, const std::string&)> write;
  uint32_t success;
  uint32_t write_failed;
  // Returns nothing because it uses fatal assertions, which need a void function.
  std::function<void(const Bytes&)> check;
};

// Decodes with the reference decoder and not with the toolkit, so an error shared by the toolkit's
// encoder and decoder doesn't go unseen.
void ExpectJpeg(const Bytes& file, int width, int height) {
  const portrix::test::ReferencePicture read = portrix::test::DecodeWithReference(file);
  EXPECT_TRUE(read.clean);
  EXPECT_EQ(read.width, width);
  EXPECT_EQ(read.height, height);
}

// A 16 x 8 picture of 24-bit pixels, rows padded to 4 bytes.
const Bytes& BmpPixels() {
  // Built once and kept until the program ends, so the reference stays valid. A row is 16 x 3 = 48
  // bytes, already a multiple of 4, and the whole picture is 384 bytes.
  static const Bytes pixels = [] {
    Bytes p(48 * 8);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 5);
    return p;
  }();
  return pixels;
}

// Holds the codecs, a source photo on disk and a small bitmap, the inputs of the writers. The
// photo has a folder of its own, so tests can demand that the destination folder holds the target
// and nothing else.
class FileWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters.
    char pattern[] = "/tmp/portrix-writes-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    source_folder_ = pattern;
    photo_path_ = source_folder_ + "/photo.jpg";
    ASSERT_TRUE(portrix::test::WriteFile(
        photo_path_, portrix::test::MakeTestPhoto(codecs_.cm, kPhotoWidth, kPhotoHeight)));
    thumbnail_ = {MCOLOR_I420, 40, 30, {}, {}};
    ASSERT_EQ(MdBitmapAlloc(&thumbnail_), 0u);
    for (int p = 0; p < 3; ++p) {
      // The two chroma planes have half the rows, 15 for 30. The loop runs over the pitch, so
      // bytes past the visible width are set as well and the encoder gets the same input each
      // time.
      const int32_t rows = p ? 15 : 30;
      for (int32_t i = 0; i < rows * thumbnail_.pitch[p]; ++i)
        thumbnail_.plane[p][i] = static_cast<uint8_t>(i * (p + 3));
    }
  }
  void TearDown() override {
    MdBitmapFree(&thumbnail_);
    // The photo goes first, since rmdir removes only an empty folder.
    std::remove(photo_path_.c_str());
    rmdir(source_folder_.c_str());
  }

  // One entry for each call that writes to a path. The functions hold a pointer to thumbnail_ and
  // a copy of the photo path, so they may be used only while the fixture lives. A call added here
  // runs through all the tests that loop over this list.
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
           // Made anew for each call, because a crop may rewrite its rectangle. It is 72 - 8 = 64
           // wide and 52 - 4 = 48 high.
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
           // Fatal, so that a short file isn't indexed below. The size is 54 + 384 = 438.
           ASSERT_EQ(file.size(), 54 + BmpPixels().size());
           EXPECT_EQ(file[0], 'B');
           // The header stores the file size lowest byte first.
           EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24,
                     static_cast<int>(54 + BmpPixels().size()));
           EXPECT_EQ(Bytes(file.begin() + 54, file.end()), BmpPixels());
         }},
    };
  }

  // The whole file the writer makes at `to`, which then holds the old contents in its place;
  // empty when the writer failed.
  Bytes WholeFileThenOld(const Writer& w, const std::string& to) {
    // A failed write gives an empty result instead of an assertion, as a function that returns a
    // value can't use the fatal ones. Callers have to check for empty.
    if (w.write(codecs_.cm, to) != w.success) return {};
    const Bytes whole = ReadFile(to);
    if (!portrix::test::WriteFile(to, kOld)) return {};
    return whole;
  }

  // Declared before the bitmap and used by SetUp, so the manager is there for the whole of each
  // test.
  portrix::test::CodecManager codecs_;
  std::string source_folder_, photo_path_;
  MBITMAP thumbnail_{};
};

// A folder of its own for the destination, removed with everything in it.
class Folder {
 public:
  explicit Folder(const std::string& parent = "/tmp") {
    std::string pattern = parent + "/portrix-out-XXXXXX";
    // mkdtemp fills in the name inside the string's own buffer; the length doesn't change.
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() {
    std::error_code ignored;
    // The form with an error code doesn't throw, which matters in a destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const { return FolderNames(path_); }

 private:
  std::string path_;
};

// Down to the longest name the folder takes: the new file made beside it must fit too.
TEST_F(FileWrites, EachCallCompletesAFreshFileAndReplacesAnOldOne) {
  // With a limit of 255 the three names have 3, 242 and 255 bytes. At 255 nothing can be appended
  // to the target's name, so the name of the file made beside it can't simply be the target's with
  // a suffix.
  const long limit = pathconf("/tmp", _PC_NAME_MAX);
  ASSERT_GT(limit, 13);
  const auto longest = static_cast<size_t>(limit);
  for (const std::string& name :
       {std::string("out"), std::string(longest - 13, 'n'), std::string(longest, 'n')}) {
    for (const Writer& w : Writers()) {
      SCOPED_TRACE(std::to_string(name.size()) + "-byte name, " + w.name);
      // A folder for each call, so the first write really meets no file and the list of names at
      // the end belongs to this call alone.
      Folder folder;
      const std::string to = folder.File(name);
      ASSERT_EQ(w.write(codecs_.cm, to), w.success);
      const Bytes fresh = ReadFile(to);
      w.check(fresh);
      ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
      ASSERT_EQ(w.write(codecs_.cm, to), w.success);
      // The same bytes as on the empty path: nothing of the old contents is left, and the output
      // doesn't depend on whether a file was there.
      EXPECT_EQ(ReadFile(to), fresh);
      EXPECT_EQ(folder.Names(), std::vector<std::string>{name}) << "nothing else is left";
    }
  }
}

TEST_F(FileWrites, ARefusedSaveLeavesTheOldFile) {
  Folder folder;
  const std::string to = folder.File("out");
  ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
  MRECT rect = {0, 0, 32, 32};
  // The calls run in the order written, all onto the same target. It is read once at the end, so
  // damage done by one of them still shows.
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
    // Written while there is room, before the disk is filled; the order can't be turned round.
    ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
    disk.Fill();
    EXPECT_EQ(w.write(codecs_.cm, to), w.write_failed);
    EXPECT_EQ(ReadFile(to), kOld);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"});
    // The same call onto the same path now has to succeed, which shows that the lack of room was
    // the reason for the failure and that the failed call left nothing in the way.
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
  // Filled before the stream is opened. Creating the empty file still succeeds; only its data
  // finds no room.
  disk.Fill();
  MSTREAM_HANDLE s = MStreamOpenFromFileS(folder.File("out").c_str(), MSTREAM_MODE_WRITE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(MdBitmapSave(codecs_.cm, s, MD_FILE_JPEG, &thumbnail_), kWriteFailed);
  // The stream functions report failure as 0, the opposite of the toolkit's status codes, where 0
  // is success.
  EXPECT_EQ(MStreamFlush(s), 0);
  EXPECT_EQ(MStreamClose(s), 0);
}

TEST_F(FileWrites, EveryByteCountShortOfTheWholeFileFails) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    Folder folder;
    const std::string to = folder.File("out");
    // The length of this first complete file sets the range of the loop, and its bytes are the
    // standard for the last write.
    const Bytes whole = WholeFileThenOld(w, to);
    ASSERT_FALSE(whole.empty());
    for (size_t limit = 0; limit < whole.size(); ++limit) {
      uint32_t r;
      {
        // The limit lasts for this block only and is lifted before the checks read files and
        // report.
        portrix::test::FileSizeLimit cut(limit);
        r = w.write(codecs_.cm, to);
      }
      ASSERT_EQ(r, w.write_failed) << "cut at " << limit << " of " << whole.size();
      ASSERT_EQ(ReadFile(to), kOld) << "cut at " << limit;
      ASSERT_EQ(folder.Names(), std::vector<std::string>{"out"}) << "cut at " << limit;
    }
    // Exactly the length of the file must be enough. This also shows that the failures above came
    // from the missing bytes and not from the limit as such.
    portrix::test::FileSizeLimit exact(whole.size());
    EXPECT_EQ(w.write(codecs_.cm, to), w.success);
    EXPECT_EQ(ReadFile(to), whole);
  }
}

// The stream forms into a stream that takes only so many bytes.
TEST_F(FileWrites, AStreamThatTakesTooFewBytesFailsTheStreamForms) {
  // The functions below keep a reference to these bytes, so they must outlive the writers.
  const Bytes photo = ReadFile(photo_path_);
  struct StreamWriter {
    const char* name;
    std::function<uint32_t(MSTREAM_HANDLE)> write;
  };
  MBITMAP* thumb = &thumbnail_;
  KMCM_MANAGER* cm = codecs_.cm;
  // Turns a call that needs an input into one that takes only the output. Each run opens a new
  // stream over the photo, so it reads from the start no matter where an earlier run stopped. The
  // cast is needed because the open function takes a non-const pointer.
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
    // The first run goes into a growing stream to learn how many bytes the call writes. All
    // smaller sizes are then tried.
    MSTREAM_HANDLE grow = MStreamOpenFromMemoryBlock(nullptr, 0);
    ASSERT_EQ(w.write(grow), 0u);
    const int32_t size = MStreamGetSize(grow);
    MStreamClose(grow);
    ASSERT_GT(size, 0);
    Bytes block(static_cast<size_t>(size));
    for (int32_t room = 0; room < size; ++room) {
      // A block of its own makes the stream fixed in size. With room at 0 the pointer still isn't
      // null, which is what keeps it apart from a growing stream.
      MSTREAM_HANDLE fixed = MStreamOpenFromMemoryBlock(block.data(), uint32_t(room));
      // Any failure code will do; the point is that none of the calls reports success for a cut
      // output.
      ASSERT_NE(w.write(fixed), 0u) << room << " of " << size << " bytes taken";
      MStreamClose(fixed);
    }
    MSTREAM_HANDLE exact = MStreamOpenFromMemoryBlock(block.data(), uint32_t(size));
    EXPECT_EQ(w.write(exact), 0u);
    MStreamClose(exact);
  }
}

// Also through a chain of links, each of which the save reads into memory.
TEST_F(FileWrites, FailedAllocationsLeaveTheOldFile) {
  for (const bool through_links : {false, true}) {
    for (const Writer& w : Writers()) {
      SCOPED_TRACE(std::string(through_links ? "through links, " : "") + w.name);
      Folder folder;
      const std::string to = folder.File("out");
      std::vector<std::string> names = {"out"};
      if (through_links) {
        // out leads to hop and hop to real. Link targets are relative, so they hold in whichever
        // folder was made.
        std::filesystem::create_symlink("hop", to);
        std::filesystem::create_symlink("real", folder.File("hop"));
        names = {"hop", "out", "real"};
      }
      const Bytes whole = WholeFileThenOld(w, to);
      ASSERT_FALSE(whole.empty());
      // Counted once the folder, the names and the comparison bytes exist, so a difference at the
      // end can only come from the loop.
      const long blocks = portrix::test::OutstandingBlocks();
      int failed = 0;
      // Fails the first allocation, then the second and so on. The loop ends at the first n that
      // the call no longer reaches, when each allocation of the call has had its turn.
      for (int n = 1;; ++n) {
        uint32_t r;
        bool fired;
        {
          // Bound to this block, so that reading the file and listing the folder below can
          // allocate again. Whether it fired has to be asked before it goes.
          portrix::test::FailingAllocation failing(n);
          r = w.write(codecs_.cm, to);
          fired = failing.Fired();
        }
        if (!fired) break;
        const Bytes now = ReadFile(to);
        // A call may get over a failed allocation and still succeed, but then the file must be
        // complete. The old contents are put back so that the next round starts the same.
        if (r == w.success) {
          ASSERT_EQ(now, whole) << "allocation " << n;
          ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
        } else {
          // Counted so that the test can't pass when no failure ever reached the call.
          ++failed;
          ASSERT_EQ(now, kOld) << "allocation " << n << " failed, result " << r;
        }
        ASSERT_EQ(folder.Names(), names) << "allocation " << n;
        // The save must write through the link and not put a plain file in its place.
        ASSERT_TRUE(std::filesystem::is_symlink(to) == through_links) << "allocation " << n;
      }
      EXPECT_GT(failed, 0);
      EXPECT_EQ(portrix::test::OutstandingBlocks(), blocks);
    }
  }
}

// The user id 65534 owns nothing here except what a test gives it.
constexpr uid_t kRoot = 0, kNobody = 65534;

// The result of call, run in a child process as the unprivileged user kNobody (root passes
// every permission check); nullopt when the child could not become that user.
std::optional<uint32_t> ResultAsNobody(const std::function<uint32_t()>& call) {
  int ends[2];
  if (pipe(ends) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // Groups are given up first and the user id last, because a process that is no longer root may
    // not change its groups.
    if (setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
        setresuid(kNobody, kNobody, kNobody) == 0) {
      const uint32_t result = call();
      if (write(ends[1], &result, sizeof(result)) != sizeof(result)) _exit(1);
    }
    // Leaves at once, without the exit handlers and buffered output that the child inherited from
    // the test program.
    _exit(0);
  }
  // The parent must close its own writing end, or the read below would wait for ever when the
  // child dies without an answer.
  close(ends[1]);
  uint32_t result = 0;
  // Anything short of a complete result counts as no answer. That covers a failed fork, a child
  // that couldn't change user and one that crashed during the call.
  const bool told = child > 0 && read(ends[0], &result, sizeof(result)) == sizeof(result);
  close(ends[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return told ? std::optional<uint32_t>(result) : std::nullopt;
}

bool GiveTo(const std::string& path, uid_t owner, mode_t mode) {
  // The owner is changed before the mode, because a change of owner may clear the set-id bits that
  // a test wants to have.
  return chown(path.c_str(), owner, owner) == 0 && chmod(path.c_str(), mode) == 0;
}

struct stat StatOf(const std::string& path) {
  // Zeroed first, so a path that doesn't exist gives zeros instead of leftover values.
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

TEST_F(FileWrites, APathSaveReplacesOnlyAFileItsCallerCouldWrite) {
  if (geteuid() != kRoot) GTEST_SKIP() << "needs root to give files to another user";
  // A trial run with a call that does nothing, to tell a system that forbids the change of user
  // from a save that fails.
  if (!ResultAsNobody([] { return 0u; })) GTEST_SKIP() << "cannot become an unprivileged user";
  // mkdtemp makes the folder accessible to its owner alone. Without this the other user couldn't
  // open the source photo, and the calls that read it would fail for the wrong reason.
  ASSERT_TRUE(GiveTo(source_folder_, kRoot, 0755));
  ASSERT_TRUE(GiveTo(photo_path_, kRoot, 0644));
  // The caller is kNobody; "out" is missing where its owner is not given.
  const struct {
    const char* name;
    uid_t folder_owner;
    std::optional<uid_t> file_owner;
    mode_t file_mode;
    // False also for a file the caller may write in a folder where it can't create files: the save
    // needs a new file beside the old one and doesn't fall back to writing in place.
    bool saves;
  } kCases[] = {
      {"its own file", kNobody, kNobody, 0644, true},
      {"a new file in its own folder", kNobody, std::nullopt, 0, true},
      {"its own read-only file", kNobody, kNobody, 0444, false},
      {"another user's file in its own folder", kNobody, kRoot, 0644, false},
      {"its own file in a folder that forbids new files", kRoot, kNobody, 0644, false},
      {"a new file in a folder that forbids new files", kRoot, std::nullopt, 0, false},
  };
  for (const auto& c : kCases) {
    for (const Writer& w : Writers()) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      Folder folder;
      const std::string to = folder.File("out");
      // Mode 0755 lets only the owner add names, so folder_owner decides whether a new file can be
      // made.
      ASSERT_TRUE(GiveTo(folder.path(), c.folder_owner, 0755));
      if (c.file_owner) {
        ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
        ASSERT_TRUE(GiveTo(to, *c.file_owner, c.file_mode));
      }
      // All zeros when there is no file; it is compared only in the cases that have one.
      const struct stat before = StatOf(to);
      // The save runs in another process, so its effect is visible here only through the file
      // system and the returned code.
      const std::optional<uint32_t> r = ResultAsNobody([&] { return w.write(codecs_.cm, to); });
      ASSERT_TRUE(r.has_value()) << "the save ended its process";
      if (c.saves) {
        EXPECT_EQ(*r, w.success);
        w.check(ReadFile(to));
        continue;
      }
      EXPECT_EQ(*r, w.write_failed);
      if (!c.file_owner) {
        EXPECT_TRUE(folder.Names().empty());
        continue;
      }
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"out"});
      EXPECT_EQ(ReadFile(to), kOld);
      // Equal contents aren't enough: a save that replaced the file and then restored it would
      // show a new inode or owner.
      const struct stat after = StatOf(to);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the file is the one that was there";
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }
}

TEST_F(FileWrites, AReplacedFileKeepsItsOwnerAndPermissionBitsButNoSetIdBits) {
  if (geteuid() != kRoot) GTEST_SKIP() << "needs root to give a file to another user";
  // Set-user-id, set-group-id, both with open permissions, the sticky bit, and a plain private
  // file.
  for (const mode_t mode : {04755, 02750, 06777, 01644, 0600}) {
    for (const Writer& w : Writers()) {
      char octal[8];
      std::snprintf(octal, sizeof(octal), "%04o", static_cast<unsigned>(mode));
      SCOPED_TRACE(std::string("mode ") + octal + ", " + w.name);
      Folder folder;
      const std::string to = folder.File("out");
      ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
      ASSERT_TRUE(GiveTo(to, kNobody, mode));
      // Root makes this save, yet the file has to end up with the other user and group, not with
      // root.
      ASSERT_EQ(w.write(codecs_.cm, to), w.success);
      w.check(ReadFile(to));
      const struct stat after = StatOf(to);
      // Only the nine permission bits survive: 04755 becomes 0755, and 01644 becomes 0644, so the
      // sticky bit goes as well.
      EXPECT_EQ(after.st_mode & 07777, mode & 0777);
      EXPECT_EQ(after.st_uid, kNobody);
      EXPECT_EQ(after.st_gid, kNobody);
    }
  }
}

// Links made in a folder with a subfolder "photos"; a target that starts with "/" is taken
// from the folder.
struct Link {
  // at is the place of the link and to its target. Both are relative to the test's folder, except
  // that a target without a leading slash is stored as it stands and resolved from where the link
  // lies.
  std::string at, to;
};

TEST_F(FileWrites, APathSaveFollowsLinksToTheFileTheyName) {
  const struct {
    const char* name;
    std::vector<Link> links;
    const char* file;  // the file that the save writes; null for a loop, which fails
    // Whether the final file holds old contents beforehand; it must be written in both cases.
    bool file_exists;
  } kCases[] = {
      {"a link to a file not yet there", {{"out", "photos/real"}}, "photos/real", false},
      {"a link to a file there", {{"out", "photos/real"}}, "photos/real", true},
      {"an absolute link", {{"out", "/photos/real"}}, "photos/real", false},
      {"a chain of links", {{"out", "hop"}, {"hop", "photos/real"}}, "photos/real", false},
      {"a link in a subfolder, relative to it",
       {{"out", "photos/hop"}, {"photos/hop", "real"}},
       "photos/real",
       false},
      {"a link to itself", {{"out", "out"}}, nullptr, false},
      {"a loop of two links", {{"out", "hop"}, {"hop", "out"}}, nullptr, false},
  };
  for (const auto& c : kCases) {
    for (const Writer& w : Writers()) {
      SCOPED_TRACE(std::string(c.name) + ", " + w.name);
      Folder folder;
      const std::filesystem::path top = folder.path();
      std::filesystem::create_directory(top / "photos");
      // Collects what may exist afterwards: the subfolder, the links and, where the save succeeds,
      // the file.
      std::set<std::string> names = {"photos"};
      for (const Link& link : c.links) {
        // The folder's name is known only now, so an absolute target is completed here:
        // /photos/real gets the folder's path in front.
        const std::string target = link.to[0] == '/' ? folder.path() + link.to : link.to;
        std::filesystem::create_symlink(target, top / link.at);
        names.insert(link.at);
      }
      if (c.file_exists) {
        ASSERT_TRUE(portrix::test::WriteFile(folder.File(c.file), kOld));
      }
      if (c.file != nullptr) {
        // The path given is always that of the first link; the result is looked for where the
        // links end.
        ASSERT_EQ(w.write(codecs_.cm, folder.File("out")), w.success);
        w.check(ReadFile(folder.File(c.file)));
        names.insert(c.file);
      } else {
        EXPECT_EQ(w.write(codecs_.cm, folder.File("out")), w.write_failed);
      }
      for (const Link& link : c.links) {
        const std::string target = link.to[0] == '/' ? folder.path() + link.to : link.to;
        // If the link was replaced by a plain file, reading it gives an empty path through this
        // error code, and the comparison fails instead of throwing.
        std::error_code not_a_link;
        EXPECT_EQ(std::filesystem::read_symlink(top / link.at, not_a_link).string(), target)
            << link.at << " is still the link it was";
      }
      std::set<std::string> found;
      // Both folders are listed, so a leftover shows whether it was made beside the first link or
      // beside the file the links lead to.
      for (const std::string& name : folder.Names()) found.insert(name);
      for (const std::string& name : FolderNames(folder.File("photos")))
        found.insert("photos/" + name);
      EXPECT_EQ(found, names) << "nothing else is left";
    }
  }
}

// The file reaches storage before it is renamed over the old one, and the folder, holding the
// new name, after.
TEST_F(FileWrites, APathSaveSyncsTheFileAndThenTheFolderThatNamesIt) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    Folder folder;
    const std::string to = folder.File("out");
    ASSERT_TRUE(portrix::test::WriteFile(to, kOld));
    // The new file is made while the old one still exists, so the two can't share an inode number,
    // and comparing numbers is enough to tell which one a name holds.
    const ino_t old_file = StatOf(to).st_ino;
    // What each sync synced, and which file the destination's name held at that moment.
    struct Sync {
      ino_t synced;
      bool folder;
      // The inode found under the target's name at the moment of the sync, or 0 when the name
      // doesn't exist.
      ino_t named;
    };
    std::vector<Sync> seen;
    uint32_t r = 0;
    {
      // Called in place of each sync. It notes the state first and then passes on to the real
      // sync, so the save behaves as usual.
      const portrix::test::ScopedSyncHook hook([&](int descriptor) {
        struct stat synced {};
        struct stat named {};
        if (fstat(descriptor, &synced) == 0) {
          const ino_t now = stat(to.c_str(), &named) == 0 ? named.st_ino : 0;
          seen.push_back({synced.st_ino, S_ISDIR(synced.st_mode), now});
        }
        return portrix::test::RealSync(descriptor);
      });
      r = w.write(codecs_.cm, to);
    }
    ASSERT_EQ(r, w.success);
    // Known only once the save is over, so the hook stores bare inode numbers and they are put
    // into words here.
    const ino_t new_file = StatOf(to).st_ino;
    std::vector<std::string> syncs;
    for (const Sync& s : seen) {
      // Another folder or another file becomes "other", so syncing the wrong thing makes the
      // comparison fail.
      const char* what = s.folder && s.synced == StatOf(folder.path()).st_ino ? "folder"
                         : !s.folder && s.synced == new_file                  ? "new file"
                                                                              : "other";
      const char* named = s.named == old_file ? "old" : s.named == new_file ? "new" : "none";
      syncs.push_back(std::string(what) + " while the name held the " + named + " file");
    }
    // Exactly these two, in this order. A sync of the folder before the rename would find the old
    // file under the name, and an additional sync would lengthen the list.
    EXPECT_EQ(syncs, (std::vector<std::string>{"new file while the name held the old file",
                                               "folder while the name held the new file"}));
  }
}

}  // namespace
