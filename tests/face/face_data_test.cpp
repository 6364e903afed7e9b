/*
 * These tests pin down the fixed-size record files of the FDC_ functions, the FR_ descriptor layer
 * and the cache that pairs two such files, as well as how a manager loads slot 0. Each test gets a
 * fresh temporary folder holding two more, saves patterned records by id and reads them back.
 * Faults are staged with killed or limited child processes, a failing sync, a small disk and file
 * size limits. After a fault the checks are that neighbouring records are intact and that the
 * failed slot never passes for a good record.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "face/face_data_cache.h"
#include "face/face_group.h"
#include "face/fr_manager.h"
#include "portrix/face_data.h"
#include "support/full_disk.h"
#include "support/sync_hook.h"

namespace portrix::face {
namespace {

using Record = std::vector<uint8_t>;

// Byte i is (seed + 7 * i) mod 256, so seed 1 gives 1, 8, 15 and so on. Two seeds that differ mod
// 256 give records that differ in every byte, and none is all zeros, so a record cannot be
// mistaken for another or for a hole.
Record MakeRecord(uint8_t seed) {
  Record record(FACEDATA_RECORD_SIZE);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(seed + i * 7);
  return record;
}

// Whether the record at `id` reads back as `expected`.
::testing::AssertionResult SlotHolds(FACEDATA_FILE* file, int32_t id, const Record& expected) {
  Record read(FACEDATA_RECORD_SIZE);
  const int32_t result = FDC_GetFaceData(file, id, read.data());
  // The result is judged before the bytes, because the buffer says nothing about the file when the
  // read failed.
  if (result != 0) return ::testing::AssertionFailure() << "record " << id << " gave " << result;
  if (read != expected) return ::testing::AssertionFailure() << "record " << id << " differs";
  return ::testing::AssertionSuccess();
}

class FaceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/portrix-facedata-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    dir1_ = dir_ + "/one";
    dir2_ = dir_ + "/two";
    ASSERT_EQ(mkdir(dir1_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir2_.c_str(), 0700), 0);
  }
  // Removes the whole tree, including the folders that tests add under dir_.
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // A missing file gives -1, so a comparison with 0 also proves that the file exists.
  off_t FileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
  }

  std::string dir_, dir1_, dir2_;
};

TEST_F(FaceDataTest, RecordsLiveAtTheirIdAndHolesReadAsZeros) {
  FACEDATA_FILE* file = nullptr;
  ASSERT_EQ(FDC_OpenFile(&file, (dir1_ + "/facedata").c_str()), 0);
  const Record first = MakeRecord(1);
  // Saving id 2 into an empty file makes it three records long, with 0 and 1 as holes, so id 5 is
  // still past the end in the read below.
  ASSERT_EQ(FDC_SaveFaceData(file, first.data(), 2), 0);

  Record read(FACEDATA_RECORD_SIZE);
  EXPECT_EQ(FDC_GetFaceData(file, 5, read.data()), 4102) << "past the end of the file";

  const Record fifth = MakeRecord(5);
  ASSERT_EQ(FDC_SaveFaceData(file, fifth.data(), 5), 0);
  // The length follows the highest id saved, not the number of saves: ids 0 to 5 make six records
  // although only two were written.
  EXPECT_EQ(FileSize(dir1_ + "/facedata"), 6 * FACEDATA_RECORD_SIZE);
  for (int hole : {0, 1, 3, 4}) {
    ASSERT_EQ(FDC_GetFaceData(file, hole, read.data()), 0);
    EXPECT_EQ(read, Record(FACEDATA_RECORD_SIZE, 0)) << "record " << hole;
  }
  EXPECT_TRUE(SlotHolds(file, 2, first));
  EXPECT_TRUE(SlotHolds(file, 5, fifth));
  FDC_CloseFile(file);
}

TEST_F(FaceDataTest, BadIdsAndArguments) {
  FACEDATA_FILE* file = nullptr;
  const std::string path = dir1_ + "/facedata";
  ASSERT_EQ(FDC_OpenFile(&file, path.c_str()), 0);
  Record record = MakeRecord(3);
  // Reads and writes refuse a negative id with different codes, 2 and 4101, so each case carries
  // both. INT32_MAX times the record size does not fit 32 bits, so the id has to be refused before
  // such an offset could wrap onto a real record.
  struct Case {
    int32_t id;
    int32_t read_result;
    int32_t write_result;
  } cases[] = {
      {-1, 2, 4101},
      {FACEDATA_MAX_ID + 1, 4101, 4101},
      {INT32_MAX, 4101, 4101},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FDC_GetFaceData(file, c.id, record.data()), c.read_result) << c.id;
    EXPECT_EQ(FDC_SaveFaceData(file, record.data(), c.id), c.write_result) << c.id;
  }
  EXPECT_EQ(FileSize(path), 0) << "a refused write leaves the file unchanged";

  EXPECT_EQ(FDC_GetFaceData(nullptr, 0, record.data()), 2);
  EXPECT_EQ(FDC_GetFaceData(file, 0, nullptr), 2);
  EXPECT_EQ(FDC_SaveFaceData(nullptr, record.data(), 0), 2);
  EXPECT_EQ(FDC_OpenFile(nullptr, path.c_str()), 2);
  EXPECT_EQ(FDC_OpenFile(&file, nullptr), 2);
  // Opening creates a missing file but not a missing folder, and the failed open leaves the
  // caller's pointer null.
  FACEDATA_FILE* missing = nullptr;
  EXPECT_EQ(FDC_OpenFile(&missing, (dir_ + "/absent/facedata").c_str()), 4104);
  EXPECT_EQ(missing, nullptr);
  FDC_CloseFile(file);
  EXPECT_EQ(FDC_CloseFile(nullptr), 0);
}

TEST_F(FaceDataTest, CacheNeedsBothDirectories) {
  EXPECT_EQ(CreateFaceDataCache(dir1_.c_str(), nullptr), nullptr);
  EXPECT_EQ(CreateFaceDataCache(dir1_.c_str(), (dir_ + "/absent").c_str()), nullptr);
  EXPECT_EQ(FileSize(dir1_ + "/facedata"), 0) << "the first file is created, then closed";
  // This is 600 characters without a slash, longer than a single name may be on common Linux file
  // systems, so no such folder can exist.
  EXPECT_EQ(CreateFaceDataCache(std::string(600, 'x').c_str(), dir2_.c_str()), nullptr);

  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir1_.c_str(), dir2_.c_str());
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(std::string(cache->directory2), dir2_);
  DestroyFaceDataCache(cache);
  DestroyFaceDataCache(nullptr);
}

TEST_F(FaceDataTest, KeyFaceCopiesOnlyRealRecords) {
  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir1_.c_str(), dir2_.c_str());
  ASSERT_NE(cache, nullptr);
  const Record face = MakeRecord(9);
  const Record key = MakeRecord(42);
  // AddAsKeyFace takes the source id in file 1 and then the key id in file 2. Saving id 4 makes
  // file 1 five records long, which puts id 2 in a hole and id 99 past the end: the two ways a
  // source can be missing.
  ASSERT_EQ(FDC_SaveFaceData(cache->file1, face.data(), 4), 0);
  ASSERT_EQ(FDC_SaveFaceData(cache->file2, key.data(), 1), 0);

  AddAsKeyFace(cache, 2, 1);   // never written: reads as zeros inside the file
  AddAsKeyFace(cache, 99, 1);  // past the end of file 1
  Record read(FACEDATA_RECORD_SIZE);
  ASSERT_EQ(FDC_GetFaceData(cache->file2, 1, read.data()), 0);
  EXPECT_EQ(read, key) << "a missing source must not overwrite a key face";

  AddAsKeyFace(cache, 4, 1);
  ASSERT_EQ(FDC_GetFaceData(cache->file2, 1, read.data()), 0);
  EXPECT_EQ(read, face);
  DestroyFaceDataCache(cache);
}

TEST_F(FaceDataTest, ThreadsNeverInterleaveASeekAndATransfer) {
  FACEDATA_FILE* file = nullptr;
  ASSERT_EQ(FDC_OpenFile(&file, (dir1_ + "/facedata").c_str()), 0);
  constexpr int kThreads = 8, kRecordsEach = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads are already
    // running.
    threads.emplace_back([file, t] {
      for (int r = 0; r < kRecordsEach; ++r) {
        // Every thread owns its ids: thread 3 in round 2 uses 2 * 8 + 3 = 19. Together they cover
        // 0 to 95 once each, with neighbouring slots belonging to different threads, so a transfer
        // at another thread's offset shows up as a wrong record.
        const int id = r * kThreads + t;
        const Record record = MakeRecord(static_cast<uint8_t>(id));
        EXPECT_EQ(FDC_SaveFaceData(file, record.data(), id), 0);
        Record read(FACEDATA_RECORD_SIZE);
        EXPECT_EQ(FDC_GetFaceData(file, id, read.data()), 0);
        EXPECT_EQ(read, record) << "record " << id;
      }
    });
  }
  // The threads use the shared handle, so they must all end before it is closed.
  for (std::thread& thread : threads) thread.join();
  FDC_CloseFile(file);
}

TEST_F(FaceDataTest, ASavedRecordSurvivesAKilledProcess) {
  const Record record = MakeRecord(77);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir1_.c_str(), dir2_.c_str());
    // SIGKILL cannot be handled, so no destructor or buffer flush runs after the save. The record
    // must already have left the process when FDC_SaveFaceData returns. Data in the system's page
    // cache survives this, so the test says nothing about a power loss.
    if (cache && FDC_SaveFaceData(cache->file1, record.data(), 3) == 0) raise(SIGKILL);
    // _exit ends the child without running the exit handlers and buffers it inherited from the
    // test process.
    _exit(1);  // only reached when the save failed
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not save";

  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir1_.c_str(), dir2_.c_str());
  ASSERT_NE(cache, nullptr);
  Record read(FACEDATA_RECORD_SIZE);
  ASSERT_EQ(FDC_GetFaceData(cache->file1, 3, read.data()), 0);
  EXPECT_EQ(read, record);
  DestroyFaceDataCache(cache);
}

TEST_F(FaceDataTest, AFailedWriteHarmsNoOtherRecord) {
  FACEDATA_FILE* file = nullptr;
  ASSERT_EQ(FDC_OpenFile(&file, (dir1_ + "/facedata").c_str()), 0);
  const Record first = MakeRecord(1), second = MakeRecord(2);
  ASSERT_EQ(FDC_SaveFaceData(file, first.data(), 0), 0);
  ASSERT_EQ(FDC_SaveFaceData(file, second.data(), 1), 0);

  // A file size limit halfway into record 2 makes its write come back short.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills a process that writes past its limit; ignored, it lets the write
    // return short or fail, which is what the save has to report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {};
    // The limit is two and a half records: 0 and 1 lie below it, and half of record 2 fits.
    limit.rlim_cur = limit.rlim_max = 2 * FACEDATA_RECORD_SIZE + FACEDATA_RECORD_SIZE / 2;
    // An unprivileged process cannot raise a hard limit again, so it is lowered in a child and the
    // parent stays unlimited.
    setrlimit(RLIMIT_FSIZE, &limit);
    const Record third = MakeRecord(3);
    _exit(FDC_SaveFaceData(file, third.data(), 2) == 4102 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut write was not reported";

  Record read(FACEDATA_RECORD_SIZE);
  EXPECT_TRUE(SlotHolds(file, 0, first));
  EXPECT_TRUE(SlotHolds(file, 1, second));
  EXPECT_EQ(FDC_GetFaceData(file, 2, read.data()), 4102) << "the cut record is not whole";
  FDC_CloseFile(file);
}

TEST_F(FaceDataTest, DescriptorZeroIsNeverHandedOut) {
  const std::string path = dir1_ + "/facedata";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // POSIX hands out the lowest free descriptor. Closing 0 in a child leaves the test process its
    // standard input.
    close(0);  // the next open would get descriptor 0
    const int32_t descriptor = FR_FileOpen(path.c_str());
    // The second check makes sure that 0 is not merely skipped but also not left open behind the
    // caller's back.
    _exit(descriptor > 0 && fcntl(0, F_GETFD) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FaceDataTest, DescriptorLayerRefusesNone) {
  char byte = 0;
  // Descriptor 0 means "no file" throughout this layer. Read and write return byte counts, so they
  // refuse it with 0, while the other calls return the code 2.
  EXPECT_EQ(FR_FileSeek(0, 0), 2);
  EXPECT_EQ(FR_FileSize(0), 2);
  EXPECT_EQ(FR_FileRead(0, &byte, 1), 0);
  EXPECT_EQ(FR_FileWrite(0, &byte, 1), 0);
  EXPECT_EQ(FR_FileLock(0, 0, 1), 2);

  const int32_t descriptor = FR_FileOpen((dir1_ + "/facedata").c_str());
  ASSERT_GT(descriptor, 0);
  EXPECT_EQ(FR_FileWrite(descriptor, "abc", 3), 3);
  EXPECT_EQ(FR_FileSize(descriptor), 3);
  // 2^32 needs 33 bits; cut down to 32 it would become 0 and the seek would silently go to the
  // start of the file.
  EXPECT_EQ(FR_FileSeek(descriptor, int64_t{1} << 32), 4101);
  EXPECT_EQ(FR_FileLock(descriptor, 0, 3), 0);
  EXPECT_EQ(FR_FileUnLock(descriptor, 0, 3), 0);
  FR_FileClose(descriptor);
}

TEST_F(FaceDataTest, ClosingAHandleWithoutADescriptorDoesNothing) {
  // A zeroed handle has descriptor 0, which means none. It is a local variable, so the close must
  // not free it on this path.
  FACEDATA_FILE none{};
  EXPECT_EQ(FDC_CloseFile(&none), 0);
}

// Slot 0 of either file may hold a record (key faces copied to key id 0, faces saved by
// versions whose saveFace took 0), so every method that reads a slot reads it. Item id 0 is
// getFaceId's "no face" and labels nothing: both ways of filling the ungrouped set leave such
// an item out.
TEST_F(FaceDataTest, SlotZeroIsReadAndItemIdZeroLabelsNothing) {
  FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(dir1_.c_str(), dir2_.c_str());
  ASSERT_NE(cache, nullptr);
  const Record zero = MakeRecord(5), first = MakeRecord(6);
  ASSERT_EQ(FDC_SaveFaceData(cache->file1, zero.data(), 0), 0);
  ASSERT_EQ(FDC_SaveFaceData(cache->file1, first.data(), 1), 0);
  AddAsKeyFace(cache, 0, 0);
  // Copies record k out of a data block in which the records lie one after another.
  const auto slot = [](const uint8_t* data, int32_t k) {
    const uint8_t* start = data + static_cast<size_t>(k) * FACEDATA_RECORD_SIZE;
    return Record(start, start + FACEDATA_RECORD_SIZE);
  };

  CFrManager* manager = CFrManager::Create(cache, FR_MODE_CLUSTER, 4, nullptr);
  ASSERT_NE(manager, nullptr);
  const int32_t key_ids[] = {0};
  CFaceGroup* keys = manager->LoadFaceGroup(key_ids, 1, true);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(slot(keys->data, 0), zero) << "key slot 0";
  manager->UnLoadFaceGroup(keys);

  // The pairs are item 0 with record 1, item 7 with record 0 and item 8 with record 1. The first
  // is dropped and the others close the gap, so item 7 is at index 0 and item 8 at index 1.
  const int32_t item_ids[] = {0, 7, 8};
  const int32_t record_ids[] = {1, 0, 1};
  manager->PrepareUngroupedData(item_ids, record_ids, 3);
  const GROUP_INPUT_DATA& set = manager->ungrouped;
  EXPECT_EQ(set.count, 2) << "an item of id 0 is left out";
  EXPECT_EQ(set.pointers[0]->id, 7);
  EXPECT_EQ(slot(set.data, 0), zero) << "record 0";
  EXPECT_EQ(set.pointers[1]->id, 8);
  EXPECT_EQ(slot(set.data, 1), first);
  // The refused item returns 0 and takes no place, so the next accepted one returns 3, following
  // the two already in the set.
  EXPECT_EQ(manager->AddFaceDataToUngrouped(0, first.data()), 0);
  EXPECT_EQ(manager->AddFaceDataToUngrouped(9, first.data()), 3);
  CFrManager::Destroy(manager);
  DestroyFaceDataCache(cache);
}

// A cache whose two folders are one opens the file twice. A save that fails on one handle
// takes back only its own record, never one that the other handle saved while it was failing:
// after the failing one's old end, inside the room it had reserved, or overwriting a record.
TEST_F(FaceDataTest, AFailedSaveKeepsWhatTheOtherHandleSaved) {
  // The file holds records 0 and 1 when the failing save starts. In {2, 3} the other record lands
  // beyond the failing one, in {5, 3} it lands in the gap before slot 5, and in {1, 2} the failing
  // save overwrites a record while the other extends the file.
  struct Case {
    int32_t failing_id, other_id;
  } cases[] = {{2, 3}, {5, 3}, {1, 2}};
  const Record first = MakeRecord(1), second = MakeRecord(2);
  const Record failing = MakeRecord(3), other = MakeRecord(4);
  for (const Case& c : cases) {
    SCOPED_TRACE("failing " + std::to_string(c.failing_id) + ", other " +
                 std::to_string(c.other_id));
    // The folder is named by the failing id alone, so those ids must stay distinct among the cases
    // or mkdir fails.
    const std::string folder = dir_ + "/case" + std::to_string(c.failing_id);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    FACEDATA_CACHE_MGR* cache = CreateFaceDataCache(folder.c_str(), folder.c_str());
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(FDC_SaveFaceData(cache->file1, first.data(), 0), 0);
    ASSERT_EQ(FDC_SaveFaceData(cache->file1, second.data(), 1), 0);

    // The first handle's next sync fails, as storage that refuses the write; while it is
    // failing, the second handle saves a record, and a save that must wait for the failing
    // one is given a second before the failure goes on. Every other sync goes through.
    std::future<int32_t> other_save;
    // Armed with the first handle's descriptor and set to -1 once used. It is atomic because both
    // saving threads call the hook.
    std::atomic<int> failing_descriptor{cache->file1->descriptor};
    {
      const portrix::test::ScopedSyncHook hook([&](int descriptor) {
        int chosen = descriptor;
        // Only the first sync on the armed descriptor wins the exchange; later ones, including any
        // made while undoing the save, are real. A failed exchange overwrites chosen, so the real
        // sync is given descriptor instead.
        if (!failing_descriptor.compare_exchange_strong(chosen, -1)) {
          return portrix::test::RealSync(descriptor);
        }
        other_save = std::async(std::launch::async, [&] {
          return FDC_SaveFaceData(cache->file2, other.data(), c.other_id);
        });
        // The wait is bounded because the other save may be blocked until the failing one returns;
        // waiting for its end here would then deadlock.
        other_save.wait_for(std::chrono::seconds(1));
        // errno is set last, since the calls above may change it.
        errno = EIO;
        return -1;
      });
      EXPECT_EQ(FDC_SaveFaceData(cache->file1, failing.data(), c.failing_id), 4102);
      // Calling get() on a future that was never assigned is undefined, so this check has to stop
      // the test first.
      ASSERT_TRUE(other_save.valid()) << "the failing write never synced";
      // The other save syncs through the hook: it goes only once that save is over.
      EXPECT_EQ(other_save.get(), 0);
    }

    EXPECT_TRUE(SlotHolds(cache->file1, 0, first));
    EXPECT_TRUE(SlotHolds(cache->file1, 1, second)) << "a failed overwrite puts back the old";
    EXPECT_TRUE(SlotHolds(cache->file1, c.other_id, other)) << "the other handle's record is gone";
    // Slot 1 held a record before and was checked above. For {2, 3}, record 3 keeps the file
    // longer than slot 2, so that slot must be refused or read as zeros.
    if (c.failing_id != 1) {
      Record read(FACEDATA_RECORD_SIZE);
      const int32_t result = FDC_GetFaceData(cache->file1, c.failing_id, read.data());
      EXPECT_TRUE(result != 0 || read == Record(FACEDATA_RECORD_SIZE, 0))
          << "the failed record reads back as good";
    }
    DestroyFaceDataCache(cache);
  }
}

// A record cut by a full disk must not read as a record once the file grows past it.
TEST_F(FaceDataTest, ARecordCutByAFullDiskNeverReadsAsGood) {
  portrix::test::SmallDisk disk(128 * 1024);
  PORTRIX_REQUIRE_SMALL_DISK(disk);
  FACEDATA_FILE* file = nullptr;
  ASSERT_EQ(FDC_OpenFile(&file, (disk.path() + "/facedata").c_str()), 0);
  const Record first = MakeRecord(1), cut = MakeRecord(2), later = MakeRecord(3);
  ASSERT_EQ(FDC_SaveFaceData(file, first.data(), 0), 0);
  disk.Fill(4096);  // room for half a record
  EXPECT_EQ(FDC_SaveFaceData(file, cut.data(), 1), 4102);
  disk.Free();
  // Saving record 2 extends the file past slot 1. A half record left there would from now on read
  // at full length, its missing part filled with zeros.
  ASSERT_EQ(FDC_SaveFaceData(file, later.data(), 2), 0);
  Record read(FACEDATA_RECORD_SIZE);
  const int32_t result = FDC_GetFaceData(file, 1, read.data());
  EXPECT_TRUE(result != 0 || read == Record(FACEDATA_RECORD_SIZE, 0))
      << "the failed record reads back as good";
  EXPECT_TRUE(SlotHolds(file, 0, first));
  EXPECT_TRUE(SlotHolds(file, 2, later));
  FDC_CloseFile(file);
}

// A size limit at every byte of a record, for a record that extends the file and for one
// written over an old record: the save fails and the slot reads as before, or it succeeds.
TEST_F(FaceDataTest, EveryByteCountShortOfTheRecordFails) {
  FACEDATA_FILE* file = nullptr;
  const std::string path = dir1_ + "/facedata";
  ASSERT_EQ(FDC_OpenFile(&file, path.c_str()), 0);
  const Record old = MakeRecord(4), fresh = MakeRecord(5);
  ASSERT_EQ(FDC_SaveFaceData(file, old.data(), 1), 0);
  // The order matters: id 1 runs while the file is exactly two records long and ends up holding
  // fresh, then id 2 starts right at the end of the file.
  for (int32_t id : {1, 2}) {
    const off_t start = id * FACEDATA_RECORD_SIZE;
    // Both ends are included: a limit at start lets no byte of the record through, and one at
    // start plus the record size lets all of it through, the only step in which the save must
    // succeed.
    for (off_t limit = start; limit <= start + FACEDATA_RECORD_SIZE; ++limit) {
      int32_t result;
      {
        // The limit covers the whole save, so undoing a cut write also has to work under it. It
        // ends with this block, before the slot is read back.
        portrix::test::FileSizeLimit cut(static_cast<uint64_t>(limit));
        result = FDC_SaveFaceData(file, fresh.data(), id);
      }
      Record read(FACEDATA_RECORD_SIZE);
      const int32_t got = FDC_GetFaceData(file, id, read.data());
      if (limit < start + FACEDATA_RECORD_SIZE) {
        ASSERT_EQ(result, 4102) << "record " << id << " cut at " << limit;
        if (id == 1) {
          ASSERT_EQ(got, 0);
          ASSERT_EQ(read, old) << "cut at " << limit;
        } else {
          ASSERT_NE(got, 0) << "cut at " << limit;
          // A read that fails is not enough here: the partial bytes must be gone and the file back
          // at records 0 and 1.
          ASSERT_EQ(FileSize(path), 2 * FACEDATA_RECORD_SIZE) << "cut at " << limit;
        }
      } else {
        ASSERT_EQ(result, 0) << "record " << id;
        ASSERT_EQ(read, fresh);
      }
    }
  }
  FDC_CloseFile(file);
}

}  // namespace
}  // namespace portrix::face
